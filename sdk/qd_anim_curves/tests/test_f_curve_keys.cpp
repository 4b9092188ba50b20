#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "qd_anim_curves/f_curve.h"

namespace {

using KT = FCurveKey::KeyType;

std::vector<double> xs_of(const FCurve& curve)
{
    std::vector<double> xs;
    for (unsigned int i = 0; i < curve.get_key_count(); ++i) xs.push_back(curve.get_key(i).get_x());
    return xs;
}

CoreSet<FCurveKeyId> id_set(std::initializer_list<FCurveKeyId> ids)
{
    CoreSet<FCurveKeyId> set;
    for (const FCurveKeyId& id : ids) set.add(id);
    return set;
}

TEST(FCurveKeys, KeysStaySortedAndSetKeyAtAnExistingXReplacesIt)
{
    FCurve curve;
    const FCurveKeyId c = curve.set_key(3, FCurveKey::KEY_TYPE_LINEAR, 30);
    const FCurveKeyId a = curve.set_key(1, FCurveKey::KEY_TYPE_STEP, 10);
    const FCurveKeyId b = curve.set_key(2, FCurveKey::KEY_TYPE_LINEAR, 20);
    EXPECT_EQ(xs_of(curve), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(curve.get_key_id(0), a);
    EXPECT_EQ(curve.get_key_id(1), b);
    EXPECT_EQ(curve.get_key_id(2), c);
    EXPECT_EQ(curve.get_key_id(3), FCurveKeyId());

    const FCurveKeyId again = curve.set_key(2, FCurveKey::KEY_TYPE_SMOOTH, 25);
    EXPECT_EQ(again, b);
    EXPECT_EQ(curve.get_key_count(), 3u);
    EXPECT_EQ(curve.get_key_value(b), 25.0);
    EXPECT_EQ(curve.get_key(1).get_type(), FCurveKey::KEY_TYPE_SMOOTH);

    // Moving a key re-sorts; a key at the destination gives way, the moved key keeps its id.
    curve.set_key_time(a, 4);
    EXPECT_EQ(xs_of(curve), (std::vector<double>{2, 3, 4}));
    EXPECT_EQ(curve.get_key_id(2), a);
    curve.set_key_time(b, 3);
    EXPECT_EQ(xs_of(curve), (std::vector<double>{3, 4}));
    EXPECT_EQ(curve.get_key_id(0), b);
    EXPECT_EQ(curve.get_key_value(c), 0.0);  // gone

    curve.set_key_type(b, FCurveKey::KEY_TYPE_EASE);
    EXPECT_EQ(curve.get_key(0).get_type(), FCurveKey::KEY_TYPE_EASE);
    // Types outside 0-4 are taken as linear.
    curve.set_key_type(b, static_cast<KT>(9));
    EXPECT_EQ(curve.get_key(0).get_type(), FCurveKey::KEY_TYPE_LINEAR);
    EXPECT_EQ(curve.get_key(curve.get_key_count() - 1).get_id(), a);
}

// Moves left and right past several keys, within the key's own gap, among
// keys sharing one x and onto a key's x (the first key there gives way).
TEST(FCurveKeys, MovedKeysLandInOrderWithTheirIdsAndValues)
{
    struct Case {
        unsigned moved;  // id
        double x;
        std::vector<std::pair<unsigned, double>> after;  // (id, x) in key order
    };
    const Case cases[] = {
        {2, 3.5, {{1, 0}, {3, 2}, {4, 2}, {5, 3}, {2, 3.5}, {6, 4}}},
        {6, -1, {{6, -1}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}}},
        {2, 1.5, {{1, 0}, {2, 1.5}, {3, 2}, {4, 2}, {5, 3}, {6, 4}}},
        {1, 2, {{2, 1}, {1, 2}, {4, 2}, {5, 3}, {6, 4}}},
        {5, 2, {{1, 0}, {2, 1}, {5, 2}, {4, 2}, {6, 4}}},
        {4, 1.75, {{1, 0}, {2, 1}, {4, 1.75}, {3, 2}, {5, 3}, {6, 4}}},
        {3, 2.5, {{1, 0}, {2, 1}, {4, 2}, {3, 2.5}, {5, 3}, {6, 4}}},
        {3, 2, {{1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 4}}},
        {1, 9, {{2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 4}, {1, 9}}},
    };
    for (const Case& c : cases) {
        FCurve curve;
        // Ids 1 to 6 at x 0, 1, 2, 2, 3, 4; the value is ten times the id.
        for (const double x : {0.0, 1.0, 2.0, 2.0, 3.0, 4.0})
            curve.add_key(x, 10.0 * (curve.get_key_count() + 1), FCurveKey::KEY_TYPE_LINEAR);
        curve.set_key_time(FCurveKeyId(c.moved), c.x);
        std::vector<std::pair<unsigned, double>> after;
        for (unsigned i = 0; i < curve.get_key_count(); ++i) {
            const FCurveKey& k = curve.get_key(i);
            after.emplace_back(k.get_id().get_value(), k.get_x());
            EXPECT_EQ(k.get_value(), 10.0 * k.get_id().get_value()) << "key " << k.get_id().get_value();
            EXPECT_EQ(curve.get_key_index(k.get_id()), int(i));
        }
        EXPECT_EQ(after, c.after) << "key " << c.moved << " to " << c.x;
    }
}

TEST(FCurveKeys, UnknownIdsAndNonFiniteNumbersChangeNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    FCurve curve;
    const FCurveKeyId a = curve.set_key(0, FCurveKey::KEY_TYPE_LINEAR, 1);
    const FCurveKeyId b = curve.set_key(1, FCurveKey::KEY_TYPE_LINEAR, 2);
    const FCurve before(curve);
    for (const FCurveKeyId& unknown : {FCurveKeyId(), FCurveKeyId(999)}) {
        curve.set_key_time(unknown, 5);
        curve.set_key_value(unknown, 5);
        curve.set_key_type(unknown, FCurveKey::KEY_TYPE_STEP);
        curve.remove_keys(id_set({unknown}));
        EXPECT_EQ(curve.get_key_value(unknown), 0.0);
    }
    EXPECT_FALSE(curve.set_key(nan, FCurveKey::KEY_TYPE_LINEAR, 1).is_valid());
    EXPECT_FALSE(curve.set_key(inf, FCurveKey::KEY_TYPE_LINEAR, 1).is_valid());
    EXPECT_FALSE(curve.set_key(3, FCurveKey::KEY_TYPE_LINEAR, nan).is_valid());
    curve.set_key_time(a, nan);
    curve.set_key_value(b, -inf);
    curve.set_virtual_key(nan, 1, FCurveKey::KEY_TYPE_LINEAR);
    EXPECT_FALSE(curve.has_virtual_key());
    ASSERT_EQ(curve.get_key_count(), before.get_key_count());
    for (unsigned int i = 0; i < curve.get_key_count(); ++i) EXPECT_TRUE(curve.get_key(i).same_as(before.get_key(i)));
}

// Ids are non-zero and unique, and the same edits give the same ids: the two
// pages of a curve value are edited with the ids that one of them returns.
TEST(FCurveKeys, IdsAreUniqueAndDeterministicAcrossCurvesAndCopies)
{
    auto edit = [](FCurve& curve) {
        std::vector<FCurveKeyId> ids;
        for (int i = 0; i < 10; ++i) ids.push_back(curve.set_key(i, FCurveKey::KEY_TYPE_LINEAR, i * i));
        curve.remove_keys(id_set({ids[2], ids[5]}));
        ids.push_back(curve.set_key(2, FCurveKey::KEY_TYPE_STEP, 1));  // a new key where one was removed
        ids.push_back(curve.set_key(20, FCurveKey::KEY_TYPE_STEP, 1));
        return ids;
    };
    FCurve page0, page1;
    const std::vector<FCurveKeyId> ids0 = edit(page0), ids1 = edit(page1);
    EXPECT_EQ(ids0, ids1);
    std::set<uint32_t> seen;
    for (const FCurveKeyId& id : ids0) {
        EXPECT_TRUE(id.is_valid());
        seen.insert(id.get_value());
    }
    EXPECT_EQ(seen.size(), ids0.size());  // removed ids are not handed out again

    // Copies keep the ids and the counter: a key added to the copy and to the
    // original gets one id, and removing it by that id works on both.
    FCurve copy(page0);
    FCurve assigned;
    assigned.set_key(100, FCurveKey::KEY_TYPE_LINEAR, 0);
    assigned = page0;
    for (unsigned int i = 0; i < page0.get_key_count(); ++i) {
        EXPECT_EQ(copy.get_key_id(i), page0.get_key_id(i));
        EXPECT_EQ(assigned.get_key_id(i), page0.get_key_id(i));
    }
    const FCurveKeyId added = page1.set_key(7.5, FCurveKey::KEY_TYPE_LINEAR, 3);
    EXPECT_EQ(copy.set_key(7.5, FCurveKey::KEY_TYPE_LINEAR, 3), added);
    EXPECT_EQ(assigned.set_key(7.5, FCurveKey::KEY_TYPE_LINEAR, 3), added);
    EXPECT_EQ(page0.set_key(7.5, FCurveKey::KEY_TYPE_LINEAR, 3), added);
    for (FCurve* curve : {&page0, &page1, &copy}) {
        const unsigned int count = curve->get_key_count();
        curve->remove_keys(id_set({added}));
        EXPECT_EQ(curve->get_key_count(), count - 1);
        EXPECT_EQ(curve->eval(7.5), page0.eval(7.5));
    }
    FCurveKeyId none;
    EXPECT_FALSE(none.is_valid());
    EXPECT_EQ(none.get_value(), 0u);
}

TEST(FCurveKeys, FirstKeyIsReadAndWrittenInPlace)
{
    FCurve curve;
    curve.set_key(5, FCurveKey::KEY_TYPE_LINEAR, 4);
    curve.set_key(1, FCurveKey::KEY_TYPE_LINEAR, 2);
    FCurveKey& first = curve.get_first_key();
    EXPECT_EQ(first.get_x(), 1.0);
    EXPECT_EQ(first.get_value(), 2.0);
    first.set_value(8);
    EXPECT_EQ(curve.get_key_value(curve.get_key_id(0)), 8.0);
    EXPECT_EQ(curve.eval(3), 6.0);
    EXPECT_EQ(curve.lut_eval(3), 6.0);

    // A copy of the key is detached.
    FCurveKey copy = curve.get_first_key();
    copy.set_value(100);
    EXPECT_EQ(curve.eval(1), 8.0);

    // An empty curve gives a detached key: writes reach no curve and do not stay.
    FCurve empty;
    empty.get_first_key().set_value(3);
    EXPECT_EQ(empty.get_key_count(), 0u);
    EXPECT_EQ(empty.eval(0), 0.0);
    EXPECT_EQ(empty.get_first_key().get_value(), 0.0);
    const FCurve& const_empty = empty;
    EXPECT_EQ(const_empty.get_first_key().get_value(), 0.0);
}

// The last real key: never the virtual key, also when it lies beyond the
// keys or stands in for the last one; an empty curve gives (0, 0).
TEST(FCurveKeys, LastKeyIsTheLastRealKey)
{
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> keys;
        bool virtual_key;
        double virtual_x, virtual_y;
        double x, y;
    };
    const Case cases[] = {
        {"empty", {}, false, 0, 0, 0, 0},
        {"empty with a virtual key", {}, true, 4, 9, 0, 0},
        {"one key", {{2.5, -1}}, false, 0, 0, 2.5, -1},
        {"keys out of order", {{3, 30}, {1, 10}, {2, 20}}, false, 0, 0, 3, 30},
        {"virtual key after the last", {{1, 10}, {2, 20}}, true, 7, 70, 2, 20},
        {"virtual key on the last", {{1, 10}, {2, 20}}, true, 2, 99, 2, 20},
        {"virtual key before the first", {{1, 10}}, true, -5, 3, 1, 10},
    };
    for (const Case& c : cases) {
        FCurve curve;
        for (const auto& [x, y] : c.keys) curve.set_key(x, FCurveKey::KEY_TYPE_SMOOTH, y);
        if (c.virtual_key) curve.set_virtual_key(c.virtual_x, c.virtual_y, FCurveKey::KEY_TYPE_LINEAR);
        const FCurveKey& last = curve.get_last_key();
        EXPECT_EQ(last.get_x(), c.x) << c.name;
        EXPECT_EQ(last.get_value(), c.y) << c.name;
        const FCurveKeyId expected_id = c.keys.empty() ? FCurveKeyId() : curve.get_key_id(curve.get_key_count() - 1);
        EXPECT_EQ(last.get_id(), expected_id) << c.name;
    }

