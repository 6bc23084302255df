/*
 * Lists volumes and translates volume and device names through the SDK. FindFirstVolumeW starts a
 * search, FindNextVolumeW continues it, and FindVolumeClose must end it, because CloseHandle does
 * not suit a search handle.
 */
#include "platform/volumes.h"

#include "platform/win32/sdk.h"

namespace platform {

HANDLE FindFirstVolumeW(WCHAR *volumeName, DWORD bufferLength)
{
    return ::FindFirstVolumeW(win32::wide(volumeName), bufferLength);
}

BOOL FindNextVolumeW(HANDLE findVolume, WCHAR *volumeName, DWORD bufferLength)
{
    return ::FindNextVolumeW(findVolume, win32::wide(volumeName), bufferLength);
}

BOOL FindVolumeClose(HANDLE findVolume)
{
    return ::FindVolumeClose(findVolume);
}

DWORD QueryDosDeviceW(const WCHAR *deviceName, WCHAR *targetPath, DWORD max)
{
    return ::QueryDosDeviceW(win32::wide(deviceName), win32::wide(targetPath), max);
}

BOOL GetVolumePathNamesForVolumeNameW(const WCHAR *volumeName, WCHAR *volumePathNames,
                                      DWORD bufferLength, DWORD *returnLength)
{
    // The buffer receives several zero-terminated paths with one more zero after the last, so
    // reading it as a single string yields just the first.
    return ::GetVolumePathNamesForVolumeNameW(win32::wide(volumeName), win32::wide(volumePathNames),
                                              bufferLength, returnLength);
}

} // namespace platform
