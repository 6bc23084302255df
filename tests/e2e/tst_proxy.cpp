#include "tests/e2e/endtoendfixture.h"
#include "tests/e2e/realservers.h"
#include "tests/e2e/virtualdisplay.h"
#include "tests/support/connectproxy.h"
#include "tests/support/testtime.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QtTest>

#include <memory>

namespace {

const QString installWindowTitle = QStringLiteral("Quarv Installer 1.3.1");
const QString questionTitle = QStringLiteral("Proxy Login");
const int installButtonY = -22; // from the bottom edge, centred

// The authorities of the tunnels that squid let through for alice.
QStringList squidTunnels(const SquidProxy &squid)
{
    QStringList tunnels;
    const QRegularExpression tunnel(QStringLiteral("^TCP_TUNNEL/200 CONNECT (\\S+) alice$"));
    for (const QString &line : squid.requests()) {
        const QRegularExpressionMatch match = tunnel.match(line);
        if (match.hasMatch())
            tunnels.append(match.captured(1));
    }
    return tunnels;
}

} // namespace

// The real installer behind an HTTP proxy named by the proxy environment
// variables, as a person behind a company proxy runs it: the manifest, the
// package and the reports all go through the proxy's tunnels. Unattended
// (-force), a proxy that wants credentials gets only those of its address and
// nobody is asked; in its window the installer asks the user. The proxy is
// the tests' own, which records what it saw, or Debian's squid, as companies
// run it.
class TestProxy : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_fixture.reset(); }

    void runsBehindTheProxy_data();
    void runsBehindTheProxy();
    void asksForTheCredentials_data();
    void asksForTheCredentials();
    void squidWithCredentialsInItsAddress_data();
    void squidWithCredentialsInItsAddress();
    void squidAsksForTheCredentials();

private:
    void verifyInstalledThroughProxy(const QStringList &tunnels);
    // Starts the installer in its window on a display of its own behind the
    // proxy, answers each question for credentials with "alice" and the next
    // of passwords, clicks Install and waits for the end.
    InstallerRun installAnsweringQuestions(const QString &proxyUrl, const QStringList &passwords);

    std::unique_ptr<EndToEndFixture> m_fixture;
};

void TestProxy::init()
{
    m_fixture = std::make_unique<EndToEndFixture>();
    QVERIFY(m_fixture->isValid());
}

// Version 1.0.0 installed, reported from start to end, and both servers
// reached through the proxy's tunnels.
void TestProxy::verifyInstalledThroughProxy(const QStringList &tunnels)
{
    const QString appPath = m_fixture->machinePath(installRootPath + QStringLiteral("/1.0.0"));
    QCOMPARE(readFile(appPath + QStringLiteral("/docs/readme.txt")), QByteArray("1.0.0"));
    QCOMPARE(m_fixture->uninstallEntry().value(QStringLiteral("version")).toString(),
             QStringLiteral("1.0.0"));
    QCOMPARE(m_fixture->reportedActions(),
             QStringList({ QStringLiteral("opened"), QStringLiteral("started"),
                           QStringLiteral("installed") }));
    QVERIFY(tunnels.contains(
            QUrl(m_fixture->setting(QStringLiteral("QUARV_DOWNLOAD_SERVER"))).authority()));
    QVERIFY(tunnels.contains(
            QUrl(m_fixture->setting(QStringLiteral("QUARV_SETUP_SERVER"))).authority()));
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
              { QStringLiteral("QUARV_STALL_TIMEOUT_MS"), QString::number(testTime(500)) } });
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
    verifyInstalledThroughProxy(proxy.tunnels());
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(proxy.refusals() > 0, authenticating);
}

void TestProxy::asksForTheCredentials_data()
{
    // The passwords typed, one for each question; only the last is right.
    QTest::addColumn<QStringList>("passwords");

    QTest::newRow("right at once") << QStringList { QStringLiteral("s3cret") };
    QTest::newRow("wrong, then right")
            << QStringList { QStringLiteral("wr0ng"), QStringLiteral("s3cret") };
}

// In its window the installer asks for what the proxy wants, once: the
// manifest, the package and every report go through the proxy with the
// answer, and the password is never logged. An answer the proxy turns down
// brings the question back.
void TestProxy::asksForTheCredentials()
{
    QFETCH(QStringList, passwords);

    QVERIFY(m_fixture->startServer());
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0")));
    ConnectProxy proxy;
    QVERIFY(proxy.start());
    proxy.setCredentials("alice", "s3cret");

    installAnsweringQuestions(proxy.url(), passwords);
    if (QTest::currentTestFailed())
        return;
    verifyInstalledThroughProxy(proxy.tunnels());
    if (QTest::currentTestFailed())
        return;
    // Requests that offered nothing are refused until they learn the
    // answer; of what the user typed, the proxy refused only the wrong.
    QSet<QByteArray> wrongLogins;
    for (const QString &password : passwords.mid(0, passwords.size() - 1))
        wrongLogins.insert("alice:" + password.toUtf8());
    QSet<QByteArray> refusedLogins;
    for (const QByteArray &login : proxy.refusedLogins()) {
        if (!login.isEmpty())
            refusedLogins.insert(login);
    }
    QCOMPARE(refusedLogins, wrongLogins);
}

