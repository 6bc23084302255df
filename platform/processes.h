#pragma once

#include "platform/handle.h"

// Other processes and their program files (kernel32, psapi). Close process
// handles with CloseHandle, or own them with UniqueHandle (platform/handle.h).
namespace platform {

constexpr DWORD PROCESS_VM_READ = 0x0010;
constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
// Enough to wait for the process's end.
constexpr DWORD SYNCHRONIZE = 0x00100000;

// A handle of the process, or null (ERROR_INVALID_PARAMETER when there is no
// such process, ERROR_ACCESS_DENIED when it may not be opened).
[[nodiscard]] HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);

// The full path of the process's program (module null) in drive form. Returns
// the number of units copied without the zero, truncating to size - 1; 0 on
// failure.
[[nodiscard]] DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, WCHAR *fileName,
                                         DWORD size);

// The process's program path in device form (\Device\HarddiskVolume3\...).
// Returns its length, or 0 (ERROR_INSUFFICIENT_BUFFER when it does not fit).
[[nodiscard]] DWORD GetProcessImageFileNameW(HANDLE process, WCHAR *imageFileName, DWORD size);

} // namespace platform
