#pragma once

#include "platform/types.h"

#include <utility>

// Kernel object handles (processes, tokens): waiting for one, and an owner
// that closes it with CloseHandle (platform/types.h; FALSE with
// ERROR_INVALID_HANDLE for a handle that is not open).
namespace platform {

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
constexpr DWORD WAIT_TIMEOUT = 0x00000102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

// Waits until the object is signalled (a process: it has ended) or the
// interval in milliseconds has passed. WAIT_FAILED with ERROR_INVALID_HANDLE
// for a handle that is not open.
[[nodiscard]] DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// Owns one handle and closes it when it goes out of scope.
class UniqueHandle
{
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle)
        : m_handle(handle)
    { }
    UniqueHandle(UniqueHandle &&other) noexcept
        : m_handle(other.release())
    { }
    UniqueHandle &operator=(UniqueHandle &&other) noexcept
    {
        reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle &) = delete;
    UniqueHandle &operator=(const UniqueHandle &) = delete;
    ~UniqueHandle() { reset(); }

    [[nodiscard]] HANDLE get() const { return m_handle; }
    explicit operator bool() const { return m_handle && m_handle != INVALID_HANDLE_VALUE; }

    [[nodiscard]] HANDLE release() { return std::exchange(m_handle, nullptr); }
    void reset(HANDLE handle = nullptr)
    {
        if (*this)
            CloseHandle(m_handle);
        m_handle = handle;
    }

private:
    HANDLE m_handle = nullptr;
};

} // namespace platform
