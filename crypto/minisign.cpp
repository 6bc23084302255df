#include "crypto/minisign.h"

#include "crypto/blake2b.h"
#include "crypto/primitives.h"

#include <QRegularExpression>

#include <algorithm>

namespace Minisign {

namespace {

constexpr int keyIdSize = 8;
constexpr int keySize = 32;
constexpr int signatureSize = 64;

// The two tags differ only in case: "Ed" marks a signature over the message itself, "ED" one over
// its BLAKE2b-512 hash. Key files carry "Ed" whichever kind of signature is made.
const QByteArray ed25519Tag = QByteArrayLiteral("Ed");
const QByteArray prehashedTag = QByteArrayLiteral("ED");
const QByteArray untrustedPrefix = QByteArrayLiteral("untrusted comment: ");
const QByteArray trustedPrefix = QByteArrayLiteral("trusted comment: ");

std::optional<QByteArray> strictBase64(const QByteArray &text)
{
    // Without the abort flag, characters outside the alphabet would be skipped, and a damaged line
    // could decode to other bytes instead of failing. An empty line still decodes, to nothing, and
    // is caught by the callers' size checks.
    const QByteArray::FromBase64Result result = QByteArray::fromBase64Encoding(
            text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return result.decoded;
}

// The lines of a text file, without a carriage return before each newline.
QList<QByteArray> textLines(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    // The split leaves an empty piece after a final newline. Only that one is dropped: a further
    // blank line still counts, and verify() then refuses the file.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The base64 line of a key file: the last one that is not a comment.
QByteArray keyLine(const QByteArray &text)
{
    // Searched from the end, so blank lines after the key do no harm and a bare key without a
    // comment line works too. A file that ends in a comment gives an empty line, which fails the
    // caller's size check.
    const QList<QByteArray> lines = textLines(text);
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (!it->trimmed().isEmpty())
            return it->startsWith(untrustedPrefix) ? QByteArray() : *it;
    }
    return {};
}

// The result points into keys, so it is good only while that list lives unchanged. The first match
// wins when an id occurs twice.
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
    // The decoded line is 2 + 8 + 32 = 42 bytes: tag, key id, key.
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
    // Each piece is a bare base64 key without a comment line. One that fails goes to invalid,
    // which must not be null then, and the rest are still read.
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
    // The id bytes 01 02 03 04 05 06 07 08 print as 0807060504030201.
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
    // The signature line decodes to 2 + 8 + 64 = 74 bytes, the global signature to the bare 64.
    if (!signatureLine || signatureLine->size() != ed25519Tag.size() + keyIdSize + signatureSize
        || !globalSignature || globalSignature->size() != signatureSize)
        return refusal(Verdict::Malformed, QStringLiteral("malformed signature"));

    const QByteArray algorithm = signatureLine->left(ed25519Tag.size());
    if (algorithm != prehashedTag && algorithm != ed25519Tag)
        return refusal(Verdict::Malformed,
                       QStringLiteral("unknown signature algorithm \"%1\"")
                               .arg(QString::fromLatin1(algorithm.toHex())));
    const QByteArray keyId = signatureLine->mid(ed25519Tag.size(), keyIdSize);
    // The id merely selects a key from the caller's list; the file cannot bring a key of its own.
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
    // The global signature covers the message signature followed by the comment, so a comment
    // moved over from another signature fails here. The comment is handed out only after this
    // check.
    if (!Crypto::ed25519Verify(key->key, signature + trustedComment, *globalSignature))
        return refusal(Verdict::BadGlobalSignature,
                       QStringLiteral("the global signature of the trusted comment does not "
                                      "match"));
    return { Verdict::Verified, QString(), QString::fromUtf8(trustedComment) };
}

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
    // Cleaned before it is signed, because verify() checks the global signature against the
    // comment as it stands in the file.
    comment.replace('\n', ' ').replace('\r', ' ');
    // The hash goes with the "ED" tag written below, by which verify() knows to hash the message
    // too.
    const QByteArray signature = Crypto::ed25519Sign(key.seed, Crypto::blake2b512(message));
    const QByteArray globalSignature = Crypto::ed25519Sign(key.seed, signature + comment);
    // A failed signing gives an empty result, not a file with a blank line.
    if (signature.isEmpty() || globalSignature.isEmpty())
        return {};
    return untrustedPrefix + "signature from quarv-publish secret key\n"
            + (prehashedTag + key.keyId + signature).toBase64() + '\n' + trustedPrefix + comment
            + '\n' + globalSignature.toBase64() + '\n';
}

} // namespace Minisign
