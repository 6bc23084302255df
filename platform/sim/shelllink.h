#pragma once

#include "platform/com.h"

namespace platform::sim {

// A new ShellLink object (IShellLinkW and IPersistStream) holding one
// reference, which the caller releases.
IUnknown *createShellLink();

} // namespace platform::sim
