#pragma once
// Small helpers shared by the samplers.

#include <cstdint>

namespace sampler_math {

// The double nearest to 1 / 4294967295: a 32-bit value times it is in [0, 1].
constexpr double s_inv_uint32_max = 2.3283064370807974e-10;

inline uint32_t reverse_bits(uint32_t v)
{
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
    return (v >> 16) | (v << 16);
}

// Base-2 radical inverse in double: the sum of 2^-(k+1) over the set bits
// k of a, which the reversed word over 2^32 is exactly.
inline double radical_inverse_2(const uint32_t& a) { return reverse_bits(a) * (1.0 / 4294967296.0); }

// Base-b radical inverse in double, the weight stepping by inv_base.
inline double radical_inverse(uint32_t a, const uint32_t& base, const double& inv_base)
{
    double v = 0.0;
    double f = inv_base;
    while (a > 0) {
        v += (a % base) * f;
        a /= base;
        f *= inv_base;
    }
    return v;
}

}  // namespace sampler_math
