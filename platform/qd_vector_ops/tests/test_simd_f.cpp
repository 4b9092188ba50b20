/*
 * Checks SimdF lane by lane against plain scalar float code, on whichever of the two paths the
 * build selects. A list of special values, paired in every order, feeds the arithmetic, min/max,
 * compare and ordered tests; the others use values worked out by hand. Where a zero's sign or a
 * NaN matters, results are compared through bits(), because == takes -0 for +0 and is false for
 * NaN. The slab test then combines the operations as a ray and box test does.
 */
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "qd_vector_ops/simd_f.h"

#if defined(__SSE2__) && !defined(QD_VECTOR_OPS_SCALAR)
// If the header had not chosen SSE2, the macro would be undefined and this line would not compile,
// so the build cannot quietly test the portable path instead.
static_assert(QD_VECTOR_OPS_SSE2, "the SSE2 path is the one under test here");
#endif
#if defined(QD_VECTOR_OPS_SCALAR) && defined(QD_VECTOR_OPS_SSE2)
#error "the portable path is the one under test here"
#endif

namespace {

constexpr float s_inf = std::numeric_limits<float>::infinity();
const float s_nan = std::numeric_limits<float>::quiet_NaN();

// Makes comparisons exact: -0.0f is 0x80000000 and 0.0f is 0, and two NaNs with the same pattern
// compare equal.
uint32_t bits(const float& f)
{
    return std::bit_cast<uint32_t>(f);
}

// Lane values that make the operations differ: NaN, both infinities, both
// zeros, a denormal, the largest float and ordinary numbers.
const std::vector<float>& special_values()
{
    static const std::vector<float> values = {s_nan,  s_inf, -s_inf, -0.0f, 0.0f, 1e-40f,
                                              std::numeric_limits<float>::max(), 1.0f, -2.5f, 3.0f};
    return values;
}

struct LanePairs {
    std::vector<SimdF> a, b;
};

// Every ordered pair of special values, four pairs to a vector.
const LanePairs& all_pairs()
{
    // Built on the first call and then shared by the tests, which only read it.
    static const LanePairs pairs = [] {
        std::vector<float> as, bs;
        for (float p : special_values())
            for (float q : special_values()) {
                // Both (p, q) and (q, p) occur, which min and max need because their result
                // depends on the order. The first vector pairs four NaNs with NaN, +infinity,
                // -infinity and -0.
                as.push_back(p);
                bs.push_back(q);
            }
        // Ten values make 100 pairs, exactly 25 vectors, so nothing is padded now. With eleven
        // values there would be 121 pairs and three fillers, without which the loop below would
        // read past the end.
        while (as.size() % 4 != 0) {
            as.push_back(1.0f);
            bs.push_back(1.0f);
        }
        LanePairs out;
        for (size_t i = 0; i < as.size(); i += 4) {
            out.a.emplace_back(as[i], as[i + 1], as[i + 2], as[i + 3]);
            out.b.emplace_back(bs[i], bs[i + 1], bs[i + 2], bs[i + 3]);
        }
        return out;
    }();
    return pairs;
}

// The all-ones lane is itself a NaN, so masks have to be compared through bits(), not with ==.
float mask_lane(bool on)
{
    return std::bit_cast<float>(on ? ~0u : 0u);
}

// Arithmetic: the IEEE result; NaN results are compared as NaN (their payload is the hardware's).
TEST(SimdF, ArithmeticMatchesScalarFloatOnSpecialLanes)
{
    struct Op {
        const char* name;
        SimdF (*simd)(const SimdF&, const SimdF&);
        float (*scalar)(float, float);
    };
    const Op ops[] = {
        {"add", [](const SimdF& a, const SimdF& b) { return a + b; }, [](float a, float b) { return a + b; }},
        {"sub", [](const SimdF& a, const SimdF& b) { return a - b; }, [](float a, float b) { return a - b; }},
        {"mul", [](const SimdF& a, const SimdF& b) { return a * b; }, [](float a, float b) { return a * b; }},
    };
    const LanePairs& pairs = all_pairs();
    for (const Op& op : ops)
        for (size_t v = 0; v < pairs.a.size(); ++v)
            for (unsigned int lane = 0; lane < 4; ++lane) {
                const float a = pairs.a[v].get(lane), b = pairs.b[v].get(lane);
                const float expected = op.scalar(a, b);
                const float got = op.simd(pairs.a[v], pairs.b[v]).get(lane);
                SCOPED_TRACE(testing::Message() << op.name << " " << a << " " << b);
                // Besides NaN inputs, infinity minus infinity and zero times infinity end up here.
                if (std::isnan(expected))
                    EXPECT_TRUE(std::isnan(got));
                else
                    EXPECT_EQ(bits(got), bits(expected));
            }
    SimdF sum(1.0f, 2.0f, 3.0f, 4.0f);
    // Lane x goes 1, 1.5, 0.5, 1 and lane w goes 4, 4.5, 3.5, 7, so a step that is skipped or done
    // out of order changes the result.
    sum += SimdF(0.5f);
    sum -= SimdF(1.0f);
    sum *= SimdF(2.0f);
    EXPECT_EQ(sum.x(), 1.0f);
    EXPECT_EQ(sum.w(), 7.0f);
}

// rcp is 1/x correctly rounded in every lane. The reference divides in
// double and rounds once to float, which for a quotient gives the correctly
// rounded float (53 >= 2 * 24 + 2 bits), subnormal results included.
TEST(SimdF, ReciprocalIsTheCorrectlyRoundedQuotient)
{
    // 1e-40f is subnormal as a float but an ordinary number as a double, so the division loses
    // nothing. Its quotient, about 1e40, lies beyond the largest float and becomes infinity in the
    // conversion.
    auto reference = [](float x) { return static_cast<float>(1.0 / static_cast<double>(x)); };
    const float smallest = std::numeric_limits<float>::denorm_min();
    const float largest = std::numeric_limits<float>::max();
    // The smallest normal float, 2^-126. Its reciprocal 2^126 is still finite: the exponent field
    // is 126 + 127 = 253, which gives 0x7E800000.
    const float tiny = std::numeric_limits<float>::min();
    // The largest float lies just below 2^128, so its quotient rounds to 2^-128. That is 2^21
    // steps of the smallest subnormal, 2^-149, hence the bits 0x00200000.
    const struct {
        float x;
        uint32_t expected;
    } cases[] = {
        {s_inf, 0x00000000u},       {-s_inf, 0x80000000u},   {0.0f, 0x7F800000u},  {-0.0f, 0xFF800000u},
        {1e-40f, 0x7F800000u},      {-1e-40f, 0xFF800000u},  {smallest, 0x7F800000u},
        {largest, 0x00200000u},     {-largest, 0x80200000u},  // subnormal quotients
        {tiny, 0x7E800000u},        {1.0f, 0x3F800000u},     {-2.0f, 0xBF000000u},
        {3.0f, 0x3EAAAAABu},        {0.1f, 0x41200000u},     {-2.5f, 0xBECCCCCDu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x);
        EXPECT_EQ(bits(SimdF(c.x).rcp().x()), c.expected);
        // The reference is held to the same table, because the sweep below relies on it alone.
        EXPECT_EQ(bits(reference(c.x)), c.expected);
    }
    // NaN stays NaN, lane by lane, next to ordinary lanes.
    const SimdF mixed = SimdF(s_nan, 4.0f, -s_nan, 1e-40f).rcp();
    EXPECT_TRUE(std::isnan(mixed.x()));
    EXPECT_EQ(mixed.y(), 0.25f);
    EXPECT_TRUE(std::isnan(mixed.z()));
    EXPECT_EQ(mixed.w(), s_inf);

    // A sweep over the bit patterns of both signs, subnormals included,
    // four distinct lanes at a time.
    std::vector<float> xs;
    // Starts at the smallest subnormal and stops before the pattern of infinity. The step leaves
    // about 1.7 million patterns, each taken with both signs.
    for (uint64_t b = 1; b < 0x7F800000u; b += 1237) {
        xs.push_back(std::bit_cast<float>(static_cast<uint32_t>(b)));
        xs.push_back(-std::bit_cast<float>(static_cast<uint32_t>(b)));
    }
    while (xs.size() % 4 != 0) xs.push_back(1.0f);
    // Counting the misses keeps a broken rcp to one failure message instead of one for each wrong
    // lane.
    size_t wrong = 0;
    for (size_t i = 0; i < xs.size(); i += 4) {
        const SimdF r = SimdF(xs[i], xs[i + 1], xs[i + 2], xs[i + 3]).rcp();
        for (unsigned int lane = 0; lane < 4; ++lane)
            if (bits(r.get(lane)) != bits(reference(xs[i + lane]))) ++wrong;
    }
    EXPECT_EQ(wrong, 0u) << "of " << xs.size();
}

TEST(SimdF, ProductIsRoundedBeforeTheSum)
{
    // (1 + 2^-12)^2 = 1 + 2^-11 + 2^-24: the product rounds to 1 + 2^-11, so
    // the difference is 0; a fused multiply-add would keep 2^-24.
    const float a = 1.0f + std::ldexp(1.0f, -12);
    // Floats between 1 and 2 are 2^-23 apart, so the 2^-24 in the product is a tie. It goes to the
    // even neighbour, which is 1 + 2^-11, a value that a float holds exactly.
    const SimdF va(a), rounded(1.0f + std::ldexp(1.0f, -11));
    EXPECT_EQ((va * va - rounded).x(), 0.0f);
}

// min/max give the second operand when either lane is NaN and when both are zeros.
TEST(SimdF, MinMaxGiveTheSecondOperandForNaNAndEqualLanes)
{
    // a < b is false for a NaN and for two zeros, so !(a < b) alone would already choose b in
    // those cases; the isnan tests spell the rule out.
    auto min_ref = [](float a, float b) { return std::isnan(a) || std::isnan(b) || !(a < b) ? b : a; };
    auto max_ref = [](float a, float b) { return std::isnan(a) || std::isnan(b) || !(a > b) ? b : a; };
    const LanePairs& pairs = all_pairs();
    for (size_t v = 0; v < pairs.a.size(); ++v) {
        const SimdF lo = min(pairs.a[v], pairs.b[v]), hi = max(pairs.a[v], pairs.b[v]);
        for (unsigned int lane = 0; lane < 4; ++lane) {
            const float a = pairs.a[v].get(lane), b = pairs.b[v].get(lane);
            SCOPED_TRACE(testing::Message() << a << " " << b);
            EXPECT_EQ(bits(lo.get(lane)), bits(min_ref(a, b)));
            EXPECT_EQ(bits(hi.get(lane)), bits(max_ref(a, b)));
        }
    }
    // Swapping the operands swaps the sign of the result, so these calls may not be reordered as
    // if min were symmetric.
    EXPECT_EQ(bits(min(SimdF(-0.0f), SimdF(0.0f)).x()), bits(0.0f));
    EXPECT_EQ(bits(min(SimdF(0.0f), SimdF(-0.0f)).x()), bits(-0.0f));
    // A NaN in the first operand is dropped and one in the second is kept, so the order of the
    // arguments decides whether it reaches the result.
    EXPECT_EQ(bits(max(SimdF(s_nan), SimdF(2.0f)).x()), bits(2.0f));
    EXPECT_TRUE(std::isnan(max(SimdF(2.0f), SimdF(s_nan)).x()));
}

TEST(SimdF, ComparesGiveFullLaneMasks)
{
    struct Op {
        const char* name;
        SimdF (*simd)(const SimdF&, const SimdF&);
        bool (*scalar)(float, float);
    };
    const Op ops[] = {
        {"<", [](const SimdF& a, const SimdF& b) { return a < b; }, [](float a, float b) { return a < b; }},
        {"<=", [](const SimdF& a, const SimdF& b) { return a <= b; }, [](float a, float b) { return a <= b; }},
        {">", [](const SimdF& a, const SimdF& b) { return a > b; }, [](float a, float b) { return a > b; }},
        {">=", [](const SimdF& a, const SimdF& b) { return a >= b; }, [](float a, float b) { return a >= b; }},
        {"==", [](const SimdF& a, const SimdF& b) { return a == b; }, [](float a, float b) { return a == b; }},
        {"!=", [](const SimdF& a, const SimdF& b) { return a != b; }, [](float a, float b) { return a != b; }},
    };
    const LanePairs& pairs = all_pairs();
    for (const Op& op : ops)
        for (size_t v = 0; v < pairs.a.size(); ++v) {
            const SimdF mask = op.simd(pairs.a[v], pairs.b[v]);
            int expected_movemask = 0;
            for (unsigned int lane = 0; lane < 4; ++lane) {
                const float a = pairs.a[v].get(lane), b = pairs.b[v].get(lane);
                const bool on = op.scalar(a, b);
                SCOPED_TRACE(testing::Message() << a << " " << op.name << " " << b);
                EXPECT_EQ(bits(mask.get(lane)), on ? ~0u : 0u);
                // Lane j sets bit j: a test that holds in lanes 0 and 2 gives 0b0101.
                expected_movemask |= on ? 1 << lane : 0;
            }
            EXPECT_EQ(mask.movemask(), expected_movemask);
        }
    // -0 and +0 are equal; NaN is unequal to itself.
    EXPECT_EQ((SimdF(-0.0f, s_nan, 1.0f, s_inf) == SimdF(0.0f, s_nan, 1.0f, s_inf)).movemask(), 0b1101);
    // Only the NaN in lane 1 differs from its partner, so just bit 1 is set, the exact complement
    // of the mask from ==.
    EXPECT_EQ((SimdF(-0.0f, s_nan, 1.0f, s_inf) != SimdF(0.0f, s_nan, 1.0f, s_inf)).movemask(), 0b0010);
}

TEST(SimdF, BitwiseOperationsAndSelectWorkBitByBit)
{
    // As masks, the lanes of a are all ones, all zeros, the sign bit alone and a mixed pattern, so
    // whole-lane and partial selection are both covered.
    const uint32_t a_bits[4] = {0xFFFFFFFFu, 0x00000000u, 0x80000000u, 0x0F0F00FFu};
    const uint32_t b_bits[4] = {0x3F800000u, 0x7FC00000u, 0xFFFFFFFFu, 0xF0F0FF0Fu};
    const SimdF a = SimdF::from_bits(a_bits[0], a_bits[1], a_bits[2], a_bits[3]);
    const SimdF b = SimdF::from_bits(b_bits[0], b_bits[1], b_bits[2], b_bits[3]);
    const SimdF c = SimdF::from_bits(0x12345678u, 0x9ABCDEF0u, 0x0u, 0xFFFFFFFFu);
    for (unsigned int lane = 0; lane < 4; ++lane) {
        SCOPED_TRACE(lane);
        const uint32_t ca = a_bits[lane], cb = b_bits[lane], cc = bits(c.get(lane));
        EXPECT_EQ(bits((a & b).get(lane)), ca & cb);
        EXPECT_EQ(bits((a | b).get(lane)), ca | cb);
        EXPECT_EQ(bits(andnot(a, b).get(lane)), ~ca & cb);
        // In lane 3 the mask 0x0F0F00FF takes 0x0000000F from b and 0xF0F0FF00 from c. The result
        // 0xF0F0FF0F is a mix of the two, not either operand's lane as a whole.
        EXPECT_EQ(bits(select(a, b, c).get(lane)), (ca & cb) | (~ca & cc));
    }
    // With compare masks, select picks whole lanes, NaN lanes included.
    const SimdF picked = select(SimdF(1.0f, 5.0f, 1.0f, 5.0f) < SimdF(3.0f), SimdF(s_nan, -0.0f, -0.0f, s_inf),
                                SimdF(7.0f, 8.0f, 9.0f, 10.0f));
    // 1 < 3 holds in lanes 0 and 2, so these come from the first choice; lanes 1 and 3, with 5,
    // come from the second.
    EXPECT_TRUE(std::isnan(picked.x()));
    EXPECT_EQ(picked.y(), 8.0f);
    EXPECT_EQ(bits(picked.z()), bits(-0.0f));
    EXPECT_EQ(picked.w(), 10.0f);
}

TEST(SimdF, MovemaskReadsSignBitsLaneByLane)
{
    struct Case {
        SimdF value;
        int mask;
    };
    // Only the sign bit counts, so this is not a test for less than zero: -0 and a NaN with its
    // sign set give a one as well. Lanes 0 and 2 negative make 0b0101.
    const Case cases[] = {
        {SimdF(-1.0f, 1.0f, 1.0f, 1.0f), 0b0001},
        {SimdF(1.0f, 1.0f, 1.0f, -1.0f), 0b1000},
        {SimdF(-0.0f, 0.0f, -s_inf, s_inf), 0b0101},
        {SimdF(-s_nan, s_nan, -1e-40f, 1e-40f), 0b0101},
        {SimdF(0.0f), 0},
        {SimdF::s_mask_xyz, 0b0111},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value.movemask(), c.mask);
}

TEST(SimdF, FiniteTestRejectsInfinitiesAndNaN)
{
    const SimdF a(s_nan, s_inf, -s_inf, -0.0f);
    const SimdF b(std::numeric_limits<float>::max(), 1e-40f, -std::numeric_limits<float>::max(), -s_nan);
    // Only -0 in lane 3 is finite here, hence bit 3 alone.
    EXPECT_EQ(a.is_finite().movemask(), 0b1000);
    EXPECT_EQ(b.is_finite().movemask(), 0b0111);
    for (unsigned int lane = 0; lane < 4; ++lane) {
        // movemask shows just the sign bit of each mask lane; this compares the other 31 bits too.
        EXPECT_EQ(bits(a.is_finite().get(lane)), bits(mask_lane(std::isfinite(a.get(lane)))));
        EXPECT_EQ(bits(b.is_finite().get(lane)), bits(mask_lane(std::isfinite(b.get(lane)))));
    }
}

TEST(SimdF, LanesConstructLoadStoreAndBroadcast)
{
    const SimdF v(1.5f, -0.0f, s_inf, -7.0f);
    EXPECT_EQ(v.x(), 1.5f);
    EXPECT_EQ(bits(v.y()), bits(-0.0f));
    EXPECT_EQ(v.z(), s_inf);
    EXPECT_EQ(v.w(), -7.0f);
    // Numbered access must agree with the named one, so that get(0) is x and get(3) is w.
    const float named[4] = {v.x(), v.y(), v.z(), v.w()};
    for (unsigned int lane = 0; lane < 4; ++lane) EXPECT_EQ(bits(v.get(lane)), bits(named[lane]));

    // load and store need 16-byte alignment. Four floats are 16 bytes, so memory + 4 is aligned as
    // well, and loading it after the store also shows that the store wrote only the first four.
    alignas(16) float memory[8] = {0, 0, 0, 0, 9.0f, -9.0f, 1e-40f, s_nan};
    v.store(memory);
    EXPECT_EQ(memory[0], 1.5f);
    EXPECT_EQ(bits(memory[1]), bits(-0.0f));
    EXPECT_EQ(memory[2], s_inf);
    EXPECT_EQ(memory[3], -7.0f);
    const SimdF loaded = SimdF::load(memory + 4);
    EXPECT_EQ(loaded.x(), 9.0f);
    EXPECT_EQ(loaded.y(), -9.0f);
    EXPECT_EQ(bits(loaded.z()), bits(1e-40f));
    EXPECT_TRUE(std::isnan(loaded.w()));

    const SimdF broadcast(-0.0f);
    // The sign bits prove -0 in all four lanes, which a comparison with == could not.
    EXPECT_EQ(broadcast.movemask(), 0b1111);
    // The lane is a template argument and must be known at compile time, so the four calls are
    // written out instead of looped.
    const SimdF lanes[4] = {v.broadcast<0>(), v.broadcast<1>(), v.broadcast<2>(), v.broadcast<3>()};
    for (unsigned int from = 0; from < 4; ++from)
        for (unsigned int lane = 0; lane < 4; ++lane) EXPECT_EQ(bits(lanes[from].get(lane)), bits(v.get(from)));

    EXPECT_EQ(alignof(SimdF), 16u);
    EXPECT_EQ(sizeof(SimdF), 16u);
}

TEST(SimdF, IntegersConvertRoundedToNearest)
{
    // Past 2^24 floats are 2 apart, so the odd values are ties and go to the even neighbour:
    // 16777217 falls to 16777216, while -16777219 goes to -16777220. INT_MAX rounds up to 2^31.
    const int32_t values[4] = {INT_MAX, INT_MIN, 16777217, -16777219};
    const SimdF f = SimdF::from_int(values);
    for (unsigned int lane = 0; lane < 4; ++lane) EXPECT_EQ(f.get(lane), static_cast<float>(values[lane]));
    EXPECT_EQ(f.x(), 2147483648.0f);
    EXPECT_EQ(f.z(), 16777216.0f);
    EXPECT_EQ(f.w(), -16777220.0f);
    // Unaligned source.
    const int32_t run[5] = {7, 0, -1, 255, 3};
    // Starting at the second element must give 0, -1, 255, 3, with the leading 7 left out.
    const SimdF g = SimdF::from_int(run + 1);
    EXPECT_EQ(bits(g.x()), bits(0.0f));
    EXPECT_EQ(g.y(), -1.0f);
    EXPECT_EQ(g.z(), 255.0f);
    EXPECT_EQ(g.w(), 3.0f);
}

TEST(SimdF, BytesConvertLowestFirst)
{
    // Every byte value in every lane, beside neighbours that must not leak in.
    for (uint32_t value = 0; value < 256; ++value)
        for (unsigned int lane = 0; lane < 4; ++lane) {
            // 255 - value never equals value, since 255 is odd, so a byte landing in the wrong
            // lane is noticed. For value 0 in lane 2 the packed word is 0xFF00FFFF.
            const uint32_t other = 255u - value;
            uint32_t packed = 0;
            for (unsigned int k = 0; k < 4; ++k) packed |= (k == lane ? value : other) << (8 * k);
            const SimdF f = SimdF::from_bytes(packed);
            for (unsigned int k = 0; k < 4; ++k)
                ASSERT_EQ(bits(f.get(k)), bits(static_cast<float>(k == lane ? value : other))) << value << " " << lane;
        }
    const SimdF g = SimdF::from_bytes(0x00FF0180u);
    // The lowest byte, 0x80, must come out as 128 and not -128: bytes are widened without a sign.
    EXPECT_EQ(g.x(), 128.0f);
    EXPECT_EQ(g.y(), 1.0f);
    EXPECT_EQ(g.z(), 255.0f);
    EXPECT_EQ(bits(g.w()), bits(0.0f));
}

TEST(SimdF, MaskXyzClearsOnlyTheFourthLane)
{
    const SimdF v(1.0f, s_nan, -0.0f, 5.0f);
    // The mask works on bits alone, so the NaN in y and the sign of the zero in z survive, while
    // the 5 in w becomes +0.
    const SimdF masked = v & SimdF::s_mask_xyz;
    EXPECT_EQ(masked.x(), 1.0f);
    EXPECT_TRUE(std::isnan(masked.y()));
    EXPECT_EQ(bits(masked.z()), bits(-0.0f));
    EXPECT_EQ(bits(masked.w()), 0u);
    for (unsigned int lane = 0; lane < 3; ++lane) EXPECT_EQ(bits(SimdF::s_mask_xyz.get(lane)), ~0u);
}

// The four-lane slab test of the acceleration trees, built from these
// operations: tnear = max(tnear, min(t0, t1)), tfar = min(tfar, max(t0, t1))
// per axis; a lane hits when tnear is finite and tnear <= tfar.
TEST(SimdF, FourLaneSlabTest)
{
    // Box [0, 1]^3; one ray per lane.
    const SimdF box_min(0.0f), box_max(1.0f);
    // Lane 0 hits along x; lane 1 runs parallel to x outside its slab (and
    // parallel to y and z inside theirs); lane 2 hits along y; lane 3 starts
    // past the box.
    const SimdF ox(-1.0f, -1.0f, 0.5f, 2.0f), oy(0.5f, 0.5f, -1.0f, 0.5f), oz(0.5f);
    // An infinite inverse stands for a direction component of zero. On those axes the origins keep
    // off the planes 0 and 1, where zero times infinity would give a NaN.
    const SimdF ix(1.0f, s_inf, s_inf, 1.0f), iy(s_inf, s_inf, 1.0f, s_inf), iz(s_inf);
    // Starting at 0 ignores whatever lies behind the origin; the far end is open until a slab
    // limits it.
    SimdF tnear(0.0f), tfar(s_inf);
    const SimdF origins[3] = {ox, oy, oz}, inverse[3] = {ix, iy, iz};
    for (int axis = 0; axis < 3; ++axis) {
        // Lane 0 on x gives t0 = (0 + 1) * 1 = 1 and t1 = (1 + 1) * 1 = 2. On y and z it gives
        // -infinity and +infinity, which leave the interval from 1 to 2 unchanged.
        const SimdF t0 = (box_min - origins[axis]) * inverse[axis];
        const SimdF t1 = (box_max - origins[axis]) * inverse[axis];
        tnear = max(tnear, min(t0, t1));
        tfar = min(tfar, max(t0, t1));
    }
    // Infinity <= infinity holds in lane 1, so only the finite test drops it. Lane 3 fails the
    // comparison: its x slab spans -2 to -1, leaving tnear at 0 and tfar at -1.
    const int hits = (tnear.is_finite() & (tnear <= tfar)).movemask();
    // Lane 1 lies outside the x slab it runs parallel to: its entry is
    // +infinity and so is its exit, and it must not count as a hit.
    EXPECT_EQ(bits(tnear.get(1)), bits(s_inf));
    EXPECT_EQ(bits(tfar.get(1)), bits(s_inf));
    EXPECT_EQ(hits, 0b0101);
    EXPECT_EQ(tnear.x(), 1.0f);
    EXPECT_EQ(tfar.x(), 2.0f);
    EXPECT_EQ(tnear.z(), 1.0f);
    EXPECT_EQ(tfar.z(), 2.0f);
}

} // namespace

