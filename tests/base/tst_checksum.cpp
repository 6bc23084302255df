/*
 * Checks the SHA-512 helpers for files against digests that QCryptographicHash computes in memory.
 * Each row says whether the file exists, what it holds, which digest is expected and whether the
 * two match; verify() then runs both verifyFileSha512 and fileSha512 on the same file, so the two
 * cannot disagree unnoticed.
 */
#include "base/checksum.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class tst_Checksum : public QObject
{
    Q_OBJECT

private slots:
    void verify_data();
    void verify();
};

void tst_Checksum::verify_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("matches");

    const QByteArray content(300000, 'q'); // more than one read of the hash
    const QByteArray digest = QCryptographicHash::hash(content, QCryptographicHash::Sha512);
    const QByteArray emptyDigest = QCryptographicHash::hash({}, QCryptographicHash::Sha512);

    // The digest of no data is expected here, so a file that cannot be read must not count as an
    // empty one.
    QTest::newRow("missing file") << false << QByteArray() << emptyDigest << false;
    QTest::newRow("empty file") << true << QByteArray() << emptyDigest << true;
    QTest::newRow("matching content") << true << content << digest << true;
    QTest::newRow("other content") << true << content + 'x' << digest << false;
    QTest::newRow("hex instead of raw bytes") << true << content << digest.toHex() << false;
    // Half of the 64 bytes: a comparison that stops at the shorter length would accept it.
    QTest::newRow("digest cut short") << true << content << digest.left(32) << false;
    // SHA3-512 digests are 64 bytes long too, so the length alone cannot tell them apart.
    QTest::newRow("digest of another algorithm")
            << true << content << QCryptographicHash::hash(content, QCryptographicHash::Sha3_512)
            << false;
}

void tst_Checksum::verify()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);
    QFETCH(bool, matches);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("package.zip"));
    if (exists) {
        // The inner scope closes the file and so flushes it before it is hashed.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QCOMPARE(verifyFileSha512(path, expected), matches);
    const std::optional<QByteArray> digest = fileSha512(path);
    QCOMPARE(digest.has_value(), exists);
    QCOMPARE(digest && *digest == expected, matches);
}

QTEST_GUILESS_MAIN(tst_Checksum)
#include "tst_checksum.moc"
