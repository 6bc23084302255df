#include "files/pathwithin.h"
#include "platform/registry.h"
#include "tests/engine/enginefixture.h"
#include "tests/support/filecontent.h"
#include "tests/support/immutablefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QtTest>

namespace {

// Loaded as registry.reg by the tests that check the entry. The key path has to stay the same as
// the one in uninstallEntryExists(), or the checks that the entry is gone would pass without
// proving anything.
const QByteArray registryWithEntry = "Windows Registry Editor Version 5.00\n\n"
                                     "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\"
                                     "CurrentVersion\\Uninstall\\Quarv]\n"
                                     "\"DisplayName\"=\"Quarv\"\n";

bool uninstallEntryExists()
{
    return platform::RegKey(platform::HKEY_CURRENT_USER,
                            u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quarv",
                            platform::KEY_READ | platform::KEY_WOW64_64KEY)
            .valid();
}

// The entry's value, as text; empty when it is missing.
QString entryValue(const char16_t *name)
{
    const platform::RegKey entry(platform::HKEY_CURRENT_USER,
                                 u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quarv",
                                 platform::KEY_READ | platform::KEY_WOW64_64KEY);
    platform::WCHAR text[1024] = {};
    platform::DWORD size = sizeof text;
    platform::DWORD type = 0;
    if (platform::RegQueryValueExW(entry.handle(), name, nullptr, &type,
                                   reinterpret_cast<platform::BYTE *>(text), &size)
        != platform::LONG(platform::ERROR_SUCCESS))
        return {};
    return QString::fromUtf16(text);
}

} // namespace

// Removing installed versions as their own "package.json" describes them.
class tst_EngineUninstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void removesLowestVersionFirst();
    void unusableInstructions_data();
    void unusableInstructions();
    void keepsFoldersThatHoldUserFiles();
    void runningProgramFolder_data();
    void runningProgramFolder();
    void incompleteRemovalKeepsEntry();
    void entryOfARemovedVersionIsRemovable();
    void passingFilesOfLinksGo();
    void entryFollowsTheNewestRemainingVersion();

private:
    // A version folder as installing leaves it, with its reduced manifest
    // (nothing when instructions is empty) and a file of the application.
    void installVersion(const QString &version, const QJsonObject &instructions);
    QJsonObject instructions(const QString &version) const;
    // A Remove-mode engine after its start-up scan.
    bool startUninstaller();
    QString startMenu() const;

    // Created in initTestCase(), so nothing may use it earlier, such as a constructor of the test
    // class.
    std::unique_ptr<EngineFixture> f;
};

void tst_EngineUninstall::initTestCase()
{
    f = std::make_unique<EngineFixture>();
    // When this fails, Qt Test runs none of the test functions, so they need not check that the
    // fixture exists.
    QVERIFY(f->isReady());
}

void tst_EngineUninstall::init()
{
    // Runs before each data row as well as each plain test. Tests that need a registry entry call
    // startTest() again with the file to load.
    f->startTest();
    QVERIFY(f->isReady());
    // The start-up manifest request of the uninstaller succeeds.
    f->serve(f->manifest(packageFile(QStringLiteral("quarv-9.0.0.zip"), "zip")),
             packageFile(QStringLiteral("quarv-9.0.0.zip"), "zip"));
}

void tst_EngineUninstall::cleanup()
{
    f->endTest();
}

QString tst_EngineUninstall::startMenu() const
{
    // Has to be the folder that %STARTMENU_PROGRAMS% stands for on the simulated machine, as the
    // tests put files here and expect the engine to find them through the manifest.
    return f->machine->filePath(QStringLiteral(
            "drives/C/Users/User/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"));
}

QJsonObject tst_EngineUninstall::instructions(const QString &version) const
{
    // The two lists meet in one place: the shortcut lies in "%STARTMENU_PROGRAMS%/Quarv", and the
    // folder entry names the same path as parent "%STARTMENU_PROGRAMS%" plus name "Quarv". Removal
    // therefore deals with Quarv/Quarv.lnk and then with the folder that held it.
    return {
        { QStringLiteral("exe_name"), QStringLiteral("quarv.exe") },
        { QStringLiteral("app_name"), QStringLiteral("Quarv") },
        { QStringLiteral("app_version"), version },
        { QStringLiteral("shortcuts"),
          QJsonArray { QJsonObject {
                  { QStringLiteral("name"), QStringLiteral("Quarv") },
                  { QStringLiteral("folder"), QStringLiteral("%STARTMENU_PROGRAMS%/Quarv") },
                  { QStringLiteral("target"), QStringLiteral("%PATH_APP%/quarv.exe") } } } },
        { QStringLiteral("folders"),
          QJsonArray { QJsonObject {
                  { QStringLiteral("name"), QStringLiteral("Quarv") },
                  { QStringLiteral("folder"), QStringLiteral("%STARTMENU_PROGRAMS%") },
                  { QStringLiteral("uninstall_remove"), true } } } },
    };
}

