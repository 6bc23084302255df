// Files of the simulated machine are real files: each handle owns a file
// descriptor, and work beneath a folder goes from descriptor to descriptor,
// so a link swapped in on the way is met as a link and never followed.
#include "platform/files.h"

#include "platform/handle.h"
#include "platform/sim/fileobject.h"
#include "platform/sim/handletable.h"
#include "platform/sim/machinechange.h"
#include "platform/sim/machinefolder.h"
#include "platform/sim/nativepath.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <utility>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

using sim::descriptorOf;
using sim::failWith;

namespace {

// A handle for flushing the whole file system that holds the folder.
class VolumeObject : public sim::FileObject
{
public:
    using sim::FileObject::FileObject;
};

// A descriptor that closes itself, for the folders on the way.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    { }
    // The source is left with -1, so just one of the two closes the descriptor.
    Descriptor(Descriptor &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    { }
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        // The descriptor held before goes to the source and is closed when that one ends, not
        // here.
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    // Gives the descriptor up without closing it; the caller must close it or pass it to an owner.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Translates the errno values that the calls here tell apart; EACCES, EPERM and whatever else is
// not listed become ERROR_ACCESS_DENIED. Callers that need another code for the same errno test
// for it before they come here.
DWORD errorFromErrno(int error)
{
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_DIRECTORY;
    case ELOOP:
    case EXDEV: // RESOLVE_BENEATH: the path would have left the root
        return ERROR_REPARSE_POINT_ENCOUNTERED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case EWOULDBLOCK:
        return ERROR_SHARING_VIOLATION;
    case ENOSPC:
        return ERROR_DISK_FULL;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    default:
        return ERROR_ACCESS_DENIED;
    }
}

HANDLE failFromErrno()
{
    return failWith(errorFromErrno(errno), INVALID_HANDLE_VALUE);
}

HANDLE insertDescriptor(Descriptor descriptor)
{
    return sim::insertHandle(std::make_shared<sim::FileObject>(descriptor.release()));
}

// The names of a relative path, or false (with ERROR_INVALID_NAME set) when
// it is absolute or holds an empty name, "." or "..".
bool splitRelative(const WCHAR *relativePath, QStringList *names)
{
    const QString path = sim::fromWide(relativePath);
    QString normalised = path;
    // Both separators count: "a\b/c" gives a, b and c. A leading, trailing or doubled separator
    // leaves an empty name, so "/a", "a/" and "a//b" are refused below, and so is an empty path. A
    // successful split therefore holds at least one name, which findPlace relies on.
    normalised.replace(QLatin1Char('\\'), QLatin1Char('/'));
    *names = normalised.split(QLatin1Char('/'));
    for (const QString &name : qAsConst(*names)) {
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            return failWith(ERROR_INVALID_NAME, false);
    }
    return true;
}

// A folder below root, opened without following a link on the way; with
// create, missing folders are made. Invalid with the last error set.
Descriptor openFolder(int root, const QStringList &names, bool create)
{
    // The caller closes what it gets, so it gets a duplicate; handing out root itself would close
    // the descriptor of an open handle.
    if (names.isEmpty())
        return Descriptor(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    // openat2 resolves the whole path in one call, but it makes no missing folders, so creating
    // takes the loop below. The loop also serves kernels without openat2, which answer ENOSYS.
    if (!create) {
        open_how how {};
        how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const QByteArray path = QFile::encodeName(names.join(QLatin1Char('/')));
        const int fd = int(::syscall(SYS_openat2, root, path.constData(), &how, sizeof how));
        if (fd >= 0)
            return Descriptor(fd);
        if (errno != ENOSYS) {
            // A folder missing on the way is ERROR_PATH_NOT_FOUND; ERROR_FILE_NOT_FOUND is left
            // for a missing last name, which the callers look up themselves.
            SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : errorFromErrno(errno));
            return Descriptor();
        }
    }
    // One name at a time: each opened with O_NOFOLLOW from the folder before.
    Descriptor folder;
    // Root is only borrowed: it is kept as a plain number, outside any Descriptor, so the loop
    // cannot close it.
    int current = root;
    for (const QString &name : names) {
        const QByteArray encoded = QFile::encodeName(name);
        // A name that exists already is accepted here, whatever it is; the open that follows
        // refuses it if it is a file or a link. Folders made before a later failure stay.
        if (create && ::mkdirat(current, encoded.constData(), 0777) != 0 && errno != EEXIST) {
            SetLastError(errorFromErrno(errno));
            return Descriptor();
        }
        Descriptor next(::openat(current, encoded.constData(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) {
            struct stat status {};
            // Kept because fstatat below may overwrite errno. The look at the entry itself is
            // needed because opening a link with O_DIRECTORY and O_NOFOLLOW can fail with the same
            // ENOTDIR as opening a file.
            const int error = errno;
            if (error == ENOENT)
                SetLastError(ERROR_PATH_NOT_FOUND);
            else if (::fstatat(current, encoded.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0)
                SetLastError(S_ISLNK(status.st_mode) ? ERROR_REPARSE_POINT_ENCOUNTERED
                                                     : ERROR_DIRECTORY);
            else
                SetLastError(errorFromErrno(error));
            return Descriptor();
        }
        // The swap puts the previous folder into next, which closes it at the end of this round,
        // once the new one has been opened from it. With "a/b", a stays open until b is.
        folder = std::move(next);
        current = folder.get();
    }
    return folder;
}

// The folder that holds relativePath's last name, and that name.
struct Place
{
    Descriptor folder;
    QByteArray name;
};

// Opens the folders but leaves the last name unopened, so that each caller can act on the entry
// itself with an *at call. For "a\b\c.txt" the place is the folder a/b and the name "c.txt"; for
// "c.txt" alone it is a duplicate of root. On failure the last error is set.
bool findPlace(HANDLE root, const WCHAR *relativePath, bool createFolders, Place *place)
{
    const int rootFd = descriptorOf(root);
    if (rootFd < 0)
        return failWith(ERROR_INVALID_HANDLE, false);
    QStringList names;
    if (!splitRelative(relativePath, &names))
        return false;
    place->name = QFile::encodeName(names.takeLast());
    place->folder = openFolder(rootFd, names, createFolders);
    return place->folder.get() >= 0;
}

// Fails for what is at path, which is no folder: a link or a file.
HANDLE refuseLinkOrFile(const QByteArray &path)
{
    // lstat looks at the link itself; stat would describe its target and hide that there is a
    // link.
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0)
        return failFromErrno();
    return failWith(S_ISLNK(status.st_mode) ? ERROR_REPARSE_POINT_ENCOUNTERED : ERROR_DIRECTORY,
                    INVALID_HANDLE_VALUE);
}

// A file opened by OpenFileDenyingWrites or OpenFileBeneath holds a shared
// lock (insertWithReadersLock): as on Windows, it cannot be deleted or
// replaced while it is open. Takes the exclusive lock, held by *lock, or
// fails with ERROR_SHARING_VIOLATION. Nothing to lock (the entry went
// meanwhile, or is no file) is no reader.
//
// Windows also refuses to delete or replace the program file of a running
// process (ERROR_ACCESS_DENIED). The host's kernel knows which files its
// processes run and refuses to open them for writing (ETXTBSY), so the file
// is opened for writing too: without writing anything, it asks the host's
// process table.
bool lockAgainstReaders(int parent, const char *name, Descriptor *lock)
{
    *lock = Descriptor(::openat(parent, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (lock->get() < 0 && errno == ETXTBSY)
        return failWith(ERROR_ACCESS_DENIED, false);
    if (lock->get() < 0 && errno == EACCES) // a read-only file, for a user who is not root
        *lock = Descriptor(::openat(parent, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (lock->get() >= 0 && ::flock(lock->get(), LOCK_EX | LOCK_NB) != 0)
        return failWith(errorFromErrno(errno), false);
    return true;
}

// Hands out an opened file holding the shared lock that keeps the
// simulation's own calls from deleting or replacing it until the last
// handle closes (see lockAgainstReaders).
HANDLE insertWithReadersLock(Descriptor file)
{
    // Shared locks go together, so a file can have many readers; this fails only while someone
    // holds the exclusive lock to delete or replace the file.
    if (::flock(file.get(), LOCK_SH | LOCK_NB) != 0)
        return failFromErrno();
    return insertDescriptor(std::move(file));
}

// The places of a rename whose first must be of the kind given (S_IFREG or
// S_IFDIR): a link there fails with ERROR_REPARSE_POINT_ENCOUNTERED, another
// kind with wrongKind.
bool findRename(HANDLE root, const WCHAR *existingPath, const WCHAR *newPath, mode_t kind,
                DWORD wrongKind, Place *from, Place *to)
{
    if (!findPlace(root, existingPath, false, from) || !findPlace(root, newPath, false, to))
        return false;
    struct stat status {};
    if (::fstatat(from->folder.get(), from->name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return failWith(errorFromErrno(errno), false);
    if (S_ISLNK(status.st_mode))
        return failWith(ERROR_REPARSE_POINT_ENCOUNTERED, false);
    if ((status.st_mode & S_IFMT) != kind)
        return failWith(wrongKind, false);
    return true;
}

// The real path of an open descriptor, with name below it when given: for
// the file trace only.
std::string pathOf(int fd, const QByteArray &name)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    std::string path(target, length > 0 ? std::size_t(length) : 0);
    if (!name.isEmpty())
        path += "/" + name.toStdString();
    return path;
}

} // namespace

// Follows links, unlike the functions that work beneath a folder. Each successful handle holds the
// readers' lock until it is closed.
HANDLE OpenFileDenyingWrites(const WCHAR *path)
{
    const QByteArray real = QFile::encodeName(sim::realPath(sim::fromWide(path)));
    Descriptor file(::open(real.constData(), O_RDONLY | O_CLOEXEC));
    // ENOTDIR means that a file stands where the path needs a folder, so it is the path that was
    // not found.
    if (file.get() < 0)
        return failWith(errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : errorFromErrno(errno),
                        INVALID_HANDLE_VALUE);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        return failFromErrno();
    // Linux opens a folder for reading without complaint, so it has to be turned away here.
    if (S_ISDIR(status.st_mode))
        return failWith(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    return insertWithReadersLock(std::move(file));
}

// At the end of the file this succeeds with *read set to 0. A signal that interrupts the read
// before any data arrived leads to another try; on failure *read is left alone.
BOOL ReadFile(HANDLE file, void *buffer, DWORD size, DWORD *read)
{
    const int fd = descriptorOf(file);
    if (fd < 0)
        return failWith(ERROR_INVALID_HANDLE, FALSE);
    ssize_t count;
    do
        count = ::read(fd, buffer, size);
    while (count < 0 && errno == EINTR);
    if (count < 0)
        return failWith(errorFromErrno(errno), FALSE);
    *read = DWORD(count);
    return TRUE;
}

BOOL WriteFile(HANDLE file, const void *buffer, DWORD size, DWORD *written)
{
    sim::beforeMachineChange();
    const int fd = descriptorOf(file);
    if (fd < 0)
        return failWith(ERROR_INVALID_HANDLE, FALSE);
    // Windows writes it all or fails.
    const char *data = static_cast<const char *>(buffer);
    DWORD done = 0;
    while (done < size) {
        const ssize_t count = ::write(fd, data + done, size - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return failWith(count == 0 ? ERROR_DISK_FULL : errorFromErrno(errno), FALSE);
        done += DWORD(count);
    }
    *written = done;
    return TRUE;
}

// Moves the position that ReadFile and WriteFile go on from. Going past the end is allowed and
// does not change the size; newPosition may be null.
BOOL SetFilePointerEx(HANDLE file, LONGLONG distance, LONGLONG *newPosition, DWORD moveMethod)
{
    const int fd = descriptorOf(file);
    if (fd < 0)
        return failWith(ERROR_INVALID_HANDLE, FALSE);
    const int whence = moveMethod == FILE_BEGIN ? SEEK_SET
            : moveMethod == FILE_CURRENT        ? SEEK_CUR
            : moveMethod == FILE_END            ? SEEK_END
                                                : -1;
    if (whence < 0)
        return failWith(ERROR_INVALID_PARAMETER, FALSE);
    const off_t position = ::lseek(fd, off_t(distance), whence);
    // The move method is checked above, so EINVAL is taken as a position before the start: 20 back
    // from position 10 gives ERROR_NEGATIVE_SEEK and leaves the position at 10.
    if (position < 0)
        return failWith(errno == EINVAL ? DWORD(ERROR_NEGATIVE_SEEK) : errorFromErrno(errno),
                        FALSE);
    if (newPosition)
        *newPosition = position;
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, LONGLONG *size)
{
    struct stat status {};
    const int fd = descriptorOf(file);
    if (fd < 0)
        return failWith(ERROR_INVALID_HANDLE, FALSE);
    if (::fstat(fd, &status) != 0)
        return failWith(errorFromErrno(errno), FALSE);
    *size = status.st_size;
    return TRUE;
}

// Gives the root handle that the functions ending in Beneath start from. O_NOFOLLOW covers the
// last name only, so links earlier in this path are still followed.
HANDLE OpenFolderForWorkBeneath(const WCHAR *path)
{
    const QByteArray real = QFile::encodeName(sim::realPath(sim::fromWide(path)));
    Descriptor folder(::open(real.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() >= 0)
        return insertDescriptor(std::move(folder));
    // The open does not tell a link from a file by its errno, so the entry is looked at once more
    // to choose the error.
    if (errno == ENOTDIR || errno == ELOOP)
        return refuseLinkOrFile(real);
    return failWith(errno == ENOENT ? ERROR_FILE_NOT_FOUND : errorFromErrno(errno),
                    INVALID_HANDLE_VALUE);
}

// Describes the entry itself: a link yields just the reparse point attribute, whether its target
// is a file, a folder or missing.
DWORD GetFileAttributesBeneath(HANDLE root, const WCHAR *relativePath)
{
    Place place;
    if (!findPlace(root, relativePath, false, &place))
        return INVALID_FILE_ATTRIBUTES;
    struct stat status {};
    if (::fstatat(place.folder.get(), place.name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return failWith(errorFromErrno(errno), INVALID_FILE_ATTRIBUTES);
    if (S_ISLNK(status.st_mode))
        return FILE_ATTRIBUTE_REPARSE_POINT;
    if (S_ISDIR(status.st_mode))
        return FILE_ATTRIBUTE_DIRECTORY;
    // Any of the three write bits makes the file writable: 0644 leaves 0200 and is normal, 0444
    // leaves 0 and is read-only.
    return (status.st_mode & 0222) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

HANDLE CreateFolderBeneath(HANDLE root, const WCHAR *relativePath)
{
    sim::beforeMachineChange();
    Place place;
    if (!findPlace(root, relativePath, true, &place))
        return INVALID_HANDLE_VALUE;
    const int parent = place.folder.get();
    if (::mkdirat(parent, place.name.constData(), 0777) != 0 && errno != EEXIST)
        return failFromErrno();
    Descriptor folder(::openat(parent, place.name.constData(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) {
        // Not a folder: a file or a link took the place.
        return failWith(errno == ENOTDIR || errno == ELOOP ? ERROR_ALREADY_EXISTS
                                                           : errorFromErrno(errno),
                        INVALID_HANDLE_VALUE);
    }
    return insertDescriptor(std::move(folder));
}

HANDLE CreateFileBeneath(HANDLE root, const WCHAR *relativePath)
{
    sim::beforeMachineChange();
    Place place;
    if (!findPlace(root, relativePath, false, &place))
        return INVALID_HANDLE_VALUE;
    Descriptor file(::openat(place.folder.get(), place.name.constData(),
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.get() < 0)
        return failWith(errno == EEXIST ? ERROR_FILE_EXISTS : errorFromErrno(errno),
                        INVALID_HANDLE_VALUE);
    return insertDescriptor(std::move(file));
}

HANDLE OpenFileBeneath(HANDLE root, const WCHAR *relativePath, DWORD desiredAccess)
{
    Place place;
    if (!findPlace(root, relativePath, false, &place))
        return INVALID_HANDLE_VALUE;
    // GENERIC_WRITE gives reading as well; without it the file is opened for reading, whatever
    // else was asked for.
    const int access = (desiredAccess & GENERIC_WRITE) ? O_RDWR : O_RDONLY;
    // Without O_NONBLOCK, opening a named pipe could wait for its other end; with it the open
    // returns and the test for a regular file below refuses the pipe.
    Descriptor file(::openat(place.folder.get(), place.name.constData(),
                             access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // EISDIR comes only when a folder is opened for writing. Opened for reading it gets through to
    // the test below, which gives the same ERROR_ACCESS_DENIED.
    if (file.get() < 0)
        return failWith(errno == EISDIR ? ERROR_ACCESS_DENIED : errorFromErrno(errno),
                        INVALID_HANDLE_VALUE);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        return failFromErrno();
    if (!S_ISREG(status.st_mode))
        return failWith(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    return insertWithReadersLock(std::move(file));
}

BOOL CreateSymbolicLinkBeneath(HANDLE root, const WCHAR *relativePath, const WCHAR *target)
{
    sim::beforeMachineChange();
    Place place;
    if (!findPlace(root, relativePath, false, &place))
        return FALSE;
    const QByteArray linkTarget = QFile::encodeName(sim::fromWide(target));
    if (::symlinkat(linkTarget.constData(), place.folder.get(), place.name.constData()) != 0)
        return failWith(errorFromErrno(errno), FALSE);
    return TRUE;
}

BOOL DeleteBeneath(HANDLE root, const WCHAR *relativePath)
{
    sim::beforeMachineChange();
    Place place;
    if (!findPlace(root, relativePath, false, &place))
        return FALSE;
    const int parent = place.folder.get();
    const char *name = place.name.constData();
    struct stat status {};
    if (::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return failWith(errorFromErrno(errno), FALSE);
    if (S_ISDIR(status.st_mode)) {
        if (::unlinkat(parent, name, AT_REMOVEDIR) != 0)
            return failWith(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : errorFromErrno(errno), FALSE);
        return TRUE;
    }
    Descriptor file;
    if (S_ISREG(status.st_mode) && !lockAgainstReaders(parent, name, &file))
        return FALSE;
    // Never AT_REMOVEDIR here: a link swapped in since is removed as a link.
    if (::unlinkat(parent, name, 0) != 0)
        return failWith(errorFromErrno(errno), FALSE);
    return TRUE;
}

BOOL MoveFileBeneath(HANDLE root, const WCHAR *existingPath, const WCHAR *newPath)
{
    sim::beforeMachineChange();
    Place from;
    Place to;
    if (!findRename(root, existingPath, newPath, S_IFREG, ERROR_ACCESS_DENIED, &from, &to))
        return FALSE;
    struct stat status {};
    Descriptor replaced;
    if (::fstatat(to.folder.get(), to.name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(status.st_mode))
            return failWith(ERROR_ACCESS_DENIED, FALSE);
        // Windows refuses to rename over a file that is open without
        // delete sharing with ERROR_ACCESS_DENIED.
        if (S_ISREG(status.st_mode)
            && !lockAgainstReaders(to.folder.get(), to.name.constData(), &replaced))
            return failWith(ERROR_ACCESS_DENIED, FALSE);
    }
    // rename(2) replaces the entry at the new name, a link as a link.
    if (::renameat(from.folder.get(), from.name.constData(), to.folder.get(), to.name.constData())
        != 0)
        return failWith(errno == EISDIR ? ERROR_ACCESS_DENIED : errorFromErrno(errno), FALSE);
    return TRUE;
}

BOOL MoveFolderBeneath(HANDLE root, const WCHAR *existingPath, const WCHAR *newPath)
{
    sim::beforeMachineChange();
    Place from;
    Place to;
    if (!findRename(root, existingPath, newPath, S_IFDIR, ERROR_DIRECTORY, &from, &to))
        return FALSE;
    // RENAME_NOREPLACE: the name is taken only where nothing is, as Windows
    // renames without replacing.
    if (::renameat2(from.folder.get(), from.name.constData(), to.folder.get(),
                    to.name.constData(), RENAME_NOREPLACE)
        != 0)
        return failWith(errno == EEXIST ? ERROR_ALREADY_EXISTS : errorFromErrno(errno), FALSE);
    sim::traceFileWork("move folder " + pathOf(from.folder.get(), from.name) + " -> "
                       + pathOf(to.folder.get(), to.name));
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file)
{
    const int fd = descriptorOf(file);
    if (fd < 0)
        return failWith(ERROR_INVALID_HANDLE, FALSE);
    // syncfs(2) reports the write-back errors of the file system since the
    // descriptor was opened (Linux 5.8 and later).
    const bool volume = bool(sim::handleObjectAs<VolumeObject>(file));
    if ((volume ? ::syncfs(fd) : ::fsync(fd)) != 0)
        return failWith(errorFromErrno(errno), FALSE);
    sim::traceFileWork((volume ? "flush volume " : "flush ") + pathOf(fd, QByteArray()));
    return TRUE;
}

HANDLE OpenVolumeForFlushing(HANDLE folder)
{
    const int fd = descriptorOf(folder);
    if (fd < 0)
        return failWith(ERROR_INVALID_HANDLE, INVALID_HANDLE_VALUE);
    bool allowed = true;
    if (!sim::machineSwitch(QStringLiteral("volumeFlush"), &allowed))
        return failWith(ERROR_INVALID_DATA, INVALID_HANDLE_VALUE);
    if (!allowed)
        return failWith(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    const int volume = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (volume < 0)
        return failFromErrno();
    return sim::insertHandle(std::make_shared<VolumeObject>(volume));
}

BOOL SetFilePermissions(HANDLE fileOrFolder, DWORD unixMode)
{
    sim::beforeMachineChange();
    const int fd = descriptorOf(fileOrFolder);
    if (fd < 0)
        return failWith(ERROR_INVALID_HANDLE, FALSE);
    if (::fchmod(fd, mode_t(unixMode & 07777)) != 0)
        return failWith(errorFromErrno(errno), FALSE);
    return TRUE;
}

} // namespace platform