InstallerRun TestProxy::installAnsweringQuestions(const QString &proxyUrl,
                                                  const QStringList &passwords)
{
    InstallerRun run;
    VirtualDisplay display;
    [&] {
        QVERIFY2(display.isValid(), "Xvfb is needed (scripts/setup)");
        const std::unique_ptr<InstallerProcess> installer = m_fixture->startInstaller(
                {},
                { { QStringLiteral("https_proxy"), proxyUrl },
                  { QStringLiteral("no_proxy"), QString() },
                  { QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb") },
                  { QStringLiteral("DISPLAY"), display.name() } });
        QVERIFY2(installer->waitForLog(QStringLiteral("Installer started")),
                 "another installer ran");
        const qulonglong window = display.waitForWindow(installWindowTitle);
        QVERIFY2(window, qPrintable(installer->log()));

        // The manifest is fetched as the window opens, so the question comes
        // before Install is clicked. Each answer closes its question; one
        // that the proxy refused brings a new one.
        qulonglong question = 0;
        for (const QString &password : passwords) {
            const qulonglong previous = question;
            QList<qulonglong> shown;
            QVERIFY2(QTest::qWaitFor(
                             [&] {
                                 shown = display.windows(questionTitle);
                                 shown.removeAll(previous);
                                 return !shown.isEmpty();
                             },
                             30000),
                     qPrintable(QStringLiteral("no question for the password %1:\n").arg(password)
                                + installer->log()));
            question = shown.first();
            QCOMPARE(display.windows(questionTitle), { question });
            QVERIFY(display.type(question, QStringLiteral("alice")));
            QVERIFY(display.pressKeys(question, { QStringLiteral("Tab") }));
            QVERIFY(display.type(question, password));
            QVERIFY(display.pressKeys(question, { QStringLiteral("Return") }));
            QTRY_VERIFY2(!display.windows(questionTitle).contains(question),
                         "the answer was not taken");
        }

        QVERIFY2(installer->waitForLog(QStringLiteral("Setup info received")),
                 display.isShown(questionTitle) ? "asked again" : qPrintable(installer->log()));
        QVERIFY(display.click(window,
                              QPoint(display.windowSize(window).width() / 2, installButtonY)));
        // Asked once is asked for the whole run: no question comes back while
        // it installs and reports.
        QVERIFY2(QTest::qWaitFor(
                         [&] {
                             return !installer->isRunning()
                                     || installer->log().contains(QLatin1String("Error shown: "))
                                     || display.isShown(questionTitle);
                         },
                         60000),
                 qPrintable(QStringLiteral("neither ended nor showed an error:\n")
                            + installer->log()));
        QVERIFY2(!display.isShown(questionTitle), "asked again");
        run = installer->finish();
        QVERIFY2(run.ended, qPrintable(run.log));
        QVERIFY2(run.shownError().isEmpty(), qPrintable(run.log));
        for (const QString &password : passwords)
            QVERIFY2(!run.log.contains(password), qPrintable(run.log));
    }();
    return run;
}

void TestProxy::squidWithCredentialsInItsAddress_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("error"); // empty: installed

    QTest::newRow("right password") << QStringLiteral("s3cret") << QString();
    QTest::newRow("wrong password")
            << QStringLiteral("wr0ng")
            << QStringLiteral("Cannot download installation files.<br/>HTTP status 0.");
}

// Unattended, with the credentials in the proxy's address: the right ones
// install through squid; squid refusing wrong ones ends in the usual error,
// at once rather than after a wait.
void TestProxy::squidWithCredentialsInItsAddress()
{
    QFETCH(QString, password);
    QFETCH(QString, error);

    QVERIFY(m_fixture->startServer());
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0")));
    SquidProxy squid;
    QVERIFY2(squid.start(QStringLiteral("alice"), QStringLiteral("s3cret")),
             "squid is needed (scripts/setup)");

    QElapsedTimer clock;
    clock.start();
    const InstallerRun run = m_fixture->runInstaller(
            {},
            { { QStringLiteral("https_proxy"),
                QString(squid.url())
                        .replace(QStringLiteral("http://"),
                                 QStringLiteral("http://alice:%1@").arg(password)) },
              { QStringLiteral("no_proxy"), QString() } });
    QVERIFY2(run.log.contains(QLatin1String("Installer started")), qPrintable(run.log));
    QVERIFY(!run.log.contains(password));
    QCOMPARE(run.shownError(), error);
    if (!error.isEmpty()) {
        // Well within the 30 seconds after which a silent request is given up.
        QVERIFY2(clock.elapsed() < 25000, qPrintable(run.log));
        QVERIFY(!QFileInfo::exists(
                m_fixture->machinePath(installRootPath + QStringLiteral("/1.0.0"))));
        QVERIFY(squidTunnels(squid).isEmpty());
        QVERIFY2(squid.requests().filter(QStringLiteral("TCP_DENIED/407")).size() > 0,
                 qPrintable(squid.requests().join(QLatin1Char('\n'))));
        return;
    }
    QVERIFY2(run.ended, qPrintable(run.log));
    verifyInstalledThroughProxy(squidTunnels(squid));
}

// In its window the installer asks for what squid wants, and installs
// through it with the answer.
void TestProxy::squidAsksForTheCredentials()
{
    QVERIFY(m_fixture->startServer());
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0")));
    SquidProxy squid;
    QVERIFY2(squid.start(QStringLiteral("alice"), QStringLiteral("s3cret")),
             "squid is needed (scripts/setup)");

    installAnsweringQuestions(squid.url(), { QStringLiteral("s3cret") });
    if (QTest::currentTestFailed())
        return;
    verifyInstalledThroughProxy(squidTunnels(squid));
}

QTEST_GUILESS_MAIN(TestProxy)
#include "tst_proxy.moc"
