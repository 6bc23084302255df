#define DOCTEST_CONFIG_IMPLEMENT
#include "tests/conformance/conformance.h"

#include "platform/modules.h"

#include <random>

namespace conformance {

namespace {
std::filesystem::path suiteProgram;
}

bool onSimulation()
{
    return QUARV_CONFORMANCE_SIMULATION != 0;
}

bool underWine()
{
    // Asked between a call and the check of its error code, so it keeps that.
    const platform::DWORD error = platform::GetLastError();
    static const bool wine = [] {
        const platform::HMODULE ntdll = platform::GetModuleHandleW(u"ntdll");
        return ntdll && platform::GetProcAddress(ntdll, "wine_get_version");
    }();
    platform::SetLastError(error);
    return wine;
}

std::filesystem::path helperProgram(const char *name)
{
    std::filesystem::path helper = suiteProgram;
    helper.replace_filename(name);
    helper.replace_extension(suiteProgram.extension());
    return helper;
}

// The run's own folder below the temporary folder, so that runs side by side
// do not meet; removed when the suite ends.
class ScratchFolder
{
public:
    ScratchFolder()
        : path(std::filesystem::temp_directory_path()
               / ("quarv-conformance-" + std::to_string(std::random_device()())))
    { }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    const std::filesystem::path path;
};

std::filesystem::path freshFolder(const std::string &name)
{
    static const ScratchFolder scratch;
    const std::filesystem::path folder = scratch.path / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

platform::DWORD lastError()
{
    return platform::GetLastError();
}

} // namespace conformance

int main(int argc, char **argv)
{
    conformance::suiteProgram = std::filesystem::absolute(argv[0]).lexically_normal();
    doctest::Context context(argc, argv);
    return context.run();
}
