/*
 * Forwards the thread's last-error value and the basic handle calls to the SDK; the leading ::
 * matters, since a plain name would make each wrapper call itself.
 */
#include "platform/handle.h"
#include "platform/types.h"

#include "platform/win32/sdk.h"

namespace platform {

DWORD GetLastError()
{
    return ::GetLastError();
}

void SetLastError(DWORD errorCode)
{
    ::SetLastError(errorCode);
}

BOOL CloseHandle(HANDLE handle)
{
    return ::CloseHandle(handle);
}

HANDLE GetCurrentProcess()
{
    return ::GetCurrentProcess();
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    return ::WaitForSingleObject(handle, milliseconds);
}

} // namespace platform
