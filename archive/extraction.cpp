#include "archive/extraction_p.h"

#include "archive/entrypath.h"
#include "archive/fileflusher.h"
#include "archive/unixmode.h"
#include "archive/zipformat_p.h"
#include "files/filetree.h"
#include "files/windowsnames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QVector>

#include "platform/files.h"
#include "platform/handle.h"

namespace {

// A link's target is a path, not data: anything longer is not a link.
constexpr qint64 MaxLinkTargetSize = 4096;

struct LinkTarget
{
    QString text;
    int levelsUp = 0;
    QStringList parts; // the names it goes down after going up
};

// A link is resolved by its target as the archive gave it, never by what
// is on disk, where a link of the same name might have been swapped in.
// Links lead to links at most this deep, as on Linux.
constexpr int MaxLinkHops = 40;

// Every file and folder is made through the link-refusing calls of
// platform/files.h beneath a handle of the destination, so a link put on the
// way meanwhile (by anyone who can write below the destination) stops the
// extraction instead of taking a write elsewhere.
class Extraction
{
public:
    Extraction(platform::HANDLE root, const QVector<ZipEntryInfo> &entries,
               ExtractionSource *source)
        : flusher(root)
        , root(root)
        , entries(entries)
        , source(*source)
    { }

    bool run(const ExtractProgress &progress);
    QString errorString;
    platform::DWORD systemError = 0; // of the call that stopped it, if one did
    QList<ExtractedFile> writtenFiles;
    FileFlusher flusher;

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
    bool failPlace(int index, const QString &path, platform::DWORD error, const QString &reason);

    bool checkEntries();
    bool createFolders();
    bool announceAndLink(const ExtractProgress &progress);
    bool createLink(int index);
    bool writeFiles();
    bool writeFile(int index);
    bool resolve(int index, const QStringList &parts, QStringList *resolved);
    bool makeParentFolder(int index, const QStringList &place);
    bool clearPlace(int index, const QString &path);

