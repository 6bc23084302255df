#include "platform/filemapping.h"

#include "platform/win32/sdk.h"

namespace platform {

HANDLE CreateFileMappingW(HANDLE file, DWORD protect, std::int64_t maximumSize)
{
    const auto size = std::uint64_t(maximumSize);
    return ::CreateFileMappingW(file, nullptr, protect, DWORD(size >> 32), DWORD(size), nullptr);
}

void *MapViewOfFile(HANDLE mapping, DWORD desiredAccess, SIZE_T bytes)
{
    return ::MapViewOfFile(mapping, desiredAccess, 0, 0, bytes);
}

BOOL FlushViewOfFile(const void *address, SIZE_T bytes)
{
    return ::FlushViewOfFile(address, bytes);
}

BOOL UnmapViewOfFile(const void *view)
{
    return ::UnmapViewOfFile(view);
}

void VirtualUnlock(void *address, SIZE_T bytes)
{
    // Pages never locked: FALSE with ERROR_NOT_LOCKED, having released them.
    ::VirtualUnlock(address, bytes);
}

} // namespace platform
