#include "platform/developeroverrides.h"

#include <cstdlib>

namespace platform {

// Only development builds (QUARV_DEVELOPMENT) let the environment replace
// build-time settings; any other build answers with what it was built with,
// whatever its optimisation.
std::optional<std::string> developerOverride(const char *name)
{
    if constexpr (QUARV_DEVELOPMENT_OVERRIDES) {
        if (const char *value = std::getenv(name))
            return std::string(value);
    }
    return std::nullopt;
}

} // namespace platform
