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
#include "system/installedsoftware.h"
#include "system/toplevelwindows.h"
#include "system/windowsinstaller.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <algorithm>

using namespace platform;

// Asks at most one matching window per call to close and returns without waiting. The window is
// remembered in m_closedWindows, which waitForClosedWindows() checks later.
bool InstallerBackend::closeWindows(const Model::SoftwareRule &rule)
{
    const std::optional<WindowInfo> window = Model::findWindowForRule(rule, enumerateWindows());
    if (!window)
        return false;
    logMessage(m_host, "Closing window '%s' @'%s'", qUtf8Printable(window->title()),
               qUtf8Printable(window->programPath()));
    // Posted rather than sent, so a program that hangs cannot block this thread. True therefore
    // means that the window was asked to close, not that it has closed.
    PostMessageW(window->handle(), WM_CLOSE, 0, 0);
    m_closedWindows.append(*window);
    return true;
}

// Polls until every window recorded by closeWindows() is gone or the time is up. The record is
// emptied either way, so another call without new windows returns true at once.
bool InstallerBackend::waitForClosedWindows(int milliseconds)
{
    const auto stillOpen = [this] {
        QList<WindowInfo> open;
        const QList<WindowInfo> windows = enumerateWindows();
        for (const WindowInfo &closed : qAsConst(m_closedWindows)) {
            if (std::any_of(windows.cbegin(), windows.cend(), [&](const WindowInfo &window) {
                    // Compared by handle alone, so a window whose title has changed meanwhile
                    // still counts as open.
                    return window.handle() == closed.handle();
                }))
                open.append(closed);
        }
        return open;
    };
    QDeadlineTimer deadline(milliseconds);
    QList<WindowInfo> open = stillOpen();
    // The list is read before the first sleep and once more after the last one. With 250 ms that
    // is at about 0, 100, 200 and 300 ms, so the wait can overrun by one step.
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
    // With administrator rights only the machine's own list counts: any
    // program of the user can write an entry of the user's own, naming any
    // product to remove.
    const bool elevated = isElevated();
    const std::optional<Model::InstalledSoftware> program = Model::findProgramForRule(
            rule, elevated ? enumerateMachineSoftware() : installedSoftware());
    if (!program)
        return false;
    const QString command = program->uninstallCommand();
    logMessage(m_host, "Found installed software '%s', will remove via '%s'",
               qUtf8Printable(program->name()), qUtf8Printable(command));
    if (!elevated) {
        logMessage(m_host, "Cannot execute uninstall %s because of missing privileges",
                   qUtf8Printable(command));
        return true;
    }
    logMessage(m_host, "Starting silent uninstall routine for '%s'",
               qUtf8Printable(program->name()));
    // Another program's uninstall string is outside input: it only proposes
    // a product code, and only the Windows Installer's own removal of a
    // product that the Windows Installer confirms is run with these rights.
    const QString proposedCode = msiProductCode(command);
    if (!proposedCode.isEmpty())
        removeWindowsInstallerProduct(rule, proposedCode, waitSeconds);
    logMessage(m_host, "Uninstall complete");
    return true;
}

void InstallerBackend::removeWindowsInstallerProduct(const Model::SoftwareRule &rule,
                                                     const QString &productCode, int waitSeconds)
{
    const std::optional<WindowsInstallerProduct> product
            = installedWindowsInstallerProduct(productCode);
    if (!product) {
        logMessage(m_host, "The Windows Installer has no installed product %s; nothing is removed",
                   qUtf8Printable(productCode));
        return;
    }
    // The rule names what it removes; the Windows Installer says what the
    // product is.
    const QString name = rule.pattern(QStringLiteral("name"));
    if (!product->name.contains(name, Qt::CaseInsensitive)) {
        logMessage(m_host,
                   "The Windows Installer names product %s '%s', which the rule does not name; "
                   "nothing is removed",
                   qUtf8Printable(product->productCode), qUtf8Printable(product->name));
        return;
    }
    const QString msiExec = windowsInstallerProgram();
    if (msiExec.isEmpty()) {
        logMessage(m_host, "The Windows system folder cannot be found; nothing is removed");
        return;
    }
    logMessage(m_host, "Removing Windows Installer product %s '%s', version '%s'",
               qUtf8Printable(product->productCode), qUtf8Printable(product->name),
               qUtf8Printable(product->version));
    runElevated(m_host, msiExec, waitSeconds,
                { QStringLiteral("/x"), product->productCode, QStringLiteral("/qn") });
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
