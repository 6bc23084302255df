#include "platform/windows_ui.h"

#include "platform/win32/sdk.h"

namespace platform {

BOOL EnumWindows(WNDENUMPROC callback, LPARAM parameter)
{
    // The callback runs before this call returns, so the parameter may point to the caller's local
    // data.
    return ::EnumWindows(callback, parameter);
}

int GetWindowTextW(HWND window, WCHAR *text, int maxCount)
{
    return ::GetWindowTextW(window, win32::wide(text), maxCount);
}

DWORD GetWindowThreadProcessId(HWND window, DWORD *processId)
{
    return ::GetWindowThreadProcessId(window, processId);
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::PostMessageW(window, message, wParam, lParam);
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Waits until the window has handled the message, so a hung window blocks the caller;
    // PostMessageW does not wait.
    return ::SendMessageW(window, message, wParam, lParam);
}

// The platform's record has the SDK's layout.
static_assert(sizeof(FLASHWINFO) == sizeof(::FLASHWINFO));

BOOL FlashWindowEx(const FLASHWINFO *info)
{
    ::FLASHWINFO copy { info->cbSize, info->hwnd, info->dwFlags, info->uCount, info->dwTimeout };
    return ::FlashWindowEx(&copy);
}

} // namespace platform
