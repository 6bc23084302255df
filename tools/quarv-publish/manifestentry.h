#pragma once

#include "model/remotefile.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// A file entry for a manifest list ("product_files" or "installer_files"):
// where it is downloaded from, for which machines, its version and digest.
struct FileEntry
{
    QString os;
    QString url;
    QString version;
    QByteArray sha512; // raw digest
    qint64 size = -1; // bytes; -1 while not known, and not written then
    QJsonArray deltas; // of a package: its "deltas", written when there are any
    // The share of machines, in percent, that a staged release reaches
    // (1 to 99); none for a release to everybody.
    std::optional<int> rollout;
};

// Why the version is not one to publish: one the installer does not read,
// reads otherwise than written ("1.2" is 1.0.2), or 0.0.0; empty when it is.
QString versionProblem(const QString &text);

// Why the condition is not one to publish: empty, naming no Windows, or read
// otherwise than it seems ("windowsarm64", "windows arm64", "windows
// 10.0.0"); empty when it is.
QString conditionProblem(const QString &text);

// The reason the installer would never download the entry (a version or
// condition above, a file name it cannot store or a package that is no
// ZIP); empty when it would.
QString fileEntryProblem(const FileEntry &entry, Model::RemoteFile::Content content);

// Puts the entry into the manifest's list. The entries with its "os" text
// are one release to everybody, possibly after a staged one: a release to
// everybody takes the place of them all; a staged release takes the place
// of the staged one, or goes before the release to everybody, which keeps
// serving the machines outside the rollout. An entry whose "os" text is new
// goes before the first entry that would otherwise be chosen on every
// machine this one is for (so "windows64" published after "windows" still
// reaches x86_64 machines), or at the end. False with the reason in
// *refusal when the entry would still never be chosen, or when a staged
// release would leave the machines outside it with nothing.
bool putFileEntry(QJsonObject *manifest, const QString &listKey, const FileEntry &entry,
                  QString *refusal);

// The reason the manifest could not install anything whatever the package:
// no program name or no application name; empty when it names both.
QString manifestProblem(const QJsonObject &manifest);

// The kinds of machine (tools/knownmachines) on which the installer chooses
// the first entry with this "os" text from the manifest's list, earlier
// entries considered (staged ones as outside their rollouts): "x86_64
// Windows 10 (10.0.19045)", with " for rollout numbers 0-9 (10%)" when the
// entry is staged itself.
QStringList machinesReached(const QJsonObject &manifest, const QString &listKey, const QString &os);
