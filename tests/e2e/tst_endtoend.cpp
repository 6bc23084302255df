#include "archive/zipreader.h"
#include "archive/zipwriter.h"
#include "tests/e2e/endtoendfixture.h"
#include "tests/e2e/virtualdisplay.h"
#include "tests/support/immutablefile.h"
#include "tests/support/linkreader.h"
#include "tests/support/testtime.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

// An older Quarv of the Windows Installer kind, installed for the whole
// machine: its folder under the 32-bit programs folder and its uninstall
// entry, which only MsiExec with administrator rights removes.
const QString oldProductCode = QStringLiteral("{6F3C2A10-1B2C-4D5E-8F90-A1B2C3D4E5F6}");
const QByteArray oldInstallationEntry
        = "Windows Registry Editor Version 5.00\r\n\r\n"
          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\"
          "Uninstall\\{6F3C2A10-1B2C-4D5E-8F90-A1B2C3D4E5F6}]\r\n"
          "\"DisplayName\"=\"Quarv Usenet\"\r\n"
          "\"DisplayVersion\"=\"0.9.0\"\r\n"
          "\"UninstallString\"=\"MsiExec.exe /X{6F3C2A10-1B2C-4D5E-8F90-A1B2C3D4E5F6}\"\r\n";

// Where things are clicked, from the edges of their windows: the elevation
// question's link and OK button, the install window's Install button
// (centred) and the link of its banner, the save dialog's Save button, and
// the No of a yes-or-no question.
const QPoint questionLink(24, -24);
const QPoint questionOk(-50, -24);
const int installButtonY = -22;
const QPoint bannerLink(60, 33);
const QPoint saveButton(-50, -55);
const QPoint noButton(-50, -25);

const QString installWindowTitle = QStringLiteral("Quarv Installer 1.3.1");

// The one MsiExec the copy with administrator rights may start: the system
// folder's.
const QString systemMsiExecPath = QStringLiteral("drives/C/Windows/System32/msiexec.exe");

// The Windows Installer's record of an installed product.
QJsonObject msiProduct(const QString &productCode, const QString &name)
{
    return { { QStringLiteral("productCode"), productCode },
             { QStringLiteral("properties"),
               QJsonObject { { QStringLiteral("ProductName"), name } } } };
}

} // namespace

// The real installer executable against the real development server on a
// fresh simulated machine per test; headless with -force, or on a display of
// its own where a question must be answered.
class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void installs();
    void installsAnOrdinaryArchiversPackage();
    void desktopLinkStaysInTheMachine();
    void updatesOverAnOlderVersion();
    void removesThroughTheUninstallString();
    void faults_data();
    void faults();
    void retriedAfterThreeFailures();
    void resumedByTheNextRun();
    void damagedRegistryIsLeftAlone();
    void killedAndStartedAgain_data();
    void killedAndStartedAgain();
    void secondInstallerGivesWay();
    void elevatedCopyOnlyRemovesTheOldProgram();
    void elevatedCopyWritesNothingOfTheUsers();
    void plantedUserEntryRemovesNothing();
    void elevationQuestion_data();
    void elevationQuestion();
    void newerInstallerOffered();
    void newerInstallerDownloaded_data();
    void newerInstallerDownloaded();
    void installedAgainOverItself();
    void removalThatLeavesTheApplication_data();
    void removalThatLeavesTheApplication();
    void plantedLinkIsNotFollowed_data();
    void plantedLinkIsNotFollowed();
    void signedManifest_data();
    void signedManifest();

private:
    QString machinePath(const QString &relative = QString()) const
    {
        return m_fixture->machinePath(relative);
    }
    // With more facts of the machine for machine.json.
    void addOldInstallation(const QString &folderName, const QString &elevationPattern,
                            QJsonObject machineFacts = {});
    void answerQuestions(const VirtualDisplay &display, const InstallerProcess &installer,
                         const QStringList &answers);
    // Starts the program that the uninstall entry names, as Windows does.

    std::unique_ptr<EndToEndFixture> m_fixture;
};

void TestEndToEnd::init()
{
    m_fixture.reset(new EndToEndFixture);
    QVERIFY(m_fixture->isValid());
}

void TestEndToEnd::cleanup()
{
    m_fixture.reset();
}

// The old installation's folder, its uninstall entry and its record in the
// Windows Installer, and the manifest's rules for both: the folder's
// presence asks for administrator rights, and the old program is removed
// when they were given.
void TestEndToEnd::addOldInstallation(const QString &folderName, const QString &elevationPattern,
                                      QJsonObject machineFacts)
{
    QVERIFY(QDir().mkpath(machinePath(programsFolderPath + QLatin1Char('/') + folderName)));
    QVERIFY(writeFile(machinePath(QStringLiteral("registry.reg")), oldInstallationEntry));
    machineFacts.insert(QStringLiteral("msiProducts"),
                        QJsonArray { msiProduct(oldProductCode, QStringLiteral("Quarv Usenet")) });
    QVERIFY(writeFile(machinePath(QStringLiteral("machine.json")),
                      QJsonDocument(machineFacts).toJson()));
    QVERIFY(m_fixture->setManifestValue(
            QStringLiteral("elevation_conditions"),
            QJsonArray { QJsonObject { { QStringLiteral("file_pattern"), elevationPattern } } }));
    QVERIFY(m_fixture->setManifestValue(
            QStringLiteral("uninstall"),
            QJsonArray { QJsonObject {
                    { QStringLiteral("patterns"),
                      QJsonObject {
                              { QStringLiteral("name"), QStringLiteral("Quarv Usenet") },
                              { QStringLiteral("uninstall"), QStringLiteral("MsiExec") } } } } }));
}

void TestEndToEnd::installs()
{
    QVERIFY(m_fixture->startServer({}));
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0")));

    const InstallerRun run = m_fixture->runInstaller();
    QVERIFY2(run.ended, qPrintable(run.log));
    QVERIFY2(run.log.contains(QLatin1String("Installer started")), "another installer ran");
    QVERIFY2(run.shownError().isEmpty(), qPrintable(run.log));

    const QString appPath = machinePath(installRootPath + QStringLiteral("/1.0.0"));
    QCOMPARE(readFile(appPath + QStringLiteral("/docs/readme.txt")), QByteArray("1.0.0"));
    QVERIFY(QFileInfo(appPath + QStringLiteral("/Quarv.exe")).isExecutable());
    QVERIFY(QFileInfo(machinePath(installRootPath + QStringLiteral("/installer.exe")))
                    .isExecutable());
    const QJsonObject installed
            = QJsonDocument::fromJson(readFile(appPath + QStringLiteral("/package.json"))).object();
    QCOMPARE(installed.value(QStringLiteral("app_version")).toString(), QStringLiteral("1.0.0"));

    const QJsonObject entry = m_fixture->uninstallEntry();
    QCOMPARE(entry.value(QStringLiteral("version")).toString(), QStringLiteral("1.0.0"));
    QCOMPARE(entry.value(QStringLiteral("uninstallString")).toString(),
             QLatin1Char('"') + machinePath(installRootPath + QStringLiteral("/installer.exe"))
                     + QStringLiteral("\" -uninstall"));

    const QMap<QString, QString> link
            = readLink(machinePath(linkFolderPath + QStringLiteral("/Quarv.lnk")));
    QCOMPARE(link.value(QStringLiteral("Local path")), appPath + QStringLiteral("/Quarv.exe"));

    // The application was started, and the setup service heard of it all.
    QTRY_COMPARE(readFile(machinePath(QStringLiteral("started.log"))), QByteArray("1.0.0\n"));
    QStringList actions;
    for (const QJsonValue &report : m_fixture->reports())
        actions << report.toObject().value(QStringLiteral("action")).toString();
    QCOMPARE(actions,
             QStringList({ QStringLiteral("opened"), QStringLiteral("started"),
                           QStringLiteral("installed") }));
}

