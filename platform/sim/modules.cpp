/*
 * Answers module and procedure lookups, and the version functions reached through them, from the
 * simulated machine's settings. A caller takes a handle from GetModuleHandleW, passes it with a
 * name to GetProcAddress and calls the pointer it gets; the handle's address picks the export
 * function to ask. Settings are read at the lookup and again at the call, so a function found
 * earlier can still fail or answer differently later.
 */
#include "platform/modules.h"
#include "platform/registry.h"
#include "platform/version.h"

#include "platform/sim/machinefolder.h"
#include "platform/sim/nativepath.h"

#include <QJsonObject>
#include <QRegularExpression>

#include <cstring>

// The simulated kernel32 and ntdll: which of the version functions they
// export, and what those answer, follow machine.json on every call.
namespace platform {

namespace {

// Distinct addresses that serve as the module handles.
char kernel32Module;
char ntdllModule;
char advapi32Module;
// The running program itself: a valid handle with no exports, so a lookup in it ends in
// ERROR_PROC_NOT_FOUND rather than ERROR_INVALID_HANDLE.
char programModule;

// Takes the variable by reference because its address is the handle; a copy would give a different
// address on the stack.
HMODULE moduleHandle(char &module)
{
    return reinterpret_cast<HMODULE>(&module);
}

// False when machine.json cannot tell.
bool machineObject(const char *key, QJsonObject *object)
{
    QJsonValue value;
    if (!sim::machineValue(QLatin1String(key), &value))
        return false;
    *object = value.toObject();
    // A missing key arrives as undefined and becomes an empty object, so it succeeds here and
    // leaves each setting at its default.
    return true;
}

// A missing setting counts as true, so an empty object describes a function that is present,
// succeeds and reports WOW64.
bool flag(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toBool(true);
}

// Whether the machine exports the function that its key describes; a key
// that machine.json cannot tell exports nothing.
bool exported(const char *key)
{
    QJsonObject settings;
    return machineObject(key, &settings) && flag(settings, "present");
}

BOOL QUARV_WINAPI simulatedIsWow64Process2(HANDLE process, USHORT *processMachine,
                                           USHORT *nativeMachine)
{
    // Only the pseudo handle of the calling process is answered; any other value fails before
    // machine.json is read.
    if (process != GetCurrentProcess()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    QJsonObject settings;
    if (!machineObject("isWow64Process2", &settings)) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    // The process machine is a required output, the native one optional.
    if (!flag(settings, "succeeds") || !processMachine) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // With "arm64" as native machine the process machine defaults to I386; with "x86" it defaults
    // to UNKNOWN, which means not under WOW64. An explicit "processMachine" overrides either
    // default.
    const int native = sim::imageFileMachine(settings.value(QStringLiteral("nativeMachine")),
                                             IMAGE_FILE_MACHINE_AMD64);
    // The 32-bit program runs under WOW64 on every 64-bit Windows.
    const int processDefault = native == IMAGE_FILE_MACHINE_I386 ? IMAGE_FILE_MACHINE_UNKNOWN
                                                                 : IMAGE_FILE_MACHINE_I386;
    *processMachine = USHORT(sim::imageFileMachine(settings.value(QStringLiteral("processMachine")),
                                                   processDefault));
    if (nativeMachine)
        *nativeMachine = USHORT(native);
    return TRUE;
}

BOOL QUARV_WINAPI simulatedIsWow64Process(HANDLE process, BOOL *wow64Process)
{
    if (process != GetCurrentProcess()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    QJsonObject settings;
    if (!machineObject("isWow64Process", &settings)) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    if (!flag(settings, "succeeds") || !wow64Process) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *wow64Process = flag(settings, "wow64") ? TRUE : FALSE;
    return TRUE;
}

NTSTATUS QUARV_WINAPI simulatedRtlGetVersion(OSVERSIONINFOW *information)
{
    // The caller must set the size before the call: it tells which of the two structures the
    // pointer leads to.
    if (!information
        || (information->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)
            && information->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW))) {
        return STATUS_INVALID_PARAMETER;
    }
    QJsonValue configured;
    if (!sim::machineValue(QStringLiteral("version"), &configured))
        return STATUS_UNSUCCESSFUL;
    const QString text
            = configured.isUndefined() ? QStringLiteral("10.0.19045") : configured.toString();
    // Nine digits at most keep each part within 999999999, which fits 32 bits. "10.0.19045" gives
    // 10, 0 and 19045; "10.0" does not match, nor does "missing", so a pointer obtained before
    // that setting was made fails when called.
    static const QRegularExpression versionPattern(
            QStringLiteral("^([0-9]{1,9})\\.([0-9]{1,9})\\.([0-9]{1,9})$"));
    const QRegularExpressionMatch match = versionPattern.match(text);
    if (!match.hasMatch())
        return STATUS_UNSUCCESSFUL;
    information->dwMajorVersion = match.captured(1).toUInt();
    information->dwMinorVersion = match.captured(2).toUInt();
    information->dwBuildNumber = match.captured(3).toUInt();
    information->dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::memset(information->szCSDVersion, 0, sizeof(information->szCSDVersion));
    // The fields below exist only in the larger structure; writing them for the smaller size would
    // overrun the caller's memory.
    if (information->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW)) {
        auto *extended = reinterpret_cast<OSVERSIONINFOEXW *>(information);
        extended->wServicePackMajor = 0;
        extended->wServicePackMinor = 0;
        extended->wSuiteMask = 0;
        extended->wProductType = VER_NT_WORKSTATION;
        extended->wReserved = 0;
    }
    return STATUS_SUCCESS;
}

// The cast drops the signature, so the caller must cast back to the function's exact type before
// calling it.
template<typename Function> FARPROC procedure(Function function)
{
    return reinterpret_cast<FARPROC>(function);
}

// Export names are compared with their letter case, unlike module names. A null result leaves the
// last error for GetProcAddress to set.
FARPROC kernel32Export(const QString &name)
{
    if (name == QLatin1String("IsWow64Process2") && exported("isWow64Process2"))
        return procedure(&simulatedIsWow64Process2);
    if (name == QLatin1String("IsWow64Process") && exported("isWow64Process"))
        return procedure(&simulatedIsWow64Process);
    return nullptr;
}

FARPROC ntdllExport(const QString &name)
{
    // A version that machine.json cannot tell leaves the function there, to
    // fail when called.
    QJsonValue version;
    // The name is tested first, so other lookups do not read the version. A missing key is
    // undefined, not the text "missing", and so keeps the function exported.
    if (name == QLatin1String("RtlGetVersion")
        && (!sim::machineValue(QStringLiteral("version"), &version)
            || version != QJsonValue(QStringLiteral("missing")))) {
        return procedure(&simulatedRtlGetVersion);
    }
    return nullptr;
}

// {"regDeleteKeyExW": {"present": false}} stands for a Windows whose advapi32
// lacks RegDeleteKeyExW (before Vista x64).
FARPROC advapi32Export(const QString &name)
{
    if (name == QLatin1String("RegDeleteKeyExW") && exported("regDeleteKeyExW"))
        return procedure(&RegDeleteKeyExW);
    return nullptr;
}

} // namespace

