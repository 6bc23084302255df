#pragma once

#include "platform/sim/handletable.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

#include <sys/types.h>

namespace platform::sim {

// A process started by the simulated shell, as its process handle sees it:
// signalled once it has ended, with its exit code from then on. Waits are
// recorded in the event log, so that a test sees whether and how long the
// installer waited.
class ShellProcess : public KernelObject
{
public:
    enum class Token { Elevated, Callers };

    // A real child process of the file path, independent of this one (its
    // own session), with an elevated token (QUARV_SIM_ELEVATED=1) or with
    // the caller's; its exit status is collected when it ends, also after
    // the last handle to it is closed. program is the name the caller
    // started it by, as the event log shows it. Null with a Win32 error when
    // it cannot start.
    static std::shared_ptr<ShellProcess> start(const QString &program, const QString &path,
                                               const QStringList &arguments,
                                               const QString &directory, Token token,
                                               DWORD *error);
    // A process that ran inside the simulation (the built-in programs) and
    // has already ended.
    static std::shared_ptr<ShellProcess> ended(const QString &program, DWORD exitCode);

    ~ShellProcess() override;

    DWORD wait(DWORD milliseconds) override;
    DWORD exitCode();
    pid_t pid() const { return m_pid; }

private:
    ShellProcess(const QString &program, pid_t pid);
    // Collects the exit status if the process has ended; true once it has.
    bool hasEnded();

    const QString m_program;
    const pid_t m_pid;
    std::mutex m_mutex;
    bool m_ended = false;
    DWORD m_exitCode = 0;
};

} // namespace platform::sim