// A link on the desktop lands on the simulated machine's desktop; the user
// folders of the host that runs the installer (its HOME) stay untouched.
void TestEndToEnd::desktopLinkStaysInTheMachine()
{
    QVERIFY(m_fixture->startServer({}));
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0")));
    QVERIFY(m_fixture->setManifestValue(
            QStringLiteral("shortcuts"),
            QJsonArray { QJsonObject {
                    { QStringLiteral("name"), QStringLiteral("Quarv") },
                    { QStringLiteral("folder"), QStringLiteral("%PATH_DESKTOP%") },
                    { QStringLiteral("target"), QStringLiteral("%PATH_APP%/%APP_EXE_NAME%") } } }));
    const QString home = m_fixture->scratchPath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    m_fixture->allowWritesIn(desktopFolderPath);
    const QMap<QString, QString> before = m_fixture->snapshot();

    const InstallerRun run = m_fixture->runInstaller();
    QVERIFY2(run.ended, qPrintable(run.log));
    QVERIFY2(run.shownError().isEmpty(), qPrintable(run.log));

    const QStringList inHome = QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                    | QDir::NoDotAndDotDot);
    QVERIFY2(inHome.isEmpty(), qPrintable(inHome.join(QLatin1Char(' '))));
    const QMap<QString, QString> link
            = readLink(machinePath(desktopFolderPath + QStringLiteral("/Quarv.lnk")));
    QCOMPARE(link.value(QStringLiteral("Local path")),
             machinePath(installRootPath + QStringLiteral("/1.0.0/Quarv.exe")));
    // The uninstall entry changes the registry.
    const QStringList outside = m_fixture->writtenOutside(before, true);
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char(' '))));
}

// A package as Windows' compressed folders and self-extracting programs
// make them: names in code page 437 without the UTF-8 flag, and a program
// before the archive. It installs with the names its maker meant.
void TestEndToEnd::installsAnOrdinaryArchiversPackage()
{
    QVERIFY(m_fixture->startServer({}));
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0")));
    QByteArray program;
    {
        ZipReader published(m_fixture->packagePath(QStringLiteral("1.0.0")));
        const QVector<ZipEntryInfo> entries = published.entries();
        for (int i = 0; i < entries.size(); ++i) {
            if (entries.at(i).filePath == QLatin1String("Quarv.exe"))
                QVERIFY(published.readEntry(i, 1 << 20, &program));
        }
    }
    QVERIFY(!program.isEmpty());
    const QString path = m_fixture->scratchPath(QStringLiteral("ordinary.zip"));
    {
        ZipWriter zip(path);
        QBuffer programData(&program);
        programData.open(QIODevice::ReadOnly);
        QVERIFY(zip.addEntry("Quarv.exe", ZipWriter::Unix, 0100755u << 16, &programData,
                             ZipWriter::Deflated));
        QByteArray text("Hallo");
        QBuffer textData(&text);
        textData.open(QIODevice::ReadOnly);
        QVERIFY(zip.addEntry("\x9a"
                             "bung/Gr\x81\xe1"
                             "e.txt",
                             ZipWriter::MsDos, 0x20, &textData, ZipWriter::Deflated));
        QVERIFY(zip.close());
    }
    const QByteArray stub = QByteArray("MZ").leftJustified(4096, '\0');
    QVERIFY(m_fixture->setPackage(QStringLiteral("1.0.0"), stub + readFile(path), true));

    const InstallerRun run = m_fixture->runInstaller();
    QVERIFY2(run.ended, qPrintable(run.log));
    QVERIFY2(run.shownError().isEmpty(), qPrintable(run.log));
    const QString appPath = machinePath(installRootPath + QStringLiteral("/1.0.0"));
    QCOMPARE(readFile(appPath + QStringLiteral("/Übung/Grüße.txt")), QByteArray("Hallo"));
    QTRY_COMPARE(readFile(machinePath(QStringLiteral("started.log"))), QByteArray("1.0.0\n"));
    QVERIFY(m_fixture->reportedActions().contains(QStringLiteral("installed")));
}

void TestEndToEnd::updatesOverAnOlderVersion()
{
    QVERIFY(m_fixture->startServer({}));
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0")));
    QVERIFY(m_fixture->runInstaller().ended);
    QVERIFY(m_fixture->publish(QStringLiteral("1.1.0")));

    const InstallerRun run = m_fixture->runInstaller({ QStringLiteral("update") });
    QVERIFY2(run.ended, qPrintable(run.log));

    const QString root = machinePath(installRootPath);
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/1.0.0")));
    QCOMPARE(readFile(root + QStringLiteral("/1.1.0/docs/readme.txt")), QByteArray("1.1.0"));
    QCOMPARE(m_fixture->uninstallEntry().value(QStringLiteral("version")).toString(),
             QStringLiteral("1.1.0"));
    const QMap<QString, QString> link
            = readLink(machinePath(linkFolderPath + QStringLiteral("/Quarv.lnk")));
    QCOMPARE(link.value(QStringLiteral("Local path")), root + QStringLiteral("/1.1.0/Quarv.exe"));
    QCOMPARE(m_fixture->reports().last().toObject().value(QStringLiteral("mode")).toString(),
             QStringLiteral("update"));
}

void TestEndToEnd::removesThroughTheUninstallString()
{
    QVERIFY(m_fixture->startServer({}));
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0")));
    QVERIFY(m_fixture->runInstaller().ended);

    const InstallerRun run = m_fixture->runUninstallString();
    QVERIFY2(run.ended, qPrintable(run.log));

    QVERIFY(!QFileInfo::exists(machinePath(installRootPath + QStringLiteral("/1.0.0"))));
    QVERIFY(m_fixture->uninstallEntry().isEmpty());
    QVERIFY(!QFileInfo::exists(machinePath(linkFolderPath)));
    QCOMPARE(m_fixture->reports().last().toObject().value(QStringLiteral("action")).toString(),
             QStringLiteral("removed"));
}

enum Preparation {
    Published,
    WrongDigest,
    CorruptZip,
    EscapingZip,
    WindowsNameZip,
    NoServer,
    NotJson,
    HostileName,
    TempFolderIsFile,
    ElevationRefused
};
Q_DECLARE_METATYPE(Preparation)

