#pragma once

#include "platform/types.h"

// The shell's special folders (shell32).
namespace platform {

// The current user's Start menu programs folder.
constexpr int CSIDL_PROGRAMS = 0x0002;
// The current user's local (non-roaming) application data folder.
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
constexpr DWORD SHGFP_TYPE_CURRENT = 0;
constexpr DWORD SHGFP_TYPE_DEFAULT = 1;

// Writes the folder's path into path, a buffer of MAX_PATH units. S_OK on
// success, a failure HRESULT otherwise (E_INVALIDARG for an unknown folder).
[[nodiscard]] HRESULT SHGetFolderPathW(HWND owner, int csidl, HANDLE token, DWORD flags,
                                       WCHAR *path);

} // namespace platform
