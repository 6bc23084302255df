#pragma once

#include <QByteArray>

namespace Crypto {

// Unkeyed BLAKE2b (RFC 7693) with an output of 1 to 64 bytes; empty for any
// other size. minisign checks its secret key files with the 32-byte form,
// which OpenSSL 3.0 does not offer (its BLAKE2b gives 64 bytes only, until
// 3.2), so this one is written out here after the RFC, and checked against
// its test vectors and against minisign itself.
QByteArray blake2b(const QByteArray &data, int outputSize);

} // namespace Crypto
