// Attribute animation: curves on values following the scene time, keys and
// virtual keys, automatic keying, copies; curve-valued attributes edited key
// by key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qd_animation/anim_f_curve.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_time.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_of/testing/of_test_print.h"

namespace {

// One event as on_event() saw it. The type stays -1 when no attribute was changing, and had_curve
// is the state during the event, which can no longer be asked afterwards.
struct Change {
    std::string event;
    int type;
    std::vector<unsigned int> indices;
    bool had_curve;
};

void on_event(EventObject& sender, const EventObject::EventInfo& info, void* user)
{
    // The user pointer must be a vector of Change, as listen() passes it; the cast is not checked.
    auto& changes = *static_cast<std::vector<Change>*>(user);
    OfObject& object = static_cast<OfObject&>(sender);
    // Null for events that are not about one attribute, such as dirtiness, so the defaults set
    // below then stand.
    const OfAttr* attr = object.get_changing_attr();
    Change change{info.get_name().get_data(), -1, {}, false};
    if (attr) {
        const OfAttrEvent& event = attr->get_event_info();
        change.type = event.m_type;
        // Copied out, because the event information belongs to the attribute and is read here only
        // while the event is being sent.
        change.indices.assign(event.m_indices.begin(), event.m_indices.end());
        // The index 0xFFFFFFFF is -1 as unsigned and addresses the attribute as a whole instead of
        // one value.
        change.had_curve = attr->has_fcurve(0xFFFFFFFFu);
    }
    changes.push_back(change);
}

// A fuller record than Change: it adds the attribute's name, the event flags and the value as read
// inside the handler.
struct Heard {
    std::string event, attr;
    int type, flags;
    std::vector<unsigned int> indices;
    double value;
    bool operator==(const Heard& o) const
    {
        // Doubles are compared exactly. That works because the expected numbers, such as 5.0 and
        // 25.0, come from halving whole numbers.
        return event == o.event && attr == o.attr && type == o.type && flags == o.flags && indices == o.indices &&
               value == o.value;
    }
};

void on_heard(EventObject& sender, const EventObject::EventInfo& info, void* user)
{
    const OfAttr* attr = static_cast<OfObject&>(sender).get_changing_attr();
    Heard heard{info.get_name().get_data(), "", -1, 0, {}, 0.0};
    if (attr) {
        const OfAttrEvent& event = attr->get_event_info();
        heard.attr = attr->get_name().get_data();
        heard.type = event.m_type;
        heard.flags = event.m_flags;
        heard.indices.assign(event.m_indices.begin(), event.m_indices.end());
        // Read while the event is being sent, at the first index announced, so the record shows
        // whether the new value was already in place for listeners.
        heard.value = attr->get_double(heard.indices.empty() ? 0 : heard.indices[0]);
    }
    static_cast<std::vector<Heard>*>(user)->push_back(heard);
}

// Gives each test one object with plain, array and curve-valued attributes, plus lists that the
// event handlers fill.
class OfAnimationTest : public ::testing::Test {
protected:
    OfAnimationTest()
    {
        cls = factory().get_classes().add_from_cid("class \"Node\"");
        cls->add_attribute("x", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("n", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("pos", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("falloff", OfAttr::TYPE_CURVE, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("ramp", OfAttr::TYPE_CURVE, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_GRADIENT, "");
        // Only x and pos are made animatable. The long n is not: set_key() leaves it without a
        // curve, although add_fcurve() called directly does animate it.
        cls->get_attribute("x")->set_animatable(true);
        cls->get_attribute("pos")->set_animatable(true);
        object = factory().add_object("a", "Node");
        x = object->get_attribute("x");
        object->get_attribute("pos")->set_value_count(3, nullptr);
    }
    OfObjectFactory& factory() { return app.get_factory(); }
    OfTime& time() { return factory().get_time(); }
    void move_to(const double& t)
    {
        // If the time is already t, it is moved away first so that the second call is a real
        // change. At 0.5, move_to(0.5) goes to 1000.5 and back. Connected listeners may hear that
        // detour too.
        if (time().get_current() == t) time().set_current(t + 1000.0);
        time().set_current(t);
    }
    // Events of every name listened to go into the same list, so their order relative to each
    // other can be checked.
    void listen(const char* name) { EventObject::connect(*object, name, &on_event, &changes); }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const Change& c : changes) out.push_back(c.event);
        return out;
    }

    OfTestApp app;
    OfClass* cls = nullptr;
    OfObject* object = nullptr;
    OfAttr* x = nullptr;
    std::vector<Change> changes;
    std::vector<Heard> heard;
};

TEST_F(OfAnimationTest, ValuesFollowTheirCurveAtTheSceneTime)
{
    struct Row {
        const char* what;
        FCurveKey::KeyType type;
        std::vector<std::pair<double, double>> keys;
        double time;
        double value;
    };
    // Ease at 0.25 gives 3 * 0.0625 - 2 * 0.015625 = 0.15625 of the way, so 1.5625 of 10. Smooth
    // starts with slope 1 towards its neighbour and is level at the middle key, whose neighbours
    // are equal, so halfway it reads 0.5 + 0.125 * 1 = 0.625.
    const std::vector<Row> rows = {
        {"linear between", FCurveKey::KEY_TYPE_LINEAR, {{0, 0}, {1, 10}}, 0.25, 2.5},
        {"before the first key", FCurveKey::KEY_TYPE_LINEAR, {{0, 0}, {1, 10}}, -1.0, 0.0},
        {"after the last key", FCurveKey::KEY_TYPE_LINEAR, {{0, 0}, {1, 10}}, 3.0, 10.0},
        {"step holds the key before", FCurveKey::KEY_TYPE_STEP, {{0, 0}, {1, 10}}, 0.75, 0.0},
        {"step reaches its key", FCurveKey::KEY_TYPE_STEP, {{0, 0}, {1, 10}}, 1.0, 10.0},
        {"step-next takes its key at once", FCurveKey::KEY_TYPE_STEP_NEXT, {{0, 0}, {1, 10}}, 0.25, 10.0},
        {"ease is flat at the keys", FCurveKey::KEY_TYPE_EASE, {{0, 0}, {1, 10}}, 0.25, 1.5625},
        {"smooth follows the neighbours' slope", FCurveKey::KEY_TYPE_SMOOTH, {{0, 0}, {1, 1}, {2, 0}}, 0.5, 0.625},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Every row starts with a new curve, and the last line of the loop removes it, so no key
        // carries over to the next row.
        AnimFCurve* curve = x->add_fcurve(0, nullptr);
        ASSERT_NE(curve, nullptr);
        for (const auto& key : row.keys) curve->set_key(key.first, row.type, key.second);
        // Two rows in succession use the time 0.25. The new curve still gets a real time change
        // there, thanks to the detour in move_to().
        move_to(row.time);
        EXPECT_DOUBLE_EQ(x->get_double(), row.value);
        // Asks the curve for a given time directly; this must agree with the value that followed
        // the scene time.
        EXPECT_DOUBLE_EQ(x->get_double_at(row.time, 0), row.value);
        x->remove_fcurve(0, nullptr);
    }
}

TEST_F(OfAnimationTest, ATimeChangeAnnouncesEachMovedValueInRegistrationOrder)
{
    // Plain doubles, an array, a long and a double held to a range: each
    // moved value is announced alone, with its new value already readable.
    OfAttr* pos = object->get_attribute("pos");
    OfAttr* n = object->get_attribute("n");
    OfAttr* clamped = object->add_attribute("clamped", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE,
                                            OfAttr::VISUAL_HINT_DEFAULT, "");
    // The range is wider than the curve's 0 to 50, so it limits nothing here; the point is that a
    // value with a range is announced like the others.
    clamped->set_numeric_range(-100.0, 100.0);
    // Builds a straight line from 0 at time 0 to the given end at time 1, so at 0.5 each value is
    // half its end.
    const auto animate = [](OfAttr* attr, const unsigned int& index, const double& end) {
        AnimFCurve* curve = attr->add_fcurve(index, nullptr);
        curve->set_key(0.0, FCurveKey::KEY_TYPE_LINEAR, 0.0);
        curve->set_key(1.0, FCurveKey::KEY_TYPE_LINEAR, end);
    };
    animate(x, 0, 10.0);
    // Index 2 gets its curve before index 0, yet 0 is announced first: within an attribute the
    // order goes by index. Between attributes it goes by the first curve added, so pos comes
    // before n although the class declares n earlier.
    animate(pos, 2, 20.0);
    animate(pos, 0, 30.0);
    animate(n, 0, 40.0);
    animate(clamped, 0, 50.0);
    animate(pos, 1, 0.0);  // flat: not announced
    // Done before the handlers are connected, so the move to the starting point is not recorded.
    move_to(0.0);
    EventObject::connect(*object, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &on_heard, &heard);
    EventObject::connect(*object, "EVT_ID_OF_OBJECT_DIRTINESS", &on_heard, &heard);
    move_to(0.5);
    const char* change = "EVT_ID_OF_OBJECT_ATTR_CHANGE";
    const char* dirty = "EVT_ID_OF_OBJECT_DIRTINESS";
    const int set = OfAttrEvent::TYPE_SET_VALUE, indirect = OfAttrEvent::EVENT_FLAG_INDIRECT;
    // Each moved value gives two entries, the change and then a dirtiness event. The second has no
    // changing attribute and so keeps the defaults of the record.
    const std::vector<Heard> expected = {
        {change, "x", set, indirect, {0}, 5.0},       {dirty, "", -1, 0, {}, 0.0},
        {change, "pos", set, indirect, {0}, 15.0},    {dirty, "", -1, 0, {}, 0.0},
        {change, "pos", set, indirect, {2}, 10.0},    {dirty, "", -1, 0, {}, 0.0},
        {change, "n", set, indirect, {0}, 20.0},      {dirty, "", -1, 0, {}, 0.0},
        {change, "clamped", set, indirect, {0}, 25.0}, {dirty, "", -1, 0, {}, 0.0},
    };
    EXPECT_EQ(heard, expected);
    // A value moved by the time is not an edit, so it leaves no virtual key on the curve.
    EXPECT_FALSE(x->get_fcurve(0)->has_virtual_key());

    // Back where they were: the same announcements with the old values.
    heard.clear();
    move_to(0.0);
    ASSERT_EQ(heard.size(), expected.size());
    // Steps by two to visit the change entries alone; the odd positions hold the dirtiness events.
    // Every curve starts at 0, so all values are 0 again.
    for (size_t i = 0; i < heard.size(); i += 2) {
        EXPECT_EQ(heard[i].attr, expected[i].attr);
        EXPECT_EQ(heard[i].indices, expected[i].indices);
        EXPECT_EQ(heard[i].value, 0.0);
    }
    // Names the same function and user pointer as the connect call did.
    EventObject::disconnect(*object, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &on_heard, &heard);
    EventObject::disconnect(*object, "EVT_ID_OF_OBJECT_DIRTINESS", &on_heard, &heard);
}

TEST_F(OfAnimationTest, AnEditIsAVirtualKeyUntilKeyedOrTheTimeMoves)
{
    AnimFCurve* curve = x->add_fcurve(0, nullptr);
    curve->set_key(0.0, FCurveKey::KEY_TYPE_LINEAR, 0.0);
    curve->set_key(1.0, FCurveKey::KEY_TYPE_LINEAR, 10.0);
    move_to(0.5);
    ASSERT_DOUBLE_EQ(x->get_double(), 5.0);

    // The curve gives 5.0 at this time. The edit overrides it here without adding to the key
    // count, which stays at 2.
    x->set_double(7.0);
    EXPECT_DOUBLE_EQ(x->get_double(), 7.0);
    EXPECT_TRUE(curve->has_virtual_key());
    EXPECT_DOUBLE_EQ(curve->eval(0.5), 7.0);
    EXPECT_EQ(curve->get_key_count(), 2u);

    // Moving the time drops the edit.
    move_to(0.25);
    EXPECT_DOUBLE_EQ(x->get_double(), 2.5);
    // Coming back to the same time gives the curve's 5.0, not the 7.0 typed before.
    move_to(0.5);
    EXPECT_DOUBLE_EQ(x->get_double(), 5.0);

    // Keying turns the edit into a real key.
    x->set_double(7.0);
    x->set_key(0.5, 0, nullptr);
    EXPECT_EQ(curve->get_key_count(), 3u);
    // Leaves and returns, so that the 7.0 read next must come from the stored key and not from a
    // remaining edit.
    move_to(0.25);
    move_to(0.5);
    EXPECT_DOUBLE_EQ(x->get_double(), 7.0);
}

TEST_F(OfAnimationTest, KeysNeedAnAnimatableValueThatExists)
{
    OfAttr* n = object->get_attribute("n");
    n->set_long(4);
    // The request is dropped quietly: n is not animatable, so no curve appears.
    n->set_key(0.0, 0, nullptr);
    EXPECT_FALSE(n->has_fcurve(0));

    EXPECT_EQ(x->add_fcurve(1, nullptr), nullptr);  // index equal to the count
    EXPECT_FALSE(x->has_fcurve(0xFFFFFFFFu));

    // A value without a curve gets one with its current value keyed.
    x->set_double(3.0);
    // The key lies at time 2.0, which need not be the current time. A curve with one key has the
    // same value everywhere, so x still reads 3.0.
    x->set_key(2.0, 0, nullptr);
    ASSERT_TRUE(x->has_fcurve(0));
    EXPECT_TRUE(x->is_animated(0));
    EXPECT_DOUBLE_EQ(x->get_double(), 3.0);
    EXPECT_EQ(x->get_fcurve(0)->get_key_count(), 1u);
    EXPECT_DOUBLE_EQ(x->get_fcurve(0)->get_key(0).get_x(), 2.0);

    // Index -1 keys every value.
    OfAttr* pos = object->get_attribute("pos");
    // Reaches all three values in one call, including those that were not edited.
    pos->set_key(1.0, 0xFFFFFFFFu, nullptr);
    for (unsigned int i = 0; i < 3; ++i) EXPECT_TRUE(pos->has_fcurve(i)) << i;
}

TEST_F(OfAnimationTest, RemovingACurveAnnouncesItFirstAndStopsTheDrive)
{
    listen("EVT_ID_OF_OBJECT_ATTR_CURVE_ADDED");
    listen("EVT_ID_OF_OBJECT_ATTR_CURVE_REMOVED");
    listen("EVT_ID_OF_OBJECT_ATTR_CHANGE");
    x->add_fcurve(0, nullptr)->set_key(0.0, FCurveKey::KEY_TYPE_LINEAR, 4.0);
    // Adding the curve and its key was heard as well, so the list is emptied to begin with the
    // removal.
    changes.clear();
    x->remove_fcurve(0, nullptr);
    // Only the first two events are fixed; more may follow them.
    ASSERT_GE(changes.size(), 2u);
    EXPECT_EQ(changes[0].event, "EVT_ID_OF_OBJECT_ATTR_CURVE_REMOVED");
    // The removal is announced while the curve is still attached, so a listener can still look at
    // it. The change event comes after.
    EXPECT_TRUE(changes[0].had_curve);
    EXPECT_EQ(changes[1].event, "EVT_ID_OF_OBJECT_ATTR_CHANGE");
    EXPECT_EQ(changes[1].type, OfAttrEvent::TYPE_ANIMATE);
    EXPECT_EQ(changes[1].indices, std::vector<unsigned int>{0});
    EXPECT_FALSE(x->is_animated(0));
    // Not driven any more: the time leaves the value alone.
    x->set_double(1.0);
    // A curve still driving x would put the 4.0 of its key back here.
    move_to(5.0);
    EXPECT_DOUBLE_EQ(x->get_double(), 1.0);
}

TEST_F(OfAnimationTest, AFlatStretchBeforeAChangeSendsDirtinessButNoValue)
{
    AnimFCurve* curve = x->add_fcurve(0, nullptr);
    curve->set_key(0.0, FCurveKey::KEY_TYPE_LINEAR, 1.0);
    curve->set_key(0.45, FCurveKey::KEY_TYPE_LINEAR, 1.0);
    curve->set_key(0.5, FCurveKey::KEY_TYPE_LINEAR, 2.0);
    // Placed on the flat part before listening, so this move is not recorded.
    move_to(0.2);
    listen("EVT_ID_OF_OBJECT_ATTR_CHANGE");
    listen("EVT_ID_OF_OBJECT_DIRTINESS");
    move_to(0.43);  // flat here, but two frames on the curve rises
    EXPECT_DOUBLE_EQ(x->get_double(), 1.0);
    bool value_change = false, dirtiness = false;
    for (const Change& c : changes) {
        // Looks for value changes alone; a change event of another type would not count against
        // the test.
        value_change |= c.event == "EVT_ID_OF_OBJECT_ATTR_CHANGE" && c.type == OfAttrEvent::TYPE_SET_VALUE;
        dirtiness |= c.event == "EVT_ID_OF_OBJECT_DIRTINESS";
    }
    EXPECT_FALSE(value_change);
    EXPECT_TRUE(dirtiness);

    changes.clear();
    // The time 0.1 lies 0.35 before the last flat key, while 0.43 above lay only 0.02 before it,
    // which is why dirtiness was sent there and is not here.
    move_to(0.1);  // flat for two frames around: nothing at all
    EXPECT_TRUE(changes.empty());
}

TEST_F(OfAnimationTest, AKeyThroughAnInstanceLeavesTheSourceAlone)
{
    x->add_fcurve(0, nullptr)->set_key(0.0, FCurveKey::KEY_TYPE_LINEAR, 2.0);
    OfObject* copy = factory().add_object("b", "Node");
    ASSERT_TRUE(copy->make_instance(*object));
    OfAttr* mirror = copy->get_attribute("x");
    // Keying the instance gives it a curve of its own. The source's curve keeps its single key,
    // and the two pointers differ.
    mirror->set_key(1.0, 0, nullptr);
    EXPECT_EQ(x->get_fcurve(0)->get_key_count(), 1u);
    ASSERT_NE(mirror->get_fcurve(0), x->get_fcurve(0));
    // Leaves open whether the source's key was taken over into the new curve; one key is the least
    // there must be.
    EXPECT_GE(mirror->get_fcurve(0)->get_key_count(), 1u);
}

// Removing the animation of a value that follows an animated source makes it
// the instance's own, still, at the value it read; the source keeps its curve.
TEST_F(OfAnimationTest, RemovingAnInstancesAnimationLeavesTheSourceAnimated)
{
    AnimFCurve* curve = x->add_fcurve(0, nullptr);
    curve->set_key(0.0, FCurveKey::KEY_TYPE_LINEAR, 2.0);
    curve->set_key(10.0, FCurveKey::KEY_TYPE_LINEAR, 12.0);
    // Halfway between the keys the source reads 2 + (12 - 2) * 0.5 = 7.0, the value the instance
    // must keep below.
    move_to(5.0);
    OfObject* copy = factory().add_object("b", "Node");
    ASSERT_TRUE(copy->make_instance(*object));
    OfAttr* mirror = copy->get_attribute("x");
    // Not local means that the value is still read from the source. This and the next check make
    // sure that the removal starts from an inherited animation.
    ASSERT_FALSE(mirror->is_local());
    ASSERT_TRUE(mirror->is_animated(0));
    mirror->remove_anim(0, nullptr);
    EXPECT_TRUE(mirror->is_local());
    EXPECT_FALSE(mirror->is_animated(0));
    EXPECT_EQ(mirror->get_fcurve(0), nullptr);
    EXPECT_DOUBLE_EQ(mirror->get_double(), 7.0);
    EXPECT_TRUE(x->is_animated(0));
    ASSERT_EQ(x->get_fcurve(0), curve);
    EXPECT_EQ(curve->get_key_count(), 2u);
    // The source goes on to 12.0 while the instance stays at 7.0, so the two no longer share a
    // value.
    move_to(10.0);
    EXPECT_DOUBLE_EQ(x->get_double(), 12.0);
    EXPECT_DOUBLE_EQ(mirror->get_double(), 7.0);
}

TEST_F(OfAnimationTest, CopiesCarryTheirOwnCurves)
{
    x->add_fcurve(0, nullptr)->set_key(0.0, FCurveKey::KEY_TYPE_LINEAR, 2.0);
    OfObject* other = factory().add_object("b", "Node");
    OfAttr* y = other->get_attribute("x");
    // Copies the curve along with the value. The key added to the original afterwards does not
    // show in the copy, which still has one.
    y->copy_from(*x);
    ASSERT_NE(y->get_fcurve(0), nullptr);
    EXPECT_NE(y->get_fcurve(0), x->get_fcurve(0));
    x->get_fcurve(0)->set_key(1.0, FCurveKey::KEY_TYPE_LINEAR, 8.0);
    EXPECT_EQ(y->get_fcurve(0)->get_key_count(), 1u);
    // The copy drives its own attribute.
    y->get_fcurve(0)->set_key(0.0, FCurveKey::KEY_TYPE_LINEAR, 6.0);
    // Both objects are driven at the same moment by their own curves: the copy gives 6.0 and the
    // original 2.0 at time 0.
    move_to(0.0);
    EXPECT_DOUBLE_EQ(y->get_double(), 6.0);
    EXPECT_DOUBLE_EQ(x->get_double(), 2.0);
    // Removing the original leaves the copy driven.
    factory().remove_object(*object);
    move_to(3.0);
    EXPECT_DOUBLE_EQ(y->get_double(), 6.0);
}

TEST_F(OfAnimationTest, EditedAnimatableValuesAreKeyedTogether)
{
    // A change of time starts an empty list, so only the two edits below are in it.
    move_to(2.0);
    x->set_double(3.0);
    object->get_attribute("pos")->set_double(1.5, 1);
    // One entry for each edited attribute, x and then pos, and the entry for pos names only the
    // index that was written.
    ASSERT_EQ(factory().get_keyables().get_count(), 2u);
    EXPECT_EQ(factory().get_keyables()[1].indices.get_count(), 1u);
    // Keys each listed value at the current time, 2.0, and empties the list. In pos only index 1
    // gets a curve.
    factory().set_key_to_keyables();
    EXPECT_TRUE(factory().get_keyables().is_empty());
    ASSERT_TRUE(x->has_fcurve(0));
    EXPECT_DOUBLE_EQ(x->get_fcurve(0)->eval(2.0), 3.0);
    EXPECT_TRUE(object->get_attribute("pos")->has_fcurve(1));
    EXPECT_FALSE(object->get_attribute("pos")->has_fcurve(0));

    // A change of time starts a new list, and what the time moves is not recorded.
    x->set_double(4.0);
    move_to(3.0);
    EXPECT_TRUE(factory().get_keyables().is_empty());
    // An attribute that goes leaves the list.
    object->get_attribute("n")->set_long(1);
    x->set_double(9.0);
    // Removing the attribute has to take its entry out too, or the list would still refer to an
    // attribute that is gone.
    object->remove_attribute("x");
    EXPECT_TRUE(factory().get_keyables().is_empty());
    // With an empty list there is nothing to key; the test is that the call returns.
    factory().set_key_to_keyables();
}

TEST_F(OfAnimationTest, NewCurveValuesHaveTheirFirstKeys)
{
    OfAttr* falloff = object->get_attribute("falloff");
    OfAttr* ramp = object->get_attribute("ramp");
    // A curve attribute has one value from the start, without a call to set_value_count().
    ASSERT_EQ(falloff->get_value_count(), 1u);
    const FCurve* curve = falloff->get_curve(0);
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->get_key_count(), 2u);
    EXPECT_DOUBLE_EQ(curve->get_key(1).get_x(), 1.0);
    EXPECT_DOUBLE_EQ(curve->get_key(1).get_value(), 1.0);
    // The gradient hint makes the difference: its first curve has one key, the plain one two.
    EXPECT_EQ(ramp->get_curve(0)->get_key_count(), 1u);
    EXPECT_EQ(x->get_curve(0), nullptr);
    x->set_double(2.5);
    // On a plain number the position is ignored and the number itself comes back.
    EXPECT_DOUBLE_EQ(x->get_curve_double(0.5, 0), 2.5);

    // A growing gradient copies value 0's keys with the values at 0.
    ramp->add_curve_key(0, 0.5, 0.8, 0, nullptr);
    // Grown after the key at 0.5 was added, so the new curves get two keys as well. The position
    // 0.5 is copied, but the 0.8 there becomes 0.0.
    ramp->set_value_count(3, nullptr);
    ASSERT_EQ(ramp->get_curve(2)->get_key_count(), 2u);
    EXPECT_DOUBLE_EQ(ramp->get_curve(2)->get_key(1).get_x(), 0.5);
    EXPECT_DOUBLE_EQ(ramp->get_curve(2)->get_key(1).get_value(), 0.0);
    CoreArray<double> values;
    // Gives one number per curve at the same position, here 0.8, 0.0 and 0.0.
    ramp->get_curve_values(values, 0.5);
    ASSERT_EQ(values.get_count(), 3u);
    EXPECT_DOUBLE_EQ(values[0], 0.8);
    EXPECT_DOUBLE_EQ(values[2], 0.0);
}

TEST_F(OfAnimationTest, CurveKeysAreEditedOnBothPagesWithTheirEvents)
{
    OfAttr* falloff = object->get_attribute("falloff");
    falloff->set_value_count(3, nullptr);
    listen("EVT_ID_OF_OBJECT_ATTR_CHANGE");
    std::vector<FCurveKeyId> ids;
    // A second handler collects the key ids from each event. The plus sign turns the lambda into a
    // plain function pointer. Later changes append their ids, so the first three stay those of the
    // keys added next.
    EventObject::connect(
        *object, "EVT_ID_OF_OBJECT_ATTR_CHANGE",
        +[](EventObject& sender, const EventObject::EventInfo&, void* user) {
            const OfAttr* attr = static_cast<OfObject&>(sender).get_changing_attr();
            auto& out = *static_cast<std::vector<FCurveKeyId>*>(user);
            for (const FCurveKeyId& id : attr->get_event_info().m_key_ids) out.push_back(id);
        },
        &ids);
    const double ys[3] = {0.2, 0.4, 0.6};
    // One number for each of the three curves, all at position 0.5. The array wraps the memory of
    // ys, hence the cast, and ys must live through the call.
    falloff->add_curve_key(0, 0.5, CoreBasicArray<double>(const_cast<double*>(ys), 3), nullptr);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].type, OfAttrEvent::TYPE_ADD_VALUE);
    // Three keys are added but announced in a single event that lists every index.
    EXPECT_EQ(changes[0].indices, (std::vector<unsigned int>{0, 1, 2}));
    ASSERT_EQ(ids.size(), 3u);
    for (unsigned int i = 0; i < 3; ++i) {
        for (const OfAttr::ValuePage page : {OfAttr::VALUE_PAGE_LIVE, OfAttr::VALUE_PAGE_COMMITTED}) {
            const FCurve* curve = falloff->get_curve(i, page);
            ASSERT_EQ(curve->get_key_count(), 3u);
            // The same id finds the key on the live and on the committed page, so a key must have
            // one id on both.
            EXPECT_DOUBLE_EQ(curve->get_key_value(ids[i]), ys[i]);
        }
        EXPECT_DOUBLE_EQ(falloff->get_curve_double(0.5, i), ys[i]);
    }

