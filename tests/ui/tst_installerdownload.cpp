#include "core/trustedcertificates.h"
#include "tests/support/filecontent.h"
#include "tests/support/httpsserver.h"
#include "tests/support/testcertificate.h"
#include "tests/support/testhost.h"
#include "ui/installerdownload.h"

#include <QCryptographicHash>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// 17 bytes repeated 20000 times, 340000 bytes in all.
const QByteArray payload = QByteArray("MZ new installer ").repeated(20000);

// Gives the raw 64 digest bytes, not hex text; the downloads under test are handed this form.
QByteArray sha512(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha512);
}

// "/broken.exe": the first request of a round breaks off after `cut` bytes;
// the next is answered as `nextAnswer` says.
enum class NextAnswer { Rest, Whole, ChangedFile, Refused };
// Not a multiple of the 17-byte pattern: 100000 = 5882 * 17 + 6. A rest joined at the wrong place
// therefore shows up in the content unless it is off by a multiple of 17.
const int cut = 100000;
NextAnswer nextAnswer = NextAnswer::Rest;
// Counts requests for "/broken.exe" since the last reset. Left above 0, it would let the first
// download of a round succeed.
int brokenRequests = 0;

HttpsServer::Response brokenResponse(const HttpsServer::Request &request)
{
    // The second download must send this tag back in If-Range, quotes included.
    const QByteArray etag = "\"1\"";
    if (brokenRequests++ == 0) {
        HttpsServer::Response response = HttpsServer::fileResponse(request, payload, etag);
        response.fault = HttpsServer::Fault::DropAfter;
        response.partBeforeFault = cut;
        return response;
    }
    switch (nextAnswer) {
    case NextAnswer::Whole:
        // Status 200 with all 340000 bytes although a range was asked for. Adding them to the kept
        // 100000 would give 440000 bytes, so the kept part has to be dropped.
        return { 200, payload, { { "ETag", etag } } };
    case NextAnswer::ChangedFile:
        // The tag no longer matches the "1" in If-Range, so the kept bytes may not be combined
        // with this file.
        return HttpsServer::fileResponse(request, payload, "\"2\"");
    case NextAnswer::Refused:
        // Only a request with Range is refused. The retry without it leaves the switch and gets
        // the file from the last return, so this case takes two requests to succeed.
        if (request.headers.contains("range"))
            return { 416, {}, { { "Content-Range", "bytes */1" } } };
        break;
    case NextAnswer::Rest:
        break;
    }
    return HttpsServer::fileResponse(request, payload, etag);
}

} // namespace

class tst_InstallerDownload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void saves_data();
    void saves();
    void givesUpWhenNothingArrives();
    void brokenDownloadResumes_data();
    void brokenDownloadResumes();

private:
    // Sends the request on the test's network manager, as the window does on
    // the core manager's.
    InstallerDownload::Sender sender();

    QTemporaryDir m_certificateFolder;
    TestCertificate m_certificate;
    HttpsServer *m_server = nullptr;
    QNetworkAccessManager m_network;
    TestHost m_host;
};

void tst_InstallerDownload::initTestCase()
{
    QString error;
    m_certificate = TestCertificate::create(m_certificateFolder.path(), &error);
    // A failure in initTestCase makes Qt Test skip the test functions, so none runs without a
    // server.
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Set before the next call, so that the extra CA is in place before the first connection to
    // the test server.
    qputenv("QUARV_EXTRA_CA_CERTS", m_certificate.caCertificateFile.toLocal8Bit());
    trustExtraCaCertificates();
    m_server = new HttpsServer(m_certificate.certificateFile, m_certificate.keyFile, this);
    m_server->setHandler([](const HttpsServer::Request &request) {
        if (request.path == "/installer.exe")
            return HttpsServer::Response{ 200, payload, {} };
        if (request.path == "/broken.exe")
            return brokenResponse(request);
        if (request.path == "/moved.exe")
            return HttpsServer::Response{ 301, "moved", { { "Location", "/installer.exe" } } };
        // "/gone.exe" ends up here. The body is repeated in saves_data() to compute a digest that
        // fits it.
        return HttpsServer::Response{ 404, "<html>not found</html>", {} };
    });
    QVERIFY(m_server->start());
}

