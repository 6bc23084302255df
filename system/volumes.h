#pragma once

#include <QList>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>

class VolumeInfoData;

// One volume of the machine: its device name (\Device\HarddiskVolume2) and
// where it is mounted (C:\ and mounted folders).
class VolumeInfo
{
public:
    VolumeInfo();
    VolumeInfo(const QString &deviceName, const QStringList &mountPaths);
    VolumeInfo(const VolumeInfo &other);
    VolumeInfo &operator=(const VolumeInfo &other);
    ~VolumeInfo();

    QString deviceName() const;
    QStringList mountPaths() const;

private:
    QSharedDataPointer<VolumeInfoData> d;
};

// The machine's volumes in the order Windows enumerates them; a failure
// shortens the list and issues a warning.
QList<VolumeInfo> volumeDevices();

// A device-form path (\Device\HarddiskVolume3\Tools\app.exe) as a drive path
// (C:\Tools\app.exe) when its volume is mounted at exactly one place;
// otherwise the path unchanged.
QString toDrivePath(const QList<VolumeInfo> &volumes, const QString &devicePath);

// The full path of a process's program with backslashes, or empty when the
// process cannot be opened.
QString processImagePath(const QList<VolumeInfo> &volumes, int processId);