HMODULE GetModuleHandleW(const WCHAR *moduleName)
{
    if (!moduleName)
        return moduleHandle(programModule);
    // "KERNEL32.DLL" and "kernel32" both end up as "kernel32"; a name with a folder in front
    // matches nothing.
    QString name = sim::fromWide(moduleName).toLower();
    if (name.endsWith(QLatin1String(".dll")))
        name.chop(4);
    if (name == QLatin1String("kernel32"))
        return moduleHandle(kernel32Module);
    if (name == QLatin1String("ntdll"))
        return moduleHandle(ntdllModule);
    if (name == QLatin1String("advapi32"))
        return moduleHandle(advapi32Module);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

FARPROC GetProcAddress(HMODULE module, const char *procName)
{
    // A null name becomes an empty one, which matches no export.
    const QString name = procName ? QString::fromLatin1(procName) : QString();
    FARPROC found = nullptr;
    if (module == moduleHandle(kernel32Module)) {
        found = kernel32Export(name);
    } else if (module == moduleHandle(ntdllModule)) {
        found = ntdllExport(name);
    } else if (module == moduleHandle(advapi32Module)) {
        found = advapi32Export(name);
    } else if (module != moduleHandle(programModule)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Also reached when machine.json cannot tell whether a function is present, so the caller sees
    // a missing function rather than a data error.
    if (!found)
        SetLastError(ERROR_PROC_NOT_FOUND);
    return found;
}

USHORT buildMachine()
{
    // Simulated builds stand for the shipped 32-bit installer.
    return IMAGE_FILE_MACHINE_I386;
}

} // namespace platform
