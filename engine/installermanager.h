#pragma once

#include "engine/installererror.h"
#include "model/remotefile.h"
#include "settings/runmode.h"
#include "values/installedversion.h"
#include "values/version.h"

#include <QList>
#include <QObject>
#include <QString>

class InstallerHost;
class InstallerManagerPrivate;

// The installation engine as the rest of the program sees it. It lives on the
// thread that made it; the work runs on a worker thread of its own, and every
// operation that does work only posts it there and returns at once. The
// engine answers only through its signals, which reach receivers on the
// creating thread as queued calls.
class InstallerManager : public QObject
{
    Q_OBJECT

public:
    // Why the engine asks the window to close.
    enum class CloseReason {
        Finished, // installed and the application started: after a pause
    };
    Q_ENUM(CloseReason)

    // host gives the engine the log, the flags and the installation
    // identifier; it must outlive the engine.
    InstallerManager(InstallerHost *host, RunMode mode, QObject *parent = nullptr);
    ~InstallerManager() override;

    // Posted to the worker thread.
    void install();
    void retry();
    void uninstall();
    void refresh();
    void cleanUp();
    // The copy started with administrator rights does only this: fetches
    // and checks the manifest, removes the software that its uninstall
    // rules name, and ends in otherSoftwareRemoved or failed. It reads
    // nothing of the installation and writes nothing in the user's folders.
    void removeOtherSoftware();

    // Answered at once, on the caller's thread.
    QList<Model::InstalledVersion> installedVersions() const;
    Model::Version targetVersion() const;
    RunMode runMode() const;
    QString installRoot() const;
    void setInstallInfoText(const QString &text);

    // A request that receives nothing for this long is aborted and fails
    // like any other (30 seconds unless changed).
    void setStallTimeout(int milliseconds);

signals:
    void installedVersionsChanged();
    void instructionsLoaded();
    void installerUpdateAvailable(const Model::RemoteFile &file);
    void installInfoTextChanged(const QString &newText);
    // The step failed; the user may try again when the error is recoverable.
    void failed(const InstallerError &error);
    // The error shown last no longer stands: another attempt runs.
    void errorWithdrawn();
    void progressed(int value, int max);
    // The package's bytes so far (a resumed download counts the kept ones)
    // and its size, 0 while unknown; also when a request goes out, with
    // what is kept, so that a window can tell how long no data came.
    void downloadProgressed(qint64 received, qint64 total);
    void statusMessage(const QString &message);
    void installed();
    void uninstalled();
    void otherSoftwareRemoved();
    void closeRequested(InstallerManager::CloseReason reason);

private:
    friend class InstallerManagerPrivate;
    InstallerManagerPrivate *d;
};
