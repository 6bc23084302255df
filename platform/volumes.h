#pragma once

#include "platform/handle.h"

// The machine's volumes (kernel32): their names (\\?\Volume{guid}\), device
// names (\Device\HarddiskVolume2) and mount paths (C:\).
namespace platform {

// Starts a volume search and writes the first volume name. Returns the search
// handle, or INVALID_HANDLE_VALUE (see GetLastError).
[[nodiscard]] HANDLE FindFirstVolumeW(WCHAR *volumeName, DWORD bufferLength);

// The next volume name; FALSE with ERROR_NO_MORE_FILES after the last one.
[[nodiscard]] BOOL FindNextVolumeW(HANDLE findVolume, WCHAR *volumeName, DWORD bufferLength);

BOOL FindVolumeClose(HANDLE findVolume);

// The devices a DOS device name ("Volume{guid}", "C:") stands for, as a list
// of zero-terminated strings ending in an extra zero. Returns the number of
// units stored, or 0 (ERROR_INSUFFICIENT_BUFFER when max is too small).
[[nodiscard]] DWORD QueryDosDeviceW(const WCHAR *deviceName, WCHAR *targetPath, DWORD max);

// The mount paths of a volume as a list of zero-terminated strings ending in
// an extra zero. When the buffer is too small: FALSE with ERROR_MORE_DATA,
// and returnLength holds the units needed.
[[nodiscard]] BOOL GetVolumePathNamesForVolumeNameW(const WCHAR *volumeName, WCHAR *volumePathNames,
                                                    DWORD bufferLength, DWORD *returnLength);

// Owns a volume search handle and ends the search with FindVolumeClose.
class VolumeSearch
{
public:
    explicit VolumeSearch(HANDLE handle)
        : m_handle(handle)
    { }
    VolumeSearch(const VolumeSearch &) = delete;
    VolumeSearch &operator=(const VolumeSearch &) = delete;
    ~VolumeSearch()
    {
        if (*this)
            FindVolumeClose(m_handle);
    }

    HANDLE get() const { return m_handle; }
    explicit operator bool() const { return m_handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_handle;
};

} // namespace platform