    // A write through the first key of an empty curve does not show here;
    // on a one-key curve the first key is the last.
    FCurve curve;
    curve.get_first_key().set_value(3);
    EXPECT_EQ(curve.get_last_key().get_value(), 0.0);
    curve.set_key(1, FCurveKey::KEY_TYPE_LINEAR, 2);
    curve.get_first_key().set_value(6);
    EXPECT_EQ(curve.get_last_key().get_value(), 6.0);
    curve.remove_all_keys();
    EXPECT_EQ(curve.get_last_key().get_x(), 0.0);
    EXPECT_EQ(curve.get_last_key().get_value(), 0.0);
}

TEST(FCurveKeys, NextAndPreviousKeyTypes)
{
    FCurve curve;
    EXPECT_EQ(curve.get_next_key_type(0), FCurveKey::KEY_TYPE_LINEAR);
    EXPECT_EQ(curve.get_previous_key_type(0), FCurveKey::KEY_TYPE_LINEAR);
    curve.set_key(1, FCurveKey::KEY_TYPE_STEP, 0);
    curve.set_key(2, FCurveKey::KEY_TYPE_SMOOTH, 0);
    curve.set_key(3, FCurveKey::KEY_TYPE_EASE, 0);
    struct Case {
        double t;
        KT next;
        KT previous;
    };
    const Case cases[] = {
        {0, FCurveKey::KEY_TYPE_STEP, FCurveKey::KEY_TYPE_STEP},     // before all: the first key
        {1, FCurveKey::KEY_TYPE_SMOOTH, FCurveKey::KEY_TYPE_STEP},   // at a key: strictly after / before
        {1.5, FCurveKey::KEY_TYPE_SMOOTH, FCurveKey::KEY_TYPE_STEP},
        {2, FCurveKey::KEY_TYPE_EASE, FCurveKey::KEY_TYPE_STEP},
        {3, FCurveKey::KEY_TYPE_EASE, FCurveKey::KEY_TYPE_SMOOTH},   // after all: the last key
        {9, FCurveKey::KEY_TYPE_EASE, FCurveKey::KEY_TYPE_EASE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(curve.get_next_key_type(c.t), c.next);
        EXPECT_EQ(curve.get_previous_key_type(c.t), c.previous);
    }
    // The virtual key is no real key.
    curve.set_virtual_key(1.5, 0, FCurveKey::KEY_TYPE_STEP_NEXT);
    EXPECT_EQ(curve.get_next_key_type(1), FCurveKey::KEY_TYPE_SMOOTH);
}

TEST(FCurveKeys, RemovingKeys)
{
    FCurve curve;
    const FCurveKeyId a = curve.set_key(0, FCurveKey::KEY_TYPE_LINEAR, 0);
    const FCurveKeyId b = curve.set_key(1, FCurveKey::KEY_TYPE_LINEAR, 1);
    const FCurveKeyId c = curve.set_key(2, FCurveKey::KEY_TYPE_LINEAR, 4);
    curve.remove_keys(id_set({a, c, FCurveKeyId(77)}));
    EXPECT_EQ(curve.get_key_count(), 1u);
    EXPECT_EQ(curve.get_key_id(0), b);
    EXPECT_EQ(curve.eval(5), 1.0);

    // A set large enough to be searched through its hash index.
    std::vector<FCurveKeyId> many;
    for (int i = 0; i < 100; ++i) many.push_back(curve.set_key(10 + i, FCurveKey::KEY_TYPE_LINEAR, i));
    CoreSet<FCurveKeyId> odd;
    for (int i = 1; i < 100; i += 2) odd.add(many[i]);
    ASSERT_TRUE(odd.has_index());
    curve.remove_keys(odd);
    ASSERT_EQ(curve.get_key_count(), 51u);
    for (unsigned int i = 1; i < curve.get_key_count(); ++i) EXPECT_EQ(curve.get_key_id(i), many[2 * (i - 1)]);

    curve.remove_all_keys();
    EXPECT_EQ(curve.get_key_count(), 0u);
    EXPECT_EQ(curve.eval(1), 0.0);
    EXPECT_GE(curve.get_memory_size(), sizeof(FCurve));
    EXPECT_EQ(curve.get_class_info().get_name(), CoreString("FCurve"));
}

} // namespace

