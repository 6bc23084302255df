#pragma once

#include "platform/types.h"

#include <cstdint>

// File work that an unelevated program of the same user cannot redirect while
// the installer (perhaps elevated) does it: a package read through one handle
// that nobody can change while it is open, and files and folders made,
// changed and deleted beneath a folder handle without ever following a link
// (on Windows a symbolic link or a junction, which any user can make: a
// reparse point whose tag is a name surrogate, while other reparse points,
// such as OneDrive's cloud placeholders, are the files and folders they
// seem; on the simulated machine a symbolic link). Handles are closed with
// CloseHandle.
namespace platform {

using LONGLONG = std::int64_t;

constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_LOCK_VIOLATION = 33;
constexpr DWORD ERROR_HANDLE_DISK_FULL = 39;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_DIRECTORY = 267;
constexpr DWORD ERROR_PRIVILEGE_NOT_HELD = 1314;
constexpr DWORD ERROR_REPARSE_POINT_ENCOUNTERED = 4395;

constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400;

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

// --- A file read by one handle ---------------------------------------------------

// Opens an existing file for reading and denies everyone else writing,
// deleting and renaming it while the handle is open, so all that is read
// through the handle is one and the same content (the package whose digest
// is checked is the package that is unpacked). Windows: CreateFileW with
// GENERIC_READ and FILE_SHARE_READ only. The simulated machine holds a
// shared flock(2) on the file while the handle is open, which its own calls
// that change or delete a file (DeleteBeneath) respect; a Linux program
// outside the simulation may still rename another file over the path, which
// leaves the open handle reading the file it opened.
// INVALID_HANDLE_VALUE on failure: ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
// ERROR_ACCESS_DENIED (a folder), ERROR_SHARING_VIOLATION (someone has it
// open for writing or deleting).
[[nodiscard]] HANDLE OpenFileDenyingWrites(const WCHAR *path);

// As Windows' ReadFile without overlapped I/O: *read is 0 at the end of the
// file. FALSE with ERROR_INVALID_HANDLE for a handle that is no open file.
[[nodiscard]] BOOL ReadFile(HANDLE file, void *buffer, DWORD size, DWORD *read);

// As Windows' WriteFile without overlapped I/O; a full disk fails with
// ERROR_DISK_FULL.
[[nodiscard]] BOOL WriteFile(HANDLE file, const void *buffer, DWORD size, DWORD *written);

// As Windows' SetFilePointerEx (newPosition may be null) and GetFileSizeEx.
[[nodiscard]] BOOL SetFilePointerEx(HANDLE file, LONGLONG distance, LONGLONG *newPosition,
                                    DWORD moveMethod);
[[nodiscard]] BOOL GetFileSizeEx(HANDLE file, LONGLONG *size);

// --- Work beneath a folder, never through a link -----------------------------------
//
// relativePath names something below the root handle's folder: names
// separated by "/" or "\", none of them empty, "." or "..", and not absolute
// (else ERROR_INVALID_NAME). Every folder on the way is opened without
// following links; a link anywhere on the way fails the call with
// ERROR_REPARSE_POINT_ENCOUNTERED, and what the call opens is checked on the
// opened object, not on its path, to lie below the root. Windows: every
// folder on the way opened with FILE_FLAG_OPEN_REPARSE_POINT and refused when
// it is a reparse point, held open without FILE_SHARE_DELETE until the call
// ends (so nobody can swap it meanwhile), and its GetFinalPathNameByHandleW
// compared with the root's. The simulated machine: openat2(2) with
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, or where the kernel lacks it openat(2)
// with O_NOFOLLOW one name at a time. A missing folder on the way fails with
// ERROR_PATH_NOT_FOUND, a file on the way with ERROR_DIRECTORY.

// Opens a folder to work beneath. The folder itself must not be a link
// (ERROR_REPARSE_POINT_ENCOUNTERED) and must be a folder (ERROR_DIRECTORY).
// Windows: the folder cannot be renamed or deleted while the handle is open.
[[nodiscard]] HANDLE OpenFolderForWorkBeneath(const WCHAR *path);

// The attributes of what relativePath names: FILE_ATTRIBUTE_DIRECTORY for a
// folder, FILE_ATTRIBUTE_READONLY or FILE_ATTRIBUTE_NORMAL for a file, and a
// link as itself, with FILE_ATTRIBUTE_REPARSE_POINT whatever it leads to;
// INVALID_FILE_ATTRIBUTES with ERROR_FILE_NOT_FOUND when nothing is there.
[[nodiscard]] DWORD GetFileAttributesBeneath(HANDLE root, const WCHAR *relativePath);

// Creates the folder with every missing folder on its way, or opens it when
// it is a folder already, and returns a handle to it (for
// SetFilePermissions). A file or a link in its place fails with
// ERROR_ALREADY_EXISTS, a link on the way as above.
[[nodiscard]] HANDLE CreateFolderBeneath(HANDLE root, const WCHAR *relativePath);

// Creates a new file in an existing folder, open for reading and writing
// (GENERIC_READ | GENERIC_WRITE, so that it can be mapped and read back as
// it was written). Anything in its
// place, a link included, fails with ERROR_FILE_EXISTS: nothing is ever
// opened through a link.
[[nodiscard]] HANDLE CreateFileBeneath(HANDLE root, const WCHAR *relativePath);

// Opens an existing file for reading (GENERIC_READ) or for reading and
// writing (GENERIC_READ | GENERIC_WRITE), at its start. While the handle is
// open others may only read the file: nobody writes, deletes or renames it
// (the simulated machine: a shared flock(2), as OpenFileDenyingWrites holds).
// A link there fails with ERROR_REPARSE_POINT_ENCOUNTERED, a folder with
// ERROR_ACCESS_DENIED, nothing with ERROR_FILE_NOT_FOUND.
[[nodiscard]] HANDLE OpenFileBeneath(HANDLE root, const WCHAR *relativePath, DWORD desiredAccess);

// Creates a symbolic link to target (kept as given, never resolved here) in
// an existing folder; anything in its place fails with ERROR_ALREADY_EXISTS.
// Without the right to make links (Windows before developer mode or
// elevation) it fails with ERROR_PRIVILEGE_NOT_HELD.
// Windows: CreateSymbolicLinkW, a folder link when target names a folder now.
[[nodiscard]] BOOL CreateSymbolicLinkBeneath(HANDLE root, const WCHAR *relativePath,
                                             const WCHAR *target);

// Renames the file existingPath to newPath, both below the root, replacing
// a file at newPath, or a link to a file as itself (never what it leads
// to), so a file written under a passing name takes its place whole or not
// at all. existingPath must be a file: a link there fails with
// ERROR_REPARSE_POINT_ENCOUNTERED, a folder with ERROR_ACCESS_DENIED, as a
// folder at newPath (on Windows a junction too) or a file there opened by
// OpenFileDenyingWrites does.
// Windows: the file opened as itself and renamed through its handle
// (SetFileInformationByHandle, FileRenameInfo); a refusal (a file held for
// a moment after it was written) is tried again for up to a second.
[[nodiscard]] BOOL MoveFileBeneath(HANDLE root, const WCHAR *existingPath, const WCHAR *newPath);

// Renames the folder existingPath to newPath, both below the root, where
// nothing is: anything at newPath fails with ERROR_ALREADY_EXISTS, so a
// folder takes a name only as a whole. existingPath must be a folder: a link
// there fails with ERROR_REPARSE_POINT_ENCOUNTERED, a file with
// ERROR_DIRECTORY. Windows: the folder opened as itself and renamed through
// its handle (SetFileInformationByHandle, FileRenameInfo, no replacing); a
// folder with a file open in it is refused (ERROR_ACCESS_DENIED or
// ERROR_SHARING_VIOLATION), which is tried again for up to a second.
BOOL MoveFolderBeneath(HANDLE root, const WCHAR *existingPath, const WCHAR *newPath);

// As Windows' FlushFileBuffers: what was written through the file handle is
// on the disk when it returns, so a power cut after it cannot leave the file
// empty or cut short. The simulated machine: fsync(2).
BOOL FlushFileBuffers(HANDLE file);

// A handle for FlushFileBuffers that puts every file written on the volume
// of the folder (an open folder handle) on the disk at once, those already
// closed included, so that files need not be flushed one by one.
// INVALID_HANDLE_VALUE where this process has no such flush: then each file
// is flushed itself. The simulated machine: syncfs(2) of the folder's file
// system, which any process may do (machine.json's "volumeFlush": false
// takes it away, ERROR_ACCESS_DENIED). Windows: never (ERROR_NOT_SUPPORTED);
// its volume flush (FlushFileBuffers on a handle of "\\.\C:") is for
// administrators only and is documented for the volume's open files, not
// for those closed before it.
[[nodiscard]] HANDLE OpenVolumeForFlushing(HANDLE folder);

// Deletes a file, an empty folder or a link (as itself, never what it leads
// to). A read-only file is deleted too. A folder with something in it fails
// with ERROR_DIR_NOT_EMPTY, nothing there with ERROR_FILE_NOT_FOUND, a file
// opened by OpenFileDenyingWrites with ERROR_SHARING_VIOLATION.
[[nodiscard]] BOOL DeleteBeneath(HANDLE root, const WCHAR *relativePath);

// Gives an opened file or folder the permissions of a Unix mode (as ZIP
// archives carry them). Windows keeps only whether a file may be written: a
// file without any write bit becomes FILE_ATTRIBUTE_READONLY, one with a
// write bit loses it; folders keep their attributes. The simulated machine's
// files are real files and take the whole mode (fchmod(2)).
[[nodiscard]] BOOL SetFilePermissions(HANDLE fileOrFolder, DWORD unixMode);

} // namespace platform
