#include "archive/zipwriter.h"
#include "core/proxycredentialstore.h"
#include "tests/engine/enginefixture.h"
#include "tests/support/connectproxy.h"
#include "tests/support/testtime.h"

#include <QFile>
#include <QtTest>

namespace {

using Environment = QMap<QByteArray, QByteArray>;

// Environment names are case-sensitive on Linux, so both spellings are cleared; an inherited
// HTTPS_PROXY could otherwise decide a row that sets no proxy at all.
const QByteArray proxyVariables[] = { "http_proxy", "https_proxy", "all_proxy", "no_proxy",
                                      "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY" };

} // namespace

// The engine behind a proxy that the system's settings name (on Linux the
// proxy environment variables): the manifest and the package go through its
// tunnels, a proxy that wants credentials gets them from the host, and a
// proxy that fails ends in the engine's ordinary network error.
class tst_EngineProxy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void proxyFromEnvironment_data();
    void proxyFromEnvironment();
    void authenticatingProxy_data();
    void authenticatingProxy();
    void failingProxy_data();
    void failingProxy();

private:
    // Installs the package; false when the engine ended in an error.
    bool install();
    void setEnvironment(const Environment &environment);

    // Created once for the whole run; startTest() and endTest() mark off the single rows.
    std::unique_ptr<EngineFixture> f;
    // Replaced before each row, so the tunnels and refusals a test reads are its own.
    std::unique_ptr<ConnectProxy> proxy;
    PackageFile package;
};

void tst_EngineProxy::initTestCase()
{
    f = std::make_unique<EngineFixture>();
    QVERIFY(f->isReady());
    const QByteArray zip = makeZip([](ZipWriter &zip) {
        return zip.addFile(QStringLiteral("quarv.dat"), QByteArray(100000, 'q'));
    });
    // A failed check in initTestCase() makes Qt Test skip all the test functions, so no row runs
    // with an unusable package.
    QVERIFY(!zip.isEmpty());
    package = packageFile(QStringLiteral("quarv-2.0.0.zip"), zip);
}

void tst_EngineProxy::init()
{
    f->startTest();
    QVERIFY(f->isReady());
    f->serve(f->manifest(package), package);
    proxy = std::make_unique<ConnectProxy>();
    QVERIFY(proxy->start());
    setEnvironment({});
}

void tst_EngineProxy::cleanup()
{
    f->endTest();
    proxy.reset();
    setEnvironment({});
}

// Only the given proxy variables are set, whatever the test was started with.
void tst_EngineProxy::setEnvironment(const Environment &environment)
{
    // Clearing comes first, so a variable missing from the map ends up unset rather than keeping
    // an older value.
    for (const QByteArray &name : proxyVariables)
        qunsetenv(name.constData());
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        qputenv(it.key().constData(), it.value());
}

bool tst_EngineProxy::install()
{
    f->createEngine();
    f->engine->setStallTimeout(testTime(2000));
    f->engine->refresh();
    if (!f->recorder->waitForOrError(QStringLiteral("instructionsLoaded")))
        return false;
    f->engine->install();
    return f->recorder->waitForOrError(QStringLiteral("installed"))
            && f->recorder->count(QStringLiteral("installed")) == 1;
}

// "PROXY" in a value stands for the test proxy's address.
void tst_EngineProxy::proxyFromEnvironment_data()
{
    QTest::addColumn<Environment>("environment");
    QTest::addColumn<bool>("tunnelled");

    QTest::newRow("none") << Environment() << false;
    QTest::newRow("https_proxy") << Environment { { "https_proxy", "PROXY" } } << true;
    QTest::newRow("http_proxy serves https too")
            << Environment { { "http_proxy", "PROXY" } } << true;
    // The exception matches by host name, so this row depends on the fixture's origin being
    // addressed as localhost.
    QTest::newRow("no_proxy names the server")
            << Environment { { "https_proxy", "PROXY" }, { "no_proxy", "localhost" } } << false;
    QTest::newRow("no_proxy names others")
            << Environment { { "https_proxy", "PROXY" }, { "no_proxy", "example.com" } } << true;
}

void tst_EngineProxy::proxyFromEnvironment()
{
    QFETCH(Environment, environment);
    QFETCH(bool, tunnelled);

    // The address is filled in here because Qt Test runs the _data function before init() has made
    // the row's proxy.
    for (QByteArray &value : environment)
        value.replace("PROXY", proxy->url().toUtf8());
    setEnvironment(environment);

    QVERIFY(install());
    QCOMPARE(f->recorder->errors(), QStringList());
    QVERIFY(QFile::exists(f->installRoot() + QStringLiteral("/2.0.0/quarv.dat")));
    // One request although install() calls both refresh() and install(): the manifest loaded by
    // the first serves the second.
    QCOMPARE(f->requestCount("/setup/package.json"), 1);
    QCOMPARE(f->requestCount("/files/quarv-2.0.0.zip"), 1);
    // Host and port together, the form in which a tunnel's target is compared below.
    const QString server = QUrl(f->origin()).authority();
    if (tunnelled) {
        const QStringList tunnels = proxy->tunnels();
        QVERIFY(!tunnels.isEmpty());
        // Equal numbers mean that every tunnel led to the server. How many there were is left
        // open, since connections may be reused.
        QCOMPARE(tunnels.count(server), tunnels.size());
    } else {
        QCOMPARE(proxy->tunnels(), QStringList());
    }
}

