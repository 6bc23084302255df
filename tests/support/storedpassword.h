#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

// What the Usenet client does when it stores a password: the envelope the
// installer has to read, built the other way round.
namespace StoredPassword {

enum Flag { Compressed = 1, Checksum = 2, Digest = 4 };

// data is taken as it is (already compressed when flags say so), so that
// tests can forge it.
inline QByteArray envelope(quint64 key, int flags, const QByteArray &data, char filler = 0x5a)
{
    QByteArray payload(1, filler);
    if (flags & Checksum) {
        const quint16 sum = qChecksum(data.constData(), uint(data.size()), Qt::ChecksumIso3309);
        payload.append(char(sum >> 8)).append(char(sum & 0xff));
    } else if (flags & Digest) {
        payload.append(QCryptographicHash::hash(data, QCryptographicHash::Sha1));
    }
    payload.append(data);

    QByteArray result;
    result.append(char(3)).append(char(flags));
    char last = 0;
    for (int i = 0; i < payload.size(); ++i) {
        const char keyByte = char((key >> (8 * (i % 8))) & 0xff);
        const char c = char(payload.at(i) ^ last ^ keyByte);
        result.append(c);
        last = c;
    }
    return result;
}

inline QByteArray encipher(quint64 key, const QByteArray &plain, int flags)
{
    return envelope(key, flags, (flags & Compressed) ? qCompress(plain) : plain);
}

// The text the client keeps in its settings for an envelope.
inline QString stored(const QByteArray &envelope)
{
    return QString::fromLatin1(envelope.toBase64());
}

} // namespace StoredPassword
