#include "archive/filetree.h"

#include <QDir>
#include <QFile>

namespace {

// A link to a folder is a folder entry on Windows (RemoveDirectoryW removes
// the link, not its target); on Unix every link is a file.
bool removeEntry(const QString &path)
{
    return QFile::remove(path) || QDir().rmdir(path);
}

} // namespace

bool isLink(const QFileInfo &entry)
{
    return entry.isSymLink() || entry.isJunction();
}

bool removeTree(const QString &path)
{
    const QFileInfo entry(path);
    if (isLink(entry))
        return removeEntry(path);
    if (!entry.exists())
        return true;
    if (!entry.isDir())
        return QFile::remove(path);
    bool removed = true;
    const QFileInfoList children = QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden
                                                            | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &child : children)
        removed = removeTree(child.filePath()) && removed;
    return QDir().rmdir(path) && removed;
}

bool removeToReplace(const QString &path)
{
    const QFileInfo entry(path);
    if (isLink(entry))
        return removeEntry(path);
    if (!entry.exists())
        return true;
    // Windows refuses to delete a read-only file. Never done to a link:
    // its permissions are those of what it leads to.
    if (!entry.isWritable())
        QFile::setPermissions(path, entry.permissions() | QFile::WriteOwner | QFile::WriteUser);
    return QFile::remove(path);
}
