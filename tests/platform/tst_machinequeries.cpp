#include "platform/environment.h"
#include "platform/modules.h"
#include "platform/msi.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/shellfolders.h"
#include "platform/sim/machinefolder.h"
#include "platform/token.h"
#include "platform/version.h"
#include "platform/volumes.h"
#include "platform/windows_ui.h"
#include "tests/support/simmachine.h"

#include <QtTest>

#include <cstring>

using namespace platform;

// The simulated Windows functions honour the contracts callers rely on:
// look-up by module and name, record sizes, buffer sizes and error codes.
class TestMachineQueries : public QObject
{
    Q_OBJECT

private slots:
    void lookUp();
    void versionRecord();
    void environmentBuffer();
    void tokenInformation();
    void shortBuffers();
    void knownFolders();
    void brokenMachineFailsItsCalls_data();
    void brokenMachineFailsItsCalls();
    void changedMachineIsReadAfresh();
};

namespace {

// Makes the named call on the current machine; its last error, or 0 when it
// succeeds.
DWORD makeCall(const QString &call)
{
    SetLastError(ERROR_SUCCESS);
    if (call == QLatin1String("GetProcAddress"))
        return GetProcAddress(GetModuleHandleW(u"kernel32"), "IsWow64Process2") ? 0
                                                                                : GetLastError();
    if (call == QLatin1String("OpenProcessToken")) {
        HANDLE token = nullptr;
        return OpenProcessToken(GetCurrentProcess(), 0, &token) ? 0 : GetLastError();
    }
    if (call == QLatin1String("GetEnvironmentVariableW")) {
        WCHAR value[MAX_PATH];
        return GetEnvironmentVariableW(u"ProgramFiles", value, MAX_PATH) ? 0 : GetLastError();
    }
    if (call == QLatin1String("SHGetFolderPathW")) {
        WCHAR path[MAX_PATH];
        return SHGetFolderPathW(nullptr, CSIDL_PROGRAMS, nullptr, 0, path) == S_OK
                ? 0
                : ERROR_INVALID_DATA;
    }
    if (call == QLatin1String("SHGetKnownFolderPath")) {
        WCHAR *path = nullptr;
        const HRESULT result
                = SHGetKnownFolderPath(FOLDERID_Desktop, KF_FLAG_DEFAULT, nullptr, &path);
        CoTaskMemFree(path);
        return result == S_OK ? 0 : ERROR_INVALID_DATA;
    }
    if (call == QLatin1String("FindFirstVolumeW")) {
        WCHAR name[MAX_PATH];
        return FindFirstVolumeW(name, MAX_PATH) != INVALID_HANDLE_VALUE ? 0 : GetLastError();
    }
    if (call == QLatin1String("OpenProcess"))
        return OpenProcess(0, FALSE, 42) ? 0 : GetLastError();
    if (call == QLatin1String("EnumWindows"))
        return EnumWindows([](HWND, LPARAM) -> BOOL { return TRUE; }, 0) ? 0 : GetLastError();
    // The Windows Installer has a code of its own for records it cannot read.
    if (call == QLatin1String("MsiGetProductInfoW")) {
        DWORD length = 0;
        return MsiGetProductInfoW(u"{6F3C2A10-1B2C-4D5E-8F90-A1B2C3D4E5F6}",
                                  INSTALLPROPERTY_PRODUCTNAME, nullptr, &length)
                        == ERROR_BAD_CONFIGURATION
                ? ERROR_INVALID_DATA
                : 0;
    }
    // A key below HKLM\SOFTWARE needs the machine's bitness for its view.
    return DWORD(RegKey().open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\X", KEY_READ));
}

} // namespace

// A value of the wrong type or out of range is no fresh machine's default:
// the call that reads it fails, and the machine names the key at fault.
void TestMachineQueries::brokenMachineFailsItsCalls_data()
{
    QTest::addColumn<QByteArray>("machine");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("problem");

    QTest::newRow("present 0") << QByteArray(R"({"isWow64Process2": {"present": 0}})")
                               << QStringLiteral("GetProcAddress")
                               << QStringLiteral(
                                          "isWow64Process2.present must be true or false, not 0");
    QTest::newRow("present as text")
            << QByteArray(R"({"isWow64Process2": {"present": "false"}})")
            << QStringLiteral("GetProcAddress")
            << QStringLiteral("isWow64Process2.present must be true or false, not \"false\"");
    QTest::newRow("machine name in capitals")
            << QByteArray(R"({"isWow64Process2": {"nativeMachine": "ARM64"}})")
            << QStringLiteral("GetEnvironmentVariableW")
            << QStringLiteral("isWow64Process2.nativeMachine must be");
    // 0x1AA64 would read as ARM64 in 16 bits and as unknown in more.
    QTest::newRow("machine above 16 bits")
            << QByteArray(R"({"isWow64Process2": {"nativeMachine": 109156}})")
            << QStringLiteral("RegOpenKeyExW")
            << QStringLiteral("a whole number from 0 to 65535, not 109156");
    QTest::newRow("elevation type as text")
            << QByteArray(R"({"elevationType": "2"})") << QStringLiteral("OpenProcessToken")
            << QStringLiteral("elevationType must be a whole number from 0 to 3, not \"2\"");
    QTest::newRow("elevation type 4")
            << QByteArray(R"({"elevationType": 4})") << QStringLiteral("OpenProcessToken")
            << QStringLiteral("not 4");
    QTest::newRow("variable as number")
            << QByteArray(R"({"environment": {"TEMP": 5}})")
            << QStringLiteral("GetEnvironmentVariableW")
            << QStringLiteral("environment.TEMP must be a text or null");
    QTest::newRow("start menu as number")
            << QByteArray(R"({"startMenuPrograms": 1})") << QStringLiteral("SHGetFolderPathW")
            << QStringLiteral("startMenuPrograms must be");
    QTest::newRow("desktop as number")
            << QByteArray(R"({"desktop": 1})") << QStringLiteral("SHGetKnownFolderPath")
            << QStringLiteral("desktop must be");
    QTest::newRow("volume without name")
            << QByteArray(R"({"volumes": [{"device": "x"}]})") << QStringLiteral("FindFirstVolumeW")
            << QStringLiteral("volumes[0].name is missing");
    QTest::newRow("fractional pid")
            << QByteArray(R"({"processes": [{"pid": 42.5}]})") << QStringLiteral("OpenProcess")
            << QStringLiteral("processes[0].pid must be a whole number");
    QTest::newRow("handle as text")
            << QByteArray(R"({"windows": [{"handle": "7"}]})") << QStringLiteral("EnumWindows")
            << QStringLiteral("windows[0].handle must be a whole number");
    QTest::newRow("product without its code")
            << QByteArray(R"({"msiProducts": [{"state": "installed"}]})")
            << QStringLiteral("MsiGetProductInfoW")
            << QStringLiteral("msiProducts[0].productCode is missing");
    QTest::newRow("product name as number")
            << QByteArray(R"({"msiProducts": [{"productCode": "{6F3C2A10-1B2C-4D5E-8F90-)"
                          R"(A1B2C3D4E5F6}", "properties": {"ProductName": 7}}]})")
            << QStringLiteral("MsiGetProductInfoW")
            << QStringLiteral("msiProducts[0].properties.ProductName must be a text, not 7");
    QTest::newRow("no JSON") << QByteArray(R"({"elevationType": )")
                             << QStringLiteral("OpenProcessToken") << QStringLiteral("offset");
}

