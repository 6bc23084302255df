#pragma once

#include "base/installerhost.h"
#include "core/elevationquestion.h"
#include "core/queueplace.h"
#include "settings/runmode.h"

#include <QObject>
#include <QPointer>
#include <QReadWriteLock>

class InstallerManager;
class LocaleManager;
class LogManager;
class ProxyCredentialStore;
class QNetworkReply;
class QNetworkRequest;
class SetupServiceClient;

// The hub of the installer: owns the long-lived parts (the log, the
// localisation, the engine and the setup service client) and holds the run's
// flags and the installation identifier. Created once by the entry point,
// without parent, and kept until the process ends.
class CoreManager : public QObject, public InstallerHost
{
    Q_OBJECT

public:
    // What checkElevation decided; the install window acts on it.
    enum class ElevationCheck {
        // Go on: call startInstall() in this process, side by side or with
        // the old version removed by a copy with administrator rights, as
        // the user chose (isSideBySide(), isRemovalWithRightsChosen() tell
        // the engine).
        InstallHere,
        // A silent run: the rights are needed, and nothing was asked.
        NotAsked,
        // The user closed the question about the side-by-side installation:
        // nothing starts, and Install stays available.
        Declined,
    };

    explicit CoreManager(RunMode mode);
    ~CoreManager() override;

    RunMode mode() const;

    void setForce(bool force);
    bool isForce() const;
    // A run without window or question ("-silent"): its log goes to standard
    // error too, for the deployment script that started it.
    void setSilent(bool silent);
    bool isSilent() const override;
    void setBeta(bool beta);
    bool isBeta() const override;

    // Read from the engine's worker thread; guarded by the lock and handed
    // out as copies.
    bool isSideBySide() const override;
    bool isRemovalWithRightsChosen() const override;
    QString uid() const override;

    LogManager *logManager() const override;
    InstallerManager *installerManager() const;

    // The proxy credentials of this run, for every network access manager;
    // a window registers the question that asks the user for them.
    std::optional<ProxyLogin> proxyLogin(const QString &proxy,
                                         const std::optional<ProxyLogin> &rejected) override;
    ProxyCredentialStore *proxyCredentials() const;

    // Called once by the entry point, before the event loop runs, so that the
    // start-up lines are the first lines of the log: logs the machine and
    // starts the engine's refresh.
    void start();
    // Instead of start() in the copy started with administrator rights
    // (Settings::elevatedRemovalArgument): the start-up lines, then the
    // engine's removal of the old software, with no scan of the user's
    // folders and no report to the setup service.
    void startRemovalWithRights();

    // How checkElevation asks the user, as long as context lives. Without it
    // (no window) each question answers Ok, as one closed unanswered does.
    void setElevationQuestion(QObject *context, ElevationQuestion::Ask ask);

    // Before an installation starts. When an older installation lies in a
    // programs folder (where only administrators may remove it), asks the
    // user whether to have it removed with administrator rights or to
    // install side by side; the engine then starts the copy with the rights
    // (InstallerBackend::removeWithRights). Asks nothing when
    // uninstalling or already elevated; a silent run asks nothing: needing
    // the rights gives NotAsked.
    ElevationCheck checkElevation();
    // Reports "started" and starts the engine's installation.
    void startInstall();
    // Starts the engine's removal; "removed" is reported when it is done.
    void startUninstall();
    // Once the event loop has ended: lets a worker that waits for proxy
    // credentials go and waits until the engine has stopped, so that nothing
    // more is logged but what the caller adds. The destructor does it too.
    void stopEngine();

    // The setup service: queue a report ("opened", "started", "installed",
    // "removed", "failed" with the log), and a GET through the service's
    // network manager, for the caller to read and delete.
    void enqueueAction(const QString &action, const QString &logs, QueuePlace place);
    QNetworkReply *fetchUrl(const QNetworkRequest &request);
    // Whether the reports queued so far have gone out, or been given up
    // (SetupServiceClient::isIdle); reportsSent() tells when it becomes so.
    bool areReportsSent() const;

signals:
    void reportsSent();

private:
    void setUid(const QString &uid);
    void loadFonts();
    void onInstalledVersionsChanged();
    bool needsElevationCheck() const;
    ElevationQuestion::Answer askElevation(const ElevationQuestion &question) const;
    void setSideBySide(bool sideBySide);
    void setRemovalWithRightsChosen(bool chosen);
    void logStartUp();

    mutable QReadWriteLock m_lock; // guards m_sideBySide, m_removalWithRights and m_uid
    const RunMode m_mode;
    bool m_force = false;
    bool m_silent = false;
    bool m_sideBySide = false;
    bool m_removalWithRights = false;
    bool m_beta = false;
    LogManager *m_logManager = nullptr;
    LocaleManager *m_localeManager = nullptr;
    InstallerManager *m_installerManager = nullptr;
    SetupServiceClient *m_setupService = nullptr;
    ProxyCredentialStore *m_proxyCredentials = nullptr;
    QString m_uid;
    QPointer<QObject> m_elevationQuestionContext;
    ElevationQuestion::Ask m_askElevation;
};
