/*
 * Makes a directory symbolic link; the error_code overload reports failure without throwing an
 * exception.
 */
#include "tests/conformance/folderlink.h"

namespace conformance {

bool makeFolderLink(const std::filesystem::path &link, const std::filesystem::path &target)
{
    std::error_code error;
    std::filesystem::create_directory_symlink(target, link, error);
    return !error;
}

} // namespace conformance
