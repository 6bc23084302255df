#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include <optional>

// The raw digest of the file's whole content, read in pieces; nothing when the
// file cannot be read.
std::optional<QByteArray> fileChecksum(const QString &path,
                                       QCryptographicHash::Algorithm algorithm);

// Whether the digest of the file's whole content equals expected, given as the
// raw digest bytes (not as hexadecimal text). A file that cannot be read does
// not match.
bool verifyFileChecksum(const QString &path, const QByteArray &expected,
                        QCryptographicHash::Algorithm algorithm);
