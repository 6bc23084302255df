#include "base/logmanager.h"
#include "core/coremanager.h"
#include "core/proxycredentialstore.h"
#include "core/trustedcertificates.h"
#include "engine/installermanager.h"
#include "tests/support/connectproxy.h"
#include "tests/support/httpsserver.h"
#include "tests/support/simmachine.h"
#include "tests/support/testcertificate.h"
#include "transfer/getrequest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

HttpsServer::Response jsonAnswer(const QByteArray &body)
{
    return { 200, body, { { "Content-Type", "application/json" } } };
}

QJsonObject bodyOf(const HttpsServer::Request &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

QString actionOf(const HttpsServer::Request &request)
{
    return bodyOf(request).value(QLatin1String("action")).toString();
}

QStringList actionsOf(const QList<HttpsServer::Request> &requests)
{
    QStringList actions;
    for (const HttpsServer::Request &request : requests)
        actions.append(actionOf(request));
    return actions;
}

QStringList words(const char *text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '));
}

} // namespace

// What the core manager reports to the setup service and when, and what it
// takes from the answers, with its engine, against a stand-in service on
// loopback HTTPS.
class TestCoreReports : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openedGoesFirstAndItsAnswerNamesTheInstallation();
    void rescanPutsOpenedFirstAgain();
    void installStartAndEngineResultsAreReported();
    void installInfoTextReachesTheEngine_data();
    void installInfoTextReachesTheEngine();
    void oneProxyQuestionServesEngineAndService();

private:
    // A core manager that has handled its first scan: reports are sent.
    std::unique_ptr<CoreManager> readyCore();

    QTemporaryDir m_folder;
    TestCertificate m_certificate;
    std::unique_ptr<SimMachine> m_machine;
    std::unique_ptr<HttpsServer> m_server;
};

void TestCoreReports::initTestCase()
{
    QString error;
    m_certificate = TestCertificate::create(m_folder.path(), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    qputenv("QUARV_EXTRA_CA_CERTS", m_certificate.caCertificateFile.toLocal8Bit());
    trustExtraCaCertificates();
}

void TestCoreReports::init()
{
    m_machine = std::make_unique<SimMachine>();
    m_server = std::make_unique<HttpsServer>(m_certificate.certificateFile, m_certificate.keyFile);
    QVERIFY(m_server->start());
    qputenv("QUARV_SETUP_SERVER", m_server->origin().toUtf8());
}

void TestCoreReports::cleanup()
{
    qunsetenv("https_proxy");
    qunsetenv("QUARV_SIM_ELEVATED");
    qunsetenv("QUARV_DOWNLOAD_SERVER");
    m_server.reset();
    m_machine.reset();
}

std::unique_ptr<CoreManager> TestCoreReports::readyCore()
{
    auto core = std::make_unique<CoreManager>(RunMode::Update);
    emit core->installerManager()->installedVersionsChanged();
    return core;
}

// A report queued before the first scan has been handled goes out after
// "opened", which the scan puts first; each answer's uid becomes the core's.
void TestCoreReports::openedGoesFirstAndItsAnswerNamesTheInstallation()
{
    int answered = 0;
    m_server->setHandler([&answered](const HttpsServer::Request &) {
        ++answered;
        return jsonAnswer(answered == 1 ? R"({"uid":"first"})" : R"({"uid":"second"})");
    });
    CoreManager core(RunMode::Update);
    core.enqueueAction(QStringLiteral("started"), QString(), QueuePlace::Back);
    QCoreApplication::sendPostedEvents();
    QVERIFY(m_server->requests().isEmpty());
    emit core.installerManager()->installedVersionsChanged();
    QTRY_COMPARE(m_server->requests().size(), 2);
    QCOMPARE(actionsOf(m_server->requests()), words("opened started"));
    QCOMPARE(bodyOf(m_server->requests().at(0)).value(QLatin1String("mode")).toString(),
             QStringLiteral("update"));
    QCOMPARE(bodyOf(m_server->requests().at(1)).value(QLatin1String("uid")).toString(),
             QStringLiteral("first"));
    QTRY_COMPARE(core.uid(), QStringLiteral("second"));
}

// After a removal the engine scans again: "opened" goes out before the
// report that was already waiting.
void TestCoreReports::rescanPutsOpenedFirstAgain()
{
    m_server->setHandler([](const HttpsServer::Request &) { return jsonAnswer("{}"); });
    auto core = readyCore();
    QTRY_COMPARE(m_server->requests().size(), 1);
    core->enqueueAction(QStringLiteral("removed"), QString(), QueuePlace::Back);
    emit core->installerManager()->installedVersionsChanged();
    QTRY_COMPARE(m_server->requests().size(), 3);
    QCOMPARE(actionsOf(m_server->requests()), words("opened opened removed"));
}

void TestCoreReports::installStartAndEngineResultsAreReported()
{
    m_server->setHandler([](const HttpsServer::Request &) { return jsonAnswer("{}"); });
    auto core = readyCore();
    core->startInstall();
    emit core->installerManager()->installed();
    emit core->installerManager()->uninstalled();
    QTRY_COMPARE(m_server->requests().size(), 4);
    QCOMPARE(actionsOf(m_server->requests()), words("opened started installed removed"));
}

void TestCoreReports::installInfoTextReachesTheEngine_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<QString>("shown"); // empty: nothing

    QTest::newRow("welcome") << QByteArray("<b>Welcome</b>") << false
                             << QStringLiteral("<b>Welcome</b>");
    QTest::newRow("image on another machine")
            << QByteArray(R"(<img src=\"//host/share/x.png\">)") << false
            << QStringLiteral("&lt;img src=&quot;//host/share/x.png&quot;&gt;");
    QTest::newRow("to the copy with administrator rights")
            << QByteArray("<b>Welcome</b>") << true << QString();
}

// The welcome text of an answer goes to the engine, which hands it to the
// install window escaped but for bold and line breaks; the elevated copy
// takes none.
void TestCoreReports::installInfoTextReachesTheEngine()
{
    QFETCH(QByteArray, sent);
    QFETCH(bool, elevated);
    QFETCH(QString, shown);

    if (elevated)
        qputenv("QUARV_SIM_ELEVATED", "1");
    m_server->setHandler([sent](const HttpsServer::Request &) {
        return jsonAnswer(R"({"uid":"abc","install_info_text":")" + sent + R"("})");
    });
    CoreManager core(RunMode::Install);
    QSignalSpy infoText(core.installerManager(), &InstallerManager::installInfoTextChanged);
    emit core.installerManager()->installedVersionsChanged();
    // The uid is taken from the same answer, just before its text.
    QTRY_COMPARE(core.uid(), QStringLiteral("abc"));
    qunsetenv("QUARV_SIM_ELEVATED");
    if (shown.isEmpty()) {
        QCOMPARE(infoText.count(), 0);
        return;
    }
    QCOMPARE(infoText.count(), 1);
    QCOMPARE(infoText.first().first().toString(), shown);
}

// The reports, the installer's own download and the engine's requests go
// through the system's proxy, and the core asks for its credentials once for
// all of them.
void TestCoreReports::oneProxyQuestionServesEngineAndService()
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

    QNetworkReply *reply
            = core->fetchUrl(getRequest(m_server->origin() + QStringLiteral("/setup/new.exe")));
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

QTEST_GUILESS_MAIN(TestCoreReports)
#include "tst_corereports.moc"
