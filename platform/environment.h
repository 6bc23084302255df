#pragma once

#include "platform/types.h"

namespace platform {

// The value of an environment variable (names ignore letter case). Returns
// its length without the terminating zero; when the buffer of size units is
// too small, the size it needs including the zero, and the buffer is
// unspecified; 0 with ERROR_ENVVAR_NOT_FOUND when the variable is unset.
[[nodiscard]] DWORD GetEnvironmentVariableW(const WCHAR *name, WCHAR *buffer, DWORD size);

// The folder for temporary files: the first of the variables TMP, TEMP and
// USERPROFILE that is set, else the Windows folder, always ending in a
// separator. The folder need not exist. Returns the length without the
// terminating zero; when the buffer of nBufferLength units is too small, the
// size it needs including the zero (at most MAX_PATH + 1, so a buffer of
// that size always suffices); 0 when the path with its separator is longer
// than MAX_PATH units.
[[nodiscard]] DWORD GetTempPathW(DWORD nBufferLength, WCHAR *lpBuffer);

// The Windows system folder (a 32-bit program's "System32" is the one WOW64
// shows it), where Windows' own programs such as msiexec.exe lie. Returns
// the length without the terminating zero; when the buffer of uSize units is
// too small, the size it needs including the zero; 0 on failure.
[[nodiscard]] UINT GetSystemDirectoryW(WCHAR *lpBuffer, UINT uSize);

} // namespace platform
