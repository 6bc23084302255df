#include "tests/conformance/conformance.h"
#include "tests/conformance/folderlink.h"

#include "platform/files.h"
#include "platform/handle.h"

#include <fstream>
#include <string>

using namespace platform;
using conformance::lastError;

namespace {

// The stream is a temporary, so the file is flushed and closed when the statement ends and cannot
// block the next call.
void writeText(const std::filesystem::path &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Reads from the current position to the end and leaves the position there, which callers rely on.
// The tiny buffer forces several reads: ten bytes come as 3, 3, 3 and 1, and then a successful
// read of 0 ends the loop.
std::string readAll(HANDLE file)
{
    std::string text;
    char buffer[3];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read) && read > 0)
        text.append(buffer, read);
    return text;
}

bool hasAttribute(HANDLE root, const char16_t *relativePath, DWORD attribute)
{
    // INVALID_FILE_ATTRIBUTES has all bits set, so without its own check a missing file would seem
    // to have the attribute.
    const DWORD attributes = GetFileAttributesBeneath(root, relativePath);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & attribute) != 0;
}

// A folder to work beneath, with a folder outside it that a link leads to.
struct Beneath
{
    explicit Beneath(const std::string &name)
        : base(conformance::freshFolder(name))
        , rootPath(base / "root")
        , outside(base / "outside")
    {
        std::filesystem::create_directories(rootPath);
        std::filesystem::create_directories(outside);
        // This file is the witness: cases that try to leave the root read it again at the end to
        // see that it is untouched.
        writeText(outside / "kept.txt", "outside");
        root.reset(OpenFolderForWorkBeneath(rootPath.u16string().c_str()));
        REQUIRE(root);
    }
    // Declared before the two paths because members are initialized in this order and both are
    // built from it.
    const std::filesystem::path base;
    const std::filesystem::path rootPath;
    const std::filesystem::path outside;
    // Declared last, so the folder is closed before the paths go.
    UniqueHandle root;
};

} // namespace

TEST_CASE("a file opened denying writes reads whole and cannot be deleted while open")
{
    Beneath place("files-deny");
    writeText(place.rootPath / "package.zip", "0123456789");
    UniqueHandle package(OpenFileDenyingWrites((place.rootPath / "package.zip").u16string().c_str()));
    REQUIRE(package);

    LONGLONG size = 0;
    CHECK(GetFileSizeEx(package.get(), &size));
    CHECK(size == 10);
    CHECK(readAll(package.get()) == "0123456789");
    // Starts at a value that no successful seek gives, so the check shows that the call wrote it.
    // Four bytes back from the end of ten is position 6.
    LONGLONG position = -1;
    // The reads above left the position at the end, so this also shows that the handle can be read
    // again.
    CHECK(SetFilePointerEx(package.get(), -4, &position, FILE_END));
    CHECK(position == 6);
    CHECK(readAll(package.get()) == "6789");

    // The refusal comes from the open handle alone: the same call succeeds once the handle is
    // reset.
    CHECK_FALSE(DeleteBeneath(place.root.get(), u"package.zip"));
    CHECK(lastError() == ERROR_SHARING_VIOLATION);
    CHECK(readText(place.rootPath / "package.zip") == "0123456789");
    package.reset();
    CHECK(DeleteBeneath(place.root.get(), u"package.zip"));
    CHECK_FALSE(std::filesystem::exists(place.rootPath / "package.zip"));

    CHECK(OpenFileDenyingWrites((place.rootPath / "missing.zip").u16string().c_str())
          == INVALID_HANDLE_VALUE);
    CHECK(lastError() == ERROR_FILE_NOT_FOUND);
    // A folder is refused with another code than a missing file, so callers can tell the two
    // apart.
    CHECK(OpenFileDenyingWrites(place.rootPath.u16string().c_str()) == INVALID_HANDLE_VALUE);
    CHECK(lastError() == ERROR_ACCESS_DENIED);
}

