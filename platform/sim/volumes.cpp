#include "platform/volumes.h"

#include "platform/sim/handletable.h"
#include "platform/sim/machinefolder.h"
#include "platform/sim/nativepath.h"
#include "platform/sim/widebuffer.h"

#include <QJsonArray>
#include <QJsonObject>

// The simulated machine's volumes: machine.json's "volumes" list, or the
// fresh machine's system-reserved volume (mounted nowhere) and drive C:.
namespace platform {

namespace {

constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;

QJsonObject volume(const char *guid, const char *device, const QJsonArray &mountPaths)
{
    return QJsonObject { { QStringLiteral("name"),
                           QStringLiteral("\\\\?\\Volume{%1}\\").arg(QLatin1String(guid)) },
                         { QStringLiteral("device"), QLatin1String(device) },
                         { QStringLiteral("mountPaths"), mountPaths } };
}

// The "volumes" value: an array of volumes, or an object whose "error" is
// the error code with which the enumeration fails at once. False when
// machine.json cannot tell.
bool volumesValue(QJsonValue *volumes)
{
    if (!sim::machineValue(QStringLiteral("volumes"), volumes))
        return false;
    if (!volumes->isUndefined())
        return true;
    *volumes = QJsonArray {
        volume("1b7a3c52-0000-0000-0000-100000000000", "\\Device\\HarddiskVolume1", {}),
        volume("1b7a3c52-0000-0000-0000-501f00000000", "\\Device\\HarddiskVolume3",
               { QStringLiteral("C:\\") }),
    };
    return true;
}

// The volume whose name or DOS device name matches; empty when none does,
// or when machine.json cannot tell (ERROR_INVALID_DATA).
QJsonObject findVolume(const QString &name, bool dosDeviceName, DWORD *error)
{
    QJsonValue value;
    *error = volumesValue(&value) ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_DATA;
    const QJsonArray volumes = value.toArray();
    for (const QJsonValue &value : volumes) {
        const QJsonObject entry = value.toObject();
        QString volumeName = entry.value(QStringLiteral("name")).toString();
        // "\\?\" alone both starts and ends with the separator and has
        // nothing between them.
        if (dosDeviceName && volumeName.size() > 4
            && volumeName.startsWith(QLatin1String("\\\\?\\"))
            && volumeName.endsWith(QLatin1Char('\\'))) {
            volumeName = volumeName.mid(4).chopped(1);
        }
        if (!volumeName.isEmpty() && volumeName.compare(name, Qt::CaseInsensitive) == 0)
            return entry;
    }
    return {};
}

// A running search keeps the list it started with.
class VolumeSearchObject : public sim::KernelObject
{
public:
    explicit VolumeSearchObject(const QJsonArray &volumes)
        : volumes(volumes)
    { }
    const QJsonArray volumes;
    int next = 0;
};

// Writes the next volume's name, or fails as FindFirstVolumeW and
// FindNextVolumeW do.
BOOL nextVolume(VolumeSearchObject &search, WCHAR *volumeName, DWORD bufferLength)
{
    if (search.next >= search.volumes.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    const QJsonObject entry = search.volumes.at(search.next++).toObject();
    if (entry.contains(QStringLiteral("error"))) {
        SetLastError(DWORD(entry.value(QStringLiteral("error")).toDouble()));
        return FALSE;
    }
    if (!sim::copyToBuffer(entry.value(QStringLiteral("name")).toString(), volumeName,
                           bufferLength)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    return TRUE;
}

} // namespace

HANDLE FindFirstVolumeW(WCHAR *volumeName, DWORD bufferLength)
{
    QJsonValue volumes;
    if (!volumesValue(&volumes)) {
        SetLastError(ERROR_INVALID_DATA);
        return INVALID_HANDLE_VALUE;
    }
    if (!volumes.isArray()) {
        SetLastError(DWORD(volumes.toObject().value(QStringLiteral("error")).toDouble()));
        return INVALID_HANDLE_VALUE;
    }
    auto search = std::make_shared<VolumeSearchObject>(volumes.toArray());
    if (!nextVolume(*search, volumeName, bufferLength))
        return INVALID_HANDLE_VALUE;
    return sim::insertHandle(search);
}

BOOL FindNextVolumeW(HANDLE findVolume, WCHAR *volumeName, DWORD bufferLength)
{
    const auto search = sim::handleObjectAs<VolumeSearchObject>(findVolume);
    if (!search) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return nextVolume(*search, volumeName, bufferLength);
}

BOOL FindVolumeClose(HANDLE findVolume)
{
    if (!sim::handleObjectAs<VolumeSearchObject>(findVolume)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return CloseHandle(findVolume);
}

DWORD QueryDosDeviceW(const WCHAR *deviceName, WCHAR *targetPath, DWORD max)
{
    DWORD error = ERROR_SUCCESS;
    const QJsonValue device
            = findVolume(sim::fromWide(deviceName), true, &error).value(QStringLiteral("device"));
    if (!device.isString()) {
        SetLastError(error);
        return 0;
    }
    const QStringList targets { device.toString() };
    if (!sim::copyMultiString(targets, targetPath, max)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return sim::multiStringSize(targets);
}

BOOL GetVolumePathNamesForVolumeNameW(const WCHAR *volumeName, WCHAR *volumePathNames,
                                      DWORD bufferLength, DWORD *returnLength)
{
    DWORD error = ERROR_SUCCESS;
    const QJsonObject entry = findVolume(sim::fromWide(volumeName), false, &error);
    const QJsonValue mountPaths = entry.value(QStringLiteral("mountPaths"));
    // A volume whose "mountPaths" is null cannot tell them.
    if (entry.isEmpty() || mountPaths.isNull()) {
        SetLastError(error);
        return FALSE;
    }
    QStringList paths;
    for (const QJsonValue &path : mountPaths.toArray())
        paths.append(path.toString());
    if (returnLength)
        *returnLength = sim::multiStringSize(paths);
    if (!sim::copyMultiString(paths, volumePathNames, bufferLength)) {
        SetLastError(ERROR_MORE_DATA);
        return FALSE;
    }
    return TRUE;
}

} // namespace platform
