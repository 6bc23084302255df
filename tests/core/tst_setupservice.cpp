#include "base/logmanager.h"
#include "core/coremanager.h"
#include "core/proxycredentialstore.h"
#include "core/setupserviceclient.h"
#include "core/trustedcertificates.h"
#include "engine/installermanager.h"
#include "tests/support/connectproxy.h"
#include "tests/support/httpsserver.h"
#include "tests/support/simmachine.h"
#include "tests/support/testcertificate.h"
#include "tests/support/testtime.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

Q_DECLARE_METATYPE(HttpsServer::Response)

namespace {

HttpsServer::Response jsonAnswer(const QByteArray &body,
                                 const QByteArray &contentType = "application/json")
{
    return { 200, body, { { "Content-Type", contentType } } };
}

QJsonObject bodyOf(const HttpsServer::Request &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

QString actionOf(const HttpsServer::Request &request)
{
    return bodyOf(request).value(QStringLiteral("action")).toString();
}

} // namespace

// The reports to the setup service, against a stand-in on loopback HTTPS.
class TestSetupService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openedGoesFirstAndReportsFollowOneByOne();
    void rescanPutsOpenedFirstAgain();
    void installStartAndEngineResultsAreReported();
    void installInfoTextReachesTheEngine();
    void answers_data();
    void answers();
    void eleventhFailureStopsTheQueue();
    void silentServiceIsGivenUpAndRetried_data();
    void silentServiceIsGivenUpAndRetried();
    void emptyEndpointDropsReports();
    void storedAccountTravelsOverHttps();
    void fetchUrlIsAPlainGet();
    void reportsAndDownloadsGoThroughTheProxy();

private:
    // A core manager that has handled its first scan: reports are sent.
    std::unique_ptr<CoreManager> readyCore();

    QTemporaryDir m_folder;
    TestCertificate m_certificate;
    std::unique_ptr<SimMachine> m_machine;
    std::unique_ptr<HttpsServer> m_server;
};

