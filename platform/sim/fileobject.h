#pragma once

#include "platform/sim/handletable.h"

#include <unistd.h>

// An open file or folder of the simulated machine: a handle that owns a file
// descriptor.
namespace platform::sim {

class FileObject : public KernelObject
{
public:
    explicit FileObject(int descriptor)
        : fd(descriptor)
    { }
    ~FileObject() override { ::close(fd); }
    const int fd;
};

// The descriptor of an open file or folder handle, or -1.
inline int descriptorOf(HANDLE handle)
{
    const std::shared_ptr<FileObject> file = handleObjectAs<FileObject>(handle);
    return file ? file->fd : -1;
}

// Sets the thread's last error and gives result, for a call that fails.
template<typename Result> Result failWith(DWORD error, Result result)
{
    SetLastError(error);
    return result;
}

} // namespace platform::sim
