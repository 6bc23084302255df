#include "platform/shellexecute.h"
#include "platform/environment.h"
#include "platform/token.h"

#include "platform/sim/eventlog.h"
#include "platform/sim/machinefolder.h"
#include "platform/sim/msiexec.h"
#include "platform/sim/nativepath.h"
#include "platform/sim/shellexecutecommandline.h"
#include "platform/sim/shellexecuteprocess.h"

#include <QFileInfo>
#include <QJsonObject>

namespace platform {

namespace {

// What hInstApp holds after a successful start.
constexpr std::intptr_t startedInstance = 42;

// Windows' own MsiExec: "msiexec.exe" (or "msiexec") in the system folder,
// or named alone, which Windows finds on its search path. A file of that
// name in any other folder is another program.
bool isMsiExec(const QString &file)
{
    QString path = file;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QFileInfo program(path);
    const QString name = program.fileName();
    if (name.compare(QLatin1String("msiexec.exe"), Qt::CaseInsensitive) != 0
        && name.compare(QLatin1String("msiexec"), Qt::CaseInsensitive) != 0)
        return false;
    if (name == path)
        return true;
    WCHAR systemFolder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(systemFolder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    QString real = sim::realPath(file);
    real.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString folder = QFileInfo(real).absolutePath();
    return folder.compare(sim::fromWide(systemFolder), Qt::CaseInsensitive) == 0;
}

// The user's answer to the elevation prompt, which machine.json's
// "elevationPrompt" gives. A process that is already fully elevated starts
// elevated programs without asking, as Windows does. False when machine.json
// cannot tell.
bool elevationAnswer(bool *accepts)
{
    *accepts = true;
    if (sim::tokenElevationType() == TokenElevationTypeFull)
        return true;
    QJsonValue answer;
    // Just the exact string "refuse" declines; a value that is no string reads as empty and so
    // accepts.
    if (!sim::machineValue(QStringLiteral("elevationPrompt"), &answer))
        return false;
    *accepts = answer.toString() != QLatin1String("refuse");
    return true;
}

// Reports a failure both ways a caller may look for it, in hInstApp and as the last error, and
// returns FALSE so that callers can return its result directly.
BOOL fail(SHELLEXECUTEINFOW *info, DWORD error, std::intptr_t instance)
{
    info->hInstApp = reinterpret_cast<HINSTANCE>(instance);
    SetLastError(error);
    return FALSE;
}

} // namespace

BOOL ShellExecuteExW(SHELLEXECUTEINFOW *pExecInfo)
{
    // These failures bypass fail(), which writes to the structure: it may be null or of another
    // size here.
    if (!pExecInfo || pExecInfo->cbSize != sizeof(SHELLEXECUTEINFOW) || !pExecInfo->lpFile) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Cleared up front, so that it stays null on every later failure and when no handle was asked
    // for.
    pExecInfo->hProcess = nullptr;
    const QString verb = sim::fromWide(pExecInfo->lpVerb);
    const QString file = sim::fromWide(pExecInfo->lpFile);
    const QString parameters = sim::fromWide(pExecInfo->lpParameters);
    const bool wantsHandle = pExecInfo->fMask & SEE_MASK_NOCLOSEPROCESS;

    QJsonObject event {
        { QStringLiteral("event"), QStringLiteral("runas") },
        { QStringLiteral("program"), file },
        { QStringLiteral("parameters"), parameters },
        { QStringLiteral("wait"), wantsHandle },
    };
    // Captures event by reference, so an exit code or pid inserted later is part of what gets
    // recorded.
    const auto record = [&event](const QString &outcome) {
        event.insert(QStringLiteral("outcome"), outcome);
        sim::recordEvent(event);
    };

    // The simulated shell knows only the verb that starts a program elevated.
    if (verb.compare(QLatin1String("runas"), Qt::CaseInsensitive) != 0)
        return fail(pExecInfo, ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC);

    const bool msiExec = isMsiExec(file);
    const QString path = sim::realPath(file);
    // msiexec is exempt, as its work is simulated and no such file has to exist. The check
    // precedes the prompt, so a missing program gives ERROR_FILE_NOT_FOUND even where the user
    // would refuse.
    if (!msiExec && !QFileInfo(path).isFile()) {
        record(QStringLiteral("file not found"));
        return fail(pExecInfo, ERROR_FILE_NOT_FOUND, SE_ERR_FNF);
    }
    bool accepts = false;
    if (!elevationAnswer(&accepts)) {
        record(QStringLiteral("failed"));
        return fail(pExecInfo, ERROR_INVALID_DATA, SE_ERR_ACCESSDENIED);
    }
    if (!accepts) {
        record(QStringLiteral("refused"));
        return fail(pExecInfo, ERROR_CANCELLED, SE_ERR_ACCESSDENIED);
    }

    const QStringList arguments = sim::splitCommandLine(parameters);
    std::shared_ptr<sim::ShellProcess> process;
    if (msiExec) {
        // The exit code is known before this call returns, so the process object is made as
        // already ended. A nonzero code still counts as a successful start; the caller learns of
        // it through GetExitCodeProcess.
        const DWORD exitCode = sim::runMsiExec(arguments);
        event.insert(QStringLiteral("exitCode"), qint64(exitCode));
        process = sim::ShellProcess::ended(file, exitCode);
    } else {
        DWORD error = ERROR_SUCCESS;
        process = sim::ShellProcess::start(file, path, arguments,
                                           sim::realPath(sim::fromWide(pExecInfo->lpDirectory)),
                                           &error);
        if (!process) {
            record(QStringLiteral("failed"));
            // The last error passes on what start reported, while hInstApp distinguishes just a
            // missing file from everything else.
            return fail(pExecInfo, error,
                        error == ERROR_FILE_NOT_FOUND ? SE_ERR_FNF : SE_ERR_ACCESSDENIED);
        }
        event.insert(QStringLiteral("pid"), qint64(process->pid()));
    }
    record(QStringLiteral("started"));
    pExecInfo->hInstApp = reinterpret_cast<HINSTANCE>(startedInstance);
    if (wantsHandle)
        pExecInfo->hProcess = sim::insertHandle(process);
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE hProcess, DWORD *lpExitCode)
{
    const std::shared_ptr<sim::ShellProcess> process
            = sim::handleObjectAs<sim::ShellProcess>(hProcess);
    if (!process || !lpExitCode) {
        // A bad handle takes precedence: with a null lpExitCode as well, the error is
        // ERROR_INVALID_HANDLE.
        SetLastError(process ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *lpExitCode = process->exitCode();
    return TRUE;
}

} // namespace platform
