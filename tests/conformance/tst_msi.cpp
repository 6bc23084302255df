#include "tests/conformance/conformance.h"

#include "platform/environment.h"
#include "platform/msi.h"

#include <filesystem>
#include <string>

using namespace platform;

namespace {

// A product code that no machine holds.
constexpr const WCHAR *unknownProduct = u"{0D5F7E4B-3C2A-4B19-9E8D-7A6C5B4F3E21}";

} // namespace

TEST_CASE("the Windows Installer: unknown products and malformed product codes")
{
    CHECK(MsiQueryProductStateW(unknownProduct) == INSTALLSTATE_UNKNOWN);
    CHECK(MsiQueryProductStateW(u"not a product code") == INSTALLSTATE_INVALIDARG);
    CHECK(MsiQueryProductStateW(u"0D5F7E4B-3C2A-4B19-9E8D-7A6C5B4F3E21")
          == INSTALLSTATE_INVALIDARG);

    WCHAR value[64] = { u'x' };
    DWORD size = 64;
    CHECK(MsiGetProductInfoW(unknownProduct, INSTALLPROPERTY_PRODUCTNAME, value, &size)
          == ERROR_UNKNOWN_PRODUCT);
    CHECK(MsiGetProductInfoW(unknownProduct, INSTALLPROPERTY_VERSIONSTRING, nullptr, &size)
          == ERROR_UNKNOWN_PRODUCT);
    CHECK(MsiGetProductInfoW(u"not a product code", INSTALLPROPERTY_PRODUCTNAME, value, &size)
          == ERROR_INVALID_PARAMETER);
    CHECK(MsiGetProductInfoW(unknownProduct, nullptr, value, &size) == ERROR_INVALID_PARAMETER);
    // A buffer whose size is not told.
    CHECK(MsiGetProductInfoW(unknownProduct, INSTALLPROPERTY_PRODUCTNAME, value, nullptr)
          == ERROR_INVALID_PARAMETER);
}

TEST_CASE("the system folder: sizes, and a folder that is there")
{
    WCHAR folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    REQUIRE(length > 0);
    REQUIRE(length < MAX_PATH);
    CHECK(folder[length] == u'\0');
    const std::u16string path(folder, length);
    CHECK(std::filesystem::is_directory(std::filesystem::path(path)));
    // Windows keeps msiexec.exe there; the simulation's is built in.
    if (!conformance::onSimulation())
        CHECK(std::filesystem::is_regular_file(std::filesystem::path(path + u"\\msiexec.exe")));

    WCHAR small[4] = {};
    CHECK(GetSystemDirectoryW(small, 4) == length + 1);
    CHECK(GetSystemDirectoryW(nullptr, 0) == length + 1);
}
