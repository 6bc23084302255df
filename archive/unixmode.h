#pragma once

#include "platform/types.h"

#include <QFile>

// The Unix mode (as ZIP archives carry it, and platform::SetFilePermissions
// takes it) of permissions read from an archive: QFile::Permissions hold the
// mode in their "Owner", "Group" and "Other" bits (the "User" bits mean the
// current user).
inline platform::DWORD unixMode(QFile::Permissions permissions)
{
    const auto bits = platform::DWORD(permissions);
    return ((bits >> 12) & 07) << 6 | ((bits >> 4) & 07) << 3 | (bits & 07);
}
