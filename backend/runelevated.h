#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class InstallerHost;

// Starts program with administrator rights through the shell's "runas" verb
// (the user is asked), passing arguments as its parameters: they follow the
// program, whose own path is not one of them. waitSeconds 0 returns at
// once, a negative value waits without limit, a positive one at most that
// long. True when the program was started and, when waiting, ended in time;
// false when the user refused or the start failed.
//
// The shell takes the program and the joined arguments in buffers of
// MAX_PATH units: either of MAX_PATH characters or more is refused with a log
// line on host, never shortened into another command. May run on any thread.
bool runElevated(const InstallerHost *host, const QString &program, int waitSeconds,
                 const QStringList &arguments);

// How a start that waits for the program (waitSeconds not 0) went.
struct ElevatedRun
{
    enum class Outcome {
        NotStarted, // refused at the prompt, not found, or too long to pass
        Ended, // within the wait; exitCode holds its exit code
        StillRunning, // the wait ended first
    };
    Outcome outcome = Outcome::NotStarted;
    std::optional<quint32> exitCode;
};
// runElevated, telling a refusal from a wait that ended first, and the
// program's exit code when it ended; without a wait, a program that started
// is StillRunning.
[[nodiscard]] ElevatedRun runElevatedAndWait(const InstallerHost *host, const QString &program,
                                             int waitSeconds, const QStringList &arguments);

// Starts program with the caller's rights and without a window (the shell's
// "open" verb), passing arguments as runElevated does, and does not wait.
// False, with a log line on host, when it did not start.
bool startHidden(const InstallerHost *host, const QString &program, const QStringList &arguments);

// The arguments as one parameter text, each quoted by quotedArgument and
// joined with single blanks, so that the started program reads exactly these
// arguments, as CommandLineToArgvW and the C runtime split a command line.
QString joinArguments(const QStringList &arguments);
// The argument as it stands when it is not empty and holds no blank, tab,
// line break or double quote; else enclosed in double quotes, with each
// double quote and each run of backslashes before a quote escaped.
QString quotedArgument(const QString &argument);
