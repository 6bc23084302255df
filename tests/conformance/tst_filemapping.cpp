#include "tests/conformance/conformance.h"

#include "platform/filemapping.h"
#include "platform/files.h"
#include "platform/handle.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

using namespace platform;
using conformance::lastError;

namespace {

std::string readText(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// A folder of the suite's own to work beneath.
struct Folder
{
    explicit Folder(const std::string &name)
        : path(conformance::freshFolder(name))
        , root(OpenFolderForWorkBeneath(path.u16string().c_str()))
    {
        REQUIRE(root);
    }
    const std::filesystem::path path;
    UniqueHandle root;
};

// Bytes of a file written through a view, each telling its place.
char patternAt(std::size_t index)
{
    return char('a' + index * 7 % 26);
}

// The resident kilobytes of the mapping that holds address, from the
// simulated machine's /proc/self/smaps.
long residentKib(const void *address)
{
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> start >> dash >> end && dash == '-') {
            inside = start <= at && at < end;
            continue;
        }
        if (inside && line.compare(0, 4, "Rss:") == 0)
            return std::stol(line.substr(4));
    }
    return -1;
}

} // namespace

TEST_CASE("a file is read through a view, which outlives its mapping's handle")
{
    Folder folder("mapping-read");
    std::ofstream(folder.path / "base.dll", std::ios::binary) << "0123456789";
    UniqueHandle file(OpenFileBeneath(folder.root.get(), u"base.dll", GENERIC_READ));
    REQUIRE(file);
    UniqueHandle mapping(CreateFileMappingW(file.get(), PAGE_READONLY, 0));
    REQUIRE(mapping);
    // A read-only mapping gives no view to write through.
    CHECK(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0) == nullptr);
    const auto *view = static_cast<const char *>(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0));
    REQUIRE(view != nullptr);
    mapping.reset();
    CHECK(std::string(view, 10) == "0123456789");
    // Released pages come back as they were when they are read again.
    VirtualUnlock(const_cast<char *>(view), 10);
    CHECK(std::string(view, 10) == "0123456789");
    CHECK(UnmapViewOfFile(view));
    CHECK_FALSE(UnmapViewOfFile(view));

    // A file opened for reading cannot be mapped for writing.
    CHECK(CreateFileMappingW(file.get(), PAGE_READWRITE, 0) == nullptr);
    CHECK(lastError() == ERROR_ACCESS_DENIED);
}

TEST_CASE("a new file takes the mapping's size and what is written through its view")
{
    Folder folder("mapping-write");
    UniqueHandle file(CreateFileBeneath(folder.root.get(), u"program.exe"));
    REQUIRE(file);
    // An empty file has nothing to map.
    CHECK(CreateFileMappingW(file.get(), PAGE_READONLY, 0) == nullptr);
    CHECK(lastError() == ERROR_FILE_INVALID);

    constexpr std::size_t size = 300000;
    UniqueHandle mapping(CreateFileMappingW(file.get(), PAGE_READWRITE, size));
    REQUIRE(mapping);
    LONGLONG fileSize = 0;
    CHECK(GetFileSizeEx(file.get(), &fileSize));
    CHECK(fileSize == LONGLONG(size));
    auto *view = static_cast<char *>(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0));
    REQUIRE(view != nullptr);
    for (std::size_t i = 0; i < size; ++i) {
        view[i] = patternAt(i);
        // Written pages given up on the way are kept, and read back.
        if (i % 65536 == 65535)
            VirtualUnlock(view, i);
    }
    bool same = true;
    for (std::size_t i = 0; i < size; ++i)
        same = same && view[i] == patternAt(i);
    CHECK(same);
    CHECK(FlushViewOfFile(view, 0));
    CHECK(UnmapViewOfFile(view));
    mapping.reset();

    // The file's own handle reads what the view wrote.
    CHECK(SetFilePointerEx(file.get(), 0, nullptr, FILE_BEGIN));
    std::string read(size, '\0');
    DWORD count = 0;
    CHECK(ReadFile(file.get(), read.data(), DWORD(size), &count));
    CHECK(count == DWORD(size));
    CHECK(FlushFileBuffers(file.get()));
    file.reset();
    const std::string onDisk = readText(folder.path / "program.exe");
    CHECK(onDisk == read);
    CHECK(onDisk.size() == size);
    CHECK(onDisk.substr(size - 3) == std::string { patternAt(size - 3), patternAt(size - 2),
                                                   patternAt(size - 1) });
}

TEST_CASE("released pages of a view leave the process's resident memory"
          * doctest::skip(!conformance::onSimulation()))
{
    // Windows keeps them in its cache, out of the working set; Wine does not
    // release them at all.
    Folder folder("mapping-release");
    constexpr std::size_t size = 8 * 1024 * 1024;
    UniqueHandle file(CreateFileBeneath(folder.root.get(), u"big.dat"));
    REQUIRE(file);
    UniqueHandle mapping(CreateFileMappingW(file.get(), PAGE_READWRITE, size));
    REQUIRE(mapping);
    auto *view = static_cast<char *>(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0));
    REQUIRE(view != nullptr);
    std::memset(view, 'x', size);
    CHECK(residentKib(view) >= long(size / 1024));
    VirtualUnlock(view, size);
    CHECK(residentKib(view) < 64);
    CHECK(view[size / 2] == 'x');
    CHECK(UnmapViewOfFile(view));
    // Memory that is no view is left alone.
    char own[4096];
    std::memset(own, 'y', sizeof own);
    VirtualUnlock(own, sizeof own);
    CHECK(own[100] == 'y');
}