void TestEndToEnd::faults_data()
{
    QTest::addColumn<QStringList>("serverOptions");
    QTest::addColumn<Preparation>("preparation");
    QTest::addColumn<QString>("error");

    const QString package = QStringLiteral("/setup/quarv-1.0.0-x86.zip");
    const QString download
            = QStringLiteral("Cannot download installation files.<br/>HTTP status %1.");
    QTest::newRow("refused connection") << QStringList() << NoServer << download.arg(0);
    QTest::newRow("404 three times")
            << QStringList { QStringLiteral("--status"), QStringLiteral("404:3:") + package }
            << Published << download.arg(404);
    QTest::newRow("500") << QStringList { QStringLiteral("--status"),
                                          QStringLiteral("500:*:") + package }
                         << Published << download.arg(500);
    QTest::newRow("301") << QStringList { QStringLiteral("--status"),
                                          QStringLiteral("301:*:") + package }
                         << Published << download.arg(301);
    QTest::newRow("204") << QStringList { QStringLiteral("--status"),
                                          QStringLiteral("204:*:") + package }
                         << Published << download.arg(204);
    QTest::newRow("truncated body")
            << QStringList { QStringLiteral("--truncate"), QStringLiteral("100:*:") + package }
            << Published << QStringLiteral("File verification failed.");
    QTest::newRow("stall mid-transfer")
            << QStringList { QStringLiteral("--stall"), QStringLiteral("100:*:") + package }
            << Published << download.arg(0);
    QTest::newRow("wrong digest") << QStringList() << WrongDigest
                                  << QStringLiteral("File verification failed.");
    QTest::newRow("corrupt zip") << QStringList() << CorruptZip
                                 << QStringLiteral("Cannot extract installer data.");
    QTest::newRow("zip escaping its folder")
            << QStringList() << EscapingZip << QStringLiteral("Cannot extract installer data.");
    QTest::newRow("zip with a name Windows cannot hold")
            << QStringList() << WindowsNameZip << QStringLiteral("Cannot extract installer data.");
    QTest::newRow("manifest not json")
            << QStringList() << NotJson << QStringLiteral("No install information was found.");
    QTest::newRow("manifest naming a file outside the temporary folder")
            << QStringList() << HostileName << QStringLiteral("No install information was found.");
    QTest::newRow("temporary folder is a file")
            << QStringList() << TempFolderIsFile << QStringLiteral("Cannot write to disk.");
    QTest::newRow("administrator rights refused")
            << QStringList() << ElevationRefused
            << QStringLiteral(
                       "The installer needs administrator rights to replace the old version. "
                       "Please try again and confirm the prompt.");
}

// Each fault ends in its error text, never in "installed", and leaves nothing
// outside the installation root, the temporary folder and the link folder.
void TestEndToEnd::faults()
{
    QFETCH(QStringList, serverOptions);
    QFETCH(Preparation, preparation);
    QFETCH(QString, error);

    QVERIFY(m_fixture->startServer(serverOptions));
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0")));
    QMap<QString, QString> environment { { QStringLiteral("QUARV_STALL_TIMEOUT_MS"),
                                           QString::number(testTime(500)) } };
    switch (preparation) {
    case Published:
        break;
    case WrongDigest:
        QVERIFY(m_fixture->breakDigest(QStringLiteral("1.0.0")));
        break;
    case CorruptZip:
        QVERIFY(m_fixture->corruptPackage(QStringLiteral("1.0.0")));
        break;
    case EscapingZip: {
        const QString path = m_fixture->scratchPath(QStringLiteral("escaping.zip"));
        {
            ZipWriter zip(path);
            QVERIFY(zip.addFile(QStringLiteral("Quarv.exe"), QByteArray("#!/bin/sh\n")));
            QVERIFY(zip.addFile(QStringLiteral("../../escaped.txt"), QByteArray("out")));
            QVERIFY(zip.close());
        }
        QVERIFY(m_fixture->setPackage(QStringLiteral("1.0.0"), readFile(path), true));
        break;
    }
    case WindowsNameZip: {
        const QString path = m_fixture->scratchPath(QStringLiteral("device.zip"));
        {
            ZipWriter zip(path);
            QVERIFY(zip.addFile(QStringLiteral("Quarv.exe"), QByteArray("#!/bin/sh\n")));
            QVERIFY(zip.addFile(QStringLiteral("logs/aux.txt"), QByteArray("device")));
            QVERIFY(zip.close());
        }
        QVERIFY(m_fixture->setPackage(QStringLiteral("1.0.0"), readFile(path), true));
        break;
    }
    case NoServer: {
        // A port that was just in use and is closed now refuses connections.
        QVERIFY(m_fixture->stopServer());
        break;
    }
    case NotJson:
        QVERIFY(writeFile(m_fixture->manifestPath(), "<html>not found</html>"));
        break;
    case HostileName: {
        QByteArray manifest = readFile(m_fixture->manifestPath());
        manifest.replace("quarv-1.0.0-x86.zip", "..%5C..%5Cescaped.zip");
        QVERIFY(writeFile(m_fixture->manifestPath(), manifest));
        break;
    }
    case TempFolderIsFile:
        QVERIFY(writeFile(machinePath(tempFolderPath), "in the way"));
        break;
    case ElevationRefused:
        addOldInstallation(QStringLiteral("Ostrel GmbH"), QStringLiteral("%PATH_PROGRAMS%/Ostrel*"),
                           { { QStringLiteral("elevationPrompt"), QStringLiteral("refuse") } });
        break;
    }

    const QMap<QString, QString> before = m_fixture->snapshot();
    const InstallerRun run = m_fixture->runInstaller({}, environment);
    QVERIFY2(run.log.contains(QLatin1String("Installer started")), "another installer ran");
    QCOMPARE(run.shownError(), error);
    // At most the start-up request, its two retries and one more for the install.
    QVERIFY2(run.log.count(QRegularExpression(QStringLiteral("GET \\S+/setup/package.json\n")))
                     <= 4,
             qPrintable(run.log));
    QVERIFY(!run.log.contains(QLatin1String("Creating uninstall entry")));
    for (const QJsonValue &report : m_fixture->reports())
        QVERIFY(report.toObject().value(QStringLiteral("action")).toString()
                != QLatin1String("installed"));
    QVERIFY(!QFileInfo::exists(machinePath(installRootPath + QStringLiteral("/1.0.0"))));

    const QStringList outside = m_fixture->writtenOutside(before);
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char(' '))));
}

// A failure is not the end: the next start downloads and installs.
void TestEndToEnd::retriedAfterThreeFailures()
{
    const QString package = QStringLiteral("/setup/quarv-1.0.0-x86.zip");
    QVERIFY(m_fixture->startServer(
            { QStringLiteral("--status"), QStringLiteral("404:3:") + package }));
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0")));
    QCOMPARE(m_fixture->runInstaller().shownError(),
             QStringLiteral("Cannot download installation files.<br/>HTTP status 404."));

    const InstallerRun again = m_fixture->runInstaller();
    QVERIFY2(again.ended, qPrintable(again.log));
    QCOMPARE(m_fixture->uninstallEntry().value(QStringLiteral("version")).toString(),
             QStringLiteral("1.0.0"));
}

