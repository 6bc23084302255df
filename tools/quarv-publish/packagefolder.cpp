#include "tools/quarv-publish/packagefolder.h"

#include "archive/entrypath.h"
#include "archive/zipwriter.h"
#include "files/windowsnames.h"
#include "settings/settings.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTextCodec>

#include <algorithm>
#include <filesystem>

namespace {

// The reason the installer would not unpack the entry as it is; empty when
// it would.
QString entryProblem(const PackageEntry &entry)
{
    QStringList parts;
    // The path must survive splitting and joining unchanged. A file called "a\b" would come back
    // as "a/b", a different place, and is refused.
    if (!splitEntryPath(entry.path, &parts) || parts.join(QLatin1Char('/')) != entry.path)
        return QStringLiteral("%1: Windows reads this name differently").arg(entry.path);
    const QString nameProblem = windowsPathProblem(parts);
    if (!nameProblem.isEmpty())
        return QStringLiteral("%1: %2").arg(entry.path, nameProblem);
    if (entry.kind != PackageEntry::Link)
        return QString();
    int levelsUp = 0;
    QStringList targetParts;
    // A link may climb at most to the package root. For "bin/lib" there are two parts, so "../x"
    // (one level up) passes and "../../x" (two levels) is refused.
    if (!splitLinkTarget(entry.linkTarget, &levelsUp, &targetParts) || levelsUp >= parts.size())
        return QStringLiteral("%1: the link leads outside the folder (%2)")
                .arg(entry.path, entry.linkTarget);
    return QString();
}

bool isUtf8(const std::string &bytes)
{
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.data(), int(bytes.size()), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// The first name below the folder that is not valid UTF-8, its bytes
// escaped; empty when there is none. Names on Windows are Unicode and the
// package holds them as UTF-8, so such a name has no name there; and Qt's
// own walk passes over a name it cannot decode without a word, which would
// leave the file out of the package.
QString nameNotUtf8(const QString &folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    for (fs::recursive_directory_iterator it(QFile::encodeName(folder).toStdString(), error), end;
         !error && it != end; it.increment(error)) {
        const fs::path &path = it->path();
        if (!isUtf8(path.filename().string())) {
            const std::string relative = path.lexically_relative(QFile::encodeName(folder).toStdString()).string();
            QString escaped;
            for (const unsigned char c : relative)
                escaped += c < 0x80 ? QString(QLatin1Char(char(c)))
                                    : QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
            return escaped;
        }
    }
    return QString();
}

} // namespace

bool listPackageFolder(const QString &folder, QList<PackageEntry> *entries, QString *refusal)
{
    const QString notUtf8 = nameNotUtf8(folder);
    if (!notUtf8.isEmpty()) {
        *refusal = QStringLiteral("%1: the name is not valid UTF-8").arg(notUtf8);
        return false;
    }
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
        // The inner block destroys the writer before the rename below, so it no longer holds the
        // part file at that point.
        ZipWriter zip(partPath);
        bool written = zip.isWritable();
        // Stops at the first entry that fails, and does not start at all if the part file could
        // not be created.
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
                // Reported separately, since the fault lies with the source file and the archive's
                // error text would not mention it.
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
        // close() is called only when all entries went in, and its result counts: a ZIP's
        // directory sits at its end, so an archive without it is unusable.
        if (!written || !zip.close()) {
            *error = QStringLiteral("cannot write %1: %2").arg(zipPath, zip.errorString());
            QFile::remove(partPath);
            return false;
        }
    }
    // QFile::rename() does not replace an existing file. If the old package cannot be removed, the
    // rename fails as well and reports it.
    QFile::remove(zipPath);
    if (!QFile::rename(partPath, zipPath)) {
        *error = QStringLiteral("cannot move %1 to %2").arg(partPath, zipPath);
        QFile::remove(partPath);
        return false;
    }
    return true;
}

QString installedPackageProblem(const QList<PackageEntry> &entries, const QString &exeName,
                                const QString &version)
{
    if (entries.isEmpty())
        return QStringLiteral("the folder is empty: the package would install nothing");
    const bool hasProgram = std::any_of(entries.cbegin(), entries.cend(), [&](const PackageEntry &e) {
        return e.kind != PackageEntry::Folder
                && e.path.compare(exeName, Qt::CaseInsensitive) == 0;
    });
    if (!hasProgram)
        return QStringLiteral("the folder has no \"%1\", the program the manifest's "
                              "\"exe_base_name\" or \"exe_name\" names: the installation would "
                              "succeed and then fail to start it")
                .arg(exeName);
    // Windows makes no path of MAX_PATH (260) characters or more, its end
    // included, and the version folder lies deep: the longest user name (20
    // characters) gives the longest one.
    const QString versionFolder = QStringLiteral("C:\\Users\\%1\\AppData\\Local\\%2\\%3\\")
                                          .arg(QString(20, QLatin1Char('U')),
                                               Settings::productWord(), version);
    constexpr int longestPath = 259;
    for (const PackageEntry &entry : entries) {
        const int length = int(versionFolder.size() + entry.path.size());
        if (length > longestPath)
            return QStringLiteral("%1: installed as %2... the path has %3 characters, more than "
                                  "the %4 Windows makes")
                    .arg(entry.path, versionFolder)
                    .arg(length)
                    .arg(longestPath);
    }
    return QString();
}
