#include "tests/conformance/conformance.h"

#include "platform/environment.h"
#include "platform/modules.h"
#include "platform/processes.h"
#include "platform/shellfolders.h"
#include "platform/token.h"
#include "platform/version.h"
#include "platform/volumes.h"
#include "platform/windows_ui.h"

#include <optional>
#include <vector>

using namespace platform;
using conformance::lastError;

namespace {

// The variable's value, or nothing when it is unset.
std::optional<std::u16string> environmentVariable(const char16_t *name)
{
    // Without a buffer the call returns the size with the terminating null, so "abc" gives 4. A
    // variable set to an empty text gives 1, which keeps it apart from an unset one, which gives
    // 0.
    const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0)
        return std::nullopt;
    std::u16string value(needed, u'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), needed);
    // On success the call returns the length without the null, here one less than needed. The
    // resize then drops the place that held the null, which would otherwise count as part of the
    // value in comparisons.
    REQUIRE(length == needed - 1);
    value.resize(length);
    return value;
}

// The cast is unchecked: Function has to be the pointer type that matches the named export. The
// result is null when kernel32 lacks the name, so callers test it before calling.
template<typename Function> Function kernel32Function(const char *name)
{
    return reinterpret_cast<Function>(GetProcAddress(GetModuleHandleW(u"kernel32"), name));
}

} // namespace

TEST_CASE("environment variables: sizes, letter case and unset names")
{
    const std::optional<std::u16string> programFiles = environmentVariable(u"ProgramFiles");
    REQUIRE(programFiles);
    CHECK_FALSE(programFiles->empty());
    // Windows ignores letter case in variable names, so both spellings must give the same value.
    CHECK(environmentVariable(u"PROGRAMFILES") == programFiles);

    char16_t small[2] = { u'x', u'x' };
    // When the buffer is too small, the return value is the size needed with the null, not a
    // length copied: a value of 16 characters gives 17. A caller tells the two apart by comparing
    // the result with its buffer size.
    CHECK(GetEnvironmentVariableW(u"ProgramFiles", small, 2) == programFiles->size() + 1);

    // Clears the error first, so that the code checked below can only come from the call in
    // between.
    SetLastError(ERROR_SUCCESS);
    CHECK(GetEnvironmentVariableW(u"QUARV_CONFORMANCE_UNSET", small, 2) == 0);
    CHECK(lastError() == ERROR_ENVVAR_NOT_FOUND);
}

TEST_CASE("the programs folders follow the process's and the system's bitness")
{
    USHORT process = 0;
    USHORT native = 0;
    const auto isWow64Process2 = kernel32Function<IsWow64Process2Function>("IsWow64Process2");
    // The inner parentheses make doctest see a plain bool, so it need not take the comparison
    // apart and print a function pointer.
    REQUIRE((isWow64Process2 != nullptr));
    REQUIRE(isWow64Process2(GetCurrentProcess(), &process, &native));
    const auto programFiles = environmentVariable(u"ProgramFiles");
    const auto x86 = environmentVariable(u"ProgramFiles(x86)");
    const auto w6432 = environmentVariable(u"ProgramW6432");
    // A 32-bit x86 system has a single programs folder, so neither of the two extra variables is
    // set there.
    if (native == IMAGE_FILE_MACHINE_I386) {
        CHECK_FALSE(x86);
        CHECK_FALSE(w6432);
        return;
    }
    REQUIRE(x86);
    REQUIRE(w6432);
    CHECK(*x86 != *w6432);
    // IMAGE_FILE_MACHINE_UNKNOWN as the process machine means that the process does not run under
    // WOW64. ProgramFiles then equals ProgramW6432; under WOW64 it equals ProgramFiles(x86).
    CHECK(programFiles == (process == IMAGE_FILE_MACHINE_UNKNOWN ? w6432 : x86));
}

TEST_CASE("the user's folders exist; unknown folders are refused")
{
    char16_t path[MAX_PATH] = {};
    for (const int csidl : { CSIDL_PROGRAMS, CSIDL_LOCAL_APPDATA }) {
        CAPTURE(csidl);
        REQUIRE(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) == S_OK);
        CHECK(std::filesystem::is_directory(std::filesystem::path(path)));
    }
    CHECK(SHGetFolderPathW(nullptr, 0xFF, nullptr, SHGFP_TYPE_CURRENT, path) == E_INVALIDARG);
}

TEST_CASE("the known folders exist and lie in the user's profile; unknown ones are refused")
{
    char16_t profile[MAX_PATH] = {};
    REQUIRE(SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, profile) == S_OK);
    CHECK(std::filesystem::is_directory(std::filesystem::path(profile)));
    for (const KNOWNFOLDERID &id : { FOLDERID_Desktop, FOLDERID_Downloads }) {
        char16_t *path = nullptr;
        const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
        CHECK(result == S_OK);
        REQUIRE(path);
        const std::filesystem::path folder(path);
        CoTaskMemFree(path);
        CHECK(std::filesystem::is_directory(folder));
        CHECK(std::filesystem::equivalent(folder.parent_path(), std::filesystem::path(profile)));
    }
    const KNOWNFOLDERID unknown = { 0x51A3C0DE, 0x7E57, 0x4F00, { 1, 2, 3, 4, 5, 6, 7, 8 } };
    char16_t *path = nullptr;
    CHECK(FAILED(SHGetKnownFolderPath(unknown, KF_FLAG_DEFAULT, nullptr, &path)));
    // Freed whatever the outcome.
    CoTaskMemFree(path);
}