TEST_CASE("files and folders are made, given permissions and deleted beneath a folder")
{
    Beneath place("files-make");
    // Both levels are made in one call, since a does not exist yet.
    UniqueHandle folder(CreateFolderBeneath(place.root.get(), u"a/b"));
    REQUIRE(folder);
    CHECK(std::filesystem::is_directory(place.rootPath / "a" / "b"));
    CHECK(SetFilePermissions(folder.get(), 0755));
    // On Windows an open folder handle keeps it from being deleted.
    folder.reset();
    // An existing folder opens again.
    CHECK(UniqueHandle(CreateFolderBeneath(place.root.get(), u"a\\b")));

    UniqueHandle file(CreateFileBeneath(place.root.get(), u"a/b/file.txt"));
    REQUIRE(file);
    DWORD written = 0;
    CHECK(WriteFile(file.get(), "data", 4, &written));
    CHECK(written == 4);
    // Taking the write permission from everybody shows up as the read-only attribute checked
    // below. The handle was opened before and is not needed for writing again.
    CHECK(SetFilePermissions(file.get(), 0444));
    file.reset();
    CHECK(readText(place.rootPath / "a" / "b" / "file.txt") == "data");
    CHECK(hasAttribute(place.root.get(), u"a/b/file.txt", FILE_ATTRIBUTE_READONLY));
    CHECK(hasAttribute(place.root.get(), u"a/b", FILE_ATTRIBUTE_DIRECTORY));

    // CreateFileBeneath makes new files only; an existing one is neither opened nor emptied.
    CHECK(CreateFileBeneath(place.root.get(), u"a/b/file.txt") == INVALID_HANDLE_VALUE);
    CHECK(lastError() == ERROR_FILE_EXISTS);
    // Unlike CreateFolderBeneath, it does not make the folders on the way.
    CHECK(CreateFileBeneath(place.root.get(), u"a/missing/file.txt") == INVALID_HANDLE_VALUE);
    CHECK(lastError() == ERROR_PATH_NOT_FOUND);
    // A file in the place of the last folder gives a different code from a file in the middle of
    // the path, as the next check shows.
    CHECK(CreateFolderBeneath(place.root.get(), u"a/b/file.txt") == INVALID_HANDLE_VALUE);
    CHECK(lastError() == ERROR_ALREADY_EXISTS);
    CHECK(CreateFileBeneath(place.root.get(), u"a/b/file.txt/x") == INVALID_HANDLE_VALUE);
    CHECK(lastError() == ERROR_DIRECTORY);

    // Deletion does not descend into folders, so contents have to go first.
    CHECK_FALSE(DeleteBeneath(place.root.get(), u"a/b"));
    CHECK(lastError() == ERROR_DIR_NOT_EMPTY);
    // A read-only file goes too.
    CHECK(DeleteBeneath(place.root.get(), u"a/b/file.txt"));
    CHECK(DeleteBeneath(place.root.get(), u"a/b"));
    CHECK_FALSE(std::filesystem::exists(place.rootPath / "a" / "b"));
    // The folder a is still there and only the last part is missing, so this is file not found and
    // not path not found.
    CHECK(GetFileAttributesBeneath(place.root.get(), u"a/b") == INVALID_FILE_ATTRIBUTES);
    CHECK(lastError() == ERROR_FILE_NOT_FOUND);
    CHECK_FALSE(DeleteBeneath(place.root.get(), u"a/b"));
    CHECK(lastError() == ERROR_FILE_NOT_FOUND);
}

TEST_CASE("an existing file opened beneath a folder is read and written in place")
{
    Beneath place("files-open");
    // The returned handle is a temporary and closes at the end of the statement, so only the
    // folder remains.
    REQUIRE(UniqueHandle(CreateFolderBeneath(place.root.get(), u"a")));
    writeText(place.rootPath / "a" / "download.part", "0123456789");
    {
        UniqueHandle file(OpenFileBeneath(place.root.get(), u"a/download.part",
                                          GENERIC_READ | GENERIC_WRITE));
        REQUIRE(file);
        // Opening must not empty the file, and reading it whole leaves the position at its end.
        // The write that follows therefore appends ab, and after the seek to 0 the X replaces the
        // first digit, giving X123456789ab.
        CHECK(readAll(file.get()) == "0123456789");
        DWORD written = 0;
        CHECK(WriteFile(file.get(), "ab", 2, &written));
        CHECK(SetFilePointerEx(file.get(), 0, nullptr, FILE_BEGIN));
        CHECK(WriteFile(file.get(), "X", 1, &written));
        // Nobody deletes it while it is open.
        CHECK_FALSE(DeleteBeneath(place.root.get(), u"a/download.part"));
        CHECK(lastError() == ERROR_SHARING_VIOLATION);
    }
    CHECK(readText(place.rootPath / "a" / "download.part") == "X123456789ab");
    {
        UniqueHandle reader(OpenFileBeneath(place.root.get(), u"a/download.part", GENERIC_READ));
        REQUIRE(reader);
        DWORD written = 0;
        // The handle was opened for reading only, so the write has to fail even though the file
        // itself is writable.
        CHECK_FALSE(WriteFile(reader.get(), "Y", 1, &written));
    }
    CHECK(readText(place.rootPath / "a" / "download.part") == "X123456789ab");

    CHECK(OpenFileBeneath(place.root.get(), u"a/missing", GENERIC_READ) == INVALID_HANDLE_VALUE);
    CHECK(lastError() == ERROR_FILE_NOT_FOUND);
    CHECK(OpenFileBeneath(place.root.get(), u"a", GENERIC_READ) == INVALID_HANDLE_VALUE);
    CHECK(lastError() == ERROR_ACCESS_DENIED);
    // The file exists, so the refusal is about the form of the name and not about what it leads
    // to.
    CHECK(OpenFileBeneath(place.root.get(), u"../outside/kept.txt", GENERIC_READ)
          == INVALID_HANDLE_VALUE);
    CHECK(lastError() == ERROR_INVALID_NAME);
}

