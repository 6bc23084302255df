#include "core/storedtextcipher.h"
#include "settings/settings.h"
#include "tests/support/storedpassword.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtEndian>
#include <QtTest>

namespace {

using namespace StoredPassword;

// Compressed data as given, with a valid checksum so that it reaches the
// decompression.
QByteArray envelopeWithCompressedData(quint64 key, const QByteArray &compressed)
{
    return envelope(key, Compressed | Checksum, compressed);
}

QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, 0);
    qToBigEndian(value, bytes.data());
    return bytes;
}

constexpr quint64 testKey = Q_UINT64_C(0x8877665544332211);

} // namespace

class tst_Cipher : public QObject
{
    Q_OBJECT

private slots:
    void decipherEnvelopes_data();
    void decipherEnvelopes();
    void knownEnvelope();
    void knownEnvelopesWithFlags_data();
    void knownEnvelopesWithFlags();
    void integrityFailureGivesStoredText_data();
    void integrityFailureGivesStoredText();
    void plainPasswordsStayUnchanged_data();
    void plainPasswordsStayUnchanged();
    void hostileInputIsHarmless_data();
    void hostileInputIsHarmless();
    void randomEnvelopesAreHarmless();
};

void tst_Cipher::decipherEnvelopes_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("password");

    // Passwords longer than 8 bytes make the key bytes wrap around.
    const QString long_ = QStringLiteral("correct horse battery staple, Grüße");
    QTest::newRow("plain") << 0 << long_;
    QTest::newRow("compressed") << int(Compressed) << long_;
    QTest::newRow("checksum") << int(Checksum) << long_;
    QTest::newRow("digest") << int(Digest) << long_;
    QTest::newRow("checksum and digest") << int(Checksum | Digest) << long_;
    QTest::newRow("compressed with checksum") << int(Compressed | Checksum) << long_;
    QTest::newRow("compressed with digest") << int(Compressed | Digest) << long_;
    QTest::newRow("one character") << int(Checksum) << QStringLiteral("x");
}

void tst_Cipher::decipherEnvelopes()
{
    QFETCH(int, flags);
    QFETCH(QString, password);

    const QByteArray envelope = encipher(Settings::storedPasswordKey(), password.toUtf8(), flags);
    QCOMPARE(readStoredPassword(stored(envelope)), password);

    StoredTextCipher cipher(testKey);
    QCOMPARE(cipher.decryptToBytes(encipher(testKey, password.toUtf8(), flags)), password.toUtf8());
    QCOMPARE(cipher.lastError(), int(StoredTextCipher::NoError));
}

// Worked by hand, independent of the test encoder: the filler byte takes key
// byte 0, the least significant byte of the key, and the chain carries the
// enciphered byte.
void tst_Cipher::knownEnvelope()
{
    StoredTextCipher cipher(Q_UINT64_C(0x0807060504030201));
    // filler 0x00: 0x00 ^ 0 ^ 0x01 = 0x01; 'A' 0x41: 0x41 ^ 0x01 ^ 0x02 = 0x42;
    // 'B' 0x42: 0x42 ^ 0x42 ^ 0x03 = 0x03.
    QCOMPARE(cipher.decryptToBytes(QByteArray::fromHex("0300014203")), QByteArray("AB"));
}

// Worked out apart from the decoder and the test encoder, with the key
// 0x0807060504030201 and filler 0x00, each byte enciphered as in
// knownEnvelope. The checksum is CRC-16/X-25 (ISO 3309) of the data, big
// endian: 0x31ef for "AB", 0x553b for the compressed form. The digest is the
// SHA-1 of the data, 06d94594...a8dd2b5d for "AB". The compressed form of
// "AB" is its length 00000002 and a zlib stream, 789c7374020000c60084.
void tst_Cipher::knownEnvelopesWithFlags_data()
{
    QTest::addColumn<QByteArray>("envelope");

    QTest::newRow("checksum") << QByteArray::fromHex("03020132de9bdc");
    QTest::newRow("digest") << QByteArray::fromHex(
            "03040105df9e0f2386e4843823e4032ed84bf65c82adf5b2f7");
    QTest::newRow("compressed") << QByteArray::fromHex("030101030004037de69de8e8ebef2c2aa9");
    QTest::newRow("compressed with checksum")
            << QByteArray::fromHex("030301566e6a6f696c1c81f087818482434bce");
}

void tst_Cipher::knownEnvelopesWithFlags()
{
    QFETCH(QByteArray, envelope);
    StoredTextCipher cipher(Q_UINT64_C(0x0807060504030201));
    QCOMPARE(cipher.decryptToBytes(envelope), QByteArray("AB"));
    QCOMPARE(cipher.lastError(), int(StoredTextCipher::NoError));
}

