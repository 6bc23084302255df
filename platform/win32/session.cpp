/*
 * An object's name is used as given, with no session prefix added.
 */
#include "platform/session.h"

namespace platform {

std::string sessionObjectName(const std::string &name)
{
    return name;
}

} // namespace platform
