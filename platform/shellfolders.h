#pragma once

#include "platform/com.h"
#include "platform/types.h"

// The shell's special folders (shell32).
namespace platform {

// The current user's Start menu programs folder.
constexpr int CSIDL_PROGRAMS = 0x0002;
// The current user's local (non-roaming) application data folder.
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
// The current user's profile, the home folder; also on Windows XP, which
// has no known folders.
constexpr int CSIDL_PROFILE = 0x0028;
constexpr DWORD SHGFP_TYPE_CURRENT = 0;
constexpr DWORD SHGFP_TYPE_DEFAULT = 1;

// Writes the folder's path into path, a buffer of MAX_PATH units. S_OK on
// success, a failure HRESULT otherwise (E_INVALIDARG for an unknown folder).
[[nodiscard]] HRESULT SHGetFolderPathW(HWND owner, int csidl, HANDLE token, DWORD flags,
                                       WCHAR *path);

// The shell's known folders, named by their ids (Windows Vista and later).
using KNOWNFOLDERID = GUID;
using REFKNOWNFOLDERID = const KNOWNFOLDERID &;

// The current user's desktop.
constexpr KNOWNFOLDERID FOLDERID_Desktop
        = { 0xB4BFCC3A, 0xDB2C, 0x424C, { 0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41 } };
// The current user's downloads folder.
constexpr KNOWNFOLDERID FOLDERID_Downloads
        = { 0x374DE290, 0x123F, 0x4565, { 0x91, 0x64, 0x39, 0xC4, 0x92, 0x5E, 0x46, 0x7B } };
constexpr DWORD KF_FLAG_DEFAULT = 0;

// Sets *path to the folder's path, a zero-terminated string of any length.
// The caller frees *path with CoTaskMemFree whether the call succeeded or
// not. S_OK on success; E_INVALIDARG for a folder this system does not know,
// another failure HRESULT when the folder cannot be found.
HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID rfid, DWORD flags, HANDLE token, WCHAR **path);

} // namespace platform
