// The uninstall entry: the per-user registry key through which Windows lists
// the application as installed and starts the installer copy to remove it.

#include "backend/installerbackend.h"

#include "backend/installercopy.h"
#include "backend/registryvalues.h"
#include "base/logmessage.h"
#include "platform/modules.h"
#include "platform/registry.h"
#include "settings/settings.h"
#include "system/widetext.h"

#include <QDir>

using namespace platform;

namespace {

// Both methods open this path beneath HKEY_CURRENT_USER and ask for the 64-bit registry view, so
// that removal looks where the entry was written.
const QString uninstallKeyPath
        = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");

} // namespace

// Opens or creates the parent key, then the product's own key beneath it, and fills in five
// values. Repeating the call overwrites the values of an existing entry. When one value fails the
// result is false, but those already written stay.
bool InstallerBackend::writeUninstallEntry(const Model::Instructions &instructions)
{
    const QString productName = Settings::productWord();
    constexpr REGSAM parentAccess = KEY_ALL_ACCESS | KEY_WOW64_64KEY;
    RegKey parent;
    LONG result = parent.open(HKEY_CURRENT_USER, wideText(uninstallKeyPath), parentAccess);
    // Only a missing key is created. Any other error, such as denied access, keeps its code and is
    // reported by the check below, which also covers a failed creation.
    if (result == LONG(ERROR_FILE_NOT_FOUND)) {
        logMessage(m_host, "RegKey '%s' doesn't exist, creating it",
                   qUtf8Printable(uninstallKeyPath));
        result = parent.create(HKEY_CURRENT_USER, wideText(uninstallKeyPath), parentAccess);
    }
    if (result != LONG(ERROR_SUCCESS)) {
        logMessage(m_host, "Cannot open Uninstall RegKey '%s' because of error %d",
                   qUtf8Printable(uninstallKeyPath), int(result));
        return false;
    }

    RegKey entry;
    result = entry.create(parent.handle(), wideText(productName), KEY_WRITE | KEY_WOW64_64KEY);
    if (result != LONG(ERROR_SUCCESS)) {
        logMessage(m_host, "Cannot open/create Uninstall RegKey '%s' at '%s' because of error %d",
                   qUtf8Printable(productName), qUtf8Printable(uninstallKeyPath), int(result));
        return false;
    }

    const Model::Version version = instructions.appVersion();
    const QString installerCopy
            = QDir::toNativeSeparators(installerCopyPath(instructions.installRoot()));
    // Every value is written even after one failed, so the log names each
    // that is missing.
    bool written
            = writeRegistryString(m_host, entry.handle(), QStringLiteral("DisplayIcon"),
                                  QDir::toNativeSeparators(instructions.appPath() + QLatin1Char('/')
                                                           + instructions.exeName()));
    // The call stands before && so that it runs even when written is already false; with the
    // operands swapped, one failure would skip all later values.
    written = writeRegistryString(m_host, entry.handle(), QStringLiteral("DisplayName"),
                                  instructions.appName())
            && written;
    written = writeRegistryString(m_host, entry.handle(), QStringLiteral("DisplayVersion"),
                                  version.toString())
            && written;
    // The same version as a number, next to the text in DisplayVersion.
    written = writeRegistryDword(m_host, entry.handle(), QStringLiteral("Version"),
                                 DWORD(version.versionCode()))
            && written;
    // The quotes keep a path with blanks in one piece, as in "C:\My App\installer.exe" -uninstall.
    written = writeRegistryString(m_host, entry.handle(), QStringLiteral("UninstallString"),
                                  QLatin1Char('"') + installerCopy
                                          + QStringLiteral("\" -uninstall"))
            && written;
    return written;
}

bool InstallerBackend::hasUninstallEntry()
{
    return RegKey(HKEY_CURRENT_USER, wideText(uninstallKeyPath + Settings::productWord()),
                  KEY_READ | KEY_WOW64_64KEY)
            .valid();
}

bool InstallerBackend::removeUninstallEntry()
{
    RegKey parent;
    if (parent.open(HKEY_CURRENT_USER, wideText(uninstallKeyPath), KEY_READ | KEY_WOW64_64KEY)
        != LONG(ERROR_SUCCESS)) {
        return false;
    }
    const QString productName = Settings::productWord();
    // Windows before Vista x64 lacks RegDeleteKeyExW, so it is looked up.
    const HMODULE advapi32 = GetModuleHandleW(u"advapi32");
    const auto deleteKeyEx = advapi32
            ? reinterpret_cast<RegDeleteKeyExWFunction>(GetProcAddress(advapi32, "RegDeleteKeyExW"))
            : nullptr;
    LONG result;
    if (deleteKeyEx) {
        logMessage(m_host, "Deleting registry key via RegDeleteKeyExW()");
        result = deleteKeyEx(parent.handle(), wideText(productName), KEY_WOW64_64KEY, 0);
    } else {
        logMessage(m_host, "Deleting registry key via RegDeleteKeyW()");
        result = RegDeleteKeyW(parent.handle(), wideText(productName));
    }
    // An entry that is gone already is as good as removed.
    if (result == LONG(ERROR_SUCCESS) || result == LONG(ERROR_FILE_NOT_FOUND))
        return true;
    logMessage(m_host, "Cannot delete Uninstall RegKey '%s' because of error %d",
               qUtf8Printable(productName), int(result));
    return false;
}
