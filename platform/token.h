#pragma once

#include "platform/handle.h"

// The access token of a process (advapi32) and its elevation.
namespace platform {

constexpr DWORD TOKEN_QUERY = 0x0008;

// The classes of GetTokenInformation that the installer asks for.
enum TOKEN_INFORMATION_CLASS { TokenElevationType = 18 };

// How user account control split the token.
enum TOKEN_ELEVATION_TYPE {
    TokenElevationTypeDefault = 1, // no split token (UAC off, or a standard user)
    TokenElevationTypeFull = 2, // the elevated half: full administrator rights
    TokenElevationTypeLimited = 3, // the filtered half of an administrator
};

// Opens the process's token; tokenHandle receives a handle to close.
[[nodiscard]] BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE *tokenHandle);

// Copies one class of information into the buffer of length bytes;
// returnLength receives the size the class needs (FALSE with
// ERROR_INSUFFICIENT_BUFFER when length is smaller).
[[nodiscard]] BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass,
                                       void *information, DWORD length, DWORD *returnLength);

} // namespace platform
