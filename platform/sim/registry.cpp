// The advapi32 registry calls over the simulated machine's registry file.
// A handle names the key it was opened on, as stored (after the 32-bit
// view's redirection), and every call reads the file afresh, so handles see
// the changes of other processes as Windows handles do.
#include "platform/registry.h"
#include "platform/token.h"

#include "platform/sim/filetime.h"
#include "platform/sim/machinefolder.h"
#include "platform/sim/nativepath.h"
#include "platform/sim/registrystore.h"
#include "platform/sim/widebuffer.h"

#include <QFileInfo>
#include <QMutex>

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>

namespace platform {

namespace {

using sim::RegistryKey;
using sim::RegistryTree;
using sim::RegistryValue;
using sim::sameName;

constexpr REGSAM kViewFlags = KEY_WOW64_64KEY | KEY_WOW64_32KEY;
constexpr REGSAM kWriteRights
        = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;
constexpr int kMaxKeyNameLength = 255;
constexpr int kMaxValueNameLength = 16383;

// A name that the registry file could not hold: its lines would break. Windows
// takes such names; the machine refuses them rather than break its file.
bool breaksLines(const QString &name)
{
    return name.contains(QLatin1Char('\n')) || name.contains(QLatin1Char('\r'));
}

QString localMachine()
{
    return QStringLiteral("HKEY_LOCAL_MACHINE");
}

// What a handle stands for: the stored path of its key and the access it was
// opened with. The predefined keys are open with every right.
struct OpenKey
{
    QStringList path;
    REGSAM access = 0;
    bool predefined = false;
};

class HandleTable
{
public:
    std::optional<OpenKey> find(HKEY key)
    {
        if (key == HKEY_CURRENT_USER)
            return OpenKey { { QStringLiteral("HKEY_CURRENT_USER") }, KEY_ALL_ACCESS, true };
        if (key == HKEY_LOCAL_MACHINE)
            return OpenKey { { localMachine() }, KEY_ALL_ACCESS, true };
        QMutexLocker locker(&m_mutex);
        const auto it = m_keys.find(reinterpret_cast<quintptr>(key));
        if (it == m_keys.end())
            return std::nullopt;
        return it->second;
    }

    HKEY add(const OpenKey &key)
    {
        QMutexLocker locker(&m_mutex);
        // Handle values are never reused, so a closed handle stays invalid.
        m_next += 4;
        m_keys.emplace(m_next, key);
        return reinterpret_cast<HKEY>(m_next);
    }

