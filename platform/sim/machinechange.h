#pragma once

#include <string>
#include <vector>

namespace platform::sim {

// Called by every call that changes the machine's files or registry, right
// before it changes anything. With QUARV_SIM_CRASH_AT=N in the environment
// the process kills itself (SIGKILL) before its Nth change, as a power cut
// or the Task Manager would stop it: the way a test stops a program at an
// exact moment, however fast it runs. With N = 0 nothing is killed, and the
// number of changes made is written to standard error at exit
// ("Simulated machine changes: N"), so a test can measure the span.
void beforeMachineChange();

// What the file calls did, in order, while a trace runs in this process
// ("flush <path>" for FlushFileBuffers, "move folder <from> -> <to>" for
// MoveFolderBeneath, with the real paths): for tests that check an order.
void startFileTrace();
std::vector<std::string> fileTrace();
void traceFileWork(const std::string &line);

} // namespace platform::sim
