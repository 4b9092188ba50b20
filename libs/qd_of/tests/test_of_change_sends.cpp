// What a change leaves on its object and factory when nothing hears it:
// the same as when a listener hears it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qd_animation/anim_f_curve.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_time.h"
#include "qd_of/of_attr.h"
#include "qd_of/testing/of_test_app.h"

namespace {

// State read inside the listener, while the change is being announced, so the tests can compare it
// with what the object holds afterwards. The defaulted equality lets a whole vector of these be
// compared in one expectation.
struct Seen {
    int dirtiness = 0, flags = 0;
    bool operator==(const Seen&) const = default;
};
// Where on_change writes. A test points it at a local vector just around the change it measures
// and sets it back to null before that vector goes out of scope; while it is null, events are
// ignored.
std::vector<Seen>* g_seen = nullptr;

// Reads the dirtiness from the object during the event, not afterwards, so a state that is set
// only after the listeners have run would show up as a mismatch.
void on_change(OfObject& object, const EventObject::EventInfo&, void*)
{
    if (g_seen) g_seen->push_back({object.get_dirtiness(), object.get_dirtiness_flags()});
}

// The object's state after a change, and the keys it left waiting.
struct After {
    int dirtiness = 0, flags = 0;
    // Value indices from the factory's keyables, flattened in the order they were queued. Order
    // and duplicates both count in the comparison.
    std::vector<unsigned int> keyable;
    bool operator==(const After&) const = default;
};

// Turns the state into text so that a failed expectation prints readable values. Keys {3, 1} with
// flags 0 end the text as "flags 0 keys 3 1 ", and no keys leave nothing after "keys ".
std::string str(const After& a)
{
    std::string keys;
    for (const unsigned int i : a.keyable) keys += std::to_string(i) + " ";
    return "dirtiness " + std::to_string(a.dirtiness) + " flags " + std::to_string(a.flags) + " keys " + keys;
}

// Each test gets its own application and factory, so object names, keyables and connected bindings
// do not carry over from one test to the next.
class OfChangeSendsTest : public ::testing::Test {
protected:
    // The app member is already constructed when this body runs, which is why factory() can be
    // used here. "Thing" must be registered before the tests add objects of that class.
    OfChangeSendsTest() { factory().get_classes().add("Thing", "", 0); }
    OfObjectFactory& factory() { return app.get_factory(); }

