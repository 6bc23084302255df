#pragma once

#include <QtGlobal>

// What this run of the installer does, chosen from the command line and sent
// to the setup service as "install", "update" or "remove".
enum class RunMode : qint32 {
    Install = 0, // default: install the application
    Update = 1, // started as an update; uses the install window
    Remove = 2, // remove the installed application; uses the uninstall window
};
