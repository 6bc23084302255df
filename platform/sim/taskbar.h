#pragma once

#include "platform/com.h"

namespace platform::sim {

// A TaskbarList object of the simulated shell, holding one reference.
[[nodiscard]] IUnknown *createTaskbarList();

} // namespace platform::sim
