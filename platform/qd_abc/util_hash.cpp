/*
 * Computes MurmurHash3 x64 128 and SpookyHash V2 over byte ranges, where changing a constant, a
 * rotation or the order of steps changes the hashes. The Spooky part has two routes: under 192
 * bytes Short runs on four variables, from 192 bytes on whole 96-byte blocks are mixed into twelve
 * lanes and a padded last block closes the hash. Hash128 does this in one call, while Init, Update
 * and Final spread it over pieces, holding back bytes until 192 are there. Both forms share the
 * mixing helpers and must seed, split and pad alike, or their results would differ.
 */
#include "qd_abc/util_hash.h"

#include <cstring>

namespace qd_abc {
namespace Util {

namespace {

// k must lie in 1 to 63: with 0 the right shift would be by 64, which is undefined for a 64-bit
// value.
inline uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// Little-endian word reads at any alignment (memcpy compiles to one load).
inline uint64_t load64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline uint32_t load32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Each step can be undone (an xor with its own high bits, a product with an odd number), so
// different inputs stay different. Zero maps to zero.
inline uint64_t fmix64(uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdull;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ull;
    k ^= k >> 33;
    return k;
}

// Starts the lanes that get no seed, and is added once more in Short when no tail bytes are left.
constexpr uint64_t SPOOKY_CONST = 0xdeadbeefdeadbeefull;

// Row i adds word i to lane i, then stirs its neighbours, lane numbers wrapping at 12. The rows
// can't be reordered, since each reads lanes that earlier rows have changed.
inline void mix(const uint64_t* data, uint64_t& s0, uint64_t& s1, uint64_t& s2, uint64_t& s3, uint64_t& s4,
                uint64_t& s5, uint64_t& s6, uint64_t& s7, uint64_t& s8, uint64_t& s9, uint64_t& s10,
                uint64_t& s11) {
    s0 += data[0];   s2 ^= s10;  s11 ^= s0;  s0 = rotl(s0, 11);   s11 += s1;
    s1 += data[1];   s3 ^= s11;  s0 ^= s1;   s1 = rotl(s1, 32);   s0 += s2;
    s2 += data[2];   s4 ^= s0;   s1 ^= s2;   s2 = rotl(s2, 43);   s1 += s3;
    s3 += data[3];   s5 ^= s1;   s2 ^= s3;   s3 = rotl(s3, 31);   s2 += s4;
    s4 += data[4];   s6 ^= s2;   s3 ^= s4;   s4 = rotl(s4, 17);   s3 += s5;
    s5 += data[5];   s7 ^= s3;   s4 ^= s5;   s5 = rotl(s5, 28);   s4 += s6;
    s6 += data[6];   s8 ^= s4;   s5 ^= s6;   s6 = rotl(s6, 39);   s5 += s7;
    s7 += data[7];   s9 ^= s5;   s6 ^= s7;   s7 = rotl(s7, 57);   s6 += s8;
    s8 += data[8];   s10 ^= s6;  s7 ^= s8;   s8 = rotl(s8, 55);   s7 += s9;
    s9 += data[9];   s11 ^= s7;  s8 ^= s9;   s9 = rotl(s9, 54);   s8 += s10;
    s10 += data[10]; s0 ^= s8;   s9 ^= s10;  s10 = rotl(s10, 22); s9 += s11;
    s11 += data[11]; s1 ^= s9;   s10 ^= s11; s11 = rotl(s11, 46); s10 += s0;
}

// One closing round over the twelve lanes without new input; end runs it three times so that the
// last words reach h[0] and h[1], the two lanes returned.
inline void end_partial(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3, uint64_t& h4, uint64_t& h5,
                        uint64_t& h6, uint64_t& h7, uint64_t& h8, uint64_t& h9, uint64_t& h10, uint64_t& h11) {
    h11 += h1;  h2 ^= h11;  h1 = rotl(h1, 44);
    h0 += h2;   h3 ^= h0;   h2 = rotl(h2, 15);
    h1 += h3;   h4 ^= h1;   h3 = rotl(h3, 34);
    h2 += h4;   h5 ^= h2;   h4 = rotl(h4, 21);
    h3 += h5;   h6 ^= h3;   h5 = rotl(h5, 38);
    h4 += h6;   h7 ^= h4;   h6 = rotl(h6, 33);
    h5 += h7;   h8 ^= h5;   h7 = rotl(h7, 10);
    h6 += h8;   h9 ^= h6;   h8 = rotl(h8, 13);
    h7 += h9;   h10 ^= h7;  h9 = rotl(h9, 38);
    h8 += h10;  h11 ^= h8;  h10 = rotl(h10, 53);
    h9 += h11;  h0 ^= h9;   h11 = rotl(h11, 42);
    h10 += h0;  h1 ^= h10;  h0 = rotl(h0, 54);
}

// The last block is added straight to the lanes and not passed through mix; a caller must have
// padded it to 96 bytes first.
inline void end(const uint64_t* data, uint64_t (&h)[12]) {
    for (int i = 0; i < 12; ++i) h[i] += data[i];
    for (int i = 0; i < 3; ++i) end_partial(h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8], h[9], h[10], h[11]);
}

inline void mix(const uint64_t* data, uint64_t (&h)[12]) {
    mix(data, h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8], h[9], h[10], h[11]);
}

// Stirs Short's four variables between pieces of input; three passes over h2, h3, h0, h1 with
// different rotations.
inline void short_mix(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3) {
    h2 = rotl(h2, 50);  h2 += h3;  h0 ^= h2;
    h3 = rotl(h3, 52);  h3 += h0;  h1 ^= h3;
    h0 = rotl(h0, 30);  h0 += h1;  h2 ^= h0;
    h1 = rotl(h1, 41);  h1 += h2;  h3 ^= h1;
    h2 = rotl(h2, 54);  h2 += h3;  h0 ^= h2;
    h3 = rotl(h3, 48);  h3 += h0;  h1 ^= h3;
    h0 = rotl(h0, 38);  h0 += h1;  h2 ^= h0;
    h1 = rotl(h1, 37);  h1 += h2;  h3 ^= h1;
    h2 = rotl(h2, 62);  h2 += h3;  h0 ^= h2;
    h3 = rotl(h3, 34);  h3 += h0;  h1 ^= h3;
    h0 = rotl(h0, 5);   h0 += h1;  h2 ^= h0;
    h1 = rotl(h1, 36);  h1 += h2;  h3 ^= h1;
}

// Closes Short. The last two rows finish h0 and h1, which are the halves Short returns.
inline void short_end(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3) {
    h3 ^= h2;  h2 = rotl(h2, 15);  h3 += h2;
    h0 ^= h3;  h3 = rotl(h3, 52);  h0 += h3;
    h1 ^= h0;  h0 = rotl(h0, 26);  h1 += h0;
    h2 ^= h1;  h1 = rotl(h1, 51);  h2 += h1;
    h3 ^= h2;  h2 = rotl(h2, 28);  h3 += h2;
    h0 ^= h3;  h3 = rotl(h3, 9);   h0 += h3;
    h1 ^= h0;  h0 = rotl(h0, 47);  h1 += h0;
    h2 ^= h1;  h1 = rotl(h1, 54);  h2 += h1;
    h3 ^= h2;  h2 = rotl(h2, 32);  h3 += h2;
    h0 ^= h3;  h3 = rotl(h3, 25);  h0 += h3;
    h1 ^= h0;  h0 = rotl(h0, 63);  h1 += h0;
}

// Whole blocks of 96 bytes, read at any alignment.
inline void mix_blocks(const unsigned char* p, size_t blocks, uint64_t (&h)[12]) {
    // The copy gives mix aligned words whatever the address of p. With zero blocks h stays as it
    // was.
    uint64_t words[12];
    for (size_t b = 0; b < blocks; ++b, p += 96) {
        std::memcpy(words, p, 96);
        mix(words, h);
    }
}

}  // namespace

