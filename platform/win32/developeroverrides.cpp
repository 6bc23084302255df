#include "platform/developeroverrides.h"

#include <cstdlib>

namespace platform {

// Only development builds let the environment replace build-time settings; a
// release build answers with what it was built with.
std::optional<std::string> developerOverride(const char *name)
{
#ifdef NDEBUG
    (void)name;
#else
    if (const char *value = std::getenv(name))
        return std::string(value);
#endif
    return std::nullopt;
}

} // namespace platform
