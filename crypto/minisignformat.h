#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

// The pieces of minisign's formats that reading signatures (crypto/minisign)
// and making keys and signatures (signing/minisignsigning) share.
namespace Minisign {

constexpr int keyIdSize = 8;
constexpr int keySize = 32;

// "Ed" starts every key, and a signature over the file itself; "ED" a
// signature over the file's BLAKE2b-512 digest.
inline const QByteArray ed25519Tag = QByteArrayLiteral("Ed");
inline const QByteArray prehashedTag = QByteArrayLiteral("ED");
inline const QByteArray untrustedPrefix = QByteArrayLiteral("untrusted comment: ");
inline const QByteArray trustedPrefix = QByteArrayLiteral("trusted comment: ");

// The bytes of text in base64, nothing when it is not base64 throughout.
std::optional<QByteArray> strictBase64(const QByteArray &text);
// The lines of a text file, without a carriage return before each newline.
QList<QByteArray> textLines(const QByteArray &text);
// The base64 line of a key file: the last one that is not a comment.
QByteArray keyLine(const QByteArray &text);

} // namespace Minisign
