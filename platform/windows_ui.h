#pragma once

#include "platform/types.h"

// Top-level windows (user32): enumerating them, reading their title and
// owner, asking one to close, and flashing one to ask for the user.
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

// What FlashWindowEx flashes and for how long: the title bar (CAPTION), the
// taskbar button (TRAY), both (ALL); uCount times every dwTimeout
// milliseconds (0: the cursor's blink rate), continuously (TIMER) or until
// the window comes to the front (TIMERNOFG); STOP ends it.
struct FLASHWINFO
{
    UINT cbSize;
    HWND hwnd;
    DWORD dwFlags;
    UINT uCount;
    DWORD dwTimeout;
};
constexpr DWORD FLASHW_STOP = 0x0;
constexpr DWORD FLASHW_CAPTION = 0x1;
constexpr DWORD FLASHW_TRAY = 0x2;
constexpr DWORD FLASHW_ALL = FLASHW_CAPTION | FLASHW_TRAY;
constexpr DWORD FLASHW_TIMER = 0x4;
constexpr DWORD FLASHW_TIMERNOFG = 0xC;

// Flashes the window as the record (never null) says. Returns whether the
// window was drawn as active before the call, which is no success or
// failure; FALSE with ERROR_INVALID_PARAMETER for a record of another size
// or no window.
BOOL FlashWindowEx(const FLASHWINFO *info);

} // namespace platform