// A download cut off in every attempt of a run keeps its bytes; the next run
// asks the development server only for the rest and installs.
void TestEndToEnd::resumedByTheNextRun()
{
    const QString package = QStringLiteral("/setup/quarv-1.0.0-x86.zip");
    QVERIFY(m_fixture->startServer(
            { QStringLiteral("--drop"), QStringLiteral("40:3:") + package }));
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0")));
    QVERIFY(readFile(m_fixture->packagePath(QStringLiteral("1.0.0"))).size() > 120);
    const InstallerRun cut = m_fixture->runInstaller();
    QVERIFY2(!cut.shownError().isEmpty(), qPrintable(cut.log));
    QVERIFY2(cut.log.contains(QRegularExpression(
                     QStringLiteral("Keeping 120 bytes of '[^']*/quarv-1.0.0-x86.zip.part'"))),
             qPrintable(cut.log));

    const InstallerRun again = m_fixture->runInstaller();
    QVERIFY2(again.ended, qPrintable(again.log));
    QVERIFY2(again.log.contains(QRegularExpression(QStringLiteral(
                     "Resuming download of '[^']*/quarv-1.0.0-x86.zip' at 120 bytes"))),
             qPrintable(again.log));
    QCOMPARE(m_fixture->uninstallEntry().value(QStringLiteral("version")).toString(),
             QStringLiteral("1.0.0"));
}

// A registry file that does not parse is never rewritten; without its
// uninstall entry the installation ends in an error, and the log says why.
void TestEndToEnd::damagedRegistryIsLeftAlone()
{
    const QByteArray damaged
            = "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\n\"x\"=oops\n";
    QVERIFY(writeFile(machinePath(QStringLiteral("registry.reg")), damaged));
    QVERIFY(m_fixture->startServer({}));
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0")));

    const InstallerRun run = m_fixture->runInstaller();
    QVERIFY2(run.log.contains(QLatin1String("Installer started")), "another installer ran");
    QCOMPARE(readFile(machinePath(QStringLiteral("registry.reg"))), damaged);
    QVERIFY2(run.log.contains(QLatin1String("error 1015")), qPrintable(run.log));
    QVERIFY(m_fixture->uninstallEntry().isEmpty());
    // Not installed: nothing could remove the files again.
    QCOMPARE(run.shownError(), QStringLiteral("Cannot write to disk."));
    QVERIFY(!m_fixture->reportedActions().contains(QStringLiteral("installed")));
    QVERIFY(!QFileInfo::exists(machinePath(installRootPath + QStringLiteral("/1.0.0"))));
}

void TestEndToEnd::killedAndStartedAgain_data()
{
    QTest::addColumn<QStringList>("serverOptions");
    QTest::addColumn<int>("extraFiles");
    QTest::addColumn<QString>("killAt");

    QTest::newRow("while the package comes in")
            << QStringList { QStringLiteral("--stall"),
                             QStringLiteral("100:1:/setup/quarv-1.0.0-x86.zip") }
            << 0 << QStringLiteral("Writing setup archive to disk");
    QTest::newRow("while unpacking")
            << QStringList() << 3000 << QStringLiteral("Putting the files unpacked in");
}

// A run killed part way leaves no file under the package's name that is not
// the whole package, and the next start installs completely.
void TestEndToEnd::killedAndStartedAgain()
{
    QFETCH(QStringList, serverOptions);
    QFETCH(int, extraFiles);
    QFETCH(QString, killAt);

    QVERIFY(m_fixture->startServer(serverOptions));
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0"), extraFiles));
    const QMap<QString, QString> before = m_fixture->snapshot();
    const InstallerRun killed = m_fixture->runInstaller({}, {}, killAt);
    QVERIFY2(!killed.ended, qPrintable(killed.log));
    QVERIFY2(!killed.log.contains(QLatin1String("Creating uninstall entry")), "killed too late");
    const QString kept = machinePath(tempFolderPath + QStringLiteral("/quarv-1.0.0-x86.zip"));
    if (QFileInfo::exists(kept))
        QVERIFY(readFile(kept) == readFile(m_fixture->packagePath(QStringLiteral("1.0.0"))));

    const InstallerRun again = m_fixture->runInstaller();
    QVERIFY2(again.ended, qPrintable(again.log));
    QVERIFY2(again.shownError().isEmpty(), qPrintable(again.log));
    const QString appPath = machinePath(installRootPath + QStringLiteral("/1.0.0"));
    QCOMPARE(readFile(appPath + QStringLiteral("/docs/readme.txt")), QByteArray("1.0.0"));
    for (int i = 0; i < extraFiles; ++i) {
        QCOMPARE(readFile(appPath + QStringLiteral("/data/%1/%2.txt").arg(i / 100).arg(i)),
                 QByteArray::number(i).repeated(100));
    }
    QCOMPARE(m_fixture->uninstallEntry().value(QStringLiteral("version")).toString(),
             QStringLiteral("1.0.0"));
    QCOMPARE(m_fixture->reportedActions().count(QStringLiteral("installed")), 1);
    const QStringList outside = m_fixture->writtenOutside(before, true);
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char(' '))));
}

// A second start while the first one's window waits for a click: the
// second waits for the first to go, gives way without a trace, and the first
// installs when the user clicks Install.
void TestEndToEnd::secondInstallerGivesWay()
{
    VirtualDisplay display;
    QVERIFY2(display.isValid(), "Xvfb is needed (scripts/setup)");
    QVERIFY(m_fixture->startServer());
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0")));
    const QMap<QString, QString> onDisplay { { QStringLiteral("QT_QPA_PLATFORM"),
                                               QStringLiteral("xcb") },
                                             { QStringLiteral("DISPLAY"), display.name() } };
    const QMap<QString, QString> before = m_fixture->snapshot();
    const std::unique_ptr<InstallerProcess> first = m_fixture->startInstaller({}, onDisplay);
    const qulonglong window = display.waitForWindow(installWindowTitle);
    QVERIFY2(window, qPrintable(first->log()));

    const InstallerRun second = m_fixture->runInstaller({}, onDisplay);
    QVERIFY(second.ended);
    QCOMPARE(second.exitCode, 0);
    QVERIFY2(second.log.isEmpty(), qPrintable(second.log));
    QVERIFY(first->isRunning());
    QVERIFY(!m_fixture->reportedActions().contains(QStringLiteral("started")));

    QVERIFY(display.click(window, QPoint(display.windowSize(window).width() / 2, installButtonY)));
    const InstallerRun run = first->finish();
    QVERIFY2(run.ended, qPrintable(run.log));
    QVERIFY2(run.shownError().isEmpty(), qPrintable(run.log));
    QCOMPARE(m_fixture->uninstallEntry().value(QStringLiteral("version")).toString(),
             QStringLiteral("1.0.0"));
    QCOMPARE(m_fixture->reportedActions(),
             QStringList({ QStringLiteral("opened"), QStringLiteral("started"),
                           QStringLiteral("installed") }));
    const QStringList outside = m_fixture->writtenOutside(before, true);
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char(' '))));
}

