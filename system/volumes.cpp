/*
 * Maps kernel device names to the places where volumes are mounted, and uses that map to name a
 * process's program. volumeDevices walks the volumes and pairs each device name with its mount
 * paths, toDrivePath searches such a list, and processImagePath falls back on it when the module
 * path cannot be read. The caller passes the list in, so one enumeration can serve many processes.
 */
#include "system/volumes.h"
#include "system/widetext.h"

#include "platform/processes.h"
#include "platform/volumes.h"

#include <QtGlobal>

#include <vector>

using namespace platform;

class VolumeInfoData : public QSharedData
{
public:
    QString deviceName;
    QStringList mountPaths;
};

VolumeInfo::VolumeInfo()
    : d(new VolumeInfoData)
{ }

VolumeInfo::VolumeInfo(const QString &deviceName, const QStringList &mountPaths)
    : d(new VolumeInfoData)
{
    d->deviceName = deviceName;
    d->mountPaths = mountPaths;
}

VolumeInfo::VolumeInfo(const VolumeInfo &other) = default;
VolumeInfo &VolumeInfo::operator=(const VolumeInfo &other) = default;
VolumeInfo::~VolumeInfo() = default;

QString VolumeInfo::deviceName() const
{
    return d->deviceName;
}

QStringList VolumeInfo::mountPaths() const
{
    return d->mountPaths;
}

namespace {

// The strings of a list of zero-terminated strings that ends in an empty
// one, read no further than the buffer.
QStringList multiString(const std::vector<WCHAR> &buffer)
{
    QStringList strings;
    std::size_t start = 0;
    // With C:\, zero, D:\, zero, zero in the buffer, the strings start at 0 and 4, and the zero at
    // 8 ends the loop. If the last string has no zero, start ends up one past the buffer, which
    // the size test catches before any read.
    while (start < buffer.size() && buffer[start] != 0) {
        std::size_t end = start;
        while (end < buffer.size() && buffer[end] != 0)
            ++end;
        strings.append(QString::fromUtf16(buffer.data() + start, int(end - start)));
        start = end + 1;
    }
    return strings;
}

// Expects the volume name with its trailing backslash. The list is empty both for a volume mounted
// nowhere and for a failed query.
QStringList volumeMountPaths(const WCHAR *volumeName)
{
    std::vector<WCHAR> buffer(MAX_PATH + 1);
    DWORD length = 0;
    BOOL succeeded = GetVolumePathNamesForVolumeNameW(volumeName, buffer.data(),
                                                      DWORD(buffer.size()), &length);
    // The first buffer of 261 units is a guess. On ERROR_MORE_DATA, length holds the size needed,
    // and the second call gets exactly that; if it fails too, the answer is empty.
    if (!succeeded && GetLastError() == ERROR_MORE_DATA) {
        buffer.assign(length, 0);
        succeeded = GetVolumePathNamesForVolumeNameW(volumeName, buffer.data(),
                                                     DWORD(buffer.size()), &length);
    }
    return succeeded ? multiString(buffer) : QStringList();
}

} // namespace

QList<VolumeInfo> volumeDevices()
{
    QList<VolumeInfo> volumes;
    WCHAR volumeName[MAX_PATH];
    const VolumeSearch search(FindFirstVolumeW(volumeName, MAX_PATH));
    if (!search) {
        qWarning("FindFirstVolumeW failed with error code %d", int(GetLastError()));
        return volumes;
    }
    for (;;) {
        const QString name = QString::fromUtf16(volumeName);
        if (!name.startsWith(QLatin1String("\\\\?\\")) || !name.endsWith(QLatin1Char('\\'))) {
            qWarning("FindFirstVolumeW/FindNextVolumeW returned a bad path: %s",
                     qUtf8Printable(name));
            break;
        }
        // QueryDosDeviceW wants the bare "Volume{guid}".
        const QString dosDeviceName = name.mid(4, name.size() - 5);
        WCHAR deviceName[MAX_PATH];
        if (QueryDosDeviceW(wideText(dosDeviceName), deviceName, MAX_PATH) == 0) {
            qWarning("QueryDosDeviceW failed with error code %d", int(GetLastError()));
            break;
        }
        // QueryDosDeviceW may store several strings, the current mapping first; reading up to the
        // first zero takes that one. The mount query gets the uncut volumeName, as it requires the
        // trailing backslash.
        volumes.append(VolumeInfo(QString::fromUtf16(deviceName), volumeMountPaths(volumeName)));
        if (!FindNextVolumeW(search.get(), volumeName, MAX_PATH)) {
            const DWORD error = GetLastError();
            // Running out of volumes is the normal end of the walk, so it passes without a
            // warning.
            if (error != ERROR_NO_MORE_FILES)
                qWarning("FindNextVolumeW failed with error code %d", int(error));
            break;
        }
    }
    return volumes;
}

QString toDrivePath(const QList<VolumeInfo> &volumes, const QString &devicePath)
{
    // The first match in list order wins. A volume with no mount path or several is skipped, since
    // there is no single drive path to choose.
    for (const VolumeInfo &volume : volumes) {
        const QString deviceName = volume.deviceName();
        // The device name must end at a separator: \Device\HarddiskVolume1
        // is no prefix of \Device\HarddiskVolume10\app.exe.
        if (deviceName.isEmpty() || !devicePath.startsWith(deviceName)
            || (devicePath.size() > deviceName.size()
                && devicePath.at(deviceName.size()) != QLatin1Char('\\'))
            || volume.mountPaths().size() != 1) {
            continue;
        }
        QString drivePath = volume.mountPaths().constFirst();
        if (!drivePath.endsWith(QLatin1Char('\\')))
            drivePath += QLatin1Char('\\');
        // \Device\HarddiskVolume3\Tools\app.exe leaves \Tools\app.exe here; dropping its backslash
        // keeps the separator from doubling after C:\.
        QString rest = devicePath.mid(deviceName.size());
        if (rest.startsWith(QLatin1Char('\\')))
            rest.remove(0, 1);
        return drivePath + rest;
    }
    return devicePath;
}

// Asks for the module path first, which needs no translation; the image file name comes in device
// form and goes through toDrivePath.
QString processImagePath(const QList<VolumeInfo> &volumes, int processId)
{
    const UniqueHandle process(
            OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, DWORD(processId)));
    if (!process)
        return QString();
    WCHAR path[MAX_PATH];
    DWORD length = GetModuleFileNameExW(process.get(), nullptr, path, MAX_PATH);
    // The cap of 259 keeps the buffer's last slot, meant for the terminating zero, out of the
    // string even when the reported length is MAX_PATH.
    if (length != 0)
        return QString::fromUtf16(path, int(qMin<DWORD>(length, MAX_PATH - 1)));
    length = GetProcessImageFileNameW(process.get(), path, MAX_PATH);
    if (length != 0)
        return toDrivePath(volumes,
                           QString::fromUtf16(path, int(qMin<DWORD>(length, MAX_PATH - 1))));
    return QString();
}
