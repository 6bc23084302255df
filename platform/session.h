#pragma once

#include <string>

namespace platform {

// The name under which a named object of the user's session (shared memory,
// a mutex) is created, so that installers of the same session find each
// other and those of other sessions do not. Windows keeps unprefixed names
// per session already, so there the name is returned unchanged; a simulated
// machine is a session of its own and qualifies the name by its folder.
std::string sessionObjectName(const std::string &name);

} // namespace platform