TEST_CASE("a file written under a passing name takes the place of another whole")
{
    Beneath place("files-move");
    REQUIRE(UniqueHandle(CreateFolderBeneath(place.root.get(), u"a/b")));
    writeText(place.rootPath / "a" / "b" / "program.exe", "old");
    writeText(place.rootPath / "a" / "b" / "program.exe.new", "new");

    // The target exists, so this is a replacement; afterwards the old content and the passing name
    // are both gone.
    CHECK(MoveFileBeneath(place.root.get(), u"a/b/program.exe.new", u"a/b/program.exe"));
    CHECK(readText(place.rootPath / "a" / "b" / "program.exe") == "new");
    CHECK_FALSE(std::filesystem::exists(place.rootPath / "a" / "b" / "program.exe.new"));
    // Into another folder below the root, where nothing is yet.
    CHECK(MoveFileBeneath(place.root.get(), u"a/b/program.exe", u"a/program.exe"));
    CHECK(readText(place.rootPath / "a" / "program.exe") == "new");

    CHECK_FALSE(MoveFileBeneath(place.root.get(), u"a/missing", u"a/x"));
    CHECK(lastError() == ERROR_FILE_NOT_FOUND);
    // Only files are moved: a folder is refused as the source and, in the check after it, as the
    // target, where it must not be replaced.
    CHECK_FALSE(MoveFileBeneath(place.root.get(), u"a/b", u"a/x"));
    CHECK(lastError() == ERROR_ACCESS_DENIED);
    CHECK_FALSE(MoveFileBeneath(place.root.get(), u"a/program.exe", u"a/b"));
    CHECK(lastError() == ERROR_ACCESS_DENIED);
    CHECK_FALSE(MoveFileBeneath(place.root.get(), u"a/program.exe", u"../outside/kept.txt"));
    CHECK(lastError() == ERROR_INVALID_NAME);

    // A file that is read through a handle denying writes stays as it is.
    writeText(place.rootPath / "a" / "next", "next");
    {
        UniqueHandle reader(OpenFileDenyingWrites((place.rootPath / "a" / "program.exe").u16string().c_str()));
        REQUIRE(reader);
        // Replacing an open file gives access denied, where deleting one gives a sharing
        // violation.
        CHECK_FALSE(MoveFileBeneath(place.root.get(), u"a/next", u"a/program.exe"));
        CHECK(lastError() == ERROR_ACCESS_DENIED);
        // The reader still gets the old content from its handle, so a file being read cannot
        // change underneath it.
        CHECK(readAll(reader.get()) == "new");
    }
    CHECK(readText(place.rootPath / "a" / "program.exe") == "new");
    CHECK(readText(place.outside / "kept.txt") == "outside");
}

