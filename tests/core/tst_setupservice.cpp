#include "core/setupserviceclient.h"
#include "core/trustedcertificates.h"
#include "tests/support/connectproxy.h"
#include "tests/support/httpsserver.h"
#include "tests/support/simmachine.h"
#include "tests/support/testcertificate.h"
#include "tests/support/testhost.h"
#include "tests/support/testtime.h"
#include "transfer/getrequest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

// Lets a whole response be a column of the table in answers_data().
Q_DECLARE_METATYPE(HttpsServer::Response)

namespace {

// A 200 answer with a JSON content type, unless the caller passes another type to see it refused.
HttpsServer::Response jsonAnswer(const QByteArray &body,
                                 const QByteArray &contentType = "application/json")
{
    return { 200, body, { { "Content-Type", contentType } } };
}

// A body that is not a JSON object gives an empty object, so a later lookup yields an empty value
// and the comparison fails without a crash.
QJsonObject bodyOf(const HttpsServer::Request &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

QString actionOf(const HttpsServer::Request &request)
{
    return bodyOf(request).value(QStringLiteral("action")).toString();
}

// The client as the core manager keeps it: the host takes the uid of every
// good answer, and a report waits until the client is ready.
struct Reporter
{
    Reporter()
    {
        QObject::connect(&client, &SetupServiceClient::answered, &client,
                         [this](const QString &uid, const QString &) { host.setUid(uid); });
        client.setRetryInterval(1);
    }

    // Ready, with "opened" queued first, as after the first scan.
    void start()
    {
        client.setReady();
        client.enqueue(QStringLiteral("opened"), QString(), QueuePlace::Front);
    }

    TestHost host;
    SetupServiceClient client { &host, RunMode::Update };
};

} // namespace

// The reports to the setup service, against a stand-in on loopback HTTPS.
class TestSetupService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void reportsWaitUntilReadyAndFollowOneByOne();
    void answers_data();
    void answers();
    void eleventhFailureStopsTheQueue();
    void silentServiceIsGivenUpAndRetried_data();
    void silentServiceIsGivenUpAndRetried();
    void emptyEndpointDropsReports();
    void storedAccountTravelsOverHttps();
    void getIsAPlainGet();
    void reportsAndDownloadsGoThroughTheProxy();

private:
    // A client that has been started: reports are sent.
    std::unique_ptr<Reporter> readyReporter();

    // Holds the certificate files that m_certificate names by path, so it has to live as long as
    // servers are started from them.
    QTemporaryDir m_folder;
    // Made once in initTestCase() and shared by the servers of all tests.
    TestCertificate m_certificate;
    std::unique_ptr<SimMachine> m_machine;
    std::unique_ptr<HttpsServer> m_server;
};

