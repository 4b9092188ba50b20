#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "qd_base/core_hash.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_set.h"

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

// Keys of whole blocks at every start in memory: the blocks are read as
// little-endian words wherever they sit.
TEST(CoreHash, Murmur3BlocksAtAnyAlignment)
{
    const struct {
        unsigned int length;
        unsigned long long h1, h2;
    } cases[] = {
        {16, 0x4fa3a15c668f0992ull, 0xf2705e7e5d86ed66ull},
        {100, 0x20604276bba3ed4cull, 0xf52f604482ed5f8bull},
        {255, 0x62cf580e8627ccd7ull, 0xe080b67a468469dbull},
    };
    std::vector<unsigned char> buffer(300 + 16);
    for (unsigned int offset = 0; offset < 16; ++offset) {
        for (int i = 0; i < 300; ++i) buffer[offset + i] = static_cast<unsigned char>(i * 37 + 11);
        for (const auto& c : cases) {
            Core128BitHashKey key;
            CoreHash::generate_murmur3(buffer.data() + offset, c.length, key, 7);
            EXPECT_EQ(key.m_low, c.h1) << c.length << " at " << offset;
            EXPECT_EQ(key.m_high, c.h2) << c.length << " at " << offset;
        }
    }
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
    // The MurmurHash3 64-bit finaliser, its halves folded by xor: values
    // computed outside this code. A pointer hashes as its address.
    const struct {
        unsigned long long value;
        unsigned int hash;
    } known[] = {
        {0ull, 0x00000000u},
        {1ull, 0x809477d0u},
        {12345ull, 0xeed90502u},
        {0x7f0000001000ull, 0x98e56f63u},
        {0xffffffffffffffffull, 0x2f372d2au},
    };
    for (const auto& k : known) {
        EXPECT_EQ(CoreHash::get_hash(k.value), k.hash) << k.value;
        EXPECT_EQ(CoreHash::get_hash(reinterpret_cast<const void*>(static_cast<uintptr_t>(k.value))), k.hash)
            << k.value;
    }
}

