#include "system/installedsoftware.h"

#include "system/elevation.h"
#include "system/widetext.h"

#include <QSet>

#include <cstring>
#include <vector>

using namespace platform;

namespace {

constexpr int keyPathBufferSize = 1024;
constexpr DWORD subkeyNameBufferSize = 255;
constexpr DWORD valueNameBufferSize = 16383;
// Counted in bytes, so it holds 16384 UTF-16 units; RegEnumValueW fails for larger data and the
// value is skipped.
constexpr DWORD valueDataBufferSize = 32768;
constexpr DWORD keyClassBufferSize = 260;

const QString uninstallKey
        = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");

// The numbers of subkeys and values of an open key.
bool queryKeyCounts(HKEY key, DWORD *subkeys, DWORD *values)
{
    WCHAR keyClass[keyClassBufferSize];
    DWORD keyClassLength = keyClassBufferSize;
    // Either count may be null when the caller does not need it.
    return RegQueryInfoKeyW(key, keyClass, &keyClassLength, nullptr, subkeys, nullptr, nullptr,
                            values, nullptr, nullptr, nullptr, nullptr)
            == LONG(ERROR_SUCCESS);
}

// The four texts of a program in one string, so that a set finds the programs
// already listed at once however many there are.
QString identity(const Model::InstalledSoftware &program)
{
    // The null character between the texts keeps their borders distinct: "ab" with "c" does not
    // equal "a" with "bc".
    return QStringList { program.name(), program.version(), program.comments(),
                         program.uninstallString() }
            .join(QChar());
}

// String data as text up to its first zero; the data need not hold one.
QString stringData(const std::vector<BYTE> &data, DWORD length)
{
    // An odd last byte is dropped, so 7 bytes give 3 units; the extra zeroed element ends the text
    // when the data has no terminator.
    const int units = int(length / sizeof(WCHAR));
    std::vector<WCHAR> text(std::size_t(units) + 1, 0);
    std::memcpy(text.data(), data.data(), std::size_t(units) * sizeof(WCHAR));
    return QString::fromUtf16(text.data());
}

} // namespace

QList<Model::InstalledSoftware> enumerateMachineSoftware()
{
    QList<Model::InstalledSoftware> list;
    scanUninstallKey(list, HKEY_LOCAL_MACHINE, uninstallKey, KEY_WOW64_64KEY);
    scanUninstallKey(list, HKEY_LOCAL_MACHINE, uninstallKey, KEY_WOW64_32KEY);
    return list;
}

QList<Model::InstalledSoftware> enumerateInstalledSoftware()
{
    QList<Model::InstalledSoftware> list;
    if (isElevated())
        list = enumerateMachineSoftware();
    scanUninstallKey(list, HKEY_CURRENT_USER, uninstallKey, KEY_WOW64_64KEY);
    scanUninstallKey(list, HKEY_CURRENT_USER, uninstallKey, KEY_WOW64_32KEY);
    return list;
}

void scanUninstallKey(QList<Model::InstalledSoftware> &list, HKEY hive, const QString &path,
                      REGSAM view)
{
    // The limit leaves room for a terminating zero: 1023 units pass, 1024 do not.
    if (path.size() >= keyPathBufferSize)
        return;
    HKEY opened = nullptr;
    if (RegOpenKeyExW(hive, wideText(path), 0, KEY_READ | view, &opened) != LONG(ERROR_SUCCESS))
        return;
    const RegKey key(opened);
    DWORD subkeys = 0;
    if (!queryKeyCounts(opened, &subkeys, nullptr))
        return;
    // Starts with the results of earlier scans, so duplicates are caught across hives and views,
    // not just within this key.
    QSet<QString> listed;
    for (const Model::InstalledSoftware &program : qAsConst(list))
        listed.insert(identity(program));
    for (DWORD index = 0; index < subkeys; ++index) {
        WCHAR name[subkeyNameBufferSize];
        // Set anew in each pass, because the call replaces the capacity with the length of the
        // name it found.
        DWORD nameLength = subkeyNameBufferSize;
        if (RegEnumKeyExW(opened, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr)
            != LONG(ERROR_SUCCESS)) {
            // The count was taken before the loop; if subkeys vanish meanwhile, the last indexes
            // fail and are passed over.
            continue;
        }
        const Model::InstalledSoftware program
                = readInstalledSoftware(opened, QString::fromUtf16(name, int(nameLength)), view);
        if (!program.name().isEmpty() && !listed.contains(identity(program))) {
            listed.insert(identity(program));
            list.append(program);
        }
    }
}

Model::InstalledSoftware readInstalledSoftware(HKEY parentKey, const QString &subkeyName,
                                               REGSAM view)
{
    Model::InstalledSoftware program;
    HKEY opened = nullptr;
    if (RegOpenKeyExW(parentKey, wideText(subkeyName), 0, KEY_READ | view, &opened)
        != LONG(ERROR_SUCCESS)) {
        return program;
    }
    const RegKey key(opened);
    DWORD values = 0;
    // The record returned here has no name, which makes scanUninstallKey() leave it out.
    if (!queryKeyCounts(opened, nullptr, &values) || values == 0)
        return program;
    std::vector<BYTE> data(valueDataBufferSize);
    std::vector<WCHAR> name(valueNameBufferSize);
    for (DWORD index = 0; index < values; ++index) {
        DWORD nameLength = valueNameBufferSize;
        DWORD dataLength = valueDataBufferSize;
        DWORD type = REG_NONE;
        if (RegEnumValueW(opened, index, name.data(), &nameLength, nullptr, &type, data.data(),
                          &dataLength)
            != LONG(ERROR_SUCCESS)) {
            continue;
        }
        // Environment references in REG_EXPAND_SZ stay as they are.
        QString text;
        // Other types leave the text empty, so a DisplayName stored as a number gives an empty
        // name and the program is not listed.
        if ((type == REG_SZ || type == REG_EXPAND_SZ) && dataLength != 0)
            text = stringData(data, dataLength);
        const QString valueName = QString::fromUtf16(name.data(), int(nameLength));
        if (valueName == QLatin1String("DisplayName"))
            program.setName(text);
        else if (valueName == QLatin1String("DisplayVersion"))
            program.setVersion(text);
        else if (valueName == QLatin1String("Comments"))
            program.setComments(text);
        else if (valueName == QLatin1String("UninstallString"))
            program.setUninstallString(text);
    }
    return program;
}