TEST(SimdF, LanesRearrangeFromTwoVectors)
{
    const SimdF a(1.0f, 2.0f, 3.0f, 4.0f), b(5.0f, 6.0f, 7.0f, 8.0f);
    struct Case {
        SimdF got;
        float expected[4];
    };
    // All eight inputs differ, so each output lane shows which vector and which lane it was taken
    // from.
    const Case cases[] = {{interleave_low(a, b), {1.0f, 5.0f, 2.0f, 6.0f}},
                          {interleave_high(a, b), {3.0f, 7.0f, 4.0f, 8.0f}},
                          {low_halves(a, b), {1.0f, 2.0f, 5.0f, 6.0f}},
                          {high_halves(a, b), {3.0f, 4.0f, 7.0f, 8.0f}}};
    for (const Case& c : cases) {
        alignas(16) float lanes[4];
        c.got.store(lanes);
        for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(lanes[i], c.expected[i]) << i;
    }
    // Bits move untouched, NaN payloads and signed zeros included.
    const SimdF odd(s_nan, -0.0f, 1e-40f, -s_inf);
    alignas(16) float lanes[4];
    // The lanes of odd land at 0 and 2, with those of a between them.
    interleave_low(odd, a).store(lanes);
    EXPECT_EQ(bits(lanes[0]), bits(s_nan));
    EXPECT_EQ(bits(lanes[2]), bits(-0.0f));
    // With the same vector on both sides the upper pair appears twice, so lanes 0 and 1 are z and
    // w of odd.
    high_halves(odd, odd).store(lanes);
    EXPECT_EQ(bits(lanes[0]), bits(1e-40f));
    EXPECT_EQ(bits(lanes[1]), bits(-s_inf));
}

TEST(SimdF, OrderedIsTrueWhereNeitherLaneIsNaN)
{
    const LanePairs& pairs = all_pairs();
    for (size_t k = 0; k < pairs.a.size(); ++k) {
        alignas(16) float a[4], b[4], got[4];
        pairs.a[k].store(a);
        pairs.b[k].store(b);
        ordered(pairs.a[k], pairs.b[k]).store(got);
        for (unsigned i = 0; i < 4; ++i) {
            // Infinities, zeros and subnormals count as ordered; a NaN on either side is enough to
            // clear the lane.
            const bool expected = !std::isnan(a[i]) && !std::isnan(b[i]);
            EXPECT_EQ(bits(got[i]), bits(mask_lane(expected))) << a[i] << " " << b[i];
        }
    }
}