    // An unchanged value sends nothing; a changed live value writes page 0 alone.
    changes.clear();
    // The key already has the value 0.2, so neither this nor the set call below may announce
    // anything.
    falloff->change_curve_key_y(0.2, ids[0], 0, nullptr);
    EXPECT_TRUE(changes.empty());
    falloff->set_curve_key_y(0.2, ids[0], 0, nullptr);
    EXPECT_TRUE(changes.empty());
    // The change form touches the live page alone: 0.9 there, while the committed key keeps 0.2.
    falloff->change_curve_key_y(0.9, ids[0], 0, nullptr);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_DOUBLE_EQ(falloff->get_curve(0, OfAttr::VALUE_PAGE_LIVE)->get_key_value(ids[0]), 0.9);
    EXPECT_DOUBLE_EQ(falloff->get_curve(0, OfAttr::VALUE_PAGE_COMMITTED)->get_key_value(ids[0]), 0.2);

    // Whole curves: the live page alone, or both.
    FCurve flat;
    flat.set_key(0.0, FCurveKey::KEY_TYPE_LINEAR, 0.5);
    falloff->change_curve(flat, 1, nullptr);
    EXPECT_EQ(falloff->get_curve(1, OfAttr::VALUE_PAGE_LIVE)->get_key_count(), 1u);
    EXPECT_EQ(falloff->get_curve(1, OfAttr::VALUE_PAGE_COMMITTED)->get_key_count(), 3u);
    // The set form writes the committed page too, which drops from three keys to one.
    falloff->set_curve(flat, 1, nullptr);
    EXPECT_EQ(falloff->get_curve(1, OfAttr::VALUE_PAGE_COMMITTED)->get_key_count(), 1u);

    // Removing a key from one value leaves the others.
    falloff->remove_curve_key(ids[2], 2, nullptr);
    // The id belongs to curve 2, which goes from three keys to two on both pages.
    EXPECT_EQ(falloff->get_curve(2, OfAttr::VALUE_PAGE_LIVE)->get_key_count(), 2u);
    EXPECT_EQ(falloff->get_curve(2, OfAttr::VALUE_PAGE_COMMITTED)->get_key_count(), 2u);
    EXPECT_EQ(falloff->get_curve(0)->get_key_count(), 3u);
    // A curve value read as a number is its first key's value.
    falloff->set_double(0.3, 2, nullptr);
    // The number was written into the first key of curve 2, on the committed page as well.
    EXPECT_DOUBLE_EQ(falloff->get_double(2), 0.3);
    EXPECT_DOUBLE_EQ(falloff->get_curve(2, OfAttr::VALUE_PAGE_COMMITTED)->get_key(0).get_value(), 0.3);
}

} // namespace
