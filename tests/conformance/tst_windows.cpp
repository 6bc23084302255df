#include "tests/conformance/conformance.h"

#include "platform/com.h"
#include "platform/processes.h"
#include "platform/shellexecute.h"
#include "platform/taskbar.h"
#include "platform/windows_ui.h"

#include <chrono>
#include <thread>

using namespace platform;

namespace {

constexpr const char16_t *windowTitle = u"Quarv conformance window";

// Callback for EnumWindows; parameter is the address of an HWND, which stays untouched when no
// title matches. FALSE ends the search at the first match.
BOOL QUARV_WINAPI findTitled(HWND window, LPARAM parameter)
{
    char16_t title[64] = {};
    if (GetWindowTextW(window, title, 64) > 0 && std::u16string(title) == windowTitle) {
        *reinterpret_cast<HWND *>(parameter) = window;
        return FALSE;
    }
    return TRUE;
}

bool endsWith(const std::u16string &text, const std::u16string &end)
{
    // The size test must come first: the subtraction is unsigned and would wrap around for a text
    // shorter than end.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// conformance_window showing its window; window stays null when there is
// no display (the helper then ends with 3).
struct ShownWindow
{
    UniqueHandle process;
    HWND window = nullptr;
};

ShownWindow showWindow()
{
    const std::u16string program = conformance::helperProgram("conformance_window").u16string();
    const std::u16string parameters = u"\"" + std::u16string(windowTitle) + u"\"";
    SHELLEXECUTEINFOW info {};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = u"runas";
    info.lpFile = program.c_str();
    info.lpParameters = parameters.c_str();
    REQUIRE(ShellExecuteExW(&info));
    ShownWindow shown { UniqueHandle(info.hProcess) };

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!shown.window && std::chrono::steady_clock::now() < deadline) {
        if (WaitForSingleObject(shown.process.get(), 50) == WAIT_OBJECT_0)
            break;
        EnumWindows(&findTitled, reinterpret_cast<LPARAM>(&shown.window));
    }
    DWORD exitCode = 0;
    if (!shown.window)
        REQUIRE((GetExitCodeProcess(shown.process.get(), &exitCode) && exitCode == 3));
    return shown;
}

} // namespace

// The simulated machine's windows and processes are facts of machine.json
// (tst_windowclose, tst_machinequeries); here a real program shows one.
TEST_CASE("another program's window: found, read, traced to its program and closed"
          * doctest::skip(conformance::onSimulation()))
{
    const ShownWindow shown = showWindow();
    if (!shown.window) {
        MESSAGE("no display: the window calls are not tried");
        return;
    }
    const UniqueHandle &process = shown.process;
    const HWND window = shown.window;

    char16_t title[6] = {};
    CHECK(GetWindowTextW(window, title, 6) == 5);
    CHECK(std::u16string(title) == u"Quarv");

    DWORD processId = 0;
    CHECK(GetWindowThreadProcessId(window, &processId) != 0);
    REQUIRE(processId != 0);
    const UniqueHandle opened(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE,
                                          processId));
    REQUIRE(opened);
    char16_t path[MAX_PATH] = {};
    CHECK(GetModuleFileNameExW(opened.get(), nullptr, path, MAX_PATH) > 0);
    CHECK(endsWith(path, u"conformance_window.exe"));
    CHECK(GetProcessImageFileNameW(opened.get(), path, MAX_PATH) > 0);
    CHECK(std::u16string(path).rfind(u"\\Device\\", 0) == 0);
    CHECK(endsWith(path, u"conformance_window.exe"));
    char16_t small[4] = {};
    CHECK(GetProcessImageFileNameW(opened.get(), small, 4) == 0);
    CHECK(conformance::lastError() == ERROR_INSUFFICIENT_BUFFER);

    CHECK(PostMessageW(window, WM_CLOSE, 0, 0));
    CHECK(WaitForSingleObject(process.get(), 20000) == WAIT_OBJECT_0);
    DWORD exitCode = 0;
    CHECK(GetExitCodeProcess(process.get(), &exitCode));
    CHECK(exitCode == 0);
}

// The installer's taskbar button: the shell's TaskbarList and FlashWindowEx.
// Both sides make the object and refuse a flash record of the wrong size;
// the simulated shell records what the calls on a window would show
// (tst_taskbarprogress, tst_taskbar read it), and Windows takes them for a
// real window here.
TEST_CASE("a TaskbarList is made and initialised, and FlashWindowEx checks its record")
{
    REQUIRE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        ComPtr<ITaskbarList3> list;
        REQUIRE(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_ITaskbarList3, list.put())
                == S_OK);
        ComPtr<IUnknown> unknown;
        CHECK(list->QueryInterface(IID_IUnknown, unknown.put()) == S_OK);
        CHECK(list->HrInit() == S_OK);
    }
    CoUninitialize();

    FLASHWINFO info {};
    info.cbSize = sizeof(info) - 1;
    info.hwnd = reinterpret_cast<HWND>(std::uintptr_t(1));
    info.dwFlags = FLASHW_TRAY;
    SetLastError(ERROR_SUCCESS);
    CHECK(FlashWindowEx(&info) == FALSE);
    CHECK(conformance::lastError() == ERROR_INVALID_PARAMETER);
}

TEST_CASE("a window's taskbar button shows progress, an error and a flash"
          * doctest::skip(conformance::onSimulation()))
{
    const ShownWindow shown = showWindow();
    if (!shown.window) {
        MESSAGE("no display: the taskbar calls are not tried");
        return;
    }
    REQUIRE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        ComPtr<ITaskbarList3> list;
        REQUIRE(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_ITaskbarList3, list.put())
                == S_OK);
        REQUIRE(list->HrInit() == S_OK);
        CHECK(list->SetProgressState(shown.window, TBPF_INDETERMINATE) == S_OK);
        CHECK(list->SetProgressState(shown.window, TBPF_NORMAL) == S_OK);
        CHECK(list->SetProgressValue(shown.window, 30, 60) == S_OK);
        CHECK(list->SetProgressState(shown.window, TBPF_ERROR) == S_OK);
        CHECK(list->SetProgressState(shown.window, TBPF_NOPROGRESS) == S_OK);
    }
    CoUninitialize();

    FLASHWINFO info {};
    info.cbSize = sizeof(info);
    info.hwnd = shown.window;
    info.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;
    SetLastError(ERROR_SUCCESS);
    FlashWindowEx(&info); // its result is the window's state before, no error
    CHECK(conformance::lastError() == ERROR_SUCCESS);

    CHECK(PostMessageW(shown.window, WM_CLOSE, 0, 0));
    CHECK(WaitForSingleObject(shown.process.get(), 20000) == WAIT_OBJECT_0);
}