InstallerDownload::Sender tst_InstallerDownload::sender()
{
    return [this](const QNetworkRequest &request) {
        return m_network.get(request);
    };
}

void tst_InstallerDownload::saves_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("digest");
    QTest::addColumn<QString>("target"); // relative to a fresh folder
    QTest::addColumn<bool>("userFileThere");
    QTest::addColumn<int>("outcome");

    const QByteArray good = sha512(payload);
    const QByteArray bad = sha512("something else");
    QTest::newRow("good file") << "/installer.exe" << good << "Quarv_installer.exe" << false
                               << int(InstallerDownload::Saved);
    QTest::newRow("good file over the user's file")
            << "/installer.exe" << good << "Quarv_installer.exe" << true
            << int(InstallerDownload::Saved);
    QTest::newRow("bad digest") << "/installer.exe" << bad << "Quarv_installer.exe" << false
                                << int(InstallerDownload::NotValid);
    QTest::newRow("bad digest, the user's file stays")
            << "/installer.exe" << bad << "Quarv_installer.exe" << true
            << int(InstallerDownload::NotValid);
    // The digest fits the error page itself, so only the status can keep that page from being
    // saved.
    QTest::newRow("HTTP error, the user's file stays")
            << "/gone.exe" << sha512("<html>not found</html>") << "Quarv_installer.exe" << true
            << int(InstallerDownload::Failed);
    // The digest fits the body of the 301. Saving that body would give Saved, and following the
    // redirect would fetch a file that fails the digest and give NotValid; Failed rules out both.
    QTest::newRow("redirect is not a file")
            << "/moved.exe" << sha512("moved") << "Quarv_installer.exe" << false
            << int(InstallerDownload::Failed);
    // "blocker" is a plain file, so no file can be created below it.
    QTest::newRow("refused save") << "/installer.exe" << good << "blocker/Quarv_installer.exe"
                                  << false << int(InstallerDownload::Failed);
}

void tst_InstallerDownload::saves()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, digest);
    QFETCH(QString, target);
    QFETCH(bool, userFileThere);
    QFETCH(int, outcome);

    QTemporaryDir folder;
    QFile blocker(folder.filePath(QStringLiteral("blocker"))); // a file where a folder should be
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString savePath = folder.filePath(target);
    const QByteArray userContent("the user's own file");
    if (userFileThere) {
        QFile user(savePath);
        QVERIFY(user.open(QIODevice::WriteOnly));
        user.write(userContent);
    }
    const QStringList before = QDir(folder.path()).entryList(QDir::Files);

    auto *download = new InstallerDownload(&m_host, m_server->origin() + path, savePath, digest);
    QSignalSpy finished(download, &InstallerDownload::finished);
    QSignalSpy progressed(download, &InstallerDownload::progressed);
    download->start(sender());
    QVERIFY(finished.wait(20000));
    QCOMPARE(int(download->outcome()), outcome);
    QCOMPARE(download->errorString().isEmpty(), outcome == InstallerDownload::Saved);
    delete download;

    if (outcome == InstallerDownload::Saved) {
        QCOMPARE(fileContent(savePath), payload);
        QVERIFY(!progressed.isEmpty());
        QCOMPARE(progressed.last().at(0).toLongLong(), qint64(payload.size()));
    } else {
        QCOMPARE(fileContent(savePath), userFileThere ? userContent : QByteArray("<none>"));
    }
    // No temporary file is left behind.
    QStringList after = QDir(folder.path()).entryList(QDir::Files);
    after.removeAll(QFileInfo(savePath).fileName());
    QStringList expected = before;
    expected.removeAll(QFileInfo(savePath).fileName());
    QCOMPARE(after, expected);
}