TEST_CASE("the temporary folder ends in a separator; a small buffer learns the size")
{
    char16_t path[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, path);
    // length - 1 is used as an index below, so a length of 0 must end the case here.
    REQUIRE(length > 0);
    CHECK(length == std::char_traits<char16_t>::length(path));
    CHECK((path[length - 1] == u'\\' || path[length - 1] == u'/'));
    char16_t small[2] = {};
    // The size asked for counts the null and the length of the first call does not: "C:\Temp\"
    // gives 8 there and 9 here.
    CHECK(GetTempPathW(2, small) == length + 1);
}

TEST_CASE("the version functions are found by name, and missing ones are not")
{
    const HMODULE kernel32 = GetModuleHandleW(u"kernel32");
    REQUIRE(kernel32);
    // Letter case is ignored and a missing extension is taken as .dll, so both spellings name the
    // same module.
    CHECK(GetModuleHandleW(u"KERNEL32.DLL") == kernel32);
    const HMODULE ntdll = GetModuleHandleW(u"ntdll.dll");
    REQUIRE(ntdll);
    // GetModuleHandleW loads nothing; advapi32 has to be in the process already for this to
    // succeed.
    const HMODULE advapi32 = GetModuleHandleW(u"advapi32");
    REQUIRE(advapi32);
    CHECK((GetProcAddress(advapi32, "RegDeleteKeyExW") != nullptr));
    CHECK((GetProcAddress(kernel32, "IsWow64Process") != nullptr));

    CHECK((GetProcAddress(kernel32, "QuarvNoSuchFunction") == nullptr));
    CHECK(lastError() == ERROR_PROC_NOT_FOUND);
    CHECK_FALSE(GetModuleHandleW(u"quarv-no-such-module"));
    CHECK(lastError() == ERROR_MOD_NOT_FOUND);

    const auto rtlGetVersion
            = reinterpret_cast<RtlGetVersionFunction>(GetProcAddress(ntdll, "RtlGetVersion"));
    REQUIRE((rtlGetVersion != nullptr));
    OSVERSIONINFOW version {};
    // The size field tells RtlGetVersion which structure it was given. It must be set before the
    // call, and it is what lets the longer structure below be passed through a cast, as both begin
    // with the same fields.
    version.dwOSVersionInfoSize = sizeof(version);
    REQUIRE(rtlGetVersion(&version) == STATUS_SUCCESS);
    CHECK(version.dwMajorVersion >= 6);
    CHECK(version.dwPlatformId == VER_PLATFORM_WIN32_NT);
    OSVERSIONINFOEXW extended {};
    extended.dwOSVersionInfoSize = sizeof(extended);
    REQUIRE(rtlGetVersion(reinterpret_cast<OSVERSIONINFOW *>(&extended)) == STATUS_SUCCESS);
    CHECK(extended.dwMajorVersion == version.dwMajorVersion);
    CHECK(extended.dwBuildNumber == version.dwBuildNumber);
    // Only the extended structure has this field. The check expects a workstation edition, so it
    // fails on a server.
    CHECK(extended.wProductType == VER_NT_WORKSTATION);
}

TEST_CASE("the two WOW64 answers agree with each other and with the program's machine")
{
    const auto isWow64Process2 = kernel32Function<IsWow64Process2Function>("IsWow64Process2");
    const auto isWow64Process = kernel32Function<IsWow64ProcessFunction>("IsWow64Process");
    REQUIRE((isWow64Process2 != nullptr));
    REQUIRE((isWow64Process != nullptr));
    // The calls have to overwrite these values. A start value of 0 would look like the answer
    // IMAGE_FILE_MACHINE_UNKNOWN.
    USHORT process = 0xFFFF;
    USHORT native = 0xFFFF;
    REQUIRE(isWow64Process2(GetCurrentProcess(), &process, &native));
    BOOL wow64 = -1;
    REQUIRE(isWow64Process(GetCurrentProcess(), &wow64));
    // A 32-bit x86 program on 64-bit Windows gets IMAGE_FILE_MACHINE_I386 and true; a native one
    // gets IMAGE_FILE_MACHINE_UNKNOWN and false.
    CHECK(bool(wow64) == (process != IMAGE_FILE_MACHINE_UNKNOWN));
    // A program runs natively or under WOW64 as the machine it was built for.
    CHECK((wow64 ? process : native) == buildMachine());
    CHECK(native != IMAGE_FILE_MACHINE_UNKNOWN);
    // The native machine is optional.
    CHECK(isWow64Process2(GetCurrentProcess(), &process, nullptr));
}

