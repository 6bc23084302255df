#pragma once

#include "model/elevationcondition.h"
#include "model/instructions.h"
#include "model/shortcut.h"
#include "model/softwarerule.h"
#include "system/toplevelwindows.h"
#include "values/installedsoftware.h"

#include <QList>
#include <QObject>
#include <QString>

class InstallerHost;

// The engine's path to the system changes that are not plain file work: the
// per-user uninstall entry, shell links, other programs' windows and
// installations, and the start of the copy with administrator rights. Used
// only from the engine's worker thread, one call at a time; every failure
// ends in the host's log.
class InstallerBackend : public QObject
{
    Q_OBJECT

public:
    // What removeWithRights did.
    enum ElevationResult : int {
        // The copy with administrator rights was started and waited for: it
        // removed the old software and ended, or the wait ended first (the
        // log says which). This process installs on, as the user.
        ElevatedCopyEnded,
        // The copy could not be started (the user refused the elevation
        // prompt, or the start failed, or a silent run, which asks nothing,
        // did not start it): this instance should stay open with a
        // recoverable error, so that the user may try again.
        ElevatedCopyNotStarted,
    };
    Q_ENUM(ElevationResult)

    // Whether the user already chose to remove the old version with
    // administrator rights (the core's question), whatever the manifest's
    // conditions say.
    enum class RemovalWithRights { NotChosen, Chosen };

    // The host receives the log lines; it is not owned and must outlive the
    // backend.
    explicit InstallerBackend(InstallerHost *host);
    ~InstallerBackend() override;

    // The uninstall entry of the product in HKEY_CURRENT_USER (64-bit view).
    // True when the key was opened or created and the values were written.
    bool writeUninstallEntry(const Model::Instructions &instructions);
    // Whether the product's entry is there.
    static bool hasUninstallEntry();
    // False, with a log line for a refused deletion, when the Uninstall key
    // cannot be opened or the entry cannot be deleted; an entry that is not
    // there counts as removed.
    bool removeUninstallEntry();

    // What createShortcut does with a link already at the shortcut's place.
    enum class ExistingLink { Keep, Replace };
    // Writes the shortcut's .lnk file; true when it was saved. A link path,
    // target or icon of MAX_PATH characters or more is refused, never
    // shortened.
    bool createShortcut(const Model::Shortcut &shortcut, ExistingLink existing);
    // True when an existing link file was deleted.
    bool removeShortcut(const Model::Shortcut &shortcut);

    // Asks the first window the auto-close rule selects to close; true when
    // there was one.
    bool closeWindows(const Model::SoftwareRule &rule);
    // Waits, at most milliseconds, until the windows that closeWindows asked
    // to close since the last wait are gone, so that the files of their
    // programs are free; logs each that is still there. True when all went.
    bool waitForClosedWindows(int milliseconds);
    // The programs Windows lists as installed.
    QList<Model::InstalledSoftware> installedSoftware() const;
    // Removes the first program the uninstall rule selects, waiting at most
    // waitSeconds. Only a Windows Installer product is ever removed, through
    // "MsiExec.exe /x {product code} /qn" exactly, and only when this process
    // has administrator rights; then the rule is matched against the
    // machine's own programs alone, and the product is removed only when the
    // Windows Installer holds it as installed under a name the rule names.
    // True when a program matched, whether or not it was removed.
    bool silentUninstall(const Model::SoftwareRule &rule, int waitSeconds);
    // Whether removeWithRights must run: this process is not elevated (else
    // it removes the old software itself) and the removal was chosen or one
    // of the conditions holds.
    [[nodiscard]] bool needsRemovalWithRights(const QList<Model::ElevationCondition> &conditions,
                                              RemovalWithRights chosen) const;
    // Starts this program with administrator rights and the one argument
    // Settings::elevatedRemovalArgument(), and waits for it, at most
    // Settings::elevatedRemovalWait seconds. That copy only removes what the
    // manifest's uninstall rules name and ends; everything else stays with
    // this process, which runs as the user. A silent run
    // (InstallerHost::isSilent) never starts it.
    [[nodiscard]] ElevationResult removeWithRights();

private:
    // Runs the system folder's MsiExec on the product, when the Windows
    // Installer confirms it as an installed product that the rule names.
    void removeWindowsInstallerProduct(const Model::SoftwareRule &rule, const QString &productCode,
                                       int waitSeconds);

    InstallerHost *m_host;
    QList<WindowInfo> m_closedWindows;
};
