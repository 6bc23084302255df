/*
 * Opens processes and reads their image paths through the SDK; the caller closes a handle from
 * OpenProcess with CloseHandle.
 */
#include "platform/processes.h"

#include "platform/win32/sdk.h"

#include <psapi.h>

namespace platform {

HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId)
{
    return ::OpenProcess(desiredAccess, inheritHandle, processId);
}

DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, WCHAR *fileName, DWORD size)
{
    return ::GetModuleFileNameExW(process, module, win32::wide(fileName), size);
}

// The path comes back in device form, beginning like \Device\HarddiskVolume1, not with a drive
// letter.
DWORD GetProcessImageFileNameW(HANDLE process, WCHAR *imageFileName, DWORD size)
{
    return ::GetProcessImageFileNameW(process, win32::wide(imageFileName), size);
}

} // namespace platform
