#pragma once

#include "base/installerhost.h"
#include "settings/runmode.h"

#include <QObject>
#include <QReadWriteLock>

class LocaleManager;
class LogManager;

// The hub of the installer: owns the long-lived parts (the log and the
// localisation; the engine and the setup service client join them) and holds
// the run's flags. Created once by the entry point, without parent, and kept
// until the process ends.
class CoreManager : public QObject, public InstallerHost
{
    Q_OBJECT

public:
    explicit CoreManager(RunMode mode);

    RunMode mode() const;

    void setForce(bool force);
    bool isForce() const;
    void setBeta(bool beta);
    bool isBeta() const override;

    // Read from the engine's worker thread; guarded by the lock.
    bool isSideBySide() const override;
    QString uid() const override;

    LogManager *logManager() const override;

    // Called once by the entry point, before the event loop runs, so that the
    // start-up lines are the first lines of the log.
    void start();

private:
    mutable QReadWriteLock m_lock;
    const RunMode m_mode;
    bool m_force = false;
    bool m_sideBySide = false;
    bool m_beta = false;
    LogManager *m_logManager = nullptr;
    LocaleManager *m_localeManager = nullptr;
    QString m_uid;
};
