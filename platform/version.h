#pragma once

#include "platform/types.h"

// The machine and Windows version queries, all reached through
// GetProcAddress (platform/modules.h) because older systems lack them.
namespace platform {

// Image-file machine types (winnt.h).
constexpr USHORT IMAGE_FILE_MACHINE_UNKNOWN = 0;
constexpr USHORT IMAGE_FILE_MACHINE_I386 = 0x014C;
constexpr USHORT IMAGE_FILE_MACHINE_AMD64 = 0x8664;
constexpr USHORT IMAGE_FILE_MACHINE_ARM64 = 0xAA64;

// kernel32 "IsWow64Process2": the process's machine (UNKNOWN when it does not
// run under WOW64) and, when nativeMachine is not null, the machine Windows
// runs on. Non-zero on success.
using IsWow64Process2Function
        = BOOL(QUARV_WINAPI *)(HANDLE process, USHORT *processMachine, USHORT *nativeMachine);

// kernel32 "IsWow64Process": whether a 32-bit process runs on 64-bit Windows.
// Non-zero on success.
using IsWow64ProcessFunction = BOOL(QUARV_WINAPI *)(HANDLE process, BOOL *wow64Process);

constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

// The records RtlGetVersion fills. dwOSVersionInfoSize must hold the size of
// the record passed: 276 for OSVERSIONINFOW, 284 for OSVERSIONINFOEXW, which
// begins with the same fields and adds the service pack and product type.
struct OSVERSIONINFOW
{
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOW) == 276, "OSVERSIONINFOW has the Windows layout");

struct OSVERSIONINFOEXW
{
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOEXW) == 284, "OSVERSIONINFOEXW has the Windows layout");

constexpr BYTE VER_NT_WORKSTATION = 1;

// ntdll "RtlGetVersion": STATUS_SUCCESS (0) when the record was filled. It
// takes either record, told apart by dwOSVersionInfoSize.
using RtlGetVersionFunction = NTSTATUS(QUARV_WINAPI *)(OSVERSIONINFOW *versionInformation);

// The machine type this program is built for (I386 for the shipped 32-bit
// installer); a constant, the system is not asked.
USHORT buildMachine();

} // namespace platform
