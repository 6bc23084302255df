#include "backend/runelevated.h"

#include "base/logmessage.h"
#include "platform/shellexecute.h"
#include "system/widetext.h"

#include <QtGlobal>

#include <algorithm>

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

ElevatedRun runElevatedAndWait(const InstallerHost *host, const QString &program, int waitSeconds,
                               const QStringList &arguments)
{
    ElevatedRun run;
    const QString parameters = joinArguments(arguments);
    if (program.size() >= int(MAX_PATH)) {
        logMessage(host, "Program path '%s' is too long to run elevated", qUtf8Printable(program));
        return run;
    }
    if (parameters.size() >= int(MAX_PATH)) {
        logMessage(host, "Arguments '%s' are too long to run '%s' elevated",
                   qUtf8Printable(parameters), qUtf8Printable(program));
        return run;
    }

    SHELLEXECUTEINFOW info {};
    info.cbSize = sizeof info;
    info.fMask = waitSeconds != 0 ? SEE_MASK_NOCLOSEPROCESS : SEE_MASK_DEFAULT;
    info.lpVerb = u"runas";
    info.lpFile = wideText(program);
    info.lpParameters = arguments.isEmpty() ? nullptr : wideText(parameters);
    info.nShow = SW_SHOW;
    if (!ShellExecuteExW(&info))
        return run;
    run.outcome = ElevatedRun::Outcome::StillRunning;
    if (waitSeconds == 0)
        return run;
    const UniqueHandle process(info.hProcess);
    if (WaitForSingleObject(process.get(), waitMilliseconds(waitSeconds)) != WAIT_OBJECT_0)
        return run;
    run.outcome = ElevatedRun::Outcome::Ended;
    DWORD exitCode = 0;
    if (GetExitCodeProcess(process.get(), &exitCode))
        run.exitCode = quint32(exitCode);
    return run;
}

bool runElevated(const InstallerHost *host, const QString &program, int waitSeconds,
                 const QStringList &arguments)
{
    const ElevatedRun run = runElevatedAndWait(host, program, waitSeconds, arguments);
    return waitSeconds == 0 ? run.outcome != ElevatedRun::Outcome::NotStarted
                            : run.outcome == ElevatedRun::Outcome::Ended;
}

QString joinArguments(const QStringList &arguments)
{
    QStringList quoted;
    for (const QString &argument : arguments)
        quoted.append(quotedArgument(argument));
    return quoted.join(QLatin1Char(' '));
}

QString quotedArgument(const QString &argument)
{
    static const QString special = QStringLiteral(" \t\n\v\"");
    const bool plain = !argument.isEmpty()
            && std::none_of(argument.cbegin(), argument.cend(),
                            [](QChar c) { return special.contains(c); });
    if (plain)
        return argument;
    // Backslashes are literal except in a run before a double quote, where
    // each pair stands for one backslash: such a run is doubled, and one
    // more makes the quote a literal one. The closing quote counts too.
    QString quoted(QLatin1Char('"'));
    int backslashes = 0;
    for (const QChar c : argument) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == QLatin1Char('"'))
            quoted += QString(2 * backslashes + 1, QLatin1Char('\\'));
        else
            quoted += QString(backslashes, QLatin1Char('\\'));
        quoted += c;
        backslashes = 0;
    }
    quoted += QString(2 * backslashes, QLatin1Char('\\'));
    quoted += QLatin1Char('"');
    return quoted;
}
