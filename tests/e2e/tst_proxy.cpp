#include "tests/e2e/endtoendfixture.h"
#include "tests/support/connectproxy.h"

#include <QFileInfo>
#include <QUrl>
#include <QtTest>

#include <memory>

// The real installer behind an HTTP proxy named by the proxy environment
// variables, as a person behind a company proxy runs it: the manifest, the
// package and the reports all go through the proxy's tunnels. The run is
// unattended (-force), so a proxy that wants credentials gets only those of
// its address; nobody is asked.
class TestProxy : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_fixture.reset(); }

    void runsBehindTheProxy_data();
    void runsBehindTheProxy();

private:
    std::unique_ptr<EndToEndFixture> m_fixture;
};

void TestProxy::init()
{
    m_fixture = std::make_unique<EndToEndFixture>();
    QVERIFY(m_fixture->isValid());
}

void TestProxy::runsBehindTheProxy_data()
{
    QTest::addColumn<bool>("authenticating");
    QTest::addColumn<bool>("credentialsInAddress");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("error"); // empty: installed

    const QString networkError
            = QStringLiteral("Cannot download installation files.<br/>HTTP status 0.");
    QTest::newRow("open proxy") << false << false << false << QString();
    QTest::newRow("credentials in its address") << true << true << false << QString();
    QTest::newRow("credentials nobody gives") << true << false << false << networkError;
    QTest::newRow("never answers") << false << false << true << networkError;
}

void TestProxy::runsBehindTheProxy()
{
    QFETCH(bool, authenticating);
    QFETCH(bool, credentialsInAddress);
    QFETCH(bool, silent);
    QFETCH(QString, error);

    QVERIFY(m_fixture->startServer());
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0")));
    ConnectProxy proxy;
    QVERIFY(proxy.start());
    if (authenticating)
        proxy.setCredentials("alice", "s3cret");
    proxy.setSilent(silent);
    QString address = proxy.url();
    if (credentialsInAddress)
        address.replace(QStringLiteral("http://"), QStringLiteral("http://alice:s3cret@"));

    const InstallerRun run = m_fixture->runInstaller(
            {},
            { { QStringLiteral("https_proxy"), address },
              { QStringLiteral("no_proxy"), QString() },
              { QStringLiteral("QUARV_STALL_TIMEOUT_MS"), QStringLiteral("500") } });
    QVERIFY2(run.log.contains(QLatin1String("Installer started")), qPrintable(run.log));
    QVERIFY(!run.log.contains(QLatin1String("s3cret")));
    QCOMPARE(run.shownError(), error);
    const QString appPath = m_fixture->machinePath(installRootPath + QStringLiteral("/1.0.0"));
    if (!error.isEmpty()) {
        QVERIFY(!QFileInfo::exists(appPath));
        QCOMPARE(proxy.tunnels(), QStringList());
        return;
    }

    QVERIFY2(run.ended, qPrintable(run.log));
    QCOMPARE(readFile(appPath + QStringLiteral("/docs/readme.txt")), QByteArray("1.0.0"));
    QCOMPARE(m_fixture->reportedActions(),
             QStringList({ QStringLiteral("opened"), QStringLiteral("started"),
                           QStringLiteral("installed") }));
    const QStringList tunnels = proxy.tunnels();
    QVERIFY(tunnels.contains(
            QUrl(m_fixture->setting(QStringLiteral("QUARV_DOWNLOAD_SERVER"))).authority()));
    QVERIFY(tunnels.contains(
            QUrl(m_fixture->setting(QStringLiteral("QUARV_SETUP_SERVER"))).authority()));
    QCOMPARE(proxy.refusals() > 0, authenticating);
}

QTEST_GUILESS_MAIN(TestProxy)
#include "tst_proxy.moc"
