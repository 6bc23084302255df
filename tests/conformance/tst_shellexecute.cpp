#include "tests/conformance/conformance.h"

#include "platform/files.h"
#include "platform/shellexecute.h"

#include <fstream>
#include <string>
#include <vector>

using namespace platform;
using conformance::lastError;

namespace {

// The strings are not copied: they must outlive the call.
SHELLEXECUTEINFOW runasInfo(const std::u16string &file, const char16_t *parameters,
                            const char16_t *directory = nullptr)
{
    // Zeroed, so hProcess stays null unless the call sets it; the checks for a missing handle rely
    // on that.
    SHELLEXECUTEINFOW info {};
    info.cbSize = sizeof(info);
    // Asks for the process handle, which the caller then has to close.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = u"runas";
    info.lpFile = file.c_str();
    info.lpParameters = parameters;
    info.lpDirectory = directory;
    info.nShow = SW_HIDE;
    return info;
}

} // namespace

TEST_CASE("runas starts a program whose end can be waited for")
{
    const std::filesystem::path folder = conformance::freshFolder("runas");
    const std::u16string helper = conformance::helperProgram().u16string();
    // The program waits for a file whose name needs quoting.
    const std::u16string directory = folder.u16string();
    // The helper looks for the file in this working directory. Without the inner quotes the name
    // would arrive as two arguments.
    SHELLEXECUTEINFOW info = runasInfo(helper, u"7 \"go ahead\"", directory.c_str());
    REQUIRE(ShellExecuteExW(&info));
    // Values up to 32 in hInstApp are error codes.
    CHECK(reinterpret_cast<std::intptr_t>(info.hInstApp) > 32);
    REQUIRE(info.hProcess);
    UniqueHandle process(info.hProcess);

    DWORD exitCode = 0;
    // A timeout of 0 only polls: the file does not exist yet, so the program must still be
    // running.
    CHECK(WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT);
    CHECK(GetExitCodeProcess(process.get(), &exitCode));
    CHECK(exitCode == STILL_ACTIVE);

    // The temporary stream closes the file at the end of this statement, before the wait begins.
    std::ofstream(folder / "go ahead").put('1');
    CHECK(WaitForSingleObject(process.get(), 30000) == WAIT_OBJECT_0);
    // An ended process stays signalled, so a second wait succeeds as well.
    CHECK(WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0);
    CHECK(GetExitCodeProcess(process.get(), &exitCode));
    CHECK(exitCode == 7);
}

// The quoting that the installer's elevated restart writes: a double quote
// and the backslashes before one escaped, an empty argument as "", and the
// backslashes before the closing quote doubled. Both sides split it back
// into the same arguments.
TEST_CASE("runas passes quoted arguments as the program reads them")
{
    const std::filesystem::path folder = conformance::freshFolder("runas-quoting");
    const std::u16string helper = conformance::helperProgram().u16string();
    const std::u16string output = (folder / "arguments.txt").u16string();
    const std::u16string parameters = u"echo \"" + output
            + u"\" \"un\\\"install\" \"\" \"a\\\\\\\"b\" \"C:\\My Folder\\\\\" "
              u"C:\\Quarv\\x.exe \"two words\"";
    SHELLEXECUTEINFOW info = runasInfo(helper, parameters.c_str());
    REQUIRE(ShellExecuteExW(&info));
    REQUIRE(info.hProcess);
    UniqueHandle process(info.hProcess);
    REQUIRE(WaitForSingleObject(process.get(), 30000) == WAIT_OBJECT_0);
    DWORD exitCode = 1;
    CHECK(GetExitCodeProcess(process.get(), &exitCode));
    CHECK(exitCode == 0);

    std::ifstream in(folder / "arguments.txt", std::ios::binary);
    std::vector<std::string> received;
    for (std::string line; std::getline(in, line);)
        received.push_back(line);
    const std::vector<std::string> expected { "un\"install", "", "a\\\"b", "C:\\My Folder\\",
                                              "C:\\Quarv\\x.exe", "two words" };
    CHECK(received == expected);
}

