#pragma once

#include <cstdint>

// The handle types of <windows.h> are pointers to these incomplete structs,
// declared at global scope so that platform::HWND and ::HWND are one type when
// the Win32 implementation includes <windows.h> after this header.
struct HWND__;
struct HINSTANCE__;

// The calling convention of Windows API functions reached through pointers
// (GetProcAddress); only 32-bit Windows tells it apart.
#if defined(_WIN32) && !defined(_WIN64)
#define QUARV_WINAPI __stdcall
#else
#define QUARV_WINAPI
#endif

// The basic Windows data types, sized as Windows sizes them. Text is UTF-16:
// WCHAR is char16_t here (wchar_t is 32 bits wide outside Windows).
namespace platform {

#if defined(_WIN32)
// Spelled as the Windows SDK spells them (long is 32 bits wide on Windows),
// so that pointers to them are pointers to the SDK's types.
using DWORD = unsigned long;
using LONG = long;
using ULONG = unsigned long;
#if defined(_WIN64)
using LONG_PTR = long long;
#else
using LONG_PTR = long;
#endif
#else
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using LONG_PTR = std::intptr_t;
#endif
static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(ULONG) == 4,
              "the 32-bit Windows types are 32 bits wide");
static_assert(sizeof(LONG_PTR) == sizeof(void *), "LONG_PTR holds a pointer");

using BOOL = int;
using BYTE = std::uint8_t;
using USHORT = std::uint16_t;
using WORD = std::uint16_t;
using UINT = unsigned int;
using ULONGLONG = std::uint64_t;
using WCHAR = char16_t;
using NTSTATUS = LONG;
using HRESULT = LONG;
using HANDLE = void *;
using HMODULE = HINSTANCE__ *;
using HWND = HWND__ *;
using WPARAM = std::uintptr_t;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;

// What GetProcAddress returns; the caller casts it to the function's own
// pointer type. Declared without a result so that the cast is warning-free.
using FARPROC = void(QUARV_WINAPI *)();

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

constexpr DWORD MAX_PATH = 260;

// Win32 error codes (GetLastError and the registry's LONG results).
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_NO_ASSOCIATION = 1155;
constexpr DWORD ERROR_CANCELLED = 1223;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;

// HRESULTs: negative values are failures.
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);

// NTSTATUS values of the ntdll functions.
constexpr NTSTATUS STATUS_SUCCESS = 0;
constexpr NTSTATUS STATUS_UNSUCCESSFUL = static_cast<NTSTATUS>(0xC0000001);
constexpr NTSTATUS STATUS_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000D);

// The error code of the last failed call on this thread.
[[nodiscard]] DWORD GetLastError();
void SetLastError(DWORD errorCode);

// Closes a process or token handle.
BOOL CloseHandle(HANDLE handle);

// The pseudo-handle of the calling process; it needs no closing.
[[nodiscard]] HANDLE GetCurrentProcess();

} // namespace platform
