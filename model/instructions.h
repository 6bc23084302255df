#pragma once

#include "model/elevationcondition.h"
#include "model/folder.h"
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
    Instructions();
    Instructions(const QString &installRoot, const QJsonObject &document);
    Instructions(const Instructions &other);
    Instructions &operator=(const Instructions &other);
    ~Instructions();

    // Remove asks whether the document suffices for uninstalling; the other
    // modes whether it is complete for installing.
    bool isValidFor(RunMode mode) const;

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
    // folder, uninstall rules that would match any program, and a program
    // name that is a path (the manifest is then not valid).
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

    // The first file whose condition this machine satisfies, or a null file.
    static RemoteFile selectFileForSystem(const QList<RemoteFile> &files);

private:
    void read(const QJsonObject &document);
    QStringList expand(QString text, bool all) const;

    QSharedDataPointer<InstructionsData> d;
};

} // namespace Model
