/*
 * Undoes the client's encipherment in stages, each working on what the one before left: Base64,
 * the version and flags bytes, the XOR chain, the filler byte, the checksum or digest, and last
 * the compression. A failed integrity check ends the run with an empty result and a code for
 * lastError(). readStoredPassword sits on top and takes an empty result to mean that the text was
 * never enciphered.
 */
#include "core/storedtextcipher.h"

#include "settings/settings.h"
#include "core/boundeduncompress.h"

#include <QCryptographicHash>
#include <QtGlobal>

namespace {

constexpr char envelopeVersion = 3;
constexpr int envelopeHeaderSize = 2;
constexpr int flagCompressed = 0x01;
constexpr int flagChecksum = 0x02;
constexpr int flagDigest = 0x04;
constexpr int checksumSize = 2;
constexpr int digestSize = 20;

// A stored password is short; compressed data that claims or yields more than
// this did not come from the client.
constexpr int maxUncompressedSize = 1024 * 1024;

} // namespace

StoredTextCipher::StoredTextCipher(quint64 key)
    : m_key(key)
{
    splitKey();
}

void StoredTextCipher::splitKey()
{
    m_keyBytes.clear();
    m_keyBytes.resize(8);
    // The key 0x0102030405060708 gives 08 at index 0 and 01 at index 7.
    for (int i = 0; i < 8; ++i)
        m_keyBytes[i] = char((m_key >> (8 * i)) & 0xff);
}

QString StoredTextCipher::decryptToString(const QString &text)
{
    return QString::fromUtf8(decryptToBytes(QByteArray::fromBase64(text.toLatin1())));
}

QByteArray StoredTextCipher::decryptToBytes(const QByteArray &cipher)
{
    if (m_keyBytes.isEmpty()) {
        qWarning("No key set.");
        m_lastError = NoKeySet;
        return QByteArray();
    }
    if (cipher.size() < 3)
        return QByteArray();
    if (cipher.at(0) != envelopeVersion) {
        qWarning("Invalid version or not a cyphertext.");
        m_lastError = UnknownVersion;
        return QByteArray();
    }

    const int flags = uchar(cipher.at(1));
    QByteArray data = cipher.mid(envelopeHeaderSize);

    // The chain runs on the enciphered bytes, not on the deciphered ones.
    char last = 0;
    // Each byte is XORed with the enciphered byte before it (0 for the first) and a key byte:
    // data[1] becomes c1 ^ c0 ^ k1, and the ninth byte uses k0 again. c is read before data[i] is
    // overwritten, since the next round needs it.
    for (int i = 0; i < data.size(); ++i) {
        const char c = data.at(i);
        data[i] = char(c ^ last ^ m_keyBytes.at(i % 8));
        last = c;
    }
    data.remove(0, 1); // the filler byte

    // The checksum wins when both flags are set. Either value covers the data as stored, so it is
    // compared before anything is unpacked.
    if (flags & flagChecksum) {
        if (data.size() < checksumSize) {
            m_lastError = IntegrityCheckFailed;
            return QByteArray();
        }
        const quint16 stored = quint16(uchar(data.at(0)) << 8 | uchar(data.at(1)));
        data.remove(0, checksumSize);
        if (qChecksum(data.constData(), uint(data.size()), Qt::ChecksumIso3309) != stored) {
            m_lastError = IntegrityCheckFailed;
            return QByteArray();
        }
    } else if (flags & flagDigest) {
        if (data.size() < digestSize) {
            m_lastError = IntegrityCheckFailed;
            return QByteArray();
        }
        const QByteArray stored = data.left(digestSize);
        data.remove(0, digestSize);
        if (QCryptographicHash::hash(data, QCryptographicHash::Sha1) != stored) {
            m_lastError = IntegrityCheckFailed;
            return QByteArray();
        }
    }

    if (flags & flagCompressed)
        data = boundedUncompress(data, maxUncompressedSize);

    m_lastError = NoError;
    return data;
}

QString readStoredPassword(const QString &storedText)
{
    StoredTextCipher cipher(Settings::storedPasswordKey());
    const QString text = cipher.decryptToString(storedText);
    return text.isEmpty() ? storedText : text;
}
