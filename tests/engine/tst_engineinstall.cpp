#include "archive/zipwriter.h"
#include "backend/installercopy.h"
#include "platform/registry.h"
#include "platform/sim/machinechange.h"
#include "tests/engine/enginefixture.h"
#include "tests/support/filecontent.h"
#include "tests/support/immutablefile.h"
#include "tests/support/linkreader.h"
#include "tests/support/smallfilesystem.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QtTest>

#include <algorithm>

// The install steps from a verified package to the installed, registered,
// linked and started application, and where they must stop.
class tst_EngineInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls init() and cleanup() around each test function, and again for each row of a
    // data table, so the rows of one test do not meet each other's files.
    void init();
    void cleanup();

    void fullInstallation();
    void stoppedExtractionEndsTheSteps_data();
    void stoppedExtractionEndsTheSteps();
    void fullDiskStopsTheExtraction();
    void unregisteredInstallationIsNoSuccess();
    void archiveFormat_data();
    void archiveFormat();
    void sideBySideNamesShortcutsNew();
    void refusedElevationCanBeRetried();
    void repeatedInstallation();
    void failedStepIsNoSuccess_data();
    void failedStepIsNoSuccess();
    void linksInTheRootAreNotFollowed_data();
    void linksInTheRootAreNotFollowed();
    void waitsForClosedWindows_data();
    void waitsForClosedWindows();
    void versionTakesItsNameOnTheDisk_data();
    void versionTakesItsNameOnTheDisk();
    void mismatchedPackageNeverTakesTheVersionsName();
    void damagedVersionIsInstalledAnew();
    void neverBackToAnOlderVersion_data();
    void neverBackToAnOlderVersion();

private:
    void start(const QMap<QString, QByteArray> &machineFiles = {});
    void startNeedingElevation();
    // Installs with the manifest after a refresh, as the program does; false
    // when neither installed nor error arrived.
    bool install(const QJsonObject &manifest, const PackageFile &file,
                 const HttpsServer::Response &packageResponse = {});
    QString appPath() const { return f->installRoot() + QStringLiteral("/2.0.0"); }
    QString startMenu() const;
    void makeFolder(const QString &path, const QByteArray &fileContent = {});
    // The steps ended with "Cannot write to disk." and no "installed"; the
    // version folder went again and nothing after the failed step ran.
    void verifyWriteFailureUndone();

    // Declared before immutable because members are destroyed in reverse order: the file lock
    // would go first even if cleanup() had not released it.
    std::unique_ptr<EngineFixture> f;
    std::unique_ptr<ImmutableFile> immutable; // released before the machine goes
    PackageFile package;
    QJsonObject steps; // what installing creates, closes, removes and starts
};

void tst_EngineInstall::initTestCase()
{
    // Qt Test skips the test functions when a check in initTestCase() fails, so they can rely on
    // the fixture and the package being there.
    f = std::make_unique<EngineFixture>();
    QVERIFY(f->isReady());
    // The program writes where it was started: that is its working folder.
    const QByteArray program = "#!/bin/sh\necho started > started.txt\n";
    // The && chain stops at the first entry that cannot be added, and an empty result fails the
    // check below. The execute bits let the script be started once it is unpacked.
    // fullInstallation() expects one message per entry in this order, so a new or moved entry
    // changes its list too.
    const QByteArray zip = makeZip([&](ZipWriter &zip) {
        return zip.addFile(QStringLiteral("quarv.exe"), program,
                           ZipWriter::DefaultFilePermissions | QFile::ExeOwner | QFile::ExeUser)
                && zip.addFolder(QStringLiteral("data"))
                && zip.addFile(QStringLiteral("data/readme.txt"), "Quarv")
                && zip.addFile(QStringLiteral("lang/de.qm"), "de"); // no folder entry
    });
    QVERIFY(!zip.isEmpty());
    package = packageFile(QStringLiteral("quarv-2.0.0.zip"), zip);
    // The folder entry creates the start menu folder that the shortcut is then put into.
    // %PATH_APP%/%APP_EXE_NAME% has to become the version folder and the program's name, so both
    // the link and the started program lead to 2.0.0/quarv.exe.
    steps = {
        { QStringLiteral("auto_start"), QStringLiteral("%PATH_APP%/%APP_EXE_NAME%") },
        { QStringLiteral("folders"),
          QJsonArray { QJsonObject {
                  { QStringLiteral("name"), QStringLiteral("Quarv") },
                  { QStringLiteral("folder"), QStringLiteral("%STARTMENU_PROGRAMS%") },
                  { QStringLiteral("uninstall_remove"), true } } } },
        { QStringLiteral("shortcuts"),
          QJsonArray { QJsonObject {
                  { QStringLiteral("name"), QStringLiteral("Quarv") },
                  { QStringLiteral("folder"), QStringLiteral("%STARTMENU_PROGRAMS%/Quarv") },
                  { QStringLiteral("target"), QStringLiteral("%PATH_APP%/%APP_EXE_NAME%") } } } },
    };
}

void tst_EngineInstall::init()
{
    // A plain machine for tests with no special needs; the others call start() again with their
    // own files.
    start();
}

// A failed QVERIFY in a helper such as this one marks the test as failed but returns only from the
// helper, so the lines after the call still run.
void tst_EngineInstall::start(const QMap<QString, QByteArray> &machineFiles)
{
    f->startTest(machineFiles);
    QVERIFY(f->isReady());
    // fullInstallation() expects this value again as "uid" in the installed package.json.
    f->host->setUid(QStringLiteral("uid-42"));
}

