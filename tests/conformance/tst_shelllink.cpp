/*
 * Checks COM start-up per thread, the ShellLink object and the shell's change notification. A link
 * is filled in through IShellLinkW and saved through the same object's IPersistStream into a
 * MemoryStream, whose bytes are then searched and written out as a link file. ComScope has to be
 * declared before any ComPtr in a case: locals are destroyed in reverse order, so the interfaces
 * are released before COM shuts down.
 */
#include "tests/conformance/conformance.h"

#include "platform/shelllink.h"

#include <algorithm>
#include <fstream>
#include <thread>
#include <vector>

using namespace platform;

namespace {

// Looks for the text as UTF-16 with the low byte first, so Q becomes 0x51 0x00. A match may begin
// at any byte, as strings in the file need not be aligned.
bool contains(const std::vector<char> &data, const std::u16string &text)
{
    std::string little;
    for (const char16_t unit : text) {
        little.push_back(char(unit & 0xFF));
        little.push_back(char(unit >> 8));
    }
    return std::search(data.begin(), data.end(), little.begin(), little.end()) != data.end();
}

// The caller's stream: bytes kept in memory, or refused after a limit.
class MemoryStream final : public IStream
{
public:
    explicit MemoryStream(size_t limit = SIZE_MAX)
        : m_limit(limit)
    { }
    HRESULT QueryInterface(REFIID riid, void **ppvObject) override
    {
        *ppvObject = riid == IID_IUnknown || riid == IID_IStream ? this : nullptr;
        return *ppvObject ? S_OK : E_NOINTERFACE;
    }
    // The object lives on the test's stack, so nothing is counted and Release deletes nothing. It
    // must outlive every use of the pointer handed out.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT Write(const void *pv, ULONG cb, ULONG *pcbWritten) override
    {
        // Takes what still fits: with a limit of 16 and 10 bytes held, a write of 10 stores 6 and
        // returns STG_E_MEDIUMFULL. The size never passes the limit, so the subtraction cannot
        // wrap.
        const size_t taken = std::min<size_t>(cb, m_limit - bytes.size());
        bytes.insert(bytes.end(), static_cast<const char *>(pv), static_cast<const char *>(pv) + taken);
        if (pcbWritten)
            *pcbWritten = ULONG(taken);
        return taken == cb ? S_OK : STG_E_MEDIUMFULL;
    }
    std::vector<char> bytes;

private:
    const size_t m_limit;
};

void writeFile(const std::filesystem::path &path, const std::vector<char> &bytes)
{
    // Without the binary flag Windows would put a carriage return before each 0x0A byte.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// COM for the calling thread while the object lives.
class ComScope
{
public:
    // Also accepts S_FALSE, for a thread already initialised; that counts too and needs its own
    // CoUninitialize.
    ComScope() { REQUIRE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    ~ComScope() { CoUninitialize(); }
};

} // namespace

TEST_CASE("COM is initialised per thread and per model")
{
    // A new thread has no COM yet, whatever the test's own thread has done, so the first call must
    // fail.
    std::thread([] {
        ComPtr<IShellLinkW> link;
        CHECK(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                               link.put())
              == CO_E_NOTINITIALIZED);
        CHECK_FALSE(link);
        CHECK(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) == S_OK);
        CHECK(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) == S_FALSE);
        CHECK(CoInitializeEx(nullptr, COINIT_MULTITHREADED) == RPC_E_CHANGED_MODE);
        // Two calls for the two that succeeded, S_FALSE included; the refused change of model is
        // not counted.
        CoUninitialize();
        CoUninitialize();
    }).join();
}

TEST_CASE("a shell link is stored into the caller's stream as a link file that names its target")
{
    ComScope com;
    const std::u16string target = conformance::helperProgram().u16string();
    const std::u16string description = u"Quarv conformance link";

    ComPtr<IShellLinkW> link;
    REQUIRE(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                             link.put())
            == S_OK);
    CHECK(link->SetPath(target.c_str()) == S_OK);
    CHECK(link->SetDescription(description.c_str()) == S_OK);
    CHECK(link->SetIconLocation(target.c_str(), 0) == S_OK);
    ComPtr<IPersistStream> persist;
    REQUIRE(link->QueryInterface(IID_IPersistStream, persist.put()) == S_OK);
    ComPtr<IUnknown> other;
    CHECK(link->QueryInterface(IID_IUnknown, other.put()) == S_OK);
    CHECK(link->QueryInterface(CLSID_ShellLink, other.put()) == E_NOINTERFACE);
    CHECK_FALSE(other);

    MemoryStream stream;
    REQUIRE(persist->Save(&stream, TRUE) == S_OK);
    // Refers to the first stream, so the file written at the end carries the original description
    // and not the replacement.
    const std::vector<char> &data = stream.bytes;
    REQUIRE(data.size() > 0x4C);
    // The header: its size, then the ShellLink class id.
    CHECK(data[0] == 0x4C);
    // The class id begins with 0x00021401, stored low byte first: 01, 14, 02.
    CHECK(data[4] == 0x01);
    CHECK(data[5] == 0x14);
    CHECK(data[6] == 0x02);
    CHECK(contains(data, description));

    CHECK(link->SetDescription(u"Replaced") == S_OK);
    MemoryStream again;
    CHECK(persist->Save(&again, FALSE) == S_OK);
    CHECK(contains(again.bytes, u"Replaced"));

    // A stream that refuses bytes fails the save.
    MemoryStream full(16);
    // Sixteen bytes cannot even hold the header of 0x4C, so the save runs out of room however it
    // divides its writes.
    CHECK(FAILED(persist->Save(&full, FALSE)));

    // Left in the working folder for lnkinfo (check_lnkinfo.cmake).
    writeFile(std::filesystem::current_path() / "conformance.lnk", data);
}

TEST_CASE("classes other than ShellLink are not offered")
{
    ComScope com;
    ComPtr<IUnknown> object;
    // An interface id in place of a class id: well formed, but registered for no class.
    CHECK(CoCreateInstance(IID_IShellLinkW, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                           object.put())
          == REGDB_E_CLASSNOTREG);
    CHECK_FALSE(object);
}

TEST_CASE("a change notification for a path returns at once")
{
    const std::u16string path = (conformance::freshFolder("notify") / "Quarv.lnk").u16string();
    // The call returns no result, so the case shows only that it comes back, here for a link that
    // was never created.
    SHChangeNotify(SHCNE_DELETE, SHCNF_PATHW | SHCNF_FLUSHNOWAIT, path.c_str(), nullptr);
}
