#pragma once

#include "model/elevationcondition.h"
#include "model/folder.h"
#include "model/keptchoices.h"
#include "model/remotefile.h"
#include "model/shortcut.h"
#include "model/softwarerule.h"
#include "settings/runmode.h"
#include "values/version.h"

#include <QJsonObject>
#include <QList>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>

namespace Model {

class InstructionsData;

// The package manifest: one release of the application with its downloadable
// files, the installer and package chosen for this machine, and what
// installing creates, closes, removes and starts. The same reader serves the
// downloaded manifest, the embedded bootstrap document and the reduced copy
// kept in every version folder. Reading never fails; the validity flags and
// the chosen files tell what the document is good for.
class Instructions
{
public:
    // A machine as the reader describes it once for all files: its native
    // architecture (Architecture codes), Windows version and rollout number
    // (0 to 99; KeptChoices), which decides whether a staged file reaches it.
    struct Machine
    {
        int architecture = 0;
        Version windowsVersion;
        int rolloutNumber = lastRolloutNumber;
    };

    Instructions();
    // Reads the document for this machine, with its rollout number: the
    // installation's, or the one drawn for a machine that has none yet.
    Instructions(const QString &installRoot, const QJsonObject &document,
                 int rolloutNumber = lastRolloutNumber);
    // Reads the document for the machine given instead of this one: the
    // files are chosen, and validity judged, for it (what the manifest
    // checker shows for every kind of machine); shortcuts and rules still ask
    // this machine whether they apply.
    Instructions(const QString &installRoot, const QJsonObject &document, const Machine &machine);
    Instructions(const Instructions &other);
    Instructions &operator=(const Instructions &other);
    ~Instructions();

    // Remove asks whether the document suffices for uninstalling; the other
    // modes whether it is complete for installing.
    bool isValidFor(RunMode mode) const;
    // Why the document is not valid for the mode, each reason naming the key
    // and the element it is about (in English, for the log and the manifest
    // checker); empty exactly when isValidFor(mode).
    QStringList problemsFor(RunMode mode) const;

    QString installText() const;
    QList<RemoteFile> installerFiles() const;
    QList<RemoteFile> productFiles() const;
    RemoteFile installerFile() const;
    RemoteFile productFile() const;
    QString installRoot() const;
    QString appName() const;
    Version appVersion() const;
    // installRoot + "/" + appVersion: the value of %PATH_APP%.
    QString appPath() const;
    QString shortcutSuffix() const;
    QList<ElevationCondition> elevationConditions() const;
    QList<SoftwareRule> autoCloseRules() const;
    QList<SoftwareRule> uninstallRules() const;
    QList<Folder> folders() const;
    QList<Shortcut> shortcuts() const;
    // The entries refused though present, each with its reason: folders and
    // shortcuts whose names leave their folders, icons outside the version
    // folder or on another machine, uninstall rules that would match any
    // program. (A program name that is a path is a problem of validity.)
    QStringList refusals() const;
    QString exeName() const;
    QString autoStart() const;

    // Appended to every shortcut's name, for an installation side by side
    // with an existing one.
    void setShortcutSuffix(const QString &suffix);

    // The path a text with placeholders stands for on this machine, or empty
    // when it does not resolve.
    QString resolvePlaceholders(const QString &text) const;
    // Every path the text stands for: one per programs folder when it begins
    // with %PATH_PROGRAMS%. Empty when it does not resolve.
    QStringList resolvePlaceholdersAll(const QString &text) const;

    // The reduced document kept in the version folder as "package.json".
    QJsonObject toInstalledJson() const;

    // The first file whose condition this machine satisfies and whose
    // rollout reaches rolloutNumber, or a null file.
    static RemoteFile selectFileForSystem(const QList<RemoteFile> &files,
                                          int rolloutNumber = lastRolloutNumber);
    // The index of the first file whose condition the machine satisfies and
    // whose rollout reaches its rollout number, or -1: the choice the reader
    // makes, for any machine.
    static int indexOfFileFor(const QList<RemoteFile> &files, const Machine &machine);

private:
    void read(const QJsonObject &document, const Machine &machine);
    QStringList expand(QString text, bool all) const;

    QSharedDataPointer<InstructionsData> d;
};

} // namespace Model
