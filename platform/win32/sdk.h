#pragma once

// The Windows SDK under the platform interface. Every file of the Win32
// implementation includes the platform headers it implements first and this
// one last: <windows.h> defines many of the platform's constant names as
// macros, which would break the declarations if it came first. After it,
// such names expand to the SDK's own values, and the SDK's functions are
// reached as ::Name because namespace platform hides them.

#include "platform/types.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <type_traits>

namespace platform::win32 {

// The platform's types are the SDK's, so values and pointers pass unchanged.
static_assert(std::is_same_v<platform::DWORD, ::DWORD>);
static_assert(std::is_same_v<platform::LONG, ::LONG>);
static_assert(std::is_same_v<platform::ULONG, ::ULONG>);
static_assert(std::is_same_v<platform::BOOL, ::BOOL>);
static_assert(std::is_same_v<platform::BYTE, ::BYTE>);
static_assert(std::is_same_v<platform::WORD, ::WORD>);
static_assert(std::is_same_v<platform::USHORT, ::USHORT>);
static_assert(std::is_same_v<platform::UINT, ::UINT>);
static_assert(sizeof(platform::ULONGLONG) == sizeof(::ULONGLONG));
static_assert(std::is_same_v<platform::HANDLE, ::HANDLE>);
static_assert(std::is_same_v<platform::HMODULE, ::HMODULE>);
static_assert(std::is_same_v<platform::HWND, ::HWND>);
static_assert(std::is_same_v<platform::WPARAM, ::WPARAM>);
static_assert(std::is_same_v<platform::LPARAM, ::LPARAM>);
static_assert(std::is_same_v<platform::LRESULT, ::LRESULT>);
static_assert(std::is_same_v<platform::HRESULT, ::HRESULT>);

// Text: the platform's WCHAR is char16_t, the SDK's is wchar_t; both are the
// same UTF-16 code units, so a string of one is a string of the other.
static_assert(sizeof(wchar_t) == sizeof(char16_t) && alignof(wchar_t) == alignof(char16_t));

inline const wchar_t *wide(const char16_t *text)
{
    return reinterpret_cast<const wchar_t *>(text);
}
inline wchar_t *wide(char16_t *text)
{
    return reinterpret_cast<wchar_t *>(text);
}

} // namespace platform::win32
