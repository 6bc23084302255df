// Removing an installed version as its own "package.json" describes it.
#include "engine/installermanager_p.h"

#include "archive/filetree.h"
#include "backend/installerbackend.h"
#include "base/logmessage.h"
#include "engine/pathwithin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

void InstallerManagerPrivate::runUninstall()
{
    logMessage(host, "Uninstall started");
    Model::InstalledVersion version;
    {
        QMutexLocker locker(&mutex);
        if (!installations.isEmpty())
            version = installations.first();
    }
    if (version.isNull()) {
        logMessage(host, "Found no version to uninstall");
        emit q->error(InstallerManager::tr("No installed version found to remove."), false);
        return;
    }
    const QString file = version.path() + QStringLiteral("/package.json");
    if (!QFileInfo::exists(file)) {
        logMessage(host, "No instructions found at '%s'", qUtf8Printable(file));
        emit q->error(InstallerManager::tr("No uninstall information found."), false);
        return;
    }
    installedInstructions = Model::Instructions(installRoot, Model::readInstallationDocument(file));
    if (!installedInstructions.isValidFor(RunMode::Remove)) {
        logMessage(host, "Instructions in '%s' not valid for uninstall", qUtf8Printable(file));
        emit q->error(InstallerManager::tr("No uninstall information found."), false);
        return;
    }

    removeShortcuts();
    removeFolders();
    if (!removeVersionFolder(version.path())) {
        // Windows keeps listing the application, so the user can try again
        // once whatever held the files has let go.
        emit q->progressed(0, -1);
        scanInstallations();
        emit q->error(InstallerManager::tr("Some files in %1 could not be removed. Please close "
                                           "%2 and try again.")
                              .arg(QDir::toNativeSeparators(version.path()), productName),
                      false);
        return;
    }
    emit q->progressed(0, -1);
    scanInstallations();
    bool noneLeft;
    {
        QMutexLocker locker(&mutex);
        noneLeft = installations.isEmpty();
    }
    // The entry stands for the application, not for one version: it goes
    // with the last one.
    if (noneLeft) {
        backend->removeUninstallEntry();
        QDir root(installRoot);
        if (root.exists() && root.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot) && root.cdUp())
            root.rmdir(productName);
    } else {
        logMessage(host, "Keeping the uninstall entry for the versions that remain");
    }
    emit q->uninstalled();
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

bool InstallerManagerPrivate::removeVersionFolder(const QString &path)
{
    // The running uninstaller cannot delete itself.
    if (isWithinFolder(QCoreApplication::applicationDirPath(), path)) {
        logMessage(host, "Installer file within app folder. Cannot remove");
        return false;
    }
    logMessage(host, "Removing app folder path");
    const QFileInfo versionFolder(path);
    QDir folder(path);
    // Hidden entries too: a folder they kept would still be a version.
    const QFileInfoList entries = folder.entryInfoList(QDir::AllEntries | QDir::Hidden
                                                       | QDir::System | QDir::NoDotAndDotDot);
    const int count = entries.size();
    emit q->progressed(0, count);
    // The instructions go last: while anything else stays, they let the
    // user try the removal again.
    const QString instructionsName = QStringLiteral("package.json");
    bool removed = true;
    for (int i = 0; i < count; ++i) {
        const QFileInfo &entry = entries.at(i);
        emit q->progressed(i + 1, count);
        emit q->statusMessage(InstallerManager::tr("Removing '%1'").arg(entry.fileName()));
        if (entry.fileName() == instructionsName)
            continue;
        // Links at any depth are removed, never followed: what they lead to
        // is not ours. Beneath the installation root, so that the version
        // folder turned into a link meanwhile is not followed either.
        if (!removeTree(versionFolder.absolutePath(),
                        versionFolder.fileName() + QLatin1Char('/') + entry.fileName())) {
            logMessage(host, "Cannot remove '%s'", qUtf8Printable(entry.absoluteFilePath()));
            removed = false;
        }
    }
    if (removed
        && !removeTree(versionFolder.absolutePath(),
                       versionFolder.fileName() + QLatin1Char('/') + instructionsName))
        logMessage(host, "Cannot remove '%s'",
                   qUtf8Printable(path + QLatin1Char('/') + instructionsName));
    folder.rmdir(path);
    const QFileInfo left(path);
    return !left.exists() && !isLink(left);
}