namespace {

std::string hex_of(const Core128BitHashKey& key)
{
    unsigned char bytes[16];
    std::memcpy(bytes, &key, 16);
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::string md5_hex(const void* data, size_t length)
{
    Core128BitHashKey key;
    CoreHash::generate_md5(data, length, key);
    return hex_of(key);
}

} // namespace

// The test suite of RFC 1321, appendix A.5: the key's bytes are the digest in order.
TEST(CoreHash, Md5Rfc1321Suite)
{
    const struct {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) EXPECT_EQ(md5_hex(c.text, std::strlen(c.text)), c.digest) << '"' << c.text << '"';
    // The empty input needs no data pointer.
    EXPECT_EQ(md5_hex(nullptr, 0), "d41d8cd98f00b204e9800998ecf8427e");
}

// Lengths around the padding limits: a tail of 55 bytes still fits the
// length in its block, 56 needs a second block; whole blocks get one of
// their own. Expected digests from an independent MD5.
TEST(CoreHash, Md5PaddingBoundaries)
{
    unsigned char data[200];
    for (size_t i = 0; i < sizeof(data); ++i) data[i] = static_cast<unsigned char>(i * 131 + (i >> 8));
    const struct {
        size_t length;
        const char* digest;
    } cases[] = {
        {55, "94547360afd92a27850d16e32d14c445"},  {56, "d8b26c30e907ae405b581a02e8a976e1"},
        {63, "95ed95025fc61e86816e873b2a15614b"},  {64, "543faeacda37eef7bf1d36b5b1e602c3"},
        {65, "30b3b7bb110de0c3f8f5054f841bf029"},  {119, "a1fc4519133b6959881028777aaff6de"},
        {120, "623f79487b76e08ebe9095aaf747d779"}, {128, "ec498bf48924f6c49584d5d0f61d8479"},
        {200, "6c1c65f1b255d979626aaf7f1b1077cc"},
    };
    for (const auto& c : cases) EXPECT_EQ(md5_hex(data, c.length), c.digest) << c.length;
}

// A transform cache keys 4x4 double matrices by the MD5 of their 128 bytes
// in memory order: distinct matrices (signed zeros included) get distinct keys.
TEST(CoreHash, Md5OfA4x4DoubleMatrix)
{
    const double matrix[16] = {1.0, 0, 0, 2.5, 0, -3.0, 0, 1e-300, 0, 0, 0.1, -0.0, 4, 5, 6, 1};
    static_assert(sizeof(matrix) == 128);
    EXPECT_EQ(md5_hex(matrix, sizeof(matrix)), "f5ac022a22925d6873c302e047db9c40");
    double identity[16] = {};
    for (int i = 0; i < 4; ++i) identity[i * 5] = 1.0;
    EXPECT_EQ(md5_hex(identity, sizeof(identity)), "044d25ebecb5fe7647bf82120f61ad53");

    Core128BitHashKey a, b;
    CoreHash::generate_md5(identity, sizeof(identity), a);
    identity[3] = -0.0;  // same value, other bits
    CoreHash::generate_md5(identity, sizeof(identity), b);
    EXPECT_NE(a, b);
    // m_low holds digest bytes 0-7 in the machine's order.
    uint64_t low = 0;
    const unsigned char first[8] = {0x04, 0x4d, 0x25, 0xeb, 0xec, 0xb5, 0xfe, 0x76};
    for (int i = 7; i >= 0; --i) low = (low << 8) | first[i];
    EXPECT_EQ(a.m_low, low);
}

// 128-bit keys in a hash table and a set past the 256 pairs of the list
// form: digests and hand-made keys that differ in one word only.
TEST(CoreHash, Core128BitHashKeysInHashTablesAndSets)
{
    std::vector<Core128BitHashKey> keys;
    for (uint32_t i = 0; i < 600; ++i) {
        Core128BitHashKey key;
        CoreHash::generate_md5(&i, sizeof(i), key);
        keys.push_back(key);
    }
    for (unsigned long long i = 1; i <= 300; ++i) {
        keys.push_back({i, 0});
        keys.push_back({0, i});
        keys.push_back({i, i});
    }
    CoreHashTable<Core128BitHashKey, uint32_t> table;
    CoreSet<Core128BitHashKey> set;
    for (uint32_t i = 0; i < keys.size(); ++i) {
        EXPECT_TRUE(table.set(keys[i], i));
        EXPECT_TRUE(set.add(keys[i]));
        if (i == 255) {
            EXPECT_FALSE(table.is_dense());
        }
    }
    EXPECT_FALSE(set.add(keys[7]));
    EXPECT_TRUE(table.is_dense());
    ASSERT_EQ(table.get_count(), keys.size());
    ASSERT_EQ(set.get_count(), keys.size());
    for (uint32_t i = 0; i < keys.size(); ++i) {
        const uint32_t* value = table.find(keys[i]);
        ASSERT_NE(value, nullptr) << i;
        EXPECT_EQ(*value, i);
        EXPECT_TRUE(set.contains(keys[i])) << i;
    }
    EXPECT_EQ(table.find(Core128BitHashKey{301, 0}), nullptr);
    EXPECT_EQ(table.find(Core128BitHashKey{}), nullptr);
    // Removing back below the list form keeps the rest reachable.
    for (uint32_t i = 0; i < keys.size(); ++i) {
        if (i % 8 != 1) {
            EXPECT_TRUE(table.remove(keys[i]));
        }
    }
    EXPECT_FALSE(table.is_dense());
    for (uint32_t i = 0; i < 1400; i += 2) EXPECT_TRUE(set.remove(keys[i]));
    for (uint32_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(table.contains(keys[i]), i % 8 == 1) << i;
        EXPECT_EQ(set.contains(keys[i]), i % 2 == 1 || i >= 1400) << i;
    }
    // The hash reads both words.
    EXPECT_NE((Core128BitHashKey{1, 2}.get_hash()), (Core128BitHashKey{2, 1}.get_hash()));
    EXPECT_NE((Core128BitHashKey{5, 5}.get_hash()), (Core128BitHashKey{0, 0}.get_hash()));
}

// MurmurHash3_x86_32: the SMHasher verification (keys 0..i-1 hashed with
// seed 256 - i, the 256 hashes hashed with seed 0), published values of
// short keys, every tail length and seeds.
TEST(CoreHash, Murmur3X86_32KnownValues)
{
    unsigned char key[256];
    unsigned char hashes[256 * 4];
    for (unsigned int i = 0; i < 256; ++i) {
        key[i] = static_cast<unsigned char>(i);
        const uint32_t h = CoreHash::generate_murmur3(key, i, 256u - i);
        for (int b = 0; b < 4; ++b) hashes[i * 4 + b] = static_cast<unsigned char>(h >> (8 * b));
    }
    EXPECT_EQ(CoreHash::generate_murmur3(hashes, sizeof(hashes)), 0xB0F57EE3u);

    const struct {
        const char* text;
        unsigned int length;
        unsigned int seed;
        uint32_t hash;
    } cases[] = {
        {"", 0, 0, 0u},
        {"", 0, 1, 0x514E28B7u},
        {"", 0, 0xffffffffu, 0x81F16F39u},
        {"\0\0\0\0", 4, 0, 0x2362F9DEu},
        {"a", 1, 0x9747b28cu, 0x7FA09EA6u},           // tail of 1
        {"ab", 2, 0x9747b28cu, 0x74875592u},          // tail of 2
        {"abc", 3, 0x9747b28cu, 0xC84A62DDu},         // tail of 3
        {"abc", 3, 0, 0xB3DD93FAu},
        {"aaaa", 4, 0x9747b28cu, 0x5A97808Au},
        {"abcd", 4, 0x9747b28cu, 0xF0478627u},
        {"Hello, world!", 13, 0x9747b28cu, 0x24884CBAu},  // blocks and a tail of 1
        {"The quick brown fox jumps over the lazy dog", 43, 0x9747b28cu, 0x2FA826CDu},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CoreHash::generate_murmur3(c.text, c.length, c.seed), c.hash) << c.text << " " << c.seed;
        if (c.seed == 0) {
            EXPECT_EQ(CoreHash::generate_murmur3(c.text, c.length), c.hash) << c.text;
        }
    }
    EXPECT_EQ(CoreHash::generate_murmur3(nullptr, 0), 0u);
    // The seed changes the hash, and the bytes past the length are not read.
    EXPECT_NE(CoreHash::generate_murmur3("abc", 3, 1u), CoreHash::generate_murmur3("abc", 3));
    EXPECT_EQ(CoreHash::generate_murmur3("abcdef", 3), CoreHash::generate_murmur3("abc", 3));
}
