#include "platform/environment.h"
#include "platform/shellfolders.h"

#include "platform/sim/machinefolder.h"
#include "platform/sim/nativepath.h"
#include "platform/sim/widebuffer.h"

#include <QJsonObject>

// The simulated machine's environment and special folders. Folders are real
// folders (Linux paths) so that files can really be created in them; unless
// machine.json names others they lie below the machine folder's "drives/C",
// where Windows keeps them, and are created when first asked for.
namespace platform {

namespace {

// What Windows gives a 32-bit process: under WOW64 "ProgramFiles" is the x86
// folder and "ProgramW6432" the 64-bit one; a 32-bit Windows has neither
// "ProgramFiles(x86)" nor "ProgramW6432".
QString defaultFolderVariable(const QString &name, bool wow64)
{
    QString folder;
    if (name.compare(QLatin1String("ProgramFiles"), Qt::CaseInsensitive) == 0)
        folder = wow64 ? QStringLiteral("Program Files (x86)") : QStringLiteral("Program Files");
    else if (wow64 && name.compare(QLatin1String("ProgramFiles(x86)"), Qt::CaseInsensitive) == 0)
        folder = QStringLiteral("Program Files (x86)");
    else if (wow64 && name.compare(QLatin1String("ProgramW6432"), Qt::CaseInsensitive) == 0)
        folder = QStringLiteral("Program Files");
    if (folder.isEmpty())
        return QString();
    return sim::machineSubfolder(QStringLiteral("drives/C/") + folder);
}

// The variable's value, a null string when it is unset; false when
// machine.json cannot tell.
bool environmentValue(const QString &name, QString *value)
{
    QJsonValue configured;
    if (!sim::machineValue(QStringLiteral("environment"), &configured))
        return false;
    const QJsonObject environment = configured.toObject();
    for (auto it = environment.begin(); it != environment.end(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0) {
            *value = it.value().toString();
            return true;
        }
    }
    bool wow64 = false;
    if (!sim::isNative64BitMachine(&wow64))
        return false;
    *value = defaultFolderVariable(name, wow64);
    return true;
}

} // namespace

DWORD GetEnvironmentVariableW(const WCHAR *name, WCHAR *buffer, DWORD size)
{
    QString value;
    if (!environmentValue(sim::fromWide(name), &value)) {
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    if (value.isNull()) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    if (!sim::copyToBuffer(value, buffer, size))
        return DWORD(value.size()) + 1;
    SetLastError(ERROR_SUCCESS);
    return DWORD(value.size());
}

HRESULT SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, WCHAR *path)
{
    // The high byte holds flags such as CSIDL_FLAG_CREATE.
    if ((csidl & 0xFF) != CSIDL_PROGRAMS || !path)
        return E_INVALIDARG;
    QJsonValue configured;
    if (!sim::machineValue(QStringLiteral("startMenuPrograms"), &configured))
        return E_FAIL;
    QString folder;
    if (configured.isUndefined()) {
        folder = sim::machineSubfolder(QStringLiteral(
                "drives/C/Users/User/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"));
    } else {
        folder = configured.toString();
    }
    if (folder.isEmpty() || !sim::copyToBuffer(folder, path, MAX_PATH))
        return E_FAIL;
    return S_OK;
}

} // namespace platform
