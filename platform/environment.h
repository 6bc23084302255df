#pragma once

#include "platform/types.h"

namespace platform {

// The value of an environment variable (names ignore letter case). Returns
// its length without the terminating zero; when the buffer of size units is
// too small, the size it needs including the zero, and the buffer is
// unspecified; 0 with ERROR_ENVVAR_NOT_FOUND when the variable is unset.
DWORD GetEnvironmentVariableW(const WCHAR *name, WCHAR *buffer, DWORD size);

} // namespace platform
