#include "qd_samplers/sobol_sampler_nd.h"

#include <cstring>

namespace {

constexpr unsigned int D = SobolSamplerNd::s_dimension_count;
constexpr unsigned int J = SobolSamplerNd::s_column_count;
constexpr unsigned int L = SobolSamplerNd::s_level_count;

struct Direction {
    unsigned int degree;
    unsigned int coefficients;  // a_1 is bit degree - 2
    unsigned int m[13];
};

constexpr Direction s_directions[D - 1] = {
#include "qd_samplers/sobol_directions.inc"
};

typedef std::array<uint32_t, D * J> Matrices;
typedef std::array<std::array<uint64_t, J>, L> LevelTable;

constexpr Matrices make_matrices()
{
    Matrices matrices{};
    for (unsigned int j = 0; j < 32; ++j) matrices[j] = 1u << (31 - j);
    for (unsigned int d = 1; d < D; ++d) {
        const Direction& direction = s_directions[d - 1];
        const unsigned int s = direction.degree;
        uint64_t m[J + 1] = {};  // m[i] for i = 1 .. 52; m_i < 2^i
        for (unsigned int i = 1; i <= s; ++i) m[i] = direction.m[i - 1];
        for (unsigned int i = s + 1; i <= J; ++i) {
            uint64_t v = (m[i - s] << s) ^ m[i - s];
            for (unsigned int k = 1; k < s; ++k)
                if ((direction.coefficients >> (s - 1 - k)) & 1u) v ^= m[i - k] << k;
            m[i] = v;
        }
        for (unsigned int j = 0; j < J; ++j)
            matrices[d * J + j] = static_cast<uint32_t>(j < 32 ? m[j + 1] << (31 - j) : m[j + 1] >> (j - 31));
    }
    return matrices;
}

constexpr Matrices s_matrices = make_matrices();

// Top m bits of dimension d's column j.
constexpr uint64_t top_bits(const unsigned int& d, const unsigned int& j, const unsigned int& m)
{
    return s_matrices[d * J + j] >> (32 - m);
}

constexpr LevelTable make_vdc()
{
    LevelTable table{};
    for (unsigned int m = 1; m <= L; ++m)
        for (unsigned int c = 0; 2 * m + c < J; ++c) table[m - 1][c] = top_bits(1, 2 * m + c, m);
    return table;
}

// Columns of the inverse of A_m over GF(2): A_m sends index bit c to
// (x << m) | y of dimensions 0 and 1.
constexpr LevelTable make_vdc_inverse()
{
    LevelTable table{};
    for (unsigned int m = 1; m <= L; ++m) {
        const unsigned int n = 2 * m;
        // Rows of [A | I]: row r holds output bit r over the index bits, then the identity.
        uint64_t a[2 * L] = {};
        uint64_t inverse[2 * L] = {};
        for (unsigned int c = 0; c < n; ++c) {
            const uint64_t image = (top_bits(0, c, m) << m) | top_bits(1, c, m);
            for (unsigned int r = 0; r < n; ++r)
                if ((image >> r) & 1u) a[r] |= uint64_t(1) << c;
        }
        for (unsigned int r = 0; r < n; ++r) inverse[r] = uint64_t(1) << r;
        for (unsigned int col = 0; col < n; ++col) {
            unsigned int pivot = col;
            while (pivot < n && !((a[pivot] >> col) & 1u)) ++pivot;
            if (pivot == n) throw "the Sobol projection is singular";
            uint64_t t = a[pivot]; a[pivot] = a[col]; a[col] = t;
            t = inverse[pivot]; inverse[pivot] = inverse[col]; inverse[col] = t;
            for (unsigned int r = 0; r < n; ++r)
                if (r != col && ((a[r] >> col) & 1u)) {
                    a[r] ^= a[col];
                    inverse[r] ^= inverse[col];
                }
        }
        // Row r of the inverse maps outputs to index bit r; entry c is its column c.
        for (unsigned int c = 0; c < n; ++c) {
            uint64_t index = 0;
            for (unsigned int r = 0; r < n; ++r)
                if ((inverse[r] >> c) & 1u) index |= uint64_t(1) << r;
            table[m - 1][c] = index;
        }
    }
    return table;
}

}  // namespace

constinit const std::array<uint32_t, D * J> SobolSamplerNd::sobol_matrices32 = s_matrices;
constinit const std::array<std::array<uint64_t, J>, L> SobolSamplerNd::sobol_vdc_matrices = make_vdc();
constinit const std::array<std::array<uint64_t, J>, L> SobolSamplerNd::sobol_vdc_matrices_inv = make_vdc_inverse();

unsigned int SobolSamplerNd::sampleu(const uint64_t& index, const unsigned int& dimension, const unsigned int& scramble)
{
    if (dimension >= D) return scramble;
    const uint32_t* column = sobol_matrices32.data() + uint64_t(dimension) * J;
    uint32_t result = scramble;
    // One column per set index bit, lowest first: fewer steps than a
    // fixed walk over every bit for the indices renderers use.
    for (uint64_t bits = index & ((uint64_t(1) << J) - 1); bits != 0; bits &= bits - 1)
        result ^= column[__builtin_ctzll(bits)];
    return result;
}

float SobolSamplerNd::samplef(const uint64_t& index, const unsigned int& dimension, const unsigned int& scramble)
{
    const uint32_t bits = 0x3F800000u | (sampleu(index, dimension, scramble) >> 9);
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f - 1.0f;
}

uint64_t SobolSamplerNd::generate_sobol_index(const unsigned int& px, const unsigned int& py, const uint64_t& frame)
{
    return look_up_sobol_index(12, static_cast<uint32_t>(frame), px, py);
}

uint64_t SobolSamplerNd::look_up_sobol_index(const unsigned int& m, const unsigned int& frame, const unsigned int& px,
                                             const unsigned int& py)
{
    if (m < 1 || m > L) return 0;
    const std::array<uint64_t, J>& vdc = sobol_vdc_matrices[m - 1];
    const std::array<uint64_t, J>& inverse = sobol_vdc_matrices_inv[m - 1];
    uint64_t index = uint64_t(frame) << (2 * m);
    uint64_t delta = 0;
    for (uint32_t c = 0, f = frame; f != 0; ++c, f >>= 1)
        if (f & 1u) delta ^= vdc[c];
    // Bits beyond the table have no column (pixels outside the grid).
    uint64_t b = ((uint64_t(px) << m) | py) ^ delta;
    for (unsigned int c = 0; b != 0 && c < J; ++c, b >>= 1)
        if (b & 1u) index ^= inverse[c];
    return index;
}
