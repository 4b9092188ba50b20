/*
 * Builds the decoding and encoding tables at compile time and handles the float-to-half cases they
 * leave out. Two functions expand a 16-bit pattern to float bits, and the table builders run them
 * over all 65,536 patterns. convert_float_to_half looks up a float's top nine bits in s_conv_ftoh;
 * an entry of 0 sends it on to compress.
 */
#include "qd_math/ruzuz_half_float.h"

#include <array>
#include <bit>
#include <cmath>

namespace {

typedef RUzuzHalfFloatConverter::uif uif;

constexpr uint32_t half_to_float_bits(uint32_t h)
{
    const uint32_t s = (h >> 15) & 1u;
    const uint32_t e = (h >> 10) & 0x1Fu;
    uint32_t m = h & 0x3FFu;
    if (e == 0) {
        if (m == 0) return s << 31;
        // Subnormal: the equal normal float.
        int exponent = 1;
        // Each shift doubles m, so the exponent drops by one: pattern 1 takes ten shifts, ending
        // at -9 + 112 = 103, which is 2^-24.
        while (!(m & 0x400u)) {
            m <<= 1;
            --exponent;
        }
        m &= 0x3FFu;
        return (s << 31) | (static_cast<uint32_t>(exponent + 112) << 23) | (m << 13);
    }
    if (e == 31) return (s << 31) | (0xFFu << 23) | (m << 13);  // infinities and NaNs
    return (s << 31) | ((e + 112u) << 23) | (m << 13);
}

constexpr uint32_t normalized_to_float_bits(uint32_t h)
{
    const uint32_t q = h & 0x7FFFu;
    const float value = static_cast<float>(static_cast<double>(q) / 32767.0);
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    return (h & 0x8000u) ? (bits | 0x80000000u) : bits;
}

constexpr std::array<uif, 65536> make_htof()
{
    std::array<uif, 65536> t{};
    for (uint32_t h = 0; h < 65536; ++h) t[h].i = half_to_float_bits(h);
    return t;
}

constexpr std::array<uif, 65536> make_ntof()
{
    std::array<uif, 65536> t{};
    for (uint32_t h = 0; h < 65536; ++h) t[h].i = normalized_to_float_bits(h);
    return t;
}

constexpr std::array<uint16_t, 512> make_ftoh()
{
    std::array<uint16_t, 512> t{};
    for (int i = 0; i < 512; ++i) {
        const int sign = i >> 8, e = (i & 0xFF) - 112;
        // No valid entry is 0, because e is at least 1.
        t[i] = (e >= 1 && e <= 29) ? static_cast<uint16_t>((sign << 15) | (e << 10)) : 0;
    }
    return t;
}

} // namespace

// Filled at build time.
constinit const std::array<uif, 65536> RUzuzHalfFloatConverter::s_conv_htof = make_htof();
constinit const std::array<uif, 65536> RUzuzHalfFloatConverter::s_conv_ntof = make_ntof();
constinit const std::array<uint16_t, 512> RUzuzHalfFloatConverter::s_conv_ftoh = make_ftoh();

short RUzuzHalfFloatConverter::compress(const int& i)
{
    const uint32_t bits = static_cast<uint32_t>(i);
    const uint32_t s = (bits >> 16) & 0x8000u;
    const int exponent = static_cast<int>((bits >> 23) & 0xFFu);
    uint32_t m = bits & 0x7FFFFFu;
    int e = exponent - 112;
    if (e <= 0) {
        // Subnormal result or zero.
        if (e < -10) return static_cast<short>(s);
        m = m | 0x800000u;
        const int t = 14 - e;
        const uint32_t a = (1u << (t - 1)) - 1u;
        // Adding just under half a unit plus the lowest kept bit sends ties to even: 2^-25 has t =
        // 24 and b = 0, and gives 0.
        const uint32_t b = (m >> t) & 1u;
        return static_cast<short>(s | ((m + a + b) >> t));
    }
    if (exponent == 255) return static_cast<short>(s | 0x7C00u);  // infinity (NaNs do not come here)
    // The same tie rule on 13 dropped bits; a carry bumps the exponent, so 65520 goes from e = 30
    // to 31 and becomes infinity.
    m = m + 0xFFFu + ((m >> 13) & 1u);
    if (m & 0x800000u) {
        m = 0;
        e = e + 1;
    }
    if (e > 30) return static_cast<short>(s | 0x7C00u);  // overflow
    return static_cast<short>(s | (static_cast<uint32_t>(e) << 10) | (m >> 13));
}
