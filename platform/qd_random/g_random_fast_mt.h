#pragma once

#include <cstdint>

// A fast generator over one table of pseudo-random words shared by the
// process. The object is two words, a seed and a counter; draw n of a
// generator is table entry (seed + n) mod size, so equal seeds give equal
// sequences. Samplers also read the table directly.
class GRandomFastMt {
public:
    constexpr GRandomFastMt() = default;
    constexpr explicit GRandomFastMt(const uint32_t& seed, const uint32_t& counter = 0)
        : m_seed(seed), m_counter(counter) {}

    // The table entry (seed + counter) mod size; advances the counter.
    uint32_t gen_rand_int32() const
    {
        return m_table[(m_seed + m_counter++) & (m_table_size - 1)];
    }

    // A double in [0, 1): the next word scaled by 2^-32 (exact, never 1).
    double gen_rand_real2() const
    {
        return gen_rand_int32() * (1.0 / 4294967296.0);
    }

    const uint32_t& get_seed() const { return m_seed; }
    const uint32_t& get_counter() const { return m_counter; }

    // The shared table: the first m_table_size outputs of the reference
    // Mersenne Twister seeded with its default seed. It is a constant built
    // at compile time, so it is ready before any code of the process runs
    // and is read from any thread without locking.
    static const uint32_t* const m_table;
    static constexpr uint32_t m_table_size = 65536;
    // A power of two divides 2^32, so the wrapping sum seed + counter keeps
    // walking the table in order.
    static_assert((m_table_size & (m_table_size - 1)) == 0);

private:
    uint32_t m_seed = 0;
    mutable uint32_t m_counter = 0;
};
