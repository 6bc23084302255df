// The registry calls over the simulated machine: names, views, rights,
// buffers, a broken registry file and several writers at once.
#include "platform/lifetimebound.h"
#include "platform/modules.h"
#include "platform/registry.h"
#include "platform/sim/machinefolder.h"
#include "platform/sim/registryadmin.h"
#include "platform/sim/registrystore.h"
#include "tests/support/simmachine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

// Type 2 is the "full" row of localMachineWritesNeedElevation_data, the one that may write to
// HKEY_LOCAL_MACHINE. init() uses it so that tests start out with that right.
const char kElevated64[] = R"({"elevationType": 2})";
// The newer WOW64 query is absent and the older one answers false, so nothing marks the process as
// 32-bit on 64-bit Windows. The views tests therefore expect a single, unredirected view.
const char kElevated32[] = R"({"elevationType": 2, "isWow64Process2": {"present": false},
                               "isWow64Process": {"wow64": false}})";

// Truncates and rewrites the same file rather than replacing it, which the edit-in-place tests
// depend on. The bytes are flushed when the QFile goes out of scope, so the caller's next registry
// call can read them. A failing QVERIFY leaves only this helper; the calling test carries on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened gives the same empty result as an empty file, so compare it with
// content that is known not to be empty.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const char16_t *wide(const QString &text QUARV_LIFETIMEBOUND)
{
    return reinterpret_cast<const char16_t *>(text.utf16());
}

// Every error reads as "does not exist", so a false result alone does not tell a missing key from
// a refused or failed open.
bool keyExists(HKEY root, const QString &path, REGSAM view)
{
    return RegKey().open(root, wide(path), KEY_READ | view) == ERROR_SUCCESS;
}

// The child process of concurrentWritersLoseNothing: two threads writing
// count values named prefix-N, every write a separate change of the file.
int writeValues(const QString &prefix, int count)
{
    std::atomic<int> failures { 0 };
    // Each thread opens a handle of its own. The shared failure counter is atomic because both
    // threads may raise it at once.
    auto write = [&](int first) {
        RegKey key;
        if (key.create(HKEY_CURRENT_USER, u"Software\\Concurrent", KEY_ALL_ACCESS)
            != ERROR_SUCCESS) {
            ++failures;
            return;
        }
        // Steps of two keep the threads on separate names: with a count of 60, the first writes 0,
        // 2 up to 58 and the second 1, 3 up to 59.
        for (int i = first; i < count; i += 2) {
            const QString name = prefix + QLatin1Char('-') + QString::number(i);
            if (key.writeValue(wide(name), DWORD(i)) != ERROR_SUCCESS)
                ++failures;
        }
    };
    std::thread even(write, 0);
    std::thread odd(write, 1);
    // Both threads must have ended before the counter is judged, and a std::thread destroyed while
    // still joinable would terminate the process.
    even.join();
    odd.join();
    return failures == 0 ? 0 : 1;
}

// The child process of crashDuringChangeLosesNothing: dies in the middle of
// a change, holding the lock, with half a new registry written.
int crashWhileWriting()
{
    QLockFile lock(sim::registryFilePath() + QStringLiteral(".lock"));
    if (!lock.lock())
        return 1;
    // QSaveFile collects its output in a temporary file and puts it in place of the target only on
    // commit(), which is never reached here. The real registry file must therefore stay as it was.
    QSaveFile file(sim::registryFilePath());
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Hal");
    // Pushes the half-written text out of the process's buffer, so that the partial file really
    // exists when the process dies.
    file.flush();
    // _exit() runs no destructors. A normal return would let QLockFile remove its lock file and
    // QSaveFile discard its temporary file, and nothing would be left of the interrupted change.
    // Code 3 differs from the 1 returned when the setup fails.
    _exit(3);
}

} // namespace

class TestRegistry : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before every test function and again for each data row, so no row sees
    // keys left by another.
    void init();
    void namesIgnoreCaseAndKeepIt();
    void namesWithLineBreaksAreRefused();
    void keysDeeperThanWindowsAllowsAreRefused();
    void views_data();
    void views();
    void deleteKeyRefusesKeyWithSubkeys();
    void shortBuffersAndEnumeration();
    void localMachineWritesNeedElevation_data();
    void localMachineWritesNeedElevation();
    void handleRightsAndValidity();
    void handlesSeeOtherWriters();
    void quickEditsInPlaceAreSeen();
    void settledFileEditedInPlaceIsSeen();
    void uninstallEntryRoundTrip();
    void brokenFileIsNeverOverwritten();
    void concurrentWritersLoseNothing();
    void crashDuringChangeLosesNothing();
    void lockAndFolderFailuresSayWhy();

private:
    void seedMachine(const QByteArray &machineJson);
    // Replaced in init(), so each test works on its own machine folder. It must be set before
    // seedMachine() is called.
    std::unique_ptr<SimMachine> m_machine;
};

void TestRegistry::init()
{
    // Assigning without this reset would construct the new machine while the old one still
    // existed, and the old one's destructor would then run last.
    m_machine.reset(); // the previous machine's folder goes first
    m_machine = std::make_unique<SimMachine>(
            QMap<QString, QByteArray> { { QStringLiteral("machine.json"), kElevated64 } });
    QVERIFY(m_machine->isSeeded());
}

// Replaces machine.json as a whole and leaves the rest of the folder alone. Settings that the new
// text omits are gone, including the elevation type written by init(). Tests call it after the
// machine is set up, so they rely on the new settings taking effect without a new SimMachine.
void TestRegistry::seedMachine(const QByteArray &machineJson)
{
    writeFile(m_machine->filePath(QStringLiteral("machine.json")), machineJson);
}

