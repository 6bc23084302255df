#include "tests/zstd/patchinputs.h"

namespace zstdpatch {

namespace {

// xorshift32: the same bytes everywhere, unlike the standard library's
// distributions.
Bytes noise(std::uint32_t seed, std::size_t size)
{
    Bytes bytes(size);
    for (std::uint8_t &byte : bytes) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}

} // namespace

Bytes baseVersion()
{
    return noise(0x51ed2701u, 96 * 1024);
}

Bytes newVersion()
{
    Bytes bytes = baseVersion();
    const Bytes overwritten = noise(0x0badcafeu, 64);
    std::copy(overwritten.begin(), overwritten.end(), bytes.begin() + 1000);
    const Bytes inserted = noise(0x7e57da7au, 4096);
    bytes.insert(bytes.begin() + 50000, inserted.begin(), inserted.end());
    bytes.erase(bytes.begin() + 80000, bytes.begin() + 82000);
    return bytes;
}

} // namespace zstdpatch
