// Started by the suite on Windows: conformance_window TITLE shows a top-level
// window with that title and ends with exit code 0 once the window is closed
// (WM_CLOSE), or with 3 when no window can be made (no display).
#include <windows.h>

namespace {

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc < 2)
        return 100;
    WNDCLASSW windowClass {};
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"QuarvConformanceWindow";
    if (!RegisterClassW(&windowClass))
        return 3;
    const HWND window = CreateWindowExW(0, windowClass.lpszClassName, argv[1],
                                        WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                        windowClass.hInstance, nullptr);
    if (!window)
        return 3;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return int(message.wParam);
}
