#pragma once

#include "platform/types.h"

// Top-level windows (user32): enumerating them, reading their title and
// owner, and asking one to close.
namespace platform {

constexpr UINT WM_CLOSE = 0x0010;

// Called for each top-level window; return FALSE to stop the enumeration.
using WNDENUMPROC = BOOL(QUARV_WINAPI *)(HWND window, LPARAM parameter);

// Calls the callback for every top-level window, hidden ones included, in
// Z order. Non-zero when the enumeration ran to its end; 0 when the callback
// stopped it.
BOOL EnumWindows(WNDENUMPROC callback, LPARAM parameter);

// Copies the title into the buffer of maxCount units (truncated, always
// zero-terminated) and returns its length; 0 for an untitled window or an
// invalid handle (ERROR_INVALID_WINDOW_HANDLE).
[[nodiscard]] int GetWindowTextW(HWND window, WCHAR *text, int maxCount);

// The id of the thread that created the window, or 0 for an invalid handle;
// processId (if not null) receives the id of its process.
DWORD GetWindowThreadProcessId(HWND window, DWORD *processId);

// Places a message in the window's queue and returns at once; non-zero on
// success. WM_CLOSE asks the window to close.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Delivers a message to the window and returns its result.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace platform
