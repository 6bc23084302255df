#pragma once

#include <QObject>

class CoreManager;
class RunOutcome;

// A run started with "-silent": no window, no question. It installs or
// updates once the manifest has arrived, or removes at once, and ends the
// event loop with the outcome's exit code as soon as the run has ended.
// Administrator rights are never asked for: a run that needs them ends with
// ExitCode::NeedsElevation.
class SilentRun : public QObject
{
    Q_OBJECT

public:
    SilentRun(CoreManager *core, RunOutcome *outcome, QObject *parent = nullptr);

    // Before the core manager starts the engine.
    void start();

private:
    void install();
    void finish();

    CoreManager *const m_core;
    RunOutcome *const m_outcome;
    bool m_installStarted = false;
};