// Each 16-byte block feeds two words into h1 and h2, then the tail of 0 to 15 bytes and the length
// go in. For 20 bytes that is one block and a tail of 4, which lands in the low half of k1. With
// no bytes and seed 0, both halves come out as 0.
void murmur3_x64_128(const void* data, size_t length, uint32_t seed, uint64_t out[2]) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    const size_t blocks = length / 16;
    uint64_t h1 = seed, h2 = seed;
    constexpr uint64_t c1 = 0x87c37b91114253d5ull;
    constexpr uint64_t c2 = 0x4cf5ad432745937full;
    for (size_t i = 0; i < blocks; ++i) {
        uint64_t k1 = load64(bytes + i * 16);
        uint64_t k2 = load64(bytes + i * 16 + 8);
        k1 *= c1; k1 = rotl(k1, 31); k1 *= c2; h1 ^= k1;
        h1 = rotl(h1, 27); h1 += h2; h1 = h1 * 5 + 0x52dce729;
        k2 *= c2; k2 = rotl(k2, 33); k2 *= c1; h2 ^= k2;
        h2 = rotl(h2, 31); h2 += h1; h2 = h2 * 5 + 0x38495ab5;
    }
    const unsigned char* tail = bytes + blocks * 16;
    uint64_t k1 = 0, k2 = 0;
    // Falls through from the last tail byte down to the first, so 9 to 15 bytes fill k2 and then
    // k1, and 1 to 8 bytes only k1. A tail of 0 matches no case and leaves h1 and h2 alone.
    switch (length & 15) {
    case 15: k2 ^= uint64_t(tail[14]) << 48; [[fallthrough]];
    case 14: k2 ^= uint64_t(tail[13]) << 40; [[fallthrough]];
    case 13: k2 ^= uint64_t(tail[12]) << 32; [[fallthrough]];
    case 12: k2 ^= uint64_t(tail[11]) << 24; [[fallthrough]];
    case 11: k2 ^= uint64_t(tail[10]) << 16; [[fallthrough]];
    case 10: k2 ^= uint64_t(tail[9]) << 8; [[fallthrough]];
    case 9:
        k2 ^= uint64_t(tail[8]);
        // k2 is complete only here, after its lowest byte, so it is scrambled and merged once
        // before the cases for k1 begin.
        k2 *= c2; k2 = rotl(k2, 33); k2 *= c1; h2 ^= k2;
        [[fallthrough]];
    case 8: k1 ^= uint64_t(tail[7]) << 56; [[fallthrough]];
    case 7: k1 ^= uint64_t(tail[6]) << 48; [[fallthrough]];
    case 6: k1 ^= uint64_t(tail[5]) << 40; [[fallthrough]];
    case 5: k1 ^= uint64_t(tail[4]) << 32; [[fallthrough]];
    case 4: k1 ^= uint64_t(tail[3]) << 24; [[fallthrough]];
    case 3: k1 ^= uint64_t(tail[2]) << 16; [[fallthrough]];
    case 2: k1 ^= uint64_t(tail[1]) << 8; [[fallthrough]];
    case 1:
        k1 ^= uint64_t(tail[0]);
        k1 *= c1; k1 = rotl(k1, 31); k1 *= c2; h1 ^= k1;
    }
    // Mixing in the length separates inputs whose tails differ only in trailing zero bytes, which
    // add nothing to k1 or k2.
    h1 ^= uint64_t(length);
    h2 ^= uint64_t(length);
    h1 += h2;
    h2 += h1;
    h1 = fmix64(h1);
    h2 = fmix64(h2);
    h1 += h2;
    h2 += h1;
    out[0] = h1;
    out[1] = h2;
}

