/*
 * Checks transmittance along a ray, first the fast exponential it is built on and then the object
 * itself. Media and surfaces are added as events, compile turns them into samples ordered by
 * depth, and evaluate, get_total and get_samples read those samples, so compile has to run before
 * a query. Results are compared with values worked out by hand, with a double-precision model, and
 * between batch and single queries. The exponential's measured error sets the tolerance where
 * media are involved.
 */
#include "qd_evalctx/ctx_transmittance.h"

#include "qd_base/testing/core_log_capture.h"
#include "qd_evalctx/ctx_fast_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

typedef CtxTransmittance::Color Color;

// The largest relative error of the fast exponential over the arguments a
// ray meets (measured, not assumed).
double fast_exp2_error()
{
    // Measured once, on the first call, and then kept, since the loop covers 400001 arguments and
    // several tests ask for the result.
    static const double error = [] {
        double worst = 0.0;
        for (int i = 0; i <= 400000; ++i) {
            // Computing x from the integer i, instead of adding up steps, keeps rounding errors
            // from piling up and reaches both -40 and 0.
            const float x = -40.0f + 40.0f * static_cast<float>(i) / 400000.0f;
            const double exact = std::exp2(static_cast<double>(x));
            worst = std::max(worst, std::fabs(ctx_fast::exp2(x) - exact) / exact);
        }
        return worst;
    }();
    return error;
}

