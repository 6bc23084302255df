#include "platform/sim/shellexecuteprocess.h"

#include "platform/shellexecute.h"
#include "platform/sim/eventlog.h"
#include "platform/sim/machinefolder.h"

#include <QFile>
#include <QJsonObject>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace platform::sim {

namespace {

// How often a wait looks whether the process has ended.
constexpr std::chrono::milliseconds pollInterval(10);

// A process killed by a signal ends with the code a POSIX shell reports.
DWORD exitCodeFromStatus(int status)
{
    if (WIFEXITED(status))
        return DWORD(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return DWORD(128 + WTERMSIG(status));
    return 0;
}

DWORD errorFromErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return ERROR_FILE_NOT_FOUND;
    case ENOEXEC:
        return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_ACCESS_DENIED;
    }
}

// This process's environment, with the mark of an elevated token when asked
// for, and with the machine folder as an absolute path: a relative
// QUARV_SIM_DIR would name another folder from the child's working folder.
std::vector<std::string> childEnvironment(ShellProcess::Token token)
{
    const std::string elevated = "QUARV_SIM_ELEVATED=";
    const std::string machine = "QUARV_SIM_DIR=";
    const auto startsWith = [](const std::string &text, const std::string &prefix) {
        return text.compare(0, prefix.size(), prefix) == 0;
    };
    std::vector<std::string> variables;
    for (char **variable = environ; *variable; ++variable) {
        const std::string text(*variable);
        const bool replaced = token == ShellProcess::Token::Elevated && startsWith(text, elevated);
        if (!replaced && !startsWith(text, machine))
            variables.push_back(text);
    }
    if (token == ShellProcess::Token::Elevated)
        variables.push_back(elevated + '1');
    variables.push_back(machine + QFile::encodeName(machineFolder()).toStdString());
    return variables;
}

std::vector<char *> pointers(std::vector<std::string> &strings)
{
    std::vector<char *> result;
    for (std::string &text : strings)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

} // namespace

ShellProcess::ShellProcess(const QString &program, pid_t pid)
    : m_program(program)
    , m_pid(pid)
{ }

std::shared_ptr<ShellProcess> ShellProcess::start(const QString &program, const QString &path,
                                                  const QStringList &arguments,
                                                  const QString &directory, Token token,
                                                  DWORD *error)
{
    std::vector<std::string> argv { QFile::encodeName(path).toStdString() };
    for (const QString &argument : arguments)
        argv.push_back(argument.toStdString());
    std::vector<std::string> environment = childEnvironment(token);
    std::vector<char *> argvPointers = pointers(argv);
    std::vector<char *> environmentPointers = pointers(environment);
    const std::string directoryName = QFile::encodeName(directory).toStdString();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!directoryName.empty())
        posix_spawn_file_actions_addchdir_np(&actions, directoryName.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A Windows process outlives the one that started it; a session of its
    // own keeps the child out of the reach of signals meant for its parent.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    pid_t pid = 0;
    const int result = posix_spawn(&pid, argv.front().c_str(), &actions, &attributes,
                                   argvPointers.data(), environmentPointers.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        *error = errorFromErrno(result);
        return nullptr;
    }
    return std::shared_ptr<ShellProcess>(new ShellProcess(program, pid));
}

std::shared_ptr<ShellProcess> ShellProcess::ended(const QString &program, DWORD exitCode)
{
    std::shared_ptr<ShellProcess> process(new ShellProcess(program, 0));
    process->m_ended = true;
    process->m_exitCode = exitCode;
    return process;
}

ShellProcess::~ShellProcess()
{
    // Nobody will wait any more; collect the exit status when it comes so
    // that the ended child does not linger as a zombie.
    if (!m_ended) {
        const pid_t pid = m_pid;
        std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    }
}

bool ShellProcess::hasEnded()
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    if (m_ended)
        return true;
    int status = 0;
    const pid_t result = waitpid(m_pid, &status, WNOHANG);
    if (result == m_pid) {
        m_ended = true;
        m_exitCode = exitCodeFromStatus(status);
    } else if (result < 0 && errno == ECHILD) {
        m_ended = true; // collected elsewhere; the exit code is lost
    }
    return m_ended;
}

DWORD ShellProcess::wait(DWORD milliseconds)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    DWORD result = WAIT_OBJECT_0;
    while (!hasEnded()) {
        const Clock::time_point now = Clock::now();
        if (milliseconds != INFINITE && now >= deadline) {
            result = WAIT_TIMEOUT;
            break;
        }
        std::this_thread::sleep_for(
                milliseconds == INFINITE ? pollInterval
                                         : std::min<Clock::duration>(pollInterval, deadline - now));
    }
    recordEvent(QJsonObject {
            { QStringLiteral("event"), QStringLiteral("wait") },
            { QStringLiteral("program"), m_program },
            { QStringLiteral("milliseconds"),
              milliseconds == INFINITE ? QJsonValue(QStringLiteral("INFINITE"))
                                       : QJsonValue(qint64(milliseconds)) },
            { QStringLiteral("result"),
              result == WAIT_OBJECT_0 ? QStringLiteral("WAIT_OBJECT_0")
                                      : QStringLiteral("WAIT_TIMEOUT") },
    });
    return result;
}

DWORD ShellProcess::exitCode()
{
    return hasEnded() ? m_exitCode : STILL_ACTIVE;
}

} // namespace platform::sim
