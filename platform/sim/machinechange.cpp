#include "platform/sim/machinechange.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <signal.h>

namespace platform::sim {

namespace {

std::atomic<long long> changesMade { 0 };

void reportChanges()
{
    std::fprintf(stderr, "Simulated machine changes: %lld\n", changesMade.load());
}

// The change before which the process dies; 0 for none, -1 when the
// environment names none.
long long crashPoint()
{
    static const long long point = [] {
        const char *value = std::getenv("QUARV_SIM_CRASH_AT");
        if (!value || !*value)
            return -1LL;
        const long long parsed = std::atoll(value);
        if (parsed == 0)
            std::atexit(reportChanges);
        return parsed;
    }();
    return point;
}

std::mutex &traceMutex()
{
    static std::mutex mutex;
    return mutex;
}

bool tracing = false;

std::vector<std::string> &trace()
{
    static std::vector<std::string> lines;
    return lines;
}

} // namespace

void beforeMachineChange()
{
    const long long point = crashPoint();
    if (point < 0)
        return;
    const long long change = ++changesMade;
    if (change == point)
        ::raise(SIGKILL);
}

void startFileTrace()
{
    const std::lock_guard<std::mutex> locker(traceMutex());
    tracing = true;
    trace().clear();
}

std::vector<std::string> fileTrace()
{
    const std::lock_guard<std::mutex> locker(traceMutex());
    return trace();
}

void traceFileWork(const std::string &line)
{
    const std::lock_guard<std::mutex> locker(traceMutex());
    if (tracing)
        trace().push_back(line);
}

} // namespace platform::sim
