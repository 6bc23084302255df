#pragma once

#include "tests/zstd/patchinputs.h"

namespace zstdpatch {

// patch.zst, built into the program (so that it needs no file at run time,
// under Wine neither).
[[nodiscard]] Bytes patchFrame();

} // namespace zstdpatch
