#pragma once

#include "platform/types.h"

#include <QString>

// Paths that the installer hands to the simulated shell, in its own
// (native) form, and the real files they stand for.
namespace platform::sim {

// A wide string from the platform interface; empty for null.
QString fromWide(const WCHAR *text);

// The real file a native path names. The installer passes the native form of
// real folders (on Linux the real path itself), which is used as it stands.
// A path in Windows drive form ("C:\Windows\x") names a file below the
// machine folder's "drives/C" folder, with backslashes as separators.
QString realPath(const QString &nativePath);

} // namespace platform::sim