// The manifest asks for administrator rights: the installer starts a copy of
// itself with "runas" and waits for it. The copy only removes the old
// program, which only it may, and ends; everything else is the user's own
// run's, which installs and starts the application without the rights.
void TestEndToEnd::elevatedCopyOnlyRemovesTheOldProgram()
{
    QVERIFY(m_fixture->startServer());
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0")));
    addOldInstallation(QStringLiteral("Ostrel GmbH"), QStringLiteral("%PATH_PROGRAMS%/Ostrel*"));
    QVERIFY(m_fixture->exportedRegistry().contains(oldProductCode));
    const QMap<QString, QString> before = m_fixture->snapshot();

    const InstallerRun run = m_fixture->runInstaller();
    QVERIFY2(run.ended, qPrintable(run.log));
    QVERIFY2(run.shownError().isEmpty(), qPrintable(run.log));
    QVERIFY2(run.log.contains(
                     QLatin1String("The copy with admin privileges ended with exit code 0")),
             qPrintable(run.log));
    // Started: the copy, waited for, and by it MsiExec for the old product;
    // nothing else.
    const QList<QJsonObject> starts = m_fixture->events(QStringLiteral("runas"));
    QCOMPARE(starts.size(), 2);
    QCOMPARE(starts.at(0).value(QStringLiteral("program")).toString(),
             QStringLiteral(QUARV_INSTALLER_BINARY));
    QCOMPARE(starts.at(0).value(QStringLiteral("parameters")).toString(),
             QStringLiteral("-elevated-removal"));
    QCOMPARE(starts.at(0).value(QStringLiteral("wait")).toBool(), true);
    QCOMPARE(starts.at(0).value(QStringLiteral("outcome")).toString(), QStringLiteral("started"));
    QCOMPARE(starts.at(1).value(QStringLiteral("program")).toString(),
             machinePath(systemMsiExecPath));
    QCOMPARE(starts.at(1).value(QStringLiteral("parameters")).toString(),
             QStringLiteral("/x ") + oldProductCode + QStringLiteral(" /qn"));
    QVERIFY(m_fixture->waitForElevatedCopies());

    // One run reports, the user's, without the rights.
    QCOMPARE(m_fixture->reportedActions(),
             QStringList({ QStringLiteral("opened"), QStringLiteral("started"),
                           QStringLiteral("installed") }));
    QVERIFY(!m_fixture->reports().last().toObject().value(QStringLiteral("elevated")).toBool());
    QCOMPARE(m_fixture->uninstallEntry().value(QStringLiteral("version")).toString(),
             QStringLiteral("1.0.0"));
    QVERIFY(!m_fixture->exportedRegistry().contains(oldProductCode));
    QCOMPARE(readFile(machinePath(QStringLiteral("started.log"))), QByteArray("1.0.0\n"));
    const QStringList outside = m_fixture->writtenOutside(before, true);
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char(' '))));
}

// The copy with administrator rights alone, started as the simulated shell
// starts it: it changes nothing on the machine but the old product's
// registry entries (through MsiExec, the one program it starts), and reads
// the user's folders no more than it writes them: it looks at no
// installation, and a file where the temporary folder belongs is no matter.
void TestEndToEnd::elevatedCopyWritesNothingOfTheUsers()
{
    QVERIFY(m_fixture->startServer());
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0")));
    addOldInstallation(QStringLiteral("Quarv"), QStringLiteral("%PATH_PROGRAMS%/Quarv*"));
    QVERIFY(writeFile(machinePath(installRootPath + QStringLiteral("/0.9.0/package.json")),
                      R"({"uid": "planted"})"));
    QVERIFY(writeFile(machinePath(tempFolderPath), "not a folder"));
    // The machine's folders that the simulation makes when first asked for,
    // as every Windows has them.
    QVERIFY(QDir().mkpath(machinePath(QStringLiteral("drives/C/Program Files"))));
    QVERIFY(QDir().mkpath(machinePath(QFileInfo(systemMsiExecPath).path())));
    QVERIFY(QDir().mkpath(machinePath(QFileInfo(linkFolderPath).path())));
    const QString registryBefore = m_fixture->exportedRegistry();
    const QMap<QString, QString> before = m_fixture->snapshot();

    const std::unique_ptr<InstallerProcess> copy = m_fixture->startInstaller(
            { QStringLiteral("-elevated-removal") },
            { { QStringLiteral("QUARV_SIM_ELEVATED"), QStringLiteral("1") } });
    const InstallerRun run = copy->waitForEnd();
    QVERIFY2(run.ended, qPrintable(run.log));
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.shownError().isEmpty(), qPrintable(run.log));
    QVERIFY2(!run.log.contains(machinePath(installRootPath)), qPrintable(run.log));

    const QList<QJsonObject> starts = m_fixture->events(QStringLiteral("runas"));
    QCOMPARE(starts.size(), 1);
    QCOMPARE(starts.first().value(QStringLiteral("program")).toString(),
             machinePath(systemMsiExecPath));
    QVERIFY(!m_fixture->exportedRegistry().contains(oldProductCode));
    // The old product's key is all that went; nothing came.
    QString registryAfter = m_fixture->exportedRegistry();
    QStringList keysBefore;
    QStringList keysAfter;
    for (const QString &line : registryBefore.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1Char('[')) && !line.contains(oldProductCode))
            keysBefore.append(line.trimmed());
    for (const QString &line : registryAfter.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1Char('[')))
            keysAfter.append(line.trimmed());
    QCOMPARE(keysAfter, keysBefore);
    // The Windows Installer keeps its products in machine.json.
    const QStringList records { QStringLiteral("registry.reg"), QStringLiteral("registry.reg.lock"),
                                QStringLiteral("machine.json"), QStringLiteral("machine.json.lock"),
                                QStringLiteral("events.log"),   QStringLiteral("events.log.lock") };
    const QMap<QString, QString> after = m_fixture->snapshot();
    QStringList changed;
    for (auto entry = after.cbegin(); entry != after.cend(); ++entry) {
        if (before.value(entry.key()) != entry.value() && !records.contains(entry.key()))
            changed.append(entry.key());
    }
    QVERIFY2(changed.isEmpty(), qPrintable(changed.join(QLatin1Char(' '))));
    QVERIFY(m_fixture->reports().isEmpty());
}

