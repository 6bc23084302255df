#include "crypto/minisign.h"
#include "crypto/trustedcomment.h"
#include "signing/minisignsigning.h"
#include "tests/e2e/endtoendfixture.h"

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

// What the server holds in place of what the vendor published last.
enum class Served {
    Published, // as published
    OlderRelease, // the previous release's manifest and signature, both genuine
    BetaManifest, // the beta manifest, genuinely signed, as package.json
    Expired, // signed with an expiry that has passed
    LargerPackage, // the package with bytes beyond its size
    SlowSignature, // the signature a byte at a time, never slow enough to stall
};

const QString notVerified = QStringLiteral("The installation information could not be verified.");

} // namespace

Q_DECLARE_METATYPE(Served)

// What someone who holds the download server but not the signing key can
// serve, against the real installer built with the vendor's key: each is
// refused, and nothing of it is installed.
class TestManifestTrust : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void served_data();
    void served();

private:
    // Signs the published manifest again with a comment of the test's own.
    bool resign(const QString &comment);
    InstallerRun runInstaller(const QMap<QString, QString> &environment = {});

    std::unique_ptr<EndToEndFixture> m_fixture;
    QString m_secretKeyFile;
    QString m_publicKey;
};

void TestManifestTrust::init()
{
    m_fixture.reset(new EndToEndFixture);
    QVERIFY(m_fixture->isValid());
    m_secretKeyFile = m_fixture->scratchPath(QStringLiteral("release.key"));
    QProcess keygen;
    keygen.start(QStringLiteral(QUARV_PUBLISH_BINARY),
                 { QStringLiteral("keygen"), m_secretKeyFile });
    QVERIFY(keygen.waitForFinished(30000) && keygen.exitCode() == 0);
    m_publicKey = QString::fromLatin1(keygen.readAllStandardOutput())
                          .trimmed()
                          .section(QLatin1Char('\n'), -1);
}

void TestManifestTrust::cleanup()
{
    m_fixture.reset();
}

bool TestManifestTrust::resign(const QString &comment)
{
    QString error;
    const std::optional<Minisign::SecretKey> key
            = Minisign::parseSecretKey(readFile(m_secretKeyFile), &error);
    if (!key)
        return false;
    const QByteArray signature
            = Minisign::sign(readFile(m_fixture->manifestPath()), *key, comment);
    return !signature.isEmpty()
            && writeFile(m_fixture->manifestPath() + QStringLiteral(".minisig"), signature);
}

InstallerRun TestManifestTrust::runInstaller(const QMap<QString, QString> &environment)
{
    QMap<QString, QString> settings = environment;
    settings.insert(QStringLiteral("QUARV_MANIFEST_PUBLIC_KEYS"), m_publicKey);
    return m_fixture->runInstaller({}, settings);
}

void TestManifestTrust::served_data()
{
    QTest::addColumn<Served>("served");
    QTest::addColumn<QStringList>("publishOptions"); // quarv-publish's, beside the key
    QTest::addColumn<QString>("logged"); // why it was refused; empty: installed

    QTest::newRow("as published") << Served::Published << QStringList() << QString();
    QTest::newRow("as published, to expire in 30 days")
            << Served::Published << QStringList { QStringLiteral("--expires"), QStringLiteral("30") }
            << QString();
    QTest::newRow("rollback: the older release again")
            << Served::OlderRelease << QStringList()
            << QStringLiteral("before the manifest accepted here last");
    QTest::newRow("mix-and-match: the beta manifest as package.json")
            << Served::BetaManifest << QStringList()
            << QStringLiteral("names the file \"package-beta.json\", not the requested "
                              "package.json");
    QTest::newRow("freeze: expired") << Served::Expired << QStringList()
                                     << QStringLiteral("it expired at ");
    QTest::newRow("endless data: larger than its size")
            << Served::LargerPackage << QStringList() << QStringLiteral("is larger than ");
    QTest::newRow("slow retrieval: a byte every 0.7 s")
            << Served::SlowSignature << QStringList()
            << QStringLiteral("/setup/package.json.minisig not complete after 3000 ms");
}