void tst_EngineInstall::cleanup()
{
    // registry.reg lies in the machine's folder and cannot be deleted while it is immutable.
    // cleanup() also runs after a failed check or a skip, so the release does not depend on the
    // test reaching its end.
    immutable.reset();
    f->endTest();
}

bool tst_EngineInstall::install(const QJsonObject &manifest, const PackageFile &file,
                                const HttpsServer::Response &packageResponse)
{
    f->serve(manifest, file, packageResponse);
    f->createEngine();
    f->engine->refresh();
    if (!f->recorder->waitFor(QStringLiteral("installedVersionsChanged")))
        return false;
    f->engine->install();
    f->recorder->waitForOrError(QStringLiteral("installed"));
    return f->recorder->count(QStringLiteral("installed"))
            + f->recorder->count(QStringLiteral("error"))
            > 0;
}

QString tst_EngineInstall::startMenu() const
{
    // The simulated drive C is a folder tree on the real disk. This is the place
    // %STARTMENU_PROGRAMS% in the manifest stands for, so the shortcut checks look below it.
    return f->machine->filePath(QStringLiteral(
            "drives/C/Users/User/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"));
}

void tst_EngineInstall::makeFolder(const QString &path, const QByteArray &fileContent)
{
    // mkpath() also succeeds for a folder that is already there. The user.txt put inside shows
    // later whether the folder was kept with its content or removed.
    QVERIFY(QDir().mkpath(path));
    QFile file(path + QStringLiteral("/user.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(fileContent);
}

void tst_EngineInstall::verifyWriteFailureUndone()
{
    QCOMPARE(f->recorder->errors(), QStringList { QStringLiteral("InstallationNotWritable") });
    QVERIFY(f->settle());
    QCOMPARE(f->recorder->count(QStringLiteral("installed")), 0);
    QCOMPARE(f->recorder->count(QStringLiteral("closeRequested")), 0);
    QVERIFY(!QFileInfo::exists(appPath()));
    QVERIFY(!QFileInfo::exists(startMenu() + QStringLiteral("/Quarv")));
}

namespace {

// One code used three times: as the name of the old client's registry key, in its uninstall
// command, and in the removal command that fullInstallation() expects.
const char productCode[] = "{6F3C2A10-1B2C-4D5E-8F90-A1B2C3D4E5F6}";
const char16_t entryPath[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quarv";

QString readString(const platform::RegKey &key, const char16_t *name)
{
    std::u16string value;
    // The marker keeps a value that is missing apart from one that is empty when a comparison
    // fails.
    if (key.readValue(name, &value) != platform::LONG(platform::ERROR_SUCCESS))
        return QStringLiteral("<missing>");
    return QString::fromStdU16String(value);
}

// An elevated installer; the old client runs, and an old client installed
// for the machine by the Windows Installer is listed.
QMap<QString, QByteArray> machineWithOldClient()
{
    return { { QStringLiteral("machine.json"),
               QByteArray(R"({
                 "elevationType": 2,
                 "processes": [{"pid": 4242, "moduleFileName": "C:\\Quarv\\quarv.exe"}],
                 "windows": [{"handle": 131234, "title": "Quarv 1.9", "pid": 4242}],
                 "msiProducts": [{"productCode": ")")
                       + productCode + R"(", "properties": {"ProductName": "Quarv Usenet 1.9"}}]
             })" },
             { QStringLiteral("registry.reg"),
               QByteArray("Windows Registry Editor Version 5.00\n\n"
                          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\"
                          "Uninstall\\")
                       + productCode
                       + "]\n\"DisplayName\"=\"Quarv Usenet 1.9\"\n"
                         "\"UninstallString\"=\"MsiExec.exe /I"
                       + productCode + "\"\n" } };
}

// The manifest is a copy, so the caller's stays as it was. With %PATH_PROGRAMS% at
// drives/C/Program Files, the pattern meets the "Quarv 1.0" folder made by
// startNeedingElevation().
QJsonObject withElevationCondition(QJsonObject manifest)
{
    manifest.insert(QStringLiteral("elevation_conditions"),
                    QJsonArray { QJsonObject { { QStringLiteral("file_pattern"),
                                                 QStringLiteral("%PATH_PROGRAMS%/Quarv*") } } });
    return manifest;
}

} // namespace

// A programs folder that holds an old installation, which needs
// administrator rights, and a user who refuses the prompt.
void tst_EngineInstall::startNeedingElevation()
{
    start({ { QStringLiteral("machine.json"), R"({"elevationPrompt": "refuse"})" } });
    QVERIFY(QDir().mkpath(
            f->machine->filePath(QStringLiteral("drives/C/Program Files/Quarv 1.0"))));
}

void tst_EngineInstall::fullInstallation()
{
    start(machineWithOldClient());
    QJsonObject manifest = f->manifest(package, steps);
    manifest.insert(
            QStringLiteral("auto_close"),
            QJsonArray { QJsonObject {
                    { QStringLiteral("patterns"),
                      QJsonObject { { QStringLiteral("name"), QStringLiteral("Quarv*") } } } } });
    manifest.insert(
            QStringLiteral("uninstall"),
            QJsonArray { QJsonObject {
                    { QStringLiteral("patterns"),
                      QJsonObject {
                              { QStringLiteral("name"), QStringLiteral("Quarv Usenet") },
                              { QStringLiteral("uninstall"), QStringLiteral("MsiExec") } } } } });
    makeFolder(f->installRoot() + QStringLiteral("/1.0.0"));
    QVERIFY(writeFileContent(f->installRoot() + QStringLiteral("/1.0.0/package.json"),
                      R"({"exe_name": "quarv.exe", "app_version": "1.0.0"})"));
    makeFolder(f->installRoot() + QStringLiteral("/2.0.0 (old)"));
    QVERIFY(writeFileContent(f->installRoot() + QStringLiteral("/2.0.0 (old)/package.json"),
                      R"({"exe_name": "quarv.exe", "app_version": "2.0.0"})"));
    makeFolder(f->installRoot() + QStringLiteral("/notes"));

    QVERIFY(install(manifest, package));
    QCOMPARE(f->recorder->errors(), QStringList());
    QVERIFY(f->recorder->waitFor(QStringLiteral("closeRequested")));
    const EngineEvent last = f->recorder->events.last();
    QCOMPARE(last.signal, QStringLiteral("closeRequested"));
    QCOMPARE(last.arguments, QVariantList { QStringLiteral("Finished") });

    // The package's files, also in a folder without an entry of its own.
    QFile readme(appPath() + QStringLiteral("/data/readme.txt"));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    QCOMPARE(readme.readAll(), QByteArray("Quarv"));
    QVERIFY(QFileInfo::exists(appPath() + QStringLiteral("/lang/de.qm")));

    // The reduced manifest with the identifier, and the installer beside the
    // version folders.
    QFile installed(appPath() + QStringLiteral("/package.json"));
    QVERIFY(installed.open(QIODevice::ReadOnly));
    const QJsonObject document = QJsonDocument::fromJson(installed.readAll()).object();
    QCOMPARE(document.value(QStringLiteral("uid")).toString(), QStringLiteral("uid-42"));
    QCOMPARE(document.value(QStringLiteral("app_version")).toString(), QStringLiteral("2.0.0"));
    QCOMPARE(document.value(QStringLiteral("exe_name")).toString(), QStringLiteral("quarv.exe"));
    // "installer." and this program's extension (none here, "exe" on Windows).
    QVERIFY(QFileInfo(f->installRoot() + QStringLiteral("/installer.")
                      + QFileInfo(QCoreApplication::applicationFilePath()).suffix())
                    .size()
            > 0);

    // The running client was asked to close, the old one removed through
    // the Windows Installer, and the new one registered.
    QCOMPARE(lastSimEvent(QStringLiteral("WM_CLOSE")).value(QStringLiteral("handle")).toInt(),
             131234);
    const QJsonObject msiexec = lastSimEvent(QStringLiteral("runas"));
    QCOMPARE(QFileInfo(msiexec.value(QStringLiteral("program")).toString()).fileName(),
             QStringLiteral("msiexec.exe"));
    QCOMPARE(msiexec.value(QStringLiteral("parameters")).toString(),
             QStringLiteral("/x %1 /qn").arg(QLatin1String(productCode)));
    const platform::RegKey entry(platform::HKEY_CURRENT_USER, entryPath,
                                 platform::KEY_READ | platform::KEY_WOW64_64KEY);
    QVERIFY(entry.valid());
    QCOMPARE(readString(entry, u"DisplayVersion"), QStringLiteral("2.0.0"));
    QCOMPARE(readString(entry, u"DisplayIcon"), appPath() + QStringLiteral("/quarv.exe"));

    // Folders and links; other versions go, the same version under another name and
    // folders that are no version stay.
    QCOMPARE(readLink(startMenu() + QStringLiteral("/Quarv/Quarv.lnk"))
                     .value(QStringLiteral("Local path")),
             appPath() + QStringLiteral("/quarv.exe"));
    QVERIFY(!QFileInfo::exists(f->installRoot() + QStringLiteral("/1.0.0")));
    QVERIFY(QFileInfo::exists(f->installRoot() + QStringLiteral("/2.0.0 (old)/user.txt")));
    QVERIFY(QFileInfo::exists(f->installRoot() + QStringLiteral("/notes/user.txt")));

    // Started in its own folder.
    QTRY_VERIFY(QFileInfo::exists(appPath() + QStringLiteral("/started.txt")));

    // One report per entry, before the folders and shortcuts.
    QStringList messages;
    for (const EngineEvent &event : qAsConst(f->recorder->events)) {
        if (event.signal == QLatin1String("statusMessage")
            && !event.arguments.first().toString().startsWith(QLatin1String("Downloading")))
            messages.append(event.arguments.first().toString());
    }
    QCOMPARE(messages,
             QStringList({ QStringLiteral("Extracting file quarv.exe"),
                           QStringLiteral("Extracting file data"),
                           QStringLiteral("Extracting file data/readme.txt"),
                           QStringLiteral("Extracting file lang/de.qm"),
                           QStringLiteral("Creating folder Quarv"),
                           QStringLiteral("Creating shortcut Quarv"),
                           QStringLiteral("Removing old version(s)") }));
}

void tst_EngineInstall::stoppedExtractionEndsTheSteps_data()
{
    QTest::addColumn<QByteArray>("zip");
    QTest::addColumn<bool>("versionFolderExisted");

    const QByteArray program = "#!/bin/sh\n";
    // Seen from the version folder, "../escaped.txt" would land in the installation root, where
    // the test looks for it. A good entry stands first, so the archive is not bad from its start.
    // The Unix mode belongs in the upper 16 bits of the attributes: octal 0100644, a regular file
    // with rights 644, is 0x81A4 and becomes 0x81A40000.
    const QByteArray zipSlip = makeZip([&](ZipWriter &zip) {
        QBuffer data;
        // The data has to be set before open(), as QBuffer does not take new data while it is
        // open.
        data.setData("outside");
        data.open(QIODevice::ReadOnly);
        return zip.addFile(QStringLiteral("quarv.exe"), program)
                && zip.addEntry("../escaped.txt", ZipWriter::Unix, 0100644u << 16, &data,
                                ZipWriter::Stored);
    });
    // From inside the version folder, ".." is the installation root and "../.." the folder above
    // it, so the link would lead out of both.
    const QByteArray linkOut = makeZip([&](ZipWriter &zip) {
        return zip.addFile(QStringLiteral("quarv.exe"), program)
                && zip.addSymLink(QStringLiteral("escaped"), QStringLiteral("../.."));
    });
    // Windows reserves AUX as a device name even with an extension. Other systems would create the
    // file without complaint, so the refusal has to come from a check of the name.
    const QByteArray deviceName = makeZip([&](ZipWriter &zip) {
        return zip.addFile(QStringLiteral("quarv.exe"), program)
                && zip.addFile(QStringLiteral("logs/aux.txt"), QByteArray("x"));
    });
    const QByteArray content = "stored content 0001";
    // Stored without compression, the text stands in the archive byte for byte and can be replaced
    // there. Both texts are 19 bytes long, so sizes and offsets still fit and only the checksum is
    // wrong.
    QByteArray corrupt = makeZip([&](ZipWriter &zip) {
        return zip.addFile(QStringLiteral("quarv.exe"), content, ZipWriter::DefaultFilePermissions,
                           ZipWriter::Stored);
    });
    corrupt.replace(content, "stored content 0002"); // no longer its CRC-32
    // Finding "0002" proves that the replacement took place; otherwise that row would install an
    // intact package.
    QVERIFY(!zipSlip.isEmpty() && !linkOut.isEmpty() && !deviceName.isEmpty()
            && corrupt.contains("0002"));

    QTest::newRow("zip slip") << zipSlip << false;
    QTest::newRow("zip slip into an earlier run's folder") << zipSlip << true;
    QTest::newRow("link out of the folder") << linkOut << false;
    QTest::newRow("name Windows cannot hold") << deviceName << false;
    QTest::newRow("data that fails its CRC-32") << corrupt << false;
    // A zip archive keeps its central directory at the end, so the first half has lost it.
    QTest::newRow("truncated archive") << package.content.left(package.content.size() / 2) << false;
}

// A package that cannot be unpacked ends the installation: nothing after the
// extraction runs, and a version folder made by this run goes again.
void tst_EngineInstall::stoppedExtractionEndsTheSteps()
{
    QFETCH(QByteArray, zip);
    QFETCH(bool, versionFolderExisted);

    makeFolder(f->installRoot() + QStringLiteral("/1.0.0"));
    if (versionFolderExisted)
        makeFolder(appPath());
    const PackageFile hostile = packageFile(QStringLiteral("quarv-2.0.0.zip"), zip);

    QVERIFY(install(f->manifest(hostile, steps), hostile));
    QCOMPARE(f->recorder->errors(), QStringList { QStringLiteral("ExtractionFailed") });
    // The archive stopped it, not the disk: no cause the user could mend.
    QCOMPARE(f->recorder->causes(), QStringList { QStringLiteral("Unknown") });
    QVERIFY(f->settle());
    QCOMPARE(f->recorder->count(QStringLiteral("installed")), 0);
    QCOMPARE(f->recorder->count(QStringLiteral("closeRequested")), 0);
    QCOMPARE(QFileInfo::exists(appPath()), versionFolderExisted);
    QVERIFY(!QFileInfo::exists(appPath() + QStringLiteral("/package.json")));
    QVERIFY(!QFileInfo::exists(installerCopyPath(f->installRoot())));
    QVERIFY(!QFileInfo::exists(f->installRoot() + QStringLiteral("/escaped.txt")));
    QVERIFY(!QFileInfo::exists(startMenu() + QStringLiteral("/Quarv")));
    QVERIFY(QFileInfo::exists(f->installRoot() + QStringLiteral("/1.0.0/user.txt")));
    QVERIFY(!platform::RegKey(platform::HKEY_CURRENT_USER, entryPath,
                              platform::KEY_READ | platform::KEY_WOW64_64KEY)
                     .valid());
}

// A disk too small for the version: the user hears that it is full, and no
// version folder is left behind.
void tst_EngineInstall::fullDiskStopsTheExtraction()
{
    const QByteArray zip = makeZip([](ZipWriter &zip) {
        return zip.addFile(QStringLiteral("quarv.dat"), QByteArray(200000, 'q'),
                           ZipWriter::DefaultFilePermissions, ZipWriter::Stored);
    });
    const PackageFile large = packageFile(QStringLiteral("quarv-2.0.0.zip"), zip);
    // A file system too small for it at the installation root.
    const QString mountPoint = f->installRoot();
    const SmallFileSystem small(mountPoint, 64);
    QVERIFY2(small.isMounted(), smallFileSystemNeeded);

    QVERIFY(install(f->manifest(large, steps), large));
    QCOMPARE(f->recorder->errors(), QStringList { QStringLiteral("ExtractionFailed") });
    QCOMPARE(f->recorder->causes(),
             QStringList { QStringLiteral("DiskFull(%1)").arg(f->installRoot()) });
    QVERIFY(f->settle());
    QCOMPARE(QDir(mountPoint).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// Without its uninstall entry an installation could not be removed again:
// the steps end with an error, not with "installed", and the version folder
// made by this run goes again.
void tst_EngineInstall::unregisteredInstallationIsNoSuccess()
{
    const QByteArray damaged
            = "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\n\"x\"=oops\n";
    f->endTest();
    start({ { QStringLiteral("registry.reg"), damaged } });

    QVERIFY(install(f->manifest(package, steps), package));
    verifyWriteFailureUndone();
    QFile registry(f->machine->filePath(QStringLiteral("registry.reg")));
    QVERIFY(registry.open(QIODevice::ReadOnly));
    // Compared byte for byte: registry content that cannot be read must not be replaced by a new
    // file holding just the entry.
    QCOMPARE(registry.readAll(), damaged);
}

void tst_EngineInstall::archiveFormat_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("error"); // empty: installed

    // A package that is no ZIP is refused before anything is downloaded.
    const QString noZip = QStringLiteral("NoSuitableFile");
    QTest::newRow("zip in capitals") << "quarv-2.0.0.ZIP"
                                     << "";
    QTest::newRow("tgz") << "quarv-2.0.0.tgz" << noZip;
    QTest::newRow("tar.gz in capitals") << "quarv-2.0.0.TAR.GZ" << noZip;
    QTest::newRow("partial zip") << "quarv-2.0.0.zip.part" << noZip;
}

void tst_EngineInstall::archiveFormat()
{
    QFETCH(QString, fileName);
    QFETCH(QString, error);

    const PackageFile file = packageFile(fileName, package.content);
    QVERIFY(install(f->manifest(file), file));
    QCOMPARE(f->recorder->errors(), error.isEmpty() ? QStringList() : QStringList { error });
    QCOMPARE(QFileInfo::exists(appPath() + QStringLiteral("/package.json")), error.isEmpty());
    if (!error.isEmpty())
        QCOMPARE(f->server()->bodyBytesSent(QByteArrayLiteral("/files/") + fileName.toUtf8()), 0);
}

void tst_EngineInstall::sideBySideNamesShortcutsNew()
{
    startNeedingElevation();
    // The one difference in setup from refusedElevationCanBeRetried(), which uses the same machine
    // and manifest and has to ask for rights.
    f->host->setSideBySide(true);
    QVERIFY(install(withElevationCondition(f->manifest(package, steps)), package));
    QCOMPARE(f->recorder->errors(), QStringList());
    // Beside the old installation: no rights asked for.
    QCOMPARE(simEventCount(QStringLiteral("runas")), 0);

    QFile installed(appPath() + QStringLiteral("/package.json"));
    QVERIFY(installed.open(QIODevice::ReadOnly));
    // The saved manifest has to carry the name the link was really given, not the one the served
    // manifest asked for.
    const QJsonArray shortcuts = QJsonDocument::fromJson(installed.readAll())
                                         .object()
                                         .value(QStringLiteral("shortcuts"))
                                         .toArray();
    QCOMPARE(shortcuts.size(), 1);
    QCOMPARE(shortcuts.first().toObject().value(QStringLiteral("name")).toString(),
             QStringLiteral("Quarv (New)"));
    // The link written under that name.
    QCOMPARE(readLink(startMenu() + QStringLiteral("/Quarv/Quarv (New).lnk"))
                     .value(QStringLiteral("Local path")),
             appPath() + QStringLiteral("/quarv.exe"));
}

// The user refused the elevation prompt: the window stays with an error the
// user may act on, and trying again asks again.
void tst_EngineInstall::refusedElevationCanBeRetried()
{
    startNeedingElevation();
    const QString adminRights = QStringLiteral("ElevationRefused");
    QVERIFY(install(withElevationCondition(f->manifest(package, steps)), package));
    QCOMPARE(f->recorder->errors(), QStringList { adminRights });
    QCOMPARE(simEventCount(QStringLiteral("runas")), 1);

    f->engine->retry();
    QVERIFY(f->recorder->waitFor(QStringLiteral("error"), 3));
    QCOMPARE(f->recorder->errors(),
             QStringList({ adminRights, QStringLiteral("withdrawn"), adminRights }));
    QCOMPARE(simEventCount(QStringLiteral("runas")), 2);
    QCOMPARE(f->recorder->count(QStringLiteral("closeRequested")), 0);
    QCOMPARE(f->requestCount("/files/quarv-2.0.0.zip"), 0);
}

// The same package installed over itself (a repair, a second run after a
// killed one): links and read-only files are made anew and each run ends
// in "installed" with the package's bytes.
void tst_EngineInstall::repeatedInstallation()
{
    const QFile::Permissions readOnly(QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup);
    // Without write permission the old files cannot simply be opened and overwritten by the second
    // run. The links are relative: "current" leads to lib, and lib/alias.dll to core.dll beside
    // it.
    const QByteArray zip = makeZip([&](ZipWriter &zip) {
        return zip.addFile(QStringLiteral("quarv.exe"), "program", readOnly)
                && zip.addFolder(QStringLiteral("lib"))
                && zip.addFile(QStringLiteral("lib/core.dll"), "core", readOnly)
                && zip.addSymLink(QStringLiteral("current"), QStringLiteral("lib"))
                && zip.addSymLink(QStringLiteral("lib/alias.dll"), QStringLiteral("core.dll"));
    });
    QVERIFY(!zip.isEmpty());
    const PackageFile repeated = packageFile(QStringLiteral("quarv-2.0.0.zip"), zip);
    for (int run = 1; run <= 2; ++run) {
        QVERIFY(install(f->manifest(repeated), repeated));
        QCOMPARE(f->recorder->errors(), QStringList());
        // The count is one after the second run as well, so it covers a single install() call and
        // not the whole test.
        QCOMPARE(f->recorder->count(QStringLiteral("installed")), 1);
        QCOMPARE(fileContent(appPath() + QStringLiteral("/quarv.exe")), QByteArray("program"));
        // This path passes through both links, current to lib and alias.dll to core.dll, and so
        // proves that each leads to the right place.
        QCOMPARE(fileContent(appPath() + QStringLiteral("/current/alias.dll")), QByteArray("core"));
        QVERIFY(QFileInfo(appPath() + QStringLiteral("/current")).isSymLink());
        QVERIFY(QFileInfo::exists(appPath() + QStringLiteral("/package.json")));
    }
}

void tst_EngineInstall::failedStepIsNoSuccess_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("installer copy") << "installer copy";
    QTest::newRow("instructions file") << "instructions file";
    QTest::newRow("uninstall entry value") << "uninstall entry value";
}

// Each step that makes the installation usable and removable again counts:
// its failure ends the steps as a failed uninstall entry does, and what this
// run made goes again: the version folder and a first installer copy.
void tst_EngineInstall::failedStepIsNoSuccess()
{
    QFETCH(QString, fault);

    PackageFile used = package;
    const QString registryFile = f->machine->filePath(QStringLiteral("registry.reg"));
    QByteArray registry;
    if (fault == QLatin1String("installer copy")) {
        // A folder where the copy belongs cannot be replaced by a file.
        makeFolder(installerCopyPath(f->installRoot()));
    } else if (fault == QLatin1String("instructions file")) {
        // The archive itself brings a folder named package.json, so the place where the engine
        // writes its own file of that name is taken after unpacking.
        const QByteArray zip = makeZip([&](ZipWriter &zip) {
            return zip.addFile(QStringLiteral("quarv.exe"), "program")
                    && zip.addFolder(QStringLiteral("package.json"));
        });
        QVERIFY(!zip.isEmpty());
        used = packageFile(QStringLiteral("quarv-2.0.0.zip"), zip);
    } else {
        // The entry's key is there; its values cannot be written.
        registry = "Windows Registry Editor Version 5.00\n\n"
                   "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                   "Uninstall\\Quarv]\n\"DisplayName\"=\"Quarv\"\n";
        QFile file(registryFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(registry);
        // Closed first so that the content is on disk before the file becomes immutable and
        // refuses further writes.
        file.close();
        immutable = std::make_unique<ImmutableFile>(registryFile);
        // Not each file system or user can set this. Without it the write would succeed, so the
        // row is skipped and not counted as passed.
        if (!immutable->isSet())
            QSKIP("no immutable files on this file system");
    }

    QVERIFY(install(f->manifest(used, steps), used));
    verifyWriteFailureUndone();
    // In this row the folder was there before the run, so it has to stay with its content. In the
    // others the copy was made by the run and has to be gone.
    if (fault == QLatin1String("installer copy"))
        QVERIFY(QFileInfo::exists(installerCopyPath(f->installRoot())
                                  + QStringLiteral("/user.txt")));
    else
        QVERIFY(!QFileInfo::exists(installerCopyPath(f->installRoot())));
    // Only the registry row fills this variable, so an empty one means there is nothing to
    // compare.
    if (!registry.isEmpty())
        QCOMPARE(fileContent(registryFile), registry);
}

void tst_EngineInstall::linksInTheRootAreNotFollowed_data()
{
    QTest::addColumn<QString>("linkName");
    QTest::addColumn<QStringList>("errors");

    QTest::newRow("link as an old version") << "1.0.0" << QStringList();
    QTest::newRow("link at the version folder")
            << "2.0.0" << QStringList { QStringLiteral("ExtractionFailed") };
}

// Any program of the user can plant a link in the installation root before
// an (elevated) installer runs: it is no version to remove, and no folder to
// unpack into; what it leads to stays untouched.
void tst_EngineInstall::linksInTheRootAreNotFollowed()
{
    QFETCH(QString, linkName);
    QFETCH(QStringList, errors);

    const QString outside = f->machine->filePath(QStringLiteral("outside"));
    makeFolder(outside, "keep");
    // QFile::link() does not create missing folders, so the root has to exist before the link is
    // put in it.
    QVERIFY(QDir().mkpath(f->installRoot()));
    const QString link = f->installRoot() + QLatin1Char('/') + linkName;
    QVERIFY(QFile::link(outside, link));

    QVERIFY(install(f->manifest(package), package));
    QCOMPARE(f->recorder->errors(), errors);
    // The exact listing catches files unpacked through the link, and the content check below
    // catches a user.txt that was emptied or replaced.
    QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList { QStringLiteral("user.txt") });
    QCOMPARE(fileContent(outside + QStringLiteral("/user.txt")), QByteArray("keep"));
    QVERIFY(QFileInfo(link).isSymLink());
    // The log must not report the link as an installation, even in the row where its name reads as
    // an older version.
    QVERIFY(!f->host->lines().contains(QStringLiteral("Found installation at '%1'").arg(link)));
}

void tst_EngineInstall::waitsForClosedWindows_data()
{
    QTest::addColumn<bool>("answers");
    QTest::newRow("the program closes its window") << true;
    QTest::newRow("the program does not answer") << false;
}

// The files of a program are free only once it has gone: the steps wait for
// the windows they asked to close, a bounded time, and log what stays.
void tst_EngineInstall::waitsForClosedWindows()
{
    QFETCH(bool, answers);

    qputenv("QUARV_CLOSE_WAIT_MS", "1500");
    // The guard also runs when a check fails and returns early, so the shortened wait does not
    // reach later tests.
    const auto unset = qScopeGuard([] { qunsetenv("QUARV_CLOSE_WAIT_MS"); });
    // %1 becomes true or false, a JSON boolean without quotes. No process is listed for pid 4242,
    // and the log line expected below has nothing between the quotes after the @.
    start({ { QStringLiteral("machine.json"),
              QStringLiteral(R"({"windows": [{"handle": 131234, "title": "Quarv 1.9",
                                              "pid": 4242, "answersClose": %1}]})")
                      .arg(answers ? QStringLiteral("true") : QStringLiteral("false"))
                      .toUtf8() } });
    QJsonObject manifest = f->manifest(package);
    manifest.insert(
            QStringLiteral("auto_close"),
            QJsonArray { QJsonObject {
                    { QStringLiteral("patterns"),
                      QJsonObject { { QStringLiteral("name"), QStringLiteral("Quarv*") } } } } });
    QElapsedTimer clock;
    clock.start();
    // A window that stays open delays the installation but does not fail it, so both rows expect
    // success.
    QVERIFY(install(manifest, package));
    QCOMPARE(f->recorder->errors(), QStringList());
    QCOMPARE(simEventCount(QStringLiteral("WM_CLOSE")), 1);
    const QString stillOpen = QStringLiteral("Window 'Quarv 1.9' @'' is still open after 1500 ms");
    QCOMPARE(f->host->lines().contains(stillOpen), !answers);
    // The clock also covers the refresh and the download, so it can prove only that the full wait
    // took place. A row with an answer gets no time check.
    if (!answers)
        QVERIFY(clock.elapsed() >= 1500);
}

