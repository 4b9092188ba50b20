#pragma once
// Hash functions: Jenkins one-at-a-time (32-bit), a 64-bit value mixer,
// MurmurHash3 x86 32-bit and x64 128-bit, and MD5.

#include <cstdint>

// 16 bytes, copied by value. From MurmurHash3 the first 8 bytes are h1, the
// next 8 h2 (each in the machine's order); from MD5 the 16 bytes are the
// digest in its own byte order, so m_low holds digest bytes 0-7.
struct Core128BitHashKey {
    unsigned long long m_low = 0;
    unsigned long long m_high = 0;

    bool is_null() const { return m_low == 0 && m_high == 0; }
    // The 32-bit hash that keys CoreHashTable and CoreSet: all 128 bits
    // mixed, so hand-made keys that differ in one word spread too.
    unsigned int get_hash() const;
    friend bool operator==(const Core128BitHashKey& a, const Core128BitHashKey& b) { return a.m_low == b.m_low && a.m_high == b.m_high; }
    friend bool operator!=(const Core128BitHashKey& a, const Core128BitHashKey& b) { return !(a == b); }
    friend bool operator<(const Core128BitHashKey& a, const Core128BitHashKey& b)
    {
        return a.m_high != b.m_high ? a.m_high < b.m_high : a.m_low < b.m_low;
    }
};
static_assert(sizeof(Core128BitHashKey) == 16);

class CoreHash {
public:
    // Jenkins one-at-a-time of the bytes. Inline: hash tables call these
    // for every lookup.
    static unsigned int generate_jenkins(const void* data, const unsigned long long& length)
    {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        uint32_t hash = 0;
        for (unsigned long long i = 0; i < length; ++i) {
            // hash = (hash + byte) * 1025, as (hash << 10) + (hash + byte *
            // 1025): the two halves in parallel, one step shorter per byte.
            // The empty asm keeps the compiler from folding it back.
            uint32_t sum = hash + uint32_t(bytes[i]) * 1025u;
            __asm__("" : "+r"(sum));
            hash = (hash << 10) + sum;
            hash ^= hash >> 6;
        }
        hash += hash << 3;
        hash ^= hash >> 11;
        hash += hash << 15;
        return hash;
    }
    // A well-mixed 32-bit hash of a 64-bit value (pointers, ids): the
    // MurmurHash3 finaliser, folded to 32 bits.
    static unsigned int get_hash(const unsigned long long& value)
    {
        const uint64_t h = fmix64(value);
        return static_cast<unsigned int>(h ^ (h >> 32));
    }
    static unsigned int get_hash(const void* pointer) { return get_hash(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer))); }
    // MurmurHash3_x86_32 of the bytes (blocks read little-endian whatever
    // the machine), seed 0 or the seed given.
    static unsigned int generate_murmur3(const void* data, const unsigned long long& length);
    static unsigned int generate_murmur3(const void* data, const unsigned long long& length, const unsigned int& seed);
    // MurmurHash3_x64_128 of the bytes.
    static void generate_murmur3(const void* data, const unsigned long long& length, Core128BitHashKey& key,
                                 const unsigned int& seed = 0);
    // MD5 (RFC 1321) of the bytes; the key's bytes are the digest in order.
    static void generate_md5(const void* data, const unsigned long long& length, Core128BitHashKey& key);
    // The key of nothing: all zero bytes (also the murmur3 of no bytes with seed 0).
    static const Core128BitHashKey& null_key();

private:
    static uint64_t fmix64(uint64_t k)
    {
        k ^= k >> 33;
        k *= 0xff51afd7ed558ccdull;
        k ^= k >> 33;
        k *= 0xc4ceb9fe1a85ec53ull;
        k ^= k >> 33;
        return k;
    }
};

inline unsigned int Core128BitHashKey::get_hash() const
{
    // The odd multiplier scrambles the high word (a bijection), so {a, b}
    // and {b, a} do not cancel out; get_hash then mixes the 64 bits.
    return CoreHash::get_hash(m_low ^ (m_high * 0x9e3779b97f4a7c15ull));
}