    OfTestApp app;
};

TEST_F(OfChangeSendsTest, AnUnheardChangeLeavesWhatAHeardOneLeaves)
{
    // Each change runs on an object nothing listens to and on one whose
    // listener records the state it sees; both end the same, and as stated.
    struct Case {
        const char* what;
        OfAttr::Type type;
        OfAttr::Container container;
        // The prepare step runs before the listener is connected and before the marker values are
        // written, so only the effects of change are measured.
        std::function<void(OfAttr&)> prepare, change;
        After expected;
    };
    const int all = OfAttr::DIRTINESS_ALL;
    const Case cases[] = {
        {"a double set", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, [](OfAttr&) {},
         [](OfAttr& a) { a.set_double(2.5); }, {all, 0, {}}},
        {"an animatable array value", OfAttr::TYPE_LONG, OfAttr::CONTAINER_ARRAY,
         [](OfAttr& a) {
             a.set_value_count(4, nullptr);
             // Being animatable is what makes the set wait for keying: setting index 2 is expected
             // to leave key {2}, while the plain double set above leaves none.
             a.set_animatable(true);
         },
         [](OfAttr& a) { a.set_long(7, 2); }, {all, 0, {2}}},
        {"several animatable values at once", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY,
         [](OfAttr& a) {
             a.set_value_count(4, nullptr);
             a.set_animatable(true);
         },
         [](OfAttr& a) {
             // Two values go to indices 3 and 1 in a single call. The expected keys are {3, 1}, in
             // the order given and not sorted.
             CoreVector<double> values;
             values.add(1.0);
             values.add(2.0);
             CoreVector<unsigned int> indices;
             indices.add(3);
             indices.add(1);
             a.set_double(values, indices, nullptr);
         },
         {all, 0, {3, 1}}},
        {"a value added to a list", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_LIST, [](OfAttr&) {},
         [](OfAttr& a) { a.add_double(4.0); }, {all, 0, {}}},
        {"an attribute of narrow dirtiness", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE,
         [](OfAttr& a) { a.set_output_dirtiness(OfAttr::DIRTINESS_GEOMETRY); },
         [](OfAttr& a) { a.set_double(1.5); }, {OfAttr::DIRTINESS_GEOMETRY, 0, {}}},
        {"an attribute of no dirtiness", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE,
         [](OfAttr& a) { a.set_output_dirtiness(OfAttr::DIRTINESS_NONE); },
         [](OfAttr& a) { a.set_double(1.5); }, {OfAttr::DIRTINESS_NONE, 0, {}}},
        {"sets held while asleep", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE,
         [](OfAttr& a) { a.set_animatable(true); },
         [](OfAttr& a) {
             // Two sets during one sleep must leave a single key for index 0. An implementation
             // that queued one per set would give {0, 0} and fail.
             a.get_parent_object()->asleep();
             a.set_double(3.0);
             a.set_double(4.0);
             a.get_parent_object()->awake(false);
         },
         {all, 0, {0}}},
    };
    // Runs on across cases and both passes, so each object gets a name of its own: the first case
    // uses o0 and o1, the seventh o12 and o13.
    int n = 0;
    for (const Case& c : cases) {
        // Indexed by the heard flag: after[0] is the unheard pass, after[1] the heard one.
        After after[2];
        std::vector<Seen> seen;
        for (const bool heard : {false, true}) {
            OfObject* object = factory().add_object(("o" + std::to_string(n++)).c_str(), "Thing");
            ASSERT_TRUE(object);
            OfAttr* attr = object->add_attribute("x", c.type, c.container, OfAttr::VISUAL_HINT_DEFAULT, "General");
            c.prepare(*attr);
            if (heard) EventObject::connect(*object, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &on_change, nullptr);
            // Marker values that the change has to replace. Without them, a change that left the
            // object's state alone could pass by accident. They also show that dirtiness is
            // replaced and not merged, since the case of no dirtiness expects DIRTINESS_NONE and
            // not 0x5a.
            object->set_dirtiness(0x5a, 0x3);
            // Drops whatever the preparation may have queued, so the keyables read below come from
            // the change alone.
            factory().clear_keyables();
            g_seen = &seen;
            c.change(*attr);
            g_seen = nullptr;
            After& a = after[heard];
            a.dirtiness = object->get_dirtiness();
            a.flags = object->get_dirtiness_flags();
            // Only the tested attribute may be waiting. Its indices are joined into one list, so
            // it does not matter whether they arrive in one keyable or in several.
            for (const OfObjectFactory::Keyable& keyable : factory().get_keyables()) {
                EXPECT_EQ(keyable.attr, attr) << c.what;
                for (const unsigned int i : keyable.indices) a.keyable.push_back(i);
            }
            if (heard) EventObject::disconnect(*object, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &on_change, nullptr);
        }
        EXPECT_EQ(str(after[0]), str(c.expected)) << c.what;
        EXPECT_EQ(str(after[1]), str(c.expected)) << c.what;
        // Has to stop the test here, because calling back() on an empty vector is undefined. It
        // also proves that the listener of the heard pass really ran.
        ASSERT_FALSE(seen.empty()) << c.what;
        // Only the last recorded state is compared, so a change may raise several events as long
        // as the final one already sees the finished state.
        EXPECT_EQ(seen.back(), (Seen{c.expected.dirtiness, c.expected.flags})) << c.what;
    }
}

TEST_F(OfChangeSendsTest, AValueFollowingTheTimeLeavesWhatAHeardOneLeaves)
{
    // Values moving with the time are no edits: nothing waits for keying.
    OfObject* quiet = factory().add_object("quiet", "Thing");
    OfObject* heard = factory().add_object("heard", "Thing");
    ASSERT_TRUE(quiet && heard);
    std::vector<Seen> seen;
    // Both objects get the same curve and markers. They live in one factory, so a single time
    // change below drives them together and the listener is the only difference.
    for (OfObject* object : {quiet, heard}) {
        OfAttr* attr = object->add_attribute("x", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE,
                                             OfAttr::VISUAL_HINT_DEFAULT, "General");
        attr->set_animatable(true);
        // Linear keys from 0 at time 0 to 10 at time 1 give 5.0 at time 0.5, the value checked
        // below.
        AnimFCurve* curve = attr->add_fcurve(0, nullptr);
        ASSERT_TRUE(curve);
        curve->set_key(0.0, FCurveKey::KEY_TYPE_LINEAR, 0.0);
        curve->set_key(1.0, FCurveKey::KEY_TYPE_LINEAR, 10.0);
        // Written last, so that nothing in the setup of attribute, curve and keys can replace the
        // markers before the time moves.
        object->set_dirtiness(0x5a, 0x3);
    }
    EventObject::connect(*heard, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &on_change, nullptr);
    factory().clear_keyables();
    g_seen = &seen;
    factory().get_time().set_current(0.5);
    g_seen = nullptr;
    EventObject::disconnect(*heard, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &on_change, nullptr);
    // Compares the whole vector: the time change must raise exactly one event on the heard object,
    // with the flags already cleared.
    EXPECT_EQ(seen, (std::vector<Seen>{{OfAttr::DIRTINESS_ALL, 0}}));
    for (OfObject* object : {quiet, heard}) {
        EXPECT_DOUBLE_EQ(object->get_attribute("x")->get_double(), 5.0) << object->get_name().get_data();
        EXPECT_EQ(object->get_dirtiness(), OfAttr::DIRTINESS_ALL) << object->get_name().get_data();
        EXPECT_EQ(object->get_dirtiness_flags(), 0) << object->get_name().get_data();
    }
    // The attribute is animatable, so an ordinary set would have left a key here. A value that
    // comes from its own curve must not.
    EXPECT_TRUE(factory().get_keyables().is_empty());
}

TEST_F(OfChangeSendsTest, TheExpressionBindingsStillHearWhatTheyRead)
{
    // With the bindings listening on the factory, a change of a value no
    // expression reads leaves the object as any change does, and a read
    // value still reaches its expression, set awake or while asleep.
    app.connect_expression_bindings();
    OfObject* source = factory().add_object("source", "Thing");
    OfObject* driven = factory().add_object("driven", "Thing");
    ASSERT_TRUE(source && driven);
    for (const char* name : {"read", "unread"}) {
        // Both attributes are animatable because the change helper expects every set to leave
        // exactly one keyable, whether or not an expression reads the value.
        OfAttr* attr = source->add_attribute(name, OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE,
                                             OfAttr::VISUAL_HINT_DEFAULT, "General");
        attr->set_animatable(true);
    }
    OfAttr* y = driven->add_attribute("y", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT,
                                      "General");
    y->set_expression("get_double(\"source.read\") * 2", 0, true, nullptr);
    // Processes the expression once before the first change, so the rounds below start with it
    // already evaluated.
    app.process_expressions();

    // Sets one source value, checks the state left on the source, then processes the expressions
    // so that y is up to date on return. A failed ASSERT leaves only this lambda: processing is
    // skipped, but the test goes on.
    const auto change = [&](const char* name, const double& value, const bool& asleep) {
        source->set_dirtiness(0x5a, 0x3);
        factory().clear_keyables();
        if (asleep) source->asleep();
        source->get_attribute(name)->set_double(value);
        if (asleep) source->awake(false);
        EXPECT_EQ(source->get_dirtiness(), OfAttr::DIRTINESS_ALL) << name;
        EXPECT_EQ(source->get_dirtiness_flags(), 0) << name;
        // Guards the access to element 0 on the next line.
        ASSERT_EQ(factory().get_keyables().get_count(), 1u) << name;
        EXPECT_EQ(factory().get_keyables()[0].attr, source->get_attribute(name)) << name;
        app.process_expressions();
    };
    // The values differ between rounds, so a stale result cannot pass: awake, 3 gives 6; asleep, 5
    // gives 10. Setting the unread value to 7 or 8 must leave y where it was.
    for (const bool asleep : {false, true}) {
        change("read", asleep ? 5.0 : 3.0, asleep);
        EXPECT_DOUBLE_EQ(y->get_double(), asleep ? 10.0 : 6.0);
        change("unread", asleep ? 8.0 : 7.0, asleep);
        EXPECT_DOUBLE_EQ(y->get_double(), asleep ? 10.0 : 6.0);
    }
}

TEST_F(OfChangeSendsTest, ObjectsMadeBesideTheExpressionBindingsGetTheirAttributesAndAreFound)
{
    // With the bindings alone on the factory, an object made from its class
    // takes the class's attributes and values without announcing each; an
    // expression waiting for the object, and one waiting for an attribute's
    // path, still see theirs arrive.
    app.connect_expression_bindings();
    OfClass* node = factory().get_classes().add("Node", "", 0);
    ASSERT_TRUE(node);
    for (const char* name : {"size", "weight"})
        node->add_attribute(name, OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    // Only "size" gets a value on the class. The new object must therefore show 1.5 for it and
    // still 0.0 for "weight".
    node->get_attribute("size")->set_double(1.5);
    OfObject* driven = factory().add_object("driven", "Thing");
    ASSERT_TRUE(driven);
    OfAttr* y = driven->add_attribute("y", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT,
                                      "General");
    // Names an object that does not exist yet. Until it does, the read counts as zero and y stays
    // 0.0.
    y->set_expression("get_double(\"later.size\") * 2", 0, true, nullptr);
    app.process_expressions();
    EXPECT_DOUBLE_EQ(y->get_double(), 0.0);

    OfObject* later = factory().add_object("later", "Node");
    ASSERT_TRUE(later);
    // Compared with the prototype's count and not with 2, so the check holds whatever attributes
    // the prototype carries.
    ASSERT_EQ(later->get_attribute_count(), node->get_proto().get_attribute_count());
    EXPECT_DOUBLE_EQ(later->get_attribute("size")->get_double(), 1.5);
    EXPECT_DOUBLE_EQ(later->get_attribute("weight")->get_double(), 0.0);
    app.process_expressions();
    // The object's arrival alone has to wake the expression: 1.5 * 2 = 3, with no set on "size"
    // after the object was made.
    EXPECT_DOUBLE_EQ(y->get_double(), 3.0);

    // An attribute the expression names before it exists.
    y->set_expression("get_double(\"later.extra\") + 1", 0, true, nullptr);
    app.process_expressions();
    // The missing attribute reads as 0, so the result is 0 + 1. Once it is added with the value 4,
    // the next processing gives 5.
    EXPECT_DOUBLE_EQ(y->get_double(), 1.0);
    later->add_attribute("extra", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "")
        ->set_double(4.0);
    app.process_expressions();
    EXPECT_DOUBLE_EQ(y->get_double(), 5.0);
    // A second object of the class while that expression waits no more.
    OfObject* other = factory().add_object("other", "Node");
    ASSERT_TRUE(other);
    EXPECT_DOUBLE_EQ(other->get_attribute("size")->get_double(), 1.5);
}

// What a referrer's listener hears: the attribute and its records' types.
std::vector<std::string>* g_heard = nullptr;
// Writes one line per event: the attribute's name followed by the type number of each record it
// holds at that moment. Sleep markers are left out, so the expected text is the same whether or
// not the attribute is asleep.
void on_referrer_change(OfObject&, const EventObject::EventInfo& info, void*)
{
    const OfAttr* attr = static_cast<const OfAttr*>(info.get_data());
    if (!g_heard || !attr) return;
    std::string line = attr->get_name().get_data();
    for (const OfAttrEvent& event : attr->get_event_infos())
        if (event.m_type != OfAttrEvent::TYPE_SLEEP_MARKER) line += " " + std::to_string(event.m_type);
    g_heard->push_back(line);
}

// A referrer asleep while the object it refers to changes is told of it at
// once; its wake then tells what it changed itself and leaves no record of
// the change it was told of before.
TEST_F(OfChangeSendsTest, AReferrerAsleepWhenItsTargetChangesKeepsNoRecordOfItPastItsWake)
{
    OfClass* thing = factory().get_classes().add("Holder", "", 0);
    thing->add_attribute("x", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    thing->add_attribute("r", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    const std::string set = std::to_string(OfAttrEvent::TYPE_SET_VALUE);
    const std::string propagate = std::to_string(OfAttrEvent::TYPE_PROPAGATE);
    struct Case {
        const char* what;
        bool own_change;  // the referrer changes a value of its own while asleep
        int sleeps;       // how deep it sleeps
        bool target_asleep;
    };
    const Case cases[] = {
        {"nothing of its own", false, 1, false},
        {"a change of its own", true, 1, false},
        {"two sleeps deep", false, 2, false},
        {"the target asleep too, woken first", true, 1, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool listened : {false, true}) {
            OfObject* target = factory().add_object(("target" + std::to_string(n)).c_str(), "Holder");
            // The counter advances here and not on the line above, so a target and its referrer
            // share a number.
            OfObject* referrer = factory().add_object(("referrer" + std::to_string(n++)).c_str(), "Holder");
            ASSERT_TRUE(target && referrer);
            // The reference is set before the listener is connected, so this set does not appear
            // among the recorded lines.
            referrer->get_attribute("r")->set_object(target);
            std::vector<std::string> told, woken;
            if (listened) EventObject::connect(*referrer, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &on_referrer_change, nullptr);
            // Two buffers separate the phases: "told" collects what arrives while the referrer
            // sleeps, "woken" what its own wake sends.
            g_heard = &told;
            if (c.target_asleep) target->asleep();
            for (int i = 0; i < c.sleeps; ++i) referrer->asleep();
            target->get_attribute("x")->set_double(2.0);
            if (c.own_change) referrer->get_attribute("x")->set_double(3.0);
            // The target wakes while the referrer is still asleep, so its held change is announced
            // in the "told" phase in this case too.
            if (c.target_asleep) target->awake(false);
            g_heard = &woken;
            // One awake for each asleep, because sleeps nest. In the two-deep case the referrer is
            // awake only after the second call.
            for (int i = 0; i < c.sleeps; ++i) referrer->awake(false);
            g_heard = nullptr;
            if (listened) EventObject::disconnect(*referrer, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &on_referrer_change, nullptr);
            // Runs with and without a listener: after the wake no attribute may hold a leftover
            // record or still count as asleep.
            for (unsigned int i = 0; i < referrer->get_attribute_count(); ++i) {
                const OfAttr& attr = *referrer->get_attribute(i);
                EXPECT_TRUE(attr.get_event_infos().is_empty()) << listened << " " << attr.get_name().get_data();
                EXPECT_FALSE(attr.is_asleep()) << attr.get_name().get_data();
            }
            if (!listened) continue;
            // Exactly one propagated event on the reference, however deep the sleep. The wake then
            // reports only the referrer's own set of "x", or nothing at all.
            EXPECT_EQ(told, std::vector<std::string>{"r " + propagate});
            EXPECT_EQ(woken, c.own_change ? std::vector<std::string>{"x " + set} : std::vector<std::string>{});
        }
    }
}

} // namespace

