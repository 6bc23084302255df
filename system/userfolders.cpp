#include "system/userfolders.h"

#include "system/shellfolder.h"

#include "platform/environment.h"
#include "platform/shellfolders.h"

using namespace platform;

QString localAppDataFolder()
{
    return shellFolderPath(CSIDL_LOCAL_APPDATA);
}

QString desktopFolder()
{
    return knownFolderPath(FOLDERID_Desktop);
}

QString downloadsFolder()
{
    return knownFolderPath(FOLDERID_Downloads);
}

QString userProfileFolder()
{
    return shellFolderPath(CSIDL_PROFILE);
}

QString tempFolderPath()
{
    // The longest answer is MAX_PATH characters and its terminating zero.
    WCHAR buffer[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH)
        return QString();
    QString path
            = QString::fromUtf16(buffer, int(length)).replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The answer ends in a separator; a root folder keeps its own.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}
