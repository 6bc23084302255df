// Making patches is the tools' part: the installer, which only applies
// them, links no zstd compressor.
#include "delta/makepatch.h"

#include "delta/deltalist.h"

#include <zstd.h>

#include <memory>

namespace {

// zstd's smallest window.
constexpr int minWindowLog = 10;

// The window that reaches from the end of a file of targetSize back to the
// start of its prefix of baseSize.
int windowLogFor(qint64 baseSize, qint64 targetSize)
{
    const quint64 reach = quint64(baseSize) + quint64(targetSize);
    int log = minWindowLog;
    while (log < 63 && (quint64(1) << log) < reach)
        ++log;
    return log;
}

} // namespace

namespace Delta {

QByteArray makePatch(const QByteArray &base, const QByteArray &target, int level)
{
    if (base.size() > maxPatchedFileSize || target.size() > maxPatchedFileSize)
        return {};
    const std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx *)> context(ZSTD_createCCtx(),
                                                                      ZSTD_freeCCtx);
    if (!context)
        return {};
    const int windowLog = windowLogFor(base.size(), target.size());
    ZSTD_CCtx *c = context.get();
    if (ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level))
        || ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, windowLog))
        || ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1))
        || ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1))
        || ZSTD_isError(ZSTD_CCtx_refPrefix(c, base.constData(), size_t(base.size()))))
        return {};
    QByteArray patch(int(ZSTD_compressBound(size_t(target.size()))), Qt::Uninitialized);
    const size_t size = ZSTD_compress2(c, patch.data(), size_t(patch.size()), target.constData(),
                                       size_t(target.size()));
    if (ZSTD_isError(size))
        return {};
    patch.truncate(int(size));
    return patch;
}

} // namespace Delta
