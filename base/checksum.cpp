/*
 * Hashes a file's content and compares digests; a failed open or read gives no digest rather than
 * one of partial content.
 */
#include "base/checksum.h"

#include "crypto/primitives.h"

#include <QFile>

std::optional<QByteArray> fileSha512(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Read in pieces: packages may be large.
    Crypto::Sha512 hash;
    if (!hash.addData(&file))
        return std::nullopt;
    return hash.result();
}

bool verifyFileSha512(const QString &path, const QByteArray &expected)
{
    const std::optional<QByteArray> digest = fileSha512(path);
    // The optional is tested first, so an unreadable file matches nothing, not even an empty
    // expected value.
    return digest && *digest == expected;
}
