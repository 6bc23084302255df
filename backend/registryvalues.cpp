/*
 * Both writers hand type, data and size to one helper, which makes the registry call and logs a
 * failure, so callers only need to combine the results.
 */
#include "backend/registryvalues.h"

#include "base/logmessage.h"
#include "system/widetext.h"

using namespace platform;

namespace {

bool writeValue(const InstallerHost *host, HKEY key, const QString &name, DWORD type,
                const void *data, DWORD size)
{
    if (RegSetValueExW(key, wideText(name), 0, type, static_cast<const BYTE *>(data), size)
        == LONG(ERROR_SUCCESS)) {
        return true;
    }
    logMessage(host, "Couldn't write registry value '%s'", qUtf8Printable(name));
    return false;
}

} // namespace

// The size is in bytes and includes the terminator: "abc" gives (3 + 1) * 2 = 8.
bool writeRegistryString(const InstallerHost *host, HKEY key, const QString &name,
                         const QString &value)
{
    // UTF-16 with its terminating zero.
    return writeValue(host, key, name, REG_SZ, value.utf16(), DWORD(value.size() + 1) * 2);
}

bool writeRegistryDword(const InstallerHost *host, HKEY key, const QString &name, DWORD value)
{
    // A pointer to the parameter is enough, as the registry has copied the value when the call
    // returns.
    return writeValue(host, key, name, REG_DWORD, &value, sizeof value);
}
