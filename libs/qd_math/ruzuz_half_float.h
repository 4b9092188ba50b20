// IEEE 754 binary16 floats (half floats) and normalized halves: a 16-bit
// sign-and-magnitude fixed-point form of [-1, 1] (bit 15 the sign, bits 0-14
// the magnitude q for q / 32767). Decoding is a table look-up; the tables are
// constant data, so every conversion may run on any thread.
#pragma once

#include <array>
#include <cstdint>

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

    static float convert_half_to_float(const unsigned short& h);
    static float convert_normalized_half_to_float(const unsigned short& h);
    // Round to nearest, ties to even; overflow gives an infinity, a NaN stays
    // a NaN of the same sign.
    static unsigned short convert_float_to_half(const float& f);
    // |f| * 32767 truncated toward zero with the sign in bit 15; magnitudes
    // above 1 (infinities included) saturate at 1, a NaN gives a signed zero.
    static unsigned short convert_float_to_normalized_half(const float& f);

private:
    // The general float-to-half path (subnormal, overflowing and infinite results).
    static short compress(const int& bits);
};
