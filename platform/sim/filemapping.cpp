// Views of the simulated machine's files are shared mmap(2) mappings of the
// files' descriptors. The views are kept in a table, so that VirtualUnlock
// touches the pages of views alone: elsewhere MADV_DONTNEED would discard
// the process's own memory.
#include "platform/filemapping.h"

#include "platform/files.h"
#include "platform/handle.h"
#include "platform/sim/fileobject.h"
#include "platform/sim/machinechange.h"
#include "platform/sim/machinefolder.h"


#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

using sim::failWith;

namespace {

constexpr DWORD ERROR_INVALID_ADDRESS = 487;

// A mapping holds a descriptor of its own, so that it outlives the file's
// handle; it is no file handle itself, as on Windows.
class MappingObject : public sim::KernelObject
{
public:
    MappingObject(int descriptor, bool writable, SIZE_T size)
        : fd(descriptor)
        , writable(writable)
        , size(size)
    { }
    ~MappingObject() override { ::close(fd); }
    const int fd;
    const bool writable;
    const SIZE_T size;
};

struct ViewTable
{
    std::mutex mutex;
    // Each view's length by its start.
    std::map<std::uintptr_t, SIZE_T> views;
};

ViewTable &viewTable()
{
    static ViewTable table;
    return table;
}

// The pages of the view that hold [address, address + bytes), bytes 0
// meaning to the view's end: false when no view holds address.
bool viewPages(const void *address, SIZE_T bytes, std::uintptr_t *start, SIZE_T *length)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    ViewTable &table = viewTable();
    const std::lock_guard<std::mutex> lock(table.mutex);
    auto view = table.views.upper_bound(at);
    if (view == table.views.begin())
        return false;
    --view;
    const std::uintptr_t viewEnd = view->first + view->second;
    if (at >= viewEnd)
        return false;
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t end = bytes == 0 ? viewEnd : std::min(viewEnd, at + bytes);
    *start = at / page * page;
    *length = SIZE_T((end + page - 1) / page * page - *start);
    return true;
}

} // namespace

HANDLE CreateFileMappingW(HANDLE file, DWORD protect, std::int64_t maximumSize)
{
    const int fd = sim::descriptorOf(file);
    if (fd < 0)
        return failWith(ERROR_INVALID_HANDLE, HANDLE(nullptr));
    if ((protect != PAGE_READONLY && protect != PAGE_READWRITE) || maximumSize < 0)
        return failWith(ERROR_INVALID_PARAMETER, HANDLE(nullptr));
    const int access = ::fcntl(fd, F_GETFL) & O_ACCMODE;
    struct stat status {};
    if (access == O_WRONLY || (protect == PAGE_READWRITE && access != O_RDWR)
        || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return failWith(ERROR_ACCESS_DENIED, HANDLE(nullptr));
    const std::int64_t size = maximumSize == 0 ? std::int64_t(status.st_size) : maximumSize;
    if (size == 0)
        return failWith(ERROR_FILE_INVALID, HANDLE(nullptr));
    if (size > status.st_size) {
        if (protect != PAGE_READWRITE)
            return failWith(ERROR_ACCESS_DENIED, HANDLE(nullptr));
        sim::beforeMachineChange();
        // Taken on the disk now: a page of a sparse file that finds the disk
        // full when it is written through the view ends the process.
        const int error = ::posix_fallocate(fd, 0, off_t(size));
        if (error != 0)
            return failWith(error == ENOSPC ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED,
                            HANDLE(nullptr));
    }
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return failWith(ERROR_NOT_ENOUGH_MEMORY, HANDLE(nullptr));
    return sim::insertHandle(
            std::make_shared<MappingObject>(own, protect == PAGE_READWRITE, SIZE_T(size)));
}

void *MapViewOfFile(HANDLE mapping, DWORD desiredAccess, SIZE_T bytes)
{
    const std::shared_ptr<MappingObject> object = sim::handleObjectAs<MappingObject>(mapping);
    if (!object)
        return failWith(ERROR_INVALID_HANDLE, nullptr);
    const bool write = (desiredAccess & FILE_MAP_WRITE) != 0;
    if (write && !object->writable)
        return failWith(ERROR_ACCESS_DENIED, nullptr);
    if (bytes > object->size)
        return failWith(ERROR_INVALID_PARAMETER, nullptr);
    bool allowed = true;
    if (!sim::machineSwitch(QStringLiteral("fileViews"), &allowed))
        return failWith(ERROR_INVALID_DATA, nullptr);
    if (!allowed)
        return failWith(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    const SIZE_T length = bytes == 0 ? object->size : bytes;
    void *view = ::mmap(nullptr, length, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED,
                        object->fd, 0);
    if (view == MAP_FAILED)
        return failWith(errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_ACCESS_DENIED, nullptr);
    ViewTable &table = viewTable();
    const std::lock_guard<std::mutex> lock(table.mutex);
    table.views.emplace(reinterpret_cast<std::uintptr_t>(view), length);
    return view;
}

BOOL FlushViewOfFile(const void *address, SIZE_T bytes)
{
    std::uintptr_t start = 0;
    SIZE_T length = 0;
    if (!viewPages(address, bytes, &start, &length))
        return failWith(ERROR_INVALID_ADDRESS, FALSE);
    if (::msync(reinterpret_cast<void *>(start), length, MS_ASYNC) != 0)
        return failWith(ERROR_ACCESS_DENIED, FALSE);
    return TRUE;
}

BOOL UnmapViewOfFile(const void *view)
{
    ViewTable &table = viewTable();
    const std::lock_guard<std::mutex> lock(table.mutex);
    const auto found = table.views.find(reinterpret_cast<std::uintptr_t>(view));
    if (found == table.views.end())
        return failWith(ERROR_INVALID_ADDRESS, FALSE);
    ::munmap(const_cast<void *>(view), found->second);
    table.views.erase(found);
    return TRUE;
}

void VirtualUnlock(void *address, SIZE_T bytes)
{
    std::uintptr_t start = 0;
    SIZE_T length = 0;
    if (bytes > 0 && viewPages(address, bytes, &start, &length))
        ::madvise(reinterpret_cast<void *>(start), length, MADV_DONTNEED);
}

} // namespace platform
