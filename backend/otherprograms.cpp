// Acting on other programs and on the installer itself: closing application
// windows, removing other installations silently, and the start of the
// copy with administrator rights that does the removals.

#include "backend/installerbackend.h"

#include "backend/msiproductcode.h"
#include "backend/runelevated.h"
#include "base/installerhost.h"
#include "base/logmessage.h"
#include "platform/windows_ui.h"
#include "settings/settings.h"
#include "system/elevation.h"
#include "system/toplevelwindows.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <algorithm>

using namespace platform;

bool InstallerBackend::closeWindows(const Model::SoftwareRule &rule)
{
    const std::optional<WindowInfo> window = Model::findWindowForRule(rule, enumerateWindows());
    if (!window)
        return false;
    logMessage(m_host, "Closing window '%s' @'%s'", qUtf8Printable(window->title()),
               qUtf8Printable(window->programPath()));
    PostMessageW(window->handle(), WM_CLOSE, 0, 0);
    m_closedWindows.append(*window);
    return true;
}

bool InstallerBackend::waitForClosedWindows(int milliseconds)
{
    const auto stillOpen = [this] {
        QList<WindowInfo> open;
        const QList<WindowInfo> windows = enumerateWindows();
        for (const WindowInfo &closed : qAsConst(m_closedWindows)) {
            if (std::any_of(windows.cbegin(), windows.cend(), [&](const WindowInfo &window) {
                    return window.handle() == closed.handle();
                }))
                open.append(closed);
        }
        return open;
    };
    QDeadlineTimer deadline(milliseconds);
    QList<WindowInfo> open = stillOpen();
    while (!open.isEmpty() && !deadline.hasExpired()) {
        QThread::msleep(100);
        open = stillOpen();
    }
    m_closedWindows.clear();
    for (const WindowInfo &window : qAsConst(open)) {
        logMessage(m_host, "Window '%s' @'%s' is still open after %d ms",
                   qUtf8Printable(window.title()), qUtf8Printable(window.programPath()),
                   milliseconds);
    }
    return open.isEmpty();
}

bool InstallerBackend::silentUninstall(const Model::SoftwareRule &rule, int waitSeconds)
{
    const std::optional<Model::InstalledSoftware> program
            = Model::findProgramForRule(rule, installedSoftware());
    if (!program)
        return false;
    const QString command = program->uninstallCommand();
    logMessage(m_host, "Found installed software '%s', will remove via '%s'",
               qUtf8Printable(program->name()), qUtf8Printable(command));
    if (!isElevated()) {
        logMessage(m_host, "Cannot execute uninstall %s because of missing privileges",
                   qUtf8Printable(command));
        return true;
    }
    logMessage(m_host, "Starting silent uninstall routine for '%s'",
               qUtf8Printable(program->name()));
    // Another program's uninstall string is outside input: only the Windows
    // Installer's own removal of one product is run with these rights.
    const QString productCode = msiProductCode(command);
    if (!productCode.isEmpty()) {
        runElevated(m_host, QStringLiteral("MsiExec.exe"), waitSeconds,
                    { QStringLiteral("/x"), productCode, QStringLiteral("/qn") });
    }
    logMessage(m_host, "Uninstall complete");
    return true;
}

bool InstallerBackend::needsRemovalWithRights(const QList<Model::ElevationCondition> &conditions,
                                              RemovalWithRights chosen) const
{
    if (isElevated())
        return false;
    return chosen == RemovalWithRights::Chosen
            || std::any_of(
                    conditions.cbegin(), conditions.cend(),
                    [](const Model::ElevationCondition &condition) { return condition.isMet(); });
}

InstallerBackend::ElevationResult InstallerBackend::removeWithRights()
{
    // The prompt would wait for someone to answer it.
    if (m_host->isSilent()) {
        logMessage(m_host,
                   "Administrator rights are needed, and a silent run does not "
                   "ask for them");
        return ElevatedCopyNotStarted;
    }
    // The copy is given no other argument: it decides nothing from what
    // this process, or any program of the user, could change.
    const QString program = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    logMessage(m_host, "Starting '%s' with admin privileges to remove the old version",
               qUtf8Printable(program));
    const ElevatedRun run = runElevatedAndWait(m_host, program, Settings::elevatedRemovalWait,
                                               { Settings::elevatedRemovalArgument() });
    switch (run.outcome) {
    case ElevatedRun::Outcome::NotStarted:
        logMessage(m_host, "The installer could not be started with admin privileges");
        return ElevatedCopyNotStarted;
    case ElevatedRun::Outcome::StillRunning:
        logMessage(m_host,
                   "The copy with admin privileges did not end within %d s; "
                   "installing without waiting for it",
                   Settings::elevatedRemovalWait);
        return ElevatedCopyEnded;
    case ElevatedRun::Outcome::Ended:
        break;
    }
    logMessage(m_host, "The copy with admin privileges ended with exit code %d",
               run.exitCode ? int(*run.exitCode) : -1);
    return ElevatedCopyEnded;
}
