/*
 * Turns a CSIDL number into the folder's current path with forward slashes; a negative HRESULT
 * gives an empty string.
 */
#include "system/shellfolder.h"

#include "platform/shellfolders.h"

using namespace platform;

QString shellFolderPath(int csidl)
{
    WCHAR path[MAX_PATH];
    if (SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) < 0)
        return QString();
    return QString::fromUtf16(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
}
