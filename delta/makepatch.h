#pragma once

#include <QByteArray>

namespace Delta {

// The patch that makes target from base in zstd's "--patch-from" form
// (delta/zstdpatch.h): compressed at the level given (1 to 19) with base as
// its prefix (ZSTD_CCtx_refPrefix), long-distance matching and a window
// that reaches back over both files, so that `zstd -d --long=N
// --patch-from=OLD PATCH` reads it too. Empty when zstd fails or a file is
// larger than maxPatchedFileSize.
QByteArray makePatch(const QByteArray &base, const QByteArray &target, int level = 19);

} // namespace Delta
