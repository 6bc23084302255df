#include "tests/e2e/endtoendfixture.h"
#include "tests/support/immutablefile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

namespace {

const QString silent = QStringLiteral("-silent");
const QString uninstall = QStringLiteral("-uninstall");
const QString package = QStringLiteral("/setup/quarv-1.0.0-x86.zip");

QString exitLine(int code, const char *reason)
{
    return QStringLiteral("Exit code %1: %2").arg(code).arg(QLatin1String(reason));
}

} // namespace

// Runs as a deployment script makes them: "-silent", with no window and no
// question, read by its exit code and its log's last line; and a removal
// through the uninstall entry, which needs no network.
class TestUnattended : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void silentFailures_data();
    void silentFailures();
    void silentSuccess_data();
    void silentSuccess();
    void offlineRemoval_data();
    void offlineRemoval();

private:
    QString machinePath(const QString &relative = QString()) const
    {
        return m_fixture->machinePath(relative);
    }
    // Installs 1.0.0 silently, as the cases that remove it start.
    void install();
    // Starts the installer with the arguments and waits for its end.
    InstallerRun runUnattended(const QStringList &arguments, const QString &program = QString());
    // The installer copy that the uninstall entry starts.
    QString installerCopy() const
    {
        return machinePath(installRootPath + QStringLiteral("/installer.exe"));
    }

    std::unique_ptr<EndToEndFixture> m_fixture;
};

void TestUnattended::init()
{
    m_fixture.reset(new EndToEndFixture);
    QVERIFY(m_fixture->isValid());
}

void TestUnattended::cleanup()
{
    m_fixture.reset();
}

InstallerRun TestUnattended::runUnattended(const QStringList &arguments, const QString &program)
{
    return m_fixture->startInstaller(arguments, {}, program)->waitForEnd();
}

void TestUnattended::install()
{
    const InstallerRun run = runUnattended({ silent });
    QVERIFY2(run.ended && run.exitCode == 0, qPrintable(run.log));
    QVERIFY(QFileInfo::exists(installerCopy()));
}

enum Preparation {
    Published,
    NoServer,
    WrongDigest,
    NotJson,
    OtherMachinesOnly,
    TempFolderIsFile,
    CorruptZip,
    ManifestNeedsElevation,
    OldVersionNeedsElevation,
    InstalledFileHeld,
    NothingInstalled,
};
Q_DECLARE_METATYPE(Preparation)

void TestUnattended::silentFailures_data()
{
    QTest::addColumn<QStringList>("serverOptions");
    QTest::addColumn<Preparation>("preparation");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("lastLine");

    const QString noPackage = exitLine(10, "no usable package for this machine");
    const QString download = exitLine(11, "download failed");
    const QString elevation = exitLine(15, "needs elevation");
    QTest::newRow("refused connection") << QStringList() << NoServer << 11 << download;
    QTest::newRow("package 404")
            << QStringList { QStringLiteral("--status"), QStringLiteral("404:*:") + package }
            << Published << 11 << download;
    QTest::newRow("wrong digest")
            << QStringList() << WrongDigest << 12 << exitLine(12, "verification failed");
    QTest::newRow("manifest not json") << QStringList() << NotJson << 10 << noPackage;
    QTest::newRow("no package for this machine")
            << QStringList() << OtherMachinesOnly << 10 << noPackage;
    QTest::newRow("temporary folder is a file")
            << QStringList() << TempFolderIsFile << 13 << exitLine(13, "disk full or write failed");
    QTest::newRow("corrupt zip") << QStringList() << CorruptZip << 17
                                 << exitLine(17, "the package could not be unpacked");
    QTest::newRow("the manifest asks for administrator rights")
            << QStringList() << ManifestNeedsElevation << 15 << elevation;
    QTest::newRow("an old version under Program Files")
            << QStringList() << OldVersionNeedsElevation << 15 << elevation;
    QTest::newRow("removal: a file is held")
            << QStringList() << InstalledFileHeld << 14
            << exitLine(14, "cancelled by a running application");
    QTest::newRow("removal: nothing installed, offline")
            << QStringList() << NothingInstalled << 16 << exitLine(16, "nothing to remove");
}