void TestSetupService::initTestCase()
{
    QString error;
    m_certificate = TestCertificate::create(m_folder.path(), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Has to be set before the call below, which takes the authority from it. Without that the
    // handshakes with the test server would fail.
    qputenv("QUARV_EXTRA_CA_CERTS", m_certificate.caCertificateFile.toLocal8Bit());
    trustExtraCaCertificates();
}

// Gives each test its own machine and server, so request counts start at zero. The server is
// started before its origin is published, and both happen before a test creates its core.
void TestSetupService::init()
{
    m_machine = std::make_unique<SimMachine>();
    m_server = std::make_unique<HttpsServer>(m_certificate.certificateFile, m_certificate.keyFile);
    QVERIFY(m_server->start());
    qputenv("QUARV_SETUP_SERVER", m_server->origin().toUtf8());
}

// Runs after a failed test too. Environment variables belong to the whole process, so the proxy
// settings of one test would otherwise reach the next. QUARV_SETUP_SERVER may stay, because init()
// sets it again.
void TestSetupService::cleanup()
{
    qunsetenv("https_proxy");
    qunsetenv("QUARV_DOWNLOAD_SERVER");
    m_server.reset();
    m_machine.reset();
}

std::unique_ptr<Reporter> TestSetupService::readyReporter()
{
    auto reporter = std::make_unique<Reporter>();
    reporter->start();
    return reporter;
}

void TestSetupService::reportsWaitUntilReadyAndFollowOneByOne()
{
    int answered = 0;
    m_server->setHandler([&answered](const HttpsServer::Request &) {
        ++answered;
        return jsonAnswer(answered == 1 ? R"({"uid":"first"})"
                                        : R"({"uid":"second","install_info_text":"Welcome"})");
    });
    Reporter reporter;
    QSignalSpy answers(&reporter.client, &SetupServiceClient::answered);
    QSignalSpy idle(&reporter.client, &SetupServiceClient::idle);
    // Before the client is ready nothing is sent: "started" would arrive first.
    reporter.client.enqueue(QStringLiteral("started"), QString(), QueuePlace::Back);
    QCoreApplication::sendPostedEvents();
    QVERIFY(!reporter.client.isIdle());
    reporter.start();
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
    QTRY_COMPARE(answers.size(), 2);
    QCOMPARE(answers.at(0), (QVariantList { QStringLiteral("first"), QString() }));
    QCOMPARE(answers.at(1), (QVariantList { QStringLiteral("second"), QStringLiteral("Welcome") }));
    // Both went out: nothing is left to send.
    QTRY_COMPARE(idle.size(), 1);
    QVERIFY(reporter.client.isIdle());

    reporter.client.enqueue(QStringLiteral("failed"), QStringLiteral("line 1\r\nline 2"),
                            QueuePlace::Back);
    QTRY_COMPARE(m_server->requests().size(), 3);
    QCOMPARE(bodyOf(m_server->requests().at(2)).value(QLatin1String("logs")).toString(),
             QStringLiteral("line 1\r\nline 2"));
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
    QTest::newRow("uid of a UUID") << jsonAnswer(R"({"uid":"5f0c2e0a-3a8b-4f51-9d1e-0f7f4a8a2c11"})")
                                   << true << QStringLiteral("5f0c2e0a-3a8b-4f51-9d1e-0f7f4a8a2c11");
    // It would forge a line of the log, and of the "failed" report.
    QTest::newRow("uid with a line break clears it")
            << jsonAnswer(R"({"uid":"abc\r\nThu: Installation finished"})") << true << QString();
    QTest::newRow("uid with a blank clears it") << jsonAnswer(R"({"uid":"a b"})") << true
                                                << QString();
    QTest::newRow("uid of 256 characters")
            << jsonAnswer(R"({"uid":")" + QByteArray(256, 'u') + R"("})") << true
            << QString(256, QLatin1Char('u'));
    QTest::newRow("uid of 257 characters clears it")
            << jsonAnswer(R"({"uid":")" + QByteArray(257, 'u') + R"("})") << true << QString();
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
    auto reporter = readyReporter();
    reporter->client.enqueue(QStringLiteral("started"), QString(), QueuePlace::Back);
    reporter->client.enqueue(QStringLiteral("installed"), QString(), QueuePlace::Back);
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
    auto reporter = readyReporter();
    // Retries at once, as a posted call: once the posted calls are delivered,
    // a retry or the next report has its request on the way.
    reporter->client.setRetryInterval(0);
    const auto sending = [&reporter] {
        const QList<QNetworkReply *> replies = reporter->client.findChildren<QNetworkReply *>();
        return std::any_of(replies.cbegin(), replies.cend(),
                           [](const QNetworkReply *reply) { return reply->isRunning(); });
    };
    QSignalSpy idle(&reporter->client, &SetupServiceClient::idle);
    QTRY_COMPARE(m_server->requests().size(), 1 + SetupServiceClient::maxRetries);
    QTRY_VERIFY(!sending());
    // Given up: nothing more will be sent in this run.
    QTRY_COMPARE(idle.size(), 1);
    QVERIFY(reporter->client.isIdle());
    reporter->client.enqueue(QStringLiteral("started"), QString(), QueuePlace::Back);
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

    auto reporter = readyReporter();
    reporter->client.setStallTimeout(testTime(200));
    reporter->client.enqueue(QStringLiteral("started"), QString(), QueuePlace::Back);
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
    QCOMPARE(reporter->host.uid(), QStringLiteral("abc"));
}

void TestSetupService::emptyEndpointDropsReports()
{
    m_server->setHandler([](const HttpsServer::Request &) { return jsonAnswer("{}"); });
    qputenv("QUARV_SETUP_SERVER", "");
    auto reporter = readyReporter();
    reporter->client.enqueue(QStringLiteral("started"), QString(), QueuePlace::Back);
    // "opened" and "started" meet the empty endpoint in the posted calls.
    QCoreApplication::sendPostedEvents();

    // Had either been kept, it would go out before these.
    qputenv("QUARV_SETUP_SERVER", m_server->origin().toUtf8());
    reporter->client.enqueue(QStringLiteral("installed"), QString(), QueuePlace::Back);
    reporter->client.enqueue(QStringLiteral("removed"), QString(), QueuePlace::Back);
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
    auto reporter = readyReporter();
    QTRY_COMPARE(m_server->requests().size(), 1);
    QCOMPARE(m_server->requests().first().headers.value("authorization"),
             "Basic " + QByteArray("ann:secret").toBase64());
    for (const QString &line : reporter->host.deliveredLines())
        QVERIFY(!line.contains(QLatin1String("secret")));
}

void TestSetupService::getIsAPlainGet()
{
    m_server->setHandler([](const HttpsServer::Request &) {
        return HttpsServer::Response { 200, "installer bytes", {} };
    });
    Reporter reporter;
    QNetworkReply *reply = reporter.client.get(
            getRequest(m_server->origin() + QStringLiteral("/setup/new.exe")));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(20000));
    QCOMPARE(reply->readAll(), QByteArray("installer bytes"));
    delete reply;
    const HttpsServer::Request request = m_server->requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    QVERIFY(!request.headers.contains("authorization"));
}

