#include "system/installedsoftware.h"
#include "tests/support/simmachine.h"

#include <QtTest>

namespace {

const char uninstall[] = "Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// A REG_EXPAND_SZ value in the Registry Editor's hex(2) notation.
QByteArray expandString(const QString &text)
{
    // Registry strings are UTF-16 in little-endian order, so each unit gives two bytes, low byte
    // first: '%' is 0x25 and becomes 25,00. The NUL added to the text belongs to the stored data
    // and comes out as 00,00.
    QByteArray bytes;
    for (const QChar unit : text + QChar(0)) {
        bytes += QByteArray::number(unit.unicode() & 0xFF, 16).rightJustified(2, '0') + ','
                + QByteArray::number(unit.unicode() >> 8, 16).rightJustified(2, '0') + ',';
    }
    // Drops the comma behind the last byte; the added NUL guarantees that there is one.
    bytes.chop(1);
    return "hex(2):" + bytes;
}

// The name follows uninstall directly because that constant ends with a backslash. The leading
// line break separates the key from the values before it.
QByteArray key(const char *root, const char *name)
{
    return QByteArray("\n[") + root + '\\' + uninstall + name + "]\n";
}

// Programs in all four places the scan looks, with the cases that must not
// be listed or listed once.
QByteArray registryFixture()
{
    // On a 64-bit machine these are the two registry views of HKEY_LOCAL_MACHINE. B-Shared and
    // B-Shared-Copy hold the same name and version, one in each view, and must be listed once.
    const char *machine64 = "HKEY_LOCAL_MACHINE\\SOFTWARE";
    const char *machine32 = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node";
    const char *user = "HKEY_CURRENT_USER\\Software";
    // Three of the user's keys have no usable DisplayName: it is absent, empty or a number.
    // E-UserApp-Again repeats A-UserApp exactly and is dropped, while F-UserApp-Case differs in
    // letter case and stays a program of its own.
    return QByteArray("Windows Registry Editor Version 5.00\n") + key(machine64, "A-Tool64")
            + "\"DisplayName\"=\"Tool 64\"\n\"DisplayVersion\"=\"2.0\"\n"
              "\"Publisher\"=\"Ignored\"\n\"UninstallString\"=\"MsiExec.exe /X{64}\"\n"
            + key(machine64, "B-Shared")
            + "\"DisplayName\"=\"Shared\"\n\"DisplayVersion\"=\"1.0\"\n"
            + key(machine32, "A-Tool32")
            + "\"DisplayName\"=\"Tool 32\"\n\"Comments\"=\"x86 build\"\n"
            + key(machine32, "B-Shared-Copy")
            + "\"DisplayName\"=\"Shared\"\n\"DisplayVersion\"=\"1.0\"\n" + key(user, "A-UserApp")
            + "\"DisplayName\"=\"User App\"\n\"UninstallString\"="
            + expandString(QStringLiteral("%LOCALAPPDATA%\\UserApp\\uninstall.exe")) + '\n'
            + key(user, "B-NoName") + "\"DisplayVersion\"=\"3.0\"\n" + key(user, "C-EmptyName")
            + "\"DisplayName\"=\"\"\n" + key(user, "D-NumberName")
            + "\"DisplayName\"=dword:00000001\n" + key(user, "E-UserApp-Again")
            + "\"DisplayName\"=\"User App\"\n\"UninstallString\"="
            + expandString(QStringLiteral("%LOCALAPPDATA%\\UserApp\\uninstall.exe")) + '\n'
            + key(user, "F-UserApp-Case") + "\"DisplayName\"=\"user app\"\n\"UninstallString\"="
            + expandString(QStringLiteral("%LOCALAPPDATA%\\UserApp\\uninstall.exe")) + '\n';
}

QStringList names(const QList<Model::InstalledSoftware> &programs)
{
    QStringList list;
    for (const Model::InstalledSoftware &program : programs)
        list.append(program.name());
    return list;
}

} // namespace

class TestInstalledSoftware : public QObject
{
    Q_OBJECT

private slots:
    void listing_data();
    void listing();
    void machineSoftware();
    void fields();
    void entriesTheScanSkips();
};