// Each failure ends the process by itself with its own code, and the log
// says why on its last line; no window shows it, and no prompt for
// administrator rights is started.
void TestUnattended::silentFailures()
{
    QFETCH(QStringList, serverOptions);
    QFETCH(Preparation, preparation);

    QVERIFY(m_fixture->startServer(serverOptions));
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0")));
    QStringList arguments { silent };
    std::unique_ptr<ImmutableFile> held;
    switch (preparation) {
    case Published:
        break;
    case NoServer:
        QVERIFY(m_fixture->stopServer());
        break;
    case WrongDigest:
        QVERIFY(m_fixture->breakDigest(QStringLiteral("1.0.0")));
        break;
    case NotJson:
        QVERIFY(writeFile(m_fixture->manifestPath(), "<html>not found</html>"));
        break;
    case OtherMachinesOnly: {
        QJsonObject manifest
                = QJsonDocument::fromJson(readFile(m_fixture->manifestPath())).object();
        QJsonArray files = manifest.value(QStringLiteral("product_files")).toArray();
        QJsonObject file = files.at(0).toObject();
        file.insert(QStringLiteral("os"), QStringLiteral("windows*arm64"));
        files.replace(0, file);
        QVERIFY(m_fixture->setManifestValue(QStringLiteral("product_files"), files));
        break;
    }
    case TempFolderIsFile:
        QVERIFY(writeFile(machinePath(tempFolderPath), "in the way"));
        break;
    case CorruptZip:
        QVERIFY(m_fixture->corruptPackage(QStringLiteral("1.0.0")));
        break;
    case ManifestNeedsElevation:
        QVERIFY(QDir().mkpath(machinePath(programsFolderPath + QStringLiteral("/Ostrel GmbH"))));
        QVERIFY(m_fixture->setManifestValue(
                QStringLiteral("elevation_conditions"),
                QJsonArray { QJsonObject { { QStringLiteral("file_pattern"),
                                             QStringLiteral("%PATH_PROGRAMS%/Ostrel*") } } }));
        break;
    case OldVersionNeedsElevation:
        QVERIFY(QDir().mkpath(machinePath(programsFolderPath + QStringLiteral("/Quarv"))));
        break;
    case InstalledFileHeld:
        install();
        held = std::make_unique<ImmutableFile>(
                machinePath(installRootPath + QStringLiteral("/1.0.0/docs/readme.txt")));
        if (!held->isSet())
            QSKIP("no immutable files on this file system");
        arguments << uninstall;
        break;
    case NothingInstalled:
        // Offline too: the manifest's own retries, which follow the
        // removal's failure, change nothing.
        QVERIFY(m_fixture->stopServer());
        arguments << uninstall;
        break;
    }
    if (QTest::currentTestFailed())
        return;

    const InstallerRun run = runUnattended(arguments);
    // The removal moves the version aside before it deletes it: the held
    // file is let go of where it stayed, or the test leaves it behind.
    const QString aside
            = machinePath(installRootPath + QStringLiteral("/.removing-1.0.0/docs/readme.txt"));
    if (held && QFileInfo::exists(aside))
        held->movedTo(aside);
    QVERIFY2(run.ended, qPrintable(run.log));
    QVERIFY2(run.log.contains(QLatin1String("Installer started")), "another installer ran");
    QTEST(run.exitCode, "exitCode");
    QTEST(run.lastLogLine(), "lastLine");
    QVERIFY2(!run.log.contains(QLatin1String("Error shown")), qPrintable(run.log));
    QVERIFY(m_fixture->restarts().isEmpty());
    QVERIFY(!run.log.contains(QLatin1String("Creating uninstall entry")));
}

