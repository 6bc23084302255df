#pragma once

#include <cstdint>

// The Windows base types, the thread's last-error value and the Win32 error
// codes (winerror.h) that several parts of the platform interface share.
// Wide strings are UTF-16 (char16_t), whatever the width of wchar_t.
//
// A Win32 implementation includes this header before <windows.h>: the names
// live in namespace platform, and <windows.h> defines several of them as
// macros.
namespace platform {

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using HRESULT = std::int32_t;
using WCHAR = char16_t;
using LPCWSTR = const WCHAR *;
using LPWSTR = WCHAR *;
using LPCVOID = const void *;
using HANDLE = void *;
struct HWND__;
using HWND = HWND__ *;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__ *;

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

// The longest path the classic Windows calls take, terminating zero included.
constexpr DWORD MAX_PATH = 260;

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_PATH_NOT_FOUND = 3;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_BAD_EXE_FORMAT = 193;
constexpr LONG ERROR_NO_ASSOCIATION = 1155;
constexpr LONG ERROR_CANCELLED = 1223;

// The calling thread's last-error value, as GetLastError/SetLastError keep
// it: every thread has its own.
DWORD GetLastError();
void SetLastError(DWORD errorCode);

} // namespace platform
