/*
 * Opens a process's access token and queries it through the SDK; the caller closes the token with
 * CloseHandle.
 */
#include "platform/token.h"

#include "platform/win32/sdk.h"

namespace platform {

// GetTokenInformation casts the class by number, so a differing value would silently query
// something else.
static_assert(platform::TokenElevationType == int(::TokenElevationType));
static_assert(platform::TokenElevationTypeFull == int(::TokenElevationTypeFull));

BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE *tokenHandle)
{
    return ::OpenProcessToken(process, desiredAccess, tokenHandle);
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass, void *information,
                         DWORD length, DWORD *returnLength)
{
    return ::GetTokenInformation(token, static_cast<::TOKEN_INFORMATION_CLASS>(informationClass),
                                 information, length, returnLength);
}

} // namespace platform
