/*
 * Finds loaded modules and their exports through the SDK, and names the machine type this build
 * targets.
 */
#include "platform/modules.h"
#include "platform/version.h"

#include "platform/win32/sdk.h"

namespace platform {

HMODULE GetModuleHandleW(const WCHAR *moduleName)
{
    return ::GetModuleHandleW(win32::wide(moduleName));
}

FARPROC GetProcAddress(HMODULE module, const char *procName)
{
    // The caller casts the address to the function's real type.
    return reinterpret_cast<FARPROC>(reinterpret_cast<void *>(::GetProcAddress(module, procName)));
}

// Describes the build, not the computer: a 32-bit x86 build on 64-bit Windows still returns
// IMAGE_FILE_MACHINE_I386.
USHORT buildMachine()
{
#if defined(_M_X64) || defined(__x86_64__)
    return IMAGE_FILE_MACHINE_AMD64;
#elif defined(_M_ARM64) || defined(__aarch64__)
    return IMAGE_FILE_MACHINE_ARM64;
#else
    return IMAGE_FILE_MACHINE_I386;
#endif
}

} // namespace platform