TEST_CASE("a folder takes a new name whole, only where nothing is")
{
    Beneath place("files-move-folder");
    REQUIRE(UniqueHandle(CreateFolderBeneath(place.root.get(), u"a/.staging-2.0.0/lib")));
    writeText(place.rootPath / "a" / ".staging-2.0.0" / "lib" / "core.dll", "core");
    REQUIRE(UniqueHandle(CreateFolderBeneath(place.root.get(), u"a/1.0.0")));

    CHECK(MoveFolderBeneath(place.root.get(), u"a/.staging-2.0.0", u"a/2.0.0"));
    CHECK(readText(place.rootPath / "a" / "2.0.0" / "lib" / "core.dll") == "core");
    CHECK_FALSE(std::filesystem::exists(place.rootPath / "a" / ".staging-2.0.0"));

    // Nothing is replaced: a folder or a file at the new name stays.
    CHECK_FALSE(MoveFolderBeneath(place.root.get(), u"a/2.0.0", u"a/1.0.0"));
    CHECK(lastError() == ERROR_ALREADY_EXISTS);
    writeText(place.rootPath / "a" / "file", "file");
    CHECK_FALSE(MoveFolderBeneath(place.root.get(), u"a/2.0.0", u"a/file"));
    CHECK(lastError() == ERROR_ALREADY_EXISTS);
    CHECK(readText(place.rootPath / "a" / "2.0.0" / "lib" / "core.dll") == "core");
    // Only folders.
    CHECK_FALSE(MoveFolderBeneath(place.root.get(), u"a/file", u"a/moved"));
    CHECK(lastError() == ERROR_DIRECTORY);
    CHECK_FALSE(MoveFolderBeneath(place.root.get(), u"a/missing", u"a/moved"));
    CHECK(lastError() == ERROR_FILE_NOT_FOUND);
    CHECK_FALSE(MoveFolderBeneath(place.root.get(), u"a/2.0.0", u"../outside/2.0.0"));
    CHECK(lastError() == ERROR_INVALID_NAME);
    CHECK(readText(place.outside / "kept.txt") == "outside");
}

TEST_CASE("a written file is flushed to the disk")
{
    Beneath place("files-flush");
    UniqueHandle file(CreateFileBeneath(place.root.get(), u"written.txt"));
    REQUIRE(file);
    DWORD written = 0;
    CHECK(WriteFile(file.get(), "data", 4, &written));
    CHECK(FlushFileBuffers(file.get()));
    file.reset();
    CHECK(readText(place.rootPath / "written.txt") == "data");
}

// Windows gives no unelevated program a flush of the whole volume, and
// documents its volume flush for open files only: there every file is
// flushed itself. The simulation flushes its file system at once (syncfs).
TEST_CASE("a folder's volume is flushed at once only on the simulation")
{
    Beneath place("volume-flush");
    const UniqueHandle volume(OpenVolumeForFlushing(place.root.get()));
    if (conformance::onSimulation()) {
        REQUIRE(volume);
        CHECK(FlushFileBuffers(volume.get()));
    } else {
        CHECK_FALSE(volume);
        CHECK(lastError() == ERROR_NOT_SUPPORTED);
    }
}

TEST_CASE("names that would leave the folder are refused")
{
    Beneath place("files-names");
    // Empty names, absolute paths, empty parts and the parts . and .. are refused by their form.
    // The folder a does not exist here, yet a/../../x gives an invalid name and not a missing
    // path, so the name is judged before anything is looked up.
    for (const char16_t *name : { u"", u"..", u"../outside/x", u"a/../../x", u"/x", u"a//b", u"./x",
                                  u"a/." }) {
        // Narrowing each character is enough for a failure message because the names are plain
        // ASCII.
        CAPTURE(std::string(name, name + std::char_traits<char16_t>::length(name)));
        CHECK(CreateFileBeneath(place.root.get(), name) == INVALID_HANDLE_VALUE);
        CHECK(lastError() == ERROR_INVALID_NAME);
        CHECK(CreateFolderBeneath(place.root.get(), name) == INVALID_HANDLE_VALUE);
        CHECK(lastError() == ERROR_INVALID_NAME);
        CHECK_FALSE(DeleteBeneath(place.root.get(), name));
        CHECK(lastError() == ERROR_INVALID_NAME);
    }
    CHECK(readText(place.outside / "kept.txt") == "outside");
}

