#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// minisign's formats: public keys, signatures and secret keys. A signature
// file has four lines: an untrusted comment; the algorithm ("ED": Ed25519
// over the BLAKE2b-512 digest of the file, minisign's default; "Ed": over the
// file itself, its legacy form), the key id and the signature, in base64; the
// trusted comment; and the global signature over the signature and the
// trusted comment, so that the comment cannot be changed either.
namespace Minisign {

struct PublicKey
{
    QByteArray keyId; // 8 bytes
    QByteArray key; // 32 bytes of Ed25519
};

// A key as minisign prints it ("RW..." in base64), or a public key file
// holding that line after its comment; nothing when it is not one.
std::optional<PublicKey> parsePublicKey(const QByteArray &text);
// Keys separated by white space, commas or semicolons; the texts that are no
// key go to invalid.
QList<PublicKey> parsePublicKeys(const QString &list, QStringList *invalid);
// "RW..."
QByteArray publicKeyText(const PublicKey &key);
// The public key file minisign writes: its comment line and the key.
QByteArray publicKeyFile(const PublicKey &key);
// The key id as minisign shows it: 16 hexadecimal digits.
QString keyIdText(const QByteArray &keyId);

enum class Verdict {
    Verified,
    Malformed, // not a signature file, or an algorithm other than "ED" and "Ed"
    UnknownKey, // made with a key that is not among the trusted ones
    BadSignature, // the file is not what was signed
    BadGlobalSignature, // the trusted comment is not what was signed
};

struct Verification
{
    Verdict verdict = Verdict::Malformed;
    QString reason; // in English, for the log; empty when verified
    QString trustedComment;
};

// Whether signatureFile signs message with one of the keys, the key id
// choosing the key.
Verification verify(const QByteArray &message, const QByteArray &signatureFile,
                    const QList<PublicKey> &keys);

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