TEST_CASE("runas without the process handle, of a missing program, and with another verb")
{
    const std::u16string helper = conformance::helperProgram().u16string();
    SUBCASE("without SEE_MASK_NOCLOSEPROCESS no handle comes back")
    {
        SHELLEXECUTEINFOW info = runasInfo(helper, u"0");
        info.fMask = SEE_MASK_DEFAULT;
        CHECK(ShellExecuteExW(&info));
        CHECK_FALSE(info.hProcess);
    }
    SUBCASE("a verb that the program does not offer starts nothing")
    {
        SHELLEXECUTEINFOW info = runasInfo(helper, u"0");
        info.lpVerb = u"quarvverb";
        const BOOL started = ShellExecuteExW(&info);
        // Taken over before the check for Wine, because there a process did start and its handle
        // needs closing.
        const UniqueHandle process(info.hProcess);
        // Wine runs a program whatever the verb.
        if (!conformance::underWine()) {
            CHECK_FALSE(started);
            CHECK(reinterpret_cast<std::intptr_t>(info.hInstApp) == SE_ERR_NOASSOC);
            CHECK(lastError() == ERROR_NO_ASSOCIATION);
            CHECK_FALSE(process);
        }
    }
    SUBCASE("a missing program fails before anything starts")
    {
        const std::u16string missing
                = (conformance::freshFolder("missing") / "quarv-missing.exe").u16string();
        SHELLEXECUTEINFOW info = runasInfo(missing, u"");
        // Otherwise an error box could hold up the run until someone closes it.
        info.fMask |= SEE_MASK_FLAG_NO_UI;
        CHECK_FALSE(ShellExecuteExW(&info));
        CHECK(reinterpret_cast<std::intptr_t>(info.hInstApp) == SE_ERR_FNF);
        CHECK(lastError() == ERROR_FILE_NOT_FOUND);
        CHECK_FALSE(info.hProcess);
    }
}

TEST_CASE("handles: closing twice, and waiting on one that is not open")
{
    const std::u16string helper = conformance::helperProgram().u16string();
    SHELLEXECUTEINFOW info = runasInfo(helper, u"3");
    REQUIRE(ShellExecuteExW(&info));
    REQUIRE(info.hProcess);
    CHECK(WaitForSingleObject(info.hProcess, INFINITE) == WAIT_OBJECT_0);
    CHECK(CloseHandle(info.hProcess));

    // Cleared so that the error checked next can only come from the second close. Nothing may open
    // a handle from here to the last use of the old one, as Windows can hand out the same value
    // again.
    SetLastError(ERROR_SUCCESS);
    CHECK_FALSE(CloseHandle(info.hProcess));
    CHECK(lastError() == ERROR_INVALID_HANDLE);
    CHECK(WaitForSingleObject(info.hProcess, 0) == WAIT_FAILED);
    CHECK(lastError() == ERROR_INVALID_HANDLE);
    DWORD exitCode = 0;
    CHECK_FALSE(GetExitCodeProcess(info.hProcess, &exitCode));
    CHECK(lastError() == ERROR_INVALID_HANDLE);

    // The pseudo-handle of the own process needs no closing; closing it does nothing.
    CHECK(CloseHandle(GetCurrentProcess()));

    // Not null, yet the wrapper has to treat it as empty.
    UniqueHandle none(INVALID_HANDLE_VALUE);
    CHECK_FALSE(none);
}

// What an uninstaller meets when it tries to delete its own program: the
// file of a running program cannot be deleted (the simulation asks the
// host's kernel which files its processes run), and can once it has ended.
// "open" starts the program with the caller's rights.
TEST_CASE("a running program's file cannot be deleted until the program has ended")
{
    const std::filesystem::path folder = conformance::freshFolder("running");
    const std::filesystem::path program = folder / conformance::helperProgram().filename();
    std::filesystem::copy_file(conformance::helperProgram(), program);
    const std::u16string file = program.u16string();
    const std::u16string directory = folder.u16string();
    SHELLEXECUTEINFOW info = runasInfo(file, u"0 go", directory.c_str());
    info.lpVerb = u"open";
    REQUIRE(ShellExecuteExW(&info));
    REQUIRE(info.hProcess);
    const UniqueHandle process(info.hProcess);
    const UniqueHandle root(OpenFolderForWorkBeneath(directory.c_str()));
    REQUIRE(root);
    const std::u16string name = program.filename().u16string();

    CHECK_FALSE(DeleteBeneath(root.get(), name.c_str()));
    CHECK(lastError() == ERROR_ACCESS_DENIED);
    CHECK(std::filesystem::exists(program));

    std::ofstream(folder / "go").put('1');
    REQUIRE(WaitForSingleObject(process.get(), 30000) == WAIT_OBJECT_0);
    CHECK(DeleteBeneath(root.get(), name.c_str()));
    CHECK_FALSE(std::filesystem::exists(program));
}
