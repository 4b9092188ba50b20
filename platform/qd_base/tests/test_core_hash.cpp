#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>

#include "qd_base/core_hash.h"

TEST(CoreHash, JenkinsOneAtATimeKnownValues)
{
    EXPECT_EQ(CoreHash::generate_jenkins("a", 1), 0xca2e9442u);
    EXPECT_EQ(CoreHash::generate_jenkins("The quick brown fox jumps over the lazy dog", 43), 0x519e91f5u);
    EXPECT_EQ(CoreHash::generate_jenkins("", 0), 0u);
    EXPECT_EQ(CoreHash::generate_jenkins("ab", 1), CoreHash::generate_jenkins("a", 1));  // only length bytes count
}

// The textbook loop, byte by byte, over every byte value and runs of them.
TEST(CoreHash, JenkinsMatchesTheTextbookLoop)
{
    auto textbook = [](const unsigned char* bytes, size_t length) {
        uint32_t hash = 0;
        for (size_t i = 0; i < length; ++i) {
            hash += bytes[i];
            hash += hash << 10;
            hash ^= hash >> 6;
        }
        hash += hash << 3;
        hash ^= hash >> 11;
        hash += hash << 15;
        return hash;
    };
    unsigned char bytes[1024];
    for (size_t i = 0; i < sizeof(bytes); ++i) bytes[i] = static_cast<unsigned char>(i * 131 + (i >> 8));
    for (size_t length : {size_t(1), size_t(2), size_t(7), size_t(31), size_t(256), sizeof(bytes)})
        for (size_t start = 0; start + length <= sizeof(bytes); start += 97)
            ASSERT_EQ(CoreHash::generate_jenkins(bytes + start, length), textbook(bytes + start, length)) << length;
}

TEST(CoreHash, Murmur3X64128KnownValues)
{
    const struct {
        const char* text;
        unsigned int seed;
        unsigned long long h1, h2;
    } cases[] = {
        {"", 0, 0, 0},
        {"", 1, 0x4610abe56eff5cb5ull, 0x51622daa78f83583ull},
        {"hello", 0, 0xcbd8a7b341bd9b02ull, 0x5b1e906a48ae1d19ull},
        {"The quick brown fox jumps over the lazy dog", 0, 0xe34bbc7bbc071b6cull, 0x7a433ca9c49a9347ull},
    };
    for (const auto& c : cases) {
        Core128BitHashKey key;
        CoreHash::generate_murmur3(c.text, std::strlen(c.text), key, c.seed);
        EXPECT_EQ(key.m_low, c.h1) << c.text;
        EXPECT_EQ(key.m_high, c.h2) << c.text;
    }
    // The byte form of the key is h1 then h2, little-endian.
    Core128BitHashKey key;
    CoreHash::generate_murmur3("The quick brown fox jumps over the lazy dog", 43, key, 0);
    const unsigned char expected[16] = {0x6c, 0x1b, 0x07, 0xbc, 0x7b, 0xbc, 0x4b, 0xe3,
                                        0x47, 0x93, 0x9a, 0xc4, 0xa9, 0x3c, 0x43, 0x7a};
    EXPECT_EQ(std::memcmp(&key, expected, 16), 0);
}

TEST(CoreHash, Murmur3EveryTailLengthDiffers)
{
    // Lengths 0..33 cover every tail case and more than one block.
    unsigned char data[33];
    for (int i = 0; i < 33; ++i) data[i] = static_cast<unsigned char>(i * 7 + 1);
    std::set<Core128BitHashKey> keys;
    for (unsigned int n = 0; n <= 33; ++n) {
        Core128BitHashKey key;
        CoreHash::generate_murmur3(data, n, key, 42);
        keys.insert(key);
    }
    EXPECT_EQ(keys.size(), 34u);
}

TEST(CoreHash, NullKeyAndKeyOrder)
{
    EXPECT_TRUE(CoreHash::null_key().is_null());
    Core128BitHashKey empty;
    CoreHash::generate_murmur3(nullptr, 0, empty, 0);
    EXPECT_EQ(empty, CoreHash::null_key());
    Core128BitHashKey a{1, 0}, b{0, 1};
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_NE(a, b);
}

TEST(CoreHash, GetHashMixesAllBits)
{
    std::set<unsigned int> hashes;
    for (unsigned long long i = 0; i < 64; ++i) hashes.insert(CoreHash::get_hash(1ull << i));
    EXPECT_EQ(hashes.size(), 64u);
    // Aligned pointers differ in their low bits only rarely: buckets still spread.
    std::set<unsigned int> low;
    for (unsigned long long i = 0; i < 256; ++i) low.insert(CoreHash::get_hash(0x7f0000001000ull + i * 16) & 255u);
    EXPECT_GT(low.size(), 140u);
    EXPECT_EQ(CoreHash::get_hash(12345ull), CoreHash::get_hash(12345ull));
}
