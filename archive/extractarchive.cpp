#include "archive/extractarchive.h"

#include "archive/entrypath.h"
#include "archive/filetree.h"
#include "archive/windowsnames.h"
#include "archive/zipreader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QVector>

namespace {

// A link's target is a path, not data: anything longer is not a link.
constexpr qint64 MaxLinkTargetSize = 4096;

struct LinkTarget
{
    QString text;
    int levelsUp = 0;
};

class Extraction
{
public:
    explicit Extraction(const QString &archive)
        : reader(archive)
    { }

    bool run(const QString &destination, const ExtractProgress &progress);
    QString errorString;

private:
    bool fail(const QString &reason)
    {
        errorString = reason;
        return false;
    }
    bool failEntry(int index, const QString &reason)
    {
        return fail(QStringLiteral("%1: %2").arg(entries.at(index).filePath, reason));
    }

    bool checkEntries();
    bool createFolders();
    bool announceAndLink(const ExtractProgress &progress);
    bool createLink(int index);
    bool writeFiles();
    bool writeFile(int index);
    bool makeParentFolder(int index, const QString &path);
    bool clearPlace(int index, const QString &path, bool forFolder);

    bool liesInside(QString path);
    QString targetPath(int index) const
    {
        return root + QLatin1Char('/') + relativePaths.at(index);
    }

