#pragma once

#include "platform/lifetimebound.h"
#include "platform/types.h"

#include <QFileInfo>
#include <QString>

#include <functional>

class QIODevice;

// File work that never goes through a link. On Windows a "link" is a
// symbolic link or a junction (a mount point), which any unelevated program
// of the user can make; on Unix a symbolic link. Deleting goes through the
// link-refusing calls of platform/files.h, so a link swapped in while it
// runs is deleted as a link and never followed.

// Whether the entry itself is a link, whatever it leads to (and whether it
// leads anywhere).
[[nodiscard]] bool isLink(const QFileInfo &entry);

// Removes path: a link or a file as itself, a folder with everything in it,
// links inside deleted as links and never followed, read-only files too.
// The folder path lies in must not be a link. True when nothing is left at
// path.
[[nodiscard]] bool removeTree(const QString &path);

// Removes relativePath below the folder rootPath, which must not be a link,
// as removeTree does; no folder on the way is followed if it is a link.
[[nodiscard]] bool removeTree(const QString &rootPath, const QString &relativePath);

// Deletes the file or the link at path, beneath the folder it lies in,
// which must not be a link; a folder there stays (ERROR_ACCESS_DENIED).
// True when nothing is left at path.
[[nodiscard]] bool removeFile(const QString &path);

// The same for relativePath below a folder handle of
// platform::OpenFolderForWorkBeneath.
[[nodiscard]] bool removeFileBeneath(platform::HANDLE root, const QString &relativePath);

// A folder of the machine's (the temporary folder, a known folder, a folder
// the user chose) as it resolves now, links in it followed once, so that a
// user who moved it elsewhere through a link keeps it: the work beneath it
// refuses links, not this folder. The path itself when it does not exist.
[[nodiscard]] QString resolvedFolder(const QString &path);

// Makes the folder path with every folder missing on its way, beneath the
// nearest folder on the way that exists, which must not be a link; none
// made or met below it is followed if it is a link. True when path is a
// folder.
[[nodiscard]] bool makeFolders(const QString &path);

// Saves the file relativePath below the folder rootPath, which must not be a
// link, from what write() puts into the device: written first under a
// passing name beside it (relativePath + ".saving"), given unixMode (see
// platform::SetFilePermissions) and only then put in the place of a file or
// a link there (a link as a link; a folder stays and fails the save). No
// folder on the way is followed if it is a link, and what was there stays
// when anything fails. The file is flushed to the disk before it takes its
// name. True when the whole file is in place.
[[nodiscard]] bool saveFileBeneath(const QString &rootPath, const QString &relativePath,
                                   const std::function<bool(QIODevice &)> &write,
                                   platform::DWORD unixMode);
// The same beneath a folder handle of platform::OpenFolderForWorkBeneath.
[[nodiscard]] bool saveFileBeneath(platform::HANDLE root, const QString &relativePath,
                                   const std::function<bool(QIODevice &)> &write,
                                   platform::DWORD unixMode);

// Renames the folder name in the folder rootPath, which must not be a link,
// to newName, where nothing may be: the folder takes its new name whole or
// not at all. A link at name is refused, never followed.
[[nodiscard]] bool renameFolder(const QString &rootPath, const QString &name,
                                const QString &newName);

// Saves data as the file relativePath below rootPath, as saveFileBeneath does.
[[nodiscard]] bool writeFileBeneath(const QString &rootPath, const QString &relativePath,
                                    const QByteArray &data);

// The text of a path or name as the platform calls take it; valid while text
// lives unchanged.
inline const platform::WCHAR *platformText(const QString &text QUARV_LIFETIMEBOUND)
{
    return reinterpret_cast<const platform::WCHAR *>(text.utf16());
}
