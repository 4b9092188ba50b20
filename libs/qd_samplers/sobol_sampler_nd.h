#pragma once
// SobolSamplerNd: the Sobol sequence in 1024 dimensions with XOR
// scrambling, and the inverse look-up that finds the indices whose first
// two dimensions fall in one pixel of a 2^m x 2^m grid, so that one global
// sequence is shared out over the pixels of an image. Static functions
// over constant tables; any thread calls them at any time.

#include <array>
#include <cstdint>

class SobolSamplerNd {
public:
    static constexpr unsigned int s_dimension_count = 1024;
    static constexpr unsigned int s_column_count = 52;  // index bits with a column
    static constexpr unsigned int s_level_count = 25;   // grid resolutions 2^1 .. 2^25

    SobolSamplerNd& operator=(const SobolSamplerNd&) { return *this; }
    SobolSamplerNd& operator=(SobolSamplerNd&&) { return *this; }

    static unsigned int get_dimension_count() { return s_dimension_count; }

    // scramble XOR the columns of the set index bits; the scramble alone
    // from dimension 1024 on.
    static unsigned int sampleu(const uint64_t& index, const unsigned int& dimension, const unsigned int& scramble);
    // sampleu as a float in [0, 1 - 2^-23].
    static float samplef(const uint64_t& index, const unsigned int& dimension, const unsigned int& scramble);
    // Sample number frame (low 32 bits) of pixel (px, py) of the 4096 x 4096 grid.
    static uint64_t generate_sobol_index(const unsigned int& px, const unsigned int& py, const uint64_t& frame);

    // Column j of dimension d at 52 d + j; row 0 of the matrix is the top bit.
    static const std::array<uint32_t, s_dimension_count * s_column_count> sobol_matrices32;
    // Row m - 1: the contribution of index bit 2m + c to (x << m) | y, x and y
    // the top m bits of dimensions 0 and 1.
    static const std::array<std::array<uint64_t, s_column_count>, s_level_count> sobol_vdc_matrices;
    // Row m - 1: the low 2m index bits that give the single bit c of (x << m) | y.
    static const std::array<std::array<uint64_t, s_column_count>, s_level_count> sobol_vdc_matrices_inv;

private:
    friend struct SobolSamplerNdProbe;  // tests call the look-up at every level

    // Index 0 for a level outside 1 to 25.
    static uint64_t look_up_sobol_index(const unsigned int& m, const unsigned int& frame, const unsigned int& px,
                                        const unsigned int& py);
};
