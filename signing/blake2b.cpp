#include "signing/blake2b.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace Crypto {

namespace {

constexpr std::array<std::uint64_t, 8> iv {
    0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
    0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL,
};

constexpr std::uint8_t sigma[12][16] = {
    { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 },
    { 14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3 },
    { 11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4 },
    { 7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8 },
    { 9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13 },
    { 2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9 },
    { 12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11 },
    { 13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10 },
    { 6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5 },
    { 10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0 },
    { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 },
    { 14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3 },
};

constexpr int blockSize = 128;

std::uint64_t rotateRight(std::uint64_t x, int n)
{
    return (x >> n) | (x << (64 - n));
}

std::uint64_t load64(const unsigned char *p)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

struct State
{
    std::array<std::uint64_t, 8> h;
    std::uint64_t counter = 0; // bytes so far; messages here stay far below 2^64

    void compress(const unsigned char *block, bool last)
    {
        std::uint64_t m[16];
        for (int i = 0; i < 16; ++i)
            m[i] = load64(block + 8 * i);
        std::uint64_t v[16];
        for (int i = 0; i < 8; ++i) {
            v[i] = h[i];
            v[i + 8] = iv[i];
        }
        v[12] ^= counter;
        if (last)
            v[14] = ~v[14];
        const auto mix = [&v](int a, int b, int c, int d, std::uint64_t x, std::uint64_t y) {
            v[a] = v[a] + v[b] + x;
            v[d] = rotateRight(v[d] ^ v[a], 32);
            v[c] = v[c] + v[d];
            v[b] = rotateRight(v[b] ^ v[c], 24);
            v[a] = v[a] + v[b] + y;
            v[d] = rotateRight(v[d] ^ v[a], 16);
            v[c] = v[c] + v[d];
            v[b] = rotateRight(v[b] ^ v[c], 63);
        };
        for (const auto &s : sigma) {
            mix(0, 4, 8, 12, m[s[0]], m[s[1]]);
            mix(1, 5, 9, 13, m[s[2]], m[s[3]]);
            mix(2, 6, 10, 14, m[s[4]], m[s[5]]);
            mix(3, 7, 11, 15, m[s[6]], m[s[7]]);
            mix(0, 5, 10, 15, m[s[8]], m[s[9]]);
            mix(1, 6, 11, 12, m[s[10]], m[s[11]]);
            mix(2, 7, 8, 13, m[s[12]], m[s[13]]);
            mix(3, 4, 9, 14, m[s[14]], m[s[15]]);
        }
        for (int i = 0; i < 8; ++i)
            h[i] ^= v[i] ^ v[i + 8];
    }
};

} // namespace

QByteArray blake2b(const QByteArray &data, int outputSize)
{
    if (outputSize < 1 || outputSize > 64)
        return {};
    State state { iv };
    // The parameter block of an unkeyed hash: output size, fan-out and depth 1.
    state.h[0] ^= 0x01010000ULL ^ std::uint64_t(outputSize);

    const auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());
    qsizetype left = data.size();
    // Every full block but the last is compressed as it comes; the last one
    // (full or not, empty for an empty message) is padded with zeros.
    while (left > blockSize) {
        state.counter += blockSize;
        state.compress(bytes, false);
        bytes += blockSize;
        left -= blockSize;
    }
    unsigned char last[blockSize] = {};
    std::memcpy(last, bytes, std::size_t(left));
    state.counter += std::uint64_t(left);
    state.compress(last, true);

    QByteArray digest(outputSize, Qt::Uninitialized);
    for (int i = 0; i < outputSize; ++i)
        digest[i] = char(state.h[std::size_t(i / 8)] >> (8 * (i % 8)));
    return digest;
}

} // namespace Crypto
