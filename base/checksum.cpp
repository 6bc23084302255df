#include "base/checksum.h"

#include <QFile>

std::optional<QByteArray> fileChecksum(const QString &path, QCryptographicHash::Algorithm algorithm)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Fed in pieces by QCryptographicHash itself: packages may be large.
    QCryptographicHash hash(algorithm);
    if (!hash.addData(&file))
        return std::nullopt;
    return hash.result();
}

bool verifyFileChecksum(const QString &path, const QByteArray &expected,
                        QCryptographicHash::Algorithm algorithm)
{
    const std::optional<QByteArray> digest = fileChecksum(path, algorithm);
    return digest && *digest == expected;
}
