#pragma once

#include "platform/registry.h"
#include "values/installedsoftware.h"

#include <QList>
#include <QString>

// The programs Windows lists as installed: the uninstall keys of the whole
// machine (only when elevated) and of the current user, each in the 64-bit
// and the 32-bit registry view, in that order; every program once.
QList<Model::InstalledSoftware> enumerateInstalledSoftware();

// The programs of the whole machine alone: its uninstall keys in the 64-bit
// and the 32-bit registry view, which only administrators can write; never
// the current user's, which any program of the user can.
[[nodiscard]] QList<Model::InstalledSoftware> enumerateMachineSoftware();

// Appends the programs under hive\path in one registry view (KEY_WOW64_64KEY
// or KEY_WOW64_32KEY) that have a display name and are not yet listed.
void scanUninstallKey(QList<Model::InstalledSoftware> &list, platform::HKEY hive,
                      const QString &path, platform::REGSAM view);

// The program described by one uninstall subkey; an empty record when the key
// cannot be read. Only string values count; they are read unexpanded.
Model::InstalledSoftware readInstalledSoftware(platform::HKEY parentKey, const QString &subkeyName,
                                               platform::REGSAM view);
