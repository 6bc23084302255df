#pragma once

#include <optional>
#include <string>

namespace platform {

// A value that a development build takes from its environment in place of a
// build-time setting (server addresses for tests and demos, extra trusted
// certificates). Only builds configured with QUARV_DEVELOPMENT have them;
// the others always answer std::nullopt. An override that is set but empty
// is an empty value, not an absent one (the settings decide what it means).
std::optional<std::string> developerOverride(const char *name);

} // namespace platform