// Any program of the user can write an uninstall entry of the user's own
// under the rule's name, naming another product of the machine: the elevated
// copy installs and removes nothing, as the machine lists no such program.
void TestEndToEnd::plantedUserEntryRemovesNothing()
{
    QVERIFY(m_fixture->startServer());
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0")));
    addOldInstallation(QStringLiteral("Ostrel GmbH"), QStringLiteral("%PATH_PROGRAMS%/Ostrel*"));
    const QString victimCode = QStringLiteral("{0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0}");
    const QString victimKey
            = QStringLiteral("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\"
                             "Uninstall\\%1]")
                      .arg(victimCode);
    const QString plantedKey = QStringLiteral(
            "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quarv "
            "Usenet]");
    QVERIFY(writeFile(machinePath(QStringLiteral("registry.reg")),
                      QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                     "%1\r\n\"DisplayName\"=\"Endpoint Protection\"\r\n"
                                     "\"UninstallString\"=\"MsiExec.exe /X%2\"\r\n\r\n"
                                     "%3\r\n\"DisplayName\"=\"Quarv Usenet\"\r\n"
                                     "\"UninstallString\"=\"MsiExec.exe /X%2\"\r\n")
                              .arg(victimKey, victimCode, plantedKey)
                              .toUtf8()));
    QVERIFY(writeFile(
            machinePath(QStringLiteral("machine.json")),
            QJsonDocument(QJsonObject { { QStringLiteral("msiProducts"),
                                          QJsonArray { msiProduct(
                                                  victimCode,
                                                  QStringLiteral("Endpoint Protection")) } } })
                    .toJson()));

    const InstallerRun run = m_fixture->runInstaller();
    QVERIFY2(run.ended, qPrintable(run.log));
    QCOMPARE(m_fixture->restarts().size(), 1);
    QVERIFY(m_fixture->waitForElevatedCopies());
    QCOMPARE(m_fixture->uninstallEntry().value(QStringLiteral("version")).toString(),
             QStringLiteral("1.0.0"));
    // MsiExec never ran, and the machine's product is there.
    QCOMPARE(m_fixture->events(QStringLiteral("runas")).size(), 1);
    const QString registry = m_fixture->exportedRegistry();
    QVERIFY2(registry.contains(victimKey), qPrintable(registry));
    QVERIFY(readFile(machinePath(QStringLiteral("machine.json"))).contains(victimCode.toUtf8()));
    const QString log = QString::fromUtf8(
            readFile(m_fixture->scratchPath(QStringLiteral("installer-1.log"))));
    QVERIFY2(log.contains(QLatin1String("Didn't find any installed software that matches")),
             qPrintable(log));
}

// Answers the elevation question ("ok" or "link") and, after its link, the
// side-by-side question, each with a click on its window.
void TestEndToEnd::answerQuestions(const VirtualDisplay &display, const InstallerProcess &installer,
                                   const QStringList &answers)
{
    const QStringList titles { QStringLiteral("Note"),
                               QStringLiteral("Side by side Installation") };
    for (int i = 0; i < answers.size(); ++i) {
        const qulonglong question = display.waitForWindow(titles.at(i));
        QVERIFY2(question, qPrintable(installer.log()));
        QVERIFY(display.click(question,
                              answers.at(i) == QLatin1String("ok") ? questionOk : questionLink));
        QTRY_VERIFY2(!display.isShown(titles.at(i)), "the click missed");
    }
}

enum QuestionOutcome { SideBySide, ElevatedCopy, Refused };
Q_DECLARE_METATYPE(QuestionOutcome)

void TestEndToEnd::elevationQuestion_data()
{
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QuestionOutcome>("outcome");

    const QString link = QStringLiteral("link");
    const QString ok = QStringLiteral("ok");
    const QString accept = QStringLiteral("accept");
    QTest::newRow("Other Option, then OK: side by side")
            << QStringList { link, ok } << accept << SideBySide;
    QTest::newRow("Other Option, then No: removal with rights")
            << QStringList { link, link } << accept << ElevatedCopy;
    QTest::newRow("OK: removal with rights") << QStringList { ok } << accept << ElevatedCopy;
    QTest::newRow("OK, prompt refused")
            << QStringList { ok } << QStringLiteral("refuse") << Refused;
}

// An older Quarv under Program Files needs administrator rights to go; the
// user is asked on the installer's real window and answers with the mouse.
void TestEndToEnd::elevationQuestion()
{
    QFETCH(QStringList, answers);
    QFETCH(QString, prompt);
    QFETCH(QuestionOutcome, outcome);

    VirtualDisplay display;
    QVERIFY2(display.isValid(), "Xvfb is needed (scripts/setup)");
    QVERIFY(m_fixture->startServer());
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0")));
    addOldInstallation(QStringLiteral("Quarv"), QStringLiteral("%PATH_PROGRAMS%/Quarv*"),
                       { { QStringLiteral("elevationPrompt"), prompt } });
    const QMap<QString, QString> before = m_fixture->snapshot();

    const std::unique_ptr<InstallerProcess> installer = m_fixture->startInstaller(
            { QStringLiteral("-force") },
            { { QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb") },
              { QStringLiteral("DISPLAY"), display.name() } });
    QVERIFY2(installer->waitForLog(QStringLiteral("Installer started")), "another installer ran");
    answerQuestions(display, *installer, answers);
    if (QTest::currentTestFailed())
        return;

    const QString oldLink = machinePath(linkFolderPath + QStringLiteral("/Quarv.lnk"));
    const QString newLink = machinePath(linkFolderPath + QStringLiteral("/Quarv (New).lnk"));
    const QString appPath = machinePath(installRootPath + QStringLiteral("/1.0.0"));
    switch (outcome) {
    case SideBySide: {
        const InstallerRun run = installer->finish();
        QVERIFY2(run.ended, qPrintable(run.log));
        QVERIFY(m_fixture->events(QStringLiteral("runas")).isEmpty());
        // The manifest's own condition is not looked at again.
        QVERIFY(!run.log.contains(QLatin1String("elevation conditions")));
        QCOMPARE(readLink(newLink).value(QStringLiteral("Local path")),
                 appPath + QStringLiteral("/Quarv.exe"));
        QVERIFY(!QFileInfo::exists(oldLink));
        QVERIFY(QFileInfo(machinePath(programsFolderPath + QStringLiteral("/Quarv"))).isDir());
        QVERIFY(m_fixture->exportedRegistry().contains(oldProductCode));
        QVERIFY(!m_fixture->reports().last().toObject().value(QStringLiteral("elevated")).toBool());
        break;
    }
    case ElevatedCopy: {
        const InstallerRun run = installer->finish();
        QVERIFY2(run.ended, qPrintable(run.log));
        const QList<QJsonObject> restarts = m_fixture->restarts();
        QCOMPARE(restarts.size(), 1);
        QCOMPARE(restarts.first().value(QStringLiteral("parameters")).toString(),
                 QStringLiteral("-elevated-removal"));
        QVERIFY(m_fixture->waitForElevatedCopies());
        QCOMPARE(readLink(oldLink).value(QStringLiteral("Local path")),
                 appPath + QStringLiteral("/Quarv.exe"));
        QVERIFY(!QFileInfo::exists(newLink));
        QVERIFY(!m_fixture->exportedRegistry().contains(oldProductCode));
        QVERIFY(!m_fixture->reports().last().toObject().value(QStringLiteral("elevated")).toBool());
        QCOMPARE(readFile(machinePath(QStringLiteral("started.log"))), QByteArray("1.0.0\n"));
        break;
    }
    case Refused: {
        // The window says why nothing was installed; "Try again" asks again.
        const InstallerRun run = installer->finish();
        QCOMPARE(run.shownError(),
                 QStringLiteral("The installer needs administrator rights to replace the old "
                                "version. Please try again and confirm the prompt."));
        const QList<QJsonObject> restarts = m_fixture->restarts();
        QCOMPARE(restarts.size(), 1);
        QCOMPARE(restarts.first().value(QStringLiteral("outcome")).toString(),
                 QStringLiteral("refused"));
        QVERIFY(!QFileInfo::exists(appPath));
        QVERIFY(m_fixture->exportedRegistry().contains(oldProductCode));
        QVERIFY(!m_fixture->reportedActions().contains(QStringLiteral("installed")));
        break;
    }
    }
    if (outcome != Refused)
        QCOMPARE(m_fixture->reportedActions().count(QStringLiteral("installed")), 1);
    const QStringList outside = m_fixture->writtenOutside(before, true);
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char(' '))));
}