void TestInstalledSoftware::listing_data()
{
    QTest::addColumn<QByteArray>("machine");
    QTest::addColumn<QStringList>("expected");

    const QStringList userPrograms { QStringLiteral("User App"), QStringLiteral("user app") };
    // A fresh machine and the elevation types 1 and 3 give the same list; only type 2, in the
    // later rows, brings in the machine-wide keys.
    QTest::newRow("not elevated: only the current user") << QByteArray("{}") << userPrograms;
    QTest::newRow("limited token") << QByteArray(R"({"elevationType": 3})") << userPrograms;
    QTest::newRow("unsplit administrator token")
            << QByteArray(R"({"elevationType": 1})") << userPrograms;
    // 64-bit view, 32-bit view, then the user's; equal records once.
    QTest::newRow("elevated on 64-bit Windows")
            << QByteArray(R"({"elevationType": 2})")
            << (QStringList { QStringLiteral("Tool 64"), QStringLiteral("Shared"),
                              QStringLiteral("Tool 32") }
                + userPrograms);
    // Both views read the same keys; WOW6432Node is an ordinary key there.
    QTest::newRow("elevated on 32-bit Windows")
            << QByteArray(R"({"elevationType": 2,
                              "isWow64Process2": {"nativeMachine": "x86"},
                              "isWow64Process": {"wow64": false}})")
            << (QStringList { QStringLiteral("Tool 64"), QStringLiteral("Shared") } + userPrograms);
}

void TestInstalledSoftware::listing()
{
    QFETCH(QByteArray, machine);
    QFETCH(QStringList, expected);
    SimMachine sim({ { QStringLiteral("machine.json"), machine },
                     { QStringLiteral("registry.reg"), registryFixture() } });
    QVERIFY(sim.isSeeded());

    QCOMPARE(names(enumerateInstalledSoftware()), expected);
}

// The machine's own programs, never the user's: both views, each program
// once, with or without administrator rights (reading is open to all).
void TestInstalledSoftware::machineSoftware()
{
    for (const QByteArray &machine : { QByteArray(R"({"elevationType": 2})"), QByteArray("{}") }) {
        SimMachine sim({ { QStringLiteral("machine.json"), machine },
                         { QStringLiteral("registry.reg"), registryFixture() } });
        QVERIFY(sim.isSeeded());
        QCOMPARE(names(enumerateMachineSoftware()),
                 (QStringList { QStringLiteral("Tool 64"), QStringLiteral("Shared"),
                                QStringLiteral("Tool 32") }));
    }
}

void TestInstalledSoftware::fields()
{
    SimMachine sim({ { QStringLiteral("machine.json"), R"({"elevationType": 2})" },
                     { QStringLiteral("registry.reg"), registryFixture() } });
    QVERIFY(sim.isSeeded());

    const QList<Model::InstalledSoftware> programs = enumerateInstalledSoftware();
    // Tool 64, Shared, Tool 32, User App and user app, in that order; the indexes below rely on
    // it.
    QCOMPARE(programs.size(), 5);
    // The publisher does not appear in the record: the third field holds the comments, which this
    // key lacks.
    QCOMPARE(programs.at(0),
             Model::InstalledSoftware(QStringLiteral("Tool 64"), QStringLiteral("2.0"), QString(),
                                      QStringLiteral("MsiExec.exe /X{64}")));
    QCOMPARE(programs.at(2),
             Model::InstalledSoftware(QStringLiteral("Tool 32"), QString(),
                                      QStringLiteral("x86 build"), QString()));
    // REG_EXPAND_SZ data is read as stored.
    QCOMPARE(programs.at(3).uninstallString(),
             QStringLiteral("%LOCALAPPDATA%\\UserApp\\uninstall.exe"));
}

// The scan reads "DisplayName" exactly as written, value data into a buffer
// of 32,768 bytes and subkey names into one of 255 characters with the NUL;
// what does not fit is passed over, the rest is listed.
void TestInstalledSoftware::entriesTheScanSkips()
{
    const char *user = "HKEY_CURRENT_USER\\Software";
    const QByteArray longestName(16383, 'x'); // 32,768 bytes with its NUL
    // With its NUL this name fills the 255 characters of the buffer exactly; the next one needs
    // 256.
    const QByteArray keyName254(254, 'k');
    const QByteArray keyName255(255, 'K');
    const QByteArray registry = QByteArray("Windows Registry Editor Version 5.00\n")
            + key(user, "A-LowerCase") + "\"displayname\"=\"Lower case\"\n" + key(user, "B-Longest")
            + "\"DisplayName\"=\"" + longestName + "\"\n" + key(user, "C-TooLong")
            + "\"DisplayName\"=\"" + longestName + "y\"\n" + key(user, keyName254.constData())
            + "\"DisplayName\"=\"Key name 254\"\n" + key(user, keyName255.constData())
            + "\"DisplayName\"=\"Key name 255\"\n";
    SimMachine sim({ { QStringLiteral("registry.reg"), registry } });
    QVERIFY(sim.isSeeded());

    // C-TooLong has one letter more than the longest value and would need 32,770 bytes, so it is
    // missing here, as are the key with the lower-case value name and the one whose own name has
    // 255 characters.
    QCOMPARE(names(enumerateInstalledSoftware()),
             (QStringList { QString::fromLatin1(longestName), QStringLiteral("Key name 254") }));
}

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestInstalledSoftware)
#include "tst_installedsoftware.moc"