void TestSetupService::initTestCase()
{
    QString error;
    m_certificate = TestCertificate::create(m_folder.path(), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    qputenv("QUARV_EXTRA_CA_CERTS", m_certificate.caCertificateFile.toLocal8Bit());
    trustExtraCaCertificates();
}

void TestSetupService::init()
{
    m_machine = std::make_unique<SimMachine>();
    m_server = std::make_unique<HttpsServer>(m_certificate.certificateFile, m_certificate.keyFile);
    QVERIFY(m_server->start());
    qputenv("QUARV_SETUP_SERVER", m_server->origin().toUtf8());
}

void TestSetupService::cleanup()
{
    qunsetenv("https_proxy");
    qunsetenv("QUARV_DOWNLOAD_SERVER");
    m_server.reset();
    m_machine.reset();
}

std::unique_ptr<CoreManager> TestSetupService::readyCore()
{
    auto core = std::make_unique<CoreManager>(RunMode::Update);
    core->setupService()->setRetryInterval(1);
    emit core->installerManager()->installedVersionsChanged();
    return core;
}

void TestSetupService::openedGoesFirstAndReportsFollowOneByOne()
{
    int answered = 0;
    m_server->setHandler([&answered](const HttpsServer::Request &) {
        ++answered;
        return jsonAnswer(answered == 1 ? R"({"uid":"first"})"
                                        : R"({"uid":"second","install_info_text":"Welcome"})");
    });
    CoreManager core(RunMode::Update);
    // Before the first scan nothing is sent: "started" would arrive first.
    core.enqueueAction(QStringLiteral("started"), QString(), false);
    emit core.installerManager()->installedVersionsChanged();
    QTRY_COMPARE(m_server->requests().size(), 2);
    const HttpsServer::Request opened = m_server->requests().at(0);
    const HttpsServer::Request started = m_server->requests().at(1);

    QCOMPARE(opened.method, QByteArray("POST"));
    QCOMPARE(opened.path, QByteArray("/system/api/json/setup"));
    QCOMPARE(opened.headers.value("content-type"), QByteArray("application/json"));
    QCOMPARE(opened.headers.value("accept"), QByteArray("application/json"));
    QCOMPARE(opened.headers.value("accept-language"),
             QLocale().name().replace(QLatin1Char('_'), QLatin1Char('-')).toLatin1());
    QVERIFY(!opened.headers.contains("authorization"));

    const QJsonObject first = bodyOf(opened);
    QCOMPARE(first.keys(),
             (QStringList { QStringLiteral("action"), QStringLiteral("elevated"),
                            QStringLiteral("mode"), QStringLiteral("os"), QStringLiteral("os_bits"),
                            QStringLiteral("os_version"), QStringLiteral("version") }));
    QCOMPARE(first.value(QLatin1String("action")).toString(), QStringLiteral("opened"));
    QCOMPARE(first.value(QLatin1String("mode")).toString(), QStringLiteral("update"));
    QCOMPARE(first.value(QLatin1String("elevated")), QJsonValue(false));
    QCOMPARE(first.value(QLatin1String("os")).toString(), QStringLiteral("windows"));
    QCOMPARE(first.value(QLatin1String("os_version")).toString(), QStringLiteral("10.0.19045"));
    QCOMPARE(first.value(QLatin1String("os_bits")), QJsonValue(64));
    QCOMPARE(first.value(QLatin1String("version")).toString(), QStringLiteral("1.3.1"));

    // Built only after the first answer was handled.
    QCOMPARE(actionOf(started), QStringLiteral("started"));
    QCOMPARE(bodyOf(started).value(QLatin1String("uid")).toString(), QStringLiteral("first"));
    QTRY_COMPARE(core.uid(), QStringLiteral("second"));

    core.enqueueAction(QStringLiteral("failed"), QStringLiteral("line 1\r\nline 2"), false);
    QTRY_COMPARE(m_server->requests().size(), 3);
    QCOMPARE(bodyOf(m_server->requests().at(2)).value(QLatin1String("logs")).toString(),
             QStringLiteral("line 1\r\nline 2"));
}

// After a removal the engine scans again: "opened" goes out before the
// report that was already waiting.
void TestSetupService::rescanPutsOpenedFirstAgain()
{
    m_server->setHandler([](const HttpsServer::Request &) { return jsonAnswer("{}"); });
    auto core = readyCore();
    QTRY_COMPARE(m_server->requests().size(), 1);
    core->enqueueAction(QStringLiteral("removed"), QString(), false);
    emit core->installerManager()->installedVersionsChanged();
    QTRY_COMPARE(m_server->requests().size(), 3);
    QCOMPARE(actionOf(m_server->requests().at(1)), QStringLiteral("opened"));
    QCOMPARE(actionOf(m_server->requests().at(2)), QStringLiteral("removed"));
}

void TestSetupService::installStartAndEngineResultsAreReported()
{
    m_server->setHandler([](const HttpsServer::Request &) { return jsonAnswer("{}"); });
    auto core = readyCore();
    core->startInstall();
    emit core->installerManager()->installed();
    emit core->installerManager()->uninstalled();
    QTRY_COMPARE(m_server->requests().size(), 4);
    QStringList actions;
    for (const HttpsServer::Request &request : m_server->requests())
        actions.append(actionOf(request));
    QCOMPARE(actions,
             QString::fromLatin1("opened started installed removed").split(QLatin1Char(' ')));
}

// The welcome text of an answer goes to the engine, which hands it to the
// install window.
void TestSetupService::installInfoTextReachesTheEngine()
{
    m_server->setHandler([](const HttpsServer::Request &) {
        return jsonAnswer(R"({"uid":"abc","install_info_text":"Welcome"})");
    });
    CoreManager core(RunMode::Install);
    QSignalSpy infoText(core.installerManager(), &InstallerManager::installInfoTextChanged);
    emit core.installerManager()->installedVersionsChanged();
    QTRY_COMPARE(infoText.count(), 1);
    QCOMPARE(infoText.first().first().toString(), QStringLiteral("Welcome"));
}

// The answer to "opened", then a good answer to the report queued after it.
void TestSetupService::answers_data()
{
    QTest::addColumn<HttpsServer::Response>("answer");
    QTest::addColumn<bool>("good");
    QTest::addColumn<QString>("uid");

    QTest::newRow("JSON object") << jsonAnswer(R"({"uid":"abc"})") << true << QStringLiteral("abc");
    QTest::newRow("content type in other case, with charset")
            << jsonAnswer(R"({"uid":"abc"})", "Application/JSON; charset=utf-8") << true
            << QStringLiteral("abc");
    QTest::newRow("no uid clears it") << jsonAnswer("{}") << true << QString();
    QTest::newRow("uid not a string clears it") << jsonAnswer(R"({"uid":7})") << true << QString();
    QTest::newRow("HTML") << jsonAnswer(R"({"uid":"abc"})", "text/html") << false << QString();
    QTest::newRow("server error") << HttpsServer::Response {
        500, R"({"uid":"abc"})", { { "Content-Type", "application/json" } }
    } << false << QString();
    QTest::newRow("no content type")
            << HttpsServer::Response { 200, R"({"uid":"abc"})", {} } << false << QString();
    QTest::newRow("malformed JSON") << jsonAnswer(R"({"uid":"abc")") << false << QString();
    QTest::newRow("array") << jsonAnswer(R"([{"uid":"abc"}])") << false << QString();
    QTest::newRow("larger than 1 MiB")
            << jsonAnswer(R"({"uid":"abc","pad":")"
                          + QByteArray(int(SetupServiceClient::maxAnswerSize), 'x') + R"("})")
            << false << QString();
}

