#pragma once

#include "platform/types.h"

#include <cstddef>
#include <cstdint>

// Files seen as memory: a view of an open file (platform/files.h) that
// reads and writes the file itself through the system's cache, so that
// neither a copy of the file nor a buffer of its size is held by the
// process. Closed with CloseHandle (the mapping) and UnmapViewOfFile (each
// view); a view stays usable after its mapping's handle is closed.
namespace platform {

using SIZE_T = std::size_t;

constexpr DWORD ERROR_FILE_INVALID = 1006;

constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;

constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;

// As Windows' CreateFileMappingW without a name or security attributes: a
// mapping of the whole file (maximumSize 0) or of maximumSize bytes.
// PAGE_READONLY needs a file opened with GENERIC_READ, PAGE_READWRITE one
// with GENERIC_READ | GENERIC_WRITE; with PAGE_READWRITE a maximumSize
// beyond the file's end makes the file that long first, its space taken on
// the disk now (a full disk fails here with ERROR_DISK_FULL, never later
// while the view is written). An empty file mapped at its size fails with
// ERROR_FILE_INVALID. The simulated machine: fallocate(2) for the growth.
[[nodiscard]] HANDLE CreateFileMappingW(HANDLE file, DWORD protect, std::int64_t maximumSize);

// As Windows' MapViewOfFile from the file's start: a view of the first
// bytes of the mapping (0: all of it), FILE_MAP_READ or FILE_MAP_WRITE (to
// read and write) as the mapping allows. Null on failure: the address
// space has no room (ERROR_NOT_ENOUGH_MEMORY). The simulated machine: a
// shared mmap(2); machine.json's "fileViews": false refuses every view
// with ERROR_NOT_ENOUGH_MEMORY, as a 32-bit process whose address space is
// taken does. Windows refuses to cut short a file that has a view; the
// simulated machine has no call that cuts a file short, but a Linux
// program outside it that does ends the process at its next touch of the
// view's lost pages (SIGBUS).
[[nodiscard]] void *MapViewOfFile(HANDLE mapping, DWORD desiredAccess, SIZE_T bytes);

// As Windows' FlushViewOfFile: starts writing the view's changed pages to
// the file, so that FlushFileBuffers on the file's handle afterwards puts
// them on the disk (Windows does not otherwise count a view's pages as the
// handle's writes). The simulated machine: msync(2) without waiting; its
// fsync(2) takes a view's pages anyway.
BOOL FlushViewOfFile(const void *address, SIZE_T bytes);

// As Windows' UnmapViewOfFile: the view is gone; what was written through it
// stays in the file.
BOOL UnmapViewOfFile(const void *view);

// Takes the pages of a view that hold bytes of the range out of the
// process's resident memory (its working set). Nothing of the file is lost:
// the system keeps the pages in its cache, changed ones until they are
// written, and the next access to them brings them back. Windows:
// VirtualUnlock on pages that were never locked, which is documented to do
// exactly this and to report FALSE with ERROR_NOT_LOCKED, so there is no
// result to give. The simulated machine: madvise(2) MADV_DONTNEED, only on
// the pages of its own views (elsewhere it would discard memory).
void VirtualUnlock(void *address, SIZE_T bytes);

} // namespace platform
