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
// The secret key file in minisign's own format without a password, as
// "minisign -G -W" writes it, so that minisign signs with it too. It is not
// encrypted.
QByteArray secretKeyFile(const SecretKey &key);
// An unencrypted secret key file of minisign ("minisign -G -W", and
// quarv-publish keygen), or one of the format quarv-publish wrote before
// (a comment line and, in base64, "Ed", the key id, the seed and the public
// key), which keys in use may still have; error tells why when it is
// neither.
std::optional<SecretKey> parseSecretKey(const QByteArray &text, QString *error);
PublicKey publicKeyOf(const SecretKey &key);

// A signature file over message in the prehashed form, as minisign writes
// it; empty when signing failed.
QByteArray sign(const QByteArray &message, const SecretKey &key, const QString &trustedComment);

} // namespace Minisign
