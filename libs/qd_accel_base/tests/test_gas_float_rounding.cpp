#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

#include "qd_accel_base/gas_tree_traversal.h"
#include "qd_math/ruzuz_kernel_isa.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_vector_ops/simd_f.h"

// The rounding helpers the trees narrow boxes and rays with. Their results
// depend on every member being rounded on its own, which a vectorizer that
// merges neighbouring conversions breaks; this runs in every build.
TEST(GasFloatRounding, RoundingHelpersBracketTheDoubles)
{
    using namespace gas_traversal;
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0.1, -0.1, 1.0 / 3.0, 16777217.0, 1e-40, -1e-40, 0.5, 0.0, 1e39, -1e39};
    for (const double v : values) {
        SCOPED_TRACE(v);
        const float lo = round_down(v), hi = round_up(v);
        EXPECT_LE(double(lo), v);
        EXPECT_GE(double(hi), v);
        if (double(static_cast<float>(v)) == v) {
            EXPECT_EQ(lo, hi);
        } else if (std::isfinite(lo) && std::isfinite(hi)) {
            EXPECT_EQ(std::nextafter(lo, float(inf)), hi);
        }
    }

    // Three neighbouring members, each needing its own rounding.
    const RUzuzBbox3<double> box(RUzuzVec3<double>(0.1, 0.2, 0.3), RUzuzVec3<double>(0.7, 1.0 / 3.0, 0.9));
    const RUzuzBbox3<float> narrow = narrow_outward(box);
    for (unsigned a = 0; a < 3; ++a) {
        EXPECT_LT(double(narrow.min[a]), box.min[a]) << a;
        EXPECT_GT(double(narrow.max[a]), box.max[a]) << a;
        EXPECT_EQ(std::nextafter(narrow.min[a], float(inf)), round_up(box.min[a])) << a;
        EXPECT_EQ(std::nextafter(narrow.max[a], -float(inf)), round_down(box.max[a])) << a;
    }

    // The origin's rounding error on every axis, scaled by the inverse
    // direction; the largest wins, and an infinite axis adds nothing.
    const RUzuzVec3<double> origin(0.1, 0.2, 0.3);
    const RUzuzVec3<double> inverse(1.0, 4.0, inf);
    const double ey = std::fabs(0.2 - double(static_cast<float>(0.2))) * 4.0;
    const float slack = origin_slack(origin, inverse);
    EXPECT_GE(double(slack), ey);
    EXPECT_LT(double(slack), ey * 1.001);
    EXPECT_EQ(origin_slack(RUzuzVec3<double>(0.5, 1.0, 2.0), inverse), 0.0f);
}

// The origin's drift, worked on two axes at once, is bit for bit the
// axis-by-axis maximum, for every mix of exact, inexact, huge, infinite,
// NaN and zero components.
TEST(GasFloatRounding, OriginDriftIsTheLargestAxisDrift)
{
    using namespace gas_traversal;
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double origins[] = {0.1, -0.1, 1.0 / 3.0, 16777217.0, 0.5, 0.0, -0.0, 1e-40, 1e39, -1e39, 3.4028235677973366e38,
                              1e300, inf, -inf, nan};
    const double inverses[] = {1.0, -4.0, 1e300, 1e-300, 0.0, -0.0, inf, -inf, nan};
    const auto reference = [](const RUzuzVec3<double>& o, const RUzuzVec3<double>& inv) {
        double slack = 0.0;
        for (unsigned a = 0; a < 3; ++a) {
            if (!std::isfinite(inv[a])) continue;
            const double drift = std::fabs(o[a] - ruzuz_float_round_trip(o[a])) * std::fabs(inv[a]);
            if (drift > slack) slack = drift;
        }
        return slack;
    };
    const unsigned no = std::size(origins), ni = std::size(inverses);
    unsigned cases = 0;
    for (unsigned k = 0; k < no * no * ni; ++k) {
        const RUzuzVec3<double> o(origins[k % no], origins[(k / no) % no], origins[(k * 7 + 3) % no]);
        const unsigned j = k / (no * no);
        for (unsigned r = 0; r < ni; ++r) {
            const RUzuzVec3<double> inv(inverses[j], inverses[(j + r) % ni], inverses[r]);
            const double expected = reference(o, inv), got = origin_drift(o, inv);
            ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(expected))
                << o.x << " " << o.y << " " << o.z << " / " << inv.x << " " << inv.y << " " << inv.z;
            ++cases;
        }
    }
    EXPECT_EQ(cases, no * no * ni * ni);
}

