// The editors' key operations: adding (also at a time already keyed),
// removing, indices, lookups by id, the first key after a time, type names;
// and the Bezier segment of the curve editors and node-graph links.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <vector>

#include "qd_anim_curves/f_curve.h"
#include "qd_text_parser/parser_entry.h"

namespace {

using KT = FCurveKey::KeyType;

TEST(FCurveEdits, AddsRemovalsAndIndices)
{
    FCurve curve;
    // Each step: add (time, value) or remove the id of an earlier step;
    // then the expected times in order and the index of the step's key.
    const struct {
        bool add;
        double time;
        int remove_step;
        std::vector<double> times;
        int index;
    } steps[] = {
        {true, 5, -1, {5}, 0},
        {true, 1, -1, {1, 5}, 0},
        {true, 3, -1, {1, 3, 5}, 1},
        {true, 3, -1, {1, 3, 3, 5}, 2},  // a second key at 3, after the first
        {true, 9, -1, {1, 3, 3, 5, 9}, 4},
        {false, 0, 2, {1, 3, 5, 9}, -1},  // the first key at 3 goes
        {false, 0, 2, {1, 3, 5, 9}, -1},  // gone already: nothing
        {false, 0, 0, {1, 3, 9}, -1},
        {true, 0, -1, {0, 1, 3, 9}, 0},
    };
    std::vector<FCurveKeyId> ids;
    for (size_t s = 0; s < std::size(steps); ++s) {
        const auto& step = steps[s];
        FCurveKeyId id;
        if (step.add) {
            id = curve.add_key(step.time, 10.0 * step.time, KT::KEY_TYPE_LINEAR);
            EXPECT_TRUE(id.is_valid());
            for (const FCurveKeyId& other : ids) EXPECT_NE(id, other);
        } else {
            curve.remove_key(ids[static_cast<size_t>(step.remove_step)]);
            id = ids[static_cast<size_t>(step.remove_step)];
        }
        ids.push_back(id);
        std::vector<double> times;
        for (unsigned int i = 0; i < curve.get_key_count(); ++i) times.push_back(curve.get_key(i).get_x());
        EXPECT_EQ(times, step.times) << "step " << s;
        EXPECT_EQ(curve.get_key_index(id), step.index) << "step " << s;
        for (unsigned int i = 0; i < curve.get_key_count(); ++i)
            EXPECT_EQ(curve.get_key_index(curve.get_key_id(i)), static_cast<int>(i));
    }
    EXPECT_EQ(curve.get_key_index(FCurveKeyId()), -1);
    EXPECT_EQ(curve.get_key_index(FCurveKeyId(999)), -1);
    EXPECT_FALSE(curve.add_key(NAN, 1, KT::KEY_TYPE_LINEAR).is_valid());
    EXPECT_FALSE(curve.add_key(1, INFINITY, KT::KEY_TYPE_LINEAR).is_valid());
    curve.clear();
    EXPECT_EQ(curve.get_key_count(), 0u);
    EXPECT_EQ(curve.eval(3), 0.0);
}

TEST(FCurveEdits, CurvesEditedAlikeGiveEqualIds)
{
    FCurve red, green;
    for (FCurve* curve : {&red, &green}) {
        curve->add_key(0, 0, KT::KEY_TYPE_LINEAR);
        const FCurveKeyId middle = curve->add_key(0.5, 1, KT::KEY_TYPE_SMOOTH);
        curve->add_key(1, 0, KT::KEY_TYPE_LINEAR);
        curve->remove_key(middle);
        curve->add_key(0.25, 2, KT::KEY_TYPE_EASE);
    }
    ASSERT_EQ(red.get_key_count(), green.get_key_count());
    for (unsigned int i = 0; i < red.get_key_count(); ++i) EXPECT_EQ(red.get_key_id(i), green.get_key_id(i));
}

TEST(FCurveEdits, LookupsById)
{
    FCurve curve;
    const FCurveKeyId a = curve.add_key(2, 20, KT::KEY_TYPE_STEP);
    const FCurveKeyId b = curve.add_key(4, 40, KT::KEY_TYPE_EASE);
    EXPECT_EQ(curve.get_key_time(b), 4.0);
    EXPECT_EQ(curve.get_key_value(b), 40.0);
    EXPECT_EQ(curve.get_key_type(a), KT::KEY_TYPE_STEP);
    EXPECT_EQ(curve.get_key(b).get_x(), 4.0);
    EXPECT_EQ(curve.get_key(b).get_id(), b);
    EXPECT_EQ(curve.get_key_time(FCurveKeyId(77)), 0.0);
    EXPECT_EQ(curve.get_key_type(FCurveKeyId(77)), KT::KEY_TYPE_LINEAR);

    // A value written through the key is the curve's; an unknown id's key is detached.
    curve.get_key(b).set_value(44);
    EXPECT_EQ(curve.eval(4), 44.0);
    EXPECT_EQ(curve.lut_eval(4), 44.0);
    FCurveKey& detached = curve.get_key(FCurveKeyId(77));
    detached.set_value(5);
    EXPECT_EQ(curve.get_key_count(), 2u);
    EXPECT_EQ(curve.eval(4), 44.0);

    const struct {
        double time;
        FCurveKeyId after;
    } afters[] = {{-1, a}, {1.99, a}, {2, b}, {3, b}, {4, FCurveKeyId()}, {9, FCurveKeyId()}};
    for (const auto& c : afters) EXPECT_EQ(curve.get_first_key_after(c.time), c.after) << c.time;
    EXPECT_EQ(FCurve().get_first_key_after(0), FCurveKeyId());
}

TEST(FCurveEdits, KeysAtOneTime)
{
    // The last key at a time holds there; the curve jumps; smooth slopes stay finite.
    for (const KT type : {KT::KEY_TYPE_LINEAR, KT::KEY_TYPE_SMOOTH, KT::KEY_TYPE_EASE}) {
        FCurve curve;
        curve.add_key(0, 0, type);
        curve.add_key(0, 1, type);
        curve.add_key(0, 2, type);
        curve.add_key(1, 10, type);
        curve.add_key(1, 20, type);
        curve.add_key(2, 0, type);
        EXPECT_EQ(curve.eval(0), 2.0);
        EXPECT_EQ(curve.eval(1), 20.0);
        EXPECT_EQ(curve.eval(-1), 0.0);
        for (double x = -0.5; x <= 2.5; x += 0.125) {
            EXPECT_TRUE(std::isfinite(curve.eval(x))) << x;
            EXPECT_EQ(std::bit_cast<uint64_t>(curve.lut_eval(x)), std::bit_cast<uint64_t>(curve.eval(x))) << x;
        }
        // Written and read back whole.
        std::unique_ptr<ParserEntry> entry(curve.serialize());
        FCurve back;
        ASSERT_TRUE(back.deserialize(*entry));
        ASSERT_EQ(back.get_key_count(), 6u);
        EXPECT_EQ(back.eval(0), 2.0);
    }
}

TEST(FCurveEdits, KeyTypeNames)
{
    const char* const names[] = {"Linear", "Step", "Smooth", "Ease", "Step Next"};
    for (int t = 0; t < 5; ++t) EXPECT_EQ(FCurveKey::get_key_type_ui_name(static_cast<KT>(t)), names[t]);
    EXPECT_EQ(FCurveKey::get_key_type_ui_name(static_cast<KT>(5)), "Unknown");
    EXPECT_EQ(FCurveKey::get_key_type_ui_name(static_cast<KT>(-1)), "Unknown");
}

// The cubic sampled by its parameter: each sample's time must give its value.
TEST(FCurveEdits, BezierSegmentAgainstTheSampledCubic)
{
    typedef RUzuzVec2<double> V;
    const struct {
        V p0, t0, p1, t1;
    } segments[] = {
        {V(0, 0), V(1, 2), V(3, 1), V(-1, 0)},
        {V(-2, 5), V(0.5, -4), V(6, -1), V(-3, 3)},
        {V(0, 0), V(0, 0), V(1, 1), V(0, 0)},    // no tangents: a smooth step in time
        {V(0, 0), V(10, 0), V(40, 7), V(-10, 0)},  // the node-graph link's form
        {V(1, 1), V(1, 1), V(2, 2), V(-1, -1)},  // a straight line
    };
    for (const auto& s : segments) {
        const V c1(s.p0[0] + s.t0[0], s.p0[1] + s.t0[1]), c2(s.p1[0] + s.t1[0], s.p1[1] + s.t1[1]);
        const auto at = [](double a, double b, double c, double d, double u) {
            const double r = 1 - u;
            return r * r * r * a + 3 * r * r * u * b + 3 * r * u * u * c + u * u * u * d;
        };
        for (int i = 1; i < 2000; ++i) {
            const double u = i / 2000.0;
            const double x = at(s.p0[0], c1[0], c2[0], s.p1[0], u), y = at(s.p0[1], c1[1], c2[1], s.p1[1], u);
            ASSERT_NEAR(FCurve::compute_bezier(s.p0, s.t0, s.p1, s.t1, x), y, 1e-9) << u;
        }
        EXPECT_EQ(FCurve::compute_bezier(s.p0, s.t0, s.p1, s.t1, s.p0[0]), s.p0[1]);
        EXPECT_EQ(FCurve::compute_bezier(s.p0, s.t0, s.p1, s.t1, s.p1[0]), s.p1[1]);
        EXPECT_EQ(FCurve::compute_bezier(s.p0, s.t0, s.p1, s.t1, s.p0[0] - 1), s.p0[1]);
        EXPECT_EQ(FCurve::compute_bezier(s.p0, s.t0, s.p1, s.t1, s.p1[0] + 1), s.p1[1]);
    }
    // Tangents reaching past the segment are held inside it: one value per time, rising.
    double previous = -1;
    for (int i = 1; i < 100; ++i) {
        const double x = i / 100.0;
        const double y = FCurve::compute_bezier(V(0, 0), V(5, 0.5), V(1, 1), V(-5, -0.5), x);
        EXPECT_TRUE(std::isfinite(y));
        EXPECT_GE(y, previous);
        previous = y;
    }
    EXPECT_EQ(FCurve::compute_bezier(V(2, 3), V(1, 1), V(2, 9), V(-1, 1), 2), 3.0);  // no length
}

}  // namespace
