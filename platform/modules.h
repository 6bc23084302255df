#pragma once

#include "platform/types.h"

// Looking up functions at run time, so that the installer runs on Windows
// versions that lack them (kernel32, ntdll, advapi32). No module is loaded or freed.
namespace platform {

// The handle of a module already loaded into the process ("kernel32",
// "ntdll.dll"; ".dll" may be left out, letter case does not matter), or null
// with ERROR_MOD_NOT_FOUND.
[[nodiscard]] HMODULE GetModuleHandleW(const WCHAR *moduleName);

// The address of an exported function, or null with ERROR_PROC_NOT_FOUND.
// Cast the result to the function's pointer type (platform/version.h).
[[nodiscard]] FARPROC GetProcAddress(HMODULE module, const char *procName);

} // namespace platform
