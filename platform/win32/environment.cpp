/*
 * Forwards environment, temporary-folder and shell-folder queries to Windows, adapting only the
 * text pointers; results and error codes come back unchanged.
 */
#include "platform/environment.h"
#include "platform/shellfolders.h"

#include "platform/win32/sdk.h"

#include <shlobj.h>

namespace platform {

DWORD GetEnvironmentVariableW(const WCHAR *name, WCHAR *buffer, DWORD size)
{
    return ::GetEnvironmentVariableW(win32::wide(name), win32::wide(buffer), size);
}

DWORD GetTempPathW(DWORD nBufferLength, WCHAR *lpBuffer)
{
    return ::GetTempPathW(nBufferLength, win32::wide(lpBuffer));
}

// No size is passed, so path must have room for MAX_PATH units.
HRESULT SHGetFolderPathW(HWND owner, int csidl, HANDLE token, DWORD flags, WCHAR *path)
{
    return ::SHGetFolderPathW(owner, csidl, token, flags, win32::wide(path));
}

} // namespace platform