TEST(FCurveKeys, CopiesKeepTypesByIdAndNoKeyHasTheReservedId)
{
    const FCurveKeyId reserved = FCurve::get_reserved_key_id();
    EXPECT_TRUE(reserved.is_valid());
    FCurve curve;
    const FCurveKey::KeyType types[] = {FCurveKey::KEY_TYPE_STEP, FCurveKey::KEY_TYPE_SMOOTH, FCurveKey::KEY_TYPE_EASE,
                                        FCurveKey::KEY_TYPE_STEP_NEXT, FCurveKey::KEY_TYPE_LINEAR};
    std::vector<FCurveKeyId> ids;
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 5; ++k) ids.push_back(curve.add_key(k + 0.5 * round, k * round, types[k]));
        curve.remove_key(ids[ids.size() - 3]);
    }
    const FCurve copy(curve);
    ASSERT_EQ(copy.get_key_count(), curve.get_key_count());
    for (unsigned int i = 0; i < curve.get_key_count(); ++i) {
        const FCurveKeyId id = curve.get_key_id(i);
        EXPECT_NE(id, reserved);
        EXPECT_EQ(copy.get_key_id(i), id);
        EXPECT_EQ(copy.get_key_type(id), curve.get_key_type(id));
        EXPECT_EQ(copy.get_key_time(id), curve.get_key_time(id));
    }
    // Key k of each round keeps the type it was added with, in the copy too.
    for (size_t n = 0; n < ids.size(); ++n) {
        if (copy.get_key_index(ids[n]) < 0) continue;
        EXPECT_EQ(copy.get_key_type(ids[n]), types[n % 5]);
    }
    // The reserved id reads as a key the curve does not hold.
    EXPECT_EQ(curve.get_key_index(reserved), -1);
    EXPECT_EQ(curve.get_key_value(reserved), 0.0);
    EXPECT_EQ(curve.get_key_type(reserved), FCurveKey::KEY_TYPE_LINEAR);
    EXPECT_NE(curve.get_first_key_after(-1.0), reserved);
    curve.remove_key(reserved);
    EXPECT_EQ(curve.get_key_count(), copy.get_key_count());
}
