#pragma once

#include <QString>

// The shell's special folder csidl (SHGetFolderPathW) with "/" separators, or
// empty when the shell does not know it.
QString shellFolderPath(int csidl);
