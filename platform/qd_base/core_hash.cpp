/*
 * Computes MurmurHash3 in its 32-bit and 128-bit forms and MD5, each in one call over a byte
 * range. Each function runs through the whole blocks first, then treats the remaining bytes and
 * the length apart. Nothing is kept between calls, so data cannot be fed in pieces. Input words
 * are read as little-endian, which makes the computed words the same on every machine.
 */
#include "qd_base/core_hash.h"

#include <bit>
#include <cstring>

namespace {

// r must be 1 to 63, since a shift by 64 is undefined; the callers pass 27, 31 and 33.
inline uint64_t rotl64(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

inline uint64_t load64(const unsigned char* p)
{
    // Little-endian block read whatever the machine, in one load: the byte
    // loop was not merged by the compiler (a tenth of a mesh's build hashing
    // its arrays).
    uint64_t v;
    // A memcpy rather than a pointer cast, because p may have any alignment.
    std::memcpy(&v, p, sizeof(v));
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

} // namespace

// Two 64-bit lanes take 16 bytes a round. A length of 20 makes one block and a tail of 4 bytes;
// with length 0 data is never read.
void CoreHash::generate_murmur3(const void* data, const unsigned long long& length, Core128BitHashKey& key,
                                const unsigned int& seed)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    const unsigned long long block_count = length / 16;
    uint64_t h1 = seed;
    uint64_t h2 = seed;
    const uint64_t c1 = 0x87c37b91114253d5ull;
    const uint64_t c2 = 0x4cf5ad432745937full;

    for (unsigned long long i = 0; i < block_count; ++i) {
        uint64_t k1 = load64(bytes + i * 16);
        uint64_t k2 = load64(bytes + i * 16 + 8);
        k1 *= c1;
        k1 = rotl64(k1, 31);
        k1 *= c2;
        h1 ^= k1;
        h1 = rotl64(h1, 27);
        // The lanes feed each other in order: h1 takes the old h2, then h2 takes the h1 just
        // updated. Swapping these steps changes every later hash.
        h1 += h2;
        h1 = h1 * 5 + 0x52dce729;
        k2 *= c2;
        k2 = rotl64(k2, 33);
        k2 *= c1;
        h2 ^= k2;
        h2 = rotl64(h2, 31);
        h2 += h1;
        h2 = h2 * 5 + 0x38495ab5;
    }

    const unsigned char* tail = bytes + block_count * 16;
    uint64_t k1 = 0;
    uint64_t k2 = 0;
    // Enters at the last tail byte and falls through to the first. With 11 bytes left, bytes 10 to
    // 8 go into k2 and bytes 7 to 0 into k1; with 4 left, k2 stays unused.
    switch (length & 15) {
    case 15: k2 ^= static_cast<uint64_t>(tail[14]) << 48; [[fallthrough]];
    case 14: k2 ^= static_cast<uint64_t>(tail[13]) << 40; [[fallthrough]];
    case 13: k2 ^= static_cast<uint64_t>(tail[12]) << 32; [[fallthrough]];
    case 12: k2 ^= static_cast<uint64_t>(tail[11]) << 24; [[fallthrough]];
    case 11: k2 ^= static_cast<uint64_t>(tail[10]) << 16; [[fallthrough]];
    case 10: k2 ^= static_cast<uint64_t>(tail[9]) << 8; [[fallthrough]];
    case 9:
        // The last byte for k2, so k2 is mixed into h2 here before the fall into the k1 bytes.
        k2 ^= static_cast<uint64_t>(tail[8]);
        k2 *= c2;
        k2 = rotl64(k2, 33);
        k2 *= c1;
        h2 ^= k2;
        [[fallthrough]];
    case 8: k1 ^= static_cast<uint64_t>(tail[7]) << 56; [[fallthrough]];
    case 7: k1 ^= static_cast<uint64_t>(tail[6]) << 48; [[fallthrough]];
    case 6: k1 ^= static_cast<uint64_t>(tail[5]) << 40; [[fallthrough]];
    case 5: k1 ^= static_cast<uint64_t>(tail[4]) << 32; [[fallthrough]];
    case 4: k1 ^= static_cast<uint64_t>(tail[3]) << 24; [[fallthrough]];
    case 3: k1 ^= static_cast<uint64_t>(tail[2]) << 16; [[fallthrough]];
    case 2: k1 ^= static_cast<uint64_t>(tail[1]) << 8; [[fallthrough]];
    case 1:
        k1 ^= static_cast<uint64_t>(tail[0]);
        k1 *= c1;
        k1 = rotl64(k1, 31);
        k1 *= c2;
        h1 ^= k1;
        break;
    default: break;
    }

    // Tail bytes of zero leave h1 and h2 unchanged, so the length is what tells one zero byte from
    // no bytes.
    h1 ^= length;
    h2 ^= length;
    // Added crosswise before and after fmix64, so both output words depend on both lanes.
    h1 += h2;
    h2 += h1;
    h1 = fmix64(h1);
    h2 = fmix64(h2);
    h1 += h2;
    h2 += h1;
    key.m_low = h1;
    key.m_high = h2;
}

namespace {

// r must be 1 to 31. Both the 32-bit murmur and the MD5 rounds use it.
inline uint32_t rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

} // namespace

unsigned int CoreHash::generate_murmur3(const void* data, const unsigned long long& length)
{
    // The third argument picks the overload: an unsigned seed gives the 32-bit hash, a
    // Core128BitHashKey the 128-bit one.
    return generate_murmur3(data, length, 0u);
}

unsigned int CoreHash::generate_murmur3(const void* data, const unsigned long long& length, const unsigned int& seed)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    const unsigned long long block_count = length / 4;
    const uint32_t c1 = 0xcc9e2d51u;
    const uint32_t c2 = 0x1b873593u;
    uint32_t h1 = seed;
    for (unsigned long long i = 0; i < block_count; ++i) {
        const unsigned char* p = bytes + i * 4;
        // Built byte by byte, so alignment and byte order do not matter: 01 02 03 04 gives
        // 0x04030201.
        uint32_t k1 = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        k1 *= c1;
        k1 = rotl32(k1, 15);
        k1 *= c2;
        h1 ^= k1;
        h1 = rotl32(h1, 13);
        h1 = h1 * 5 + 0xe6546b64u;
    }
    const unsigned char* tail = bytes + block_count * 4;
    uint32_t k1 = 0;
    // The 1 to 3 bytes left over, last one first; a length of 7 leaves 3 after one block.
    switch (length & 3) {
    case 3: k1 ^= uint32_t(tail[2]) << 16; [[fallthrough]];
    case 2: k1 ^= uint32_t(tail[1]) << 8; [[fallthrough]];
    case 1:
        k1 ^= uint32_t(tail[0]);
        k1 *= c1;
        k1 = rotl32(k1, 15);
        k1 *= c2;
        h1 ^= k1;
        break;
    default: break;
    }
    // The length is mixed in as 32 bits, as the reference does.
    h1 ^= static_cast<uint32_t>(length);
    // The shifts carry high bits down and the multiplies carry low bits up, so the last bytes read
    // affect the whole result.
    h1 ^= h1 >> 16;
    h1 *= 0x85ebca6bu;
    h1 ^= h1 >> 13;
    h1 *= 0xc2b2ae35u;
    h1 ^= h1 >> 16;
    return h1;
}

