#pragma once

#include <QString>

// The current user's local application data folder, with "/" separators, or
// empty when the shell does not know it.
QString localAppDataFolder();

// The current user's desktop folder, with "/" separators, or empty when the
// shell does not know it.
QString desktopFolder();

// The current user's downloads folder, with "/" separators, or empty when
// the shell does not know it.
QString downloadsFolder();

// The current user's profile (the home folder), with "/" separators, or
// empty when the shell does not know it. Windows XP has no downloads folder
// of its own; there it is "Downloads" in the profile.
QString userProfileFolder();

// The folder for temporary files, with "/" separators and no trailing
// separator, or empty when it cannot be found.
QString tempFolderPath();
