#pragma once

#include <QString>

// Where the installation keeps a copy of the running installer, which its
// uninstall entry starts: installRoot + "/installer." + the extension of
// this program's file ("exe" on Windows).
QString installerCopyPath(const QString &installRoot);