// The reports and the installer's own download go through the system's
// proxy, with the credentials that the host offers for it.
void TestSetupService::reportsAndDownloadsGoThroughTheProxy()
{
    ConnectProxy proxy;
    QVERIFY(proxy.start());
    proxy.setCredentials("bob", "hunter2");
    qputenv("https_proxy", proxy.url().toUtf8());
    m_server->setHandler([](const HttpsServer::Request &request) {
        return request.method == "GET" ? HttpsServer::Response { 200, "installer bytes", {} }
                                       : jsonAnswer(R"({"uid":"through"})");
    });

    Reporter reporter;
    QStringList asked;
    reporter.host.proxyAnswer = [&](const QString &name, const std::optional<ProxyLogin> &) {
        asked << name;
        return std::optional<ProxyLogin>({ QStringLiteral("bob"), QStringLiteral("hunter2") });
    };
    reporter.start();
    QTRY_COMPARE(reporter.host.uid(), QStringLiteral("through"));

    QNetworkReply *reply = reporter.client.get(
            getRequest(m_server->origin() + QStringLiteral("/setup/new.exe")));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(20000));
    QCOMPARE(reply->readAll(), QByteArray("installer bytes"));
    delete reply;

    QVERIFY(!asked.isEmpty());
    QCOMPARE(asked.count(QUrl(proxy.url()).authority()), asked.size());
    QVERIFY(proxy.refusals() > 0);
    QVERIFY(!proxy.tunnels().isEmpty());
    for (const QString &line : reporter.host.deliveredLines())
        QVERIFY(!line.contains(QLatin1String("hunter2")));
}

QTEST_GUILESS_MAIN(TestSetupService)
#include "tst_setupservice.moc"