void TestSetupService::answers()
{
    QFETCH(HttpsServer::Response, answer);
    QFETCH(bool, good);
    QFETCH(QString, uid);

    int answered = 0;
    m_server->setHandler([&](const HttpsServer::Request &) {
        ++answered;
        if (answered == 1)
            return jsonAnswer(R"({"uid":"earlier"})");
        return answered == 2 ? answer : jsonAnswer("{}");
    });
    auto core = readyCore();
    core->enqueueAction(QStringLiteral("started"), QString(), false);
    core->enqueueAction(QStringLiteral("installed"), QString(), false);
    QTRY_COMPARE(answered, good ? 3 : 4);
    const QList<HttpsServer::Request> requests = m_server->requests();
    QCOMPARE(actionOf(requests.at(1)), QStringLiteral("started"));
    if (good) {
        QCOMPARE(actionOf(requests.at(2)), QStringLiteral("installed"));
        QCOMPARE(bodyOf(requests.at(2)).value(QLatin1String("uid")).toString(), uid);
    } else {
        QCOMPARE(actionOf(requests.at(2)), QStringLiteral("started"));
        QCOMPARE(bodyOf(requests.at(2)).value(QLatin1String("uid")).toString(),
                 QStringLiteral("earlier"));
        QCOMPARE(actionOf(requests.at(3)), QStringLiteral("installed"));
    }
}

void TestSetupService::eleventhFailureStopsTheQueue()
{
    m_server->setHandler([](const HttpsServer::Request &) {
        return HttpsServer::Response { 503, {}, {} };
    });
    auto core = readyCore();
    // Retries at once, as a posted call: once the posted calls are delivered,
    // a retry or the next report has its request on the way.
    core->setupService()->setRetryInterval(0);
    const auto sending = [&core] {
        const QList<QNetworkReply *> replies = core->setupService()->findChildren<QNetworkReply *>();
        return std::any_of(replies.cbegin(), replies.cend(),
                           [](const QNetworkReply *reply) { return reply->isRunning(); });
    };
    QTRY_COMPARE(m_server->requests().size(), 1 + SetupServiceClient::maxRetries);
    QTRY_VERIFY(!sending());
    core->enqueueAction(QStringLiteral("started"), QString(), false);
    QCoreApplication::sendPostedEvents();
    QVERIFY(!sending());
    QCOMPARE(m_server->requests().size(), 1 + SetupServiceClient::maxRetries);
    for (const HttpsServer::Request &request : m_server->requests())
        QCOMPARE(actionOf(request), QStringLiteral("opened"));
}

// A service that takes the connection and then stays silent, before or
// after its headers, is given up after the stall time-out, and the report
// is sent again as after any failure: later reports are not held up.
void TestSetupService::silentServiceIsGivenUpAndRetried_data()
{
    QTest::addColumn<bool>("headersFirst");
    QTest::newRow("nothing after the connection") << false;
    QTest::newRow("the headers, then nothing") << true;
}

void TestSetupService::silentServiceIsGivenUpAndRetried()
{
    QFETCH(bool, headersFirst);
    QTcpServer silent; // takes connections and never reads or writes
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QSignalSpy connected(&silent, &QTcpServer::newConnection);
    int answered = 0;
    m_server->setHandler([&](const HttpsServer::Request &) {
        HttpsServer::Response answer = jsonAnswer(R"({"uid":"abc"})");
        if (answered++ == 0 && headersFirst)
            answer.fault = HttpsServer::Fault::Stall;
        return answer;
    });
    if (!headersFirst)
        qputenv("QUARV_SETUP_SERVER",
                QByteArray("https://127.0.0.1:") + QByteArray::number(silent.serverPort()));

    auto core = readyCore();
    core->setupService()->setStallTimeout(testTime(200));
    core->enqueueAction(QStringLiteral("started"), QString(), false);
    if (!headersFirst) {
        QVERIFY(connected.wait(20000));
        qputenv("QUARV_SETUP_SERVER", m_server->origin().toUtf8());
    }
    QTRY_COMPARE(m_server->requests().size(), headersFirst ? 3 : 2);
    QStringList actions;
    for (const HttpsServer::Request &request : m_server->requests())
        actions.append(actionOf(request));
    QCOMPARE(actions.mid(actions.size() - 2),
             (QStringList { QStringLiteral("opened"), QStringLiteral("started") }));
    QCOMPARE(core->uid(), QStringLiteral("abc"));
}

