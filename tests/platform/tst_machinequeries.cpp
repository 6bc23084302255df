#include "platform/environment.h"
#include "platform/modules.h"
#include "platform/processes.h"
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
};

void TestMachineQueries::lookUp()
{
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
    QCOMPARE(processMachine, IMAGE_FILE_MACHINE_I386);
    QCOMPARE(nativeMachine, IMAGE_FILE_MACHINE_AMD64);
    QVERIFY(!isWow64Process2(reinterpret_cast<HANDLE>(8), &processMachine, &nativeMachine));
    // The native machine may be left out; the process machine may not.
    processMachine = 0;
    QVERIFY(isWow64Process2(GetCurrentProcess(), &processMachine, nullptr));
    QCOMPARE(processMachine, IMAGE_FILE_MACHINE_I386);
    QVERIFY(!isWow64Process2(GetCurrentProcess(), nullptr, &nativeMachine));
    QCOMPARE(GetLastError(), ERROR_INVALID_PARAMETER);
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

    WCHAR buffer[8];
    QCOMPARE(GetEnvironmentVariableW(u"temp", buffer, 8), DWORD(7));
    QCOMPARE(QString::fromUtf16(buffer), QStringLiteral("C:\\Temp"));
    // Too small: the size it needs, terminating zero included.
    QCOMPARE(GetEnvironmentVariableW(u"TEMP", buffer, 7), DWORD(8));
    QCOMPARE(GetEnvironmentVariableW(u"Empty", buffer, 8), DWORD(0));
    QCOMPARE(GetLastError(), ERROR_SUCCESS);
    QCOMPARE(GetEnvironmentVariableW(u"PATH", buffer, 8), DWORD(0));
    QCOMPARE(GetLastError(), ERROR_ENVVAR_NOT_FOUND);

    // The temporary folder comes with a separator of its kind.
    WCHAR tempPath[9];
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
    QVERIFY(GetVolumePathNamesForVolumeNameW(u"\\\\?\\Volume{1}\\", buffer, needed, &needed));
    QCOMPARE(QString::fromUtf16(buffer), QStringLiteral("C:\\"));
}

QTEST_GUILESS_MAIN(TestMachineQueries)
#include "tst_machinequeries.moc"