// Callers pass fewer than 192 bytes, with the seeds in hash1 and hash2. For 50 bytes: one 32-byte
// round, then a 16-byte step, then a tail of 2.
void SpookyHash::Short(const void* message, size_t length, uint64_t* hash1, uint64_t* hash2) {
    const unsigned char* p = static_cast<const unsigned char*>(message);
    size_t remainder = length % 32;
    uint64_t a = *hash1, b = *hash2, c = SPOOKY_CONST, d = SPOOKY_CONST;
    // Below 16 bytes there is no whole piece and the input is all tail. From 16 to 31 the loop
    // runs zero times and the step after it takes the first 16 bytes.
    if (length > 15) {
        const unsigned char* end = p + (length / 32) * 32;
        for (; p < end; p += 32) {
            c += load64(p);
            d += load64(p + 8);
            short_mix(a, b, c, d);
            a += load64(p + 16);
            b += load64(p + 24);
        }
        if (remainder >= 16) {
            c += load64(p);
            d += load64(p + 8);
            short_mix(a, b, c, d);
            p += 16;
            remainder -= 16;
        }
    }
    // The length fits the top byte of d because it is below 192. The tail fills at most the seven
    // bytes under it, as p[14], the last possible one, is shifted by 48.
    d += uint64_t(length) << 56;
    switch (remainder) {
    case 15: d += uint64_t(p[14]) << 48; [[fallthrough]];
    case 14: d += uint64_t(p[13]) << 40; [[fallthrough]];
    case 13: d += uint64_t(p[12]) << 32; [[fallthrough]];
    // Takes twelve bytes as one 4-byte and one 8-byte read, then breaks, since the cases below
    // would add the same bytes again.
    case 12:
        d += load32(p + 8);
        c += load64(p);
        break;
    case 11: d += uint64_t(p[10]) << 16; [[fallthrough]];
    case 10: d += uint64_t(p[9]) << 8; [[fallthrough]];
    case 9: d += uint64_t(p[8]); [[fallthrough]];
    case 8: c += load64(p); break;
    case 7: c += uint64_t(p[6]) << 48; [[fallthrough]];
    case 6: c += uint64_t(p[5]) << 40; [[fallthrough]];
    case 5: c += uint64_t(p[4]) << 32; [[fallthrough]];
    case 4: c += load32(p); break;
    case 3: c += uint64_t(p[2]) << 16; [[fallthrough]];
    case 2: c += uint64_t(p[1]) << 8; [[fallthrough]];
    case 1: c += uint64_t(p[0]); break;
    case 0:
        c += SPOOKY_CONST;
        d += SPOOKY_CONST;
    }
    short_end(a, b, c, d);
    *hash1 = a;
    *hash2 = b;
}