namespace {

// Per-round shift amounts and the sine table of RFC 1321.
constexpr int s_md5_shift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
constexpr uint32_t s_md5_sine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Folds exactly 64 bytes into state, which carries the chain from block to block; blocks must
// therefore be passed in order.
void md5_block(uint32_t state[4], const unsigned char* block)
{
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 | uint32_t(block[i * 4 + 2]) << 16 |
               uint32_t(block[i * 4 + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        // Each group of 16 steps uses its own function f and its own word order g. The step
        // factors 1, 5, 3 and 7 are odd, so each group visits all 16 words once: i = 16 reads word
        // 1, i = 17 word 6.
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        // Computed before the registers shift, as it needs the old a, b, c and d.
        const uint32_t next = b + rotl32(a + f + s_md5_sine[i] + m[g], s_md5_shift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // Adds the block's result to the state it started from instead of replacing it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

void CoreHash::generate_md5(const void* data, const unsigned long long& length, Core128BitHashKey& key)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    const unsigned long long full = length / 64;
    for (unsigned long long i = 0; i < full; ++i) md5_block(state, bytes + i * 64);

    // The tail, the 0x80 marker, zeros and the bit length (little-endian,
    // modulo 2^64) fill one or two last blocks.
    unsigned char last[128] = {};
    const unsigned long long rest = length - full * 64;
    // Skipped for an empty tail, because memcpy must not get a null pointer even for zero bytes.
    if (rest != 0) std::memcpy(last, bytes + full * 64, rest);
    last[rest] = 0x80;
    // The marker takes 1 byte and the bit length 8, so at most 55 tail bytes fit in one block.
    // With 55 the marker is at 55 and the length at 56 to 63; with 56 a second block is needed.
    const unsigned long long padded = rest < 56 ? 64 : 128;
    const uint64_t bits = static_cast<uint64_t>(length) << 3;
    // The length goes into the last 8 bytes of the padding: 3 input bytes are 24 bits, so last[56]
    // is 24 and the rest zero.
    for (int i = 0; i < 8; ++i) last[padded - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));
    md5_block(state, last);
    if (padded == 128) md5_block(state, last + 64);

    unsigned char digest[16];
    // Each state word is written lowest byte first, so 0x67452301 would become 01 23 45 67 on any
    // machine.
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 4; ++i) digest[w * 4 + i] = static_cast<unsigned char>(state[w] >> (8 * i));
    std::memcpy(&key, digest, sizeof(digest));
}

const Core128BitHashKey& CoreHash::null_key()
{
    // One shared object, made on first use, so callers may keep the reference.
    static const Core128BitHashKey s_null;
    return s_null;
}
