#pragma once

#include <QString>

// The current user's local application data folder, with "/" separators, or
// empty when the shell does not know it.
QString localAppDataFolder();

// The folder for temporary files, with "/" separators and no trailing
// separator, or empty when it cannot be found.
QString tempFolderPath();