    ZipReader reader;
    QString root; // the destination's canonical path, links resolved
    QVector<ZipEntryInfo> entries;
    QStringList relativePaths;
    QVector<LinkTarget> linkTargets; // by entry index, empty for other kinds
    // Folders found inside root, by the path they were found at. Links are
    // only ever made where nothing was, so none of them changes where such a
    // path leads: a package of many files in few folders resolves each
    // folder once instead of once per file.
    QSet<QString> foldersInside;
};

// With every link on it that exists resolved, path lies in root. Parts that
// do not exist yet are plain names (checked before), so the nearest existing
// folder decides; a link that leads nowhere yet could be made to lead
// anywhere, so it does not count as inside.
bool Extraction::liesInside(QString path)
{
    for (;;) {
        if (foldersInside.contains(path))
            return true;
        const QFileInfo info(path);
        // Asked first: its one lstat answers exists() too, unless it is a link.
        const bool isLink = info.isSymLink();
        if (info.exists()) {
            const QString canonical = info.canonicalFilePath();
            const bool inside = canonical == root || canonical.startsWith(root + QLatin1Char('/'));
            if (inside && info.isDir())
                foldersInside.insert(path);
            return inside;
        }
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        if (isLink || slash <= 0)
            return false;
        path.truncate(slash);
    }
}

// Every name and link target is checked before anything is created, so an
// archive meant to write elsewhere, or named so that Windows would write
// something else, writes nothing at all.
bool Extraction::checkEntries()
{
    linkTargets.resize(entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        QStringList parts;
        if (!splitEntryPath(entries.at(i).filePath, &parts))
            return failEntry(i, QStringLiteral("the entry would be written outside the folder"));
        const QString nameProblem = windowsPathProblem(parts);
        if (!nameProblem.isEmpty())
            return failEntry(i, nameProblem);
        relativePaths.append(parts.join(QLatin1Char('/')));
        if (!entries.at(i).isSymLink)
            continue;
        QByteArray data;
        if (!reader.readEntry(i, MaxLinkTargetSize, &data))
            return fail(reader.errorString());
        LinkTarget &target = linkTargets[i];
        QStringList targetParts;
        if (data.isEmpty())
            return failEntry(i, QStringLiteral("the link has no target"));
        if (!splitLinkTarget(QFile::decodeName(data), &target.levelsUp, &targetParts)
            || target.levelsUp >= parts.size()) {
            return failEntry(i, QStringLiteral("the link leads outside the folder"));
        }
        for (int up = 0; up < target.levelsUp; ++up)
            targetParts.prepend(QStringLiteral(".."));
        target.text
                = targetParts.isEmpty() ? QStringLiteral(".") : targetParts.join(QLatin1Char('/'));
    }
    int clash = -1;
    const QString clashProblem = caseClashProblem(relativePaths, &clash);
    return clashProblem.isEmpty() || failEntry(clash, clashProblem);
}

bool Extraction::createFolders()
{
    for (int i = 0; i < entries.size(); ++i) {
        const ZipEntryInfo &entry = entries.at(i);
        if (!entry.isDir)
            continue;
        const QString path = targetPath(i);
        if (!liesInside(QFileInfo(path).path()))
            return failEntry(i, QStringLiteral("the folder would be created outside the folder"));
        if (!clearPlace(i, path, true))
            return false;
        if (!liesInside(path))
            return failEntry(i, QStringLiteral("the folder would be created outside the folder"));
        if (!QDir().mkpath(path))
            return failEntry(i, QStringLiteral("cannot create the folder"));
        if (!QFile::setPermissions(path, entry.permissions))
            return failEntry(i, QStringLiteral("cannot set the folder's permissions"));
    }
    return true;
}

// Makes the folder the entry lies in, and clears the entry's own place of
// what an earlier installation left there.
bool Extraction::makeParentFolder(int index, const QString &path)
{
    const QString folder = QFileInfo(path).path();
    if (!liesInside(folder))
        return failEntry(index, QStringLiteral("the entry would be written outside the folder"));
    if (!foldersInside.contains(folder) && !QDir().mkpath(folder))
        return failEntry(index, QStringLiteral("cannot create the folder it lies in"));
    return clearPlace(index, path, false);
}

// An installation is repeated over what an earlier run (perhaps one that was
// killed) left: a link or a file in the entry's place is replaced, a
// read-only file too; a folder stays a folder. The link itself goes, never
// what it leads to, so nothing outside is touched.
bool Extraction::clearPlace(int index, const QString &path, bool forFolder)
{
    const QFileInfo existing(path);
    if (!isLink(existing) && existing.isDir()) {
        return forFolder || failEntry(index, QStringLiteral("a folder is in the way"));
    }
    if (!removeToReplace(path))
        return failEntry(index, QStringLiteral("cannot replace what is there"));
    return true;
}

// The target goes up from the link's real folder, links before it resolved,
// and then only down through names; every link made so was checked the same
// way, so going down never leaves the folder either.
bool Extraction::createLink(int index)
{
    const QString path = targetPath(index);
    if (!makeParentFolder(index, path))
        return false;
    QString folder = QFileInfo(QFileInfo(path).path()).canonicalFilePath();
    for (int up = linkTargets.at(index).levelsUp; up > 0; --up) {
        if (folder == root)
            return failEntry(index, QStringLiteral("the link leads outside the folder"));
        folder.truncate(folder.lastIndexOf(QLatin1Char('/')));
    }
    if (!QFile::link(linkTargets.at(index).text, path))
        return failEntry(index, QStringLiteral("cannot create the link"));
    return true;
}

bool Extraction::announceAndLink(const ExtractProgress &progress)
{
    for (int i = 0; i < entries.size(); ++i) {
        if (progress)
            progress(entries.at(i), i + 1, entries.size());
        if (entries.at(i).isSymLink && !createLink(i))
            return false;
    }
    return true;
}

bool Extraction::writeFile(int index)
{
    const QString path = targetPath(index);
    if (!makeParentFolder(index, path))
        return false;
    QFile file(path);
    // New only: a link made in its place since would not be followed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return failEntry(index,
                         QStringLiteral("cannot create the file: %1").arg(file.errorString()));
    bool written = reader.extractEntry(index, &file);
    if (!written)
        errorString = reader.errorString();
    else if (!file.setPermissions(entries.at(index).permissions))
        written = failEntry(index, QStringLiteral("cannot set the file's permissions"));
    else if (!file.flush())
        written = failEntry(index, QStringLiteral("cannot write: %1").arg(file.errorString()));
    file.close();
    if (written && file.error() != QFileDevice::NoError)
        written = failEntry(index, QStringLiteral("cannot write: %1").arg(file.errorString()));
    if (!written)
        file.remove();
    return written;
}

bool Extraction::writeFiles()
{
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).isFile && !writeFile(i))
            return false;
    }
    return true;
}

bool Extraction::run(const QString &destination, const ExtractProgress &progress)
{
    if (!reader.isReadable())
        return fail(reader.errorString());
    if (isLink(QFileInfo(destination)))
        return fail(QStringLiteral("The folder %1 is a link").arg(destination));
    if (!QDir().mkpath(destination))
        return fail(QStringLiteral("Cannot create the folder %1").arg(destination));
    root = QFileInfo(destination).canonicalFilePath();
    entries = reader.entries();
    return checkEntries() && createFolders() && announceAndLink(progress) && writeFiles();
}

} // namespace

bool extractArchive(const QString &archive, const QString &destination,
                    const ExtractProgress &progress, QString *errorString)
{
    Extraction extraction(archive);
    const bool extracted = extraction.run(destination, progress);
    if (errorString)
        *errorString = extraction.errorString;
    return extracted;
}
