#include "signing/minisignsigning.h"

#include "crypto/minisignformat.h"
#include "signing/blake2b.h"
#include "crypto/primitives.h"
#include "signing/signingprimitives.h"

namespace Minisign {

std::optional<SecretKey> newSecretKey()
{
    const QByteArray keyId = Crypto::randomBytes(keyIdSize);
    const QByteArray seed = Crypto::randomBytes(keySize);
    const QByteArray publicKey = Crypto::ed25519PublicKey(seed);
    if (keyId.isEmpty() || publicKey.isEmpty())
        return std::nullopt;
    return SecretKey { keyId, seed, publicKey };
}

QByteArray secretKeyFile(const SecretKey &key)
{
    // minisign's layout without a password ("minisign -G -W"): the
    // algorithms (Ed25519, no key derivation, BLAKE2b checksum), the unused
    // salt and limits of the derivation, the key id, the secret key (seed and
    // public key) and the checksum over algorithm, key id and secret key.
    const QByteArray secret = key.seed + key.publicKey;
    const QByteArray checksum = Crypto::blake2b(ed25519Tag + key.keyId + secret, 32);
    const QByteArray data = ed25519Tag + QByteArray(2, '\0') + QByteArrayLiteral("B2")
            + QByteArray(32 + 8 + 8, '\0') + key.keyId + secret + checksum;
    return untrustedPrefix + "minisign unencrypted secret key " + keyIdText(key.keyId).toLatin1()
            + '\n' + data.toBase64() + '\n';
}

std::optional<SecretKey> parseSecretKey(const QByteArray &text, QString *error)
{
    const std::optional<QByteArray> data = strictBase64(keyLine(text));
    // minisign's layout: "Ed", the key derivation ("\0\0" when the key is not
    // encrypted), the checksum algorithm, salt and limits of the derivation
    // (48 bytes), then the key id, the seed, the public key and a checksum.
    constexpr int minisignHeader = 2 + 2 + 2 + 32 + 8 + 8;
    constexpr int ownSize = 2 + keyIdSize + keySize + keySize;
    constexpr int minisignSize = minisignHeader + keyIdSize + keySize + keySize + 32;
    int offset = 0;
    if (data && data->size() == ownSize && data->startsWith(ed25519Tag)) {
        offset = ed25519Tag.size();
    } else if (data && data->size() == minisignSize && data->startsWith(ed25519Tag)) {
        if (data->mid(2, 2) != QByteArray(2, '\0')) {
            *error = QStringLiteral("the minisign secret key is encrypted; make one without a "
                                    "password (minisign -G -W) or with quarv-publish keygen");
            return std::nullopt;
        }
        offset = minisignHeader;
    } else {
        *error = QStringLiteral("not a secret key file");
        return std::nullopt;
    }
    SecretKey key { data->mid(offset, keyIdSize), data->mid(offset + keyIdSize, keySize),
                    data->mid(offset + keyIdSize + keySize, keySize) };
    // minisign's checksum; "minisign -G -W" leaves it zero.
    const QByteArray checksum = data->right(32);
    if (offset == minisignHeader && checksum != QByteArray(32, '\0')
        && Crypto::blake2b(ed25519Tag + data->mid(offset, keyIdSize + 2 * keySize), 32)
                != checksum) {
        *error = QStringLiteral("the secret key file is damaged");
        return std::nullopt;
    }
    // The public half must belong to the seed: a damaged file signs nothing.
    if (Crypto::ed25519PublicKey(key.seed) != key.publicKey) {
        *error = QStringLiteral("the secret key file is damaged");
        return std::nullopt;
    }
    return key;
}

PublicKey publicKeyOf(const SecretKey &key)
{
    return { key.keyId, key.publicKey };
}

QByteArray sign(const QByteArray &message, const SecretKey &key, const QString &trustedComment)
{
    // One line: a line break would end the comment early.
    QByteArray comment = trustedComment.toUtf8();
    comment.replace('\n', ' ').replace('\r', ' ');
    const QByteArray signature = Crypto::ed25519Sign(key.seed, Crypto::blake2b512(message));
    const QByteArray globalSignature = Crypto::ed25519Sign(key.seed, signature + comment);
    if (signature.isEmpty() || globalSignature.isEmpty())
        return {};
    return untrustedPrefix + "signature from quarv-publish secret key\n"
            + (prehashedTag + key.keyId + signature).toBase64() + '\n' + trustedPrefix + comment
            + '\n' + globalSignature.toBase64() + '\n';
}

} // namespace Minisign