void TestSetupService::emptyEndpointDropsReports()
{
    m_server->setHandler([](const HttpsServer::Request &) { return jsonAnswer("{}"); });
    qputenv("QUARV_SETUP_SERVER", "");
    auto core = readyCore();
    core->enqueueAction(QStringLiteral("started"), QString(), false);
    // "opened" and "started" meet the empty endpoint in the posted calls.
    QCoreApplication::sendPostedEvents();

    // Had either been kept, it would go out before these.
    qputenv("QUARV_SETUP_SERVER", m_server->origin().toUtf8());
    core->enqueueAction(QStringLiteral("installed"), QString(), false);
    core->enqueueAction(QStringLiteral("removed"), QString(), false);
    QTRY_COMPARE(m_server->requests().size(), 2);
    QCOMPARE(actionOf(m_server->requests().at(0)), QStringLiteral("installed"));
    QCOMPARE(actionOf(m_server->requests().at(1)), QStringLiteral("removed"));
}

void TestSetupService::storedAccountTravelsOverHttps()
{
    SimMachine machine({ { QStringLiteral("registry.reg"),
                           "Windows Registry Editor Version 5.00\n\n"
                           "[HKEY_CURRENT_USER\\Software\\Quarv Usenet\\Quarv\\Connector]\n"
                           "\"Username\"=\"ann\"\n\"PasswordCrypted\"=\"secret\"\n" } });
    m_server->setHandler([](const HttpsServer::Request &) { return jsonAnswer("{}"); });
    auto core = readyCore();
    QTRY_COMPARE(m_server->requests().size(), 1);
    QCOMPARE(m_server->requests().first().headers.value("authorization"),
             "Basic " + QByteArray("ann:secret").toBase64());
    for (const LogLine &line : core->logManager()->lines())
        QVERIFY(!line.text().contains(QLatin1String("secret")));
}

void TestSetupService::fetchUrlIsAPlainGet()
{
    m_server->setHandler([](const HttpsServer::Request &) {
        return HttpsServer::Response { 200, "installer bytes", {} };
    });
    CoreManager core(RunMode::Install);
    QNetworkReply *reply = core.fetchUrl(m_server->origin() + QStringLiteral("/setup/new.exe"));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(20000));
    QCOMPARE(reply->readAll(), QByteArray("installer bytes"));
    delete reply;
    const HttpsServer::Request request = m_server->requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    QVERIFY(!request.headers.contains("authorization"));
}

// The reports, the installer's own download and the engine's requests go
// through the system's proxy, and the core asks for its credentials once for
// all of them.
void TestSetupService::reportsAndDownloadsGoThroughTheProxy()
{
    ConnectProxy proxy;
    QVERIFY(proxy.start());
    proxy.setCredentials("bob", "hunter2");
    qputenv("https_proxy", proxy.url().toUtf8());
    qputenv("QUARV_DOWNLOAD_SERVER", m_server->origin().toUtf8());
    m_server->setHandler([](const HttpsServer::Request &request) {
        if (request.path == "/setup/package.json")
            return HttpsServer::Response { 404, {}, {} };
        return request.method == "GET" ? HttpsServer::Response { 200, "installer bytes", {} }
                                       : jsonAnswer(R"({"uid":"through"})");
    });

    std::unique_ptr<CoreManager> core = readyCore();
    QStringList asked;
    core->proxyCredentials()->setQuestion(core.get(), [&](const QString &name, bool) {
        asked << name;
        return std::optional<ProxyLogin>({ QStringLiteral("bob"), QStringLiteral("hunter2") });
    });
    core->installerManager()->refresh(); // the manifest, from the engine's thread
    QTRY_COMPARE(core->uid(), QStringLiteral("through"));

    QNetworkReply *reply = core->fetchUrl(m_server->origin() + QStringLiteral("/setup/new.exe"));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(20000));
    QCOMPARE(reply->readAll(), QByteArray("installer bytes"));
    delete reply;
    const auto manifestRequested = [this] {
        const QList<HttpsServer::Request> requests = m_server->requests();
        return std::any_of(requests.cbegin(), requests.cend(),
                           [](const HttpsServer::Request &request) {
                               return request.path == "/setup/package.json";
                           });
    };
    QTRY_VERIFY(manifestRequested());

    QCOMPARE(asked, QStringList { QUrl(proxy.url()).authority() });
    QVERIFY(proxy.refusals() > 0);
    QVERIFY(!proxy.tunnels().isEmpty());
    for (const LogLine &line : core->logManager()->lines())
        QVERIFY(!line.text().contains(QLatin1String("hunter2")));
}

QTEST_GUILESS_MAIN(TestSetupService)
#include "tst_setupservice.moc"
