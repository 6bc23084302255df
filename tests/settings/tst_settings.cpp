#include "settings/settings.h"

#include <QtTest>

// The addresses are the servers plus fixed paths; development builds take the
// servers from the environment, and an empty server means no address at all.
class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void addressesFollowOverrides_data();
    void addressesFollowOverrides();
    void fixedNames();
    void stallTimeout_data();
    void stallTimeout();
    void manifestKeysFollowTheOverride();
};

void TestSettings::addressesFollowOverrides_data()
{
    QTest::addColumn<QByteArray>("download");
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<QString>("manifest");
    QTest::addColumn<QString>("beta");
    QTest::addColumn<QString>("endpoint");

    QTest::newRow("servers") << QByteArray("https://127.0.0.1:4443")
                             << QByteArray("https://localhost:4444")
                             << "https://127.0.0.1:4443/setup/package.json"
                             << "https://127.0.0.1:4443/setup/package-beta.json"
                             << "https://localhost:4444/system/api/json/setup";
    QTest::newRow("empty") << QByteArray("") << QByteArray("") << QString() << QString()
                           << QString();
}

void TestSettings::addressesFollowOverrides()
{
    QFETCH(QByteArray, download);
    QFETCH(QByteArray, setup);
    qputenv("QUARV_DOWNLOAD_SERVER", download);
    qputenv("QUARV_SETUP_SERVER", setup);

    QTEST(Settings::manifestAddress(), "manifest");
    QTEST(Settings::betaManifestAddress(), "beta");
    QTEST(Settings::setupServiceEndpoint(), "endpoint");
}

void TestSettings::fixedNames()
{
    qunsetenv("QUARV_SUPPORT_ADDRESS");
    QCOMPARE(Settings::applicationName(), QStringLiteral("Quarv Installer"));
    QCOMPARE(Settings::applicationVersion(), QStringLiteral("1.3.1"));
    QVERIFY(Settings::supportAddress().endsWith(QStringLiteral(".invalid")));
    qputenv("QUARV_SUPPORT_ADDRESS", "");
    QVERIFY(Settings::supportAddress().isEmpty());
}

void TestSettings::stallTimeout_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("milliseconds");

    QTest::newRow("set") << QByteArray("1500") << 1500;
    QTest::newRow("empty") << QByteArray("") << 30000;
    QTest::newRow("zero") << QByteArray("0") << 30000;
    QTest::newRow("negative") << QByteArray("-5") << 30000;
    QTest::newRow("no number") << QByteArray("soon") << 30000;
}

void TestSettings::stallTimeout()
{
    QFETCH(QByteArray, value);
    qputenv("QUARV_STALL_TIMEOUT_MS", value);
    QTEST(Settings::downloadStallTimeout(), "milliseconds");
    qunsetenv("QUARV_STALL_TIMEOUT_MS");
    QCOMPARE(Settings::downloadStallTimeout(), 30000);
}

// Built without keys, as the tests are: no manifest is checked unless the
// environment names keys.
void TestSettings::manifestKeysFollowTheOverride()
{
    qunsetenv("QUARV_MANIFEST_PUBLIC_KEYS");
    QCOMPARE(Settings::manifestPublicKeys(), QString());
    qputenv("QUARV_MANIFEST_PUBLIC_KEYS", "RWQ1 RWQ2");
    QCOMPARE(Settings::manifestPublicKeys(), QStringLiteral("RWQ1 RWQ2"));
    qunsetenv("QUARV_MANIFEST_PUBLIC_KEYS");
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
