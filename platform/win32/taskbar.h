#pragma once

#include "platform/com.h"

namespace platform::win32 {

// The shell's TaskbarList, wrapped for the platform's ITaskbarList3; one
// reference to it in *object.
[[nodiscard]] HRESULT createTaskbarList(IUnknown **object);

} // namespace platform::win32