TEST(CtxFastMath, Exp2IsCloseAndSafeOutsideItsRange)
{
    EXPECT_LT(fast_exp2_error(), 1e-3);
    EXPECT_NEAR(ctx_fast::exp2(0.0f), 1.0f, 1e-4);
    EXPECT_EQ(ctx_fast::exp2(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(ctx_fast::exp2(-std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ(ctx_fast::exp2(std::numeric_limits<float>::infinity()), std::numeric_limits<float>::infinity());
    EXPECT_EQ(ctx_fast::exp2(1e30f), std::numeric_limits<float>::infinity());
    // A very negative finite argument may give a tiny value instead of zero, so only the range is
    // checked. Negative infinity above has to give exactly zero.
    EXPECT_LT(ctx_fast::exp2(-1e30f), 1e-37f);
    EXPECT_GE(ctx_fast::exp2(-1e30f), 0.0f);
}

TEST(CtxFastMath, LaneExp2IsTheScalarFormBitForBit)
{
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> xs = {0.0f, -0.0f, 1.0f, -1.0f, -126.0f, -126.5f, -127.0f, 127.9f, 128.0f, -1e30f, 1e30f,
                             inf, -inf, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min()};
    // Steps of 0.015 from -150 to 150 cross both ends of the range in which a float's exponent is
    // normal.
    for (int i = 0; i <= 20000; ++i) xs.push_back(-150.0f + 300.0f * static_cast<float>(i) / 20000.0f);
    // The window advances by one, so apart from a few values at the ends each x passes through all
    // four lanes, next to different neighbours.
    for (size_t i = 0; i + 4 <= xs.size(); i += 1) {
        const ctx_fast::Lanes x = {xs[i], xs[i + 1], xs[i + 2], xs[i + 3]};
        const ctx_fast::Lanes e = ctx_fast::exp2(x);
        for (int k = 0; k < 4; ++k) {
            const float scalar = ctx_fast::exp2(xs[i + k]);
            const float lane = e[k];
            // Bytes are compared because == would accept 0.0 for -0.0 and would reject a NaN that
            // matches itself.
            EXPECT_EQ(std::memcmp(&scalar, &lane, sizeof(float)), 0) << "x = " << xs[i + k];
        }
    }
}

TEST(CtxTransmittanceEvents, MediaMergeOrKeepTheirJoint)
{
    const Color a(1.0f, 2.0f, 3.0f);
    const Color b(0.5f, 2.0f, 1.0f);
    CtxTransmittance same;
    same.add_extinction(1.0, 2.0, a);
    same.add_extinction(3.0, 1.0, a);
    // The first medium ends at 3, where the second begins with the same extinction, so the joint
    // disappears. What remains is a rise by a at 1 and a fall by a at 4.
    ASSERT_EQ(same.get_extinction_events().get_count(), 2u);
    EXPECT_EQ(same.get_extinction_events()[1].depth, 4.0);
    EXPECT_EQ(same.get_extinction_events()[1].value.z, -3.0f);

    CtxTransmittance joint;
    joint.add_extinction(1.0, 2.0, a);
    joint.add_extinction(3.0, 1.0, b);
    ASSERT_EQ(joint.get_extinction_events().get_count(), 3u);
    EXPECT_EQ(joint.get_extinction_events()[1].depth, 3.0);
    // At a joint the event holds the difference b - a, here 0.5 - 1 = -0.5 in x and 0 in y, so a
    // running sum of events gives the extinction at any depth.
    EXPECT_EQ(joint.get_extinction_events()[1].value.x, -0.5f);
    EXPECT_EQ(joint.get_extinction_events()[1].value.y, 0.0f);
    EXPECT_EQ(joint.get_extinction_events()[2].depth, 4.0);
    EXPECT_EQ(joint.get_extinction_events()[2].value.x, -0.5f);

    CtxTransmittance opacities;
    opacities.add_opacity(2.0, Color(0.5f, 0.5f, 1.0f));
    opacities.add_opacity(2.0, Color(0.5f, 0.2f, 0.0f));
    opacities.add_opacity(3.0, Color(0.1f, 0.1f, 0.1f));
    // The two surfaces at depth 2 share one event. For y that gives 1 - 0.5 x 0.8 = 0.6, and a
    // fully opaque channel stays at 1.
    ASSERT_EQ(opacities.get_opacity_events().get_count(), 2u);
    // Surfaces at one depth combine their opacities: 1 - (1 - a)(1 - b).
    EXPECT_EQ(opacities.get_opacity_events()[0].value.x, 0.75f);
    EXPECT_FLOAT_EQ(opacities.get_opacity_events()[0].value.y, 0.6f);
    EXPECT_EQ(opacities.get_opacity_events()[0].value.z, 1.0f);
}

TEST(CtxTransmittanceCompile, CoincidentSurfacesAgreeWithNearlyCoincidentOnes)
{
    struct Case {
        Color a, b;
        Color through;  // what the two surfaces let through together
    };
    const Case cases[] = {
        {Color(0.5f, 0.5f, 0.5f), Color(0.5f, 0.5f, 0.5f), Color(0.25f, 0.25f, 0.25f)},
        {Color(1.0f, 1.0f, 1.0f), Color(0.0f, 0.0f, 0.0f), Color(0.0f, 0.0f, 0.0f)},
        {Color(0.0f, 0.0f, 0.0f), Color(1.0f, 0.5f, 0.0f), Color(0.0f, 0.5f, 1.0f)},
        {Color(0.2f, 0.9f, 0.0f), Color(0.5f, 0.5f, 0.25f), Color(0.4f, 0.05f, 0.75f)},
    };
    for (const Case& c : cases) {
        // With gap 0 the surfaces are merged when added; with 1e-7 they stay two events that
        // compile has to multiply. Both ways must give (1 - a)(1 - b), for instance 0.8 x 0.5 =
        // 0.4.
        for (double gap : {0.0, 1e-7}) {
            CtxTransmittance tr;
            tr.add_opacity(2.0, c.a);
            tr.add_opacity(2.0 + gap, c.b);
            tr.compile(10.0, 0.0f);
            Color out;
            tr.evaluate(5.0, out);
            EXPECT_NEAR(out.x, c.through.x, 1e-6f) << gap;
            EXPECT_NEAR(out.y, c.through.y, 1e-6f) << gap;
            EXPECT_NEAR(out.z, c.through.z, 1e-6f) << gap;
        }
    }
}

// Transmittance in double precision straight from the media and surfaces.
struct Oracle {
    struct Medium {
        double from, to;
        double sigma[3];
    };
    struct Surface {
        double depth;
        double opacity[3];
    };
    std::vector<Medium> media;
    std::vector<Surface> surfaces;

    double at(const double& t, const unsigned int& c) const
    {
        double optical = 0.0;
        for (const Medium& m : media) {
            const double a = std::min(t, m.to);
            // Only the stretch of the medium in front of t counts. Without the test a medium that
            // begins behind t would add a negative length and brighten the result.
            if (a > m.from) optical += m.sigma[c] * (a - m.from);
        }
        double result = std::exp(-optical);
        // A surface exactly at t does not dim it yet. evaluate follows the same rule, so the
        // strict comparison has to stay.
        for (const Surface& s : surfaces)
            if (s.depth < t) result *= 1.0 - s.opacity[c];
        return result;
    }
};

TEST(CtxTransmittanceCompile, MatchesTheOracleAlongARandomRay)
{
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int round = 0; round < 20; ++round) {
        Oracle oracle;
        CtxTransmittance tr;
        double depth = 0.5;
        for (int k = 0; k < 6; ++k) {
            Oracle::Medium m{depth, depth + 0.2 + unit(rng), {0.1 + unit(rng), 0.1 + unit(rng), 0.1 + unit(rng)}};
            oracle.media.push_back(m);
            tr.add_extinction(m.from, m.to - m.from,
                              Color(static_cast<float>(m.sigma[0]), static_cast<float>(m.sigma[1]),
                                    static_cast<float>(m.sigma[2])));
            // Back to back every other time, with a gap otherwise.
            depth = m.to + (k % 2 ? 0.3 * unit(rng) : 0.0);
            // Each medium is at least 0.2 thick, so a surface 0.1 behind its start always lies
            // inside it.
            Oracle::Surface s{m.from + 0.1, {0.3 * unit(rng), 0.3 * unit(rng), 0.3 * unit(rng)}};
            // Stored in float: the oracle takes the same values.
            Color op(static_cast<float>(s.opacity[0]), static_cast<float>(s.opacity[1]),
                     static_cast<float>(s.opacity[2]));
            s.opacity[0] = op.x;
            s.opacity[1] = op.y;
            s.opacity[2] = op.z;
            oracle.surfaces.push_back(s);
            tr.add_opacity(s.depth, op);
        }
        // The far maximum depth and a threshold of 0 keep compile from ending the samples early,
        // so the whole ray is compared.
        tr.compile(1e9, 0.0f);
        // Each sample multiplies in one more fast exponential.
        const double bound = (tr.get_samples().get_count() + 2) * (fast_exp2_error() + 1e-6);
        for (int q = 0; q < 200; ++q) {
            // The factor 1.1 sends some queries past the last medium, and small draws land before
            // the first one at 0.5.
            const double t = depth * unit(rng) * 1.1;
            Color out;
            tr.evaluate(t, out);
            for (unsigned int c = 0; c < 3; ++c) {
                const double exact = oracle.at(t, c);
                const float got = c == 0 ? out.x : c == 1 ? out.y : out.z;
                // The bound is relative to the exact value. The added 1e-7 covers results so small
                // that a relative bound would be too tight.
                EXPECT_NEAR(got, exact, bound * exact + 1e-7) << "round " << round << " t " << t << " c " << c;
            }
        }
    }
}

TEST(CtxTransmittanceCompile, ClosingSampleAtTheMaximumDepth)
{
    CtxTransmittance tr;
    tr.add_extinction(1.0, 4.0, Color(0.5f, 1.0f, 2.0f));
    tr.compile(3.0, 0.0f);
    // The medium runs from 1 to 5 but is cut at 3, which leaves one sample at its start and one
    // that closes it.
    ASSERT_EQ(tr.get_samples().get_count(), 2u);
    const CtxTransmittance::Sample& tail = tr.get_samples()[1];
    EXPECT_EQ(tail.depth, 3.0);
    EXPECT_EQ(tail.extinction.x, 0.0f);
    Color total;
    tr.get_total(total);
    const double tol = 4 * fast_exp2_error();
    // Two units of the medium lie in front of the cut, so the exponents are 2 x 0.5, 2 x 1 and 2 x
    // 2.
    EXPECT_NEAR(total.x, std::exp(-1.0), tol);
    EXPECT_NEAR(total.y, std::exp(-2.0), tol);
    EXPECT_NEAR(total.z, std::exp(-4.0), tol);
    // Beyond the last sample: its transmittance.
    Color out;
    tr.evaluate(10.0, out);
    EXPECT_EQ(out.y, total.y);
}

TEST(CtxTransmittanceCompile, ThresholdCutsAtTheFirstOpaqueSample)
{
    CtxTransmittance tr;
    for (double d : {1.0, 2.0, 3.0}) tr.add_opacity(d, Color(0.95f, 0.95f, 0.95f));
    // Added last although it lies between the others, so compile has to sort. A fully transparent
    // surface still gets its own sample.
    tr.add_opacity(1.5, Color(0.0f, 0.0f, 0.0f));
    tr.compile(10.0, 0.01f);
    ASSERT_EQ(tr.get_samples().get_count(), 3u);  // 1, 1.5, 2 (cut)
    const CtxTransmittance::Sample& cut = tr.get_samples()[2];
    EXPECT_EQ(cut.depth, 2.0);
    // After depth 1 the ray lets 0.05 through, and after depth 2 only 0.0025. That is below 0.01,
    // so the value is set to zero and the surface at 3 is never reached.
    EXPECT_EQ(cut.transmittance.x, 0.0f);
    EXPECT_EQ(cut.transmittance.z, 0.0f);
    EXPECT_EQ(cut.extinction.x, 0.0f);
    EXPECT_NEAR(tr.get_samples()[1].transmittance.x, 0.05f, 1e-6f);
}

TEST(CtxTransmittanceQueries, BatchesEqualSingleEvaluations)
{
    CtxTransmittance tr;
    tr.add_extinction(1.0, 2.0, Color(0.3f, 0.6f, 0.9f));
    tr.add_extinction(3.0, 1.5, Color(1.0f, 0.1f, 0.2f));
    tr.add_opacity(2.5, Color(0.4f, 0.1f, 0.7f));
    tr.compile(100.0, 0.0f);
    std::vector<double> depths;
    for (int i = 0; i < 60; ++i) depths.push_back(0.1 * i);
    std::vector<Color> batch(depths.size());
    tr.evaluate(CoreBasicArray<double>(depths.data(), static_cast<unsigned int>(depths.size())), batch.data());
    // Every other depth, through an index list.
    std::vector<unsigned int> order;
    for (unsigned int i = 0; i < depths.size(); i += 2) order.push_back(i);
    std::vector<Color> picked(order.size());
    // Results are packed in list order: entry j belongs to depths[order[j]], not to depth j.
    tr.evaluate(CoreBasicArray<unsigned int>(order.data(), static_cast<unsigned int>(order.size())), depths.data(),
                picked.data());
    // Singles in a scrambled order exercise the cursor both ways.
    std::vector<unsigned int> scrambled(depths.size());
    // 37 and 60 have no common factor, so this visits each index exactly once while jumping back
    // and forth.
    for (unsigned int i = 0; i < scrambled.size(); ++i) scrambled[i] = (i * 37) % scrambled.size();
    for (unsigned int i : scrambled) {
        Color single;
        tr.evaluate(depths[i], single);
        // Exact equality: a single query may not depend on where the previous one left the cursor,
        // nor compute differently from a batch.
        EXPECT_EQ(single.x, batch[i].x) << depths[i];
        EXPECT_EQ(single.y, batch[i].y) << depths[i];
        EXPECT_EQ(single.z, batch[i].z) << depths[i];
    }
    for (unsigned int j = 0; j < order.size(); ++j) EXPECT_EQ(picked[j].y, batch[order[j]].y);
    EXPECT_EQ(batch[0].x, 1.0f);
    EXPECT_EQ(batch[10].x, 1.0f);  // at the first depth
}

TEST(CtxTransmittanceQueries, SampleRangesAndTheEmptyObject)
{
    CtxTransmittance empty;
    empty.compile(10.0, 0.0f);
    EXPECT_TRUE(empty.is_empty());
    Color out(0.0f, 0.0f, 0.0f);
    empty.get_total(out);
    // An empty object has to write full transmittance, not leave the caller's value, which is why
    // out starts at zero.
    EXPECT_EQ(out.x, 1.0f);
    out = Color();
    empty.evaluate(3.0, out);
    EXPECT_EQ(out.z, 1.0f);
    double d = 2.0;
    empty.evaluate(CoreBasicArray<double>(&d, 1), &out);
    EXPECT_EQ(out.y, 1.0f);
    EXPECT_EQ(empty.get_samples(0.0, 5.0).get_count(), 0u);

    CtxTransmittance tr;
    for (double depth : {1.0, 2.0, 3.0, 4.0}) tr.add_opacity(depth, Color(0.1f, 0.1f, 0.1f));
    tr.compile(10.0, 0.0f);
    struct Case {
        double t0, t1;
        unsigned int first;
        unsigned int count;
    } cases[] = {
        {0.0, 0.5, 0, 0}, {0.0, 1.0, 0, 0}, {4.0, 9.0, 3, 1}, {7.0, 9.0, 3, 1},
        {0.0, 9.0, 0, 4}, {1.5, 3.5, 0, 3}, {2.5, 2.7, 1, 1}, {0.5, 2.0, 0, 1},
    };
    for (const Case& c : cases) {
        // The range starts with the last sample at or before t0, or with the first one if there is
        // none, and ends before t1. From 2.5 to 2.7 that is the sample at 2 alone, and a t1 of
        // exactly 1 gives nothing.
        const CoreBasicArray<CtxTransmittance::Sample> range = tr.get_samples(c.t0, c.t1);
        EXPECT_EQ(range.get_count(), c.count) << c.t0 << " " << c.t1;
        // For an empty range only the count is fixed, so the pointer is not checked.
        if (c.count) {
            EXPECT_EQ(range.get_data(), tr.get_samples().get_data() + c.first) << c.t0 << " " << c.t1;
        }
    }
    tr.clear();
    EXPECT_TRUE(tr.is_empty());
    // clear drops the events too, so a later compile does not bring the old surfaces back.
    EXPECT_EQ(tr.get_opacity_events().get_count(), 0u);
}

TEST(CtxTransmittanceQueries, DumpWritesOneInfoLinePerSample)
{
    CtxTransmittance tr;
    tr.add_opacity(1.5, Color(0.5f, 0.25f, 0.0f));
    tr.compile(10.0, 0.0f);
    CoreLogCapture log(CoreLogHandler::LEVEL_INFO);
    tr.dump_samples();
    ASSERT_EQ(log.get_count(), 1u);
    EXPECT_EQ(log.get_entries()[0].level, CoreLogHandler::LEVEL_INFO);
    // z is the depth, a the extinction, zero without a medium, and t what remains behind the
    // surface: 1 - 0.5, 1 - 0.25 and 1 - 0.
    EXPECT_EQ(log.get_texts()[0], CoreString("i=0 z=1.5 a=(0, 0, 0) t=(0.5, 0.75, 1)\n"));
    // The entry from the first dump has to go, or the count of 0 below could not show that the
    // second one wrote nothing.
    log.clear();
    CoreLogHandler::s_main_log_handler.set_level(CoreLogHandler::LEVEL_WARNING);
    tr.dump_samples();
    EXPECT_EQ(log.get_count(), 0u);
}

}  // namespace