// The nearest walks compare a float entry with the float bound of the
// nearest distance instead of widening it: the same answer for every
// distance, the float neighbours of its bound and the special values.
TEST(GasFloatRounding, EntryAgainstTheFloatBoundOfADistance)
{
    using namespace gas_traversal;
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double distances[] = {0.0, -0.0, 0.1, -0.1, 1.0, 1.0 + 1e-12, 16777217.0, 1e-45, -1e-45, 1e-300,
                                3.4028235677973366e38, 3.5e38, 1e300, -1e300, inf, -inf, nan};
    for (const double t : distances) {
        const float bound = round_up(t);
        std::vector<float> entries = {bound, std::nextafter(bound, INFINITY), std::nextafter(bound, -INFINITY), 0.0f,
                                      -0.0f, INFINITY, -INFINITY, NAN, static_cast<float>(t)};
        for (const float e : entries) EXPECT_EQ(double(e) >= t, e >= bound) << t << " " << e;
    }
}

namespace {

struct PairResult {
    int hits;
    float entry_a, entry_b;
};

template <bool OPEN>
PairResult pair_sse2(const gas_traversal::FloatRay& r, const SimdF* boxes, const float& tfar)
{
    PairResult p{};
    p.hits = r.test_pair<false, false, OPEN>(boxes[0], boxes[1], boxes[2], boxes[3], tfar, SimdF(0.0f), p.entry_a,
                                             p.entry_b);
    return p;
}

template <bool OPEN>
RUZUZ_AVX2_KERNEL PairResult pair_avx2(const gas_traversal::FloatRay& r, const SimdF* boxes, const float& tfar)
{
    PairResult p{};
    p.hits = r.test_pair<false, true, OPEN>(boxes[0], boxes[1], boxes[2], boxes[3], SimdF(tfar), SimdF(0.0f), p.entry_a,
                                            p.entry_b);
    return p;
}

}  // namespace

// A child pair is tested in one set of lanes, both entries and exits
// widened together: each box's hit and entry are the one-box test's bit
// for bit, with and without opened slabs, in both instruction sets.
TEST(GasFloatRounding, PairTestIsTheOneBoxTestBitForBit)
{
    using namespace gas_traversal;
    // Origins off the float grid give the walks a slack.
    const RUzuzVec3<double> origins[] = {
        {0.0, 0.0, 0.0}, {0.1, -0.3, 0.7}, {-0.0, 2.5, -1.0 / 3.0}, {16777217.0, 1e-3, -7.25}, {0.5, 0.5, 0.5}};
    const RUzuzVec3<double> directions[] = {{1.0, 0.5, 0.25},    {-1.0, 0.3, -0.2}, {0.0, 1.0, 0.0},
                                            {1e-30, -1.0, 1e-3}, {-0.7, -0.7, 0.1}, {0.0, -0.0, 1.0}};
    const float boxes[][6] = {{-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f},
                              {0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f},
                              {2.0f, -1.0f, -4.0f, 3.0f, 4.0f, 1.0f},
                              {-5.0f, 2.0f, 0.0f, -4.5f, 2.5f, 0.0f},
                              {0.1f, -0.3f, 0.7f, 0.1f, -0.3f, 0.7f},
                              {-3e5f, -3e5f, -3e5f, 3e5f, 3e5f, 3e5f},
                              {16777216.0f, 0.0f, -8.0f, 16777218.0f, 1.0f, -7.0f},
                              // Points on rays, met only through the widening.
                              {1.0f, 0.5f, 0.25f, 1.0f, 0.5f, 0.25f},
                              {-2.9f, 0.6f, 0.1f, -2.9f, 0.6f, 0.1f},
                              {-0.7f, 1.8f, -1.0f / 3.0f, -0.7f, 1.8f, -0.2333333f}};
    const double starts[] = {0.0, -1.0, 0.3, 1e-6};
    const float fars[] = {INF, 1.0f, 0.25f, 1e30f, 0.0f};
    const bool avx2 = __builtin_cpu_supports("avx2");
    const auto box_lanes = [&](const unsigned& i, SimdF& lo, SimdF& hi) {
        lo = SimdF(boxes[i][0], boxes[i][1], boxes[i][2], 0.0f);
        hi = SimdF(boxes[i][3], boxes[i][4], boxes[i][5], 0.0f);
    };
    const unsigned nb = std::size(boxes);
    unsigned hits = 0, pairs = 0, cases = 0;
    for (const RUzuzVec3<double>& o : origins)
        for (const RUzuzVec3<double>& d : directions)
            for (const double start : starts) {
                FloatRay r;
                r.init(RUzuzBasicRay(o, d), start);
                const bool closed = r.closed_slabs();
                for (const float tfar : fars)
                    for (unsigned k = 0; k < nb * nb; ++k) {
                        SimdF pair[4];
                        box_lanes(k % nb, pair[0], pair[1]);
                        box_lanes(k / nb, pair[2], pair[3]);
                        float expected_entry[2] = {};
                        const bool expected[2] = {
                            r.test<false>(pair[0], pair[1], tfar, SimdF(0.0f), expected_entry[0]),
                            r.test<false>(pair[2], pair[3], tfar, SimdF(0.0f), expected_entry[1])};
                        std::vector<PairResult> got = {pair_sse2<true>(r, pair, tfar)};
                        if (closed) got.push_back(pair_sse2<false>(r, pair, tfar));
                        if (avx2) {
                            got.push_back(pair_avx2<true>(r, pair, tfar));
                            if (closed) got.push_back(pair_avx2<false>(r, pair, tfar));
                        }
                        for (const PairResult& p : got) {
                            const float entries[2] = {p.entry_a, p.entry_b};
                            for (unsigned c = 0; c < 2; ++c) {
                                ASSERT_EQ((p.hits >> c) & 1, expected[c] ? 1 : 0)
                                    << o.x << " " << o.y << " " << o.z << " / " << d.x << " " << d.y << " " << d.z
                                    << " box " << (c ? k / nb : k % nb) << " start " << start << " far " << tfar;
                                if (expected[c]) {
                                    ASSERT_EQ(std::bit_cast<uint32_t>(entries[c]),
                                              std::bit_cast<uint32_t>(expected_entry[c]))
                                        << "box " << (c ? k / nb : k % nb) << " start " << start << " far " << tfar;
                                }
                            }
                            ++cases;
                        }
                        hits += expected[0] + expected[1];
                        ++pairs;
                    }
            }
    EXPECT_GT(cases, pairs);
    // Both outcomes occur often.
    EXPECT_GT(hits, pairs / 4);
    EXPECT_LT(hits, 2 * pairs - pairs / 4);
}

