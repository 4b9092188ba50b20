#pragma once
// The two hashes archives are keyed by: MurmurHash3_x64_128 gives the
// 16-byte keys of array samples, SpookyHash V2 (128 bits) the hashes of
// object and property headers. Both read their input as little-endian words.

#include <cstddef>
#include <cstdint>

namespace qd_abc {
namespace Util {

// MurmurHash3_x64_128 of `length` bytes; out[0] is h1, out[1] h2.
void murmur3_x64_128(const void* data, size_t length, uint32_t seed, uint64_t out[2]);

// SpookyHash V2, 128 bits. hash1 and hash2 are the seeds on entry and the
// two halves of the hash on return.
class SpookyHash {
public:
    static void Hash128(const void* message, size_t length, uint64_t* hash1, uint64_t* hash2);
    static uint64_t Hash64(const void* message, size_t length, uint64_t seed);
    static uint32_t Hash32(const void* message, size_t length, uint32_t seed);

    // Incremental form: Init, any number of Update calls, Final give the
    // same hash as one Hash128 of the concatenated bytes.
    void Init(uint64_t seed1, uint64_t seed2);
    void Update(const void* message, size_t length);
    void Final(uint64_t* hash1, uint64_t* hash2) const;

private:
    static constexpr size_t NUM_VARS = 12;
    static constexpr size_t BLOCK_SIZE = NUM_VARS * 8;
    static constexpr size_t BUF_SIZE = 2 * BLOCK_SIZE;

    static void Short(const void* message, size_t length, uint64_t* hash1, uint64_t* hash2);

    uint64_t m_data[2 * NUM_VARS] = {};  // unhashed bytes
    uint64_t m_state[NUM_VARS] = {};
    size_t m_length = 0;      // bytes given so far
    unsigned char m_remainder = 0;  // bytes held in m_data
};

}  // namespace Util
}  // namespace qd_abc
