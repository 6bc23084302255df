// The installer copy and the installation root, once the last version has
// gone with its uninstall entry.
#include "engine/removalend.h"

#include "backend/installerbackend.h"
#include "backend/installercopy.h"
#include "backend/runelevated.h"
#include "base/logmessage.h"
#include "engine/installermanager_p.h"
#include "files/filetree.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// The copy is still in use while an uninstall entry starts it (a removal
// killed before it deleted the entry), and when the root holds a folder:
// every installation puts its version folder (staging first) there before
// the copy. The user's own files in the root stay, and keep the root.
bool removeUnusedInstallerCopy(const QString &installRoot)
{
    QDir root(installRoot);
    if (installRoot.isEmpty() || !root.exists() || InstallerBackend::hasUninstallEntry()
        || !root.entryList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                    .isEmpty())
        return true;
    const QString copy = QFileInfo(installerCopyPath(installRoot)).fileName();
    const bool removed = !root.exists(copy) || removeTree(installRoot, copy);
    if (root.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
        && root.cdUp())
        root.rmdir(QFileInfo(installRoot).fileName());
    return removed;
}

} // namespace

QString finishRemovalArgument()
{
    return QStringLiteral("-finish-removal");
}

void finishRemoval()
{
    removeUnusedInstallerCopy(InstallerManagerPrivate::installRootFolder());
}

void InstallerManagerPrivate::removeUninstallEntryAndInstallerCopy()
{
    const QFileInfo copy(installerCopyPath(installRoot));
    const bool runningFromCopy = copy.exists()
            && copy.canonicalFilePath()
                    == QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    // The copy that finishes the work starts first: killed after the entry
    // went, this run leaves nothing that no entry could remove.
    if (runningFromCopy)
        startInstallerCopyRemoval(copy.filePath());
    backend->removeUninstallEntry();
    if (!runningFromCopy && !removeUnusedInstallerCopy(installRoot))
        logMessage(host, "Cannot remove '%s'", qUtf8Printable(copy.filePath()));
}

void InstallerManagerPrivate::startInstallerCopyRemoval(const QString &copy)
{
    // The copy's name holds this process's id, so that two removals never
    // share one. Nothing can delete it while it runs: it stays, until the
    // temporary folder's clean-up of a later run finds it a day old.
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QString name = productName + QStringLiteral("-removal-") + pid + QLatin1Char('.')
            + QFileInfo(QCoreApplication::applicationFilePath()).suffix();
    if (!ensureTempFolder() || !saveProgramCopy(tempFolder, name)) {
        logMessage(host, "Cannot copy the installer to the temporary folder; '%s' stays",
                   qUtf8Printable(copy));
        return;
    }
    const QString helper = tempFolder + QLatin1Char('/') + name;
    logMessage(host, "Starting '%s' to remove '%s' once this program has ended",
               qUtf8Printable(helper), qUtf8Printable(copy));
    startHidden(host, QDir::toNativeSeparators(helper), { finishRemovalArgument(), pid });
}
