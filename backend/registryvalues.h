#pragma once

#include "platform/registry.h"

#include <QString>

class InstallerHost;

// Write one value of an open key; a failure is logged on host. True when
// the value was written.
bool writeRegistryString(const InstallerHost *host, platform::HKEY key, const QString &name,
                         const QString &value);
bool writeRegistryDword(const InstallerHost *host, platform::HKEY key, const QString &name,
                        platform::DWORD value);
