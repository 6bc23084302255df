#include "base/checksum.h"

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
    QTest::addColumn<int>("algorithm");
    QTest::addColumn<bool>("matches");

    const auto sha512 = int(QCryptographicHash::Sha512);
    const QByteArray content(300000, 'q'); // more than one read of the hash
    const QByteArray digest = QCryptographicHash::hash(content, QCryptographicHash::Sha512);
    const QByteArray emptyDigest = QCryptographicHash::hash({}, QCryptographicHash::Sha512);

    QTest::newRow("missing file") << false << QByteArray() << emptyDigest << sha512 << false;
    QTest::newRow("empty file") << true << QByteArray() << emptyDigest << sha512 << true;
    QTest::newRow("matching content") << true << content << digest << sha512 << true;
    QTest::newRow("other content") << true << content + 'x' << digest << sha512 << false;
    QTest::newRow("hex instead of raw bytes")
            << true << content << digest.toHex() << sha512 << false;
    QTest::newRow("digest cut short") << true << content << digest.left(32) << sha512 << false;
    QTest::newRow("other algorithm")
            << true << content << QCryptographicHash::hash(content, QCryptographicHash::Sha1)
            << int(QCryptographicHash::Sha1) << true;
}

void tst_Checksum::verify()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);
    QFETCH(int, algorithm);
    QFETCH(bool, matches);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("package.zip"));
    if (exists) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QCOMPARE(verifyFileChecksum(path, expected, QCryptographicHash::Algorithm(algorithm)), matches);
    const std::optional<QByteArray> digest =
            fileChecksum(path, QCryptographicHash::Algorithm(algorithm));
    QCOMPARE(digest.has_value(), exists);
    QCOMPARE(digest && *digest == expected, matches);
}

QTEST_GUILESS_MAIN(tst_Checksum)
#include "tst_checksum.moc"