    const platform::HANDLE root;
    const QVector<ZipEntryInfo> entries;
    ExtractionSource &source;
    QVector<QStringList> entryParts;
    QVector<LinkTarget> linkTargets; // by entry index, empty for other kinds
    // The links this extraction made, by their path below the destination,
    // and where they lead, resolved the same way.
    QHash<QString, QStringList> linksMade;
};

// The failure (error) of a call beneath the destination at path: a link on
// the way or in its place means the entry would have gone elsewhere.
bool Extraction::failPlace(int index, const QString &path, platform::DWORD error,
                           const QString &reason)
{
    bool throughLink = error == platform::ERROR_REPARSE_POINT_ENCOUNTERED;
    if (error == platform::ERROR_ALREADY_EXISTS) {
        const platform::DWORD attributes
                = platform::GetFileAttributesBeneath(root, platformText(path));
        throughLink = attributes != platform::INVALID_FILE_ATTRIBUTES
                && (attributes & platform::FILE_ATTRIBUTE_REPARSE_POINT);
    }
    if (throughLink)
        return failEntry(index, QStringLiteral("the entry would be written outside the folder"));
    systemError = error;
    return failEntry(index, reason);
}

// The names below the destination that parts stand for once the links this
// extraction made on the way are replaced by what they lead to.
bool Extraction::resolve(int index, const QStringList &parts, QStringList *resolved)
{
    QStringList done;
    QStringList rest = parts;
    int hops = 0;
    while (!rest.isEmpty()) {
        done.append(rest.takeFirst());
        const auto link = linksMade.constFind(done.join(QLatin1Char('/')));
        if (link == linksMade.cend())
            continue;
        if (++hops > MaxLinkHops)
            return failEntry(index, QStringLiteral("too many links on the way"));
        rest = *link + rest;
        done.clear();
    }
    *resolved = done;
    return true;
}

// Every name and link target is checked before anything is created, so an
// archive meant to write elsewhere, or named so that Windows would write
// something else, writes nothing at all.
bool Extraction::checkEntries()
{
    linkTargets.resize(entries.size());
    QStringList relativePaths;
    for (int i = 0; i < entries.size(); ++i) {
        QStringList parts;
        // Only a folder entry may name the destination itself ("./").
        if (!splitEntryPath(entries.at(i).filePath, &parts)
            || (parts.isEmpty() && !entries.at(i).isDir))
            return failEntry(i, QStringLiteral("the entry would be written outside the folder"));
        const QString nameProblem = windowsPathProblem(parts);
        if (!nameProblem.isEmpty())
            return failEntry(i, nameProblem);
        entryParts.append(parts);
        relativePaths.append(parts.join(QLatin1Char('/')));
        if (!entries.at(i).isSymLink)
            continue;
        QByteArray data;
        if (!source.readLinkTarget(i, MaxLinkTargetSize, &data))
            return fail(source.errorString());
        LinkTarget &target = linkTargets[i];
        if (data.isEmpty())
            return failEntry(i, QStringLiteral("the link has no target"));
        if (!splitLinkTarget(QFile::decodeName(data), &target.levelsUp, &target.parts)
            || target.levelsUp >= parts.size()) {
            return failEntry(i, QStringLiteral("the link leads outside the folder"));
        }
        QStringList text = target.parts;
        for (int up = 0; up < target.levelsUp; ++up)
            text.prepend(QStringLiteral(".."));
        target.text = text.isEmpty() ? QStringLiteral(".") : text.join(QLatin1Char('/'));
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
        QStringList place;
        if (!resolve(i, entryParts.at(i), &place))
            return false;
        if (place.isEmpty())
            continue;
        const QString path = place.join(QLatin1Char('/'));
        platform::UniqueHandle folder(platform::CreateFolderBeneath(root, platformText(path)));
        // A file or a link that an earlier run left in its place goes; a
        // folder stays a folder.
        if (!folder && platform::GetLastError() == platform::ERROR_ALREADY_EXISTS
            && platform::DeleteBeneath(root, platformText(path)))
            folder.reset(platform::CreateFolderBeneath(root, platformText(path)));
        if (!folder)
            return failPlace(i, path, platform::GetLastError(),
                             QStringLiteral("cannot create the folder"));
        if (!platform::SetFilePermissions(folder.get(), unixMode(entry.permissions)))
            return failEntry(i, QStringLiteral("cannot set the folder's permissions"));
    }
    return true;
}

// Makes the folder the entry lies in, and clears the entry's own place of
// what an earlier installation left there.
bool Extraction::makeParentFolder(int index, const QStringList &place)
{
    const QString path = place.join(QLatin1Char('/'));
    if (place.size() > 1) {
        const QString folder = place.mid(0, place.size() - 1).join(QLatin1Char('/'));
        if (!platform::UniqueHandle(platform::CreateFolderBeneath(root, platformText(folder))))
            return failPlace(index, folder, platform::GetLastError(),
                             QStringLiteral("cannot create the folder it lies in"));
    }
    return clearPlace(index, path);
}

// An installation is repeated over what an earlier run (perhaps one that was
// killed) left: a link or a file in the entry's place is replaced, a
// read-only file too; a folder stays a folder. The link itself goes, never
// what it leads to, so nothing outside is touched.
bool Extraction::clearPlace(int index, const QString &path)
{
    const platform::DWORD attributes = platform::GetFileAttributesBeneath(root, platformText(path));
    if (attributes == platform::INVALID_FILE_ATTRIBUTES) {
        const platform::DWORD error = platform::GetLastError();
        return error == platform::ERROR_FILE_NOT_FOUND
                || failPlace(index, path, error, QStringLiteral("cannot replace what is there"));
    }
    if ((attributes & platform::FILE_ATTRIBUTE_DIRECTORY)
        && !(attributes & platform::FILE_ATTRIBUTE_REPARSE_POINT))
        return failEntry(index, QStringLiteral("a folder is in the way"));
    if (!platform::DeleteBeneath(root, platformText(path)))
        return failPlace(index, path, platform::GetLastError(),
                         QStringLiteral("cannot replace what is there"));
    return true;
}

// The target goes up from the link's folder, as this extraction resolves
// it, and then only down through names: it never leaves the destination.
bool Extraction::createLink(int index)
{
    const LinkTarget &target = linkTargets.at(index);
    QStringList place;
    if (!resolve(index, entryParts.at(index), &place))
        return false;
    if (target.levelsUp >= place.size())
        return failEntry(index, QStringLiteral("the link leads outside the folder"));
    if (!makeParentFolder(index, place))
        return false;
    const QString path = place.join(QLatin1Char('/'));
    if (!platform::CreateSymbolicLinkBeneath(root, platformText(path), platformText(target.text)))
        return failPlace(index, path, platform::GetLastError(),
                         QStringLiteral("cannot create the link"));
    QStringList leadsTo = place.mid(0, place.size() - 1 - target.levelsUp) + target.parts;
    if (!resolve(index, leadsTo, &leadsTo))
        return false;
    linksMade.insert(path, leadsTo);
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
    // The entry's own name is not resolved: a file replaces a link there.
    const QStringList &parts = entryParts.at(index);
    QStringList place;
    if (!resolve(index, parts.mid(0, parts.size() - 1), &place))
        return false;
    place.append(parts.last());
    const QString path = place.join(QLatin1Char('/'));
    if (!source.holdsFileAt(index, path) && !makeParentFolder(index, place))
        return false;
    QByteArray sha512;
    platform::DWORD placeError = 0;
    if (!source.placeFile(index, root, path, unixMode(entries.at(index).permissions), &flusher,
                          &sha512, &placeError)) {
        if (placeError != 0)
            return failPlace(index, path, placeError, source.errorString());
        systemError = source.systemError();
        return fail(source.errorString());
    }
    writtenFiles.append({ path, entries.at(index).size, sha512 });
    return true;
}

bool Extraction::writeFiles()
{
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).isFile && !writeFile(i))
            return false;
    }
    return true;
}

