#include "backend/installerbackend.h"
#include "platform/registry.h"
#include "system/installedsoftware.h"
#include "tests/support/simmachine.h"
#include "tests/support/testhost.h"
#include "tests/support/testmanifest.h"

#include <QtTest>

using namespace platform;

namespace {

const char16_t entryPath[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quarv";

Model::Instructions instructions(const QString &installRoot, const QString &version)
{
    return Model::Instructions(installRoot, quarvManifest(version));
}

// A failed read gives a text that no case expects, so the comparison fails and shows it, where an
// empty string could pass for a stored value.
QString readString(const RegKey &key, const char16_t *name)
{
    std::u16string value;
    if (key.readValue(name, &value) != LONG(ERROR_SUCCESS))
        return QStringLiteral("<missing>");
    return QString::fromStdU16String(value);
}

} // namespace

class TestUninstallEntry : public QObject
{
    Q_OBJECT

private slots:
    void firstInstallation();
    void laterVersionReusesTheEntry();
    void registryThatCannotBeOpened();
    void removal_data();
    void removal();
};

void TestUninstallEntry::firstInstallation()
{
    SimMachine sim;
    TestHost host;
    InstallerBackend backend(&host);
    const QString root = sim.filePath(QStringLiteral("Local/Quarv"));

    QVERIFY(backend.writeUninstallEntry(instructions(root, QStringLiteral("1.3.1"))));
    // A machine made without seed files has no Uninstall key yet, so the parent has to be created
    // before the entry.
    QVERIFY(host.deliveredLines().contains(QStringLiteral(
            "RegKey 'Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\' doesn't exist, "
            "creating it")));

    // Opened through the 64-bit view, so a value written to the 32-bit view would not be taken for
    // the right one.
    const RegKey entry(HKEY_CURRENT_USER, entryPath, KEY_READ | KEY_WOW64_64KEY);
    QVERIFY(entry.valid());
    QCOMPARE(readString(entry, u"DisplayIcon"), root + QStringLiteral("/1.3.1/quarv.exe"));
    QCOMPARE(readString(entry, u"DisplayName"), QStringLiteral("Quarv"));
    QCOMPARE(readString(entry, u"DisplayVersion"), QStringLiteral("1.3.1"));
    DWORD version = 0;
    QCOMPARE(entry.readValueDW(u"Version", &version), LONG(ERROR_SUCCESS));
    // The version is packed as major in the top byte, minor in the next and patch in the low 16
    // bits: 1.3.1 is 0x01030001, which is 16973825.
    QCOMPARE(version, DWORD(16973825));
    // The installer copy beside the version folders, with this program's
    // extension (none for the test program).
    QCOMPARE(readString(entry, u"UninstallString"),
             QStringLiteral("\"%1/installer.\" -uninstall").arg(root));

    // Windows now lists the application.
    const QList<Model::InstalledSoftware> programs = enumerateInstalledSoftware();
    QCOMPARE(programs.size(), 1);
    QCOMPARE(programs.first().displayLabel(), QStringLiteral("Quarv (1.3.1)"));
}

void TestUninstallEntry::laterVersionReusesTheEntry()
{
    // The seeded entry is consistent in itself: 1.0.0 packs to 0x01000000. Publisher is there to
    // show that an update is no replacement of the whole key.
    SimMachine sim({ { QStringLiteral("registry.reg"),
                       "Windows Registry Editor Version 5.00\n\n"
                       "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                       "Uninstall\\Quarv]\n"
                       "\"DisplayVersion\"=\"1.0.0\"\n"
                       "\"Version\"=dword:01000000\n"
                       "\"Publisher\"=\"Quarv Software\"\n" } });
    QVERIFY(sim.isSeeded());
    TestHost host;
    InstallerBackend backend(&host);

