// The work that moves and removes whole version folders in the installation
// root, for the install steps and the uninstall flow alike.
#include "engine/installermanager_p.h"

#include "base/logmessage.h"
#include "engine/versionfolders.h"
#include "files/filetree.h"

#include <QDir>
#include <QFileInfo>

bool InstallerManagerPrivate::removeLeftovers(QString *left, const QString &kept)
{
    const QStringList names = installRoot.isEmpty()
            ? QStringList()
            : QDir(installRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                          | QDir::NoDotAndDotDot);
    bool removed = true;
    for (const QString &name : names) {
        if (!isLeftoverName(name) || name == kept)
            continue;
        logMessage(host, "Removing '%s', left by an earlier run", qUtf8Printable(name));
        // Beneath the root: a link left under such a name goes as a link.
        if (!removeTree(installRoot, name)) {
            logMessage(host, "Cannot remove '%s'", qUtf8Printable(name));
            if (left)
                *left = installRoot + QLatin1Char('/') + name;
            removed = false;
        }
    }
    return removed;
}

InstallerManagerPrivate::Removal
InstallerManagerPrivate::removeVersion(const QString &path, Progress progress, QString *left)
{
    const QFileInfo versionFolder(path);
    const QString root = versionFolder.absolutePath();
    const QString aside = removalFolderName(versionFolder.fileName());
    const QString asidePath = root + QLatin1Char('/') + aside;
    // From here on the scan no longer counts it, however far its deletion
    // gets; what a kill leaves under this name the next run removes.
    if (!removeTree(root, aside) || !renameFolder(root, versionFolder.fileName(), aside)) {
        logMessage(host, "Cannot move '%s' aside to remove it", qUtf8Printable(path));
        *left = path;
        return Removal::NotMoved;
    }
    const QStringList entries = QDir(asidePath).entryList(QDir::AllEntries | QDir::Hidden
                                                          | QDir::System | QDir::NoDotAndDotDot);
    const int count = entries.size();
    const bool shown = progress == Progress::Shown;
    if (shown)
        emit q->progressed(0, count);
    bool removed = true;
    for (int i = 0; i < count; ++i) {
        if (shown) {
            emit q->progressed(i + 1, count);
            emit q->statusMessage(InstallerManager::tr("Removing '%1'").arg(entries.at(i)));
        }
        // Links at any depth are removed, never followed: what they lead to
        // is not ours.
        if (!removeTree(root, aside + QLatin1Char('/') + entries.at(i))) {
            logMessage(host, "Cannot remove '%s'",
                       qUtf8Printable(asidePath + QLatin1Char('/') + entries.at(i)));
            removed = false;
        }
    }
    if (removed && removeTree(root, aside))
        return Removal::Removed;
    *left = asidePath;
    return Removal::Left;
}

bool InstallerManagerPrivate::putInPlace(const QString &stagingName, const QString &appPath)
{
    const QFileInfo versionFolder(appPath);
    const QString name = versionFolder.fileName();
    // A version folder there already (a repair, the same version again) goes
    // aside first: a folder takes a name only where nothing is.
    const bool replacing = versionFolder.exists();
    if (replacing && (!removeTree(installRoot, removalFolderName(name))
                      || !renameFolder(installRoot, name, removalFolderName(name)))) {
        logMessage(host, "Cannot move '%s' aside", qUtf8Printable(appPath));
        return false;
    }
    if (!renameFolder(installRoot, stagingName, name)) {
        logMessage(host, "Cannot rename '%s' to '%s'", qUtf8Printable(stagingName),
                   qUtf8Printable(name));
        return false;
    }
    if (replacing && !removeTree(installRoot, removalFolderName(name)))
        logMessage(host, "Cannot remove '%s'", qUtf8Printable(removalFolderName(name)));
    return true;
}
