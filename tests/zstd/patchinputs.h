#pragma once

// The two versions of a file that the frame in patch.zst leads from one to
// the other, made the same way on every machine: a base of bytes that do not
// compress, and a new version with a few bytes overwritten, a block inserted
// and one taken out. Only a patch that refers to the base can be small.

#include <cstdint>
#include <vector>

namespace zstdpatch {

using Bytes = std::vector<std::uint8_t>;

[[nodiscard]] Bytes baseVersion();
[[nodiscard]] Bytes newVersion();

} // namespace zstdpatch