    bool remove(HKEY key)
    {
        QMutexLocker locker(&m_mutex);
        return m_keys.erase(reinterpret_cast<quintptr>(key)) == 1;
    }

private:
    QMutex m_mutex;
    std::unordered_map<quintptr, OpenKey> m_keys;
    quintptr m_next = 0x1000;
};

HandleTable &handles()
{
    static HandleTable table;
    return table;
}

bool isElevated()
{
    return sim::tokenElevationType() == TokenElevationTypeFull;
}

bool inLocalMachine(const QStringList &path)
{
    return path.first() == localMachine();
}

// The registry view of a 64-bit machine: a 32-bit process (ours, unless it
// asks for KEY_WOW64_64KEY) finds HKLM\SOFTWARE\WOW6432Node where it asks for
// HKLM\SOFTWARE. HKCU\Software is shared by both views, and a 32-bit machine
// has one view only. False when machine.json cannot tell the machine's
// bitness.
bool inView(QStringList *path, REGSAM sam)
{
    if ((sam & KEY_WOW64_64KEY) || path->size() < 2 || !inLocalMachine(*path)
        || !sameName(path->at(1), QStringLiteral("SOFTWARE")))
        return true;
    if (path->size() >= 3 && sameName(path->at(2), QStringLiteral("WOW6432Node")))
        return true;
    bool is64Bit = false;
    if (!sim::isNative64BitMachine(&is64Bit))
        return false;
    if (is64Bit)
        path->insert(2, QStringLiteral("WOW6432Node"));
    return true;
}

// A key named relative to an open handle: the handle's key and the stored
// path of subKey below it, in the view sam selects. An empty or null subKey
// names the handle's key itself. Asking for both views at once, or for a key
// deeper than Windows allows, is an invalid parameter, as on Windows.
struct Target
{
    OpenKey parent;
    QStringList path;
};

LONG findTarget(HKEY hKey, LPCWSTR subKey, REGSAM sam, Target *target)
{
    const std::optional<OpenKey> parent = handles().find(hKey);
    if (!parent)
        return ERROR_INVALID_HANDLE;
    if ((sam & kViewFlags) == kViewFlags)
        return ERROR_INVALID_PARAMETER;
    const QStringList names = sim::fromWide(subKey).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (const QString &name : names) {
        if (name.size() > kMaxKeyNameLength || breaksLines(name))
            return ERROR_INVALID_PARAMETER;
    }
    target->parent = *parent;
    target->path = parent->path + names;
    if (!names.isEmpty() && !inView(&target->path, sam))
        return ERROR_INVALID_DATA;
    return RegistryTree::isTooDeep(target->path) ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

// Reads the registry as it is now and finds the key of an open handle, which
// must carry the rights needed. key points into tree.
LONG readKey(HKEY hKey, REGSAM needed, sim::RegistrySnapshot *tree, const RegistryKey **key)
{
    const std::optional<OpenKey> open = handles().find(hKey);
    if (!open)
        return ERROR_INVALID_HANDLE;
    if ((open->access & needed) != needed)
        return ERROR_ACCESS_DENIED;
    const LONG result = sim::readRegistry(tree);
    if (result != ERROR_SUCCESS)
        return result;
    *key = (*tree)->find(open->path);
    return *key ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

using KeyChange = std::function<LONG(RegistryKey &key, bool &changed)>;

// Changes the key of an open handle, which must carry the rights needed.
// Changes under HKEY_LOCAL_MACHINE need an elevated process.
LONG changeKey(HKEY hKey, REGSAM needed, const KeyChange &change)
{
    const std::optional<OpenKey> open = handles().find(hKey);
    if (!open)
        return ERROR_INVALID_HANDLE;
    if ((open->access & needed) != needed || (inLocalMachine(open->path) && !isElevated()))
        return ERROR_ACCESS_DENIED;
    return sim::changeRegistry([&](RegistryTree &tree, bool &changed) -> LONG {
        RegistryKey *key = tree.find(open->path);
        return key ? change(*key, changed) : ERROR_KEY_DELETED;
    });
}

// Copies a name with its NUL into a buffer of *length units; on success
// *length is the name's length without the NUL.
LONG copyName(const QString &name, LPWSTR buffer, DWORD *length)
{
    if (!buffer || !length)
        return ERROR_INVALID_PARAMETER;
    if (!sim::copyToBuffer(name, buffer, *length))
        return ERROR_MORE_DATA;
    *length = DWORD(name.size());
    return ERROR_SUCCESS;
}

// Keys keep no class; a class buffer receives the empty string.
LONG copyClass(LPWSTR buffer, DWORD *length)
{
    if (!buffer && !length)
        return ERROR_SUCCESS;
    if (!buffer) {
        *length = 0;
        return ERROR_SUCCESS;
    }
    return copyName(QString(), buffer, length);
}

// Copies value data as RegQueryValueExW does: with no buffer only the size,
// into a short buffer nothing but the size needed and ERROR_MORE_DATA.
LONG copyData(const RegistryValue &value, DWORD *type, BYTE *data, DWORD *size)
{
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    if (type)
        *type = value.type;
    if (!size)
        return ERROR_SUCCESS;
    const DWORD needed = DWORD(value.data.size());
    if (data && needed > *size) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (data)
        std::memcpy(data, value.data.constData(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

// The registry file's modification time, for every key.
FILETIME lastWriteTime()
{
    const quint64 ticks = sim::fileTimeTicks(QFileInfo(sim::registryFilePath()).lastModified());
    return FILETIME { DWORD(ticks), DWORD(ticks >> 32) };
}

} // namespace

LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, HKEY *phkResult)
{
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    Target target;
    LONG result = findTarget(hKey, lpSubKey, samDesired, &target);
    if (result != ERROR_SUCCESS)
        return result;
    if (inLocalMachine(target.path) && (samDesired & kWriteRights) && !isElevated())
        return ERROR_ACCESS_DENIED;
    sim::RegistrySnapshot tree;
    result = sim::readRegistry(&tree);
    if (result != ERROR_SUCCESS)
        return result;
    if (!tree->find(target.path))
        return target.parent.predefined || tree->find(target.parent.path) ? ERROR_FILE_NOT_FOUND
                                                                          : ERROR_KEY_DELETED;
    *phkResult = handles().add({ target.path, samDesired & ~kViewFlags, false });
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM samDesired,
                     const void *, HKEY *phkResult, DWORD *lpdwDisposition)
{
    // Volatile keys are kept like the others: the simulated machine never
    // restarts.
    if (!phkResult || !lpSubKey)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    Target target;
    LONG result = findTarget(hKey, lpSubKey, samDesired, &target);
    if (result != ERROR_SUCCESS)
        return result;
    const QStringList &path = target.path;
    const OpenKey &parent = target.parent;
    const bool deniedHere = inLocalMachine(path) && !isElevated();
    if (deniedHere && (samDesired & kWriteRights))
        return ERROR_ACCESS_DENIED;
    DWORD disposition = REG_OPENED_EXISTING_KEY;
    result = sim::changeRegistry([&](RegistryTree &tree, bool &changed) -> LONG {
        if (tree.find(path))
            return ERROR_SUCCESS;
        if (!parent.predefined && !tree.find(parent.path))
            return ERROR_KEY_DELETED;
        if (!(parent.access & KEY_CREATE_SUB_KEY) || deniedHere)
            return ERROR_ACCESS_DENIED;
        tree.create(path);
        changed = true;
        disposition = REG_CREATED_NEW_KEY;
        return ERROR_SUCCESS;
    });
    if (result != ERROR_SUCCESS)
        return result;
    *phkResult = handles().add({ path, samDesired & ~kViewFlags, false });
    if (lpdwDisposition)
        *lpdwDisposition = disposition;
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey)
{
    if (hKey == HKEY_CURRENT_USER || hKey == HKEY_LOCAL_MACHINE)
        return ERROR_SUCCESS;
    return handles().remove(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, DWORD *lpcchClass, DWORD *, DWORD *lpcSubKeys,
                      DWORD *lpcbMaxSubKeyLen, DWORD *lpcbMaxClassLen, DWORD *lpcValues,
                      DWORD *lpcbMaxValueNameLen, DWORD *lpcbMaxValueLen,
                      DWORD *lpcbSecurityDescriptor, FILETIME *lpftLastWriteTime)
{
    sim::RegistrySnapshot tree;
    const RegistryKey *key = nullptr;
    LONG result = readKey(hKey, KEY_QUERY_VALUE, &tree, &key);
    if (result != ERROR_SUCCESS)
        return result;
    result = copyClass(lpClass, lpcchClass);
    if (result != ERROR_SUCCESS)
        return result;
    DWORD maxSubKeyLength = 0;
    for (int i = 0; i < key->subKeyCount(); ++i)
        maxSubKeyLength = std::max(maxSubKeyLength, DWORD(key->subKeyAt(i).name().size()));
    DWORD maxValueNameLength = 0;
    DWORD maxValueLength = 0;
    for (int i = 0; i < key->valueCount(); ++i) {
        const RegistryValue &value = key->valueAt(i);
        maxValueNameLength = std::max(maxValueNameLength, DWORD(value.name.size()));
        maxValueLength = std::max(maxValueLength, DWORD(value.data.size()));
    }
    if (lpcSubKeys)
        *lpcSubKeys = DWORD(key->subKeyCount());
    if (lpcbMaxSubKeyLen)
        *lpcbMaxSubKeyLen = maxSubKeyLength;
    if (lpcbMaxClassLen)
        *lpcbMaxClassLen = 0;
    if (lpcValues)
        *lpcValues = DWORD(key->valueCount());
    if (lpcbMaxValueNameLen)
        *lpcbMaxValueNameLen = maxValueNameLength;
    if (lpcbMaxValueLen)
        *lpcbMaxValueLen = maxValueLength;
    // Keys carry no security descriptor of their own here.
    if (lpcbSecurityDescriptor)
        *lpcbSecurityDescriptor = 0;
    if (lpftLastWriteTime)
        *lpftLastWriteTime = lastWriteTime();
    return ERROR_SUCCESS;
}

LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD *lpcchName, DWORD *,
                   LPWSTR lpClass, DWORD *lpcchClass, FILETIME *lpftLastWriteTime)
{
    sim::RegistrySnapshot tree;
    const RegistryKey *key = nullptr;
    LONG result = readKey(hKey, KEY_ENUMERATE_SUB_KEYS, &tree, &key);
    if (result != ERROR_SUCCESS)
        return result;
    if (dwIndex >= DWORD(key->subKeyCount()))
        return ERROR_NO_MORE_ITEMS;
    result = copyName(key->subKeyAt(int(dwIndex)).name(), lpName, lpcchName);
    if (result == ERROR_SUCCESS)
        result = copyClass(lpClass, lpcchClass);
    if (result == ERROR_SUCCESS && lpftLastWriteTime)
        *lpftLastWriteTime = lastWriteTime();
    return result;
}

LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, DWORD *lpcchValueName, DWORD *,
                   DWORD *lpType, BYTE *lpData, DWORD *lpcbData)
{
    sim::RegistrySnapshot tree;
    const RegistryKey *key = nullptr;
    LONG result = readKey(hKey, KEY_QUERY_VALUE, &tree, &key);
    if (result != ERROR_SUCCESS)
        return result;
    if (dwIndex >= DWORD(key->valueCount()))
        return ERROR_NO_MORE_ITEMS;
    const RegistryValue &value = key->valueAt(int(dwIndex));
    result = copyName(value.name, lpValueName, lpcchValueName);
    if (result != ERROR_SUCCESS)
        return result;
    return copyData(value, lpType, lpData, lpcbData);
}

LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD *, DWORD *lpType, BYTE *lpData,
                      DWORD *lpcbData)
{
    sim::RegistrySnapshot tree;
    const RegistryKey *key = nullptr;
    const LONG result = readKey(hKey, KEY_QUERY_VALUE, &tree, &key);
    if (result != ERROR_SUCCESS)
        return result;
    const RegistryValue *value = key->value(sim::fromWide(lpValueName));
    if (!value)
        return ERROR_FILE_NOT_FOUND;
    return copyData(*value, lpType, lpData, lpcbData);
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE *lpData,
                    DWORD cbData)
{
    const QString name = sim::fromWide(lpValueName);
    if ((!lpData && cbData) || name.size() > kMaxValueNameLength || breaksLines(name))
        return ERROR_INVALID_PARAMETER;
    const RegistryValue value { name, dwType,
                                QByteArray(reinterpret_cast<const char *>(lpData), int(cbData)) };
    return changeKey(hKey, KEY_SET_VALUE, [&](RegistryKey &key, bool &changed) {
        key.setValue(value);
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName)
{
    const QString name = sim::fromWide(lpValueName);
    return changeKey(hKey, KEY_SET_VALUE, [&](RegistryKey &key, bool &changed) {
        changed = key.removeValue(name);
        return changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LONG RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD)
{
    if (!lpSubKey)
        return ERROR_INVALID_PARAMETER;
    Target target;
    const LONG result = findTarget(hKey, lpSubKey, samDesired, &target);
    if (result != ERROR_SUCCESS)
        return result;
    const QStringList &path = target.path;
    if (path.size() < 2 || (inLocalMachine(path) && !isElevated()))
        return ERROR_ACCESS_DENIED;
    return sim::changeRegistry([&](RegistryTree &tree, bool &changed) -> LONG {
        const RegistryKey *key = tree.find(path);
        if (!key)
            return ERROR_FILE_NOT_FOUND;
        if (key->subKeyCount() > 0)
            return ERROR_ACCESS_DENIED;
        changed = tree.remove(path);
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey)
{
    return RegDeleteKeyExW(hKey, lpSubKey, 0, 0);
}

LONG RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey)
{
    Target target;
    const LONG result = findTarget(hKey, lpSubKey, 0, &target);
    if (result != ERROR_SUCCESS)
        return result;
    const QStringList &path = target.path;
    if (inLocalMachine(path) && !isElevated())
        return ERROR_ACCESS_DENIED;
    const bool wholeKey = path.size() > target.parent.path.size();
    return sim::changeRegistry([&](RegistryTree &tree, bool &changed) -> LONG {
        RegistryKey *key = tree.find(path);
        if (!key)
            return wholeKey ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
        if (wholeKey) {
            tree.remove(path);
        } else {
            key->clear();
        }
        changed = true;
        return ERROR_SUCCESS;
    });
}

} // namespace platform
