/*
 * Starts a small helper program that shows a window with a known title, then looks for that title
 * among the top-level windows. From the window the case goes on to the process id, a process
 * handle and the path of the program file. At the end it posts a close message and waits for the
 * helper to exit with code 0. Exit code 3 before a window was found means that there is no
 * display, and the rest is left out.
 */
#include "tests/conformance/conformance.h"

#include "platform/processes.h"
#include "platform/shellexecute.h"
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

} // namespace

// The simulated machine's windows and processes are facts of machine.json
// (tst_windowclose, tst_machinequeries); here a real program shows one.
TEST_CASE("another program's window: found, read, traced to its program and closed"
          * doctest::skip(conformance::onSimulation()))
{
    const std::u16string program = conformance::helperProgram("conformance_window").u16string();
    // The quotes keep the title, which contains spaces, together as one argument.
    const std::u16string parameters = u"\"" + std::u16string(windowTitle) + u"\"";
    SHELLEXECUTEINFOW info {};
    info.cbSize = sizeof(info);
    // Without this flag hProcess is not filled in, and the waits and exit codes below need it.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = u"runas";
    info.lpFile = program.c_str();
    info.lpParameters = parameters.c_str();
    REQUIRE(ShellExecuteExW(&info));
    const UniqueHandle process(info.hProcess);

    HWND window = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!window && std::chrono::steady_clock::now() < deadline) {
        // The wait is both the 50 ms pause between two searches and the test for a helper that has
        // already ended.
        if (WaitForSingleObject(process.get(), 50) == WAIT_OBJECT_0)
            break;
        // The return value is of no use here, since it is FALSE just when the window was found;
        // window itself tells.
        EnumWindows(&findTitled, reinterpret_cast<LPARAM>(&window));
    }
    DWORD exitCode = 0;
    if (!window && GetExitCodeProcess(process.get(), &exitCode) && exitCode == 3) {
        MESSAGE("no display: the window calls are not tried");
        return;
    }
    REQUIRE(window);

    // Room for five characters and the null, so the title is cut to "Quarv" and the call returns
    // 5.
    char16_t title[6] = {};
    CHECK(GetWindowTextW(window, title, 6) == 5);
    CHECK(std::u16string(title) == u"Quarv");

    DWORD processId = 0;
    CHECK(GetWindowThreadProcessId(window, &processId) != 0);
    REQUIRE(processId != 0);
    // GetModuleFileNameExW needs both rights, to query the process and to read its memory.
    const UniqueHandle opened(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE,
                                          processId));
    REQUIRE(opened);
    char16_t path[MAX_PATH] = {};
    CHECK(GetModuleFileNameExW(opened.get(), nullptr, path, MAX_PATH) > 0);
    CHECK(endsWith(path, u"conformance_window.exe"));
    CHECK(GetProcessImageFileNameW(opened.get(), path, MAX_PATH) > 0);
    // This call names the file by its device, not by a drive letter, unlike the one before.
    CHECK(std::u16string(path).rfind(u"\\Device\\", 0) == 0);
    CHECK(endsWith(path, u"conformance_window.exe"));
    char16_t small[4] = {};
    CHECK(GetProcessImageFileNameW(opened.get(), small, 4) == 0);
    CHECK(conformance::lastError() == ERROR_INSUFFICIENT_BUFFER);

    // Posting returns at once, before the window has handled the message, so the exit has to be
    // waited for.
    CHECK(PostMessageW(window, WM_CLOSE, 0, 0));
    CHECK(WaitForSingleObject(process.get(), 20000) == WAIT_OBJECT_0);
    CHECK(GetExitCodeProcess(process.get(), &exitCode));
    CHECK(exitCode == 0);
}
