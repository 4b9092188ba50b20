// The archive hashes against published reference values and, for
// MurmurHash3, against qd_base's implementation.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "qd_abc/util_hash.h"
#include "qd_base/core_hash.h"

using qd_abc::Util::SpookyHash;
using qd_abc::Util::murmur3_x64_128;

namespace {

// SMHasher's verification: hash keys {0}, {0, 1}, ... of lengths 0-255 with
// seed 256 - length, hash the concatenated results with seed 0, and take the
// first 4 bytes.
template <class Hash>
uint32_t smhasher_verification(size_t hash_bytes, const Hash& hash) {
    unsigned char key[256];
    std::vector<unsigned char> hashes(hash_bytes * 256);
    unsigned char last[16];
    for (int i = 0; i < 256; ++i) {
        key[i] = static_cast<unsigned char>(i);
        hash(key, i, 256 - i, &hashes[i * hash_bytes]);
    }
    hash(hashes.data(), hashes.size(), 0, last);
    uint32_t v;
    std::memcpy(&v, last, 4);
    return v;
}

}  // namespace

TEST(AbcHash, MurmurVerificationValue) {
    const uint32_t v = smhasher_verification(16, [](const void* k, size_t n, uint32_t seed, void* out) {
        uint64_t h[2];
        murmur3_x64_128(k, n, seed, h);
        std::memcpy(out, h, 16);
    });
    EXPECT_EQ(v, 0x6384BA69u);
}

TEST(AbcHash, MurmurOfNothingIsZeroAndSeedsMatter) {
    uint64_t h[2] = {1, 1};
    murmur3_x64_128("", 0, 0, h);
    EXPECT_EQ(h[0], 0u);
    EXPECT_EQ(h[1], 0u);
    murmur3_x64_128("", 0, 1, h);
    EXPECT_NE(h[0], 0u);
}

// Every tail length (1-15 bytes past a block) and random inputs give qd_base's
// hash, at unaligned starts too.
TEST(AbcHash, MurmurEqualsCoreHash) {
    std::mt19937_64 random(7);
    std::vector<unsigned char> bytes(4096 + 1);
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
    for (int i = 0; i < 10000; ++i) {
        const size_t length = i < 64 ? size_t(i) : size_t(random() % 4096);
        const size_t start = i % 2;
        const uint32_t seed = i % 3 == 0 ? 0u : uint32_t(random());
        uint64_t ours[2];
        murmur3_x64_128(bytes.data() + start, length, seed, ours);
        Core128BitHashKey key;
        CoreHash::generate_murmur3(bytes.data() + start, length, key, seed);
        ASSERT_EQ(ours[0], key.m_low) << "length " << length;
        ASSERT_EQ(ours[1], key.m_high) << "length " << length;
    }
}

// SpookyHash V2's reference results: Hash32 of the bytes i + 128 (mod 256),
// seed 0, for lengths 0-23 (every tail of the short form).
TEST(AbcHash, SpookyReferenceValues) {
    static const uint32_t EXPECTED[24] = {
        0x6bf50919, 0x70de1d26, 0xa2b37298, 0x35bc5fbf, 0x8223b279, 0x5bcb315e, 0x53fe88a1, 0xf9f1a233,
        0xee193982, 0x54f86f29, 0xc8772d36, 0x9ed60886, 0x5f23d1da, 0x1ed9f474, 0xf2ef0c89, 0x83ec01f9,
        0xf274736c, 0x7e9ac0df, 0xc7aed250, 0xb1015811, 0xe23470f5, 0x48ac20c4, 0xe2ab3cd5, 0x608f8363,
    };
    unsigned char buffer[512];
    for (int i = 0; i < 512; ++i) buffer[i] = static_cast<unsigned char>(i + 128);
    for (size_t length = 0; length < 24; ++length)
        EXPECT_EQ(SpookyHash::Hash32(buffer, length, 0), EXPECTED[length]) << "length " << length;
}

// The SMHasher-style verification of the 128-bit form (both seeds set),
// which runs the long form over 4096 bytes: recorded here so that any change
// of the long form shows.
TEST(AbcHash, SpookyVerificationValue) {
    const uint32_t v = smhasher_verification(16, [](const void* k, size_t n, uint32_t seed, void* out) {
        uint64_t h1 = seed, h2 = seed;
        SpookyHash::Hash128(k, n, &h1, &h2);
        std::memcpy(out, &h1, 8);
        std::memcpy(static_cast<char*>(out) + 8, &h2, 8);
    });
    EXPECT_EQ(v, 0x893CFCBEu);
}

// Update in pieces of any size gives the one-call hash, on both sides of the
// short/long boundary (192 bytes) and at unaligned starts.
TEST(AbcHash, SpookyIncrementalEqualsOneCall) {
    std::mt19937_64 random(11);
    std::vector<unsigned char> bytes(2000);
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
    const size_t lengths[] = {0, 1, 15, 16, 31, 32, 95, 96, 97, 191, 192, 193, 287, 288, 383, 384, 1000, 1999};
    const size_t steps[] = {1, 7, 95, 96, 97, 191, 192, 500};
    for (size_t length : lengths) {
        uint64_t a1 = 3, a2 = 5;
        SpookyHash::Hash128(bytes.data() + 1, length, &a1, &a2);
        for (size_t step : steps) {
            SpookyHash state;
            state.Init(3, 5);
            for (size_t at = 0; at < length; at += step) state.Update(bytes.data() + 1 + at, std::min(step, length - at));
            uint64_t b1 = 0, b2 = 0;
            state.Final(&b1, &b2);
            EXPECT_EQ(a1, b1) << "length " << length << " step " << step;
            EXPECT_EQ(a2, b2) << "length " << length << " step " << step;
        }
    }
}