enum Task { Install, Update, Removal, InstallElevated };
Q_DECLARE_METATYPE(Task)

void TestUnattended::silentSuccess_data()
{
    QTest::addColumn<Task>("task");
    QTest::newRow("install") << Install;
    QTest::newRow("update") << Update;
    QTest::newRow("removal") << Removal;
    QTest::newRow("install over an old version, elevated") << InstallElevated;
}

void TestUnattended::silentSuccess()
{
    QFETCH(Task, task);

    QVERIFY(m_fixture->startServer());
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0")));
    QStringList arguments { silent };
    QString program;
    switch (task) {
    case Install:
        break;
    case Update:
        install();
        QVERIFY(m_fixture->publish(QStringLiteral("1.1.0")));
        arguments.prepend(QStringLiteral("update"));
        break;
    case Removal:
        install();
        arguments << uninstall;
        program = installerCopy();
        break;
    case InstallElevated:
        QVERIFY(QDir().mkpath(machinePath(programsFolderPath + QStringLiteral("/Quarv"))));
        QVERIFY(writeFile(machinePath(QStringLiteral("machine.json")), R"({"elevationType": 2})"));
        break;
    }
    if (QTest::currentTestFailed())
        return;

    const InstallerRun run = runUnattended(arguments, program);
    QVERIFY2(run.ended, qPrintable(run.log));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.lastLogLine(), exitLine(0, "done"));
    QVERIFY(m_fixture->restarts().isEmpty());
    // The report of the end went out before the process did.
    QCOMPARE(m_fixture->reportedActions().last(),
             task == Removal ? QStringLiteral("removed") : QStringLiteral("installed"));
    const QString root = machinePath(installRootPath);
    switch (task) {
    case Install:
    case InstallElevated:
        QCOMPARE(readFile(root + QStringLiteral("/1.0.0/docs/readme.txt")), QByteArray("1.0.0"));
        QCOMPARE(m_fixture->uninstallEntry().value(QStringLiteral("version")).toString(),
                 QStringLiteral("1.0.0"));
        break;
    case Update:
        QCOMPARE(readFile(root + QStringLiteral("/1.1.0/docs/readme.txt")), QByteArray("1.1.0"));
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/1.0.0")));
        QCOMPARE(m_fixture->uninstallEntry().value(QStringLiteral("version")).toString(),
                 QStringLiteral("1.1.0"));
        break;
    case Removal:
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/1.0.0")));
        QVERIFY(m_fixture->uninstallEntry().isEmpty());
        break;
    }
}

void TestUnattended::offlineRemoval_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("through the uninstall entry, -force") << QStringLiteral("-force");
    QTest::newRow("-silent") << silent;
}

// The removal needs no network: without a server it removes and ends with
// its own success, never with the manifest's failed download.
void TestUnattended::offlineRemoval()
{
    QFETCH(QString, mode);

    QVERIFY(m_fixture->startServer());
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0")));
    install();
    QVERIFY(m_fixture->stopServer());

    const InstallerRun run = mode == silent ? runUnattended({ uninstall, silent }, installerCopy())
                                            : m_fixture->runUninstallString();
    QVERIFY2(run.ended, qPrintable(run.log));
    QVERIFY2(run.log.contains(QLatin1String("Uninstall started")), qPrintable(run.log));
    QVERIFY2(run.shownError().isEmpty(), qPrintable(run.log));
    QCOMPARE(run.exitCode, 0);
    if (mode == silent)
        QCOMPARE(run.lastLogLine(), exitLine(0, "done"));
    QVERIFY(!QFileInfo::exists(machinePath(installRootPath + QStringLiteral("/1.0.0"))));
    QVERIFY(m_fixture->uninstallEntry().isEmpty());
}

QTEST_GUILESS_MAIN(TestUnattended)
#include "tst_unattended.moc"
