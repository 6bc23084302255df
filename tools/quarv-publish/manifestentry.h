#pragma once

#include "model/remotefile.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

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

// Puts the entry into the manifest's list: in place of the entry with the
// same "os" text, or else before the first entry that would otherwise be
// chosen on every machine this one is for (so "windows64" published after
// "windows" still reaches x86_64 machines), or at the end. False with the
// reason in *refusal when the entry would still never be chosen.
bool putFileEntry(QJsonObject *manifest, const QString &listKey, const FileEntry &entry,
                  QString *refusal);

// The reason the manifest could not install anything whatever the package:
// no program name or no application name; empty when it names both.
QString manifestProblem(const QJsonObject &manifest);

// The kinds of machine (tools/knownmachines) on which the installer chooses
// the entry with this "os" text from the manifest's list, earlier entries
// considered: "x86_64 Windows 10 (10.0.19045)".
QStringList machinesReached(const QJsonObject &manifest, const QString &listKey, const QString &os);