// A walk's float ray is offered to the walks nested in its leaves; one
// takes it only when made from the same ray and start, and only while the
// offering walk runs. Anything else makes its own, as a fresh one would be.
TEST(GasFloatRounding, NestedWalkTakesTheOfferedRayOnlyForItsRayAndStart)
{
    using namespace gas_traversal;
    const auto same_bits = [](const FloatRay& a, const FloatRay& b) {
        alignas(16) float x[8][4], y[8][4];
        const SimdF* as[] = {&a.origin, &a.inverse, &a.origin_xy, &a.inverse_xy,
                             &a.origin_z, &a.inverse_z, &a.tnear_lanes, &a.slack_ends};
        const SimdF* bs[] = {&b.origin, &b.inverse, &b.origin_xy, &b.inverse_xy,
                             &b.origin_z, &b.inverse_z, &b.tnear_lanes, &b.slack_ends};
        for (unsigned i = 0; i < 8; ++i) as[i]->store(x[i]), bs[i]->store(y[i]);
        return std::memcmp(x, y, sizeof(x)) == 0 && std::bit_cast<uint32_t>(a.tnear) == std::bit_cast<uint32_t>(b.tnear) &&
               std::bit_cast<uint32_t>(a.slack) == std::bit_cast<uint32_t>(b.slack);
    };
    const RUzuzBasicRay offered_ray(RUzuzVec3<double>(0.1, -2.0, 3.5), RUzuzVec3<double>(0.3, 0.4, -1.0));
    const RUzuzBasicRay twin(offered_ray.get_origin(), offered_ray.get_direction());  // equal, elsewhere
    const RUzuzBasicRay other(RUzuzVec3<double>(7.0, 1e6, -0.25), RUzuzVec3<double>(-1.0, 0.0, 2.0));
    const double start = 0.0;
    GasTreeCtx outer;
    outer.next = std::make_unique<GasTreeCtx>();
    const GasTreeCtx& inner = *outer.next;
    FloatRay r;
    r.init(offered_ray, start);
    struct Case {
        const char* name;
        const RUzuzBasicRay* source;
        double start;
        bool taken;
    };
    const Case cases[] = {
        {"its ray and start", &offered_ray, start, true},
        {"its ray, a later start", &offered_ray, 0.5, false},
        {"its ray, start -0 against +0", &offered_ray, -0.0, false},
        {"its ray, a NaN start", &offered_ray, std::numeric_limits<double>::quiet_NaN(), false},
        {"an equal ray elsewhere", &twin, start, false},
        {"another ray", &other, start, false},
    };
    {
        const GivenRay given(outer, r, offered_ray, start);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            FloatRay own, fresh;
            fresh.init(*c.source, c.start);
            const FloatRay& got = given_or_own(inner, *c.source, c.start, own);
            EXPECT_EQ(&got, c.taken ? &r : &own);
            EXPECT_TRUE(same_bits(got, fresh));
        }
        // The offering walk's own context is not the nested walks'.
        FloatRay own;
        EXPECT_EQ(&given_or_own(outer, offered_ray, start, own), &own);
    }
    EXPECT_EQ(inner.given_ray, nullptr);
    FloatRay own;
    EXPECT_EQ(&given_or_own(inner, offered_ray, start, own), &own);
    // A context with no next one offers nothing and keeps nothing.
    GasTreeCtx last;
    { const GivenRay given(last, r, offered_ray, start); }
    EXPECT_EQ(last.given_ray, nullptr);
}
