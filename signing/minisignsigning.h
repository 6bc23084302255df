#pragma once

#include "crypto/minisign.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Making minisign keys and signatures, for the tools that publish (and the
// tests): the installer only verifies (crypto/minisign.h), so none of this is
// linked into it.
namespace Minisign {

struct SecretKey
{
    QByteArray keyId; // 8 bytes
    QByteArray seed; // 32 bytes of Ed25519
    QByteArray publicKey; // 32 bytes
};

// A new key pair from the system's random source; nothing when there is no
// random source.
std::optional<SecretKey> newSecretKey();
// The secret key file this program writes: a comment line and, in base64,
// "Ed", the key id, the seed and the public key. It is not encrypted.
QByteArray secretKeyFile(const SecretKey &key);
// This program's secret key file, or an unencrypted one of minisign
// ("minisign -G -W"); error tells why when it is neither.
std::optional<SecretKey> parseSecretKey(const QByteArray &text, QString *error);
PublicKey publicKeyOf(const SecretKey &key);

// A signature file over message in the prehashed form, as minisign writes
// it; empty when signing failed.
QByteArray sign(const QByteArray &message, const SecretKey &key, const QString &trustedComment);

} // namespace Minisign