void tst_Cipher::integrityFailureGivesStoredText_data()
{
    QTest::addColumn<QByteArray>("envelope");
    QTest::addColumn<int>("error");

    const quint64 key = Settings::storedPasswordKey();
    QByteArray badChecksum = encipher(key, "secret", Checksum);
    badChecksum[badChecksum.size() - 1] = char(badChecksum.at(badChecksum.size() - 1) ^ 0x10);
    QByteArray badDigest = encipher(key, "secret", Digest);
    badDigest[badDigest.size() - 1] = char(badDigest.at(badDigest.size() - 1) ^ 0x10);

    QTest::newRow("checksum mismatch")
            << badChecksum << int(StoredTextCipher::IntegrityCheckFailed);
    QTest::newRow("digest mismatch") << badDigest << int(StoredTextCipher::IntegrityCheckFailed);
    QTest::newRow("checksum cut off")
            << encipher(key, "", Checksum).left(4) << int(StoredTextCipher::IntegrityCheckFailed);
    QTest::newRow("digest cut off") << encipher(key, "secret", Digest).left(12)
                                    << int(StoredTextCipher::IntegrityCheckFailed);
    QTest::newRow("wrong version")
            << QByteArray::fromHex("0400aabbcc") << int(StoredTextCipher::UnknownVersion);
    QTest::newRow("only the filler byte") << encipher(key, "", 0) << int(StoredTextCipher::NoError);
}

void tst_Cipher::integrityFailureGivesStoredText()
{
    QFETCH(QByteArray, envelope);
    QFETCH(int, error);

    StoredTextCipher cipher(Settings::storedPasswordKey());
    QVERIFY(cipher.decryptToBytes(envelope).isEmpty());
    QCOMPARE(cipher.lastError(), error);
    QCOMPARE(readStoredPassword(stored(envelope)), stored(envelope));
}

void tst_Cipher::plainPasswordsStayUnchanged_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QString();
    QTest::newRow("short") << QStringLiteral("abc"); // decodes to fewer than 3 bytes
    QTest::newRow("word") << QStringLiteral("hunter2");
    QTest::newRow("not Base64") << QStringLiteral("p@ss w*rd!");
    QTest::newRow("non-Latin-1") << QStringLiteral("пароль");
}

void tst_Cipher::plainPasswordsStayUnchanged()
{
    QFETCH(QString, text);
    QCOMPARE(readStoredPassword(text), text);
}

void tst_Cipher::hostileInputIsHarmless_data()
{
    QTest::addColumn<QByteArray>("envelope");

    const quint64 key = Settings::storedPasswordKey();
    const QByteArray stream = qCompress(QByteArray("secret")).mid(4);

    QTest::newRow("truncated compressed data")
            << envelopeWithCompressedData(key, qCompress(QByteArray(1000, 'x')).left(12));
    QTest::newRow("length header only") << envelopeWithCompressedData(key, bigEndian32(6));
    QTest::newRow("forged length 2 GB")
            << envelopeWithCompressedData(key, bigEndian32(0x7ffffff0) + stream);
    QTest::newRow("forged length 4 GB")
            << envelopeWithCompressedData(key, bigEndian32(0xffffffff) + stream);
    QTest::newRow("forged length 1 GB, no stream")
            << envelopeWithCompressedData(key, bigEndian32(0x40000000) + "garbage!");
    // A small header over a stream that inflates far beyond any password.
    QTest::newRow("inflates to 64 MB") << envelopeWithCompressedData(
            key, bigEndian32(16) + qCompress(QByteArray(64 << 20, 0)).mid(4));
    QTest::newRow("compressed flag, envelope cut") << encipher(key, "secret", Compressed).left(5);
}

void tst_Cipher::hostileInputIsHarmless()
{
    QFETCH(QByteArray, envelope);

    QElapsedTimer timer;
    timer.start();
    StoredTextCipher cipher(Settings::storedPasswordKey());
    QVERIFY(cipher.decryptToBytes(envelope).isEmpty());
    QCOMPARE(readStoredPassword(stored(envelope)), stored(envelope));
    QVERIFY2(timer.elapsed() < 2000, "hostile input took too long");
}

void tst_Cipher::randomEnvelopesAreHarmless()
{
    QRandomGenerator random(20261215);
    StoredTextCipher cipher(testKey);
    for (int round = 0; round < 5000; ++round) {
        QByteArray envelope(2 + int(random.bounded(64)), Qt::Uninitialized);
        for (char &byte : envelope)
            byte = char(random.bounded(256));
        envelope[0] = 3;
        envelope[1] = char(random.bounded(8));
        cipher.decryptToBytes(envelope);
        QVERIFY(cipher.lastError() >= 0 && cipher.lastError() <= 3);
    }
}

QTEST_GUILESS_MAIN(tst_Cipher)
#include "tst_cipher.moc"
