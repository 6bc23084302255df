#pragma once

#include "platform/shellfolders.h"

#include <QString>

// The shell's special folder csidl (SHGetFolderPathW) with "/" separators, or
// empty when the shell does not know it.
QString shellFolderPath(int csidl);

// The shell's known folder (SHGetKnownFolderPath) with "/" separators, or
// empty when the shell does not know it.
QString knownFolderPath(const platform::KNOWNFOLDERID &folder);