void tst_EngineProxy::authenticatingProxy_data()
{
    QTest::addColumn<bool>("credentialsInUrl");
    QTest::addColumn<QString>("answeredPassword"); // empty: the question is cancelled
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("installed");

    QTest::newRow("answered once") << false << QStringLiteral("secret") << 1 << true;
    QTest::newRow("given in the proxy's address") << true << QString() << 0 << true;
    // The wrong password is offered until the store's limit is reached, so the expected number
    // follows that constant.
    QTest::newRow("wrong every time")
            << false << QStringLiteral("wrong") << ProxyCredentialStore::maxQuestions << false;
    // One question although the request is tried three times: a cancelled question is not put
    // again by the retries.
    QTest::newRow("cancelled") << false << QString() << 1 << false;
}

void tst_EngineProxy::authenticatingProxy()
{
    QFETCH(bool, credentialsInUrl);
    QFETCH(QString, answeredPassword);
    QFETCH(int, questions);
    QFETCH(bool, installed);

    proxy->setCredentials("alice", "secret");
    QString address = proxy->url();
    if (credentialsInUrl)
        address.replace(QStringLiteral("http://"), QStringLiteral("http://alice:secret@"));
    setEnvironment({ { "https_proxy", address.toUtf8() } });

    // The core's store and question, asked on this thread while the engine's
    // worker waits.
    ProxyCredentialStore store;
    QObject window;
    QStringList asked;
    store.setQuestion(&window, [&](const QString &name, bool refused) {
        asked << name + (refused ? QStringLiteral(" again") : QString());
        return answeredPassword.isEmpty()
                ? std::nullopt
                : std::optional<ProxyLogin>({ QStringLiteral("alice"), answeredPassword });
    });
    f->host->proxyAnswer = [&](const QString &name, const std::optional<ProxyLogin> &rejected) {
        return store.login(name, rejected);
    };

    QCOMPARE(install(), installed);
    QCOMPARE(asked.size(), questions);
    if (questions > 0)
        QCOMPARE(asked.first(), QUrl(proxy->url()).authority());
    for (int i = 1; i < asked.size(); ++i)
        QVERIFY(asked.at(i).endsWith(QLatin1String(" again")));
    QVERIFY(proxy->refusals() > 0);
    if (installed) {
        QCOMPARE(f->recorder->errors(), QStringList());
        QVERIFY(!proxy->tunnels().isEmpty());
    } else {
        // The ordinary failure of a request, after its automatic retries.
        QVERIFY(f->recorder->waitFor(QStringLiteral("error"), 3));
        QCOMPARE(f->recorder->errors(),
                 QStringList({ QStringLiteral("withdrawn"), QStringLiteral("withdrawn"),
                               QStringLiteral("DownloadFailed(0)") }));
        QCOMPARE(f->recorder->causes(), QStringList { QStringLiteral("ProxyLoginRefused") });
        QCOMPARE(proxy->tunnels(), QStringList());
    }
    // What was typed is never written to the log.
    const QString log = f->host->deliveredLines().join(QLatin1Char('\n'));
    QVERIFY(!log.contains(QLatin1String("secret")));
    QVERIFY(!log.contains(QLatin1String("wrong")));
}

void tst_EngineProxy::failingProxy_data()
{
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QString>("cause");

    QTest::newRow("accepts and never answers") << true << "TimedOut";
    // Qt tells of an https request whose proxy refused the connection only
    // as an unknown network error: the window names no cause it cannot know.
    QTest::newRow("refuses connections") << false << "Unknown";
}

void tst_EngineProxy::failingProxy()
{
    QFETCH(bool, listening);
    QFETCH(QString, cause);

    proxy->setSilent(true);
    QString address = proxy->url();
    if (!listening)
        proxy->close();
    setEnvironment({ { "https_proxy", address.toUtf8() } });

    f->createEngine();
    f->engine->setStallTimeout(testTime(300));
    f->engine->refresh();
    QVERIFY(f->recorder->waitFor(QStringLiteral("error"), 3));
    QCOMPARE(f->recorder->errors().last(), QStringLiteral("DownloadFailed(0)"));
    QCOMPARE(f->recorder->causes(), QStringList { cause });
    QCOMPARE(f->requests().size(), 0);
}

QTEST_GUILESS_MAIN(tst_EngineProxy)
#include "tst_engineproxy.moc"