void TestMachineQueries::brokenMachineFailsItsCalls()
{
    QFETCH(QByteArray, machine);
    QFETCH(QString, call);
    QFETCH(QString, problem);
    SimMachine sim({ { QStringLiteral("machine.json"), machine } });
    QVERIFY(sim.isSeeded());
    // The problem can be asked for before any call has met it. The second argument puts the actual
    // message into the test output when the expected part is absent.
    QVERIFY2(sim::machineFileProblem().contains(problem), qPrintable(sim::machineFileProblem()));
    // The warning has to be announced before makeCall() triggers it. Qt Test also fails the test
    // if the message never comes, so this line checks that the fault is reported.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be used")));
    // A function the machine cannot tell about is not exported.
    QCOMPARE(makeCall(call),
             call == QLatin1String("GetProcAddress") ? ERROR_PROC_NOT_FOUND : ERROR_INVALID_DATA);
}

void TestMachineQueries::changedMachineIsReadAfresh()
{
    SimMachine sim({ { QStringLiteral("machine.json"), R"({"elevationType": 2})" } });
    QVERIFY(sim.isSeeded());
    QFile file(sim.filePath(QStringLiteral("machine.json")));
    const auto rewrite = [&file](const QByteArray &bytes) {
        // The time is taken before the file is opened, as truncating alters it. In the chain
        // below, flush() must come before setFileTime(), or the buffered bytes would be written
        // later and renew the time.
        const QDateTime modified = file.fileTime(QFileDevice::FileModificationTime);
        // In place, as an editor saves: same file, and here the same size
        // and modification time, so only the bytes tell the change.
        const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                && file.write(bytes) == bytes.size() && file.flush()
                && file.setFileTime(modified, QFileDevice::FileModificationTime);
        file.close();
        return written;
    };
    QJsonValue value;
    QVERIFY(sim::machineValue(QStringLiteral("elevationType"), &value));
    QCOMPARE(value, QJsonValue(2));

    // Both texts are 20 bytes long, so an answer cached by size and time would still be 2.
    QVERIFY(rewrite(R"({"elevationType": 3})"));
    QVERIFY(sim::machineValue(QStringLiteral("elevationType"), &value));
    QCOMPARE(value, QJsonValue(3));

    // A value that parses but no longer passes the check fails the call
    // that read it well before.
    QVERIFY(rewrite(R"({"elevationType":"3"})"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("elevationType")));
    QVERIFY(!sim::machineValue(QStringLiteral("elevationType"), &value));

    QVERIFY(rewrite(R"({"elevationType": })"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be used")));
    QVERIFY(!sim::machineValue(QStringLiteral("elevationType"), &value));
    QVERIFY(sim::machineFileProblem().contains(QStringLiteral("offset")));

    // A repaired file clears the problem, so a fault seen once does not stick.
    QVERIFY(rewrite(R"({"elevationType": 1})"));
    QVERIFY(sim::machineValue(QStringLiteral("elevationType"), &value));
    QCOMPARE(value, QJsonValue(1));
    QVERIFY(sim::machineFileProblem().isEmpty());

    QVERIFY(file.remove());
    // An absent value is no fault: the call returns true and gives Undefined, where a faulty value
    // returned false above. The variable still held 1 from the step before, so Undefined proves
    // that the call wrote to it.
    QVERIFY(sim::machineValue(QStringLiteral("elevationType"), &value));
    QVERIFY(value.isUndefined());
}

void TestMachineQueries::lookUp()
{
    // The machine leaves out two functions: IsWow64Process through "present", and RtlGetVersion
    // through the version text "missing". Their modules can still be found, so it is the function
    // look-up that fails.
    SimMachine sim({ { QStringLiteral("machine.json"),
                       R"({"isWow64Process": {"present": false}, "version": "missing"})" } });
    QVERIFY(sim.isSeeded());

    const HMODULE kernel32 = GetModuleHandleW(u"kernel32");
    QVERIFY(kernel32);
    QCOMPARE(GetModuleHandleW(u"KERNEL32.DLL"), kernel32);
    QVERIFY(GetProcAddress(kernel32, "IsWow64Process2"));
    QVERIFY(!GetProcAddress(kernel32, "IsWow64Process"));
    QCOMPARE(GetLastError(), ERROR_PROC_NOT_FOUND);
    // Export names are case-sensitive.
    QVERIFY(!GetProcAddress(kernel32, "iswow64process2"));
    QVERIFY(!GetProcAddress(GetModuleHandleW(u"ntdll.dll"), "RtlGetVersion"));
    QVERIFY(!GetModuleHandleW(u"user33"));
    QCOMPARE(GetLastError(), ERROR_MOD_NOT_FOUND);

    // Only the current process can be asked.
    const auto isWow64Process2 = reinterpret_cast<IsWow64Process2Function>(
            GetProcAddress(kernel32, "IsWow64Process2"));
    USHORT processMachine = 0;
    USHORT nativeMachine = 0;
    QVERIFY(isWow64Process2(GetCurrentProcess(), &processMachine, &nativeMachine));
    // By default the simulated program is a 32-bit process on a 64-bit system, so the two machines
    // differ and swapped results would show.
    QCOMPARE(processMachine, IMAGE_FILE_MACHINE_I386);
    QCOMPARE(nativeMachine, IMAGE_FILE_MACHINE_AMD64);
    QVERIFY(!isWow64Process2(reinterpret_cast<HANDLE>(8), &processMachine, &nativeMachine));
    // The native machine may be left out; the process machine may not.
    processMachine = 0;
    // The process machine was reset to 0, so the I386 of the first call cannot pass for the answer
    // of this one.
    QVERIFY(isWow64Process2(GetCurrentProcess(), &processMachine, nullptr));
    QCOMPARE(processMachine, IMAGE_FILE_MACHINE_I386);
    QVERIFY(!isWow64Process2(GetCurrentProcess(), nullptr, &nativeMachine));
    QCOMPARE(GetLastError(), ERROR_INVALID_PARAMETER);
}

// SHGetKnownFolderPath hands out the shell's own memory on success and a
// null pointer on failure; both go to CoTaskMemFree.
void TestMachineQueries::knownFolders()
{
    SimMachine sim({ { QStringLiteral("machine.json"),
                       R"({"desktop": "D:\\Desk", "downloads": null})" } });
    QVERIFY(sim.isSeeded());

    WCHAR *path = nullptr;
    QCOMPARE(SHGetKnownFolderPath(FOLDERID_Desktop, KF_FLAG_DEFAULT, nullptr, &path), S_OK);
    QVERIFY(path);
    QCOMPARE(QString::fromUtf16(path), QStringLiteral("D:\\Desk"));
    CoTaskMemFree(path);

    path = reinterpret_cast<WCHAR *>(&sim);
    QCOMPARE(SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_DEFAULT, nullptr, &path), E_FAIL);
    QVERIFY(!path);
    CoTaskMemFree(path);

    // A folder the machine does not know.
    const KNOWNFOLDERID unknown = { 0x12345678, 0x1234, 0x1234, { 1, 2, 3, 4, 5, 6, 7, 8 } };
    path = reinterpret_cast<WCHAR *>(&sim);
    QCOMPARE(SHGetKnownFolderPath(unknown, KF_FLAG_DEFAULT, nullptr, &path), E_INVALIDARG);
    QVERIFY(!path);
    QCOMPARE(SHGetKnownFolderPath(FOLDERID_Desktop, KF_FLAG_DEFAULT, nullptr, nullptr),
             E_INVALIDARG);
}

void TestMachineQueries::versionRecord()
{
    SimMachine sim({ { QStringLiteral("machine.json"), R"({"version": "10.0.26100"})" } });
    QVERIFY(sim.isSeeded());
    const auto rtlGetVersion = reinterpret_cast<RtlGetVersionFunction>(
            GetProcAddress(GetModuleHandleW(u"ntdll.dll"), "RtlGetVersion"));
    QVERIFY(rtlGetVersion);

    OSVERSIONINFOW plain;
    std::memset(&plain, 0, sizeof(plain));
    plain.dwOSVersionInfoSize = sizeof(plain);
    QCOMPARE(rtlGetVersion(&plain), STATUS_SUCCESS);
    QCOMPARE(plain.dwBuildNumber, DWORD(26100));
    QCOMPARE(plain.dwPlatformId, VER_PLATFORM_WIN32_NT);

    OSVERSIONINFOEXW extended;
    // Filling with 0xFF makes a field that the call leaves untouched stand out: wProductType would
    // read 255. The size has to be set afterwards, or the fill would overwrite it.
    std::memset(&extended, 0xFF, sizeof(extended));
    extended.dwOSVersionInfoSize = sizeof(extended);
    QCOMPARE(rtlGetVersion(reinterpret_cast<OSVERSIONINFOW *>(&extended)), STATUS_SUCCESS);
    QCOMPARE(extended.dwMajorVersion, DWORD(10));
    QCOMPARE(extended.wProductType, VER_NT_WORKSTATION);

    plain.dwOSVersionInfoSize = 0;
    QCOMPARE(rtlGetVersion(&plain), STATUS_INVALID_PARAMETER);
}

void TestMachineQueries::environmentBuffer()
{
    SimMachine sim({ { QStringLiteral("machine.json"),
                       R"({"environment": {"TMP": null, "TEMP": "C:\\Temp", "Empty": ""}})" } });
    QVERIFY(sim.isSeeded());

    // The value C:\Temp has 7 characters, so 8 units hold it with its terminating zero and nothing
    // to spare.
    WCHAR buffer[8];
    QCOMPARE(GetEnvironmentVariableW(u"temp", buffer, 8), DWORD(7));
    QCOMPARE(QString::fromUtf16(buffer), QStringLiteral("C:\\Temp"));
    // Too small: the size it needs, terminating zero included.
    QCOMPARE(GetEnvironmentVariableW(u"TEMP", buffer, 7), DWORD(8));
    // An empty variable and a missing one both return 0. Only the last error tells them apart:
    // ERROR_SUCCESS here, ERROR_ENVVAR_NOT_FOUND for PATH below.
    QCOMPARE(GetEnvironmentVariableW(u"Empty", buffer, 8), DWORD(0));
    QCOMPARE(GetLastError(), ERROR_SUCCESS);
    QCOMPARE(GetEnvironmentVariableW(u"PATH", buffer, 8), DWORD(0));
    QCOMPARE(GetLastError(), ERROR_ENVVAR_NOT_FOUND);

    // The temporary folder comes with a separator of its kind.
    WCHAR tempPath[9];
    // TMP is null and so counts as not set, which makes the look-up go on to TEMP. With the added
    // separator the path has 8 characters and needs 9 units with its zero, one more than the last
    // call offers.
    QCOMPARE(GetTempPathW(9, tempPath), DWORD(8));
    QCOMPARE(QString::fromUtf16(tempPath), QStringLiteral("C:\\Temp\\"));
    QCOMPARE(GetTempPathW(8, tempPath), DWORD(9));
}

void TestMachineQueries::tokenInformation()
{
    SimMachine sim({ { QStringLiteral("machine.json"), R"({"elevationType": 1})" } });
    QVERIFY(sim.isSeeded());

    HANDLE token = nullptr;
    QVERIFY(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    const UniqueHandle owner(token);
    // Two bytes cannot hold the elevation type, which takes 4, so the call must refuse and report
    // 4.
    std::uint16_t tooSmall = 0;
    DWORD needed = 0;
    QVERIFY(!GetTokenInformation(token, TokenElevationType, &tooSmall, sizeof(tooSmall), &needed));
    QCOMPARE(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    QCOMPARE(needed, DWORD(4));
    std::int32_t type = 0;
    QVERIFY(GetTokenInformation(token, TokenElevationType, &type, sizeof(type), &needed));
    QCOMPARE(type, std::int32_t(TokenElevationTypeDefault));
}

// Each call answers a buffer that is too small the way its Windows original
// does: some truncate and succeed, some fail and tell the size they need.
void TestMachineQueries::shortBuffers()
{
    // The lengths are set against the buffer of 16 units: the image path has 31 characters and the
    // device 23, so both overflow it. Title, module path and mount path would fit, and are cut or
    // refused only because smaller sizes are passed.
    SimMachine sim({ { QStringLiteral("machine.json"), R"({
        "processes": [{"pid": 5, "moduleFileName": "C:\\app.exe",
                       "imageFileName": "\\Device\\HarddiskVolume3\\app.exe"}],
        "windows": [{"handle": 9, "title": "Hello", "pid": 5}],
        "volumes": [{"name": "\\\\?\\Volume{1}\\", "device": "\\Device\\HarddiskVolume3",
                     "mountPaths": ["C:\\"]}]
    })" } });
    QVERIFY(sim.isSeeded());
    WCHAR buffer[16];

    // Truncated and terminated: the units copied, without the zero.
    QCOMPARE(GetWindowTextW(reinterpret_cast<HWND>(9), buffer, 3), 2);
    QCOMPARE(QString::fromUtf16(buffer), QStringLiteral("He"));
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 5));
    QVERIFY(process);
    // Of C:\app.exe, 3 characters and the zero fit in 4 units. The cut path looks complete, and
    // only the returned 3, one less than the size, hints at the loss.
    QCOMPARE(GetModuleFileNameExW(process.get(), nullptr, buffer, 4), DWORD(3));
    QCOMPARE(QString::fromUtf16(buffer), QStringLiteral("C:\\"));

    // Refused: 0 and the error.
    QCOMPARE(GetProcessImageFileNameW(process.get(), buffer, 16), DWORD(0));
    QCOMPARE(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    QCOMPARE(QueryDosDeviceW(u"Volume{1}", buffer, 16), DWORD(0));
    QCOMPARE(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    // Refused with the size needed: "C:\", its zero and the list's zero.
    DWORD needed = 0;
    QVERIFY(!GetVolumePathNamesForVolumeNameW(u"\\\\?\\Volume{1}\\", buffer, 4, &needed));
    QCOMPARE(GetLastError(), ERROR_MORE_DATA);
    QCOMPARE(needed, DWORD(5));
    // The size reported by the refused call is passed back, the usual two-step use. The buffer
    // then holds a list ended by an extra zero, of which fromUtf16 reads just the first entry.
    QVERIFY(GetVolumePathNamesForVolumeNameW(u"\\\\?\\Volume{1}\\", buffer, needed, &needed));
    QCOMPARE(QString::fromUtf16(buffer), QStringLiteral("C:\\"));
}

QTEST_GUILESS_MAIN(TestMachineQueries)
#include "tst_machinequeries.moc"
