/*
 * Converts between Unix mode bits and Qt permissions through one table that both directions walk.
 */
#include "archive/zipformat_p.h"

namespace ZipFormat {

namespace {

struct PermissionBit
{
    quint32 mode;
    QFile::Permissions permissions;
};

const PermissionBit permissionBits[] = {
    { 0400, QFile::ReadOwner | QFile::ReadUser },
    { 0200, QFile::WriteOwner | QFile::WriteUser },
    { 0100, QFile::ExeOwner | QFile::ExeUser },
    { 0040, QFile::ReadGroup },
    { 0020, QFile::WriteGroup },
    { 0010, QFile::ExeGroup },
    { 0004, QFile::ReadOther },
    { 0002, QFile::WriteOther },
    { 0001, QFile::ExeOther },
};

} // namespace

QFile::Permissions permissionsFromMode(quint32 mode)
{
    QFile::Permissions permissions;
    for (const PermissionBit &bit : permissionBits) {
        // Bits outside the table, such as the file type, are ignored: 0100644 gives read and write
        // to the owner, read to group and others.
        if (mode & bit.mode)
            permissions |= bit.permissions;
    }
    return permissions;
}

quint32 modeFromPermissions(QFile::Permissions permissions)
{
    quint32 mode = 0;
    for (const PermissionBit &bit : permissionBits) {
        // Either of the owner and user flags is enough to set the owner's bit.
        if (permissions & bit.permissions)
            mode |= bit.mode;
    }
    return mode;
}

} // namespace ZipFormat
