#pragma once

#include <QByteArray>
#include <QString>

// Reads the password that the Usenet client keeps enciphered in its settings.
// The client's format is a Base64 text around a small envelope: a version
// byte (3), a flags byte and a payload deciphered with a byte-wise XOR chain
// under a 64-bit key. The payload starts with one filler byte, then, by the
// flags, a CRC-16 (flag 2) or a SHA-1 digest (flag 4) of the data, and the
// data itself, compressed by qCompress when flag 1 is set.
//
// The installer only deciphers; it never enciphers.
class StoredTextCipher
{
public:
    enum Error {
        NoError = 0,
        NoKeySet = 1,
        UnknownVersion = 2,
        IntegrityCheckFailed = 3,
    };

    explicit StoredTextCipher(quint64 key);

    // Base64 text to plain text; empty on any failure.
    QString decryptToString(const QString &text);
    // Envelope to plain bytes; empty on any failure.
    QByteArray decryptToBytes(const QByteArray &cipher);

    int lastError() const { return m_lastError; }

    // Splits the key into its eight bytes, least significant first.
    void splitKey();

private:
    quint64 m_key;
    QByteArray m_keyBytes;
    int m_lastError = NoError;
};

// The password behind the client's stored text. A text that does not
// decipher (a plain password, an empty value, anything else) is the password
// itself.
QString readStoredPassword(const QString &storedText);