void TestManifestTrust::served()
{
    QFETCH(Served, served);
    QFETCH(QStringList, publishOptions);
    QFETCH(QString, logged);

    m_fixture->signWith(m_secretKeyFile, publishOptions);
    QMap<QString, QString> environment;
    QStringList serverOptions;
    if (served == Served::SlowSignature) {
        // Each byte comes well within the stall time-out; the signature's
        // deadline is twice that and 16 KiB at 16 KiB a second: 3 seconds.
        serverOptions << QStringLiteral("--trickle")
                      << QStringLiteral("700:*:/setup/package.json.minisig");
        environment.insert(QStringLiteral("QUARV_STALL_TIMEOUT_MS"), QStringLiteral("1000"));
    }
    QVERIFY(m_fixture->startServer(serverOptions));
    const QString appFolder = m_fixture->machinePath(installRootPath + QLatin1Char('/'));
    QString installed = QStringLiteral("1.0.0"); // what stays installed in the end
    const qint64 now = QDateTime::currentSecsSinceEpoch();

    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0")));
    switch (served) {
    case Served::Published:
        break;
    case Served::OlderRelease: {
        const QByteArray olderManifest = readFile(m_fixture->manifestPath());
        const QByteArray olderSignature
                = readFile(m_fixture->manifestPath() + QStringLiteral(".minisig"));
        // The newer release is signed later: in a second after the one in
        // which the older one's publishing ended (which a loaded machine may
        // take past the second of now).
        const qint64 olderSigned = QDateTime::currentSecsSinceEpoch();
        QTRY_VERIFY(QDateTime::currentSecsSinceEpoch() > olderSigned);
        QVERIFY(m_fixture->publish(QStringLiteral("1.1.0")));
        const InstallerRun newer = runInstaller();
        QVERIFY2(newer.ended && newer.shownError().isEmpty(), qPrintable(newer.log));
        QVERIFY(QFileInfo::exists(appFolder + QStringLiteral("1.1.0/Quarv.exe")));
        installed = QStringLiteral("1.1.0");
        QVERIFY(writeFile(m_fixture->manifestPath(), olderManifest));
        QVERIFY(writeFile(m_fixture->manifestPath() + QStringLiteral(".minisig"),
                          olderSignature));
        break;
    }
    case Served::BetaManifest:
        QVERIFY(resign(Minisign::trustedCommentText(now, QStringLiteral("package-beta.json"))));
        break;
    case Served::Expired:
        QVERIFY(resign(Minisign::trustedCommentText(now - 7200, QStringLiteral("package.json"),
                                                    now - 3600)));
        break;
    case Served::SlowSignature:
        break;
    case Served::LargerPackage: {
        const QString package = m_fixture->packagePath(QStringLiteral("1.0.0"));
        QVERIFY(writeFile(package, readFile(package) + QByteArray(4 * 1024 * 1024, 'x')));
        break;
    }
    }

    const InstallerRun run = runInstaller(environment);
    QVERIFY2(run.log.contains(QLatin1String("Installer started")), "another installer ran");
    if (logged.isEmpty()) {
        QVERIFY2(run.ended && run.shownError().isEmpty(), qPrintable(run.log));
        QVERIFY(QFileInfo::exists(appFolder + QStringLiteral("1.0.0/Quarv.exe")));
        if (!publishOptions.isEmpty())
            QVERIFY(readFile(m_fixture->manifestPath() + QStringLiteral(".minisig"))
                            .contains("\texpires:"));
        return;
    }
    QVERIFY2(run.log.contains(logged), qPrintable(run.log));
    if (served == Served::LargerPackage) {
        QVERIFY2(run.shownError().startsWith(QLatin1String("Cannot download")),
                 qPrintable(run.log));
        QVERIFY(!QFileInfo::exists(appFolder + QStringLiteral("1.0.0")));
        QVERIFY(m_fixture->uninstallEntry().isEmpty());
        return;
    }
    QCOMPARE(run.shownError(), notVerified);
    // Nothing of the refused manifest was used.
    QVERIFY2(!run.log.contains(QLatin1String(".zip")), qPrintable(run.log));
    if (served == Served::OlderRelease) {
        QVERIFY(QFileInfo::exists(appFolder + QStringLiteral("1.1.0/Quarv.exe")));
        QVERIFY(!QFileInfo::exists(appFolder + QStringLiteral("1.0.0")));
        QCOMPARE(m_fixture->uninstallEntry().value(QStringLiteral("version")).toString(),
                 installed);
    } else {
        QVERIFY(!QFileInfo::exists(appFolder + QStringLiteral("1.0.0")));
        QVERIFY(m_fixture->uninstallEntry().isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestManifestTrust)
#include "tst_manifesttrust.moc"