// A newer build of the installer in the manifest is noticed; the
// installation goes on as ever.
void TestEndToEnd::newerInstallerOffered()
{
    QVERIFY(m_fixture->startServer());
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0")));
    QVERIFY(m_fixture->publishInstaller(QStringLiteral("1.3.2"), "#!/bin/sh\n"));

    const QMap<QString, QString> before = m_fixture->snapshot();
    const InstallerRun run = m_fixture->runInstaller();
    QVERIFY2(run.ended, qPrintable(run.log));
    QVERIFY2(run.log.contains(QLatin1String("Checking if 1.3.1 < 1.3.2")), qPrintable(run.log));
    QCOMPARE(m_fixture->uninstallEntry().value(QStringLiteral("version")).toString(),
             QStringLiteral("1.0.0"));
    const QStringList outside = m_fixture->writtenOutside(before, true);
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char(' '))));
}

void TestEndToEnd::newerInstallerDownloaded_data()
{
    QTest::addColumn<bool>("digestMatches");
    QTest::newRow("verified") << true;
    QTest::newRow("digest differs") << false;
}

// The install window's banner offers the newer build; a click on it, a file
// name in the save dialog, and the build is downloaded and checked against
// the manifest's digest: kept and offered for a start when it matches,
// deleted when not.
void TestEndToEnd::newerInstallerDownloaded()
{
    QFETCH(bool, digestMatches);

    VirtualDisplay display;
    QVERIFY2(display.isValid(), "Xvfb is needed (scripts/setup)");
    QVERIFY(m_fixture->startServer());
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0")));
    const QByteArray build = "#!/bin/sh\necho newer installer\n";
    QVERIFY(m_fixture->publishInstaller(QStringLiteral("1.3.2"), build));
    if (!digestMatches) {
        const QJsonObject manifest
                = QJsonDocument::fromJson(readFile(m_fixture->manifestPath())).object();
        QJsonObject entry
                = manifest.value(QStringLiteral("installer_files")).toArray().first().toObject();
        entry.insert(QStringLiteral("checksums"),
                     QJsonObject { { QStringLiteral("sha512"), QString(128, QLatin1Char('0')) } });
        QVERIFY(m_fixture->setManifestValue(QStringLiteral("installer_files"),
                                            QJsonArray { entry }));
    }
    // The save dialog proposes the machine's downloads folder.
    const QString saved = machinePath(downloadsFolderPath + QStringLiteral("/Quarv_installer.exe"));
    m_fixture->allowWritesIn(downloadsFolderPath);

    const QMap<QString, QString> before = m_fixture->snapshot();
    const std::unique_ptr<InstallerProcess> installer = m_fixture->startInstaller(
            {},
            { { QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb") },
              { QStringLiteral("DISPLAY"), display.name() } });
    QVERIFY2(installer->waitForLog(QStringLiteral("Checking if 1.3.1 < 1.3.2")),
             qPrintable(installer->log()));
    const qulonglong window = display.waitForWindow(installWindowTitle);
    QVERIFY(window);
    QVERIFY(display.click(window, bannerLink));
    const qulonglong saveDialog = display.waitForWindow(QStringLiteral("Save new installer"));
    QVERIFY2(saveDialog, "the banner's link was not reached");
    QVERIFY(display.click(saveDialog, saveButton)); // the proposed name

    if (digestMatches) {
        QVERIFY(installer->waitForLog(QStringLiteral("Download of new installer succeeded.")));
        const qulonglong question = display.waitForWindow(QStringLiteral("Download complete"));
        QVERIFY(question);
        QCOMPARE(readFile(saved), build);
        // No keeps the file and the window.
        QVERIFY(display.click(question, noButton));
        QTRY_VERIFY(!display.isShown(QStringLiteral("Download complete")));
        QVERIFY(QFileInfo::exists(saved));
        QVERIFY(display.isShown(installWindowTitle));
    } else {
        QVERIFY(installer->waitForLog(QStringLiteral("Downloaded file didn't validate")));
        QVERIFY(!installer->log().contains(QLatin1String("succeeded")));
        QVERIFY(!QFileInfo::exists(saved));
        QTest::qWait(500);
        QVERIFY(!display.isShown(QStringLiteral("Download complete")));
    }
    QVERIFY(installer->isRunning());
    installer->stop();
    // Nothing was installed: Install was never clicked.
    QVERIFY(!m_fixture->reportedActions().contains(QStringLiteral("started")));
    const QStringList outside = m_fixture->writtenOutside(before);
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char(' '))));
}

// The same version installed once more over itself (a repair): its link
// and its read-only file are made anew, and both runs install.
void TestEndToEnd::installedAgainOverItself()
{
    QVERIFY(m_fixture->startServer({}));
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0")));
    const QString path = m_fixture->scratchPath(QStringLiteral("linked.zip"));
    {
        const QByteArray program = "#!/bin/sh\necho 1.0.0 >>'"
                + machinePath(QStringLiteral("started.log")).toUtf8() + "'\n";
        ZipWriter zip(path);
        QVERIFY(zip.addFile(QStringLiteral("Quarv.exe"), program,
                            ZipWriter::DefaultFilePermissions | QFile::ExeOwner | QFile::ExeUser));
        QVERIFY(zip.addFile(QStringLiteral("docs/readme.txt"), QByteArray("1.0.0"),
                            QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup));
        QVERIFY(zip.addSymLink(QStringLiteral("docs/current.txt"), QStringLiteral("readme.txt")));
        QVERIFY(zip.close());
    }
    QVERIFY(m_fixture->setPackage(QStringLiteral("1.0.0"), readFile(path), true));

    const QString appPath = machinePath(installRootPath + QStringLiteral("/1.0.0"));
    for (int run = 1; run <= 2; ++run) {
        const InstallerRun installed = m_fixture->runInstaller();
        QVERIFY2(installed.ended, qPrintable(installed.log));
        QVERIFY2(installed.shownError().isEmpty(), qPrintable(installed.log));
        QCOMPARE(readFile(appPath + QStringLiteral("/docs/current.txt")), QByteArray("1.0.0"));
        QCOMPARE(m_fixture->reportedActions().count(QStringLiteral("installed")), run);
    }
}

void TestEndToEnd::removalThatLeavesTheApplication_data()
{
    QTest::addColumn<bool>("fileHeld"); // else an older version folder remains
    QTest::newRow("a file cannot be deleted") << true;
    QTest::newRow("another version remains") << false;
}