void tst_EngineInstall::versionTakesItsNameOnTheDisk_data()
{
    QTest::addColumn<bool>("volumeFlush");
    QTest::newRow("the volume flushed once") << true;
    QTest::newRow("each file flushed, as on Windows") << false;
}

// A version takes its name only when whole and on the disk: its unpacked
// files are flushed under the staging name before the one rename, with one
// flush of the volume where the system allows it and one by one elsewhere,
// "package.json" is flushed under its passing name, and "package.json"
// lists every installed file with its size and digest.
void tst_EngineInstall::versionTakesItsNameOnTheDisk()
{
    QFETCH(bool, volumeFlush);
    if (!volumeFlush)
        start({ { QStringLiteral("machine.json"), R"({"volumeFlush": false})" } });
    platform::sim::startFileTrace();
    QVERIFY(install(f->manifest(package), package));
    QCOMPARE(f->recorder->errors(), QStringList());
    const std::vector<std::string> trace = platform::sim::fileTrace();

    const QString root = QFileInfo(f->installRoot()).canonicalFilePath();
    const QString staging = root + QStringLiteral("/.staging-2.0.0");
    const std::string rename = QStringLiteral("move folder %1 -> %2/2.0.0")
                                       .arg(staging, root)
                                       .toStdString();
    const auto renamed = std::find(trace.begin(), trace.end(), rename);
    QVERIFY2(renamed != trace.end(), rename.c_str());
    QStringList flushed;
    bool volumeFlushed = false;
    for (auto line = trace.begin(); line != renamed; ++line) {
        const QString text = QString::fromStdString(*line);
        if (text.startsWith(QStringLiteral("flush ") + staging + QLatin1Char('/')))
            flushed.append(text.mid(staging.size() + 7));
        // Before "package.json" is written: it comes after the unpacked files.
        volumeFlushed = volumeFlushed
                || (text == QStringLiteral("flush volume ") + staging && flushed.isEmpty());
    }
    flushed.sort();
    QCOMPARE(volumeFlushed, volumeFlush);
    // The files were unpacked while the package arrived, each at its place
    // (their names read alike whatever the directory says of their
    // encoding); "package.json" is flushed under its passing name, before it
    // takes its own name.
    const QStringList unpacked { QStringLiteral("data/readme.txt"), QStringLiteral("lang/de.qm"),
                                 QStringLiteral("quarv.exe") };
    QStringList expected = volumeFlush ? QStringList() : unpacked;
    expected.append(QStringLiteral("package.json.saving"));
    expected.sort();
    QCOMPARE(flushed, expected);

    const QJsonArray files = QJsonDocument::fromJson(
                                     fileContent(appPath() + QStringLiteral("/package.json")))
                                     .object()
                                     .value(QStringLiteral("files"))
                                     .toArray();
    QCOMPARE(files.size(), 3);
    for (const QJsonValue &value : files) {
        const QJsonObject file = value.toObject();
        const QByteArray content
                = fileContent(appPath() + QLatin1Char('/') + file.value(QStringLiteral("path")).toString());
        QCOMPARE(file.value(QStringLiteral("size")).toDouble(), double(content.size()));
        QCOMPARE(file.value(QStringLiteral("sha512")).toString().toLatin1(),
                 QCryptographicHash::hash(content, QCryptographicHash::Sha512).toHex());
    }
}

