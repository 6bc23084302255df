#pragma once

#include <QFile>
#include <QList>
#include <QString>

// One entry of an application folder, as it goes into the package.
struct PackageEntry
{
    enum Kind { Folder, File, Link };
    Kind kind = File;
    QString path; // relative to the folder, "/" between names
    QString absolutePath;
    QString linkTarget; // as the link holds it
    QFile::Permissions permissions;
};

// Every entry below the folder, folders included, sorted by path so the same
// folder always gives the same archive. Refuses (false, the reason in
// *refusal) what the installer would not unpack into its version folder:
// names it reads differently ("\" is a separator to Windows, names of dots
// and spaces), names it cannot hold (devices, ":", a trailing dot or space,
// forbidden characters), names that differ only in letter case, names that
// are not valid UTF-8 and links that lead outside the folder; and what a ZIP
// cannot hold (sockets, pipes, devices).
bool listPackageFolder(const QString &folder, QList<PackageEntry> *entries, QString *refusal);

// Why the installed package would not work: an empty folder, no program of
// the manifest's name at the top, a path that would be longer in the version
// folder than Windows makes one; empty when none of these.
QString installedPackageProblem(const QList<PackageEntry> &entries, const QString &exeName,
                                const QString &version);

// Writes the entries as a ZIP archive at zipPath; false with the reason in
// *error. The archive appears whole or not at all.
bool writePackage(const QList<PackageEntry> &entries, const QString &zipPath, QString *error);
