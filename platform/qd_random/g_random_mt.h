#pragma once

#include <cstdint>

namespace g_random_detail {

// The reference MT19937 state and steps, usable at compile time.
struct Mt19937 {
    static constexpr uint32_t s_state_size = 624;
    static constexpr uint32_t s_shift = 397;
    static constexpr uint32_t s_default_seed = 5489u;

    uint32_t m_state[s_state_size] = {};
    uint32_t m_index = s_state_size;

    constexpr void seed(uint32_t value)
    {
        m_state[0] = value;
        for (uint32_t i = 1; i < s_state_size; ++i) {
            const uint32_t prev = m_state[i - 1];
            m_state[i] = 1812433253u * (prev ^ (prev >> 30)) + i;
        }
        m_index = s_state_size;
    }

    constexpr uint32_t next()
    {
        if (m_index >= s_state_size)
            twist();
        uint32_t y = m_state[m_index++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680u;
        y ^= (y << 15) & 0xefc60000u;
        y ^= y >> 18;
        return y;
    }

    static constexpr uint32_t mix(uint32_t upper, uint32_t lower, uint32_t far)
    {
        const uint32_t y = (upper & 0x80000000u) | (lower & 0x7fffffffu);
        return far ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
    }

    constexpr void twist()
    {
        uint32_t k = 0;
        for (; k < s_state_size - s_shift; ++k)
            m_state[k] = mix(m_state[k], m_state[k + 1], m_state[k + s_shift]);
        for (; k < s_state_size - 1; ++k)
            m_state[k] = mix(m_state[k], m_state[k + 1], m_state[k + s_shift - s_state_size]);
        m_state[s_state_size - 1] = mix(m_state[s_state_size - 1], m_state[0], m_state[s_shift - 1]);
        m_index = 0;
    }
};

} // namespace g_random_detail

// The reference 32-bit Mersenne Twister (MT19937). Not synchronised: one
// object serves one thread at a time. genrand_int32 is const because callers
// hold generators by const reference; the state it advances is mutable.
class GRandomMt {
public:
    // Seeded as the reference generator is when nothing seeds it (5489).
    GRandomMt() { m_mt.seed(s_default_seed); }

    // Equal seeds give equal sequences.
    void seed(const uint32_t& value) { m_mt.seed(value); }

    // The next 32-bit output of the sequence.
    uint32_t genrand_int32() const { return m_mt.next(); }

    static constexpr uint32_t s_default_seed = g_random_detail::Mt19937::s_default_seed;

private:
    mutable g_random_detail::Mt19937 m_mt;
};
