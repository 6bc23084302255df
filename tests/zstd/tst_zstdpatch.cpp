// That this build's libzstd applies a patch as delta updates make them: a
// zstd frame compressed with the old version of a file as its prefix
// (`zstd --patch-from`), decompressed in a stream with that version given
// through ZSTD_DCtx_refPrefix. On Windows the library is the decompressor
// alone that scripts/setup windows-qt builds; the test runs there under Wine.
//
//   tst_zstdpatch --write-inputs FOLDER
// writes base.bin and new.bin, from which patch.zst was made:
//   zstd -19 --patch-from=FOLDER/base.bin FOLDER/new.bin -o tests/zstd/patch.zst
#define DOCTEST_CONFIG_IMPLEMENT
#include <doctest/doctest.h>

#include "tests/zstd/patchframe.h"
#include "tests/zstd/patchinputs.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace zstdpatch {

namespace {

// The memory bound that delta updates set: a window of at most 256 MiB.
constexpr int updateWindowLogMax = 28;
// 64 KiB, less than the 98 KiB window of the frame in patch.zst.
constexpr int smallWindowLogMax = 16;

struct Decompressed
{
    Bytes output;
    ZSTD_ErrorCode error = ZSTD_error_no_error;
};

struct DCtxFree
{
    void operator()(ZSTD_DCtx *context) const { ZSTD_freeDCtx(context); }
};

// In small steps of input and output, as a download arrives and a file is
// written.
Decompressed decompress(const Bytes &frame, const std::optional<Bytes> &prefix, int windowLogMax)
{
    Decompressed result;
    const std::unique_ptr<ZSTD_DCtx, DCtxFree> context(ZSTD_createDCtx());
    REQUIRE(context);
    REQUIRE_FALSE(ZSTD_isError(ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, windowLogMax)));
    if (prefix)
        REQUIRE_FALSE(ZSTD_isError(ZSTD_DCtx_refPrefix(context.get(), prefix->data(), prefix->size())));
    std::uint8_t chunk[4096];
    std::size_t offered = 0;
    std::size_t pending = 1;
    while (pending != 0) {
        const std::size_t step = std::min<std::size_t>(frame.size() - offered, 100);
        ZSTD_inBuffer in{frame.data() + offered, step, 0};
        while (true) {
            ZSTD_outBuffer out{chunk, sizeof chunk, 0};
            pending = ZSTD_decompressStream(context.get(), &out, &in);
            if (ZSTD_isError(pending)) {
                result.error = ZSTD_getErrorCode(pending);
                return result;
            }
            result.output.insert(result.output.end(), chunk, chunk + out.pos);
            if (in.pos == in.size && out.pos < out.size)
                break;
        }
        offered += step;
        if (offered == frame.size() && pending != 0) {
            result.error = ZSTD_error_srcSize_wrong;
            return result;
        }
    }
    return result;
}

bool writeFile(const std::string &path, const Bytes &bytes)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

} // namespace

TEST_CASE("a frame made against a base gives the new version with that base as its prefix")
{
    const Bytes frame = patchFrame();
    // The new version is 98 KiB that do not compress: only references into
    // the base make the frame this small.
    CHECK(frame.size() < 8 * 1024);
    const Decompressed result = decompress(frame, baseVersion(), updateWindowLogMax);
    CHECK(ZSTD_getErrorString(result.error) == std::string(ZSTD_getErrorString(ZSTD_error_no_error)));
    CHECK(result.output == newVersion());
}

TEST_CASE("a frame is refused with the wrong base or a window beyond the bound")
{
    const Bytes base = baseVersion();
    Bytes changed = base;
    changed[60000] ^= 0x01;
    struct Row
    {
        const char *name;
        std::optional<Bytes> prefix;
        int windowLogMax;
        ZSTD_ErrorCode error;
    };
    const Row rows[] = {
        {"no base", std::nullopt, updateWindowLogMax, ZSTD_error_corruption_detected},
        {"a base with one byte changed", changed, updateWindowLogMax, ZSTD_error_checksum_wrong},
        {"a base cut short", Bytes(base.begin(), base.end() - 1), updateWindowLogMax, ZSTD_error_checksum_wrong},
        {"a window larger than allowed", base, smallWindowLogMax, ZSTD_error_frameParameter_windowTooLarge},
    };
    for (const Row &row : rows) {
        CAPTURE(row.name);
        const Decompressed result = decompress(patchFrame(), row.prefix, row.windowLogMax);
        CHECK(std::string(ZSTD_getErrorString(result.error)) == ZSTD_getErrorString(row.error));
    }
}

} // namespace zstdpatch

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--write-inputs") == 0) {
        const std::string folder = argv[2];
        return zstdpatch::writeFile(folder + "/base.bin", zstdpatch::baseVersion())
                && zstdpatch::writeFile(folder + "/new.bin", zstdpatch::newVersion())
            ? 0
            : 1;
    }
    return doctest::Context(argc, argv).run();
}
