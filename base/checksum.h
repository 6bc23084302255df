#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The raw SHA-512 digest of the file's whole content, read in pieces;
// nothing when the file cannot be read.
std::optional<QByteArray> fileSha512(const QString &path);

// Whether the SHA-512 digest of the file's whole content equals expected,
// given as the raw digest bytes (not as hexadecimal text). A file that cannot
// be read does not match.
bool verifyFileSha512(const QString &path, const QByteArray &expected);
