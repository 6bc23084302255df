#include "system/elevation.h"

#include "platform/token.h"

using namespace platform;

bool isElevated()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    const UniqueHandle tokenOwner(token);
    std::int32_t elevationType = 0;
    DWORD length = 0;
    if (!GetTokenInformation(token, TokenElevationType, &elevationType, sizeof(elevationType),
                             &length)) {
        return false;
    }
    // A token that UAC did not split (type 1) is not elevated, even for an
    // administrator.
    return elevationType == TokenElevationTypeFull;
}
