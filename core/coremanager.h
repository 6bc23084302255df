#pragma once

#include "app/runmode.h"

#include <QObject>

class LocaleManager;
class LogManager;

// The hub of the installer: owns the long-lived parts (the log and the
// localisation; the engine and the setup service client join them) and holds
// the run's flags. Created once by the entry point, without parent, and kept
// until the process ends.
class CoreManager : public QObject
{
    Q_OBJECT

public:
    explicit CoreManager(RunMode mode);

    RunMode mode() const;

    void setForce(bool force);
    bool isForce() const;
    void setBeta(bool beta);
    bool isBeta() const;

    LogManager *logManager() const;

    // Called once by the entry point, before the event loop runs, so that the
    // start-up lines are the first lines of the log.
    void start();

private:
    const RunMode m_mode;
    bool m_force = false;
    bool m_beta = false;
    LogManager *m_logManager = nullptr;
    LocaleManager *m_localeManager = nullptr;
};
