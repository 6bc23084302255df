#include "platform/sim/machineprocess.h"

#include "platform/sim/machinefolder.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::sim {

namespace {

// Waits on a pidfd(2), which becomes readable when its process has ended.
class MachineProcess : public KernelObject
{
public:
    explicit MachineProcess(int pidfd)
        : m_pidfd(pidfd)
    { }
    ~MachineProcess() override { ::close(m_pidfd); }

    DWORD wait(DWORD milliseconds) override
    {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            int timeout = -1;
            if (milliseconds != INFINITE) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - Clock::now());
                timeout = int(std::clamp<long long>(left.count(), 0, 1 << 30));
            }
            pollfd ended { m_pidfd, POLLIN, 0 };
            const int result = ::poll(&ended, 1, timeout);
            if (result > 0)
                return WAIT_OBJECT_0;
            if (result == 0 && Clock::now() >= deadline)
                return WAIT_TIMEOUT;
            if (result < 0 && errno != EINTR) {
                SetLastError(ERROR_INVALID_HANDLE);
                return WAIT_FAILED;
            }
        }
    }

private:
    const int m_pidfd;
};

// Whether the process runs a program file inside the machine folder.
bool runsMachineProgram(DWORD processId)
{
    const QString program
            = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(qulonglong(processId)));
    const QString machine = QDir(machineFolderPath()).canonicalPath();
    return !program.isEmpty() && !machine.isEmpty()
            && program.startsWith(machine + QLatin1Char('/'));
}

} // namespace

std::shared_ptr<KernelObject> openMachineProcess(DWORD processId)
{
    if (processId == 0 || !runsMachineProgram(processId))
        return nullptr;
    const int pidfd = int(::syscall(SYS_pidfd_open, pid_t(processId), 0));
    if (pidfd < 0)
        return nullptr;
    // The id may have passed to another program between the look and the
    // open: the descriptor holds the process, so look again.
    if (!runsMachineProgram(processId)) {
        ::close(pidfd);
        return nullptr;
    }
    return std::make_shared<MachineProcess>(pidfd);
}

} // namespace platform::sim
