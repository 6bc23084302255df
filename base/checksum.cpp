#include "base/checksum.h"

#include <QFile>

bool verifyFileChecksum(const QString &path, const QByteArray &expected,
                        QCryptographicHash::Algorithm algorithm)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Fed in pieces by QCryptographicHash itself: packages may be large.
    QCryptographicHash hash(algorithm);
    if (!hash.addData(&file))
        return false;
    return hash.result() == expected;
}
