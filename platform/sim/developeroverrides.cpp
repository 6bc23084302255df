/*
 * Looks up an override in the process environment; an empty value counts as set.
 */
#include "platform/developeroverrides.h"

#include <cstdlib>

namespace platform {

std::optional<std::string> developerOverride(const char *name)
{
    if (const char *value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

} // namespace platform
