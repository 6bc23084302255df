#pragma once

#include "platform/registry.h"

#include <QString>

class InstallerHost;

// Write one value of an open key; a failure is logged on host and otherwise
// ignored, as the callers go on regardless.
void writeRegistryString(const InstallerHost *host, platform::HKEY key, const QString &name,
                         const QString &value);
void writeRegistryDword(const InstallerHost *host, platform::HKEY key, const QString &name,
                        platform::DWORD value);
