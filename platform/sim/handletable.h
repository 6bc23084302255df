#pragma once

#include "platform/handle.h"

#include <memory>

// The simulated kernel's handle table: every open handle of this process
// refers to one kernel object, which lives until its last handle is closed.
namespace platform::sim {

class KernelObject
{
public:
    virtual ~KernelObject();

    // Waits as WaitForSingleObject does; objects that are never signalled
    // keep the default, which fails like a handle that cannot be waited on.
    virtual DWORD wait(DWORD milliseconds);
};

// A new handle for the object, never null and never INVALID_HANDLE_VALUE.
HANDLE insertHandle(std::shared_ptr<KernelObject> object);

// The object behind an open handle, or null.
std::shared_ptr<KernelObject> handleObject(HANDLE handle);

// The object behind an open handle when it has the asked-for type, or null.
template<typename T> std::shared_ptr<T> handleObjectAs(HANDLE handle)
{
    return std::dynamic_pointer_cast<T>(handleObject(handle));
}

} // namespace platform::sim
