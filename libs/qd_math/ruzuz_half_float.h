// IEEE 754 binary16 floats (half floats) and normalized halves: a 16-bit
// sign-and-magnitude fixed-point form of [-1, 1] (bit 15 the sign, bits 0-14
// the magnitude q for q / 32767). Decoding is a table look-up; the tables are
// constant data, so every conversion may run on any thread.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

// A half float as stored: its 16-bit pattern.
typedef uint16_t RUzuzHalfFloat;

class RUzuzHalfFloatConverter {
public:
    union uif {
        uint32_t i;
        float f;
    };

    RUzuzHalfFloatConverter& operator=(const RUzuzHalfFloatConverter&) { return *this; }
    RUzuzHalfFloatConverter& operator=(RUzuzHalfFloatConverter&&) { return *this; }

    // Exact binary32 value of each half pattern.
    static const std::array<uif, 65536> s_conv_htof;
    // Value of each normalized half.
    static const std::array<uif, 65536> s_conv_ntof;
    // Half sign and exponent of each float sign and exponent (top nine bits)
    // whose result is a plain normal half; 0 elsewhere.
    static const std::array<uint16_t, 512> s_conv_ftoh;

    // Inline: geometry code converts per element.
    static float convert_half_to_float(const unsigned short& h) { return std::bit_cast<float>(s_conv_htof[h].i); }
    static float convert_normalized_half_to_float(const unsigned short& h)
    {
        return std::bit_cast<float>(s_conv_ntof[h].i);
    }
    // Round to nearest, ties to even; overflow gives an infinity, a NaN stays
    // a NaN of the same sign.
    static unsigned short convert_float_to_half(const float& f)
    {
        const uint32_t bits = std::bit_cast<uint32_t>(f);
        // Zeros keep their sign; a NaN keeps its sign and top mantissa bits.
        // (Tested on the bits: a comparison of a random sign mispredicts.)
        const uint32_t magnitude = bits & 0x7FFFFFFFu;
        if (magnitude == 0 || magnitude > 0x7F800000u) return static_cast<unsigned short>(bits >> 16);
        const uint32_t e = s_conv_ftoh[bits >> 23];
        if (e != 0) {
            const uint32_t m = bits & 0x7FFFFFu;
            // A rounding carry out of the mantissa moves into the exponent.
            return static_cast<unsigned short>(e + ((m + 0xFFFu + ((m >> 13) & 1u)) >> 13));
        }
        return static_cast<unsigned short>(compress(static_cast<int>(bits)));
    }
    // |f| * 32767 truncated toward zero with the sign in bit 15; magnitudes
    // above 1 (infinities included) saturate at 1, a NaN gives a signed zero.
    static unsigned short convert_float_to_normalized_half(const float& f)
    {
        const uint32_t bits = std::bit_cast<uint32_t>(f);
        const uint32_t s = (bits >> 16) & 0x8000u;
        // A zero or a NaN gives a signed zero.
        if ((bits & 0x7FFFFFFFu) == 0 || (bits & 0x7FFFFFFFu) > 0x7F800000u) return static_cast<unsigned short>(s);
        // Saturate: a magnitude above 1 must not carry into the sign bit.
        float magnitude = std::fabs(f);
        if (magnitude > 1.0f) magnitude = 1.0f;
        return static_cast<unsigned short>(s | static_cast<uint32_t>(magnitude * 32767.0f));
    }

private:
    // The general float-to-half path (subnormal, overflowing and infinite results).
    static short compress(const int& bits);
};
