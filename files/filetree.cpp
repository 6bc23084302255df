#include "files/filetree.h"

#include "files/handledevice.h"
#include "platform/files.h"
#include "platform/handle.h"

#include <QDir>

bool isLink(const QFileInfo &entry)
{
    return entry.isSymLink() || entry.isJunction();
}

namespace {

// Removes relativePath below the open folder root; rootPath is that folder's
// path, which only the listing of folders uses.
bool removeTreeBeneath(platform::HANDLE root, const QString &rootPath, const QString &relativePath)
{
    if (platform::DeleteBeneath(root, platformText(relativePath)))
        return true;
    const platform::DWORD error = platform::GetLastError();
    if (error == platform::ERROR_FILE_NOT_FOUND)
        return true;
    if (error != platform::ERROR_DIR_NOT_EMPTY)
        return false;
    // Listed by its path: should the folder have become a link meanwhile,
    // the names found there are refused below, and the link deleted as one.
    bool removed = true;
    const QStringList children = QDir(rootPath + QLatin1Char('/') + relativePath)
                                         .entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                    | QDir::NoDotAndDotDot);
    for (const QString &child : children)
        removed = removeTreeBeneath(root, rootPath, relativePath + QLatin1Char('/') + child)
                && removed;
    return platform::DeleteBeneath(root, platformText(relativePath)) && removed;
}

} // namespace

bool removeFile(const QString &path)
{
    const QFileInfo entry(path);
    const platform::UniqueHandle root(platform::OpenFolderForWorkBeneath(
            platformText(QDir::toNativeSeparators(entry.absolutePath()))));
    return root && removeFileBeneath(root.get(), entry.fileName());
}

bool removeFileBeneath(platform::HANDLE root, const QString &relativePath)
{
    const platform::WCHAR *name = platformText(relativePath);
    const platform::DWORD attributes = platform::GetFileAttributesBeneath(root, name);
    if (attributes == platform::INVALID_FILE_ATTRIBUTES)
        return platform::GetLastError() == platform::ERROR_FILE_NOT_FOUND;
    if ((attributes & platform::FILE_ATTRIBUTE_DIRECTORY)
        && !(attributes & platform::FILE_ATTRIBUTE_REPARSE_POINT)) {
        platform::SetLastError(platform::ERROR_ACCESS_DENIED);
        return false;
    }
    return platform::DeleteBeneath(root, name)
            || platform::GetLastError() == platform::ERROR_FILE_NOT_FOUND;
}

QString resolvedFolder(const QString &path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? path : resolved;
}

bool makeFolders(const QString &path)
{
    QFileInfo existing(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    QStringList missing;
    while (!existing.exists() && !isLink(existing) && !existing.isRoot()) {
        missing.prepend(existing.fileName());
        existing = QFileInfo(existing.absolutePath());
    }
    const platform::UniqueHandle root(platform::OpenFolderForWorkBeneath(
            platformText(QDir::toNativeSeparators(existing.absoluteFilePath()))));
    if (!root || missing.isEmpty())
        return bool(root);
    return bool(platform::UniqueHandle(platform::CreateFolderBeneath(
            root.get(), platformText(missing.join(QLatin1Char('/'))))));
}

bool saveFileBeneath(const QString &rootPath, const QString &relativePath,
                     const std::function<bool(QIODevice &)> &write, platform::DWORD unixMode)
{
    const platform::UniqueHandle root(
            platform::OpenFolderForWorkBeneath(platformText(QDir::toNativeSeparators(rootPath))));
    return root && saveFileBeneath(root.get(), relativePath, write, unixMode);
}

bool saveFileBeneath(platform::HANDLE root, const QString &relativePath,
                     const std::function<bool(QIODevice &)> &write, platform::DWORD unixMode)
{
    const platform::WCHAR *name = platformText(relativePath);
    const QString passingName = relativePath + QStringLiteral(".saving");
    const platform::WCHAR *passing = platformText(passingName);
    // What an earlier run left under the passing name, a link as a link.
    if (!platform::DeleteBeneath(root, passing)
        && platform::GetLastError() != platform::ERROR_FILE_NOT_FOUND)
        return false;
    bool saved = false;
    {
        const platform::UniqueHandle file(platform::CreateFileBeneath(root, passing));
        HandleDevice device(file.get());
        // Flushed before it takes the name, so that a power cut leaves the
        // old file or the whole new one.
        saved = file && device.open(QIODevice::WriteOnly) && write(device)
                && platform::SetFilePermissions(file.get(), unixMode)
                && platform::FlushFileBuffers(file.get());
    }
    // A folder in the way stays, as it would for a file opened by its path;
    // a link to a folder (on Windows a junction, which a rename cannot
    // replace) is deleted as a link first.
    const platform::DWORD attributes = platform::GetFileAttributesBeneath(root, name);
    if (attributes != platform::INVALID_FILE_ATTRIBUTES
        && (attributes & platform::FILE_ATTRIBUTE_DIRECTORY)) {
        saved = saved && (attributes & platform::FILE_ATTRIBUTE_REPARSE_POINT)
                && platform::DeleteBeneath(root, name);
    }
    saved = saved && platform::MoveFileBeneath(root, passing, name);
    // The save has failed either way; what stays under the passing name is
    // deleted by the next save of this file, before it writes.
    if (!saved)
        static_cast<void>(platform::DeleteBeneath(root, passing));
    return saved;
}

bool renameFolder(const QString &rootPath, const QString &name, const QString &newName)
{
    const platform::UniqueHandle root(
            platform::OpenFolderForWorkBeneath(platformText(QDir::toNativeSeparators(rootPath))));
    return root
            && platform::MoveFolderBeneath(root.get(), platformText(name), platformText(newName));
}

bool writeFileBeneath(const QString &rootPath, const QString &relativePath, const QByteArray &data)
{
    return saveFileBeneath(
            rootPath, relativePath,
            [&data](QIODevice &file) { return file.write(data) == data.size(); }, 0644);
}

bool removeTree(const QString &rootPath, const QString &relativePath)
{
    const platform::UniqueHandle root(
            platform::OpenFolderForWorkBeneath(platformText(QDir::toNativeSeparators(rootPath))));
    if (!root)
        return !QFileInfo::exists(rootPath) && !isLink(QFileInfo(rootPath));
    return removeTreeBeneath(root.get(), rootPath, relativePath);
}

bool removeTree(const QString &path)
{
    const QFileInfo entry(path);
    if (!entry.exists() && !isLink(entry))
        return true;
    return removeTree(entry.absolutePath(), entry.fileName());
}