void SpookyHash::Hash128(const void* message, size_t length, uint64_t* hash1, uint64_t* hash2) {
    // Final uses the same limit; the two must agree for streamed and one-call hashes to match.
    if (length < BUF_SIZE) {
        Short(message, length, hash1, hash2);
        return;
    }
    uint64_t h[12];
    // The seeds and the constant repeat over the lanes in threes. Update fills its lanes in the
    // same pattern.
    h[0] = h[3] = h[6] = h[9] = *hash1;
    h[1] = h[4] = h[7] = h[10] = *hash2;
    h[2] = h[5] = h[8] = h[11] = SPOOKY_CONST;
    const unsigned char* p = static_cast<const unsigned char*>(message);
    const size_t blocks = length / BLOCK_SIZE;
    mix_blocks(p, blocks, h);
    const size_t remainder = length - blocks * BLOCK_SIZE;
    // The remainder is 0 to 95 bytes, so the last byte of the block is free to hold its count. For
    // 200 bytes, two blocks are mixed, 8 bytes are copied here, zeros follow and last[95] is 8.
    unsigned char last[BLOCK_SIZE] = {};
    std::memcpy(last, p + blocks * BLOCK_SIZE, remainder);
    last[BLOCK_SIZE - 1] = static_cast<unsigned char>(remainder);
    uint64_t words[NUM_VARS];
    std::memcpy(words, last, BLOCK_SIZE);
    end(words, h);
    *hash1 = h[0];
    *hash2 = h[1];
}

// One seed serves as both seeds of Hash128, and the second half of the result is dropped.
uint64_t SpookyHash::Hash64(const void* message, size_t length, uint64_t seed) {
    uint64_t h1 = seed, h2 = seed;
    Hash128(message, length, &h1, &h2);
    return h1;
}

