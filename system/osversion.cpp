#include "system/osversion.h"

#include "platform/modules.h"
#include "platform/version.h"

#include <cstring>

using namespace platform;

namespace {

// The function looked up by name in an already loaded module, or null. The
// look-up is repeated on every call: nothing is cached.
template<typename Function> Function lookUp(const WCHAR *moduleName, const char *functionName)
{
    const HMODULE module = GetModuleHandleW(moduleName);
    if (!module)
        return nullptr;
    return reinterpret_cast<Function>(GetProcAddress(module, functionName));
}

// Whether IsWow64Process2 exists and succeeds; then nativeMachine holds its
// answer.
bool queryNativeMachine(bool *exists, USHORT *nativeMachine)
{
    const auto isWow64Process2 = lookUp<IsWow64Process2Function>(u"kernel32", "IsWow64Process2");
    *exists = isWow64Process2 != nullptr;
    USHORT processMachine = IMAGE_FILE_MACHINE_UNKNOWN;
    *nativeMachine = IMAGE_FILE_MACHINE_UNKNOWN;
    return isWow64Process2 && isWow64Process2(GetCurrentProcess(), &processMachine, nativeMachine);
}

// What IsWow64Process says: this 32-bit process runs on 64-bit Windows.
bool runsUnderWow64()
{
    BOOL wow64 = FALSE;
    const auto isWow64Process = lookUp<IsWow64ProcessFunction>(u"kernel32", "IsWow64Process");
    return isWow64Process && isWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

} // namespace

int nativeArchitecture()
{
    bool exists = false;
    USHORT nativeMachine = IMAGE_FILE_MACHINE_UNKNOWN;
    if (queryNativeMachine(&exists, &nativeMachine)) {
        switch (nativeMachine) {
        case IMAGE_FILE_MACHINE_ARM64:
            return Arm64;
        case IMAGE_FILE_MACHINE_AMD64:
            return X86_64;
        case IMAGE_FILE_MACHINE_I386:
            return X86;
        default:
            break;
        }
    }
    // Older systems, or a machine type this program does not know: only the
    // WOW64 flag is left, which cannot tell ARM64 from x86_64.
    return runsUnderWow64() ? X86_64 : X86;
}

int nativeBitness()
{
    bool exists = false;
    USHORT nativeMachine = IMAGE_FILE_MACHINE_UNKNOWN;
    const bool succeeded = queryNativeMachine(&exists, &nativeMachine);
    if (exists) {
        return succeeded
                        && (nativeMachine == IMAGE_FILE_MACHINE_ARM64
                            || nativeMachine == IMAGE_FILE_MACHINE_AMD64)
                ? 64
                : 32;
    }
    return runsUnderWow64() ? 64 : 32;
}

int processArchitecture()
{
    switch (buildMachine()) {
    case IMAGE_FILE_MACHINE_ARM64:
        return Arm64;
    case IMAGE_FILE_MACHINE_AMD64:
        return X86_64;
    default:
        return X86;
    }
}

Model::Version systemVersion()
{
    // The extended record is 284 bytes; its size field tells RtlGetVersion
    // how much it may fill.
    OSVERSIONINFOEXW information;
    std::memset(&information, 0, sizeof(information));
    information.dwOSVersionInfoSize = sizeof(information);
    const auto rtlGetVersion = lookUp<RtlGetVersionFunction>(u"ntdll.dll", "RtlGetVersion");
    if (rtlGetVersion
        && rtlGetVersion(reinterpret_cast<OSVERSIONINFOW *>(&information)) == STATUS_SUCCESS) {
        return Model::Version(int(information.dwMajorVersion), int(information.dwMinorVersion),
                              int(information.dwBuildNumber));
    }
    return Model::Version();
}

QString architectureName(int architecture)
{
    switch (architecture) {
    case X86:
        return QStringLiteral("x86");
    case X86_64:
        return QStringLiteral("x86_64");
    case Arm64:
        return QStringLiteral("arm64");
    default:
        return QStringLiteral("?");
    }
}

QString executableSuffix()
{
    return QStringLiteral("exe");
}
