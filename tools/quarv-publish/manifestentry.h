#pragma once

#include <QJsonObject>
#include <QString>

// A file entry for a manifest list ("product_files" or "installer_files"):
// where it is downloaded from, for which machines, its version and digest.
struct FileEntry
{
    QString os;
    QString url;
    QString version;
    QByteArray sha512; // raw digest
    qint64 size = -1; // bytes; -1 while not known, and not written then
};

// The reason the installer would never download the entry (a version it
// does not read, a condition that names no Windows, a file name it cannot
// store); empty when it would.
QString fileEntryProblem(const FileEntry &entry);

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
