#pragma once

#include "platform/sim/handletable.h"

#include <memory>

// The machine's own running programs: the processes of this host whose
// program file lies in the machine folder (an installer copy started from
// its installation root, a program started from the temporary folder). Their
// process handles are signalled when they end, as on Windows.
namespace platform::sim {

// A process handle's object for the running process, or null when no such
// process runs a program of the machine.
[[nodiscard]] std::shared_ptr<KernelObject> openMachineProcess(DWORD processId);

} // namespace platform::sim
