#include "tests/conformance/conformance.h"

#include "platform/shelllink.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

using namespace platform;

namespace {

std::vector<char> fileBytes(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(file), {});
}

bool contains(const std::vector<char> &data, const std::u16string &text)
{
    std::string little;
    for (const char16_t unit : text) {
        little.push_back(char(unit & 0xFF));
        little.push_back(char(unit >> 8));
    }
    return std::search(data.begin(), data.end(), little.begin(), little.end()) != data.end();
}

// COM for the calling thread while the object lives.
class ComScope
{
public:
    ComScope() { REQUIRE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    ~ComScope() { CoUninitialize(); }
};

} // namespace

TEST_CASE("COM is initialised per thread and per model")
{
    std::thread([] {
        ComPtr<IShellLinkW> link;
        CHECK(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                               link.put())
              == CO_E_NOTINITIALIZED);
        CHECK_FALSE(link);
        CHECK(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) == S_OK);
        CHECK(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) == S_FALSE);
        CHECK(CoInitializeEx(nullptr, COINIT_MULTITHREADED) == RPC_E_CHANGED_MODE);
        CoUninitialize();
        CoUninitialize();
    }).join();
}

TEST_CASE("a shell link is saved as a link file that names its target")
{
    ComScope com;
    const std::filesystem::path folder = conformance::freshFolder("links");
    const std::u16string target = conformance::helperProgram().u16string();
    const std::u16string description = u"Quarv conformance link";

    ComPtr<IShellLinkW> link;
    REQUIRE(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                             link.put())
            == S_OK);
    CHECK(link->SetPath(target.c_str()) == S_OK);
    CHECK(link->SetDescription(description.c_str()) == S_OK);
    CHECK(link->SetIconLocation(target.c_str(), 0) == S_OK);
    ComPtr<IPersistFile> file;
    REQUIRE(link->QueryInterface(IID_IPersistFile, file.put()) == S_OK);
    ComPtr<IUnknown> other;
    CHECK(link->QueryInterface(IID_IUnknown, other.put()) == S_OK);
    CHECK(link->QueryInterface(CLSID_ShellLink, other.put()) == E_NOINTERFACE);
    CHECK_FALSE(other);

    const std::filesystem::path linkPath = folder / "Quarv.lnk";
    REQUIRE(file->Save(linkPath.u16string().c_str(), TRUE) == S_OK);
    const std::vector<char> data = fileBytes(linkPath);
    REQUIRE(data.size() > 0x4C);
    // The header: its size, then the ShellLink class id.
    CHECK(data[0] == 0x4C);
    CHECK(data[4] == 0x01);
    CHECK(data[5] == 0x14);
    CHECK(data[6] == 0x02);
    CHECK(contains(data, description));

    // Saving again replaces the file; a null name is the remembered one.
    CHECK(link->SetDescription(u"Replaced") == S_OK);
    CHECK(file->Save(nullptr, FALSE) == S_OK);
    CHECK(contains(fileBytes(linkPath), u"Replaced"));

    const std::filesystem::path missing = folder / "missing" / "Quarv.lnk";
    CHECK(file->Save(missing.u16string().c_str(), FALSE)
          == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    CHECK_FALSE(std::filesystem::exists(missing));

    // Left in the working folder for lnkinfo (check_lnkinfo.cmake).
    CHECK(link->SetDescription(description.c_str()) == S_OK);
    const std::filesystem::path kept = std::filesystem::current_path() / "conformance.lnk";
    CHECK(file->Save(kept.u16string().c_str(), FALSE) == S_OK);
}

TEST_CASE("classes other than ShellLink are not offered")
{
    ComScope com;
    ComPtr<IUnknown> object;
    CHECK(CoCreateInstance(IID_IShellLinkW, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                           object.put())
          == REGDB_E_CLASSNOTREG);
    CHECK_FALSE(object);
}

TEST_CASE("a change notification for a path returns at once")
{
    const std::u16string path = (conformance::freshFolder("notify") / "Quarv.lnk").u16string();
    SHChangeNotify(SHCNE_DELETE, SHCNF_PATHW | SHCNF_FLUSHNOWAIT, path.c_str(), nullptr);
}
