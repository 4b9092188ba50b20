#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "qd_anim_curves/f_curve.h"

namespace {

using KT = FCurveKey::KeyType;

struct Point {
    double x;
    double y;
    KT type;
};

FCurve make_curve(const std::vector<Point>& points)
{
    FCurve curve;
    for (const Point& p : points) curve.set_key(p.x, p.type, p.y);
    return curve;
}

struct Sample {
    double x;
    double y;
};

void expect_samples(const FCurve& curve, const std::vector<Sample>& samples)
{
    for (const Sample& s : samples) {
        SCOPED_TRACE(testing::Message() << "x " << s.x);
        EXPECT_EQ(curve.eval(s.x), s.y);
        EXPECT_EQ(curve.lut_eval(s.x), s.y);
    }
}

// A peak (0, 0) (1, 2) (2, 0) with every key of one type; values worked out
// by hand from each type's formula (all exact in binary).
TEST(FCurveEval, EveryKeyTypeOverAPeak)
{
    struct Case {
        KT type;
        std::vector<Sample> samples;
    };
    const Case cases[] = {
        {FCurveKey::KEY_TYPE_LINEAR, {{-1, 0}, {0, 0}, {0.25, 0.5}, {0.5, 1}, {1, 2}, {1.5, 1}, {2, 0}, {3, 0}}},
        {FCurveKey::KEY_TYPE_STEP, {{-1, 0}, {0, 0}, {0.25, 0}, {0.999, 0}, {1, 2}, {1.5, 2}, {2, 0}, {3, 0}}},
        {FCurveKey::KEY_TYPE_SMOOTH, {{-1, 0}, {0, 0}, {0.25, 0.59375}, {0.5, 1.25}, {1, 2}, {1.5, 1.25}, {2, 0}, {3, 0}}},
        {FCurveKey::KEY_TYPE_EASE, {{-1, 0}, {0, 0}, {0.25, 0.3125}, {0.5, 1}, {1, 2}, {1.5, 1}, {2, 0}, {3, 0}}},
        {FCurveKey::KEY_TYPE_STEP_NEXT, {{-1, 0}, {0, 0}, {0.001, 2}, {0.5, 2}, {1, 2}, {1.5, 0}, {2, 0}, {3, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        expect_samples(make_curve({{0, 0, c.type}, {1, 2, c.type}, {2, 0, c.type}}), c.samples);
    }
}

// A segment takes the type of the key that ends it; the first key's type plays no part.
TEST(FCurveEval, SegmentTakesTheTypeOfItsEndKey)
{
    const FCurve curve = make_curve({{0, 0, FCurveKey::KEY_TYPE_STEP},
                                     {2, 4, FCurveKey::KEY_TYPE_LINEAR},
                                     {4, 0, FCurveKey::KEY_TYPE_STEP},
                                     {6, 4, FCurveKey::KEY_TYPE_EASE},
                                     {8, 0, FCurveKey::KEY_TYPE_STEP_NEXT}});
    expect_samples(curve, {{1, 2}, {2, 4}, {3, 4}, {4, 0}, {5, 2}, {5.5, 3.375}, {6, 4}, {7, 0}, {8, 0}, {9, 0}});
}

TEST(FCurveEval, FewKeysAndOddTimes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    FCurve empty;
    expect_samples(empty, {{-5, 0}, {0, 0}, {5, 0}});
    EXPECT_EQ(empty.eval(nan), 0.0);

    const FCurve single = make_curve({{1, 5, FCurveKey::KEY_TYPE_SMOOTH}});
    expect_samples(single, {{-inf, 5}, {1, 5}, {1e300, 5}});
    EXPECT_EQ(single.lut_eval(nan), 5.0);

    // Two smooth keys give the straight line (both slopes are the secant's).
    const FCurve pair = make_curve({{0, 1, FCurveKey::KEY_TYPE_SMOOTH}, {4, 3, FCurveKey::KEY_TYPE_SMOOTH}});
    expect_samples(pair, {{-inf, 1}, {1, 1.5}, {2, 2}, {inf, 3}});
    EXPECT_EQ(pair.eval(nan), 1.0);
    EXPECT_EQ(pair.lut_eval(nan), 1.0);
}

// The virtual key counts for evaluation until it is removed; it replaces a
// real key at its x and is never a real key.
TEST(FCurveEval, VirtualKeyCountsUntilRemoved)
{
    FCurve curve = make_curve({{0, 0, FCurveKey::KEY_TYPE_LINEAR}, {2, 2, FCurveKey::KEY_TYPE_LINEAR}});
    EXPECT_EQ(curve.lut_eval(1), 1.0);
    curve.set_virtual_key(1, 5, FCurveKey::KEY_TYPE_LINEAR);
    EXPECT_TRUE(curve.has_virtual_key());
    EXPECT_EQ(curve.get_key_count(), 2u);
    expect_samples(curve, {{0, 0}, {0.5, 2.5}, {1, 5}, {1.5, 3.5}, {2, 2}});

    // A new virtual key replaces the old; at a real key's x it stands in for it.
    curve.set_virtual_key(2, 6, FCurveKey::KEY_TYPE_STEP);
    expect_samples(curve, {{1, 0}, {2, 6}, {3, 6}});
    EXPECT_EQ(curve.get_key_value(curve.get_key_id(1)), 2.0);

    // Beyond the last key it extends the curve.
    curve.set_virtual_key(4, 8, FCurveKey::KEY_TYPE_LINEAR);
    expect_samples(curve, {{1, 1}, {3, 5}, {5, 8}});

    // Real edits keep it in place.
    curve.set_key(3, FCurveKey::KEY_TYPE_LINEAR, 0);
    expect_samples(curve, {{2.5, 1}, {3.5, 4}, {4, 8}});

    curve.remove_virtual_key();
    EXPECT_FALSE(curve.has_virtual_key());
    expect_samples(curve, {{1, 1}, {2.5, 1}, {4, 0}});

    FCurve empty;
    empty.set_virtual_key(3, 7, FCurveKey::KEY_TYPE_SMOOTH);
    expect_samples(empty, {{-1, 7}, {3, 7}, {9, 7}});
    EXPECT_EQ(empty.get_key_count(), 0u);
}

// The lookup table gives eval's very bits, at keys and between them, on an
// irregular curve of every type.
TEST(FCurveEval, LookupTableMatchesEvalBitForBit)
{
    FCurve curve;
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    double x = -3.0;
    for (int i = 0; i < 200; ++i) {
        x += 0.001 + (next() % 1000) / 97.0;  // clustered and sparse keys
        curve.set_key(x, static_cast<KT>(next() % FCurveKey::KEY_TYPE_COUNT), (next() % 20001) / 100.0 - 100.0);
    }
    const double first = curve.get_key(0).get_x(), last = curve.get_key(curve.get_key_count() - 1).get_x();
    std::vector<double> probes;
    for (unsigned int i = 0; i < curve.get_key_count(); ++i) {
        const double k = curve.get_key(i).get_x();
        probes.push_back(k);
        probes.push_back(std::nextafter(k, -1e300));
        probes.push_back(std::nextafter(k, 1e300));
    }
    for (int i = 0; i <= 5000; ++i) probes.push_back(first - 1 + (last - first + 2) * i / 5000.0);
    for (double p : probes) ASSERT_EQ(std::bit_cast<uint64_t>(curve.lut_eval(p)), std::bit_cast<uint64_t>(curve.eval(p))) << p;
}

// Every kind of edit reaches the table, a value written in place included.
TEST(FCurveEval, LookupTableIsNeverStale)
{
    FCurve curve;
    const FCurveKeyId a = curve.set_key(0, FCurveKey::KEY_TYPE_LINEAR, 0);
    const FCurveKeyId b = curve.set_key(2, FCurveKey::KEY_TYPE_LINEAR, 2);
    struct Step {
        const char* name;
        void (*edit)(FCurve&, FCurveKeyId, FCurveKeyId);
        double x;
        double y;
    };
    const Step steps[] = {
        {"set_key", [](FCurve& c, FCurveKeyId, FCurveKeyId) { c.set_key(1, FCurveKey::KEY_TYPE_LINEAR, 3); }, 0.5, 1.5},
        {"set_key_value", [](FCurve& c, FCurveKeyId, FCurveKeyId b) { c.set_key_value(b, 7); }, 1.5, 5},
        {"set_key_type", [](FCurve& c, FCurveKeyId, FCurveKeyId b) { c.set_key_type(b, FCurveKey::KEY_TYPE_STEP); }, 1.5, 3},
        {"set_key_time", [](FCurve& c, FCurveKeyId, FCurveKeyId b) { c.set_key_time(b, 3); }, 2, 3},
        {"in place", [](FCurve& c, FCurveKeyId, FCurveKeyId) {
             FCurveKey& first = c.get_first_key();
             (void)c.lut_eval(0.5);  // a read between taking the key and writing it
             first.set_value(-1);
         }, 0.5, 1},
        {"virtual", [](FCurve& c, FCurveKeyId, FCurveKeyId) { c.set_virtual_key(0, 5, FCurveKey::KEY_TYPE_LINEAR); }, 0.5, 4},
        {"no virtual", [](FCurve& c, FCurveKeyId, FCurveKeyId) { c.remove_virtual_key(); }, 0.5, 1},
        {"remove", [](FCurve& c, FCurveKeyId a, FCurveKeyId) {
             CoreSet<FCurveKeyId> ids;
             ids.add(a);
             c.remove_keys(ids);
         }, 0, 3},
        {"assign", [](FCurve& c, FCurveKeyId, FCurveKeyId) {
             FCurve other;
             other.set_key(0, FCurveKey::KEY_TYPE_LINEAR, 10);
             c = other;
         }, 5, 10},
        {"remove all", [](FCurve& c, FCurveKeyId, FCurveKeyId) { c.remove_all_keys(); }, 5, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        (void)curve.lut_eval(step.x);  // the table is built before the edit
        step.edit(curve, a, b);
        EXPECT_EQ(curve.eval(step.x), step.y);
        EXPECT_EQ(curve.lut_eval(step.x), step.y);
    }
}

} // namespace
