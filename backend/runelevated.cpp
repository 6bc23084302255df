/*
 * Launches a program through the shell and optionally waits for its end. The arguments are joined
 * first and both texts checked against the shell's limit, so nothing is started with a text that
 * is too long. A process handle is requested only when there is something to wait for.
 */
#include "backend/runelevated.h"

#include "base/logmessage.h"
#include "platform/shellexecute.h"
#include "system/widetext.h"

#include <QtGlobal>

using namespace platform;

namespace {

// The wait for a limit in seconds; INFINITE for a negative one.
DWORD waitMilliseconds(int waitSeconds)
{
    if (waitSeconds < 0)
        return INFINITE;
    // Multiplied in 64 bits, since 5,000,000 s are 5,000,000,000 ms, more than a DWORD holds. The
    // cap one below INFINITE keeps a long limit from becoming an endless wait.
    return DWORD(qMin<quint64>(quint64(waitSeconds) * 1000, INFINITE - 1));
}

} // namespace

bool runElevated(const InstallerHost *host, const QString &program, int waitSeconds,
                 const QStringList &arguments)
{
    const QString parameters = joinArguments(arguments);
    if (program.size() >= int(MAX_PATH)) {
        logMessage(host, "Program path '%s' is too long to run elevated", qUtf8Printable(program));
        return false;
    }
    if (parameters.size() >= int(MAX_PATH)) {
        logMessage(host, "Arguments '%s' are too long to run '%s' elevated",
                   qUtf8Printable(parameters), qUtf8Printable(program));
        return false;
    }

    SHELLEXECUTEINFOW info {};
    info.cbSize = sizeof info;
    info.fMask = waitSeconds != 0 ? SEE_MASK_NOCLOSEPROCESS : SEE_MASK_DEFAULT;
    info.lpVerb = u"runas";
    info.lpFile = wideText(program);
    info.lpParameters = arguments.isEmpty() ? nullptr : wideText(parameters);
    info.nShow = SW_SHOW;
    if (!ShellExecuteExW(&info))
        return false;
    if (waitSeconds == 0)
        return true;
    const UniqueHandle process(info.hProcess);
    // A timeout gives false while the program goes on running; its exit code is not looked at.
    return WaitForSingleObject(process.get(), waitMilliseconds(waitSeconds)) == WAIT_OBJECT_0;
}

// For example, -log and C:\My App become -log "C:\My App".
QString joinArguments(const QStringList &arguments)
{
    QStringList quoted;
    for (QString argument : arguments) {
        if (argument.contains(QLatin1Char(' '))) {
            argument.replace(QLatin1Char('"'), QLatin1String("\\\""));
            argument = QLatin1Char('"') + argument + QLatin1Char('"');
        }
        quoted.append(argument);
    }
    return quoted.join(QLatin1Char(' '));
}
