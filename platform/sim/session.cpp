#include "platform/session.h"

#include "platform/sim/machinefolder.h"

namespace platform {

// Only the path: naming an object must not create the machine.
std::string sessionObjectName(const std::string &name)
{
    return name + " @ " + sim::machineFolderPath().toStdString();
}

} // namespace platform