// While any version of the application stays, Windows keeps listing it: a
// removal that could not delete everything says so, and one that leaves
// another version keeps the entry for that one. The next removal from the
// list finishes the job.
void TestEndToEnd::removalThatLeavesTheApplication()
{
    QFETCH(bool, fileHeld);

    QVERIFY(m_fixture->startServer({}));
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0")));
    QVERIFY(m_fixture->runInstaller().ended);
    const QString appPath = machinePath(installRootPath + QStringLiteral("/1.0.0"));
    const QString older = machinePath(installRootPath + QStringLiteral("/0.9.0"));
    std::unique_ptr<ImmutableFile> held;
    if (fileHeld) {
        held = std::make_unique<ImmutableFile>(appPath + QStringLiteral("/docs/readme.txt"));
        if (!held->isSet())
            QSKIP("no immutable files on this file system");
    } else {
        QVERIFY(writeFile(older + QStringLiteral("/package.json"),
                          R"({"exe_name": "Quarv.exe", "app_name": "Quarv",
                              "app_version": "0.9.0"})"));
    }

    const InstallerRun first = m_fixture->runUninstallString();
    QVERIFY2(first.log.contains(QLatin1String("Uninstall started")), qPrintable(first.log));
    QVERIFY(!m_fixture->uninstallEntry().isEmpty());
    QCOMPARE(m_fixture->reportedActions().count(QStringLiteral("removed")), fileHeld ? 0 : 1);
    if (fileHeld) {
        // The folder was moved aside before its deletion began, so it is no
        // version any more; what stays of it is named.
        const QString aside = machinePath(installRootPath + QStringLiteral("/.removing-1.0.0"));
        QVERIFY(QFileInfo::exists(aside + QStringLiteral("/docs/readme.txt")));
        held->movedTo(aside + QStringLiteral("/docs/readme.txt"));
        QCOMPARE(first.shownError(),
                 QStringLiteral("Some files in %1 could not be removed. Please close Quarv and "
                                "try again.")
                         .arg(aside));
    } else {
        QVERIFY(QFileInfo::exists(appPath + QStringLiteral("/docs/readme.txt")));
        QVERIFY2(first.ended && first.shownError().isEmpty(), qPrintable(first.log));
        QVERIFY(!QFileInfo::exists(older));
    }

    held.reset();
    const InstallerRun second = m_fixture->runUninstallString();
    QVERIFY2(second.ended && second.shownError().isEmpty(), qPrintable(second.log));
    QVERIFY(!QFileInfo::exists(appPath));
    QVERIFY(m_fixture->uninstallEntry().isEmpty());
    QCOMPARE(m_fixture->reportedActions().last(), QStringLiteral("removed"));
}

void TestEndToEnd::plantedLinkIsNotFollowed_data()
{
    QTest::addColumn<QString>("linkName");
    QTest::addColumn<QString>("error");
    QTest::newRow("as an old version") << "0.9.0"
                                       << "";
    QTest::newRow("as the version folder") << "1.0.0"
                                           << "Cannot extract installer data.";
}

// Any program of the user may plant a link in the installation root, to a
// folder only the installer (perhaps elevated) could write: the installer
// neither removes what it leads to nor unpacks into it.
void TestEndToEnd::plantedLinkIsNotFollowed()
{
    QFETCH(QString, linkName);
    QFETCH(QString, error);

    QVERIFY(m_fixture->startServer({}));
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0")));
    const QString system = machinePath(QStringLiteral("drives/C/Windows/System32"));
    QVERIFY(writeFile(system + QStringLiteral("/kernel32.dll"), "system"));
    QVERIFY(QDir().mkpath(machinePath(installRootPath)));
    const QString link = machinePath(installRootPath + QLatin1Char('/') + linkName);
    QVERIFY(QFile::link(system, link));

    const QMap<QString, QString> before = m_fixture->snapshot();
    const InstallerRun run = m_fixture->runInstaller();
    QVERIFY2(run.log.contains(QLatin1String("Installer started")), "another installer ran");
    QCOMPARE(run.shownError(), error);
    QCOMPARE(m_fixture->reportedActions().contains(QStringLiteral("installed")), error.isEmpty());
    QCOMPARE(QDir(system).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList { QStringLiteral("kernel32.dll") });
    QCOMPARE(readFile(system + QStringLiteral("/kernel32.dll")), QByteArray("system"));
    QVERIFY(QFileInfo(link).isSymLink());
    const QStringList outside = m_fixture->writtenOutside(before, true);
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char(' '))));
}

void TestEndToEnd::signedManifest_data()
{
    QTest::addColumn<bool>("replaced"); // the package replaced after signing

    QTest::newRow("as signed") << false;
    QTest::newRow("package and digest replaced on the server") << true;
}

// A release signed with quarv-publish's key, for an installer that trusts
// that key: as signed it installs; once the server's copy is changed (here
// another package with its digest, as a broken-into server would do it),
// the installer downloads nothing, writes nothing and says why.
void TestEndToEnd::signedManifest()
{
    QFETCH(bool, replaced);

    const QString secretKey = m_fixture->scratchPath(QStringLiteral("release.key"));
    QProcess keygen;
    keygen.start(QStringLiteral(QUARV_PUBLISH_BINARY), { QStringLiteral("keygen"), secretKey });
    QVERIFY(keygen.waitForFinished(30000) && keygen.exitCode() == 0);
    const QString publicKey = QString::fromLatin1(keygen.readAllStandardOutput())
                                      .trimmed()
                                      .section(QLatin1Char('\n'), -1);
    m_fixture->signWith(secretKey);
    QVERIFY(m_fixture->startServer());
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0")));
    QVERIFY(QFileInfo::exists(m_fixture->manifestPath() + QStringLiteral(".minisig")));
    if (replaced)
        QVERIFY(m_fixture->setPackage(QStringLiteral("1.0.0"), "not the vendor's", true));

    const QMap<QString, QString> before = m_fixture->snapshot();
    const InstallerRun run = m_fixture->runInstaller(
            {}, { { QStringLiteral("QUARV_MANIFEST_PUBLIC_KEYS"), publicKey } });
    QVERIFY2(run.log.contains(QLatin1String("Installer started")), "another installer ran");
    if (!replaced) {
        QVERIFY2(run.ended, qPrintable(run.log));
        QVERIFY2(run.shownError().isEmpty(), qPrintable(run.log));
        QVERIFY(run.log.contains(QLatin1String("Setup info signature verified")));
        QCOMPARE(m_fixture->uninstallEntry().value(QStringLiteral("version")).toString(),
                 QStringLiteral("1.0.0"));
        return;
    }
    QCOMPARE(run.shownError(),
             QStringLiteral("The installation information could not be verified."));
    QVERIFY2(run.log.contains(QLatin1String("Setup info not verified: the signature of key")),
             qPrintable(run.log));
    QVERIFY2(!run.log.contains(QLatin1String("quarv-1.0.0-x86.zip")), qPrintable(run.log));
    QVERIFY(!QFileInfo::exists(machinePath(installRootPath + QStringLiteral("/1.0.0"))));
    QVERIFY(m_fixture->uninstallEntry().isEmpty());
    QVERIFY(QDir(machinePath(tempFolderPath))
                    .entryList({ QStringLiteral("quarv-1.0.0*") }, QDir::Files)
                    .isEmpty());
    const QStringList outside = m_fixture->writtenOutside(before);
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char(' '))));
    QVERIFY(!m_fixture->reportedActions().contains(QStringLiteral("installed")));
}

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
