// Removing an installed version as its own "package.json" describes it.
#include "engine/installermanager_p.h"

#include "backend/installerbackend.h"
#include "base/logmessage.h"
#include "files/pathwithin.h"
#include "files/filetree.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

void InstallerManagerPrivate::runUninstall()
{
    logMessage(host, "Uninstall started");
    // What a killed run left goes first; what stays keeps the entry, so the
    // removal can be tried again from Windows' list.
    QString left;
    if (!removeLeftovers(&left)) {
        emit q->failed({ InstallerError::Kind::FilesNotRemoved, 0, left });
        return;
    }
    Model::InstalledVersion version;
    {
        QMutexLocker locker(&mutex);
        if (!installations.isEmpty())
            version = installations.first();
    }
    if (version.isNull()) {
        // An entry that names no installed version (a removal killed after
        // its version folder went) is what the user asks to remove: its
        // links went before the folder, and the entry is the only way out
        // of Windows' list.
        if (backend->hasUninstallEntry()) {
            logMessage(host, "Found no installed version; removing the uninstall entry");
            updateUninstallEntry();
            emit q->uninstalled();
            return;
        }
        logMessage(host, "Found no version to uninstall");
        emit q->failed({ InstallerError::Kind::NoInstalledVersion, 0, {} });
        return;
    }
    const QString file = version.path() + QStringLiteral("/package.json");
    if (!QFileInfo::exists(file)) {
        logMessage(host, "No instructions found at '%s'", qUtf8Printable(file));
        emit q->failed({ InstallerError::Kind::NoUninstallInformation, 0, {} });
        return;
    }
    installedInstructions = Model::Instructions(installRoot, Model::readInstallationDocument(file));
    if (!installedInstructions.isValidFor(RunMode::Remove)) {
        logMessage(host, "Instructions in '%s' not valid for uninstall", qUtf8Printable(file));
        emit q->failed({ InstallerError::Kind::NoUninstallInformation, 0, {} });
        return;
    }

    removeShortcuts();
    removeFolders();
    const bool removed = removeVersionFolder(version.path(), &left);
    emit q->progressed(0, -1);
    scanInstallations();
    if (!removed) {
        emit q->failed({ InstallerError::Kind::FilesNotRemoved, 0, left });
        return;
    }
    updateUninstallEntry();
    emit q->uninstalled();
}

// The entry stands for the application, not for one version: it goes with
// the last one, and otherwise names the newest that remains, which may not
// be the one it named.
void InstallerManagerPrivate::updateUninstallEntry()
{
    Model::InstalledVersion newest;
    {
        QMutexLocker locker(&mutex);
        if (!installations.isEmpty())
            newest = installations.last();
    }
    if (newest.isNull()) {
        removeUninstallEntryAndInstallerCopy();
        return;
    }
    logMessage(host, "Keeping the uninstall entry for the versions that remain");
    const Model::Instructions remaining(
            installRoot,
            Model::readInstallationDocument(newest.path() + QStringLiteral("/package.json")));
    if (remaining.isValidFor(RunMode::Remove))
        backend->writeUninstallEntry(remaining);
}

void InstallerManagerPrivate::removeShortcuts()
{
    stepThrough(
            installedInstructions.shortcuts(), "Checking the removal of %d shortcuts",
            [](const Model::Shortcut &shortcut) {
                return InstallerManager::tr("Removing shortcut %1").arg(shortcut.displayName());
            },
            [this](const Model::Shortcut &shortcut) {
                logMessage(host, "Removing shortcut '%s' in '%s' -> '%s'",
                           qUtf8Printable(shortcut.displayName()),
                           qUtf8Printable(shortcut.folder()), qUtf8Printable(shortcut.target()));
                backend->removeShortcut(shortcut);
            });
}

void InstallerManagerPrivate::removeFolders()
{
    stepThrough(
            installedInstructions.folders(), "Checking the removal of %d folders",
            [](const Model::Folder &folder) {
                return InstallerManager::tr("Removing folder %1").arg(folder.name());
            },
            [this](const Model::Folder &folder) {
                logMessage(host, "Removing folder '%s' in '%s' -> '%s'",
                           qUtf8Printable(folder.name()), qUtf8Printable(folder.parentFolder()),
                           qUtf8Printable(folder.path()));
                // Only when empty: what the user put there stays.
                QDir(folder.parentFolder()).rmdir(folder.name());
            });
}

bool InstallerManagerPrivate::removeVersionFolder(const QString &path, QString *left)
{
    // The running uninstaller cannot delete itself.
    if (isWithinFolder(QCoreApplication::applicationDirPath(), path)) {
        logMessage(host, "Installer file within app folder. Cannot remove");
        *left = path;
        return false;
    }
    logMessage(host, "Removing app folder path");
    // A folder that could not be moved aside (a file held open in it) stays
    // a whole version; one moved aside is no version any more, and what
    // stays of it goes at the next run. Either way the entry stays, so that
    // the removal can be tried again from Windows' list.
    return removeVersion(path, Progress::Shown, left) == Removal::Removed;
}
