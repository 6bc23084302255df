#pragma once

#include <QByteArray>

// The primitives that only signing needs, thin wrappers of OpenSSL's
// libcrypto as crypto/primitives.h is: Ed25519 with raw keys (the secret key
// is the 32-byte seed) and the system's random source.
namespace Crypto {

// Empty when the seed is not a key.
QByteArray ed25519Sign(const QByteArray &seed, const QByteArray &message);
// The public key of a seed; empty when the seed is not a key.
QByteArray ed25519PublicKey(const QByteArray &seed);

// Bytes from the system's cryptographic random source; empty on failure.
QByteArray randomBytes(int count);

} // namespace Crypto
