// Enumerations: values, aliases and look-ups, advertising to linked
// attributes, deferral during an evaluation; the factory's registry with
// attributes waiting for an enumeration by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_enum.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_of/testing/of_test_print.h"

namespace {

// A snapshot taken inside the callback, because the tests look at it after the call, when the
// attribute may already be linked elsewhere. The pointers are borrowed, and the tests compare them
// by address without reading through them.
struct EnumEvent {
    std::string name;
    OfEnum* enumeration;
    // What the event's enumeration held for the watched attribute at that moment.
    OfEnum* watched_enum;
};

// The callback gets this through its untyped user pointer. A test that leaves watched null gets a
// null watched_enum in each event; the factory has to be set before the first event, since the
// callback dereferences it unchecked.
struct Recorder {
    OfObjectFactory* factory = nullptr;
    OfAttr* watched = nullptr;
    std::vector<EnumEvent> events;
};

void on_enum_event(EventObject&, const CoreString& name, void* user)
{
    auto& recorder = *static_cast<Recorder*>(user);
    // The callback's arguments carry the event's name but not the enumeration, so the factory is
    // asked for it here, while the event is being raised.
    recorder.events.push_back({name.get_data(), recorder.factory->get_last_event_enum(),
                               recorder.watched ? recorder.watched->get_enum() : nullptr});
}

// The recorder is connected in the constructor, before a test creates its first enumeration, so
// the add events are recorded too. Tests that care about later events alone clear the list first.
class OfEnumTest : public ::testing::Test {
protected:
    OfEnumTest()
    {
        recorder.factory = &factory();
        for (const char* name : {"EVT_ID_OF_ENUM_CHANGE", "EVT_ID_OF_ADD_ENUM", "EVT_ID_OF_REMOVE_ENUM"})
            EventObject::connect(factory(), name, &on_enum_event, &recorder);
        cls = factory().get_classes().add_from_cid("class \"Node\"");
        // Both attributes are of type long and differ in the visual hint alone. That hint decides
        // whether the presets built from an enumeration hold its labels or its numbers, so the
        // tests need one attribute of each sort.
        mode = cls->add_attribute("mode", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_ENUM, "");
        level = cls->add_attribute("level", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    }
    OfObjectFactory& factory() { return app.get_factory(); }
    std::vector<std::string> event_names() const
    {
        std::vector<std::string> names;
        for (const EnumEvent& e : recorder.events) names.push_back(e.name);
        return names;
    }
    // Writes the records in index order as "label=value", so that one comparison checks the order,
    // the labels, the values and the count together.
    static std::vector<std::string> labels(const OfEnum& e)
    {
        std::vector<std::string> out;
        for (unsigned int i = 0; i < e.get_value_count(); ++i)
            out.push_back(std::string(e.get_label(i).get_data()) + "=" + std::to_string(e.get_value(i)));
        return out;
    }

    OfTestApp app;
    Recorder recorder;
    OfClass* cls = nullptr;
    OfAttr* mode = nullptr;
    OfAttr* level = nullptr;
};

using Strings = std::vector<std::string>;

TEST_F(OfEnumTest, ChangesKeepOneRecordPerLabelAndAdvertiseAsTheyApply)
{
    OfEnum* e = factory().add_enum("shading", 99);
    // Drops the event raised by add_enum, so that index 0 below is the first value change.
    recorder.events.clear();
    e->add_value("A", 1);
    // Adding a label that exists overwrites its value in place: the list stays one record long,
    // with A going from 1 to 2, and the change is still advertised.
    e->add_value("A", 2);
    EXPECT_EQ(labels(*e), (Strings{"A=2"}));
    EXPECT_EQ(event_names(), (Strings{"EVT_ID_OF_ENUM_CHANGE", "EVT_ID_OF_ENUM_CHANGE"}));
    EXPECT_EQ(recorder.events[0].enumeration, e);

    // As many pairs as the shorter list holds; an empty list does nothing at all.
    recorder.events.clear();
    // Three labels against two values give B=3 and C=4, and D is dropped. The whole batch raises a
    // single event, which is why the count after the next, empty call is still 1.
    e->add_values(CoreVector<CoreString>{"B", "C", "D"}, CoreVector<int>{3, 4});
    EXPECT_EQ(labels(*e), (Strings{"A=2", "B=3", "C=4"}));
    e->add_values(CoreVector<CoreString>(), CoreVector<int>{5});
    EXPECT_EQ(recorder.events.size(), 1u);

    // An unknown label: set changes and advertises nothing, remove advertises.
    recorder.events.clear();
    e->set_value("Z", 7);
    EXPECT_TRUE(recorder.events.empty());
    e->remove_value(CoreString("Z"));
    EXPECT_EQ(recorder.events.size(), 1u);
    e->set_value("B", 30);
    // This form takes an index, the one above a label. Removing index 0 takes A away and moves B
    // from index 1 to index 0, so an index kept across a removal may name another record.
    e->remove_value(0u);
    EXPECT_EQ(labels(*e), (Strings{"B=30", "C=4"}));
    // A stale index (a replay after other removals) changes nothing.
    e->remove_value(5u);
    EXPECT_EQ(e->get_value_count(), 2u);
    e->remove_all_values();
    EXPECT_EQ(e->get_value_count(), 0u);
    // A failed search by index answers the number of values, which is 0 here. A caller has to
    // compare the answer with get_value_count() before using it, as 0 is also a valid index in a
    // list that is not empty.
    EXPECT_EQ(e->find_value_index(1), 0u);
    // One event came from removing Z. The four calls after it (set B, remove index 0, remove index
    // 5, remove all) add three more, so one of those four is silent.
    EXPECT_EQ(recorder.events.size(), 4u);
}

TEST_F(OfEnumTest, LookUpsBySeparatorAliasAndNumber)
{
    // The second argument is the value that a look-up returns for an unknown label. No label here
    // has the value 99, so a miss cannot be mistaken for a hit.
    OfEnum* plain = factory().add_enum("plain", 99);
    plain->add_value("Zero", 0);
    plain->add_value("Two", 2);
    // Two labels now share the value 2. Looking up by value takes the first one added, at index 1,
    // so 2 reads back as "Two" and not "Deux".
    plain->add_value("Deux", 2);
    EXPECT_TRUE(plain->add_alias(CoreString("Two"), "dos"));
    EXPECT_TRUE(plain->add_alias(0u, "nil"));
    // An alias needs an existing record to point at: index 7 lies past the three values, so the
    // call is refused and returns false.
    EXPECT_FALSE(plain->add_alias(7u, "siete"));
    EXPECT_FALSE(plain->add_alias(CoreString("Seven"), "siete"));

    OfEnum* paths = factory().add_enum("paths", 99);
    paths->set_separator('|');
    paths->add_value("family|name", 0);
    paths->add_value("other|item", 1);
    paths->add_value("other|name", 2);

    struct Case {
        OfEnum* e;
        const char* label;
        int value;
    };
    // With a separator, the part after it is enough to find a label. "name" fits two labels and
    // gives 0, that of the first added, while "other|name" picks 2. A wrong first part ("x|name")
    // or the first part alone ("family") is a miss, and so is "two", as case counts.
    const Case cases[] = {
        {plain, "Two", 2},       {plain, "dos", 2},       {plain, "nil", 0},           {plain, "two", 99},
        {paths, "name", 0},      {paths, "item", 1},      {paths, "family|name", 0},   {paths, "other|name", 2},
        {paths, "x|name", 99},   {paths, "family", 99},
    };
    for (const Case& c : cases) EXPECT_EQ(c.e->get_value(CoreString(c.label)), c.value) << c.label;
    // An alias is no label of its own.
    EXPECT_EQ(plain->find_label_index("dos"), plain->get_value_count());
    EXPECT_EQ(plain->find_value_index(2), 1u);

    CoreString label;
    EXPECT_TRUE(OfEnum::get_label_from_value(label, 2, plain));
    EXPECT_EQ(label, "Two");
    // Filled beforehand to show that a failed look-up leaves the caller's string as it was.
    label = "kept";
    EXPECT_FALSE(OfEnum::get_label_from_value(label, 5, plain));
    EXPECT_FALSE(OfEnum::get_label_from_value(label, 2, nullptr));
    EXPECT_EQ(label, "kept");
    // Without an enumeration there is no default value to fall back on, so the answer is -1.
    EXPECT_EQ(OfEnum::get_value_from_label("Two", nullptr), -1);
    EXPECT_EQ(OfEnum::get_invalid_label(), "__invalid_enum_label__");

    struct Validation {
        OfEnum* e;
        const char* text;
        bool valid;
        const char* canonical;
    };
    // validate_label rewrites the text in place when it accepts it: a number becomes the label of
    // that value ("2" becomes "Two") and a short label its full one ("item" becomes "other|item").
    // A rejected text is left alone, and a null enumeration rejects.
    const Validation validations[] = {
        {plain, "Two", true, "Two"},  {plain, "2", true, "Two"},          {plain, "7", false, "7"},
        {plain, "nope", false, "nope"}, {paths, "item", true, "other|item"}, {paths, "2", true, "other|name"},
        {nullptr, "Two", false, "Two"},
    };
    for (const Validation& v : validations) {
        CoreString text(v.text);
        EXPECT_EQ(OfEnum::validate_label(text, v.e), v.valid) << v.text;
        EXPECT_EQ(text, v.canonical) << v.text;
    }
}

TEST_F(OfEnumTest, LinkedAttributesTakeTheirPresetsFromTheValues)
{
    OfEnum* e = factory().add_enum("quality", 0);
    e->add_value("low", 1);
    // Linked between the two additions, so the presets must pick up "low", which was there before,
    // as well as "high", which comes later.
    mode->set_enum_type("quality");
    level->set_enum_type("quality");
    e->add_value("high", 4);
    auto presets = [](const OfAttr& attr) {
        Strings out;
        for (unsigned int i = 0; i < attr.get_preset_count(); ++i)
            out.push_back(std::string(attr.get_preset_label(i).get_data()) + ":" + attr.get_preset_value(i).get_data());
        return out;
    };
    // An enumerated attribute stores labels, any other the numbers.
    EXPECT_EQ(presets(*mode), (Strings{"low:low", "high:high"}));
    EXPECT_EQ(presets(*level), (Strings{"low:1", "high:4"}));
    e->remove_value(CoreString("low"));
    EXPECT_EQ(presets(*level), (Strings{"high:4"}));
    factory().remove_enum(CoreString("quality"));
    EXPECT_TRUE(presets(*level).empty());
}

TEST_F(OfEnumTest, AsleepChangesAreAdvertisedOnceOnWaking)
{
    OfEnum* e = factory().add_enum("batch", 0);
    mode->set_enum_type("batch");
    recorder.events.clear();
    // Sleeping holds back the events but not the changes: both values are stored at once, as the
    // count of 2 shows.
    e->asleep();
    e->add_value("a", 0);
    e->add_value("b", 1);
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(e->get_value_count(), 2u);
    e->awake(false);
    EXPECT_TRUE(recorder.events.empty());
    // The argument of awake decides whether waking advertises. Nothing changes during this second
    // sleep, yet awake(true) raises one event.
    e->asleep();
    e->awake(true);
    EXPECT_EQ(event_names(), (Strings{"EVT_ID_OF_ENUM_CHANGE"}));
}

TEST_F(OfEnumTest, ChangesWaitWhileAnEvaluationReadsALinkedObject)
{
    OfEnum* e = factory().add_enum("busy", 0);
    mode->set_enum_type("busy");
    e->add_value("first", 0);
    OfObject& proto = cls->get_proto();
    // The linked attribute belongs to the class, so its prototype is the object an evaluation
    // would be reading. The test sets both conditions, a protected linked object and a running
    // evaluation, before it changes values.
    proto.protect(true);
    app.set_evaluating(true);
    const unsigned int stops = app.get_stop_evaluation_count();
    // The test application ends its evaluation when asked to stop.
    e->add_value("second", 1);
    // Switched on again before each further call, because the deferred change above made the
    // application stop evaluating, and the next one would then apply at once.
    app.set_evaluating(true);
    e->remove_value(CoreString("first"));
    app.set_evaluating(true);
    EXPECT_EQ(labels(*e), (Strings{"first=0"}));
    EXPECT_GT(app.get_stop_evaluation_count(), stops);
    // Still evaluating: a flush keeps them queued.
    factory().flush();
    EXPECT_EQ(labels(*e), (Strings{"first=0"}));
    app.set_evaluating(false);
    proto.protect(false);
    // The queued changes are applied in the order they were made: "second" is added, then "first"
    // removed, which leaves "second=1".
    factory().flush();
    EXPECT_EQ(labels(*e), (Strings{"second=1"}));
}

TEST_F(OfEnumTest, AttributesWaitForAnEnumerationByNameAndAreLinkedWhenItComes)
{
    recorder.watched = mode;
    // No enumeration has this name yet. The attribute remembers the name and the factory records
    // the wait, while get_enum() stays null until the enumeration is added.
    mode->set_enum_type("later");
    level->set_enum_type("later");
    EXPECT_EQ(mode->get_enum(), nullptr);
    EXPECT_EQ(mode->get_enum_type(), "later");
    ASSERT_NE(factory().get_waited_enum(*mode), nullptr);
    EXPECT_EQ(*factory().get_waited_enum(*mode), "later");

    OfEnum* e = factory().add_enum("later", 0);
    // Linked before the add event is raised, and no longer waiting.
    ASSERT_EQ(event_names(), (Strings{"EVT_ID_OF_ADD_ENUM"}));
    EXPECT_EQ(recorder.events[0].watched_enum, e);
    EXPECT_EQ(factory().get_waited_enum(*mode), nullptr);
    EXPECT_EQ(level->get_enum(), e);
    // A name already registered gives back the existing enumeration and raises no second add
    // event.
    EXPECT_EQ(factory().add_enum("later", 5), e);
    EXPECT_EQ(recorder.events.size(), 1u);

    // Removal: raised while still registered, then the attributes wait again.
    recorder.events.clear();
    factory().remove_enum(CoreString("later"));
    ASSERT_EQ(event_names(), (Strings{"EVT_ID_OF_REMOVE_ENUM"}));
    EXPECT_EQ(recorder.events[0].enumeration, e);
    EXPECT_EQ(mode->get_enum(), nullptr);
    EXPECT_EQ(factory().enum_exists("later"), nullptr);
    ASSERT_NE(factory().get_waited_enum(*level), nullptr);
    // Neither attribute sets its type again: the removal put both back on the waiting list, so
    // adding the name is enough to link them.
    OfEnum* again = factory().add_enum("later", 0);
    EXPECT_EQ(mode->get_enum(), again);
    EXPECT_EQ(level->get_enum(), again);

    // Another name replaces the wait; the empty name withdraws it.
    mode->set_enum_type("elsewhere");
    EXPECT_EQ(mode->get_enum(), nullptr);
    EXPECT_EQ(*factory().get_waited_enum(*mode), "elsewhere");
    factory().wait_for_enum("elsewhere", mode);
    EXPECT_EQ(*factory().get_waited_enum(*mode), "elsewhere");
    factory().wait_for_enum(CoreString(), mode);
    EXPECT_EQ(factory().get_waited_enum(*mode), nullptr);
    factory().add_enum("elsewhere", 0);
    EXPECT_EQ(mode->get_enum(), nullptr);
}

TEST_F(OfEnumTest, AnAttributeOfAnObjectCannotChooseItsEnumeration)
{
    factory().add_enum("kinds", 0);
    OfObject* object = factory().add_object("n", "Node");
    ASSERT_NE(object, nullptr);
    CoreLogCapture log;
    // The enumeration is part of the class's declaration, so setting it through an object's
    // attribute is refused with a log entry, and the class attribute stays unlinked.
    object->get_attribute("level")->set_enum_type("kinds");
    EXPECT_TRUE(log.contains("Cannot specify enum type for non-class attributes\n", 2));
    EXPECT_EQ(level->get_enum(), nullptr);
}

TEST_F(OfEnumTest, RegistryChangesDuringAnEvaluationWaitForTheFirstFlushAfterIt)
{
    OfEnum* kept = factory().add_enum("kept", 0);
    app.set_evaluating(true);
    // The returned enumeration can be used at once, although a look-up by name does not find it
    // until the queued registration has been applied.
    OfEnum* fresh = factory().add_enum("fresh", 0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(factory().enum_exists("fresh"), nullptr);
    // The test application ends its evaluation when asked to stop.
    app.set_evaluating(true);
    factory().remove_enum(CoreString("kept"));
    app.set_evaluating(true);
    factory().flush();
    EXPECT_EQ(factory().enum_exists("fresh"), nullptr);
    EXPECT_EQ(factory().enum_exists("kept"), kept);
    app.set_evaluating(false);
    factory().flush();
    EXPECT_EQ(factory().enum_exists("fresh"), fresh);
    EXPECT_EQ(factory().enum_exists("kept"), nullptr);

    CoreLogCapture log;
    EXPECT_EQ(factory().get_enum("kept"), nullptr);
    EXPECT_TRUE(log.contains("Enum 'kept' not found.\n", 2));
    log.clear();
    const unsigned int count = factory().get_enum_count();
    // Removing an unknown name does nothing and logs nothing, unlike get_enum, which reports a
    // name it cannot find.
    factory().remove_enum(CoreString("never"));
    EXPECT_EQ(factory().get_enum_count(), count);
    EXPECT_EQ(log.get_count(), 0u);
}

// One name added twice while an evaluation runs is one enumeration; a removal
// of the name queued between the two makes the second add a new one.
TEST_F(OfEnumTest, AddingANameTwiceDuringAnEvaluationGivesTheFirstEnumeration)
{
    // Counts by walking the registry, because a look-up by name would return one enumeration even
    // if two were registered under that name.
    auto named = [&](const char* name) {
        unsigned int n = 0;
        for (unsigned int i = 0; i < factory().get_enum_count(); ++i)
            if (factory().get_enum(i)->get_name() == name) ++n;
        return n;
    };
    // The test application ends its evaluation when asked to stop.
    app.set_evaluating(true);
    OfEnum* first = factory().add_enum("late", 0);
    app.set_evaluating(true);
    // The registry does not hold "late" yet, so the second call has to find the addition still
    // waiting in the queue; otherwise the flush would register two.
    EXPECT_EQ(factory().add_enum("late", 0), first);
    app.set_evaluating(false);
    factory().flush();
    EXPECT_EQ(named("late"), 1u);
    EXPECT_EQ(factory().enum_exists("late"), first);

    app.set_evaluating(true);
    OfEnum* again = factory().add_enum("later", 0);
    app.set_evaluating(true);
    factory().remove_enum(CoreString("later"));
    app.set_evaluating(true);
    // The queued removal cancels the earlier addition for this call, so a different enumeration is
    // made, and it is the one left after the add, remove and add are applied.
    OfEnum* renewed = factory().add_enum("later", 0);
    EXPECT_NE(renewed, again);
    app.set_evaluating(false);
    factory().flush();
    EXPECT_EQ(named("later"), 1u);
    EXPECT_EQ(factory().enum_exists("later"), renewed);
}

TEST_F(OfEnumTest, DestroyingEveryEnumerationUnlinksItsAttributes)
{
    factory().add_enum("one", 0);
    factory().add_enum("two", 0);
    mode->set_enum_type("one");
    level->set_enum_type("two");
    recorder.events.clear();
    // Each of the two enumerations raises its own remove event, and the attributes return to
    // waiting for their names, just as after a single removal.
    factory().remove_all_enums();
    EXPECT_EQ(event_names(), (Strings{"EVT_ID_OF_REMOVE_ENUM", "EVT_ID_OF_REMOVE_ENUM"}));
    EXPECT_EQ(factory().get_enum_count(), 0u);
    EXPECT_EQ(mode->get_enum(), nullptr);
    EXPECT_EQ(level->get_enum(), nullptr);
    EXPECT_EQ(*factory().get_waited_enum(*mode), "one");
}

} // namespace