// A server that takes the connection and never answers.
void tst_InstallerDownload::givesUpWhenNothingArrives()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QTemporaryDir folder;
    const QString savePath = folder.filePath(QStringLiteral("Quarv_installer.exe"));

    const QString address = QStringLiteral("https://localhost:%1/x.exe").arg(silent.serverPort());
    InstallerDownload download(&m_host, address, savePath, sha512(payload));
    download.setInactivityTimeout(300);
    QSignalSpy finished(&download, &InstallerDownload::finished);
    download.start(sender());
    QVERIFY(finished.wait(10000));
    QCOMPARE(download.outcome(), InstallerDownload::Failed);
    QVERIFY2(download.errorString().contains(QLatin1String("no data")),
             qPrintable(download.errorString()));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
}

void tst_InstallerDownload::brokenDownloadResumes_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("range"); // of the last request
    QTest::addColumn<qint64>("resumedAt"); // 0: not resumed

    const QByteArray rest = "bytes=" + QByteArray::number(cut) + '-';
    QTest::newRow("rest sent") << int(NextAnswer::Rest) << rest << qint64(cut);
    QTest::newRow("server ignores Range") << int(NextAnswer::Whole) << rest << qint64(0);
    QTest::newRow("file changed on the server")
            << int(NextAnswer::ChangedFile) << rest << qint64(0);
    // The empty range means that the last request, the retry, carries no Range header.
    QTest::newRow("range refused") << int(NextAnswer::Refused) << QByteArray() << qint64(0);
}

// A download that broke off keeps its bytes beside the chosen file; the next
// download into that file asks for the rest and completes the same file.
void tst_InstallerDownload::brokenDownloadResumes()
{
    QFETCH(int, answer);
    QFETCH(QByteArray, range);
    QFETCH(qint64, resumedAt);

    nextAnswer = NextAnswer(answer);
    brokenRequests = 0;
    QTemporaryDir folder;
    const QString savePath = folder.filePath(QStringLiteral("Quarv_installer.exe"));
    const QString address = m_server->origin() + QStringLiteral("/broken.exe");

    {
        InstallerDownload first(&m_host, address, savePath, sha512(payload));
        QSignalSpy finished(&first, &InstallerDownload::finished);
        first.start(sender());
        QVERIFY(finished.wait(20000));
        QCOMPARE(first.outcome(), InstallerDownload::Failed);
    }
    QVERIFY(!QFileInfo::exists(savePath));
    QCOMPARE(QFileInfo(savePath + QStringLiteral(".part")).size(), qint64(cut));

    const int requestsBefore = m_server->requests().size();
    InstallerDownload second(&m_host, address, savePath, sha512(payload));
    QSignalSpy finished(&second, &InstallerDownload::finished);
    QSignalSpy resumed(&second, &InstallerDownload::resumed);
    QSignalSpy progressed(&second, &InstallerDownload::progressed);
    second.start(sender());
    QVERIFY(finished.wait(20000));
    QCOMPARE(second.outcome(), InstallerDownload::Saved);
    QCOMPARE(fileContent(savePath), payload);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files),
             QStringList { QStringLiteral("Quarv_installer.exe") });

    const QList<HttpsServer::Request> requests = m_server->requests().mid(requestsBefore);
    QCOMPARE(requests.first().headers.value("range"), "bytes=" + QByteArray::number(cut) + '-');
    QCOMPARE(requests.first().headers.value("if-range"), QByteArray("\"1\""));
    QCOMPARE(requests.last().headers.value("range"), range);
    QCOMPARE(resumed.isEmpty() ? 0 : resumed.first().at(0).toLongLong(), resumedAt);
    // Progress is of the whole file, from the kept bytes on.
    QVERIFY(!progressed.isEmpty());
    QVERIFY(progressed.first().at(0).toLongLong() >= resumedAt);
    QCOMPARE(progressed.last().at(0).toLongLong(), qint64(payload.size()));
    QCOMPARE(progressed.last().at(1).toLongLong(), qint64(payload.size()));
}

// Runs with a QCoreApplication: the waits need an event loop but no display.
QTEST_GUILESS_MAIN(tst_InstallerDownload)
#include "tst_installerdownload.moc"