// A failed QVERIFY in here marks the test as failed but returns only from this helper, so the
// caller carries on.
void tst_EngineUninstall::installVersion(const QString &version, const QJsonObject &instructions)
{
    const QString path = f->installRoot() + QLatin1Char('/') + version;
    QVERIFY(QDir().mkpath(path + QStringLiteral("/plugins")));
    QFile program(path + QStringLiteral("/plugins/quarv.dll"));
    QVERIFY(program.open(QIODevice::WriteOnly));
    if (instructions.isEmpty())
        return;
    // Closed, and so written out, by its destructor on return, before an engine can read it.
    QFile file(path + QStringLiteral("/package.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(instructions).toJson());
}

// Returns false when the scan is not announced in time, so callers wrap it in QVERIFY.
bool tst_EngineUninstall::startUninstaller()
{
    f->createEngine(RunMode::Remove);
    f->engine->refresh();
    return f->recorder->waitFor(QStringLiteral("installedVersionsChanged"));
}

void tst_EngineUninstall::removesLowestVersionFirst()
{
    f->startTest({ { QStringLiteral("registry.reg"), registryWithEntry } });
    QVERIFY(f->isReady());
    QVERIFY(uninstallEntryExists());
    installVersion(QStringLiteral("2.0.0"), instructions(QStringLiteral("2.0.0")));
    installVersion(QStringLiteral("1.0.0"), instructions(QStringLiteral("1.0.0")));
    QVERIFY(QDir().mkpath(startMenu() + QStringLiteral("/Quarv")));
    QFile link(startMenu() + QStringLiteral("/Quarv/Quarv.lnk"));
    QVERIFY(link.open(QIODevice::WriteOnly));
    link.close();
    QFile installer(f->installRoot() + QStringLiteral("/installer.exe"));
    QVERIFY(installer.open(QIODevice::WriteOnly));
    installer.close();
    QVERIFY(startUninstaller());

    f->engine->uninstall();
    QVERIFY(f->recorder->waitFor(QStringLiteral("uninstalled")));
    QVERIFY(!QFileInfo::exists(f->installRoot() + QStringLiteral("/1.0.0")));
    QVERIFY(QFileInfo::exists(f->installRoot() + QStringLiteral("/2.0.0/package.json")));
    // The link went, so its folder was empty and went too.
    QVERIFY(!QFileInfo::exists(startMenu() + QStringLiteral("/Quarv")));
    // Version 2.0.0 is still installed, so Windows keeps listing it.
    QVERIFY(uninstallEntryExists());
    QCOMPARE(f->engine->installedVersions().size(), 1);

    f->engine->uninstall();
    QVERIFY(f->recorder->waitFor(QStringLiteral("uninstalled"), 2));
    QVERIFY(!QFileInfo::exists(f->installRoot() + QStringLiteral("/2.0.0")));
    QVERIFY(!uninstallEntryExists());
    // The installer copy is still there, so the installation root stays.
    QVERIFY(QFileInfo::exists(installer.fileName()));

    f->engine->uninstall();
    QVERIFY(f->recorder->waitFor(QStringLiteral("error")));
    QCOMPARE(f->recorder->errors(), QStringList { QStringLiteral("NoInstalledVersion") });

    QVERIFY(installer.remove());
    installVersion(QStringLiteral("3.0.0"), instructions(QStringLiteral("3.0.0")));
    f->engine->refresh();
    QVERIFY(f->recorder->waitFor(QStringLiteral("installedVersionsChanged"), 4));
    f->engine->uninstall();
    QVERIFY(f->recorder->waitFor(QStringLiteral("uninstalled"), 3));
    // Nothing left: the installation root goes too.
    QVERIFY(!QFileInfo::exists(f->installRoot()));
}

void tst_EngineUninstall::unusableInstructions_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file
    QTest::addColumn<QString>("error");
    // A folder without a readable "package.json" is no complete version (a
    // kill while it was unpacked, say): it is not counted.
    const QString none = QStringLiteral("NoInstalledVersion");
    const QString unusable = QStringLiteral("NoUninstallInformation");
    QTest::newRow("no instructions file") << QByteArray() << none;
    QTest::newRow("not JSON") << QByteArray("{ broken") << none;
    QTest::newRow("no program name") << QByteArray(R"({"app_version": "1.0.0"})") << unusable;
    QTest::newRow("zero version") << QByteArray(
            R"({"exe_name": "quarv.exe", "app_version": "0.0.0"})") << unusable;
    // Valid, but far larger than any instructions file: never read whole.
    QTest::newRow("larger than a manifest")
            << QJsonDocument(instructions(QStringLiteral("1.0.0"))).toJson()
                    + QByteArray(5 * 1024 * 1024, ' ')
            << none;
}

void tst_EngineUninstall::unusableInstructions()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, error);

    installVersion(QStringLiteral("1.0.0"), {});
    if (!content.isEmpty()) {
        QFile file(f->installRoot() + QStringLiteral("/1.0.0/package.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QVERIFY(startUninstaller());
    f->engine->uninstall();
    QVERIFY(f->recorder->waitFor(QStringLiteral("error")));
    QCOMPARE(f->recorder->errors(), QStringList { error });
    QVERIFY(QFileInfo::exists(f->installRoot() + QStringLiteral("/1.0.0/plugins/quarv.dll")));
}

// The manifest asks for the Quarv folder to be removed, yet a foreign file in it wins, and the
// flow still ends in "uninstalled". No Quarv.lnk is created here, so a shortcut that is already
// missing is no error either.
void tst_EngineUninstall::keepsFoldersThatHoldUserFiles()
{
    installVersion(QStringLiteral("1.0.0"), instructions(QStringLiteral("1.0.0")));
    QVERIFY(QDir().mkpath(startMenu() + QStringLiteral("/Quarv")));
    QFile userFile(startMenu() + QStringLiteral("/Quarv/mine.txt"));
    QVERIFY(userFile.open(QIODevice::WriteOnly));
    userFile.close();
    QVERIFY(startUninstaller());

    f->engine->uninstall();
    QVERIFY(f->recorder->waitFor(QStringLiteral("uninstalled")));
    QVERIFY(QFileInfo::exists(userFile.fileName()));
    QVERIFY(!QFileInfo::exists(f->installRoot() + QStringLiteral("/1.0.0")));
}

void tst_EngineUninstall::runningProgramFolder_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("within");

    QTest::newRow("the folder itself") << "C:/Quarv/1.0"
                                       << "C:/Quarv/1.0" << true;
    QTest::newRow("below it, other case") << "c:/quarv/1.0/bin"
                                          << "C:/Quarv/1.0" << true;
    // Appending a separator to the folder without a look at its end would give "C:/Quarv/1.0//",
    // which no program path begins with.
    QTest::newRow("trailing separator") << "C:/Quarv/1.0/bin"
                                        << "C:/Quarv/1.0/" << true;
    // As plain text "C:/Quarv/1.0.5" does begin with "C:/Quarv/1.0"; the next character is "." and
    // not a separator, so it is a sibling.
    QTest::newRow("longer name beside it") << "C:/Quarv/1.0.5"
                                           << "C:/Quarv/1.0" << false;
    QTest::newRow("parent") << "C:/Quarv"
                            << "C:/Quarv/1.0" << false;
    // An empty string is a prefix of every path, so it needs an answer of its own: nothing lies
    // within it.
    QTest::newRow("empty folder") << "C:/Quarv"
                                  << "" << false;
}

// The uninstaller leaves alone only the version folder it runs from, not
// one whose name merely begins like it.
void tst_EngineUninstall::runningProgramFolder()
{
    QFETCH(QString, program);
    QFETCH(QString, folder);
    QFETCH(bool, within);
    QCOMPARE(isWithinFolder(program, folder), within);
}

// A file that cannot be deleted (held by the running application, or
// read-only) stops the removal: the flow says so instead of "uninstalled",
// naming what stays of the folder, which was moved aside and is no version
// any more, and the entry stays, so that the removal can be tried again from
// Windows' list, which then removes what stayed and the entry.
void tst_EngineUninstall::incompleteRemovalKeepsEntry()
{
    f->startTest({ { QStringLiteral("registry.reg"), registryWithEntry } });
    QVERIFY(f->isReady());
    installVersion(QStringLiteral("1.0.0"), instructions(QStringLiteral("1.0.0")));
    const QString folder = f->installRoot() + QStringLiteral("/1.0.0");
    auto held = std::make_unique<ImmutableFile>(folder + QStringLiteral("/plugins/quarv.dll"));
    if (!held->isSet())
        QSKIP("no immutable files on this file system");
    QVERIFY(startUninstaller());

    f->engine->uninstall();
    QVERIFY(f->recorder->waitFor(QStringLiteral("error")));
    const QString aside = f->installRoot() + QStringLiteral("/.removing-1.0.0");
    QCOMPARE(f->recorder->errors(),
             QStringList { QStringLiteral("FilesNotRemoved(%1)").arg(aside) });
    QVERIFY(f->settle());
    QCOMPARE(f->recorder->count(QStringLiteral("uninstalled")), 0);
    QVERIFY(uninstallEntryExists());
    QVERIFY(!QFileInfo::exists(folder));
    QCOMPARE(f->engine->installedVersions().size(), 0);

    held->movedTo(aside + QStringLiteral("/plugins/quarv.dll"));
    held.reset();
    f->engine->uninstall();
    QVERIFY(f->recorder->waitFor(QStringLiteral("uninstalled")));
    QVERIFY(!QFileInfo::exists(aside));
    QVERIFY(!uninstallEntryExists());
}

// A removal killed after its version folder was moved aside leaves an entry
// that names no installed version: started again, the uninstaller removes
// what was left and the entry, and reports success, which is the only way
// out of Windows' list.
void tst_EngineUninstall::entryOfARemovedVersionIsRemovable()
{
    f->startTest({ { QStringLiteral("registry.reg"), registryWithEntry } });
    QVERIFY(f->isReady());
    installVersion(QStringLiteral(".removing-1.0.0"), {});
    QVERIFY(startUninstaller());
    QVERIFY(f->engine->installedVersions().isEmpty());

    f->engine->uninstall();
    QVERIFY(f->recorder->waitForOrError(QStringLiteral("uninstalled")));
    QCOMPARE(f->recorder->errors(), QStringList());
    QVERIFY(!uninstallEntryExists());
    QVERIFY(!QFileInfo::exists(f->installRoot()));
}

// A link saved under its passing name by a run that was killed goes with the
// link, so the links' folder can go too.
void tst_EngineUninstall::passingFilesOfLinksGo()
{
    installVersion(QStringLiteral("1.0.0"), instructions(QStringLiteral("1.0.0")));
    const QString links = startMenu() + QStringLiteral("/Quarv");
    QVERIFY(QDir().mkpath(links));
    QVERIFY(writeFileContent(links + QStringLiteral("/Quarv.lnk"), "link"));
    QVERIFY(writeFileContent(links + QStringLiteral("/Quarv.lnk.saving"), "half a link"));
    QVERIFY(startUninstaller());

    f->engine->uninstall();
    QVERIFY(f->recorder->waitFor(QStringLiteral("uninstalled")));
    QVERIFY(!QFileInfo::exists(links));
}

// A removal that leaves a version writes the entry anew for the newest that
// remains, whichever version it named before (an update killed after the
// new version took its name leaves the entry naming the old one).
void tst_EngineUninstall::entryFollowsTheNewestRemainingVersion()
{
    f->startTest({ { QStringLiteral("registry.reg"), registryWithEntry } });
    QVERIFY(f->isReady());
    installVersion(QStringLiteral("1.0.0"), instructions(QStringLiteral("1.0.0")));
    installVersion(QStringLiteral("2.0.0"), instructions(QStringLiteral("2.0.0")));
    installVersion(QStringLiteral("1.5.0"), instructions(QStringLiteral("1.5.0")));
    QVERIFY(startUninstaller());

    f->engine->uninstall();
    QVERIFY(f->recorder->waitFor(QStringLiteral("uninstalled")));
    QCOMPARE(entryValue(u"DisplayVersion"), QStringLiteral("2.0.0"));
    QCOMPARE(entryValue(u"DisplayIcon"),
             QDir::toNativeSeparators(f->installRoot() + QStringLiteral("/2.0.0/quarv.exe")));
}

// The tests need an event loop for the engine's signals but no display, so a core application is
// enough.
QTEST_GUILESS_MAIN(tst_EngineUninstall)
#include "tst_engineuninstall.moc"