TEST_CASE("a link to a folder outside is never followed, and deleted as a link")
{
    Beneath place("files-link");
    REQUIRE(UniqueHandle(CreateFolderBeneath(place.root.get(), u"a")));
    if (!conformance::makeFolderLink(place.rootPath / "a" / "out", place.outside)) {
        // Wine 8 has no reparse points: FSCTL_SET_REPARSE_POINT gives
        // ERROR_NOT_SUPPORTED (50). Windows makes the junction.
        REQUIRE(conformance::underWine());
        REQUIRE(lastError() == 50);
        MESSAGE("Wine cannot make a junction; the case runs on Windows and the simulation");
        return;
    }

    CHECK(hasAttribute(place.root.get(), u"a/out", FILE_ATTRIBUTE_REPARSE_POINT));
    CHECK(CreateFileBeneath(place.root.get(), u"a/out/new.txt") == INVALID_HANDLE_VALUE);
    CHECK(lastError() == ERROR_REPARSE_POINT_ENCOUNTERED);
    CHECK(CreateFolderBeneath(place.root.get(), u"a/out/new") == INVALID_HANDLE_VALUE);
    CHECK(lastError() == ERROR_REPARSE_POINT_ENCOUNTERED);
    CHECK(CreateFolderBeneath(place.root.get(), u"a/out") == INVALID_HANDLE_VALUE);
    CHECK(lastError() == ERROR_ALREADY_EXISTS);
    CHECK(CreateFileBeneath(place.root.get(), u"a/out") == INVALID_HANDLE_VALUE);
    CHECK(lastError() == ERROR_FILE_EXISTS);
    CHECK(GetFileAttributesBeneath(place.root.get(), u"a/out/kept.txt") == INVALID_FILE_ATTRIBUTES);
    CHECK(lastError() == ERROR_REPARSE_POINT_ENCOUNTERED);
    CHECK_FALSE(DeleteBeneath(place.root.get(), u"a/out/kept.txt"));
    CHECK(lastError() == ERROR_REPARSE_POINT_ENCOUNTERED);
    CHECK(OpenFolderForWorkBeneath((place.rootPath / "a" / "out").u16string().c_str())
          == INVALID_HANDLE_VALUE);
    CHECK(lastError() == ERROR_REPARSE_POINT_ENCOUNTERED);
    writeText(place.rootPath / "a" / "file", "inside");
    CHECK_FALSE(MoveFileBeneath(place.root.get(), u"a/file", u"a/out/kept.txt"));
    CHECK(lastError() == ERROR_REPARSE_POINT_ENCOUNTERED);
    CHECK_FALSE(MoveFileBeneath(place.root.get(), u"a/out", u"a/moved"));
    CHECK(lastError() == ERROR_REPARSE_POINT_ENCOUNTERED);
    CHECK_FALSE(MoveFolderBeneath(place.root.get(), u"a/out", u"a/moved"));
    CHECK(lastError() == ERROR_REPARSE_POINT_ENCOUNTERED);
    CHECK(OpenFileBeneath(place.root.get(), u"a/out/kept.txt", GENERIC_READ | GENERIC_WRITE)
          == INVALID_HANDLE_VALUE);
    CHECK(lastError() == ERROR_REPARSE_POINT_ENCOUNTERED);

    CHECK(DeleteBeneath(place.root.get(), u"a/out"));
    CHECK_FALSE(std::filesystem::exists(std::filesystem::symlink_status(place.rootPath / "a" / "out")));
    CHECK(readText(place.outside / "kept.txt") == "outside");
    CHECK(!std::filesystem::exists(place.outside / "new.txt"));
    CHECK(!std::filesystem::exists(place.outside / "new"));
}

TEST_CASE("a link made beneath a folder keeps its target as given")
{
    Beneath place("files-symlink");
    REQUIRE(UniqueHandle(CreateFolderBeneath(place.root.get(), u"lib")));
    // The target contains .. and is accepted, though such a name is refused for the link's own
    // path: it is stored text, and following the link is what the other calls refuse. Read from
    // the folder lib, it leads back to lib.
    if (!CreateSymbolicLinkBeneath(place.root.get(), u"lib/current", u"../lib")) {
        // Windows without the privilege or developer mode.
        REQUIRE(lastError() == ERROR_PRIVILEGE_NOT_HELD);
        return;
    }
    // Success alone does not show that a link exists here, so its attributes are asked before the
    // checks go on.
    if (conformance::underWine()
        && GetFileAttributesBeneath(place.root.get(), u"lib/current") == INVALID_FILE_ATTRIBUTES) {
        // Wine 8's CreateSymbolicLinkW succeeds and makes nothing.
        MESSAGE("Wine cannot make a symbolic link; the case runs on Windows and the simulation");
        return;
    }
    CHECK(hasAttribute(place.root.get(), u"lib/current", FILE_ATTRIBUTE_REPARSE_POINT));
    CHECK_FALSE(CreateSymbolicLinkBeneath(place.root.get(), u"lib/current", u"x"));
    CHECK(lastError() == ERROR_ALREADY_EXISTS);
    // The link leads to a folder inside the root and is refused all the same: the rule is about
    // links, not about where they lead.
    CHECK(CreateFileBeneath(place.root.get(), u"lib/current/file") == INVALID_HANDLE_VALUE);
    CHECK(lastError() == ERROR_REPARSE_POINT_ENCOUNTERED);
    CHECK(DeleteBeneath(place.root.get(), u"lib/current"));
    // The link's target is this very folder, so a deletion that followed the link would have hit
    // it.
    CHECK(std::filesystem::is_directory(place.rootPath / "lib"));
}
