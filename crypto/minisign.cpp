#include "crypto/minisign.h"

#include "crypto/minisignformat.h"
#include "crypto/primitives.h"

#include <QRegularExpression>

#include <algorithm>

namespace Minisign {

namespace {

constexpr int signatureSize = 64;

const PublicKey *keyWithId(const QList<PublicKey> &keys, const QByteArray &keyId)
{
    const auto it = std::find_if(keys.cbegin(), keys.cend(),
                                 [&](const PublicKey &key) { return key.keyId == keyId; });
    return it == keys.cend() ? nullptr : &*it;
}

Verification refusal(Verdict verdict, const QString &reason)
{
    return { verdict, reason, QString() };
}

} // namespace

std::optional<PublicKey> parsePublicKey(const QByteArray &text)
{
    const std::optional<QByteArray> data = strictBase64(keyLine(text));
    if (!data || data->size() != ed25519Tag.size() + keyIdSize + keySize
        || !data->startsWith(ed25519Tag))
        return std::nullopt;
    return PublicKey { data->mid(ed25519Tag.size(), keyIdSize),
                       data->mid(ed25519Tag.size() + keyIdSize) };
}

QList<PublicKey> parsePublicKeys(const QString &list, QStringList *invalid)
{
    QList<PublicKey> keys;
    const QStringList texts
            = list.split(QRegularExpression(QStringLiteral("[\\s,;]+")), Qt::SkipEmptyParts);
    for (const QString &text : texts) {
        if (const std::optional<PublicKey> key = parsePublicKey(text.toLatin1()))
            keys.append(*key);
        else
            invalid->append(text);
    }
    return keys;
}

QByteArray publicKeyText(const PublicKey &key)
{
    return (ed25519Tag + key.keyId + key.key).toBase64();
}

QByteArray publicKeyFile(const PublicKey &key)
{
    return untrustedPrefix + "minisign public key " + keyIdText(key.keyId).toLatin1() + '\n'
            + publicKeyText(key) + '\n';
}

QString keyIdText(const QByteArray &keyId)
{
    // minisign prints the id as a little-endian 64-bit number.
    QByteArray reversed(keyId);
    std::reverse(reversed.begin(), reversed.end());
    return QString::fromLatin1(reversed.toHex().toUpper());
}

Verification verify(const QByteArray &message, const QByteArray &signatureFile,
                    const QList<PublicKey> &keys)
{
    const QList<QByteArray> lines = textLines(signatureFile);
    if (lines.size() != 4 || !lines.at(0).startsWith(untrustedPrefix)
        || !lines.at(2).startsWith(trustedPrefix))
        return refusal(Verdict::Malformed, QStringLiteral("not a signature file"));
    const std::optional<QByteArray> signatureLine = strictBase64(lines.at(1));
    const std::optional<QByteArray> globalSignature = strictBase64(lines.at(3));
    if (!signatureLine || signatureLine->size() != ed25519Tag.size() + keyIdSize + signatureSize
        || !globalSignature || globalSignature->size() != signatureSize)
        return refusal(Verdict::Malformed, QStringLiteral("malformed signature"));

    const QByteArray algorithm = signatureLine->left(ed25519Tag.size());
    if (algorithm != prehashedTag && algorithm != ed25519Tag)
        return refusal(Verdict::Malformed,
                       QStringLiteral("unknown signature algorithm \"%1\"")
                               .arg(QString::fromLatin1(algorithm.toHex())));
    const QByteArray keyId = signatureLine->mid(ed25519Tag.size(), keyIdSize);
    const PublicKey *key = keyWithId(keys, keyId);
    if (!key)
        return refusal(Verdict::UnknownKey,
                       QStringLiteral("signed with the unknown key %1").arg(keyIdText(keyId)));

    const QByteArray signature = signatureLine->mid(ed25519Tag.size() + keyIdSize);
    const QByteArray signedData = algorithm == prehashedTag ? Crypto::blake2b512(message) : message;
    if (!Crypto::ed25519Verify(key->key, signedData, signature))
        return refusal(
                Verdict::BadSignature,
                QStringLiteral("the signature of key %1 does not match").arg(keyIdText(keyId)));
    const QByteArray trustedComment = lines.at(2).mid(trustedPrefix.size());
    if (!Crypto::ed25519Verify(key->key, signature + trustedComment, *globalSignature))
        return refusal(Verdict::BadGlobalSignature,
                       QStringLiteral("the global signature of the trusted comment does not "
                                      "match"));
    return { Verdict::Verified, QString(), QString::fromUtf8(trustedComment) };
}

} // namespace Minisign
