#include "engine/installermanager.h"

#include "engine/installermanager_p.h"

#include <QMutexLocker>
#include <QThread>

InstallerManager::InstallerManager(InstallerHost *host, RunMode mode, QObject *parent)
    : QObject(parent)
    , d(new InstallerManagerPrivate(this, host, mode))
{
    // installerUpdateAvailable carries it across threads.
    qRegisterMetaType<Model::RemoteFile>("Model::RemoteFile");
    qRegisterMetaType<InstallerError>("InstallerError");
    qRegisterMetaType<InstallerManager::CloseReason>("InstallerManager::CloseReason");
}

// The private object, its network access manager and its replies belong to
// the worker thread, so they are deleted there; the thread then ends before
// the facade, its parent, goes.
InstallerManager::~InstallerManager()
{
    // Fetched first, as d is gone by the time the thread is waited for.
    QThread *worker = d->thread();
    // Blocks until d is deleted, so destroying the facade on the worker thread itself would
    // deadlock. The quit that stopped() triggers takes effect only after this call returns to the
    // event loop, so the delete still runs.
    QMetaObject::invokeMethod(
            d,
            [this] {
                emit d->stopped();
                delete d;
            },
            Qt::BlockingQueuedConnection);
    worker->wait();
}

void InstallerManager::install()
{
    QMetaObject::invokeMethod(
            d, [this] { d->install(); }, Qt::QueuedConnection);
}

void InstallerManager::retry()
{
    QMetaObject::invokeMethod(
            d, [this] { d->forceRetry(); }, Qt::QueuedConnection);
}

void InstallerManager::uninstall()
{
    QMetaObject::invokeMethod(
            d, [this] { d->runUninstall(); }, Qt::QueuedConnection);
}

void InstallerManager::refresh()
{
    QMetaObject::invokeMethod(
            d, [this] { d->refresh(); }, Qt::QueuedConnection);
}

void InstallerManager::removeOtherSoftware()
{
    QMetaObject::invokeMethod(
            d, [this] { d->removeOtherSoftwareOnly(); }, Qt::QueuedConnection);
}

void InstallerManager::cleanUp()
{
    QMetaObject::invokeMethod(
            d, [this] { d->cleanUpTempFolder(); }, Qt::QueuedConnection);
}

QList<Model::InstalledVersion> InstallerManager::installedVersions() const
{
    QMutexLocker locker(&d->mutex);
    return d->installations;
}

Model::Version InstallerManager::targetVersion() const
{
    // useManifest() replaces the instructions on the worker thread under this mutex.
    QMutexLocker locker(&d->mutex);
    return d->instructions.productFile().version();
}

RunMode InstallerManager::runMode() const
{
    return d->runMode;
}

QString InstallerManager::installRoot() const
{
    return d->installRoot;
}

void InstallerManager::setInstallInfoText(const QString &text)
{
    d->applyInstallInfoText(text);
}

void InstallerManager::setStallTimeout(int milliseconds)
{
    QMetaObject::invokeMethod(
            d, [this, milliseconds] { d->setStallTimeout(milliseconds); }, Qt::QueuedConnection);
}
