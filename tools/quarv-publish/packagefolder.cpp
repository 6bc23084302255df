#include "tools/quarv-publish/packagefolder.h"

#include "archive/entrypath.h"
#include "archive/zipwriter.h"
#include "files/windowsnames.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>

namespace {

// The reason the installer would not unpack the entry as it is; empty when
// it would.
QString entryProblem(const PackageEntry &entry)
{
    QStringList parts;
    if (!splitEntryPath(entry.path, &parts) || parts.join(QLatin1Char('/')) != entry.path)
        return QStringLiteral("%1: Windows reads this name differently").arg(entry.path);
    const QString nameProblem = windowsPathProblem(parts);
    if (!nameProblem.isEmpty())
        return QStringLiteral("%1: %2").arg(entry.path, nameProblem);
    if (entry.kind != PackageEntry::Link)
        return QString();
    int levelsUp = 0;
    QStringList targetParts;
    if (!splitLinkTarget(entry.linkTarget, &levelsUp, &targetParts) || levelsUp >= parts.size())
        return QStringLiteral("%1: the link leads outside the folder (%2)")
                .arg(entry.path, entry.linkTarget);
    return QString();
}

} // namespace

bool listPackageFolder(const QString &folder, QList<PackageEntry> *entries, QString *refusal)
{
    const QDir root(folder);
    QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QFileInfo info(walk.next());
        PackageEntry entry;
        entry.path = root.relativeFilePath(info.filePath());
        entry.absolutePath = info.filePath();
        entry.permissions = info.permissions();
        if (info.isSymLink()) {
            entry.kind = PackageEntry::Link;
            // The target as the link holds it: QFileInfo would resolve it.
            std::error_code error;
            const std::filesystem::path target = std::filesystem::read_symlink(
                    QFile::encodeName(info.filePath()).toStdString(), error);
            entry.linkTarget = QFile::decodeName(QByteArray::fromStdString(target.string()));
        } else if (info.isDir()) {
            entry.kind = PackageEntry::Folder;
        } else if (info.isFile()) {
            entry.kind = PackageEntry::File;
        } else {
            *refusal = QStringLiteral("%1: neither a file, a folder nor a link").arg(entry.path);
            return false;
        }
        entries->append(entry);
    }
    std::sort(entries->begin(), entries->end(),
              [](const PackageEntry &a, const PackageEntry &b) { return a.path < b.path; });
    QStringList paths;
    for (const PackageEntry &entry : qAsConst(*entries)) {
        *refusal = entryProblem(entry);
        if (!refusal->isEmpty())
            return false;
        paths.append(entry.path);
    }
    int clash = -1;
    const QString problem = caseClashProblem(paths, &clash);
    if (!problem.isEmpty()) {
        *refusal = QStringLiteral("%1: %2").arg(paths.at(clash), problem);
        return false;
    }
    return true;
}

bool writePackage(const QList<PackageEntry> &entries, const QString &zipPath, QString *error)
{
    const QString partPath = zipPath + QStringLiteral(".part");
    {
        ZipWriter zip(partPath);
        bool written = zip.isWritable();
        for (int i = 0; written && i < entries.size(); ++i) {
            const PackageEntry &entry = entries.at(i);
            switch (entry.kind) {
            case PackageEntry::Folder:
                written = zip.addFolder(entry.path, entry.permissions);
                break;
            case PackageEntry::Link:
                written = zip.addSymLink(entry.path, entry.linkTarget);
                break;
            case PackageEntry::File: {
                QFile file(entry.absolutePath);
                if (!file.open(QIODevice::ReadOnly)) {
                    *error = QStringLiteral("cannot read %1: %2")
                                     .arg(entry.absolutePath, file.errorString());
                    QFile::remove(partPath);
                    return false;
                }
                written = zip.addFile(entry.path, &file, entry.permissions);
                break;
            }
            }
        }
        if (!written || !zip.close()) {
            *error = QStringLiteral("cannot write %1: %2").arg(zipPath, zip.errorString());
            QFile::remove(partPath);
            return false;
        }
    }
    QFile::remove(zipPath);
    if (!QFile::rename(partPath, zipPath)) {
        *error = QStringLiteral("cannot move %1 to %2").arg(partPath, zipPath);
        QFile::remove(partPath);
        return false;
    }
    return true;
}
