/*
 * Checks the Halton tables and samples against a slow reference that shares no code with them.
 * first_primes gives the base of a dimension, reference_permutations its digit permutation, and
 * reference_sample combines both into the expected float. Comparisons are mostly exact, so the
 * reference has to round in the same places as the sampler. The tests read the shared instance
 * through halton(), and the lifecycle test destroys and rebuilds that instance, so no reference to
 * it may be kept across tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "qd_samplers/halton_sampler_nd.h"

namespace {

const HaltonSamplerNd& halton() { return HaltonSamplerNd::get_instance(); }

// Trial division by the primes found so far is enough, because a composite number has a smaller
// prime factor: 9 falls to 3.
std::vector<uint32_t> first_primes(const unsigned int& count)
{
    std::vector<uint32_t> primes;
    for (uint32_t n = 2; primes.size() < count; ++n) {
        bool prime = true;
        for (uint32_t p : primes)
            if (n % p == 0) {
                prime = false;
                break;
            }
        if (prime) primes.push_back(n);
    }
    return primes;
}

// Faure permutations built on their own: sigma_b for even b interleaves
// twice sigma_(b/2) with its odd twin; odd b inserts the middle digit into
// sigma_(b-1).
std::vector<std::vector<uint32_t>> reference_permutations(const uint32_t& max_base)
{
    // Sized once for bases 0 to max_base, so the references s and half stay valid while the loop
    // fills further entries. Entry 0 stays empty.
    std::vector<std::vector<uint32_t>> sigma(max_base + 1);
    for (uint32_t b = 1; b <= max_base; ++b) {
        std::vector<uint32_t>& s = sigma[b];
        if (b <= 3) {
            for (uint32_t i = 0; i < b; ++i) s.push_back(i);
        } else if (b % 2 == 0) {
            // For b = 4 the half is {0, 1}, which gives {0, 2} and then {1, 3}.
            const std::vector<uint32_t>& half = sigma[b / 2];
            for (uint32_t v : half) s.push_back(2 * v);
            for (uint32_t v : half) s.push_back(2 * v + 1);
        } else {
            // For b = 5, c is 2 and sigma_4 is {0, 2, 1, 3}. Raising values from 2 up gives {0, 3,
            // 1, 4}, which frees the value 2, and inserting it at position 2 gives {0, 3, 2, 1,
            // 4}.
            const uint32_t c = b / 2;
            for (uint32_t v : sigma[b - 1]) s.push_back(v >= c ? v + 1 : v);
            s.insert(s.begin() + c, c);
        }
    }
    return sigma;
}

// Digits of the index that a dimension of base p uses.
uint32_t digits_used(const uint32_t& p)
{
    // These counts must match the sampler's. They fix the period of a dimension: base 5 with 12
    // digits repeats after 5^12 = 244140625 indices. They do not fall steadily, as base 23 uses 7
    // digits between neighbours with 6.
    if (p == 3) return 20;
    if (p == 5) return 12;
    if (p == 7) return 9;
    if (p <= 13) return 8;
    if (p <= 19) return 6;
    if (p == 23) return 7;
    if (p <= 37) return 6;
    if (p <= 83) return 5;
    if (p <= 251) return 4;
    return 3;
}

// Digit by digit: the permuted digits of the index in reverse order, times
// (1 - 2^-23) / p^n rounded to float.
float reference_sample(const uint32_t& p, const std::vector<uint32_t>& sigma, uint32_t index)
{
    const uint32_t n = digits_used(p);
    uint64_t value = 0;
    double period = 1.0;
    for (uint32_t d = 0; d < n; ++d) {
        // The lowest digit is taken first and ends up highest. In base 3, index 1 becomes 3^19
        // after 20 steps, which scales to about 1/3.
        value = value * p + sigma[index % p];
        index /= p;
        period *= p;
    }
    // The scale is computed in double and rounded to float once. Rounding earlier could change the
    // last bit and break the exact comparisons.
    const float scale = static_cast<float>(0.99999988079071044921875 * (1.0 / period));
    // The cast to 32 bits loses nothing, since p^n stays below 2^32 for the bases in use: 1619^3
    // is 4243659659.
    return static_cast<float>(static_cast<uint32_t>(value)) * scale;
}

TEST(HaltonSamplerNd, ListedValues)
{
    struct Case {
        unsigned int dimension;
        unsigned int index;
        float expected;
    };
    // Index 5 is binary 101, mirrored to 0.101 = 0.625. In dimension 2, index 1 has digit 1, which
    // the base 5 permutation maps to 3, hence 3/5. Index 5^12 has twelve zero digits and gives 0.
    // Dimensions from 256 on give 0.
    const Case cases[] = {
        {0, 1, 0.5f},
        {0, 2, 0.25f},
        {0, 3, 0.75f},
        {0, 4, 0.125f},
        {0, 5, 0.625f},
        {0, 4294967295u, 1.0f - 0x1p-23f},
        {1, 1, 0.3333333134651184f},
        {1, 2, 0.6666666269302368f},
        {1, 3, 0.1111110970377922f},
        {1, 4, 0.4444443881511688f},
        {1, 3486784400u, 1.0f - 0x1p-24f},  // 3^20 - 1
        {2, 1, 0.5999999046325684f},
        {2, 244140625u, 0.0f},  // 5^12
        {3, 1, 0.2857142388820648f},
        {256, 1, 0.0f},
        {1000, 12345, 0.0f},
        {0xFFFFFFFFu, 7, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(halton().sample(c.dimension, c.index), c.expected) << "dimension " << c.dimension << " index " << c.index;
    EXPECT_EQ(HaltonSamplerNd::get_num_dimensions(), 256u);
    for (unsigned int d = 0; d < 256; ++d) EXPECT_EQ(halton().sample(d, 0), 0.0f) << d;
    for (unsigned int i = 0; i < 1000; ++i) EXPECT_EQ(halton().sample(2, 244140625u + i), halton().sample(2, i));
}

TEST(HaltonSamplerNd, TablesHoldPermutedDigitsInOneBlock)
{
    // Equality also shows that the object holds no padding and no member besides the tables.
    EXPECT_EQ(sizeof(HaltonSamplerNd), 193329u * sizeof(uint16_t));
    // Entries are permuted, mirrored digit groups: five digits in base 3, so index 1 gives 3^4 =
    // 81, and three in base 5, so index 1 gives 3 * 25 = 75.
    const uint16_t table3[] = {0, 81, 162, 27, 108, 189, 54, 135, 216, 9};
    const uint16_t table5[] = {0, 75, 50, 25, 100, 15, 90, 65, 40, 115};
    for (unsigned int i = 0; i < 10; ++i) {
        EXPECT_EQ(halton().m_table3[i], table3[i]) << i;
        EXPECT_EQ(halton().m_table5[i], table5[i]) << i;
    }
    // The reference permutations reproduce the known ones.
    const std::vector<std::vector<uint32_t>> sigma = reference_permutations(11);
    EXPECT_EQ(sigma[4], (std::vector<uint32_t>{0, 2, 1, 3}));
    EXPECT_EQ(sigma[5], (std::vector<uint32_t>{0, 3, 2, 1, 4}));
    EXPECT_EQ(sigma[7], (std::vector<uint32_t>{0, 2, 5, 3, 1, 4, 6}));
    EXPECT_EQ(sigma[8], (std::vector<uint32_t>{0, 4, 2, 6, 1, 5, 3, 7}));
    EXPECT_EQ(sigma[11], (std::vector<uint32_t>{0, 7, 4, 2, 9, 5, 1, 8, 6, 3, 10}));
    // One-digit tables are the permutation itself.
    const std::vector<std::vector<uint32_t>> all = reference_permutations(1619);
    for (unsigned int i = 0; i < 23; ++i) EXPECT_EQ(halton().m_table23[i], all[23][i]);
    for (unsigned int i = 0; i < 1619; ++i) EXPECT_EQ(halton().m_table1619[i], all[1619][i]);
}

TEST(HaltonSamplerNd, EveryDimensionEqualsDigitByDigitReference)
{
    const std::vector<uint32_t> primes = first_primes(256);
    const std::vector<std::vector<uint32_t>> sigma = reference_permutations(1619);
    for (unsigned int d = 0; d < 256; ++d) {
        const uint32_t p = primes[d];
        unsigned int mismatches = 0;
        // Stops after five mismatches, so a broken dimension does not flood the log.
        for (uint32_t i = 0; i < 100000 && mismatches < 5; ++i) {
            float want;
            if (p == 2) {
                uint32_t reversed = 0;
                // Base 2 mirrors all 32 bits and keeps the top 23: index 1 becomes 2^22 * 2^-23 =
                // 0.5.
                for (uint32_t b = 0; b < 32; ++b)
                    if (i & (1u << b)) reversed |= 1u << (31 - b);
                want = static_cast<float>((reversed >> 9) * 0x1p-23);
            } else {
                want = reference_sample(p, sigma[p], i);
            }
            const float got = halton().sample(d, i);
            if (got != want) {
                ++mismatches;
                ADD_FAILURE() << "dimension " << d << " index " << i << ": " << got << " != " << want;
            }
        }
    }
}

// The first p^k samples of base p fall one per interval of width
// (1 - 2^-23) / p^k. Their low digits are 0, so each lies at the start of
// its interval up to the rounding of the digits to float (far below a
// width): the nearest interval start names the interval.
TEST(HaltonSamplerNd, FirstSamplesStratifyEveryBase)
{
    const std::vector<uint32_t> primes = first_primes(256);
    const double scale = 0.99999988079071044921875;
    for (unsigned int d = 0; d < 256; ++d) {
        const uint32_t p = primes[d];
        // size stays far below 2^32 here, as the last product is at most 65536 * 1619.
        for (uint32_t size = p; size <= 65536; size *= p) {
            std::vector<bool> seen(size, false);
            const double width = scale / size;
            for (uint32_t i = 0; i < size; ++i) {
                const double v = halton().sample(d, i);
                const double position = v / width;
                const uint32_t cell = static_cast<uint32_t>(std::floor(position + 0.5));
                // Base 2 samples lack the factor 1 - 2^-23, so their position drifts by up to
                // 65535 * 2^-23, about 0.0078. Doubling the size limit would exceed this
                // tolerance.
                ASSERT_LT(std::fabs(position - cell), 0.01) << "dimension " << d << " index " << i;
                ASSERT_LT(cell, size) << "dimension " << d << " index " << i;
                ASSERT_FALSE(seen[cell]) << "dimension " << d << " size " << size << " index " << i;
                seen[cell] = true;
            }
        }
    }
}

TEST(HaltonSamplerNd, AssignmentsCopyTheTables)
{
    // An object takes 386658 bytes, so the copies live on the heap instead of the stack.
    std::unique_ptr<HaltonSamplerNd> copy = std::make_unique<HaltonSamplerNd>();
    *copy = halton();
    std::unique_ptr<HaltonSamplerNd> moved = std::make_unique<HaltonSamplerNd>();
    *moved = std::move(*copy);
    for (unsigned int d = 0; d < 256; d += 5)
        for (unsigned int i = 0; i < 2000; i += 7) {
            // copy is read after it was moved from: the move assignment must leave its source
            // usable.
            EXPECT_EQ(copy->sample(d, i), halton().sample(d, i));
            EXPECT_EQ(moved->sample(d, i), halton().sample(d, i));
        }
}

TEST(HaltonSamplerNd, InstanceLifecycle)
{
    HaltonSamplerNd* const first = HaltonSamplerNd::s_instance;
    ASSERT_NE(first, nullptr);
    // Creating a second time must keep the existing object, so references already handed out stay
    // valid.
    HaltonSamplerNd::create_instance();
    EXPECT_EQ(HaltonSamplerNd::s_instance, first);
    EXPECT_EQ(&HaltonSamplerNd::get_instance(), first);

    HaltonSamplerNd::destroy_instance();
    EXPECT_EQ(HaltonSamplerNd::s_instance, nullptr);
    HaltonSamplerNd::destroy_instance();
    EXPECT_EQ(HaltonSamplerNd::s_instance, nullptr);

    // The instance has to exist again before the test ends, because the other tests read it
    // through halton().
    HaltonSamplerNd::create_instance();
    ASSERT_NE(HaltonSamplerNd::s_instance, nullptr);
    HaltonSamplerNd::get_instance().init_faure();
    HaltonSamplerNd::get_instance().init_faure();  // rebuilds the same tables
    EXPECT_EQ(halton().sample(1, 1), 0.3333333134651184f);
    EXPECT_EQ(halton().sample(255, 1618), halton().halton1619(1618));
}

}  // namespace