// A package whose digest turns out wrong only once its last byte has come,
// after it arrived in pieces far enough apart for its files to be unpacked
// as they came: those files never take the version's name, not even for a
// moment before they go.
void tst_EngineInstall::mismatchedPackageNeverTakesTheVersionsName()
{
    PackageFile wrong = package;
    wrong.digest = QCryptographicHash::hash("another package", QCryptographicHash::Sha512);
    HttpsServer::Response slow { 200, package.content, {} };
    slow.fault = HttpsServer::Fault::SlowBody;
    slow.pieceDelay = 100;
    platform::sim::startFileTrace();
    QVERIFY(install(f->manifest(wrong, steps), package, slow));
    QCOMPARE(f->recorder->errors(), QStringList { QStringLiteral("VerificationFailed") });
    QVERIFY(f->settle());
    for (const std::string &line : platform::sim::fileTrace())
        QVERIFY2(line.find("/.staging-2.0.0 -> ") == std::string::npos, line.c_str());
    QVERIFY(!QFileInfo::exists(appPath()));
    QVERIFY(!QFileInfo::exists(f->installRoot() + QStringLiteral("/.staging-2.0.0")));
}

// A version whose files no longer match its list (one cut short, say) is not
// taken as installed: the next installation puts it in place whole again,
// while a removal still finds it to remove.
void tst_EngineInstall::damagedVersionIsInstalledAnew()
{
    QVERIFY(install(f->manifest(package), package));
    QCOMPARE(f->recorder->errors(), QStringList());
    const QString readme = appPath() + QStringLiteral("/data/readme.txt");
    QVERIFY(writeFileContent(readme, "Qu"));
    f->createEngine();
    f->engine->refresh();
    QVERIFY(f->recorder->waitFor(QStringLiteral("installedVersionsChanged")));
    QVERIFY(f->engine->installedVersions().isEmpty());
    QVERIFY(f->host->lines().contains(
            QStringLiteral("Skipping '%1': 'data/readme.txt' is missing or damaged").arg(appPath())));

    QVERIFY(install(f->manifest(package), package));
    QCOMPARE(f->recorder->errors(), QStringList());
    QCOMPARE(fileContent(readme), QByteArray("Quarv"));

    QVERIFY(writeFileContent(readme, "Qu"));
    f->createEngine(RunMode::Remove);
    f->engine->refresh();
    QVERIFY(f->recorder->waitFor(QStringLiteral("installedVersionsChanged")));
    QCOMPARE(f->engine->installedVersions().size(), 1);
}