bool Extraction::run(const ExtractProgress &progress)
{
    const bool extracted
            = checkEntries() && createFolders() && announceAndLink(progress) && writeFiles();
    const bool flushed = flusher.finish();
    if (extracted && !flushed)
        return fail(QStringLiteral("Cannot flush the files to the disk"));
    return extracted;
}

} // namespace

QString headerNameProblem(const QByteArray &rawName, quint16 flags, const QByteArray &extra)
{
    QString problem;
    for (const int host : { ZipFormat::HostMsDos, ZipFormat::HostUnix }) {
        QStringList parts;
        if (!splitEntryPath(ZipFormat::decodeName(rawName, flags, host, extra), &parts))
            problem = QStringLiteral("the entry would be written outside the folder");
        else
            problem = windowsPathProblem(parts);
        if (problem.isEmpty())
            break;
    }
    return problem;
}

// The folder that holds destination (the installation root, which the user
// can change) and destination itself are opened as folders that are no
// links, so neither can take the extraction elsewhere.
platform::UniqueHandle openDestination(const QString &destination, QString *errorString)
{
    const QFileInfo target(destination);
    const QString parentPath = target.absolutePath();
    if (!QDir().mkpath(parentPath)) {
        *errorString = QStringLiteral("Cannot create the folder %1").arg(parentPath);
        return {};
    }
    const platform::UniqueHandle parent(
            platform::OpenFolderForWorkBeneath(platformText(QDir::toNativeSeparators(parentPath))));
    platform::UniqueHandle root;
    if (parent)
        root.reset(platform::CreateFolderBeneath(parent.get(), platformText(target.fileName())));
    if (!parent && platform::GetLastError() == platform::ERROR_REPARSE_POINT_ENCOUNTERED)
        *errorString = QStringLiteral("The folder %1 is a link").arg(parentPath);
    else if (!root && isLink(target))
        *errorString = QStringLiteral("The folder %1 is a link").arg(destination);
    else if (!root)
        *errorString = QStringLiteral("Cannot create the folder %1").arg(destination);
    return root;
}

bool extractEntries(platform::HANDLE root, const QVector<ZipEntryInfo> &entries,
                    ExtractionSource *source, const ExtractProgress &progress, QString *errorString,
                    QList<ExtractedFile> *files, platform::DWORD *systemError)
{
    Extraction extraction(root, entries, source);
    const bool extracted = extraction.run(progress);
    if (errorString)
        *errorString = extraction.errorString;
    if (systemError)
        *systemError = extracted ? 0 : extraction.systemError;
    if (files)
        *files = extraction.writtenFiles;
    return extracted;
}
