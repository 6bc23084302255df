#include "platform/environment.h"
#include "platform/shellfolders.h"

#include "platform/win32/sdk.h"

#include <shlobj.h>

#include <algorithm>
#include <iterator>

namespace platform {

DWORD GetEnvironmentVariableW(const WCHAR *name, WCHAR *buffer, DWORD size)
{
    return ::GetEnvironmentVariableW(win32::wide(name), win32::wide(buffer), size);
}

DWORD GetTempPathW(DWORD nBufferLength, WCHAR *lpBuffer)
{
    return ::GetTempPathW(nBufferLength, win32::wide(lpBuffer));
}

UINT GetSystemDirectoryW(WCHAR *lpBuffer, UINT uSize)
{
    return ::GetSystemDirectoryW(win32::wide(lpBuffer), uSize);
}

// No size is passed, so path must have room for MAX_PATH units.
HRESULT SHGetFolderPathW(HWND owner, int csidl, HANDLE token, DWORD flags, WCHAR *path)
{
    return ::SHGetFolderPathW(owner, csidl, token, flags, win32::wide(path));
}

HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID rfid, DWORD flags, HANDLE token, WCHAR **path)
{
    if (!path)
        return E_INVALIDARG;
    // The same sixteen bytes in the SDK's own GUID type.
    ::KNOWNFOLDERID folder;
    folder.Data1 = rfid.Data1;
    folder.Data2 = rfid.Data2;
    folder.Data3 = rfid.Data3;
    std::copy(std::begin(rfid.Data4), std::end(rfid.Data4), std::begin(folder.Data4));
    PWSTR found = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(folder, flags, token, &found);
    *path = reinterpret_cast<WCHAR *>(found);
    return result;
}

} // namespace platform
