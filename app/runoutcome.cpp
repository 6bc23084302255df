#include "app/runoutcome.h"

#include "core/coremanager.h"
#include "engine/installermanager.h"

RunOutcome::RunOutcome(CoreManager *core, QObject *parent)
    : QObject(parent)
{
    const InstallerManager *engine = core->installerManager();
    connect(engine, &InstallerManager::failed, this,
            [this](const InstallerError &error) { end(exitCodeFor(error.kind)); });
    connect(engine, &InstallerManager::installed, this, [this] { end(ExitCode::Success); });
    connect(engine, &InstallerManager::uninstalled, this, [this] { end(ExitCode::Success); });
    connect(engine, &InstallerManager::otherSoftwareRemoved, this,
            [this] { end(ExitCode::Success); });
}

// Once installed or removed, the run's work is done: nothing after it is
// its failure.
void RunOutcome::end(ExitCode code)
{
    if (m_code == ExitCode::Success)
        return;
    m_code = code;
    emit ended(code);
}

ExitCode RunOutcome::exitCode() const
{
    return m_code.value_or(ExitCode::Unfinished);
}