// Gives the low 32 bits of what Hash64 returns for the same seed value.
uint32_t SpookyHash::Hash32(const void* message, size_t length, uint32_t seed) {
    uint64_t h1 = seed, h2 = seed;
    Hash128(message, length, &h1, &h2);
    return static_cast<uint32_t>(h1);
}

// Stores just the seeds; the other lanes are filled when Update first mixes. Old bytes in m_data
// don't matter once m_remainder is 0. Call it before reusing an object for another hash.
void SpookyHash::Init(uint64_t seed1, uint64_t seed2) {
    m_length = 0;
    m_remainder = 0;
    m_state[0] = seed1;
    m_state[1] = seed2;
}

void SpookyHash::Update(const void* message, size_t length) {
    const unsigned char* p = static_cast<const unsigned char*>(message);
    unsigned char* buffer = reinterpret_cast<unsigned char*>(m_data);
    // The held bytes count toward the limit: 150 held and 50 new make 200, so mixing starts. Below
    // 192 nothing is mixed, because Final may still need all the bytes for Short.
    const size_t held = m_remainder + length;
    if (held < BUF_SIZE) {
        // Too short for a block: keep the bytes.
        std::memcpy(buffer + m_remainder, p, length);
        m_length += length;
        m_remainder = static_cast<unsigned char>(held);
        return;
    }
    uint64_t h[12];
    // A total below 192 means that nothing has been mixed yet and m_state holds the seeds, not
    // lanes. The test has to come before m_length grows.
    if (m_length < BUF_SIZE) {
        h[0] = h[3] = h[6] = h[9] = m_state[0];
        h[1] = h[4] = h[7] = h[10] = m_state[1];
        h[2] = h[5] = h[8] = h[11] = SPOOKY_CONST;
    } else {
        std::memcpy(h, m_state, sizeof h);
    }
    m_length += length;
    if (m_remainder) {
        // Complete the held buffer to two blocks and mix it.
        const size_t prefix = BUF_SIZE - m_remainder;
        std::memcpy(buffer + m_remainder, p, prefix);
        mix(m_data, h);
        mix(m_data + NUM_VARS, h);
        p += prefix;
        length -= prefix;
    }
    const size_t blocks = length / BLOCK_SIZE;
    mix_blocks(p, blocks, h);
    p += blocks * BLOCK_SIZE;
    // At most 95 bytes stay after mixing. Later short calls can raise that to 191, which still
    // fits an unsigned char.
    m_remainder = static_cast<unsigned char>(length - blocks * BLOCK_SIZE);
    std::memcpy(buffer, p, m_remainder);
    std::memcpy(m_state, h, sizeof h);
}

// Works on copies of the lanes and the held bytes, so the object is unchanged and more Update
// calls may follow.
void SpookyHash::Final(uint64_t* hash1, uint64_t* hash2) const {
    if (m_length < BUF_SIZE) {
        *hash1 = m_state[0];
        *hash2 = m_state[1];
        // No block was mixed at this length, so m_data still holds the whole message from its
        // start.
        Short(m_data, m_length, hash1, hash2);
        return;
    }
    uint64_t h[12];
    std::memcpy(h, m_state, sizeof h);
    uint64_t data[2 * NUM_VARS];
    std::memcpy(data, m_data, sizeof data);
    size_t remainder = m_remainder;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(data);
    // Hash128 would have counted a full held block among its whole blocks, so it is mixed before
    // padding. With 150 bytes held, 96 are mixed, 54 move to the front and the count byte becomes
    // 54.
    if (remainder >= BLOCK_SIZE) {
        mix(data, h);
        std::memmove(bytes, bytes + BLOCK_SIZE, remainder - BLOCK_SIZE);
        remainder -= BLOCK_SIZE;
    }
    std::memset(bytes + remainder, 0, BLOCK_SIZE - remainder);
    bytes[BLOCK_SIZE - 1] = static_cast<unsigned char>(remainder);
    end(data, h);
    *hash1 = h[0];
    *hash2 = h[1];
}

}  // namespace Util
}  // namespace qd_abc
