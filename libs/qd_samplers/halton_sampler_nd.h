#pragma once
// HaltonSamplerNd: the process-wide 256-dimension Halton sequence. Base 2
// is a plain bit reversal; every odd base reads the digits of the index
// through a table of Faure-permuted digits, several digits per entry for
// the small bases, so that no dimension costs more than a few table reads.
//
// The instance is plain data: one contiguous block of 16-bit tables, filled
// once by init_faure and then only read, from any number of threads.

#include <cstdint>

#include "qd_base/core_vector.h"
#include "qd_samplers/halton_primes.h"

namespace halton_detail {

constexpr uint64_t power(const uint64_t& base, const uint32_t& exponent)
{
    uint64_t result = 1;
    for (uint32_t i = 0; i < exponent; ++i) result *= base;
    return result;
}

// Base-p digits that one table entry stands for.
constexpr uint32_t digits_per_entry(const uint32_t& p)
{
    switch (p) {
    case 3: return 5;
    case 5:
    case 7: return 3;
    case 11:
    case 13:
    case 17:
    case 19: return 2;
    default: return 1;
    }
}

constexpr uint32_t table_size(const uint32_t& p) { return static_cast<uint32_t>(power(p, digits_per_entry(p))); }

// Table reads per sample: the largest G with size^G <= 2^32.
constexpr uint32_t lookups(const uint32_t& p)
{
    uint32_t g = 0;
    while (power(table_size(p), g + 1) <= (uint64_t(1) << 32)) ++g;
    return g;
}

}  // namespace halton_detail

class HaltonSamplerNd {
public:
    static HaltonSamplerNd* s_instance;
    // 1 - 2^-23, exact in float too: keeps every rounded result below 1.
    static constexpr double s_one_minus_epsilon = 0.99999988079071044921875;

    static void create_instance();
    static void destroy_instance();
    static HaltonSamplerNd& get_instance() { return *s_instance; }
    static unsigned int get_num_dimensions() { return 256; }

    // Builds the Faure permutations of bases 0 to 1619 and fills the tables.
    void init_faure();

    // Dimension d uses the (d + 1)-th prime; 0.0 from dimension 256 on.
    float sample(const unsigned int& dimension, const unsigned int& index) const;

    float halton2(const unsigned int& index) const;
#define QD_HALTON_DECLARE(dimension, p) float halton##p(const unsigned int& index) const;
    QD_HALTON_ODD_PRIMES(QD_HALTON_DECLARE)
#undef QD_HALTON_DECLARE

    HaltonSamplerNd& operator=(const HaltonSamplerNd& other);
    // Copies too: the tables are fixed-size data, the source keeps them.
    HaltonSamplerNd& operator=(HaltonSamplerNd&& other);

    // Digit tables, one per odd prime in increasing order, nothing between.
#define QD_HALTON_TABLE(dimension, p) uint16_t m_table##p[halton_detail::table_size(p)];
    QD_HALTON_ODD_PRIMES(QD_HALTON_TABLE)
#undef QD_HALTON_TABLE

private:
    // permutations[b] is the Faure permutation of base b.
    void init_tables(const CoreVector<CoreVector<uint16_t>>& permutations);
    // count digits of index in base, permuted and in reverse order.
    static uint16_t invert(const uint16_t& base, const uint16_t& count, const uint16_t& index,
                           const CoreVector<uint16_t>& permutation);
};