void tst_EngineInstall::neverBackToAnOlderVersion_data()
{
    QTest::addColumn<QStringList>("installed"); // version folders before
    QTest::addColumn<bool>("refused");

    QTest::newRow("a newer one") << QStringList { QStringLiteral("3.0.0") } << true;
    QTest::newRow("an older and a newer one")
            << QStringList { QStringLiteral("1.0.0"), QStringLiteral("2.1.0") } << true;
    QTest::newRow("the same one") << QStringList { QStringLiteral("2.0.0") } << false;
    QTest::newRow("an older one") << QStringList { QStringLiteral("1.0.0") } << false;
}

// A manifest whose package (2.0.0) is older than the newest installed
// version would take the user back, whoever served it: it is refused as
// unverified, and every installed version stays.
void tst_EngineInstall::neverBackToAnOlderVersion()
{
    QFETCH(QStringList, installed);
    QFETCH(bool, refused);

    for (const QString &version : installed) {
        const QString folder = f->installRoot() + QLatin1Char('/') + version;
        makeFolder(folder);
        QVERIFY(writeFileContent(folder + QStringLiteral("/package.json"),
                                 QStringLiteral(R"({"exe_name": "quarv.exe", "app_version": "%1"})")
                                         .arg(version)
                                         .toUtf8()));
    }
    QVERIFY(install(f->manifest(package), package));
    if (!refused) {
        QCOMPARE(f->recorder->errors(), QStringList());
        QVERIFY(QFileInfo::exists(appPath() + QStringLiteral("/data/readme.txt")));
        return;
    }
    QCOMPARE(f->recorder->errors(), QStringList { QStringLiteral("ManifestNotVerified") });
    QCOMPARE(f->requestCount("/files/" + package.name.toUtf8()), 0);
    QVERIFY(!QFileInfo::exists(appPath()));
    for (const QString &version : installed)
        QVERIFY(QFileInfo::exists(f->installRoot() + QLatin1Char('/') + version
                                  + QStringLiteral("/user.txt")));
    QVERIFY(!f->host->deliveredLines()
                     .filter(QStringLiteral("Setup info not used: it offers version 2.0.0, older "
                                            "than the installed "))
                     .isEmpty());
}

// This main creates a QCoreApplication, so the tests need no display. The moc file has to be
// included below because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_EngineInstall)
#include "tst_engineinstall.moc"
