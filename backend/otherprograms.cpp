// Acting on other programs and on the installer itself: closing application
// windows, removing other installations silently, and the elevated restart.

#include "backend/installerbackend.h"

#include "backend/msiproductcode.h"
#include "backend/runelevated.h"
#include "base/installerhost.h"
#include "base/logmessage.h"
#include "platform/windows_ui.h"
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

InstallerBackend::ElevationResult
InstallerBackend::elevateIfRequired(const QList<Model::ElevationCondition> &conditions)
{
    if (isElevated())
        return ElevationNotRequired;
    for (const Model::ElevationCondition &condition : conditions) {
        if (!condition.isMet())
            continue;
        // The prompt would wait for someone to answer it.
        if (m_host->isSilent()) {
            logMessage(m_host, "Administrator rights are needed, and a silent run does not "
                               "ask for them");
            return ElevatedCopyNotStarted;
        }
        // The parameters follow the program: its own path is not one of them.
        const bool started = runElevated(
                m_host, QDir::toNativeSeparators(QCoreApplication::applicationFilePath()), 0,
                QCoreApplication::arguments().mid(1));
        return started ? ElevatedCopyStarted : ElevatedCopyNotStarted;
    }
    return ElevationNotRequired;
}
