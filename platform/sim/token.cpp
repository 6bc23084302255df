/*
 * Lets a caller open the token of its own process and read one fact from it, the elevation type.
 * Opening takes the type from the simulated machine and puts it in an object behind a new handle;
 * the query finds that object again through the handle. Failures return FALSE with the reason in
 * the last error.
 */
#include "platform/token.h"

#include "platform/sim/handletable.h"
#include "platform/sim/machinefolder.h"

#include <cstring>

namespace platform {

namespace {

// A token keeps the elevation type the process had when it was opened.
class SimulatedToken : public sim::KernelObject
{
public:
    explicit SimulatedToken(int elevationType)
        : elevationType(elevationType)
    { }
    const int elevationType;
};

} // namespace

BOOL OpenProcessToken(HANDLE process, DWORD, HANDLE *tokenHandle)
{
    if (process != GetCurrentProcess() || !tokenHandle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Elevation type 0 in machine.json: a token this process may not open.
    const int elevationType = sim::tokenElevationType();
    // A negative type is reported as invalid data. In both cases *tokenHandle is left unwritten.
    if (elevationType <= 0) {
        SetLastError(elevationType == 0 ? ERROR_ACCESS_DENIED : ERROR_INVALID_DATA);
        return FALSE;
    }
    *tokenHandle = sim::insertHandle(std::make_shared<SimulatedToken>(elevationType));
    return TRUE;
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass, void *information,
                         DWORD length, DWORD *returnLength)
{
    const auto object = sim::handleObjectAs<SimulatedToken>(token);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (informationClass != TokenElevationType) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::int32_t value = object->elevationType;
    // Set before the size check, so a call with a null or short buffer still learns that 4 bytes
    // are needed.
    if (returnLength)
        *returnLength = sizeof(value);
    if (!information || length < sizeof(value)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Copied bytewise, so information need not be aligned.
    std::memcpy(information, &value, sizeof(value));
    return TRUE;
}

} // namespace platform
