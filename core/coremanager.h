#pragma once

#include "base/installerhost.h"
#include "settings/runmode.h"

#include <QObject>
#include <QReadWriteLock>

class InstallerManager;
class LocaleManager;
class LogManager;
class QNetworkReply;
class QWidget;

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
    InstallerManager *installerManager() const;

    // Called once by the entry point, before the event loop runs, so that the
    // start-up lines are the first lines of the log.
    void start();

    // Before an installation starts: true to go on in this process, false
    // when this process handed over to an elevated copy.
    bool checkElevation(QWidget *parent);
    void startInstall();
    void startUninstall();

    // The setup service: queue a report ("opened", "started", "installed",
    // "removed", "failed" with the log), and a plain GET through the
    // service's network manager.
    void enqueueAction(const QString &action, const QString &logs, bool atFront);
    QNetworkReply *fetchUrl(const QString &url);

private:
    mutable QReadWriteLock m_lock;
    const RunMode m_mode;
    bool m_force = false;
    bool m_sideBySide = false;
    bool m_beta = false;
    LogManager *m_logManager = nullptr;
    LocaleManager *m_localeManager = nullptr;
    InstallerManager *m_installerManager = nullptr;
    QString m_uid;
};