void TestRegistry::namesIgnoreCaseAndKeepIt()
{
    RegKey key;
    DWORD disposition = 0;
    QCOMPARE(key.create(HKEY_CURRENT_USER, u"Software\\MixedCase\\Sub", KEY_ALL_ACCESS,
                        &disposition),
             ERROR_SUCCESS);
    QCOMPARE(disposition, REG_CREATED_NEW_KEY);
    QCOMPARE(key.writeValue(u"DisplayName", u"first"), ERROR_SUCCESS);
    // The second write must replace the data of the first and keep its spelling. The checks below
    // expect one value, named DisplayName, that holds "second".
    QCOMPARE(key.writeValue(u"DISPLAYNAME", u"second"), ERROR_SUCCESS);

    RegKey other;
    QCOMPARE(other.create(HKEY_CURRENT_USER, u"SOFTWARE\\mixedcase\\SUB", KEY_ALL_ACCESS,
                          &disposition),
             ERROR_SUCCESS);
    QCOMPARE(disposition, REG_OPENED_EXISTING_KEY);
    std::u16string text;
    QCOMPARE(other.readValue(u"displayname", &text), ERROR_SUCCESS);
    QVERIFY(text == u"second");

    // Enumeration shows the names as first created.
    char16_t name[32];
    DWORD length = 32;
    QCOMPARE(RegEnumValueW(other.handle(), 0, name, &length, nullptr, nullptr, nullptr, nullptr),
             ERROR_SUCCESS);
    QVERIFY(std::u16string(name) == u"DisplayName");
    DWORD valueCount = 0;
    QCOMPARE(RegQueryInfoKeyW(other.handle(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              &valueCount, nullptr, nullptr, nullptr, nullptr),
             ERROR_SUCCESS);
    QCOMPARE(valueCount, DWORD(1));
    RegKey software(HKEY_CURRENT_USER, u"software", KEY_READ);
    // The previous call replaced the 32 with 11, the length of "DisplayName", so the room in the
    // buffer has to be stated again.
    length = 32;
    QCOMPARE(RegEnumKeyExW(software.handle(), 0, name, &length, nullptr, nullptr, nullptr, nullptr),
             ERROR_SUCCESS);
    QVERIFY(std::u16string(name) == u"MixedCase");
}

// The registry file has one line a key or value; a name with a line break
// would leave a file that no longer parses.
void TestRegistry::namesWithLineBreaksAreRefused()
{
    RegKey key;
    QCOMPARE(key.create(HKEY_CURRENT_USER, u"Software\\Line\nBreak", KEY_ALL_ACCESS),
             ERROR_INVALID_PARAMETER);
    QCOMPARE(key.create(HKEY_CURRENT_USER, u"Software\\Plain", KEY_ALL_ACCESS), ERROR_SUCCESS);
    QCOMPARE(key.writeValue(u"Carriage\rReturn", u"value"), ERROR_INVALID_PARAMETER);
    // This write and the read after it also show that the two refused names left nothing behind: a
    // file that no longer parses would make both fail.
    QCOMPARE(key.writeValue(u"Name", u"value"), ERROR_SUCCESS);
    std::u16string text;
    QCOMPARE(RegKey(HKEY_CURRENT_USER, u"Software\\Plain", KEY_READ).readValue(u"Name", &text),
             ERROR_SUCCESS);
}

// Windows keeps at most 512 levels below a root key.
void TestRegistry::keysDeeperThanWindowsAllowsAreRefused()
{
    // Builds 512 components: the first "k" plus 511 times "\k", which is 1023 characters. The
    // limit is thus met exactly, and one more component exceeds it.
    QString path = QStringLiteral("k");
    for (int level = 2; level <= 512; ++level)
        path += QStringLiteral("\\k");
    RegKey deepest;
    QCOMPARE(deepest.create(HKEY_CURRENT_USER, wide(path), KEY_ALL_ACCESS), ERROR_SUCCESS);
    RegKey below;
    // The depth counts from the root key, not from the handle passed in. A single "k" below the
    // deepest key is already level 513.
    QCOMPARE(below.create(deepest.handle(), u"k", KEY_ALL_ACCESS), ERROR_INVALID_PARAMETER);
    QCOMPARE(below.create(HKEY_CURRENT_USER, wide(path + QStringLiteral("\\k")), KEY_ALL_ACCESS),
             ERROR_INVALID_PARAMETER);
    // Opening a path that is too deep reports a bad parameter rather than a missing key, so the
    // depth is judged before the lookup.
    QCOMPARE(below.open(HKEY_CURRENT_USER, wide(path + QStringLiteral("\\k")), KEY_READ),
             ERROR_INVALID_PARAMETER);
    QVERIFY(keyExists(HKEY_CURRENT_USER, path, 0));
}

// storedPath is where the key must appear in the 64-bit view, which shows the redirected branch
// under its own name. The two seenIn columns tell whether the unredirected path
// SOFTWARE\Vendor\App finds the key in each view.
void TestRegistry::views_data()
{
    QTest::addColumn<QByteArray>("machine");
    QTest::addColumn<bool>("localMachine");
    QTest::addColumn<int>("createView");
    QTest::addColumn<QString>("storedPath");
    QTest::addColumn<bool>("seenIn64");
    QTest::addColumn<bool>("seenIn32");

    const QByteArray x64(kElevated64);
    const QByteArray x86(kElevated32);
    const QString redirected = QStringLiteral("SOFTWARE\\WOW6432Node\\Vendor\\App");
    const QString plain = QStringLiteral("SOFTWARE\\Vendor\\App");
    const int v32 = int(KEY_WOW64_32KEY);
    const int v64 = int(KEY_WOW64_64KEY);
    QTest::newRow("64-bit HKLM, 32-bit view") << x64 << true << v32 << redirected << false << true;
    // A view of 0 must behave like the 32-bit one on a 64-bit machine, because the simulated
    // process counts as a 32-bit process there.
    QTest::newRow("64-bit HKLM, default view") << x64 << true << 0 << redirected << false << true;
    QTest::newRow("64-bit HKLM, 64-bit view") << x64 << true << v64 << plain << true << false;
    QTest::newRow("64-bit HKCU, 32-bit view") << x64 << false << v32 << plain << true << true;
    QTest::newRow("64-bit HKCU, 64-bit view") << x64 << false << v64 << plain << true << true;
    // On a 32-bit machine both flags are accepted but lead to the same key, so a key created with
    // either is seen with either.
    QTest::newRow("32-bit HKLM, 32-bit view") << x86 << true << v32 << plain << true << true;
    QTest::newRow("32-bit HKLM, 64-bit view") << x86 << true << v64 << plain << true << true;
}

// 64-bit Windows shows a 32-bit process HKLM\SOFTWARE\WOW6432Node as its
// HKLM\SOFTWARE; HKCU\Software and 32-bit Windows have one view only.
void TestRegistry::views()
{
    QFETCH(QByteArray, machine);
    QFETCH(bool, localMachine);
    QFETCH(int, createView);
    QFETCH(QString, storedPath);
    QFETCH(bool, seenIn64);
    QFETCH(bool, seenIn32);
    seedMachine(machine);
    const HKEY root = localMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    const QString path = QStringLiteral("SOFTWARE\\Vendor\\App");

    RegKey key;
    QCOMPARE(key.create(root, wide(path), KEY_ALL_ACCESS | REGSAM(createView)), ERROR_SUCCESS);
    QCOMPARE(key.writeValue(u"Name", u"value"), ERROR_SUCCESS);
    // Looking through the 64-bit view finds the place where the key is really kept. In the first
    // row that is SOFTWARE\WOW6432Node\Vendor\App, while the plain path exists in the 32-bit view
    // only.
    QVERIFY(keyExists(root, storedPath, KEY_WOW64_64KEY));
    QCOMPARE(keyExists(root, path, KEY_WOW64_64KEY), seenIn64);
    QCOMPARE(keyExists(root, path, KEY_WOW64_32KEY), seenIn32);
    QCOMPARE(keyExists(root, path, 0), seenIn32);
    // Redirection must happen once; applied twice, it would nest one WOW6432Node inside another.
    QVERIFY(!keyExists(root, QStringLiteral("SOFTWARE\\WOW6432Node\\WOW6432Node"),
                       KEY_WOW64_32KEY));
    // One view at a time.
    QCOMPARE(RegKey().open(root, wide(path), KEY_READ | KEY_WOW64_32KEY | KEY_WOW64_64KEY),
             ERROR_INVALID_PARAMETER);
    QCOMPARE(RegDeleteKeyExW(root, wide(path), KEY_WOW64_32KEY | KEY_WOW64_64KEY, 0),
             ERROR_INVALID_PARAMETER);

    // Deletion goes through the same view.
    key.close();
    QCOMPARE(RegDeleteKeyExW(root, wide(path), REGSAM(createView), 0), ERROR_SUCCESS);
    // Checked at the stored path, because a deletion that went to the wrong view would leave the
    // key there.
    QVERIFY(!keyExists(root, storedPath, KEY_WOW64_64KEY));
}

void TestRegistry::deleteKeyRefusesKeyWithSubkeys()
{
    RegKey key;
    QCOMPARE(key.create(HKEY_CURRENT_USER, u"Software\\Parent\\Child", KEY_ALL_ACCESS),
             ERROR_SUCCESS);
    key.close();

    // RegDeleteKeyExW takes only a key without subkeys. The parent can go once Child is deleted,
    // and deleting it a second time reports that it is missing.
    QCOMPARE(RegDeleteKeyExW(HKEY_CURRENT_USER, u"Software\\Parent", KEY_WOW64_64KEY, 0),
             ERROR_ACCESS_DENIED);
    QVERIFY(keyExists(HKEY_CURRENT_USER, QStringLiteral("Software\\Parent\\Child"), 0));
    QCOMPARE(RegDeleteKeyExW(HKEY_CURRENT_USER, u"Software\\Parent\\Child", KEY_WOW64_64KEY, 0),
             ERROR_SUCCESS);
    QCOMPARE(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Parent"), ERROR_SUCCESS);
    QCOMPARE(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Parent"), ERROR_FILE_NOT_FOUND);

    // The tree deletion takes everything below.
    QCOMPARE(key.create(HKEY_CURRENT_USER, u"Software\\Tree\\A\\B", KEY_ALL_ACCESS), ERROR_SUCCESS);
    // The handle in key still has Software\Tree\A\B open here; the tree is deleted all the same.
    QCOMPARE(RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\Tree"), ERROR_SUCCESS);
    QVERIFY(!keyExists(HKEY_CURRENT_USER, QStringLiteral("Software\\Tree"), 0));
}

void TestRegistry::shortBuffersAndEnumeration()
{
    RegKey parent;
    QCOMPARE(parent.create(HKEY_CURRENT_USER, u"Software\\Enum", KEY_ALL_ACCESS), ERROR_SUCCESS);
    // This order differs from both the sorted one, alpha, Beta, Gamma, and the one by character
    // code, Beta, Gamma, alpha. The check below can thus tell the three apart.
    for (const char16_t *name : { u"Gamma", u"alpha", u"Beta" })
        QCOMPARE(RegKey().create(parent.handle(), name, KEY_WRITE), ERROR_SUCCESS);
    // Zeta is created before Alef, so an enumeration that sorted values by name would give them
    // the other way round.
    QCOMPARE(parent.writeValue(u"Zeta", u"last letter"), ERROR_SUCCESS);
    QCOMPARE(parent.writeValue(u"Alef", DWORD(7)), ERROR_SUCCESS);

    DWORD subKeys = 0, maxSubKey = 0, values = 0, maxValueName = 0, maxValue = 0;
    char16_t className[260];
    DWORD classLength = 260;
    QCOMPARE(RegQueryInfoKeyW(parent.handle(), className, &classLength, nullptr, &subKeys,
                              &maxSubKey, nullptr, &values, &maxValueName, &maxValue, nullptr,
                              nullptr),
             ERROR_SUCCESS);
    QCOMPARE(classLength, DWORD(0));
    QCOMPARE(subKeys, DWORD(3));
    // Name lengths count characters without the NUL: 5 for "Gamma" and "alpha", 4 for both value
    // names. The data length counts bytes with the NUL: "last letter" has 11 characters, so 12
    // times 2 gives 24.
    QCOMPARE(maxSubKey, DWORD(5));
    QCOMPARE(values, DWORD(2));
    QCOMPARE(maxValueName, DWORD(4));
    QCOMPARE(maxValue, DWORD(sizeof(u"last letter")));

    // Subkeys come sorted ignoring case; the name needs room for its NUL.
    char16_t name[16];
    // Five characters hold "alpha" but not its NUL, so the call must fail; six would be enough.
    DWORD length = 5;
    QCOMPARE(RegEnumKeyExW(parent.handle(), 0, name, &length, nullptr, nullptr, nullptr, nullptr),
             ERROR_MORE_DATA);
    QStringList names;
    for (DWORD i = 0;; ++i) {
        // The length is room on the way in and name length on the way out. Without the reset, each
        // round would offer only as much room as the previous name was long.
        length = 16;
        const LONG result = RegEnumKeyExW(parent.handle(), i, name, &length, nullptr, nullptr,
                                          nullptr, nullptr);
        // This is the only regular way out of the loop. Any other error fails the comparison below
        // and ends the test instead of looping on.
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        QCOMPARE(result, ERROR_SUCCESS);
        QCOMPARE(length, DWORD(std::u16string(name).size()));
        names << QString::fromUtf16(name);
    }
    QCOMPARE(names,
             QStringList(
                     { QStringLiteral("alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma") }));

    // Values come in the order they were created.
    BYTE data[8];
    DWORD type = 0;
    DWORD size = sizeof(data);
    length = 16;
    // The 24 bytes of data do not fit into 8. The call fails but still reports the size needed, so
    // that a caller can allocate and ask again.
    QCOMPARE(RegEnumValueW(parent.handle(), 0, name, &length, nullptr, &type, data, &size),
             ERROR_MORE_DATA);
    QCOMPARE(size, DWORD(sizeof(u"last letter")));
    size = 0;
    length = 16;
    // With no data buffer the call is a question about the size, which succeeds even though the
    // size passed in is 0.
    QCOMPARE(RegEnumValueW(parent.handle(), 0, name, &length, nullptr, &type, nullptr, &size),
             ERROR_SUCCESS);
    QCOMPARE(size, DWORD(sizeof(u"last letter")));
    QVERIFY(std::u16string(name) == u"Zeta");
    size = sizeof(data);
    length = 16;
    QCOMPARE(RegEnumValueW(parent.handle(), 1, name, &length, nullptr, &type, data, &size),
             ERROR_SUCCESS);
    QVERIFY(std::u16string(name) == u"Alef");
    QCOMPARE(type, REG_DWORD);
    QCOMPARE(size, DWORD(4));
    length = 16;
    QCOMPARE(RegEnumValueW(parent.handle(), 2, name, &length, nullptr, nullptr, nullptr, nullptr),
             ERROR_NO_MORE_ITEMS);

    // Querying by name follows the same rule as enumerating: too little room gives ERROR_MORE_DATA
    // along with the full size.
    size = 4;
    QCOMPARE(RegQueryValueExW(parent.handle(), u"Zeta", nullptr, &type, data, &size),
             ERROR_MORE_DATA);
    QCOMPARE(size, DWORD(sizeof(u"last letter")));
    QCOMPARE(RegQueryValueExW(parent.handle(), u"Missing", nullptr, &type, data, &size),
             ERROR_FILE_NOT_FOUND);
}

// Types 1 to 3 are the Windows TOKEN_ELEVATION_TYPE values. Only "full" may write; "default" and
// "limited" are refused, as is a token whose type cannot be read.
void TestRegistry::localMachineWritesNeedElevation_data()
{
    QTest::addColumn<int>("elevationType");
    QTest::addColumn<bool>("mayWrite");
    QTest::newRow("unreadable token") << 0 << false;
    QTest::newRow("default") << 1 << false;
    QTest::newRow("full") << 2 << true;
    QTest::newRow("limited") << 3 << false;
}

void TestRegistry::localMachineWritesNeedElevation()
{
    QFETCH(int, elevationType);
    QFETCH(bool, mayWrite);
    seedMachine(QStringLiteral(R"({"elevationType": %1})").arg(elevationType).toUtf8());
    QTemporaryDir files;
    const QString seed = files.filePath(QStringLiteral("seed.reg"));
    writeFile(seed,
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Existing]\r\n\"Name\"=\"value\"\r\n");
    QString error;
    // The import is not bound by the elevation that the calls below are tested for: it must
    // succeed in every row, so that the rows without the right have a key to read and to fail on.
    QVERIFY2(sim::importRegistryFile(seed, &error), qPrintable(error));
    const LONG expected = mayWrite ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
    const REGSAM view = KEY_WOW64_64KEY;

    // Reading is open to everyone.
    RegKey reader;
    QCOMPARE(reader.open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Existing", KEY_READ | view),
             ERROR_SUCCESS);
    std::u16string text;
    QCOMPARE(reader.readValue(u"Name", &text), ERROR_SUCCESS);

    RegKey writer;
    // The refusal comes when the key is opened with write access, not at the first write.
    QCOMPARE(writer.open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Existing", KEY_ALL_ACCESS | view),
             expected);
    QCOMPARE(writer.create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\New", KEY_WRITE | view), expected);
    // Asking only for KEY_READ does not help, because creating the key is itself a change below
    // HKEY_LOCAL_MACHINE.
    QCOMPARE(writer.create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\New2", KEY_READ | view), expected);
    // A root key is used without being opened first, so the right has to be checked at the write
    // itself. The four bytes are the little-endian DWORD 1.
    QCOMPARE(RegSetValueExW(HKEY_LOCAL_MACHINE, u"Top", 0, REG_DWORD,
                            reinterpret_cast<const BYTE *>("\1\0\0\0"), 4),
             expected);
    QCOMPARE(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Existing", view, 0), expected);
    // The return codes alone would not show whether the file changed. Where writing is refused,
    // Existing must still be there and New must not.
    QCOMPARE(keyExists(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Existing"), view), !mayWrite);
    QCOMPARE(keyExists(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\New"), view), mayWrite);

    // The current user's keys need no elevation.
    QCOMPARE(writer.create(HKEY_CURRENT_USER, u"Software\\Mine", KEY_ALL_ACCESS), ERROR_SUCCESS);
    QCOMPARE(writer.writeValue(u"Name", u"value"), ERROR_SUCCESS);
}

void TestRegistry::handleRightsAndValidity()
{
    RegKey key;
    QCOMPARE(key.create(HKEY_CURRENT_USER, u"Software\\Rights", KEY_ALL_ACCESS), ERROR_SUCCESS);
    QCOMPARE(key.writeValue(u"Name", u"value"), ERROR_SUCCESS);

    RegKey readOnly(HKEY_CURRENT_USER, u"Software\\Rights", KEY_READ);
    QVERIFY(readOnly.valid());
    // Rights belong to the handle, not to the key: the same key accepted a write through the other
    // handle just before.
    QCOMPARE(readOnly.writeValue(u"Name", u"other"), ERROR_ACCESS_DENIED);
    QCOMPARE(readOnly.deleteValue(u"Name"), ERROR_ACCESS_DENIED);
    // Creating a subkey needs the right on the parent handle, even if the new key is only to be
    // read.
    QCOMPARE(readOnly.createKey(u"Sub", KEY_READ), ERROR_ACCESS_DENIED);
    RegKey writeOnly(HKEY_CURRENT_USER, u"Software\\Rights", KEY_WRITE);
    std::u16string text;
    QCOMPARE(writeOnly.readValue(u"Name", &text), ERROR_ACCESS_DENIED);

    // Typed reads refuse other types and leave their output alone.
    DWORD number = 42;
    QCOMPARE(key.readValueDW(u"Name", &number), ERROR_UNSUPPORTED_TYPE);
    QCOMPARE(number, DWORD(42));

    // A closed handle is invalid from then on; moving hands the key over.
    const HKEY handle = key.handle();
    // The raw handle value was copied before the move. It must now belong to moved alone, and the
    // copy must stop working once moved is closed.
    RegKey moved(std::move(key));
    QVERIFY(!key.valid());
    QCOMPARE(moved.handle(), handle);
    moved.close();
    QCOMPARE(RegCloseKey(handle), ERROR_INVALID_HANDLE);
    QCOMPARE(RegQueryValueExW(handle, u"Name", nullptr, nullptr, nullptr, nullptr),
             ERROR_INVALID_HANDLE);
    // Root keys are predefined, so closing one succeeds even though no call opened it.
    QCOMPARE(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    // The missing result pointer is reported in preference to the missing key, which would give
    // ERROR_FILE_NOT_FOUND.
    QCOMPARE(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Missing", 0, KEY_READ, nullptr),
             ERROR_INVALID_PARAMETER);
}

// A handle refers to its key in the shared file: it sees other writers'
// values, and ERROR_KEY_DELETED once someone deleted the key.
void TestRegistry::handlesSeeOtherWriters()
{
    RegKey key;
    QCOMPARE(key.create(HKEY_CURRENT_USER, u"Software\\Shared", KEY_ALL_ACCESS), ERROR_SUCCESS);
    QTemporaryDir files;
    const QString change = files.filePath(QStringLiteral("change.reg"));
    writeFile(change,
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_CURRENT_USER\\Software\\Shared]\n\"FromOutside\"=dword:00000005\n");
    QString error;
    // The import goes by file and key path, not through the open handle, and so plays the part of
    // another writer.
    QVERIFY2(sim::importRegistryFile(change, &error), qPrintable(error));
    DWORD number = 0;
    QCOMPARE(key.readValueDW(u"FromOutside", &number), ERROR_SUCCESS);
    QCOMPARE(number, DWORD(5));

    bool deleted = false;
    QVERIFY2(sim::deleteRegistryKeyTree(QStringLiteral("HKEY_CURRENT_USER\\Software\\Shared"),
                                        &error, &deleted),
             qPrintable(error));
    // Checked as well as the return value, so that a call which succeeded without deleting
    // anything would fail the test.
    QVERIFY(deleted);
    // The handle remembers that its key existed. ERROR_FILE_NOT_FOUND would wrongly suggest that
    // only the value is missing.
    QCOMPARE(key.readValueDW(u"FromOutside", &number), ERROR_KEY_DELETED);
    QCOMPARE(key.writeValue(u"Late", DWORD(1)), ERROR_KEY_DELETED);
}

// Edits in place that keep the file's size follow each other faster than
// file time stamps advance on many systems (a jiffy or more); each one is
// seen at once all the same.
void TestRegistry::quickEditsInPlaceAreSeen()
{
    for (int i = 0; i < 200; ++i) {
        // Neighbouring rounds always differ, even at the wrap from z to a after 26 rounds. An
        // answer left over from the round before would show the wrong letter, while the file's
        // size stays the same throughout.
        const char letter = char('a' + i % 26);
        writeFile(sim::registryFilePath(),
                  QByteArray("Windows Registry Editor Version 5.00\n\n"
                             "[HKEY_CURRENT_USER\\Software\\Edited]\n\"Letter\"=\"")
                          + letter + "\"\n");
        std::u16string text;
        QCOMPARE(RegKey(HKEY_CURRENT_USER, u"Software\\Edited", KEY_READ)
                         .readValue(u"Letter", &text),
                 ERROR_SUCCESS);
        QCOMPARE(QString::fromStdU16String(text), QString(QLatin1Char(letter)));
    }
}

// A file read long after its last change is trusted until its stamp
// changes; an edit in place that keeps its size and puts its modification
// time back still shows in the stamp, and is seen.
void TestRegistry::settledFileEditedInPlaceIsSeen()
{
    const QString path = sim::registryFilePath();
    const QByteArray text("Windows Registry Editor Version 5.00\n\n"
                          "[HKEY_CURRENT_USER\\Software\\Edited]\n\"Letter\"=\"a\"\n");
    writeFile(path, text);
    // Opened for reading and writing so that the content is not truncated. The later change goes
    // through this same open file and touches a single byte.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
    // Past the file system's time stamp step, the stamp alone answers.
    QTest::qWait(250);
    std::u16string letter;
    // This read takes place well after the write, so it is the one whose result may be kept for as
    // long as the stamp stays the same.
    QCOMPARE(RegKey(HKEY_CURRENT_USER, u"Software\\Edited", KEY_READ).readValue(u"Letter", &letter),
             ERROR_SUCCESS);
    QVERIFY(letter == u"a");

    // The text ends in the letter, a quote and a line feed, so the letter is the third byte from
    // the end.
    QVERIFY(file.seek(text.size() - 3));
    QCOMPARE(file.write("b"), qint64(1));
    QVERIFY(file.flush());
    // The array takes the access time first and the modification time second. Putting them back
    // hides the edit from a check of size and modification time, but the system updates the file's
    // status change time on the write and on this call, and utimensat() cannot set that one.
    const timespec times[2] = { before.st_atim, before.st_mtim };
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    QCOMPARE(RegKey(HKEY_CURRENT_USER, u"Software\\Edited", KEY_READ).readValue(u"Letter", &letter),
             ERROR_SUCCESS);
    QVERIFY(letter == u"b");
}

// The installer's uninstall entry: the parent path ends in a backslash, is
// created when missing, and the entry is deleted through a read-only parent.
void TestRegistry::uninstallEntryRoundTrip()
{
    const char16_t *parentPath = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    HKEY parent = nullptr;
    QCOMPARE(RegOpenKeyExW(HKEY_CURRENT_USER, parentPath, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                           &parent),
             ERROR_FILE_NOT_FOUND);
    // One call must create all the missing levels of the path. The trailing backslash must not
    // count as a further, empty key name.
    QCOMPARE(RegCreateKeyExW(HKEY_CURRENT_USER, parentPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &parent, nullptr),
             ERROR_SUCCESS);
    HKEY entry = nullptr;
    QCOMPARE(RegCreateKeyExW(parent, u"Quarv", 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_WRITE | KEY_WOW64_64KEY, nullptr, &entry, nullptr),
             ERROR_SUCCESS);
    const std::u16string name = u"Quarv";
    // The size is in bytes and includes the NUL: (5 + 1) * 2 = 12 for "Quarv".
    QCOMPARE(RegSetValueExW(entry, u"DisplayName", 0, REG_SZ,
                            reinterpret_cast<const BYTE *>(name.c_str()),
                            DWORD((name.size() + 1) * 2)),
             ERROR_SUCCESS);
    QCOMPARE(RegCloseKey(entry), ERROR_SUCCESS);
    QCOMPARE(RegCloseKey(parent), ERROR_SUCCESS);

    // Written through the 64-bit view and read through the 32-bit one: below HKEY_CURRENT_USER
    // both must reach the same entry.
    RegKey check(HKEY_CURRENT_USER,
                 u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quarv",
                 KEY_READ | KEY_WOW64_32KEY);
    std::u16string text;
    QCOMPARE(check.readValue(u"DisplayName", &text), ERROR_SUCCESS);
    QVERIFY(text == name);

    QCOMPARE(RegOpenKeyExW(HKEY_CURRENT_USER, parentPath, 0, KEY_READ | KEY_WOW64_64KEY, &parent),
             ERROR_SUCCESS);
    using RegDeleteKeyExWFunction = LONG(QUARV_WINAPI *)(HKEY, LPCWSTR, REGSAM, DWORD);
    // The function is looked up at run time because a Windows may lack it, as the end of this test
    // simulates. The alias must match its signature and calling convention exactly, since the cast
    // checks neither.
    const auto deleteKey = reinterpret_cast<RegDeleteKeyExWFunction>(
            GetProcAddress(GetModuleHandleW(u"advapi32"), "RegDeleteKeyExW"));
    QVERIFY(deleteKey);
    QCOMPARE(deleteKey(parent, u"Quarv", KEY_WOW64_64KEY, 0), ERROR_SUCCESS);
    QCOMPARE(deleteKey(parent, u"Quarv", KEY_WOW64_64KEY, 0), ERROR_FILE_NOT_FOUND);
    QCOMPARE(RegCloseKey(parent), ERROR_SUCCESS);

    // A Windows without RegDeleteKeyExW.
    seedMachine(R"({"regDeleteKeyExW": {"present": false}})");
    QVERIFY(!GetProcAddress(GetModuleHandleW(u"advapi32.dll"), "RegDeleteKeyExW"));
}

// A registry file that does not parse makes every call fail and is never
// replaced; once repaired, the registry works again.
void TestRegistry::brokenFileIsNeverOverwritten()
{
    // In the file the path has a single backslash before the U, where the format wants it doubled.
    // That value stands on the fourth line, after the header, an empty line and the key, and the
    // import error below must say so.
    const QByteArray broken(
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Kept]\r\n\"Path\"=\"C:\\Unescaped\"\r\n");
    writeFile(sim::registryFilePath(), broken);

    RegKey key;
    QCOMPARE(key.create(HKEY_CURRENT_USER, u"Software\\New", KEY_ALL_ACCESS),
             ERROR_REGISTRY_CORRUPT);
    QCOMPARE(key.open(HKEY_CURRENT_USER, u"Software\\Kept", KEY_READ), ERROR_REGISTRY_CORRUPT);
    // No data with a length of 0 is a valid empty value, so the broken file is the only reason for
    // this call to fail.
    QCOMPARE(RegSetValueExW(HKEY_CURRENT_USER, u"Top", 0, REG_BINARY, nullptr, 0),
             ERROR_REGISTRY_CORRUPT);
    QCOMPARE(RegDeleteTreeW(HKEY_CURRENT_USER, u"Software"), ERROR_REGISTRY_CORRUPT);
    QTemporaryDir files;
    const QString good = files.filePath(QStringLiteral("good.reg"));
    writeFile(good,
              "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Fine]\n");
    QString error;
    // The file to import is well formed; the import fails because the registry it would be merged
    // into cannot be read.
    QVERIFY(!sim::importRegistryFile(good, &error));
    QVERIFY2(error.contains(QLatin1String("line 4")), qPrintable(error));
    QVERIFY(!sim::deleteRegistryKeyTree(QStringLiteral("HKEY_CURRENT_USER\\Software"), &error));
    QVERIFY(!sim::exportRegistryFile(files.filePath(QStringLiteral("out.reg")), &error));
    // Compared byte for byte after all the failed changes, so that not even a rewrite of the
    // readable part goes unnoticed.
    QCOMPARE(readAll(sim::registryFilePath()), broken);

    // The replacement works on a copy and doubles the backslash. Reading the value turns the pair
    // back into one.
    writeFile(sim::registryFilePath(),
              QByteArray(broken).replace("C:\\Unescaped", "C:\\\\Escaped"));
    QCOMPARE(key.open(HKEY_CURRENT_USER, u"Software\\Kept", KEY_READ), ERROR_SUCCESS);
    std::u16string text;
    QCOMPARE(key.readValue(u"Path", &text), ERROR_SUCCESS);
    QVERIFY(text == u"C:\\Escaped");
}

// Two processes with two threads each write values into one key at the same
// time; every value arrives.
void TestRegistry::concurrentWritersLoseNothing()
{
    const int count = 60;
    // This process has read the key before: it must not answer from that.
    RegKey key;
    QCOMPARE(key.create(HKEY_CURRENT_USER, u"Software\\Concurrent", KEY_READ), ERROR_SUCCESS);
    // Starts at 1 so that the 0 expected below can only come from the call.
    DWORD values = 1;
    QCOMPARE(RegQueryInfoKeyW(key.handle(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              &values, nullptr, nullptr, nullptr, nullptr),
             ERROR_SUCCESS);
    QCOMPARE(values, DWORD(0));

    QProcess first;
    QProcess second;
    // The children are this same test program; main() sees the switch and runs writeValues()
    // instead of the tests. They inherit the environment, and with it QUARV_SIM_DIR, which names
    // the machine folder, so all of them work on one registry file.
    const QString program = QCoreApplication::applicationFilePath();
    first.start(
            program,
            { QStringLiteral("--write-values"), QStringLiteral("first"), QString::number(count) });
    second.start(
            program,
            { QStringLiteral("--write-values"), QStringLiteral("second"), QString::number(count) });
    for (QProcess *process : { &first, &second }) {
        QVERIFY(process->waitForFinished(120000));
        // An exit code means something only after a normal exit, so a crash is ruled out first.
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(process->exitCode(), 0);
    }

    // Asked through the handle that reported 0 before. It must now count 120 values, 60 from each
    // child.
    QCOMPARE(RegQueryInfoKeyW(key.handle(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              &values, nullptr, nullptr, nullptr, nullptr),
             ERROR_SUCCESS);
    QCOMPARE(values, DWORD(2 * count));
    for (const QString &prefix : { QStringLiteral("first"), QStringLiteral("second") }) {
        for (int i = 0; i < count; ++i) {
            DWORD number = 0;
            // The right number of values could still hide mixed-up data, so each one is checked
            // against the index in its name.
            QCOMPARE(key.readValueDW(wide(prefix + QLatin1Char('-') + QString::number(i)), &number),
                     ERROR_SUCCESS);
            QCOMPARE(number, DWORD(i));
        }
    }
}

// A process that dies while changing the registry leaves the registry as it
// was, and its lock does not block the next change.
void TestRegistry::crashDuringChangeLosesNothing()
{
    RegKey key;
    QCOMPARE(key.create(HKEY_CURRENT_USER, u"Software\\Before", KEY_ALL_ACCESS), ERROR_SUCCESS);
    QCOMPARE(key.writeValue(u"Name", u"value"), ERROR_SUCCESS);
    const QByteArray before = readAll(sim::registryFilePath());

    QProcess crashing;
    crashing.start(QCoreApplication::applicationFilePath(),
                   { QStringLiteral("--crash-while-writing") });
    QVERIFY(crashing.waitForFinished(30000));
    // Code 3 shows that the child got as far as _exit(); 1 would mean that it failed to take the
    // lock or open the file.
    QCOMPARE(crashing.exitCode(), 3);
    // The lock file left behind proves that the child died while holding the lock. Without it the
    // timing below would show nothing.
    QVERIFY(QFile::exists(sim::registryFilePath() + QStringLiteral(".lock")));
    QCOMPARE(readAll(sim::registryFilePath()), before);

    QElapsedTimer timer;
    timer.start();
    // QLockFile can recognise a lock whose process is gone and take it over. A write that waited
    // for the lock instead could run into the timeout, which this program elsewhere sets to 30000
    // ms, far beyond the 10 seconds allowed here.
    QCOMPARE(key.writeValue(u"After", DWORD(1)), ERROR_SUCCESS);
    QVERIFY(timer.elapsed() < 10000);
    std::u16string text;
    QCOMPARE(key.readValue(u"Name", &text), ERROR_SUCCESS);
    QVERIFY(text == u"value");
}

// A change that cannot take the lock, or a machine folder that is a file,
// says what is wrong and where instead of a bare error number or an empty
// machine.
void TestRegistry::lockAndFolderFailuresSayWhy()
{
    QTemporaryDir files;
    const QString reg = files.filePath(QStringLiteral("in.reg"));
    writeFile(reg, "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\X]\n");
    QString error;
    {
        // A second QLockFile on the same path is shut out even within one process, so the import
        // fails and its message names this very process. The block's end releases the lock for the
        // steps that follow.
        QLockFile held(sim::registryFilePath() + QStringLiteral(".lock"));
        QVERIFY(held.lock());
        sim::setRegistryLockTimeout(50);
        const bool imported = sim::importRegistryFile(reg, &error);
        // The timeout applies to the whole process and is put back before the first check. A
        // failing QVERIFY returns at once and would otherwise leave later tests with 50 ms.
        sim::setRegistryLockTimeout(30000);
        QVERIFY(!imported);
        QVERIFY2(error.contains(QStringLiteral("registry.reg.lock: process %1")
                                        .arg(QCoreApplication::applicationPid()))
                         && error.contains(QLatin1String("did not let go within 50 ms")),
                 qPrintable(error));
    }

    const QString file = files.filePath(QStringLiteral("not-a-folder"));
    writeFile(file, "text");
    // The variable is set only while the results are collected, and they are checked after it is
    // put back. A failure then cannot leave the rest of the run pointing at a plain file.
    const QByteArray previous = qgetenv("QUARV_SIM_DIR");
    qputenv("QUARV_SIM_DIR", QFile::encodeName(file));
    const QString expected
            = QStringLiteral("the machine folder %1 is a file, not a folder").arg(file);
    const bool exported
            = sim::exportRegistryFile(files.filePath(QStringLiteral("out.reg")), &error);
    // Kept apart because the import below writes its own message into the same string.
    const QString exportError = error;
    const bool imported = sim::importRegistryFile(reg, &error);
    // An empty path names the root key itself, which needs no entry in the file. The call must
    // fail even so, instead of presenting an empty registry.
    const LONG opened = RegKey().open(HKEY_CURRENT_USER, u"", KEY_READ);
    const QString machineProblem = sim::machineFileProblem();
    qputenv("QUARV_SIM_DIR", previous);
    QVERIFY(!exported);
    QVERIFY2(exportError.contains(expected), qPrintable(exportError));
    QVERIFY(!imported);
    QVERIFY2(error.contains(expected), qPrintable(error));
    QCOMPARE(opened, LONG(ERROR_REGISTRY_IO_FAILED));
    QCOMPARE(machineProblem, expected);
}

int main(int argc, char *argv[])
{
    // The child roles are handled before QtTest sees the arguments, as it would not know these
    // switches. Neither role needs a QCoreApplication.
    if (argc == 2 && qstrcmp(argv[1], "--crash-while-writing") == 0)
        return crashWhileWriting();
    // Four arguments are the program, the switch, the name prefix and the count, in the order in
    // which concurrentWritersLoseNothing passes them.
    if (argc == 4 && qstrcmp(argv[1], "--write-values") == 0)
        return writeValues(QString::fromUtf8(argv[2]), QByteArray(argv[3]).toInt());
    QCoreApplication app(argc, argv);
    TestRegistry test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_registry.moc"
