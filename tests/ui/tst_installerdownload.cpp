#include "core/trustedcertificates.h"
#include "tests/support/httpsserver.h"
#include "tests/support/testcertificate.h"
#include "ui/installerdownload.h"

#include <QCryptographicHash>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QByteArray payload = QByteArray("MZ new installer ").repeated(20000);

QByteArray sha512(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha512);
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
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

private:
    QTemporaryDir m_certificateFolder;
    TestCertificate m_certificate;
    HttpsServer *m_server = nullptr;
    QNetworkAccessManager m_network;
};

void tst_InstallerDownload::initTestCase()
{
    QString error;
    m_certificate = TestCertificate::create(m_certificateFolder.path(), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    qputenv("QUARV_EXTRA_CA_CERTS", m_certificate.caCertificateFile.toLocal8Bit());
    trustExtraCaCertificates();
    m_server = new HttpsServer(m_certificate.certificateFile, m_certificate.keyFile, this);
    m_server->setHandler([](const HttpsServer::Request &request) {
        if (request.path == "/installer.exe")
            return HttpsServer::Response{ 200, payload, {} };
        if (request.path == "/moved.exe")
            return HttpsServer::Response{ 301, "moved", { { "Location", "/installer.exe" } } };
        return HttpsServer::Response{ 404, "<html>not found</html>", {} };
    });
    QVERIFY(m_server->start());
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
    QTest::newRow("HTTP error, the user's file stays")
            << "/gone.exe" << sha512("<html>not found</html>") << "Quarv_installer.exe" << true
            << int(InstallerDownload::Failed);
    QTest::newRow("redirect is not a file")
            << "/moved.exe" << sha512("moved") << "Quarv_installer.exe" << false
            << int(InstallerDownload::Failed);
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

    auto *download = new InstallerDownload(
            m_network.get(QNetworkRequest(QUrl(m_server->origin() + path))), savePath, digest);
    QSignalSpy finished(download, &InstallerDownload::finished);
    QSignalSpy progressed(download, &InstallerDownload::progressed);
    download->start();
    QVERIFY(finished.wait(20000));
    QCOMPARE(int(download->outcome()), outcome);
    QCOMPARE(download->errorString().isEmpty(), outcome == InstallerDownload::Saved);
    delete download;

    if (outcome == InstallerDownload::Saved) {
        QCOMPARE(contentOf(savePath), payload);
        QVERIFY(!progressed.isEmpty());
        QCOMPARE(progressed.last().at(0).toLongLong(), qint64(payload.size()));
    } else {
        QCOMPARE(contentOf(savePath), userFileThere ? userContent : QByteArray("<none>"));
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

    InstallerDownload download(
            m_network.get(QNetworkRequest(QUrl(QStringLiteral("https://localhost:%1/x.exe")
                                                       .arg(silent.serverPort())))),
            savePath, sha512(payload));
    download.setInactivityTimeout(300);
    QSignalSpy finished(&download, &InstallerDownload::finished);
    download.start();
    QVERIFY(finished.wait(10000));
    QCOMPARE(download.outcome(), InstallerDownload::Failed);
    QVERIFY2(download.errorString().contains(QLatin1String("no data")),
             qPrintable(download.errorString()));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(tst_InstallerDownload)
#include "tst_installerdownload.moc"
