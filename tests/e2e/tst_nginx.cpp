#include "tests/e2e/endtoendfixture.h"
#include "tests/e2e/realservers.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

// The real installer against Debian's nginx as the download server, set up
// with the rules that docs/hosting.md gives vendors; the setup service stays
// the development server's.
class TestNginx : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void installs();
    void resumesABrokenDownload();

private:
    // Starts both servers; what is published from then on is downloaded
    // from nginx, and the installer trusts both servers' authorities.
    void serveFromNginx(bool slowWholeFiles);
    void verifyInstalled();

    std::unique_ptr<EndToEndFixture> m_fixture;
    std::unique_ptr<NginxServer> m_nginx;
};

void TestNginx::init()
{
    m_fixture = std::make_unique<EndToEndFixture>();
    QVERIFY(m_fixture->isValid());
}

void TestNginx::cleanup()
{
    m_nginx.reset();
    m_fixture.reset();
}

void TestNginx::serveFromNginx(bool slowWholeFiles)
{
    QVERIFY(m_fixture->startServer());
    m_nginx = std::make_unique<NginxServer>();
    QVERIFY2(m_nginx->start(m_fixture->scratchPath(QStringLiteral("published")), slowWholeFiles),
             "nginx is needed (scripts/setup)");
    const QString authorities = m_fixture->scratchPath(QStringLiteral("authorities.pem"));
    QVERIFY(writeFile(authorities,
                      readFile(m_fixture->setting(QStringLiteral("QUARV_EXTRA_CA_CERTS")))
                              + readFile(m_nginx->caCertificateFile())));
    m_fixture->setSetting(QStringLiteral("QUARV_EXTRA_CA_CERTS"), authorities);
    m_fixture->setSetting(QStringLiteral("QUARV_DOWNLOAD_SERVER"), m_nginx->origin());
}

void TestNginx::verifyInstalled()
{
    const QString appPath = m_fixture->machinePath(installRootPath + QStringLiteral("/1.0.0"));
    QCOMPARE(readFile(appPath + QStringLiteral("/docs/readme.txt")), QByteArray("1.0.0"));
    QCOMPARE(m_fixture->uninstallEntry().value(QStringLiteral("version")).toString(),
             QStringLiteral("1.0.0"));
    QCOMPARE(m_fixture->reportedActions().count(QStringLiteral("installed")), 1);
}

void TestNginx::installs()
{
    serveFromNginx(false);
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0")));

    const InstallerRun run = m_fixture->runInstaller();
    QVERIFY2(run.ended, qPrintable(run.log));
    QVERIFY2(run.shownError().isEmpty(), qPrintable(run.log));
    verifyInstalled();
    const QStringList requests = m_nginx->requests();
    QVERIFY2(requests.contains(QStringLiteral("GET /setup/package.json 200 -")),
             qPrintable(requests.join(QLatin1Char('\n'))));
    QVERIFY2(requests.contains(QStringLiteral("GET /setup/quarv-1.0.0-x86.zip 200 -")),
             qPrintable(requests.join(QLatin1Char('\n'))));
}

// An installer killed while the package comes in keeps what arrived; the
// next run asks nginx for the rest, gets it as a 206, and the digest of the
// whole file is right.
void TestNginx::resumesABrokenDownload()
{
    serveFromNginx(true);
    // Few enough files to be packed quickly on a busy machine, enough to
    // take seconds at the server's pace.
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0"), 1000));
    const qint64 packageSize = QFileInfo(m_fixture->packagePath(QStringLiteral("1.0.0"))).size();
    QVERIFY2(packageSize > 100 * 1024, "the package comes in too fast to be cut");

    const QString part
            = m_fixture->machinePath(tempFolderPath + QStringLiteral("/quarv-1.0.0-x86.zip.part"));
    const std::unique_ptr<InstallerProcess> first
            = m_fixture->startInstaller({ QStringLiteral("-force") });
    QVERIFY2(QTest::qWaitFor([&] { return QFileInfo(part).size() >= 32 * 1024; }, 30000),
             qPrintable(first->log()));
    first->stop();
    const qint64 kept = QFileInfo(part).size();
    QVERIFY2(kept < packageSize, "killed too late");

    const InstallerRun again = m_fixture->runInstaller();
    QVERIFY2(again.ended, qPrintable(again.log));
    QVERIFY2(again.shownError().isEmpty(), qPrintable(again.log));
    const QRegularExpression resumed(
            QStringLiteral("Resuming download of '[^']*/quarv-1.0.0-x86.zip' at (\\d+) bytes"));
    const QRegularExpressionMatch match = resumed.match(again.log);
    QVERIFY2(match.hasMatch(), qPrintable(again.log));
    const QString range = QStringLiteral("bytes=%1-").arg(match.captured(1));
    const QStringList requests = m_nginx->requests();
    QVERIFY2(requests.contains(QStringLiteral("GET /setup/quarv-1.0.0-x86.zip 206 ") + range),
             qPrintable(requests.join(QLatin1Char('\n'))));
    verifyInstalled();
}

QTEST_GUILESS_MAIN(TestNginx)
#include "tst_nginx.moc"
