#include "app/silentrun.h"

#include "app/runoutcome.h"
#include "core/coremanager.h"
#include "engine/installermanager.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

constexpr int reportWait = 5000; // ms

} // namespace

SilentRun::SilentRun(CoreManager *core, RunOutcome *outcome, QObject *parent)
    : QObject(parent)
    , m_core(core)
    , m_outcome(outcome)
{
}

void SilentRun::start()
{
    connect(m_outcome, &RunOutcome::ended, this, &SilentRun::finish);
    // Once the event loop runs: after the start-up scan that the removal
    // takes its version from.
    if (m_core->mode() == RunMode::Remove) {
        QTimer::singleShot(0, this, [this] { m_core->startUninstall(); });
        return;
    }
    connect(m_core->installerManager(), &InstallerManager::instructionsLoaded, this,
            &SilentRun::install);
}

// Once: a manifest that fails to prepare is fetched again by the engine,
// and the failure ends the run.
void SilentRun::install()
{
    if (m_installStarted)
        return;
    m_installStarted = true;
    switch (m_core->checkElevation()) {
    case CoreManager::ElevationCheck::InstallHere:
        m_core->startInstall();
        break;
    // A silent run asks nothing and never starts a copy with administrator
    // rights (the prompt would need someone to answer it), so neither of
    // these is the installation's way on.
    case CoreManager::ElevationCheck::NotAsked:
    case CoreManager::ElevationCheck::Declined:
        m_outcome->end(ExitCode::NeedsElevation);
        break;
    }
}

// The temporary folder is pruned as a window's closing does; the entry point
// logs the code once the engine has stopped.
void SilentRun::finish()
{
    m_core->installerManager()->cleanUp();
    const int code = int(m_outcome->exitCode());
    const auto exit = [code] { QCoreApplication::exit(code); };
    if (m_core->areReportsSent()) {
        exit();
        return;
    }
    // The report of the end ("installed", "removed") goes out first, as the
    // pause before a window closes lets it; a slow or absent service does
    // not hold the run up for longer.
    connect(m_core, &CoreManager::reportsSent, this, exit);
    QTimer::singleShot(reportWait, this, exit);
}
