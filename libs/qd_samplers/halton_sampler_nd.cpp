/*
 * Turns a dimension and an index into a quasi-random float in [0, 1). init_faure derives the digit
 * permutation of each base from those of smaller bases, and init_tables stores permuted, reversed
 * digit groups through invert. sample then picks the function of one base, which joins a few table
 * entries and scales the result. create_instance comes first, then init_faure: until that has run,
 * the tables hold zeros. One list of primes generates the tables, the functions and the switch
 * cases, so they agree.
 */
#include "qd_samplers/halton_sampler_nd.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "qd_samplers/sampler_math.h"

namespace {

// The storage of the one instance; s_instance points into it.
std::unique_ptr<HaltonSamplerNd> s_owner;

// Radical inverse of the odd prime p through its digit table: G groups of
// the index in base P = p^k, least significant first, each replaced by its
// table entry and put in reverse order. The divisors are constants.
template <uint32_t p>
inline float radical_inverse(const uint16_t* table, uint32_t index)
{
    constexpr uint32_t size = halton_detail::table_size(p);
    constexpr uint32_t groups = halton_detail::lookups(p);
    constexpr uint64_t period = halton_detail::power(p, groups * halton_detail::digits_per_entry(p));
    // Taken in double, rounded once to float.
    static constexpr float scale = static_cast<float>(HaltonSamplerNd::s_one_minus_epsilon * (1.0 / static_cast<double>(period)));
    // n stays below size^groups, at most 2^32, so it cannot overflow. For p = 3 there are 4 groups
    // of size 243: index 1 reads entry 81, then three zeros, giving 81 * 243^3 / 3^20, about 1/3.
    uint32_t n = 0;
    for (uint32_t j = 0; j < groups; ++j) {
        n = n * size + table[index % size];
        index /= size;
    }
    return static_cast<float>(n) * scale;
}

// The largest base, whose permutation is the last one made.
#define QD_HALTON_BASE(dimension, p) p,
constexpr uint16_t LARGEST_BASE = std::max({QD_HALTON_ODD_PRIMES(QD_HALTON_BASE)});
#undef QD_HALTON_BASE
// The entries of all tables together.
#define QD_HALTON_SIZE(dimension, p) +halton_detail::table_size(p)
constexpr uint32_t TABLE_ENTRIES = 0 QD_HALTON_ODD_PRIMES(QD_HALTON_SIZE);
#undef QD_HALTON_SIZE

}  // namespace

HaltonSamplerNd* HaltonSamplerNd::s_instance = nullptr;
static_assert(sizeof(HaltonSamplerNd) == TABLE_ENTRIES * sizeof(uint16_t), "the tables are one block");

void HaltonSamplerNd::create_instance()
{
    if (s_instance) return;
    s_owner = std::make_unique<HaltonSamplerNd>();
    s_instance = s_owner.get();
}

void HaltonSamplerNd::destroy_instance()
{
    if (!s_instance) return;
    s_owner.reset();
    s_instance = nullptr;
}

void HaltonSamplerNd::init_faure()
{
    // An even b is built from b / 2 and an odd b from b - 1, so every base is made in increasing
    // order, although the tables use the odd primes alone.
    CoreVector<CoreVector<uint16_t>> permutations(LARGEST_BASE + 1);
    for (uint16_t b = 1; b <= 3; ++b) {
        permutations[b].set_count(b);
        for (uint16_t i = 0; i < b; ++i) permutations[b][i] = i;
    }
    for (uint16_t b = 4; b <= LARGEST_BASE; ++b) {
        CoreVector<uint16_t>& sigma = permutations[b];
        sigma.set_count(b);
        const uint16_t c = b / 2;
        if (b % 2 == 0) {
            const CoreVector<uint16_t>& half = permutations[c];
            for (uint16_t i = 0; i < c; ++i) {
                sigma[i] = static_cast<uint16_t>(2 * half[i]);
                sigma[c + i] = static_cast<uint16_t>(2 * half[i] + 1);
            }
        } else {
            const CoreVector<uint16_t>& previous = permutations[b - 1];
            for (uint16_t i = 0; i + 1 < b; ++i) {
                // Inserts c as a fixed middle digit and moves values and positions from c on up by
                // one: for b = 5, {0, 2, 1, 3} becomes {0, 3, 2, 1, 4}.
                const uint16_t v = previous[i];
                sigma[i + (i >= c ? 1 : 0)] = static_cast<uint16_t>(v + (v >= c ? 1 : 0));
            }
            sigma[c] = c;
        }
    }
    init_tables(permutations);
}

void HaltonSamplerNd::init_tables(const CoreVector<CoreVector<uint16_t>>& permutations)
{
#define QD_HALTON_FILL(dimension, p)                                                              \
    for (uint32_t i = 0; i < halton_detail::table_size(p); ++i)                                   \
        m_table##p[i] = invert(p, halton_detail::digits_per_entry(p), static_cast<uint16_t>(i), \
                               permutations[p]);
    QD_HALTON_ODD_PRIMES(QD_HALTON_FILL)
#undef QD_HALTON_FILL
}

uint16_t HaltonSamplerNd::invert(const uint16_t& base, const uint16_t& count, const uint16_t& index,
                                 const CoreVector<uint16_t>& permutation)
{
    uint16_t result = 0;
    uint16_t rest = index;
    for (uint16_t i = 0; i < count; ++i) {
        // Index 5 in base 3 has the digits 2, 1, 0, 0, 0, lowest first, so the result is 189, and
        // 189 / 243 = 2/3 + 1/9.
        result = static_cast<uint16_t>(result * base + permutation[rest % base]);
        rest = static_cast<uint16_t>(rest / base);
    }
    return result;
}

float HaltonSamplerNd::halton2(const unsigned int& index) const
{
    // The low 23 index bits, reversed, become the mantissa of a float in [1, 2): index 3 gives
    // 1.75, so 0.75 is returned. Higher index bits have no effect.
    const uint32_t bits = 0x3F800000u | (sampler_math::reverse_bits(index) >> 9);
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f - 1.0f;
}

#define QD_HALTON_DEFINE(dimension, p) \
    float HaltonSamplerNd::halton##p(const unsigned int& index) const { return radical_inverse<p>(m_table##p, index); }
QD_HALTON_ODD_PRIMES(QD_HALTON_DEFINE)
#undef QD_HALTON_DEFINE

float HaltonSamplerNd::sample(const unsigned int& dimension, const unsigned int& index) const
{
    switch (dimension) {
    case 0: return halton2(index);
#define QD_HALTON_CASE(dimension, p) \
    case dimension: return halton##p(index);
        QD_HALTON_ODD_PRIMES(QD_HALTON_CASE)
#undef QD_HALTON_CASE
    default: return 0.0f;
    }
}

HaltonSamplerNd& HaltonSamplerNd::operator=(const HaltonSamplerNd& other)
{
    // Copies the whole object from its first table on, which relies on the size assertion above.
    // memcpy must not get overlapping blocks, hence the self test.
    if (this != &other) std::memcpy(m_table3, other.m_table3, sizeof(HaltonSamplerNd));
    return *this;
}

HaltonSamplerNd& HaltonSamplerNd::operator=(HaltonSamplerNd&& other)
{
    return *this = static_cast<const HaltonSamplerNd&>(other);
}
