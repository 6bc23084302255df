#include "platform/environment.h"
#include "platform/shellfolders.h"

#include "platform/sim/machinefolder.h"
#include "platform/sim/nativepath.h"
#include "platform/sim/widebuffer.h"

#include <QJsonObject>

#include <cstdlib>
#include <cstring>

// The simulated machine's environment and special folders. Folders are real
// folders (Linux paths) so that files can really be created in them; unless
// machine.json names others they lie below the machine folder's "drives/C",
// where Windows keeps them, and are created when first asked for.
namespace platform {

namespace {

// The fresh machine's user, "User", keeps its local application data and
// its temporary files where Windows puts them.
const QString localAppDataFolder = QStringLiteral("drives/C/Users/User/AppData/Local");
const QString userTempFolder = localAppDataFolder + QStringLiteral("/Temp");

// A folder of the user: its key in machine.json and where it lies in the
// machine folder when machine.json does not name it.
struct UserFolder
{
    QString key;
    QString defaultFolder;
};

const UserFolder startMenuPrograms {
    QStringLiteral("startMenuPrograms"),
    QStringLiteral("drives/C/Users/User/AppData/Roaming/Microsoft/Windows/Start Menu/Programs")
};
const UserFolder localAppData { QStringLiteral("localAppData"), localAppDataFolder };
const UserFolder profile { QStringLiteral("profile"), QStringLiteral("drives/C/Users/User") };
const UserFolder desktop { QStringLiteral("desktop"),
                           QStringLiteral("drives/C/Users/User/Desktop") };
const UserFolder downloads { QStringLiteral("downloads"),
                             QStringLiteral("drives/C/Users/User/Downloads") };

// The folder as machine.json names it, else its default folder (created on
// use); empty when machine.json makes the look-up fail (null) or cannot tell.
QString userFolderPath(const UserFolder &folder)
{
    QJsonValue configured;
    if (!sim::machineValue(folder.key, &configured))
        return QString();
    return configured.isUndefined() ? sim::machineSubfolder(folder.defaultFolder)
                                    : configured.toString();
}

bool isVariable(const QString &name, const char *variable)
{
    return name.compare(QLatin1String(variable), Qt::CaseInsensitive) == 0;
}

// What Windows gives a 32-bit process: under WOW64 "ProgramFiles" is the x86
// folder and "ProgramW6432" the 64-bit one; a 32-bit Windows has neither
// "ProgramFiles(x86)" nor "ProgramW6432". TMP and TEMP name the user's
// temporary folder, as on a fresh Windows.
QString defaultFolderVariable(const QString &name, bool wow64)
{
    QString folder;
    if (isVariable(name, "ProgramFiles"))
        folder = wow64 ? QStringLiteral("drives/C/Program Files (x86)")
                       : QStringLiteral("drives/C/Program Files");
    else if (wow64 && isVariable(name, "ProgramFiles(x86)"))
        folder = QStringLiteral("drives/C/Program Files (x86)");
    else if (wow64 && isVariable(name, "ProgramW6432"))
        folder = QStringLiteral("drives/C/Program Files");
    else if (isVariable(name, "TMP") || isVariable(name, "TEMP"))
        folder = userTempFolder;
    if (folder.isEmpty())
        return QString();
    return sim::machineSubfolder(folder);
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
    return sim::copyOrNeededSize(value, buffer, size);
}

DWORD GetTempPathW(DWORD nBufferLength, WCHAR *lpBuffer)
{
    QString folder;
    for (const QString &name :
         { QStringLiteral("TMP"), QStringLiteral("TEMP"), QStringLiteral("USERPROFILE") }) {
        if (!environmentValue(name, &folder)) {
            SetLastError(ERROR_INVALID_DATA);
            return 0;
        }
        if (!folder.isEmpty())
            break;
    }
    if (folder.isEmpty())
        folder = sim::machineSubfolder(QStringLiteral("drives/C/Windows"));
    // A Windows-form value keeps its backslashes; a real folder gets a "/".
    if (!folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QLatin1Char('\\')))
        folder += folder.contains(QLatin1Char('\\')) ? QLatin1Char('\\') : QLatin1Char('/');
    if (folder.size() > int(MAX_PATH)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return sim::copyOrNeededSize(folder, lpBuffer, nBufferLength);
}

UINT GetSystemDirectoryW(WCHAR *lpBuffer, UINT uSize)
{
    // Where Windows keeps it; a 32-bit program under WOW64 sees its own
    // programs there too.
    const QString folder = sim::machineSubfolder(QStringLiteral("drives/C/Windows/System32"));
    if (folder.size() >= int(MAX_PATH)) {
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    return sim::copyOrNeededSize(folder, lpBuffer, uSize);
}

HRESULT SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, WCHAR *path)
{
    // The high byte holds flags such as CSIDL_FLAG_CREATE.
    const UserFolder *folder = nullptr;
    switch (csidl & 0xFF) {
    case CSIDL_PROGRAMS:
        folder = &startMenuPrograms;
        break;
    case CSIDL_LOCAL_APPDATA:
        folder = &localAppData;
        break;
    case CSIDL_PROFILE:
        folder = &profile;
        break;
    default:
        return E_INVALIDARG;
    }
    if (!path)
        return E_INVALIDARG;
    const QString found = userFolderPath(*folder);
    if (found.isEmpty() || !sim::copyToBuffer(found, path, MAX_PATH))
        return E_FAIL;
    return S_OK;
}

HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID rfid, DWORD, HANDLE, WCHAR **path)
{
    if (!path)
        return E_INVALIDARG;
    *path = nullptr;
    const UserFolder *folder = nullptr;
    if (rfid == FOLDERID_Desktop)
        folder = &desktop;
    else if (rfid == FOLDERID_Downloads)
        folder = &downloads;
    else
        return E_INVALIDARG;
    const QString found = userFolderPath(*folder);
    if (found.isEmpty())
        return E_FAIL;
    // Handed out as the shell does, in memory that CoTaskMemFree releases.
    const std::size_t units = std::size_t(found.size()) + 1;
    auto *copy = static_cast<WCHAR *>(std::malloc(units * sizeof(WCHAR)));
    if (!copy)
        return E_OUTOFMEMORY;
    std::memcpy(copy, found.utf16(), units * sizeof(WCHAR));
    *path = copy;
    return S_OK;
}

} // namespace platform