    QVERIFY(backend.writeUninstallEntry(
            instructions(QStringLiteral("/r"), QStringLiteral("2.1.0"))));
    // The Uninstall key exists this time, so the line about creating it must not appear.
    QVERIFY(host.deliveredLines().isEmpty());
    const RegKey entry(HKEY_CURRENT_USER, entryPath, KEY_READ | KEY_WOW64_64KEY);
    QCOMPARE(readString(entry, u"DisplayVersion"), QStringLiteral("2.1.0"));
    DWORD version = 0;
    QCOMPARE(entry.readValueDW(u"Version", &version), LONG(ERROR_SUCCESS));
    // 2.1.0 packs to 0x02010000, which is 33619968.
    QCOMPARE(version, DWORD(33619968));
    // Values of others are left alone.
    QCOMPARE(readString(entry, u"Publisher"), QStringLiteral("Quarv Software"));
}

void TestUninstallEntry::registryThatCannotBeOpened()
{
    // Seeding succeeds although the text is no registry file; the failure shows up only when the
    // backend opens the key.
    SimMachine sim({ { QStringLiteral("registry.reg"), "not a registry file\n" } });
    QVERIFY(sim.isSeeded());
    TestHost host;
    InstallerBackend backend(&host);

    QVERIFY(!backend.writeUninstallEntry(
            instructions(QStringLiteral("/r"), QStringLiteral("1.0.0"))));
    // The whole list is compared, so the failure must be logged once and nothing else with it.
    QCOMPARE(host.deliveredLines(),
             QStringList { QStringLiteral(
                     "Cannot open Uninstall RegKey "
                     "'Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\' because of "
                     "error 1015") });
}

void TestUninstallEntry::removal_data()
{
    QTest::addColumn<QByteArray>("machine");
    QTest::addColumn<QString>("logLine");

    // An empty JSON object changes nothing about the machine, which then offers RegDeleteKeyExW.
    QTest::newRow("RegDeleteKeyExW")
            << QByteArray("{}") << QStringLiteral("Deleting registry key via RegDeleteKeyExW()");
    // Windows before Vista x64.
    QTest::newRow("RegDeleteKeyW") << QByteArray(R"({"regDeleteKeyExW": {"present": false}})")
                                   << QStringLiteral("Deleting registry key via RegDeleteKeyW()");
}

void TestUninstallEntry::removal()
{
    QFETCH(QByteArray, machine);
    QFETCH(QString, logLine);
    SimMachine sim({ { QStringLiteral("machine.json"), machine } });
    QVERIFY(sim.isSeeded());
    TestHost host;
    InstallerBackend backend(&host);

    // Without an Uninstall key there is nothing to open.
    QVERIFY(!backend.removeUninstallEntry());
    QVERIFY(host.deliveredLines().isEmpty());

    QVERIFY(backend.writeUninstallEntry(
            instructions(QStringLiteral("/r"), QStringLiteral("1.0.0"))));
    QVERIFY(backend.removeUninstallEntry());
    QVERIFY(host.deliveredLines().endsWith(logLine));
    QVERIFY(!RegKey(HKEY_CURRENT_USER, entryPath, KEY_READ | KEY_WOW64_64KEY).valid());
    QVERIFY(RegKey(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                   KEY_READ | KEY_WOW64_64KEY)
                    .valid());

    // An entry that is gone already: still true.
    QVERIFY(backend.removeUninstallEntry());

    // An entry that the call cannot delete (one with a subkey: neither call
    // deletes a tree) stays, and says so.
    QVERIFY(backend.writeUninstallEntry(
            instructions(QStringLiteral("/r"), QStringLiteral("1.0.0"))));
    RegKey entry(HKEY_CURRENT_USER, entryPath, KEY_ALL_ACCESS | KEY_WOW64_64KEY);
    QCOMPARE(entry.createKey(u"Kept", KEY_ALL_ACCESS | KEY_WOW64_64KEY), LONG(ERROR_SUCCESS));
    QVERIFY(!backend.removeUninstallEntry());
    QVERIFY(host.deliveredLines().last().startsWith(
            QStringLiteral("Cannot delete Uninstall RegKey 'Quarv' because of error ")));
    QVERIFY(RegKey(HKEY_CURRENT_USER, entryPath, KEY_READ | KEY_WOW64_64KEY).valid());
}

QTEST_GUILESS_MAIN(TestUninstallEntry)
#include "tst_uninstallentry.moc"
