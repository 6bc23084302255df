#pragma once

#include <filesystem>

namespace conformance {

// Makes link a link to the folder target as an unelevated program of the
// user can: on Windows a junction (a mount point reparse point, set with
// FSCTL_SET_REPARSE_POINT), on the simulated machine a symbolic link.
// False with the error in GetLastError on Windows.
bool makeFolderLink(const std::filesystem::path &link, const std::filesystem::path &target);

} // namespace conformance