TEST_CASE("the token tells its elevation type and the size it needs")
{
    HANDLE token = nullptr;
    REQUIRE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    UniqueHandle owner(token);
    int type = 0;
    DWORD length = 0;
    // Two bytes are too few for the four of an int, so the call fails but still reports the size
    // it needs in length.
    CHECK_FALSE(GetTokenInformation(token, TokenElevationType, &type, 2, &length));
    CHECK(lastError() == ERROR_INSUFFICIENT_BUFFER);
    CHECK(length == sizeof(type));
    REQUIRE(GetTokenInformation(token, TokenElevationType, &type, sizeof(type), &length));
    // The type depends on the account and how the program was started, so only the range 1 to 3 is
    // checked. The start value 0 lies outside it and would show an answer that was never written.
    CHECK(type >= TokenElevationTypeDefault);
    CHECK(type <= TokenElevationTypeLimited);
}

TEST_CASE("volumes: names, devices and mount paths")
{
    char16_t name[MAX_PATH] = {};
    // The first volume is already in name when the search opens, hence the loop that tests at its
    // end.
    VolumeSearch search(FindFirstVolumeW(name, MAX_PATH));
    REQUIRE(search);
    bool systemDrive = false;
    int count = 0;
    do {
        const std::u16string volume(name);
        CAPTURE(std::filesystem::path(volume).string());
        REQUIRE(volume.rfind(u"\\\\?\\Volume{", 0) == 0);
        REQUIRE(volume.back() == u'\\');
        // QueryDosDeviceW takes the name without "\\?\" and the last backslash.
        const std::u16string dosName = volume.substr(4, volume.size() - 5);
        char16_t device[MAX_PATH] = {};
        const DWORD deviceLength = QueryDosDeviceW(dosName.c_str(), device, MAX_PATH);
        CHECK(deviceLength > 0);
        // The answer can hold several texts, each ended by a null. Building a string from the
        // array takes the first one only.
        CHECK(std::u16string(device).rfind(u"\\Device\\", 0) == 0);

        DWORD needed = 0;
        char16_t one[1] = {};
        // One character is room for an empty list only, so success means that the volume has no
        // mount path and there is nothing to search. Otherwise needed receives the size for the
        // second call.
        if (!GetVolumePathNamesForVolumeNameW(name, one, 1, &needed)) {
            CHECK(lastError() == ERROR_MORE_DATA);
            std::vector<char16_t> paths(needed);
            REQUIRE(GetVolumePathNamesForVolumeNameW(name, paths.data(), needed, &needed));
            // The paths follow one another, each ended by a null, and an empty text ends the list.
            // From "C:\" the pointer moves 3 + 1 characters to the next path.
            for (const char16_t *path = paths.data(); *path;
                 path += std::char_traits<char16_t>::length(path) + 1)
                systemDrive = systemDrive || std::u16string(path) == u"C:\\";
        }
        ++count;
    } while (FindNextVolumeW(search.get(), name, MAX_PATH));
    // The loop ends on any failure of FindNextVolumeW; this code shows that the list was read to
    // its end. No other call may come between.
    CHECK(lastError() == ERROR_NO_MORE_FILES);
    CHECK(count >= 1);
    CHECK(systemDrive);
}

TEST_CASE("processes and windows that do not exist")
{
    SetLastError(ERROR_SUCCESS);
    // Process id 0 belongs to the system's idle process, which cannot be opened.
    CHECK_FALSE(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0));
    CHECK(lastError() == ERROR_INVALID_PARAMETER);

    const HWND noWindow = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x7FFF0));
    char16_t title[8] = { u'x' };
    CHECK(GetWindowTextW(noWindow, title, 8) == 0);
    // Wine answers ERROR_INVALID_PARAMETER here.
    if (!conformance::underWine())
        CHECK(lastError() == ERROR_INVALID_WINDOW_HANDLE);
    DWORD processId = 1;
    CHECK(GetWindowThreadProcessId(noWindow, &processId) == 0);
    CHECK_FALSE(PostMessageW(noWindow, WM_CLOSE, 0, 0));
    CHECK(lastError() == ERROR_INVALID_WINDOW_HANDLE);

    // A static member of a local struct gives EnumWindows a plain function with the right calling
    // convention, kept next to its use. The counter's address travels in the LPARAM.
    struct Count
    {
        static BOOL QUARV_WINAPI stopAtFirst(HWND, LPARAM parameter)
        {
            ++*reinterpret_cast<int *>(parameter);
            return FALSE;
        }
    };
    int seen = 0;
    const BOOL ended = EnumWindows(&Count::stopAtFirst, reinterpret_cast<LPARAM>(&seen));
    CHECK(seen <= 1);
    // EnumWindows returns FALSE when its callback stops it, so seeing one window gives FALSE. With
    // no window the callback never runs and the result is TRUE.
    CHECK(bool(ended) == (seen == 0));
}
