// Objects: event dispatch, flags, protection, attributes reaching instances,
// embedding and instancing, dependencies and loops, dirtiness, disable
// states and two-phase deletion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

#include <string>
#include <thread>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_test_rerun.h"
#include "qd_modules/module_object.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_enum.h"
#include "qd_of/of_object.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/of_time.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_resources/resource_manager.h"
#include "qd_system/sys_statistic.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {

// Destination of the free-function hooks below. They are connected with a null user pointer and so
// cannot reach the fixture directly. The fixture's constructor points it at its own log and the
// destructor clears it, so the hooks test it for null before writing: objects may still send
// events while the factory is torn down.
std::vector<std::string>* g_log = nullptr;

// Formats the attribute the object reports as changing at the moment of the call: "[a]" while a
// change of attribute a is being dispatched, "[]" when none is set. Read inside a hook, it shows
// whether the dispatcher had the attribute in place by then.
std::string changing(const OfObject& object)
{
    const OfAttr* attr = object.get_changing_attr();
    return attr ? std::string("[") + attr->get_name().get_data() + "]" : std::string("[]");
}

// Logs the events its object sends under the "module:" prefix. It has no filter on names, so tests
// that use it clear the log after their set-up or pick out the lines they care about.
class RecordingModule : public ModuleObject {
public:
    void on_send_event(const CoreString& name) override
    {
        if (g_log) g_log->push_back(std::string("module:") + name.get_data() + changing(*get_object()));
    }
};

// Class-level hook, installed through ModuleObjectCallbacks::on_send_event. It gets the bare event
// name rather than an EventInfo, and like the module hook it is told of whatever the object sends,
// not of one connected event.
void root_event(OfObject& object, const CoreString& name)
{
    if (g_log) g_log->push_back(std::string("root:") + name.get_data() + changing(object));
}
void leaf_event(OfObject& object, const CoreString& name)
{
    if (g_log) g_log->push_back(std::string("leaf:") + name.get_data() + changing(object));
}
void object_listener(OfObject& object, const EventObject::EventInfo& info, void*)
{
    if (g_log) g_log->push_back(std::string("object:") + info.get_name().get_data() + changing(object));
}
// A factory listener is handed the factory, not the sender, so the object is taken from
// get_last_event_object(). That is the sender only while the event is being dispatched, which is
// why it is read here and not afterwards.
void factory_listener(OfObjectFactory& factory, const EventObject::EventInfo& info, void*)
{
    OfObject* object = factory.get_last_event_object();
    if (g_log && object) g_log->push_back(std::string("factory:") + info.get_name().get_data() + changing(*object));
}

// Fixture with a fresh application, two attribute-less classes and an event log. Tests add the
// attributes they need, mostly through ref_attr() and link(), and compare the log with the exact
// lines they expect.
class OfObjectsTest : public ::testing::Test {
protected:
    OfObjectsTest()
    {
        classes().add("Thing", "", 0);
        classes().add("Other", "", 0);
        g_log = &log;
    }
    // The body runs before the members are destroyed, so g_log is already null when app takes its
    // objects down and their last events are not recorded.
    ~OfObjectsTest() override { g_log = nullptr; }
    OfObjectFactory& factory() { return app.get_factory(); }
    OfClassFactory& classes() { return factory().get_classes(); }
    OfObject* add(const char* name, const char* cls = "Thing") { return factory().add_object(name, cls); }
    // A class whose objects get a recording module, and one whose class
    // callback hears their events (the callback tables outlive the objects).
    void add_hooked_classes(const char* moduled, const char* called)
    {
        // Static because the classes keep using the table after this function returns. Being
        // shared by later calls, it is simply filled again with the same pointers. The create and
        // destroy functions are set as a pair so that a module made by one is released by the
        // other.
        static ModuleObjectCallbacks module_callbacks;
        module_callbacks.create_module = &ModuleObjectCallbacks::create_module_of<RecordingModule>;
        module_callbacks.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        classes().add(moduled, "", 0)->set_callbacks(module_callbacks);
        static ModuleObjectCallbacks class_callbacks;
        // No module functions are set in this table, so an object of this class is heard through
        // the class callback alone. The tests on lone listeners depend on that separation.
        class_callbacks.on_send_event = &root_event;
        classes().add(called, "", 0)->set_callbacks(class_callbacks);
    }
    static OfAttr* ref_attr(OfObject& object, const char* name = "ref")
    {
        // A list container, so that one attribute can hold several references and link() can
        // address them by index.
        return object.add_attribute(name, OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_LIST, OfAttr::VISUAL_HINT_DEFAULT,
                                    "General");
    }
    // Lets reference value `index` of `from` point at `to`, unchecked so that rings can be built.
    static void link(OfObject& from, OfObject& to, const uint32_t& index = 0, const char* attr = "ref")
    {
        // Reuses the attribute when the object has it, so repeated calls fill one list. The list
        // grows but does not shrink: link(x, y, 1) on an object without the attribute makes a list
        // of two, with value 0 left unset and value 1 pointing at y.
        OfAttr* a = from.attribute_exists(attr);
        if (!a) a = ref_attr(from, attr);
        if (a->get_value_count() <= index) a->set_value_count(index + 1, nullptr);
        // With the default check a reference that closes a loop is refused and the value stays
        // null, as the long chain test shows. NO_CHECK lets the tests build the rings whose
        // detection they then examine.
        a->set_object(&to, index, nullptr, OfAttr::CyclicCheckInfo::NO_CHECK);
    }

    // Declared before app, so it is destroyed after it and outlives the objects that the hooks
    // report on.
    std::vector<std::string> log;
    OfTestApp app;
};

// ---- Events and flags -----------------------------------------------------------------------

TEST_F(OfObjectsTest, OneEventIsDispatchedInTheFixedOrder)
{
    // Leaf derives from Root and its own callback table names no module functions, yet its objects
    // must have a module: that comes from Root's table. One object therefore has a module, two
    // class callbacks, a listener of its own and a factory listener, all hearing the same event.
    OfClass* root = classes().add("Root", "", 0);
    OfClass* leaf = classes().add("Leaf", "Root", 0);
    static ModuleObjectCallbacks root_callbacks;  // outlives the objects of the fixture
    root_callbacks.on_send_event = &root_event;
    root_callbacks.create_module = &ModuleObjectCallbacks::create_module_of<RecordingModule>;
    root_callbacks.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    static ModuleObjectCallbacks leaf_callbacks;
    leaf_callbacks.on_send_event = &leaf_event;
    root->set_callbacks(root_callbacks);
    leaf->set_callbacks(leaf_callbacks);

    OfObject* object = add("o", "Leaf");
    ASSERT_TRUE(object);
    ASSERT_TRUE(object->get_module());
    OfAttr* attr = ref_attr(*object, "a");
    EventObject::connect(*object, "EVT_TEST", &object_listener, nullptr);
    EventObject::connect(factory(), "EVT_TEST", &factory_listener, nullptr);
    // Drops what the module and class hooks recorded while the object was created and given its
    // attribute, leaving the log to the one event sent next.
    log.clear();
    // Passing attr makes it the changing attribute for the length of the dispatch, hence "[a]" in
    // all five lines. The order checked is module, base class, derived class, object listener,
    // factory listener, and afterwards the changing attribute must be null again.
    object->send_event("EVT_TEST", attr, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"module:EVT_TEST[a]", "root:EVT_TEST[a]", "leaf:EVT_TEST[a]",
                                             "object:EVT_TEST[a]", "factory:EVT_TEST[a]"}));
    EXPECT_EQ(object->get_changing_attr(), nullptr);
    EventObject::disconnect(factory(), "EVT_TEST", &factory_listener, nullptr);
}

// Counterpart of factory_listener for contexts: the sender is looked up through the context, which
// remembers the object whose event it is passing on.
void context_listener(OfContext& context, const EventObject::EventInfo& info, void*)
{
    OfObject* object = context.get_last_event_object();
    if (g_log && object) g_log->push_back(std::string("context:") + info.get_name().get_data() + changing(*object));
}

// Runs one round per place. A new object is made, the place under test is the sole one attached, x
// is set to 2.5, and both resulting events must arrive there. If a skip condition overlooked one
// kind of listener, that round would come back empty.
TEST_F(OfObjectsTest, AChangeIsHeardByWhateverAloneListens)
{
    // Sends that nothing hears are skipped: each hook or listener, alone,
    // still hears a value change and its dirtiness, with the changing
    // attribute set.
    enum Place { MODULE, CLASS, OBJECT, CONTEXT, FACTORY };
    const char* const change = "EVT_ID_OF_OBJECT_ATTR_CHANGE";
    const char* const dirtiness = "EVT_ID_OF_OBJECT_DIRTINESS";
    add_hooked_classes("Moduled", "Called");
    // The class decides the first two places, since module and class hooks come with the object.
    // The other three use the plain Thing and differ in where the listener is connected further
    // down.
    const struct {
        Place place;
        const char* cls;
        const char* prefix;
    } cases[] = {
        {MODULE, "Moduled", "module:"}, {CLASS, "Called", "root:"},     {OBJECT, "Thing", "object:"},
        {CONTEXT, "Thing", "context:"}, {FACTORY, "Thing", "factory:"},
    };
    int n = 0;
    for (const auto& c : cases) {
        OfObject* object = add(("o" + std::to_string(n++)).c_str(), c.cls);
        ASSERT_TRUE(object);
        OfAttr* x = object->add_attribute("x", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE,
                                          OfAttr::VISUAL_HINT_DEFAULT, "General");
        if (c.place == MODULE) {
            ASSERT_TRUE(object->get_module());
        }
        OfContext& context = *object->get_context();
        // Both events are connected, because the check for listeners could be right for one name
        // and wrong for the other.
        for (const char* name : {change, dirtiness}) {
            if (c.place == OBJECT) EventObject::connect(*object, name, &object_listener, nullptr);
            if (c.place == CONTEXT) EventObject::connect(context, name, &context_listener, nullptr);
            if (c.place == FACTORY) EventObject::connect(factory(), name, &factory_listener, nullptr);
        }
        log.clear();
        x->set_double(2.5);
        // Module and class hooks also hear events this test does not connect to, so the log is
        // reduced to the two kinds under test before it is compared as a whole.
        std::vector<std::string> heard;
        for (const std::string& line : log)
            if (line.find("ATTR_CHANGE") != std::string::npos || line.find("DIRTINESS") != std::string::npos)
                heard.push_back(line);
        // The value change comes first and names x. The dirtiness that follows belongs to the
        // object as a whole, so by then no changing attribute is set and the suffix is "[]".
        EXPECT_EQ(heard, (std::vector<std::string>{std::string(c.prefix) + change + "[x]",
                                                   std::string(c.prefix) + dirtiness + "[]"}))
            << c.prefix;
        // The context and the factory outlive the round. A context listener left behind would
        // still be attached in the factory round, which would then no longer test a factory
        // listener on its own.
        for (const char* name : {change, dirtiness}) {
            if (c.place == OBJECT) EventObject::disconnect(*object, name, &object_listener, nullptr);
            if (c.place == CONTEXT) EventObject::disconnect(context, name, &context_listener, nullptr);
            if (c.place == FACTORY) EventObject::disconnect(factory(), name, &factory_listener, nullptr);
        }
    }
}

// The event's data points to an int holding the flags from before the change; the new ones can be
// read from the object itself.
void flags_listener(OfObject&, const EventObject::EventInfo& info, void*)
{
    if (g_log) g_log->push_back("flags was " + std::to_string(*static_cast<int*>(info.get_data())));
}

TEST_F(OfObjectsTest, FlagEventsCarryThePreviousFlagsAndOnlyComeOnChange)
{
    OfObject* object = add("o");
    EventObject::connect(*object, "EVT_ID_OF_ITEM_FLAGS", &flags_listener, nullptr);
    // The starting flags are read rather than assumed to be zero, so the test holds whatever flags
    // a new object begins with. Of the three calls below only the first alters a bit, so one line
    // with this value is expected.
    const int before = object->get_flags();
    object->set_remote(true);
    object->set_remote(true);  // already set: nothing
    object->set_content_locked(false);
    EXPECT_EQ(log, std::vector<std::string>{"flags was " + std::to_string(before)});
    EXPECT_EQ(object->get_flags(), before | OfItem::FLAG_REMOTE);
}

TEST_F(OfObjectsTest, FullNamesFollowEmbeddingAndSurviveARename)
{
    OfObject* a = add("a");
    OfObject* b = a->add_embedded_object("b", "Other", nullptr);
    ASSERT_TRUE(b);
    // Bound as a reference on purpose: a copy would make the check after the rename meaningless.
    const CoreString& held = b->get_full_name();
    // A context and its object are joined by "/", an object and the one embedded in it by ".".
    // Object b in a thus ends in "/a.b".
    EXPECT_EQ(held, a->find_context()->get_full_name() + "/a.b");
    EXPECT_TRUE(b->rename("c"));
    // The reference taken before the rename still reads the old name.
    EXPECT_EQ(held, a->find_context()->get_full_name() + "/a.b");
    EXPECT_EQ(b->get_full_name(), a->find_context()->get_full_name() + "/a.c");
    // The refused rename still changes the name. rename() returns false because "c" was not given,
    // yet d ends up with a name that is neither "c" nor its old "d", so callers must read the name
    // back after a false return.
    OfObject* d = a->add_embedded_object("d", "Other", nullptr);
    EXPECT_FALSE(d->rename("c"));  // a sibling has the name: a generated one is used
    EXPECT_NE(d->get_name(), "c");
    EXPECT_NE(d->get_name(), "d");
}

TEST_F(OfObjectsTest, NamesHandedOutStayReadableThroughRenames)
{
    // Each item's first name and every later one: a reference taken before
    // a rename still reads the name it had, and look-ups follow the renames.
    OfObject* a = add("first");
    OfObject* inner = a->add_embedded_object("inner", "Other", nullptr);
    OfContext& root = *a->find_context();
    OfContext* ctx = root.add_context("ctx", nullptr);
    ASSERT_TRUE(inner && ctx);
    // The first name in each list is the one the item was created with, the rest are renames in
    // order. The list for a comes back to "first", so a name that was used before and given up
    // must be accepted again.
    const struct {
        OfItem* item;
        std::vector<std::string> names;
    } cases[] = {
        {a, {"first", "second", "third", "first"}},
        {inner, {"inner", "inner2", "inner3"}},
        {ctx, {"ctx", "ctx2", "ctx3"}},
    };
    for (const auto& c : cases) {
        // Holds addresses of the returned strings, not copies. Each is taken before the next
        // rename and read once all renames are done, so a name whose storage was reused or freed
        // would show up here.
        std::vector<const CoreString*> held;
        for (size_t i = 0; i < c.names.size(); ++i) {
            if (i > 0) {
                ASSERT_TRUE(c.item->rename(c.names[i].c_str())) << c.names[i];
            }
            held.push_back(&c.item->get_name());
        }
        for (size_t i = 0; i < held.size(); ++i) EXPECT_EQ(*held[i], c.names[i].c_str());
        EXPECT_EQ(c.item->get_name(), c.names.back().c_str());
    }
    EXPECT_EQ(root.get_object("first"), a);
    EXPECT_EQ(root.get_object("second"), nullptr);
    // Look-ups by name must know the current name and have forgotten the former ones, for objects,
    // embedded objects and contexts alike. The root still finds "first" because a was renamed back
    // to it.
    EXPECT_EQ(a->embedded_object_exists("inner3", OfItem::empty_flags_mask), inner);
    EXPECT_EQ(a->embedded_object_exists("inner", OfItem::empty_flags_mask), nullptr);
    EXPECT_EQ(inner->get_full_name(), root.get_full_name() + "/first.inner3");
    EXPECT_EQ(root.get_context("ctx3"), ctx);
    EXPECT_EQ(root.get_context("ctx"), nullptr);
    // A name set to what it is already changes nothing.
    a->set_name("first");
    EXPECT_EQ(a->get_name(), "first");
}

// Companion to the attribute test above, for state changes. Each round checks the two sets while
// attached and the same two sets after detaching, with an extra round in which nothing listens at
// all.
TEST_F(OfObjectsTest, AnObjectsStateChangeReachesWhateverAloneListens)
{
    // The state change skipped when nobody hears it: each hook or listener,
    // alone, still hears every state set; after a disconnect nothing does.
    enum Place { MODULE, CLASS, OBJECT, CONTEXT, FACTORY, NOBODY };
    const char* const state = "EVT_ID_OF_ITEM_STATE_CHANGE";
    add_hooked_classes("StateModuled", "StateCalled");
    const struct {
        Place place;
        const char* cls;
        const char* prefix;
    } cases[] = {
        {MODULE, "StateModuled", "module:"}, {CLASS, "StateCalled", "root:"}, {OBJECT, "Thing", "object:"},
        {CONTEXT, "Thing", "context:"},      {FACTORY, "Thing", "factory:"},  {NOBODY, "Thing", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        OfObject* object = add(("s" + std::to_string(n++)).c_str(), c.cls);
        ASSERT_TRUE(object);
        if (c.place == MODULE) {
            ASSERT_TRUE(object->get_module());
        }
        OfContext& context = *object->get_context();
        // Connects or disconnects through the same code, so that both use the same event, listener
        // and user pointer. For MODULE, CLASS and NOBODY it does nothing: the first two are hooked
        // by their class and cannot be detached.
        auto hookup = [&](const bool& on) {
            // A generic lambda, because the target is an OfObject, an OfContext or an
            // OfObjectFactory and each takes a listener of its own signature.
            auto toggle = [&](auto& target, auto listener) {
                if (on)
                    EventObject::connect(target, state, listener, nullptr);
                else
                    EventObject::disconnect(target, state, listener, nullptr);
            };
            if (c.place == OBJECT) toggle(*object, &object_listener);
            if (c.place == CONTEXT) toggle(context, &context_listener);
            if (c.place == FACTORY) toggle(factory(), &factory_listener);
        };
        hookup(true);
        log.clear();
        // Two sets give two events. The states are read back in between, so that skipping the
        // event in the NOBODY round cannot pass for skipping the change itself.
        object->set_state(3);
        EXPECT_EQ(object->get_state(), 3);
        object->set_state(0);
        EXPECT_EQ(object->get_state(), 0);
        const std::vector<std::string> both(2, std::string(c.prefix) + state + "[]");
        EXPECT_EQ(log, c.place == NOBODY ? std::vector<std::string>{} : both) << c.prefix;
        hookup(false);
        log.clear();
        object->set_state(3);
        object->set_state(0);
        // Module and class hooks stay in place after the disconnect, so they log the same two
        // lines again; for the connected listeners and for NOBODY the log must stay empty.
        const bool hooked = c.place == MODULE || c.place == CLASS;
        EXPECT_EQ(log, hooked ? both : std::vector<std::string>{}) << c.prefix;
    }
}

// ---- Protection ----------------------------------------------------------------------------------

TEST_F(OfObjectsTest, ProtectionReachesSourcesAndComesFromEmbeddedObjectsAndQueuedCommands)
{
    // Builds the chain c -> b -> a of instances. Protecting the last one sets the flag on all
    // three, since an instance reads values from its sources, and lifting it clears all three
    // again.
    OfObject* a = add("a");
    OfObject* b = add("b");
    OfObject* c = add("c");
    ASSERT_TRUE(b->make_instance(*a));
    ASSERT_TRUE(c->make_instance(*b));
    c->protect(true);
    EXPECT_TRUE(a->has_protection_flag());
    EXPECT_TRUE(b->has_protection_flag());
    EXPECT_TRUE(c->has_protection_flag());
    c->protect(false);
    EXPECT_FALSE(a->has_protection_flag() || b->has_protection_flag() || c->has_protection_flag());

    // Protection of an embedded object counts for its holder without marking it: is_protected()
    // looks inside, has_protection_flag() reports the holder's own flag alone. Code that needs to
    // know whether a may change has to ask the former.
    OfObject* inner = a->add_embedded_object("inner", "Other", nullptr);
    inner->protect(true);
    EXPECT_TRUE(a->is_protected());
    EXPECT_FALSE(a->has_protection_flag());
    inner->protect(false);
    EXPECT_FALSE(a->is_protected());

    // Any queued command keeps its object protected until the replay.
    app.set_evaluating(true);
    // The explicit protection makes the dirtiness call wait in the queue. When that protection is
    // lifted the pending command takes over, so a stays protected until flush() has replayed it.
    a->protect(true);
    a->propagate_dirtiness(OfAttr::DIRTINESS_GEOMETRY, 0, nullptr);  // queued on a
    a->protect(false);
    EXPECT_TRUE(a->is_protected());
    app.set_evaluating(false);
    factory().flush();
    EXPECT_FALSE(a->is_protected());
}

TEST_F(OfObjectsTest, ProtectionChangesProtectTheObjectsThatExistedWhenTheyBegan)
{
    // The change takes in the objects present at its beginning. One created while it is open is
    // left out.
    OfObject* before = add("before");
    factory().begin_protection_change();
    OfObject* during = add("during");
    EXPECT_TRUE(before->is_protected());
    EXPECT_FALSE(during->is_protected());
    // Openings are not counted. After two begins a single end already releases the objects, and
    // the second end finds nothing to close.
    factory().begin_protection_change();  // already open: nothing
    factory().end_protection_change();
    EXPECT_FALSE(before->is_protected());
    factory().end_protection_change();  // none open: nothing
}

TEST_F(OfObjectsTest, ProtectObjectsCoversEverySetMemberOnce)
{
    // Covers the empty set and then a hundred objects, in both directions. Clearing once must be
    // enough to undo setting once, so a member that was protected twice would be caught by the
    // last loop.
    CoreSet<OfObject*> objects;
    factory().protect_objects(objects, true);  // empty: nothing to do
    for (int i = 0; i < 100; ++i) objects.add(add(("o" + std::to_string(i)).c_str()));
    factory().protect_objects(objects, true);
    for (OfObject* object : objects) EXPECT_TRUE(object->has_protection_flag());
    factory().protect_objects(objects, false);
    for (OfObject* object : objects) EXPECT_FALSE(object->has_protection_flag());

}

// ---- Deferred changes ----------------------------------------------------------------------------

struct Note : OfCommandData {
    // Command payload for the tests: a target, which may be null, and a text to log. The tests
    // hand a newly allocated one to add_command() and do not delete it themselves.
    Note(OfObject* o, std::string t) : object(o), text(std::move(t)) {}
    OfObject* object;
    std::string text;
};
// Replay callback that records the text and, given a target, whether that object slept at that
// moment. The downcast holds because the tests queue play with Note payloads exclusively.
void play(OfCommandData* data)
{
    Note& note = static_cast<Note&>(*data);
    if (g_log)
        g_log->push_back(note.text + (note.object ? (note.object->is_asleep() ? " asleep" : " awake") : ""));
}

// Records which object was dirtied and whether it was asleep then, so one line proves both the
// order of the replay and the state of the target.
void dirtiness_listener(OfObject& object, const EventObject::EventInfo&, void*)
{
    if (g_log) g_log->push_back(std::string("dirty ") + object.get_name().get_data() + (object.is_asleep() ? " asleep" : " awake"));
}

// Queues four commands on two objects during an evaluation, shows that a flush inside it runs
// nothing, then ends it and reads the replay from the log: all targets put to sleep, the callbacks
// run in the order queued, all targets woken.
TEST_F(OfObjectsTest, ChangesDuringAnEvaluationWaitForItsEndAndReplayInThreePasses)
{
    OfObject* a = add("a");
    OfObject* b = add("b");
    EventObject::connect(*a, "EVT_ID_OF_OBJECT_DIRTINESS", &dirtiness_listener, nullptr);
    EventObject::connect(*b, "EVT_ID_OF_OBJECT_DIRTINESS", &dirtiness_listener, nullptr);
    app.set_evaluating(true);
    // While evaluating, a change to a protected object is queued instead of made. Without the
    // protection the dirtiness calls below would act at once and there would be nothing to replay.
    a->protect(true);
    b->protect(true);
    // Each deferral asks the evaluation to stop; the test's evaluation goes on.
    a->propagate_dirtiness(OfAttr::DIRTINESS_GEOMETRY, 0, nullptr);
    // The deferral just before asked the evaluation to stop, so the test's evaluating state is
    // switched on again. The same is done after each of the following ones.
    app.set_evaluating(true);
    b->propagate_dirtiness(OfAttr::DIRTINESS_MOTION, 0, nullptr);
    app.set_evaluating(true);
    a->propagate_dirtiness(OfAttr::DIRTINESS_SHADING, 0, nullptr);
    app.set_evaluating(true);
    // A plain command, added without going through an object's own deferral. Its note names b so
    // that play() can report b asleep during the batch.
    factory().add_command(&play, new Note(b, "plain"));
    EXPECT_EQ(factory().get_command_count(), 4u);  // every command waits for the evaluation, plain ones too
    // The queue holds four commands, but a's own count covers the two dirtiness calls made on it.
    // That count is what keeps a protected after protect(false).
    EXPECT_EQ(a->get_pending_command_count(), 2);
    factory().flush();  // still evaluating: nothing runs
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(factory().get_command_count(), 4u);
    a->protect(false);
    b->protect(false);
    app.set_evaluating(false);
    // The end of the evaluation starts the replay by itself; no flush() is needed here.
    app.raise_evaluation_ended();
    // Every target sleeps for the whole batch and wakes only after the last callback.
    EXPECT_EQ(log, (std::vector<std::string>{"dirty a asleep", "dirty b asleep", "dirty a asleep", "plain asleep"}));
    EXPECT_FALSE(a->is_asleep() || b->is_asleep());
    // The replays set the dirtiness one after the other, geometry first and shading last, and the
    // value left is that of the last one.
    EXPECT_EQ(a->get_dirtiness(), OfAttr::DIRTINESS_SHADING);
    EXPECT_EQ(factory().get_command_count(), 0u);
    EXPECT_FALSE(a->is_protected());
    log.clear();
    factory().flush();  // a command is never replayed twice
    EXPECT_TRUE(log.empty());
}

TEST_F(OfObjectsTest, ChangesFromAnotherThreadWaitForAFlushOnTheApplicationThread)
{
    // A value set on a thread other than the application's goes to a separate queue. The worker's
    // own flush() must leave that queue alone, so n still reads 0 after the join,
    // get_command_count() does not include it, and the flush on the application thread brings the
    // 7.
    OfObject* a = add("a");
    OfAttr* n = a->add_attribute("n", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "General");
    std::thread worker([&] {
        n->set_long(7);
        factory().flush();  // not the application thread: the thread queue stays
    });
    // Joining before the reads orders them after the worker's writes, so the test itself adds no
    // race.
    worker.join();
    EXPECT_EQ(n->get_long(), 0);
    EXPECT_EQ(factory().get_command_count(), 0u);  // the thread queue is not counted
    factory().flush();
    EXPECT_EQ(n->get_long(), 7);

    // Plain commands replay on whichever thread flushes once no evaluation runs.
    std::thread other([&] {
        // The note has no target, so play() logs the bare text. This command is replayed by the
        // worker's own flush, unlike the value set above.
        factory().add_command(&play, new Note(nullptr, "from worker"));
        factory().flush();
    });
    other.join();
    EXPECT_EQ(log, std::vector<std::string>{"from worker"});
}

} // namespace

// Gives the tests a way to call the factory's set_current_time(). It stands outside the unnamed
// namespace, which is closed before it and reopened after it, because a struct in there would be a
// type private to this file.
struct OfObjectFactoryProbe {
    static void set_current_time(OfObjectFactory& factory, const double& time) { factory.set_current_time(time); }
};

namespace {

TEST_F(OfObjectsTest, APendingTimeIsAppliedOnceByTheFirstFlushAfterTheEvaluation)
{
    // A time set during an evaluation is held back in a single slot: 3.0 replaces 2.5, a flush
    // inside the evaluation applies neither, and the first one after it applies 3.0.
    app.set_evaluating(true);
    OfObjectFactoryProbe::set_current_time(factory(), 2.5);
    OfObjectFactoryProbe::set_current_time(factory(), 3.0);  // the last one wins
    factory().flush();
    EXPECT_NE(factory().get_time().get_current(), 3.0);
    app.set_evaluating(false);
    factory().flush();
    EXPECT_EQ(factory().get_time().get_current(), 3.0);
    // Sets another time by hand. If the pending 3.0 were still stored, the next flush would put it
    // back over the 1.0.
    factory().get_time().set_current(1.0);
    factory().flush();  // applied once only
    EXPECT_EQ(factory().get_time().get_current(), 1.0);
}

// Removes its target while the queue is being replayed, so that commands queued later for the same
// object find it gone. The note's pointer dangles afterwards and must not be read again.
void destroy_target(OfCommandData* data)
{
    Note& note = static_cast<Note&>(*data);
    note.object->get_factory().remove_object(*note.object);
}

// Covers two ways to lose a target: a is removed while its command waits, b by a command that runs
// just before b's own. Replaying either would touch a destroyed object; the factory listener,
// which would log any dirtiness, must hear nothing.
TEST_F(OfObjectsTest, CommandsOfADestroyedTargetAreNeverReplayed)
{
    OfObject* a = add("a");
    OfObject* b = add("b");
    // Copied as strings because the objects, and with them the names they hold, are gone when the
    // look-ups at the end need them.
    const CoreString a_path = a->get_full_name(), b_path = b->get_full_name();
    EventObject::connect(factory(), "EVT_ID_OF_OBJECT_DIRTINESS", &factory_listener, nullptr);
    app.set_evaluating(true);
    a->protect(true);
    b->protect(true);
    a->propagate_dirtiness(OfAttr::DIRTINESS_GEOMETRY, 0, nullptr);
    factory().add_command(&destroy_target, new Note(b, ""));
    app.set_evaluating(true);
    b->propagate_dirtiness(OfAttr::DIRTINESS_GEOMETRY, 0, nullptr);
    a->protect(false);
    b->protect(false);
    factory().remove_object(*a);  // dies while queued
    app.set_evaluating(false);
    factory().flush();  // b dies during the replay: its command and its wake are dropped
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(factory().object_exists(a_path), nullptr);
    EXPECT_EQ(factory().object_exists(b_path), nullptr);
    EventObject::disconnect(factory(), "EVT_ID_OF_OBJECT_DIRTINESS", &factory_listener, nullptr);
}

// Batch events concern no object, so their listeners get the event's name in place of an EventInfo
// and log it without a changing attribute.
void batch_listener(OfObjectFactory&, const CoreString& name, void*)
{
    if (g_log) g_log->push_back(name.get_data());
}

TEST_F(OfObjectsTest, AttributeChangeBatchesAnnounceOnlyTheOutermostLevel)
{
    EventObject::connect(factory(), "EVT_ID_OF_ATTR_CHANGE_BATCH_BEGIN", &batch_listener, nullptr);
    EventObject::connect(factory(), "EVT_ID_OF_ATTR_CHANGE_BATCH_END", &batch_listener, nullptr);
    // Two begins and two ends announce one begin and one end: the inner pair moves the depth from
    // 1 to 2 and back in silence.
    factory().begin_attr_change_batch();
    factory().begin_attr_change_batch();
    factory().end_attr_change_batch();
    factory().end_attr_change_batch();
    factory().end_attr_change_batch();  // unmatched: still announced, depth stays 0
    EXPECT_EQ(log, (std::vector<std::string>{"EVT_ID_OF_ATTR_CHANGE_BATCH_BEGIN", "EVT_ID_OF_ATTR_CHANGE_BATCH_END",
                                             "EVT_ID_OF_ATTR_CHANGE_BATCH_END"}));
    // The unmatched end must not take the depth to -1, or the next begin would reach 0 instead of
    // 1 and the nesting would be off from then on.
    EXPECT_EQ(factory().get_attr_change_batch_depth(), 0);
    EventObject::disconnect(factory(), "EVT_ID_OF_ATTR_CHANGE_BATCH_BEGIN", &batch_listener, nullptr);
    EventObject::disconnect(factory(), "EVT_ID_OF_ATTR_CHANGE_BATCH_END", &batch_listener, nullptr);
}

// ---- Attributes and instances -------------------------------------------------------------------------

std::vector<std::string> names(const OfObject& object)
{
    // Lists the names in the order of their indices, so comparing two results checks the order as
    // well as the set.
    std::vector<std::string> out;
    for (unsigned int i = 0; i < object.get_attribute_count(); ++i) out.push_back(object.get_attribute(i)->get_name().get_data());
    return out;
}

TEST_F(OfObjectsTest, AttributeAdditionsMovesAndRemovalsReachInstances)
{
    OfObject* source = add("source");
    OfObject* first = add("first");
    OfObject* second = add("second");
    ASSERT_TRUE(first->make_instance(*source));
    ASSERT_TRUE(second->make_instance(*source));
    // The attributes are added after both instances were made, so they reach them by being passed
    // on, not by being copied at instancing.
    for (const char* name : {"a", "b", "c", "d"}) ref_attr(*source, name);
    EXPECT_EQ(names(*first), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(names(*second), names(*first));

    source->remove_attribute("b");
    EXPECT_EQ(first->attribute_exists("b"), nullptr);
    EXPECT_EQ(second->attribute_exists("b"), nullptr);

    // Both kinds of removal event are connected. Clearing the three attributes left must send one
    // event for the whole and none for the single ones; the suffix is "[]" because no one
    // attribute is concerned.
    EventObject::connect(*source, "EVT_ID_OF_OBJECT_ATTR_REMOVED", &object_listener, nullptr);
    EventObject::connect(*source, "EVT_ID_OF_OBJECT_ATTR_REMOVE_ALL", &object_listener, nullptr);
    log.clear();
    source->remove_all_attributes();
    EXPECT_EQ(log, std::vector<std::string>{"object:EVT_ID_OF_OBJECT_ATTR_REMOVE_ALL[]"});
    EXPECT_EQ(first->get_attribute_count(), 0u);
}

TEST_F(OfObjectsTest, AnObjectMadeAnInstanceGainsTheCustomAttributesOfItsSource)
{
    OfObject* source = add("source");
    OfObject* object = add("object");
    OfObject* below = add("below");
    for (const char* name : {"a", "b"}) ref_attr(*source, name);
    // Gives a a value, namely below, so that the test can tell a gained attribute that reads its
    // source from one that is merely present.
    link(*source, *below, 0, "a");
    // The object already has an attribute named b, which is matched by name with that of the
    // source. It also has one the source lacks, which must survive.
    ref_attr(*object, "b");
    ref_attr(*object, "own");
    ASSERT_TRUE(below->make_instance(*object));
    EventObject::connect(*object, "EVT_ID_OF_OBJECT_ATTR_ADDED", &object_listener, nullptr);
    EventObject::connect(*object, "EVT_ID_OF_ITEM_FLAGS", &object_listener, nullptr);
    log.clear();
    ASSERT_TRUE(object->make_instance(*source));
    // Its own attributes keep their places; what it lacked follows them,
    // announced as any attribute the source gains later would be.
    EXPECT_EQ(names(*object), (std::vector<std::string>{"b", "own", "a"}));
    // Of the source's two attributes only the missing one is announced as added, and the flags
    // change after it. A listener to the flags event thus finds the attributes already complete.
    EXPECT_EQ(log, (std::vector<std::string>{"object:EVT_ID_OF_OBJECT_ATTR_ADDED[a]", "object:EVT_ID_OF_ITEM_FLAGS[]"}));
    EXPECT_EQ(object->get_attribute("a")->get_object(), below);
    // The gained attribute is not local: it reads below through the source. The existing b keeps
    // its place but takes the source's b as its source.
    EXPECT_FALSE(object->get_attribute("a")->is_local());
    EXPECT_EQ(object->get_attribute("b")->get_source(), source->get_attribute("b"));
    // The object's own instance gains it too.
    EXPECT_EQ(names(*below), names(*object));
    // Here an object ends up reading a reference to itself, since below is both the target of the
    // value and an instance further down. Instancing must get through this without following it.
    EXPECT_EQ(below->get_attribute("a")->get_object(), below);
    source->remove_attribute("a");
    EXPECT_EQ(names(*object), (std::vector<std::string>{"b", "own"}));
    EXPECT_EQ(names(*below), names(*object));
}

// Objects of many attributes made from a source find them through the
// source's positions until their list parts from it: every lookup by name
// gives the first attribute of that name, through additions, removals and
// moves on either side and the source's death.
TEST_F(OfObjectsTest, AnObjectOfManyAttributesFindsEachByNameThroughChangesOfItsSource)
{
    // Works out the expected answer by scanning the list from the start for the first attribute
    // with that name, then compares it with the look-up. The scan ends at j == i at the latest,
    // because an attribute matches its own name.
    const auto check = [](const OfObject& object, const char* step) {
        for (unsigned int i = 0; i < object.get_attribute_count(); ++i) {
            const OfAttr* attr = object.get_attribute(i);
            const OfAttr* first = nullptr;
            for (unsigned int j = 0; j <= i && !first; ++j)
                if (object.get_attribute(j)->get_name() == attr->get_name()) first = object.get_attribute(j);
            EXPECT_EQ(object.attribute_exists(attr->get_name()), first)
                << step << ": " << object.get_name().get_data() << "." << attr->get_name().get_data();
        }
        const std::vector<std::string> held = names(object);
        // Names that must not be found: one nobody has, one removed halfway through, one past the
        // end of the class's names. Those the object does hold at this step are skipped, so the
        // same check serves all steps.
        for (const char* missing : {"missing", "r5", "w41"}) {
            if (std::find(held.begin(), held.end(), std::string(missing)) == held.end()) {
                EXPECT_EQ(object.attribute_exists(missing), nullptr) << step << ": " << missing;
            }
        }
    };
    OfClass* wide = classes().add("Wide", "", 0);
    for (int i = 0; i < 40; ++i)
        wide->add_attribute(("w" + std::to_string(i)).c_str(), OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE,
                            OfAttr::VISUAL_HINT_DEFAULT, "General");
    OfObject* made = add("made", "Wide");
    OfObject* plain = add("plain", "Wide");
    ASSERT_EQ(made->get_attribute_count(), 40u);
    check(*made, "made from its class");
    // A late addition to the class has to reach the 40 attributes already made as number 41, and
    // be found by name there too.
    wide->add_attribute("w40", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "General");
    ASSERT_NE(made->attribute_exists("w40"), nullptr);
    check(*made, "the class gained one");
    // From here on the list of made differs from that of its prototype, while plain still matches
    // it. Both must answer correctly from their different positions.
    ASSERT_NE(ref_attr(*made, "own"), nullptr);
    check(*made, "a custom one");
    check(*plain, "another one's custom one");

    OfObject* source = add("source");
    OfObject* first = add("first");
    OfObject* second = add("second");
    ASSERT_TRUE(first->make_instance(*source));
    // A chain of two steps, so that second has to find its attributes through first and first
    // through source.
    ASSERT_TRUE(second->make_instance(*first));
    for (int i = 0; i < 40; ++i) ref_attr(*source, ("r" + std::to_string(i)).c_str());
    ASSERT_EQ(second->get_attribute_count(), 40u);
    const std::vector<OfObject*> chain{source, first, second};
    for (const OfObject* each : chain) check(*each, "instances of instances");
    source->remove_attribute("r5");
    for (const OfObject* each : chain) check(*each, "a removal in the middle");
    // Moves an attribute from the middle to the front, shifting those before it by one. A look-up
    // that remembered old positions would now return a neighbour.
    source->set_attribute_index(*source->attribute_exists("r30"), 0);
    EXPECT_EQ(names(*second), names(*source));
    for (const OfObject* each : chain) check(*each, "a move to the front");
    // The middle object gains one of its own before the source gains another. From then on the
    // positions in first no longer agree with those in source, and second follows first.
    ref_attr(*first, "mine");
    ref_attr(*source, "r40");
    for (const OfObject* each : chain) check(*each, "additions on both sides");
    // This change is made at the end of the chain and must not be assumed by the objects above it,
    // so all three are checked against their own lists again.
    second->set_attribute_index(*second->attribute_exists("r1"), 20);
    for (const OfObject* each : chain) check(*each, "a move in the last instance");
    first->remove_attribute("r7");
    for (const OfObject* each : chain) check(*each, "a removal in the instance between");
    // Another source of other names: the object keeps its own and takes the new ones.
    OfObject* other = add("other");
    for (int i = 0; i < 40; ++i) ref_attr(*other, ("o" + std::to_string(i)).c_str());
    OfObject* third = add("third");
    ASSERT_TRUE(third->make_instance(*source));
    // Changes the source of an object that already mirrors another one. The check walks the mixed
    // list, and the last name of the new source shows that the whole list was taken over.
    ASSERT_TRUE(third->make_instance(*other));
    for (const OfObject* each : {other, third}) check(*each, "a new source");
    EXPECT_NE(third->attribute_exists("o39"), nullptr);
}

// An object made from its class holds its prototype's attributes in the
// prototype's order, whatever that order became (a move, a late addition),
// each declared by the prototype's own at its place and reading its value,
// initialized and found by its name: made quietly or while its attributes'
// arrival is heard, on either side of the count from which names are found
// through the prototype.
TEST_F(OfObjectsTest, AnObjectMadeFromItsClassFollowsItsPrototypesAttributes)
{
    int made = 0;
    // The attribute "late" is added on top, so the objects hold 1, 2, 33, 34 and 41 attributes.
    // The empty count checks a class whose sole attribute came late.
    for (const int count : {0, 1, 32, 33, 40}) {
        OfClass* cls = classes().add(("Made" + std::to_string(count)).c_str(), "", 0);
        for (int i = 0; i < count; ++i)
            cls->add_attribute(("m" + std::to_string(i)).c_str(), OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE,
                               OfAttr::VISUAL_HINT_DEFAULT, "General");
        OfObject& proto = cls->get_proto();
        // Index count lies just past the end, so m0 goes last: with 32 attributes the order
        // becomes m1 to m31, then m0. Skipped for 0, where m0 does not exist, and for 1, where
        // there is nothing to reorder.
        if (count > 1) proto.set_attribute_index(*proto.attribute_exists("m0"), count);
        cls->add_attribute("late", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "General");
        // A different value for each position, 1, 4, 7 and so on, so an attribute tied to the
        // wrong one of the prototype would read a wrong number.
        for (unsigned int i = 0; i < proto.get_attribute_count(); ++i) proto.get_attribute(i)->set_long(int32_t(3 * i + 1));
        for (const bool heard : {false, true}) {
            // A connected listener makes creation announce the attributes as they arrive; without
            // one it may be done quietly. Both must end in the same object, and the disconnect
            // right after creation keeps the next round quiet.
            if (heard) EventObject::connect(factory(), "EVT_ID_OF_OBJECT_ATTR_ADDED", &factory_listener, nullptr);
            OfObject* object = add(("made" + std::to_string(made++)).c_str(), cls->get_name().get_data());
            if (heard) EventObject::disconnect(factory(), "EVT_ID_OF_OBJECT_ATTR_ADDED", &factory_listener, nullptr);
            const std::string at = std::to_string(count) + (heard ? " heard" : " quiet");
            ASSERT_NE(object, nullptr) << at;
            EXPECT_EQ(names(*object), names(proto)) << at;
            for (unsigned int i = 0; i < object->get_attribute_count(); ++i) {
                OfAttr* attr = object->get_attribute(i);
                EXPECT_EQ(attr->get_proto(), proto.get_attribute(i)) << at << ": " << i;
                EXPECT_TRUE(attr->is_default_value()) << at << ": " << i;
                EXPECT_TRUE(attr->is_initialized()) << at << ": " << i;
                EXPECT_EQ(attr->get_long(), int32_t(3 * i + 1)) << at << ": " << i;
                EXPECT_EQ(object->attribute_exists(attr->get_name()), attr) << at << ": " << i;
            }
            EXPECT_EQ(object->attribute_exists("missing"), nullptr) << at;
            // A value of its own leaves the prototype's as it was.
            OfAttr* late = object->attribute_exists("late");
            ASSERT_NE(late, nullptr) << at;
            late->set_long(-1);
            // "late" stands at index count in the prototype, which gives it 3 * count + 1, for
            // instance 121 with 40 attributes. The object's -1 must not have changed that.
            EXPECT_EQ(proto.attribute_exists("late")->get_long(), int32_t(3 * count + 1)) << at;
        }
    }
}

TEST_F(OfObjectsTest, MovingAnAttributeMovesItInInstancesToo)
{

    // The index counts places before the move and names the attribute to go in front of. Moving a
    // to 2 puts it before c, giving b a c d; 4 is the end of the list. The index 9 is past the end
    // and is taken as 3, before d.
    const struct {
        const char* attr;
        unsigned int index;
        // What the call returns: the place the attribute had, or 0xFFFFFFFF when it already stood
        // there and nothing moved, as for a to 0.
        unsigned int previous;
        std::vector<std::string> order;
    } moves[] = {
        {"a", 2, 0, {"b", "a", "c", "d"}}, {"a", 4, 0, {"b", "c", "d", "a"}}, {"a", 9, 0, {"b", "c", "a", "d"}},
        {"d", 0, 3, {"d", "a", "b", "c"}}, {"a", 0, 0xFFFFFFFFu, {"a", "b", "c", "d"}},
    };
    // Makes the names differ, so each move starts from a new pair of objects in the order a b c d.
    int round = 0;
    for (const auto& move : moves) {
        OfObject* source = add(("s" + std::to_string(round)).c_str());
        OfObject* first = add(("i" + std::to_string(round++)).c_str());
        ASSERT_TRUE(first->make_instance(*source));
        for (const char* name : {"a", "b", "c", "d"}) ref_attr(*source, name);
        EXPECT_EQ(source->set_attribute_index(*source->attribute_exists(move.attr), move.index), move.previous)
            << move.attr << " to " << move.index;
        EXPECT_EQ(names(*source), move.order);
        EXPECT_EQ(names(*first), move.order);
    }
}

TEST_F(OfObjectsTest, RemovingAForeignOrUnknownAttributeWarnsAndChangesNothing)
{
    OfObject* a = add("a");
    OfObject* b = add("b");
    OfAttr* attr = ref_attr(*b);
    CoreLogCapture capture;
    // Removal by reference checks the owner, or b's attribute would be taken out of a's list. It
    // gives one message; removal by an unknown name gives two, the look-up's own and then that of
    // the removal.
    a->remove_attribute(*attr);
    a->remove_attribute("missing");
    EXPECT_EQ(b->get_attribute_count(), 1u);
    EXPECT_EQ(capture.get_texts(), (std::vector<CoreString>{
        "OfObject.remove_attribute: Cannot remove attribute '" + attr->get_full_name() +
            "' that is not an attribute of '" + a->get_full_name() + "'.\n",
        "OfItem.get_attribute: OfItem '" + a->get_full_name() + "': unknown attribute 'missing'\n",
        "OfObject.remove_attribute: Attribute 'missing' not found in object '" + a->get_full_name() + "'.\n"}));
}

// ---- Embedding and instancing -------------------------------------------------------------------------

TEST_F(OfObjectsTest, EmbeddedObjectsAreRevivedNamedUniquelyAndRemovedByName)
{
    OfObject* a = add("a");
    OfObject* x = a->add_embedded_object("x", "Thing", nullptr);
    OfObject* other = a->add_embedded_object("x", "Other", nullptr);  // another class: a new name
    ASSERT_TRUE(x && other);
    EXPECT_NE(other->get_name(), "x");
    // An embedded object belongs to its holder, so it may be neither moved elsewhere nor used to
    // make instances in the usual way. Its context and top object are found through the holder.
    EXPECT_FALSE(x->is_cap_move() || x->is_cap_instantiate());
    EXPECT_EQ(x->find_context(), a->get_context());
    EXPECT_EQ(x->get_top_object(), a);
    // A pending object still occupies its name and class. Asking for the same pair again returns
    // that very object with the mark cleared, instead of making a second one under a new name.
    x->set_pending(true);
    EXPECT_EQ(a->add_embedded_object("x", "Thing", nullptr), x);  // a pending one of that class comes back
    EXPECT_FALSE(x->is_pending());

    OfObject* third = a->add_embedded_object("third", "Thing", nullptr);
    a->remove_embedded_object("x");
    // The list was x, other, third. Removing x fills its place from the end, giving third, other,
    // so indices of embedded objects do not survive a removal.
    EXPECT_EQ(a->get_embedded_object_count(), 2u);
    EXPECT_EQ(a->get_embedded_object(0u), third);  // the last one moves into the hole

    CoreLogCapture capture;
    a->remove_embedded_object("nothing");
    EXPECT_EQ(capture.get_texts(), std::vector<CoreString>{"OfObject.remove_embedded_object: Object '" +
                                                           a->get_full_name() + "' does not embed 'nothing'.\n"});
    capture.clear();
    EXPECT_EQ(a->add_embedded_object("y", "NoSuchClass", nullptr), nullptr);
    EXPECT_TRUE(capture.contains("OfObject.create_embedded_object: Class 'NoSuchClass' not found.\n"));
}

TEST_F(OfObjectsTest, InstancesLinkToSourcesAndRefuseLoopsOfSources)
{
    OfObject* a = add("a");
    OfObject* b = add("b");
    OfObject* c = add("c");
    OfObject* d = add("d");
    OfObject* foreign = add("foreign", "Other");
    EXPECT_TRUE(b->make_instance(*a));
    EXPECT_TRUE(c->make_instance(*a));
    EXPECT_TRUE(d->make_instance(*b));
    // These two refusals come before the log capture begins; the count of two messages below
    // belongs to the attempts that would make a loop of sources.
    EXPECT_FALSE(b->make_instance(*a));        // already its source
    EXPECT_FALSE(b->make_instance(*foreign));  // another class
    CoreLogCapture capture;
    EXPECT_FALSE(a->make_instance(*a));  // itself
    EXPECT_FALSE(a->make_instance(*d));  // d's sources lead back to a
    EXPECT_EQ(capture.get_count(), 2u);
    EXPECT_TRUE(capture.contains("which is the object itself"));
    EXPECT_TRUE(capture.contains("which is one of its instances"));

    CoreVector<OfObject*> all;
    // The tree is a with b and c, and d under b. The expected order b, d, c shows that each branch
    // is finished before the next begins.
    a->get_all_instances(all, true);
    EXPECT_EQ(std::vector<OfObject*>(all.begin(), all.end()), (std::vector<OfObject*>{b, d, c}));
    // The question with an argument looks through the whole chain: d counts as an instance of a by
    // way of b, and a as its source. It does not hold the other way round.
    EXPECT_TRUE(d->is_instance(*a));
    EXPECT_TRUE(a->is_source(*d));
    EXPECT_FALSE(a->is_instance(*d));
    EXPECT_TRUE(d->is_instance());
    // Detaches d from b before a is removed. A second call has nothing to do and returns false.
    EXPECT_TRUE(d->make_local());
    EXPECT_FALSE(d->is_instance());
    EXPECT_FALSE(d->make_local());
    EXPECT_EQ(b->get_instance_count(), 0u);

    // Removing the source removes its instances; d, local now, stays.
    factory().remove_object(*a);
    EXPECT_FALSE(factory().object_exists("project://b"));
    EXPECT_FALSE(factory().object_exists("project://c"));
    ASSERT_EQ(factory().object_exists("project://d"), d);
    // An object without a source of its own still has one: the prototype of its class. Code that
    // needs to know whether it was instanced from another object should ask is_instance().
    EXPECT_EQ(d->get_source(), &d->get_class().get_proto());
}

TEST_F(OfObjectsTest, StructuralChangesOfProtectedObjectsAreDeferred)
{
    OfObject* a = add("a");
    OfObject* b = add("b");
    a->add_embedded_object("e", "Other", nullptr);
    app.set_evaluating(true);
    b->protect(true);
    a->protect(true);
    // The number of stop requests so far. Each of the two deferred calls asks the running
    // evaluation to stop, hence the + 2 below.
    const unsigned int stops = app.get_stop_evaluation_count();
    // False means not done yet as well as refused: the call is queued and takes effect at the
    // flush, so its return value does not tell the two apart.
    EXPECT_FALSE(b->make_instance(*a));
    a->remove_embedded_object("e");
    EXPECT_EQ(a->get_embedded_object_count(), 1u);
    EXPECT_EQ(app.get_stop_evaluation_count(), stops + 2);
    a->protect(false);
    b->protect(false);
    app.set_evaluating(false);
    factory().flush();
    EXPECT_EQ(b->get_source(), a);
    EXPECT_EQ(a->get_embedded_object_count(), 0u);
}

TEST_F(OfObjectsTest, StatisticsCountTheObjectAndItsEmbeddedObjects)
{
    OfObject* a = add("a");
    a->add_embedded_object("x", "Thing", nullptr);
    a->add_embedded_object("y", "Thing", nullptr);
    SysStatistic statistic;
    a->get_statistics(statistic);
    EXPECT_EQ(statistic.scene.object_count, 3u);
    EXPECT_GT(statistic.scene.memory.objects, 3 * sizeof(OfObject));
    // The total is made up of the share of the objects and that of their modules, so a new share
    // must be added to it as well.
    EXPECT_EQ(statistic.scene.memory.memory_size, statistic.scene.memory.objects + statistic.scene.memory.modules);
}

// ---- Dependencies and loops ---------------------------------------------------------------------------

TEST_F(OfObjectsTest, DependencyQueriesWalkReverseAndForwardEdgesOnce)
{
    OfObject* a = add("a");
    OfObject* b = add("b");
    OfObject* c = add("c");
    // b refers to a, c to b, and a to c. The queries below have to stop when they come back to
    // their start instead of going round for ever.
    link(*b, *a);
    link(*c, *b);
    link(*a, *c);  // a ring
    // A reference is recorded at its target too: a knows that value 0 of b's attribute points at
    // it. The reverse walks use these records, the forward ones the references.
    EXPECT_TRUE(a->dependency_exists(b->attribute_exists("ref"), OfObject::DEPENDENCY_REFERENCE, 0));
    CoreSet<OfObject*> deps;
    a->get_dependency_objects(deps, true);
    EXPECT_EQ(deps.get_count(), 3u);  // b, c and a itself through the ring
    EXPECT_TRUE(b->get_referenced_objects().contains(a));
    CoreSet<OfObject*> branch;
    a->gather_branch(branch, nullptr);
    EXPECT_EQ(branch.get_count(), 3u);

    // The sole object that a refers to is now disabled, so the query without disabled objects
    // gives none and the one that includes them gives c.
    c->set_disabled(true);
    CoreSet<OfObject*> refs;
    a->compute_referenced_objects(refs, false);
    EXPECT_TRUE(refs.is_empty());
    a->compute_referenced_objects(refs, true);
    EXPECT_TRUE(refs.contains(c));
    // An object's own surroundings are not external to it, the context of the prototypes is.
    EXPECT_FALSE(a->is_external_dependency(factory().get_root()));
    EXPECT_TRUE(a->is_external_dependency(factory().get_protos()));
}

TEST_F(OfObjectsTest, ReferencesThatCloseALoopAreFoundWithTheirPath)
{
    // A diamond top -> left, right -> bottom: no loop unless bottom refers back to top.
    OfObject* top = add("top");
    OfObject* left = add("left");
    OfObject* right = add("right");
    OfObject* bottom = add("bottom");
    link(*top, *left, 0);
    link(*top, *right, 1);
    link(*left, *bottom);
    link(*right, *bottom);
    // The attribute is left empty: the question is always whether it would close a loop if it were
    // set to the given object. It would when that object reaches the one holding the attribute.
    OfAttr* back = ref_attr(*bottom, "back");
    OfObject* lone = add("lone");
    EXPECT_FALSE(lone->is_cyclic_reference(back));   // lone reaches nothing
    EXPECT_TRUE(bottom->is_cyclic_reference(back));  // a reference to its own object
    EXPECT_TRUE(top->is_cyclic_reference(back));     // top reaches bottom through both sides
    CoreVector<CoreString> path;
    top->diagnostic_cyclic_reference(back, path);
    // The path runs from the tested attribute back to the start: back on bottom, then ref of left
    // or right, then ref of top. The middle entry is not checked, as both sides of the diamond are
    // right.
    ASSERT_EQ(path.get_count(), 3u);
    EXPECT_EQ(path[0], back->get_full_name());
    EXPECT_EQ(path[2], top->attribute_exists("ref")->get_full_name());

    // A ring that does not pass the origin ends and reports no loop.
    link(*bottom, *top, 0, "ring");
    // top and bottom now form a ring, but the attribute asked about sits on an object they do not
    // reach. The search must end on objects already seen and answer no.
    OfObject* outside = add("outside");
    OfAttr* probe = ref_attr(*outside, "probe");
    EXPECT_FALSE(top->is_cyclic_reference(probe));
    back->set_flags(back->get_flags() | OfAttr::FLAG_DG_CYCLIC);
    EXPECT_FALSE(top->is_cyclic_reference(back));  // cyclic attributes never close a loop
}

TEST_F(OfObjectsTest, LatticesOfSharedReferencesAreSearchedWhole)
{
    // Every object of a layer refers to every object of the next: the paths from the
    // top to the bottom number width^(layers - 1), far too many to walk one by one.
    struct Case {
        const char* name;
        int layers, width;
        bool pass_through;  // the references pass their dirtiness on
        bool narrowing;     // the first object of layer i lets all but bit i through
        bool eager;         // the tested attributes pass theirs on too: no deferral, large ones in slices
    };
    // Two objects in each of 40 layers give 2^39 paths, about 5.5 * 10^11; 101 in each of 8 layers
    // give 101^7, about 10^14. A search that does not remember what it has visited would not
    // finish.
    const Case cases[] = {
        {"plain references", 40, 2, false, false, false},
        {"each path its own input mask", 40, 2, true, true, false},
        {"attributes searched in slices", 8, 101, true, false, true},
    };
    constexpr int all_bits = 0x7fffffff;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<OfObject*>> lattice(c.layers);
        for (int i = 0; i < c.layers; ++i)
            for (int j = 0; j < c.width; ++j)
                lattice[i].push_back(add((std::string(c.name) + std::to_string(i) + "_" + std::to_string(j)).c_str()));
        // Makes a reference attribute that lets all 31 bits in, so that narrowing happens only
        // where the test asks for it. The flag decides whether the dirtiness is passed on as it
        // came.
        auto with_masks = [&](OfObject& object, const char* name, const bool& pass_through) {
            OfAttr* attr = ref_attr(object, name);
            attr->set_input_dirtiness(all_bits);
            if (pass_through) attr->set_flags(attr->get_flags() | OfAttr::FLAG_DIRTINESS_PASS_THROUGH);
            return attr;
        };
        // Bottom up, so that no change has dependents to reach.
        for (int i = c.layers - 1; i-- > 0;) {
            // Every object of this layer gets the whole next layer as its references, set in one
            // call. The loop runs from the second lowest layer up to the top.
            CoreVector<OfObject*> next;
            for (OfObject* object : lattice[i + 1]) next.add(object);
            for (OfObject* object : lattice[i]) {
                OfAttr* refs = with_masks(*object, "ref", c.pass_through);
                // Layer i drops bit i % 30, so layer 0 drops bit 0 and layer 31 bit 1. The mask
                // that arrives at an object then depends on the path taken, which defeats a search
                // that takes an object with a new mask for a new object.
                if (c.narrowing && object == lattice[i][0]) refs->set_input_dirtiness(all_bits & ~(1 << (i % 30)));
                refs->set_object(next, nullptr, OfAttr::CyclicCheckInfo::NO_CHECK);
            }
        }
        OfObject* top = lattice.front().front();
        OfAttr* probe = with_masks(*add((std::string(c.name) + "outside").c_str()), "probe", c.eager);
        OfAttr* back = with_masks(*lattice.back().back(), "back", c.eager);
        // No loop: every object below the top has to be looked at.
        EXPECT_FALSE(top->is_cyclic_reference(probe));
        EXPECT_TRUE(top->is_cyclic_reference(back));
        CoreVector<CoreString> path;
        top->diagnostic_cyclic_reference(back, path);
        // One entry for the tested attribute and one for each of the layers - 1 references above
        // it: 40 or 8 in all.
        ASSERT_EQ(path.get_count(), static_cast<unsigned int>(c.layers));
        EXPECT_EQ(path[0], back->get_full_name());
        EXPECT_EQ(path[c.layers - 1], top->attribute_exists("ref")->get_full_name());
    }
}

TEST_F(OfObjectsTest, LoopsAreFoundWhateverWayLeadsBackToTheOrigin)
{
    // The test looks from both sides of a new reference: what the candidate
    // reaches, and what may reach the origin's object. Each way back must be
    // seen from the origin's side too; the full walk (with its path) is the
    // measure. Chains of 40 exceed the first budgets of both sides.
    struct Setup {
        // The pair to be tested: would setting origin to candidate close a loop?
        OfObject* candidate;
        OfAttr* origin;
    };
    int made = 0;
    // The running number keeps names apart, since many objects of the same kind are made in one
    // factory.
    const auto fresh = [&](const char* what) { return add((std::string(what) + std::to_string(made++)).c_str()); };
    // candidate -> c1 -> ... -> c<length> -> end
    const auto lead_to = [&](OfObject& end, const int& length) {
        // Builds the chain from its end towards the candidate, so each new link starts at an
        // object that nothing refers to yet. A length of 0 makes the candidate refer to the end
        // directly.
        OfObject* next = &end;
        for (int i = 0; i < length; ++i) {
            OfObject* before = fresh("c");
            link(*before, *next);
            next = before;
        }
        OfObject* candidate = fresh("candidate");
        link(*candidate, *next);
        return candidate;
    };
    struct Case {
        const char* name;
        std::function<Setup(const int&)> build;
        bool loop;
    };
    const Case cases[] = {
        {"plain references",
         [&](const int& length) {
             OfObject* end = fresh("end");
             return Setup{lead_to(*end, length), ref_attr(*end, "back")};
         },
         true},
        {"an instance reads its source's reference",
         [&](const int& length) {
             // The attribute is declared on the source after the instance was made, so the
             // instance mirrors it and reads whatever it is set to. A candidate that reaches the
             // instance would therefore come back through that mirrored value, although no
             // reference leads to the source.
             OfObject* source = fresh("source");
             OfObject* instance = fresh("instance");
             EXPECT_TRUE(instance->make_instance(*source));
             OfAttr* back = ref_attr(*source, "back");
             return Setup{lead_to(*instance, length), back};
         },
         true},
        {"a texture",
         [&](const int& length) {
             // Here the way back leads through a texture: candidate, shaded, texture. The link is
             // no reference attribute but the texture of a number, and the count of one dependency
             // shows that it was recorded at the texture.
             OfObject* texture = fresh("texture");
             OfObject* shaded = fresh("shaded");
             OfAttr* colour = shaded->add_attribute("colour", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE,
                                                    OfAttr::VISUAL_HINT_DEFAULT, "General");
             colour->set_flags(colour->get_flags() | OfAttr::FLAG_TEXTURABLE);
             colour->set_texture(texture, nullptr);
             EXPECT_EQ(texture->get_dependencies().get_count(), 1u);
             return Setup{lead_to(*shaded, length), ref_attr(*texture, "back")};
         },
         true},
        {"a reference elsewhere",
         [&](const int& length) {
             // Control case: the chain is the same, but the origin sits on an object outside it,
             // so both tests must say no.
             OfObject* end = fresh("end");
             return Setup{lead_to(*end, length), ref_attr(*fresh("outside"), "probe")};
         },
         false},
    };
    for (const Case& c : cases)
        for (const int length : {0, 40}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(length));
            const Setup setup = c.build(length);
            CoreVector<CoreString> path;
            // The walk that records its path serves as the reference. Its answer is compared with
            // the table first, then the quicker test must agree with it.
            setup.candidate->diagnostic_cyclic_reference(setup.origin, path);
            EXPECT_EQ(!path.is_empty(), c.loop);
            EXPECT_EQ(setup.candidate->is_cyclic_reference(setup.origin), c.loop);
        }
}

TEST_F(OfObjectsTest, ALongChainOfReferencesIsWalkedWithoutTheThreadsStack)
{
    // o0 -> o1 -> ... -> oN: the walk took four frames a link and overflowed
    // the stack at 10^4 links. Run bounded: a crash is the child's.
    constexpr int links = 100000;
    // The parent starts this same test again as a child process with the variable set, and checks
    // that it ended well. Only the child goes on to build the chain, so a stack overflow there
    // fails this test without ending the whole run.
    if (!std::getenv("QD_OF_CHAIN_CHILD")) {
        EXPECT_TRUE(core_rerun_current_test_bounded({"QD_OF_CHAIN_CHILD=1"}, 120, 4096));
        return;
    }
    std::vector<OfObject*> chain;
    // One object more than there are links, 100001 in all, since both ends of the chain are
    // objects.
    for (int i = 0; i <= links; ++i) chain.push_back(add(("o" + std::to_string(i)).c_str()));
    // From the end, so that no link has dependents to reach.
    for (int i = links; i-- > 0;) link(*chain[i], *chain[i + 1]);
    OfAttr* back = ref_attr(*chain.back(), "back");
    OfAttr* probe = ref_attr(*add("outside"), "probe");
    EXPECT_FALSE(chain.front()->is_cyclic_reference(probe));
    EXPECT_TRUE(chain.front()->is_cyclic_reference(back));
    EXPECT_TRUE(chain[links / 2]->is_cyclic_reference(back));
    CoreVector<CoreString> path;
    chain.front()->diagnostic_cyclic_reference(back, path);
    // The tested attribute comes first, followed by the ref of each object from the last but one
    // back to the front: 1 + 100000 entries.
    ASSERT_EQ(path.get_count(), static_cast<unsigned int>(links + 1));
    EXPECT_EQ(path[0], back->get_full_name());
    EXPECT_EQ(path[1], chain[links - 1]->attribute_exists("ref")->get_full_name());
    EXPECT_EQ(path[links], chain.front()->attribute_exists("ref")->get_full_name());
    // The loop is refused as the set's own check finds it.
    back->set_value_count(1, nullptr);
    // back was declared without values, so it was given one just before. The set that follows uses
    // the default check and must leave that value null with a single error logged.
    CoreLogCapture log(CoreLogHandler::LEVEL_ERROR);
    back->set_object(chain.front(), 0);
    EXPECT_EQ(back->get_object(0), nullptr);
    const std::vector<CoreString> texts = log.get_texts(CoreLogHandler::LEVEL_ERROR);
    ASSERT_EQ(texts.size(), 1u);
    // The message gives the path the other way round from diagnostic_cyclic_reference(): it starts
    // at the object that was to be referenced and ends with the attribute that refused it. The
    // head and the tail are compared instead of the 100001 lines between.
    const CoreString head = "Attribute '" + back->get_full_name() + "': referencing '" +
                            chain.front()->get_full_name() + "' will create a cyclic dependency:\n" +
                            chain.front()->attribute_exists("ref")->get_full_name() + " >\n";
    EXPECT_TRUE(texts[0].begins_with(head)) << texts[0].sub_string(0, 300).get_data();
    EXPECT_TRUE(texts[0].ends_with(" >\n" + back->get_full_name() + "\n"));
}

// ---- Dirtiness and disable states --------------------------------------------------------------------

TEST_F(OfObjectsTest, DirtinessReachesDependentsAndStopsAtDisabledObjects)
{
    OfObject* a = add("a");
    OfObject* b = add("b");
    OfObject* c = add("c");
    // Dependents are those that refer to an object: a change of a travels to b, which refers to
    // it, and from there to c.
    link(*b, *a);
    link(*c, *b);
    a->propagate_dirtiness(OfAttr::DIRTINESS_GEOMETRY, 1, nullptr);
    EXPECT_EQ(a->get_dirtiness(), OfAttr::DIRTINESS_GEOMETRY);
    // Past the first reference the attribute layer carries it: c's reference,
    // untouched by any handler, puts out its own output dirtiness.
    EXPECT_EQ(c->get_dirtiness(), c->attribute_exists("ref")->get_output_dirtiness());
    // The second argument of the call, 1, is handed on with the dirtiness to the far end of the
    // chain.
    EXPECT_EQ(c->get_dirtiness_flags(), 1);

    b->set_disabled(true);
    EXPECT_EQ(c->get_dirtiness(), OfAttr::DIRTINESS_ALL);  // c's reference heard that b went
    // Disabling b has itself dirtied c. That is wiped so that the next check shows what the motion
    // change does on its own.
    c->set_dirtiness(0, 0);
    a->propagate_dirtiness(OfAttr::DIRTINESS_MOTION, 0, nullptr);
    EXPECT_EQ(a->get_dirtiness(), OfAttr::DIRTINESS_MOTION);
    EXPECT_EQ(c->get_dirtiness(), 0);  // b is disabled: nothing passes it

    EventObject::connect(*b, "EVT_ID_OF_OBJECT_DIRTINESS", &object_listener, nullptr);
    log.clear();
    // A disabled object does not announce its own dirtiness either, not even when it is asked to
    // directly.
    b->propagate_dirtiness(OfAttr::DIRTINESS_ALL, 0, nullptr);
    EXPECT_TRUE(log.empty());

    app.set_evaluating(true);
    a->protect(true);
    a->propagate_dirtiness(OfAttr::DIRTINESS_SHADING, 0, nullptr);
    // The earlier motion dirtiness is still there, which proves that the shading call has not run;
    // the flush then replaces it.
    EXPECT_EQ(a->get_dirtiness(), OfAttr::DIRTINESS_MOTION);  // queued
    a->protect(false);
    app.set_evaluating(false);
    factory().flush();
    EXPECT_EQ(a->get_dirtiness(), OfAttr::DIRTINESS_SHADING);
}

// Writes a full line per event, such as "b:EVT_ID_OF_OBJECT_ATTR_CHANGE[ref] type N at 1 by user".
// The event details are read from the changing attribute, so a dirtiness event, which has none,
// gives the short form.
void propagate_listener(OfObject& object, const EventObject::EventInfo& info, void*)
{
    if (!g_log) return;
    std::string line = std::string(object.get_name().get_data()) + ":" + info.get_name().get_data() + changing(object);
    if (const OfAttr* attr = object.get_changing_attr()) {
        const OfAttrEvent& event = attr->get_event_info();
        line += " type " + std::to_string(event.m_type) + " at";
        for (const unsigned int index : event.m_indices) line += " " + std::to_string(index);
        // The requester is an untyped pointer. The cast is right because this test passes a
        // std::string or nothing; another kind of requester would make it invalid.
        if (event.m_requester) line += " by " + *static_cast<const std::string*>(event.m_requester);
    }
    g_log->push_back(line);
}

// Dirties "a" and what depends on it when the driver's "x" changes, as a
// module would, naming x as the change.
void dirty_on_x(OfObject& driver, const EventObject::EventInfo&, void* target)
{
    // Acts on x alone. The driver also sends changes of other attributes to this listener, and
    // reacting to those would dirty the target again.
    OfAttr* attr = driver.get_changing_attr();
    if (attr && attr->get_name() == "x")
        static_cast<OfObject*>(target)->propagate_dirtiness(OfAttr::DIRTINESS_GEOMETRY, 2, attr);
}

TEST_F(OfObjectsTest, DirtinessReachesEachTargetAsAPropagateEventOnItsValue)
{
    OfObject* a = add("a");
    OfObject* b = add("b");
    OfObject* deaf = add("deaf");
    OfObject* driver = add("driver");
    // Value 0 stays unset and value 1 refers to a, so the event has to report index 1. An index of
    // 0 would mean that the position had been lost on the way.
    link(*b, *a, 1);  // through value 1
    link(*deaf, *a);
    // Lets motion in and nothing else, so the geometry change must pass this object by, though it
    // refers to a just as b does.
    deaf->attribute_exists("ref")->set_input_dirtiness(OfAttr::DIRTINESS_MOTION);
    OfAttr* x = driver->add_attribute("x", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT,
                                      "General");
    // Passed along as the requester by its address, so it has to stay alive while the events are
    // sent.
    const std::string who = "user";
    for (OfObject* object : {a, b, deaf, driver}) {
        EventObject::connect(*object, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &propagate_listener, nullptr);
        EventObject::connect(*object, "EVT_ID_OF_OBJECT_DIRTINESS", &propagate_listener, nullptr);
    }
    // The logging listener was connected to the driver first, and its line is expected before
    // those that this listener sets off.
    EventObject::connect(*driver, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &dirty_on_x, a);
    log.clear();
    x->set_double(1.0, 0, const_cast<std::string*>(&who));
    const std::string propagate = " type " + std::to_string(OfAttrEvent::TYPE_PROPAGATE);
    // The target hears it first, with the requester of the change named,
    // then the object dirtied; the reference that admits no geometry hears
    // nothing.
    const std::vector<std::string> expected = {
        "driver:EVT_ID_OF_OBJECT_ATTR_CHANGE[x] type 0 at 0 by user",
        "b:EVT_ID_OF_OBJECT_ATTR_CHANGE[ref]" + propagate + " at 1 by user",
        "b:EVT_ID_OF_OBJECT_DIRTINESS[]",
        "a:EVT_ID_OF_OBJECT_DIRTINESS[]",
        "driver:EVT_ID_OF_OBJECT_DIRTINESS[]",
    };
    // The order shows the nesting: b is finished before a reports its own dirtiness, and the
    // driver's comes last because all of this happened inside its change event.
    EXPECT_EQ(log, expected);
    EXPECT_EQ(a->get_dirtiness(), OfAttr::DIRTINESS_GEOMETRY);
    EXPECT_EQ(a->get_dirtiness_flags(), 2);
    EXPECT_EQ(b->get_dirtiness_flags(), 2);
    EventObject::disconnect(*driver, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &dirty_on_x, a);

    // An embedded object dirties the attribute that holds it, at its value.
    OfAttr* kids = a->add_attribute("kids", OfAttr::TYPE_OBJECT, OfAttr::CONTAINER_LIST, OfAttr::VISUAL_HINT_DEFAULT,
                                    "General");
    // The filter names the class of objects the attribute may hold. It has to be set before the
    // class names are added, which then become embedded objects.
    CoreArray<CoreString> filters(1);
    filters[0] = "Thing";
    kids->set_object_filters(filters, nullptr);
    kids->add_string("Thing", "k0", nullptr);
    kids->add_string("Thing", "k1", nullptr);
    OfObject* inner = kids->get_object(1);
    ASSERT_TRUE(inner);
    log.clear();
    inner->propagate_dirtiness(OfAttr::DIRTINESS_SHADING, 0, nullptr);
    ASSERT_FALSE(log.empty());
    // Value 1 held the dirtied object, so the holder's event names that index. No requester was
    // given, hence no " by" at the end.
    EXPECT_EQ(log[0], "a:EVT_ID_OF_OBJECT_ATTR_CHANGE[kids]" + propagate + " at 1");
    EXPECT_EQ(inner->get_dirtiness(), OfAttr::DIRTINESS_SHADING);
    for (OfObject* object : {a, b, deaf, driver}) {
        EventObject::disconnect(*object, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &propagate_listener, nullptr);
        EventObject::disconnect(*object, "EVT_ID_OF_OBJECT_DIRTINESS", &propagate_listener, nullptr);
    }
}

TEST_F(OfObjectsTest, AnObjectEmbeddedInAPrototypeDirtiesTheHoldersOfEveryObjectOfTheClass)
{
    OfClass* cls = classes().add("Holder", "", 0);
    // Declared on the class, so the embedded object lives in the prototype and the objects of the
    // class read it from there. Dirtying it concerns all of them.
    OfAttr* kids = cls->add_attribute("kids", OfAttr::TYPE_OBJECT, OfAttr::CONTAINER_LIST, OfAttr::VISUAL_HINT_DEFAULT,
                                      "General");
    CoreArray<CoreString> filters(1);
    filters[0] = "Thing";
    kids->set_object_filters(filters, nullptr);
    kids->add_string("Thing", "inner", nullptr);
    OfObject* inner = kids->get_object(0);
    ASSERT_TRUE(inner);
    OfObject* h1 = add("h1", "Holder");
    OfObject* h2 = add("h2", "Holder");
    OfObject* off = add("off", "Holder");
    off->set_disabled(true);
    OfObject& proto = cls->get_proto();
    for (OfObject* object : {h1, h2, off, &proto})
        EventObject::connect(*object, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &propagate_listener, nullptr);
    log.clear();
    inner->propagate_dirtiness(OfAttr::DIRTINESS_SHADING, 0, nullptr);
    const std::string propagate = " type " + std::to_string(OfAttrEvent::TYPE_PROPAGATE) + " at 0";
    // The listeners hear other attribute changes too; the lines about kids are the ones that
    // matter here.
    std::vector<std::string> heard;
    for (const std::string& line : log)
        if (line.find("[kids]") != std::string::npos) heard.push_back(line);
    // Not the prototype's own attribute, and not that of a disabled object.
    EXPECT_EQ(heard, (std::vector<std::string>{"h1:EVT_ID_OF_OBJECT_ATTR_CHANGE[kids]" + propagate,
                                                "h2:EVT_ID_OF_OBJECT_ATTR_CHANGE[kids]" + propagate}));
    for (OfObject* object : {h1, h2, off, &proto})
        EventObject::disconnect(*object, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &propagate_listener, nullptr);
}

TEST_F(OfObjectsTest, AnInstanceCountsTheLocalValuesOfItsEmbeddedInstances)
{
    // Adds the attribute to a class the fixture has already registered. The objects made below get
    // it from there.
    classes().get("Thing")->add_attribute("size", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE,
                                          OfAttr::VISUAL_HINT_DEFAULT, "General");
    OfObject* source = add("source");
    OfObject* source_box = source->add_embedded_object("box", "Thing", nullptr);
    OfObject* instance = add("instance");
    ASSERT_TRUE(instance->make_instance(*source));
    // The third argument names the embedded object to follow, so box becomes an instance of the
    // one inside source, just as its holder is an instance of source.
    OfObject* box = instance->add_embedded_object("box", "Thing", source_box);
    ASSERT_TRUE(box && box->is_instance());
    EXPECT_FALSE(instance->has_local_attrs());

    box->get_attribute("size")->set_double(3.0);
    EXPECT_TRUE(box->has_local_attrs());
    // The instance's own values all follow, but what it holds does not.
    EXPECT_TRUE(instance->has_local_attrs());
    EXPECT_TRUE(instance->has_public_local_attrs());
    EXPECT_TRUE(instance->has_saveable_local_attrs());
    // The value is still local but no longer counts for saving, so the saveable query turns false
    // again while it alone kept it true.
    box->get_attribute("size")->set_saveable(false);
    EXPECT_FALSE(instance->has_saveable_local_attrs());
    source_box->get_attribute("size")->set_double(1.0);
    // Embedded values count for an instance, where they are departures from its source. For an
    // object that follows none they do not.
    EXPECT_FALSE(source->has_local_attrs());  // no instance: its embedded objects are its own
}

TEST_F(OfObjectsTest, DisableStatesForwardToEmbeddedObjectsAndInstances)
{
    OfObject* a = add("a");
    OfObject* inner = a->add_embedded_object("inner", "Thing", nullptr);
    OfObject* deeper = inner->add_embedded_object("deeper", "Thing", nullptr);
    OfObject* instance = add("instance");
    OfObject* second = add("second");
    ASSERT_TRUE(instance->make_instance(*a));
    ASSERT_TRUE(second->make_instance(*instance));
    a->set_disabled(true);
    // The reason for being disabled is kept in separate bits: the object's own, one for a disabled
    // holder and one for a disabled source. Enabling a can then clear the inherited bits without
    // touching what an object was told itself.
    EXPECT_TRUE(a->get_flags() & OfItem::FLAG_DISABLED);
    EXPECT_TRUE(inner->get_flags() & OfItem::FLAG_PARENT_DISABLED);
    EXPECT_TRUE(deeper->get_flags() & OfItem::FLAG_PARENT_DISABLED);
    EXPECT_TRUE(instance->get_flags() & OfItem::FLAG_SOURCE_DISABLED);
    EXPECT_TRUE(second->get_flags() & OfItem::FLAG_SOURCE_DISABLED);
    a->set_disabled(false);
    for (OfObject* object : {a, inner, deeper, instance, second}) EXPECT_FALSE(object->is_disabled_in_any_way());

    // A later embedded object starts with its parent's state.
    a->set_disabled(true);
    // Nothing is forwarded here, as the object did not exist when a was disabled; the state has to
    // be taken over on creation.
    OfObject* late = a->add_embedded_object("late", "Thing", nullptr);
    EXPECT_TRUE(late->get_flags() & OfItem::FLAG_PARENT_DISABLED);

    // While evaluating, a protected object's change waits for the flush.
    a->set_disabled(false);
    app.set_evaluating(true);
    a->protect(true);
    a->set_disabled(true);
    // The check covers all three disable bits, so it also shows that nothing was forwarded ahead
    // of the queued change.
    EXPECT_FALSE(a->is_disabled_in_any_way());
    a->protect(false);
    app.set_evaluating(false);
    factory().flush();
    EXPECT_TRUE(a->get_flags() & OfItem::FLAG_DISABLED);
}

// ---- Deletion ------------------------------------------------------------------------------------------

TEST_F(OfObjectsTest, DeletingAGroupRepairsSurvivorsInOneBatchAndDropsInnerReferences)
{
    OfObject* a = add("a");
    OfObject* b = add("b");
    OfObject* keep = add("keep");
    OfObject* other = add("other");
    a->add_embedded_object("inner", "Thing", nullptr);
    OfObject* inner = a->get_embedded_object(0u);
    link(*a, *b);
    link(*b, *a);
    // keep refers to other, a, inner and b in that order.
    link(*keep, *other, 0);
    link(*keep, *a, 1);
    link(*keep, *inner, 2);
    link(*keep, *b, 3);
    // Kept for the dependency check after the deletion, where other must still know this attribute
    // and its value.
    OfAttr* kept = keep->attribute_exists("ref");

    for (OfObject* object : {a, b, inner}) EventObject::connect(*object, "EVT_ID_OF_ITEM_STATE_CHANGE", &object_listener, nullptr);
    EventObject::connect(factory(), "EVT_ID_OF_ATTR_CHANGE_BATCH_BEGIN", &batch_listener, nullptr);
    EventObject::connect(factory(), "EVT_ID_OF_ATTR_CHANGE_BATCH_END", &batch_listener, nullptr);
    OfObject* group[] = {a, b};
    unsigned int two = 2;
    // First phase of deletion: the objects still exist, but are marked and cut loose from the
    // survivors and from one another. Treating a and b as one group allows their references to
    // each other to be dropped without repairing them one by one.
    OfObject::pre_delete(group, two);
    // Three state changes, for a, b and the embedded inner, come before the single batch. The
    // survivors are thus repaired when all the objects to go are already marked.
    EXPECT_EQ(log, (std::vector<std::string>{"object:EVT_ID_OF_ITEM_STATE_CHANGE[]", "object:EVT_ID_OF_ITEM_STATE_CHANGE[]",
                                             "object:EVT_ID_OF_ITEM_STATE_CHANGE[]", "EVT_ID_OF_ATTR_CHANGE_BATCH_BEGIN",
                                             "EVT_ID_OF_ATTR_CHANGE_BATCH_END"}));
    for (OfObject* object : {a, b, inner}) {
        EXPECT_EQ(object->get_state(), OfObject::STATE_DELETING);
        EXPECT_EQ(object->get_dependency_count(), 0u);
    }
    EXPECT_TRUE(a->get_references().is_empty());
    // Of keep's four references the one to other is left. The handle must match the record at
    // other, since the two sides of an edge find each other through it.
    ASSERT_EQ(keep->get_references().get_count(), 1u);
    EXPECT_EQ(keep->get_references()[0].target, other);
    EXPECT_EQ(keep->get_references()[0].handle, other->get_first_dependency());
    EXPECT_TRUE(other->dependency_exists(kept, OfObject::DEPENDENCY_REFERENCE, 0));

    // Second phase: the objects are destroyed. As their edges are gone already, keep must come out
    // unchanged.
    factory().remove_object(*a);
    factory().remove_object(*b);
    EXPECT_EQ(keep->get_referenced_objects().get_count(), 1u);
    EventObject::disconnect(factory(), "EVT_ID_OF_ATTR_CHANGE_BATCH_BEGIN", &batch_listener, nullptr);
    EventObject::disconnect(factory(), "EVT_ID_OF_ATTR_CHANGE_BATCH_END", &batch_listener, nullptr);
}

TEST_F(OfObjectsTest, SurvivingValuesAfterRemovedOnesMoveDown)
{
    OfObject* gone = add("gone");
    OfObject* stay = add("stay");
    OfObject* holder = add("holder");
    // The values are gone, stay, gone, stay. With both gone taken out, the stay values at 1 and 3
    // move to 0 and 1, and the records at stay must be renumbered with them, or later changes
    // would be reported at the wrong index.
    link(*holder, *gone, 0);
    link(*holder, *stay, 1);
    link(*holder, *gone, 2);
    link(*holder, *stay, 3);
    OfObject* group[] = {gone};
    unsigned int one = 1;
    OfObject::pre_delete(group, one);
    OfAttr* attr = holder->attribute_exists("ref");
    EXPECT_TRUE(stay->dependency_exists(attr, OfObject::DEPENDENCY_REFERENCE, 0));
    EXPECT_TRUE(stay->dependency_exists(attr, OfObject::DEPENDENCY_REFERENCE, 1));
    EXPECT_EQ(stay->get_dependency_count(), 2u);
}

TEST_F(OfObjectsTest, DestroyingAnObjectReleasesTheEdgesOnBothSides)
{
    OfObject* a = add("a");
    OfObject* b = add("b");
    OfObject* c = add("c");
    link(*a, *b);
    link(*b, *c);
    // b stands between a and c, so it has a dependent and a reference of its own. Both records
    // must go, or a would keep a dangling target and c a dangling dependent.
    factory().remove_object(*b);  // no pre-delete: the destructor lets go itself
    EXPECT_TRUE(a->get_references().is_empty());
    EXPECT_EQ(c->get_dependency_count(), 0u);
}

// ---- Values across instancing, resets, embedded values ------------------------------------------

OfClass* valued_class(OfClassFactory& classes)
{
    // Three plain numbers with no value given, which the tests rely on reading as 0.0 until set.
    OfClass* cls = classes.add("Valued", "", 0);
    for (const char* name : {"x", "y", "z"})
        cls->add_attribute(name, OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    return cls;
}

TEST_F(OfObjectsTest, InstancingKeepsDifferingLocalValuesAndLocalisingKeepsWhatIsNotDefault)
{
    valued_class(classes());
    OfObject* source = add("source", "Valued");
    OfObject* object = add("object", "Valued");
    source->get_attribute("x")->set_double(1.0);
    source->get_attribute("y")->set_double(2.0);
    object->get_attribute("x")->set_double(5.0);  // local and different: kept
    object->get_attribute("y")->set_double(2.0);  // local but equal: follows the source
    ASSERT_TRUE(object->make_instance(*source));
    EXPECT_DOUBLE_EQ(object->get_attribute("x")->get_double(), 5.0);
    EXPECT_TRUE(object->get_attribute("x")->is_local());
    EXPECT_FALSE(object->get_attribute("y")->is_local());
    // Changing both values on the source afterwards tells the two cases apart: y follows to 7, x
    // stays at 5 because its local value differed when the link was made.
    source->get_attribute("y")->set_double(7.0);
    source->get_attribute("x")->set_double(8.0);
    EXPECT_DOUBLE_EQ(object->get_attribute("y")->get_double(), 7.0);
    EXPECT_DOUBLE_EQ(object->get_attribute("x")->get_double(), 5.0);

    // Back to the prototype: values read from the source stay, defaults follow.
    ASSERT_TRUE(object->make_local());
    // Changed after the detachment, so a y that still followed the source would now read 9 instead
    // of 7.
    source->get_attribute("y")->set_double(9.0);
    EXPECT_DOUBLE_EQ(object->get_attribute("y")->get_double(), 7.0);
    EXPECT_DOUBLE_EQ(object->get_attribute("x")->get_double(), 5.0);
    // z was not set on either side. It goes back to following the prototype rather than being
    // frozen as a local 0.0.
    EXPECT_FALSE(object->get_attribute("z")->is_local());
    EXPECT_DOUBLE_EQ(object->get_attribute("z")->get_double(), 0.0);
}

// Made local, an instance keeps each custom attribute its source gave it as
// a local attribute of its own, with the value it read, whether the source
// set one or not (its share is never the prototype's): it is saved with the
// object's custom attributes and no longer follows the source, which may go.
TEST_F(OfObjectsTest, LocalisingAnInstanceKeepsTheCustomAttributesItGainedAsLocalOnes)
{
    valued_class(classes());
    const struct {
        const char* what;
        bool set;  // the source sets a value (else it keeps the declaration's)
        double value;
        bool chain;  // the source is an instance that gained the attribute in turn
    } cases[] = {{"a value set on the source", true, 4.0, false},
                 {"the declaration's default", false, 0.0, false},
                 {"through a source that is an instance", true, 4.0, true},
                 {"through a source that is an instance, at the default", false, 0.0, true}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OfObject* first = add(("first" + std::to_string(n)).c_str(), "Valued");
        OfAttr* gain = first->add_attribute("gain", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE,
                                            OfAttr::VISUAL_HINT_DEFAULT, "General");
        ASSERT_TRUE(gain);
        if (c.set) gain->set_double(c.value);
        // With chain set the object follows an instance of first, so the attribute reaches it in
        // two steps; otherwise first itself is the source.
        OfObject* source =
            c.chain ? factory().get_root().add_instance(*first, ("source" + std::to_string(n)).c_str(), 0, 0) : first;
        ASSERT_TRUE(source);
        OfObject* object = factory().get_root().add_instance(*source, ("object" + std::to_string(n)).c_str(), 0, 0);
        ASSERT_TRUE(object);
        // An instance of the object follows it through the change.
        OfObject* follower = factory().get_root().add_instance(*object, ("follower" + std::to_string(n++)).c_str(), 0, 0);
        ASSERT_TRUE(follower);
        // The pointer is kept to show that localising turns the existing attribute into a local
        // one and does not replace it, which would leave holders of the pointer with a dead
        // object.
        OfAttr* mirror = object->get_attribute("gain");
        ASSERT_TRUE(mirror);
        EXPECT_FALSE(mirror->is_local());
        EXPECT_FALSE(object->has_local_attrs());
        ASSERT_TRUE(object->make_local());
        ASSERT_EQ(object->attribute_exists("gain"), mirror);
        EXPECT_TRUE(mirror->is_local());
        // An attribute that is its own source has no one left to read from. This is what tells it
        // from one that merely went back to its prototype.
        EXPECT_EQ(mirror->get_source(), mirror);
        EXPECT_TRUE(object->has_local_attrs());
        CoreString text;
        // The copy buffer is the object written as text. A value that counts as following
        // something would be missing there, so finding "value 4.0" or "value 0.0" shows that it is
        // stored with the object.
        ASSERT_TRUE(factory().get_copy_buffer(text, CoreVector<CoreString>{object->get_full_name()}, nullptr, false));
        EXPECT_NE(std::string(text.get_data()).find("double \"gain\" { value " + std::string(c.set ? "4.0" : "0.0")),
                  std::string::npos)
            << text.get_data();
        // First a new value on the old source, then its removal, which takes its instances along.
        // The object must show neither: it exists and still reads the value from the time it was
        // made local.
        gain->set_double(9.0);
        factory().remove_object(*first);
        ASSERT_EQ(factory().object_exists(object->get_full_name()), object);
        ASSERT_EQ(object->attribute_exists("gain"), mirror);
        EXPECT_DOUBLE_EQ(mirror->get_double(), c.value);
        // The follower was linked to the object, not to the old source, so it survives too and
        // takes its values from the object, as the change to 2.0 confirms.
        ASSERT_EQ(follower->get_source(), object);
        OfAttr* followed = follower->attribute_exists("gain");
        ASSERT_TRUE(followed);
        EXPECT_FALSE(followed->is_local());
        EXPECT_DOUBLE_EQ(followed->get_double(), c.value);
        mirror->set_double(2.0);
        EXPECT_DOUBLE_EQ(followed->get_double(), 2.0);
    }
}

TEST_F(OfObjectsTest, ResettingAttributesLeavesCustomAttributesAlone)
{
    valued_class(classes());
    OfObject* object = add("object", "Valued");
    object->get_attribute("x")->set_double(3.0);
    OfAttr* custom = object->add_attribute("custom", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE,
                                           OfAttr::VISUAL_HINT_DEFAULT, "General");
    custom->set_double(4.0);
    // Puts the attributes declared by the class back to the prototype's values. A custom attribute
    // has no declaration in the class to go back to, so its 4.0 stays.
    object->reset_attributes();
    EXPECT_DOUBLE_EQ(object->get_attribute("x")->get_double(), 0.0);
    EXPECT_FALSE(object->get_attribute("x")->is_local());
    EXPECT_DOUBLE_EQ(custom->get_double(), 4.0);

    // During an evaluation of the protected object it waits for the flush.
    object->get_attribute("x")->set_double(3.0);
    app.set_evaluating(true);
    object->protect(true);
    object->reset_attributes();
    object->protect(false);
    app.set_evaluating(false);
    // Protection and evaluation have ended by now, but ending them replays nothing; the reset
    // happens in the flush.
    EXPECT_DOUBLE_EQ(object->get_attribute("x")->get_double(), 3.0);
    factory().flush();
    EXPECT_DOUBLE_EQ(object->get_attribute("x")->get_double(), 0.0);
}

// Removal is announced for items in general, so the item is asked for here and not the last event
// object.
void remove_listener(OfContext& context, const EventObject::EventInfo& info, void*)
{
    OfItem* item = context.get_last_event_item();
    if (g_log && item) g_log->push_back(std::string(info.get_name().get_data()) + ":" + item->get_name().get_data());
}

TEST_F(OfObjectsTest, EmbeddedObjectsRemovedByPathAreAnnouncedAndTheirInstancesKeepTheirValues)
{
    valued_class(classes());
    OfObject* holder = add("holder");
    OfObject* inner = holder->add_embedded_object("inner", "Valued", nullptr);
    OfObject* follower = add("follower", "Valued");
    // An ordinary object that follows an embedded one. It shows what becomes of instances when
    // their source is removed from inside another object.
    ASSERT_TRUE(inner && follower->make_instance(*inner));
    inner->get_attribute("x")->set_double(6.0);
    OfContext& context = *holder->get_context();
    EventObject::connect<OfContext>(context, "EVT_ID_OF_REMOVE_OBJECT", &remove_listener, nullptr);
    log.clear();
    factory().remove_item(inner->get_full_name());
    EventObject::disconnect<OfContext>(context, "EVT_ID_OF_REMOVE_OBJECT", &remove_listener, nullptr);
    EXPECT_EQ(holder->get_embedded_object_count(), 0u);
    EXPECT_EQ(log, std::vector<std::string>{"EVT_ID_OF_REMOVE_OBJECT:inner"});
    // Here the instance survives and keeps the 6.0 as its own, unlike the instances of an object
    // removed by remove_object(), which go with their source.
    EXPECT_FALSE(follower->is_instance());
    EXPECT_DOUBLE_EQ(follower->get_attribute("x")->get_double(), 6.0);
}

TEST_F(OfObjectsTest, ClassNamesAddedToAnObjectAttributeBecomeNamedEmbeddedObjects)
{
    OfObject* holder = add("holder");
    OfAttr* kids = holder->add_attribute("kids", OfAttr::TYPE_OBJECT, OfAttr::CONTAINER_LIST,
                                         OfAttr::VISUAL_HINT_DEFAULT, "General");
    CoreArray<CoreString> filters(1);
    // Decides what add_string() accepts: names of this class or of a kind of it are turned into
    // objects, others are passed over without a value.
    filters[0] = "Thing";
    kids->set_object_filters(filters, nullptr);
    OfObject* model = add("model");
    model->set_private(true);

    kids->add_string("Thing", "first", nullptr);
    kids->add_string("Other", "skipped", nullptr);  // not a kind of the filter's class
    // The extra path names an object to model the new one on. The model is private, which is how
    // the checks below recognise that its flags were taken over.
    kids->add_string("Thing", "second", model->get_full_name(), nullptr);
    ASSERT_EQ(kids->get_value_count(), 2u);
    OfObject* first = kids->get_object(0);
    OfObject* second = kids->get_object(1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->get_name(), "first");
    EXPECT_EQ(first->get_parent(), holder);
    EXPECT_EQ(first->get_parent_attribute(), kids);
    // "Other" was skipped without leaving a gap, so the second object made has index 1, and each
    // object knows the attribute and the index that hold it.
    EXPECT_EQ(second->get_parent_attribute_index(), 1u);
    EXPECT_FALSE(first->is_private());
    EXPECT_TRUE(second->is_private());  // the model's flags
    EXPECT_EQ(holder->get_embedded_object_count(), 2u);

    // Names default to the attribute's; a call during an evaluation replays with its names.
    app.set_evaluating(true);
    holder->protect(true);
    // Two arrays read in step: the class at an index goes with the name at the same index. Both
    // are local to the test, yet the replay after the flush must still have the names.
    CoreArray<CoreString> classes_(2), names(2);
    classes_[0] = classes_[1] = "Thing";
    names[0] = "third";
    names[1] = "fourth";
    kids->add_string(classes_, names, nullptr);
    EXPECT_EQ(kids->get_value_count(), 2u);
    holder->protect(false);
    app.set_evaluating(false);
    factory().flush();
    ASSERT_EQ(kids->get_value_count(), 4u);
    EXPECT_EQ(kids->get_object(3)->get_name(), "fourth");
    // Without a name the object is called after the attribute that holds it.
    kids->add_string("Thing", nullptr);
    ASSERT_EQ(kids->get_value_count(), 5u);
    EXPECT_EQ(kids->get_object(4)->get_name(), "kids");
}

// An embedded object removed by name takes its value with it, however the
// value was made: by name, or by growing the attribute.
TEST_F(OfObjectsTest, RemovingAnEmbeddedValueObjectRemovesItsValue)
{
    const struct {
        const char* how;
        // How the two values come about. Growing the count makes the embedded objects by itself,
        // with generated names; the other way names them.
        std::function<void(OfAttr&)> fill;
    } cases[] = {
        {"grown", [](OfAttr& kids) { kids.set_value_count(2, nullptr); }},
        {"named", [](OfAttr& kids) {
             kids.add_string("Thing", "first", nullptr);
             kids.add_string("Thing", "second", nullptr);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        OfObject* holder = add(c.how);
        OfAttr* kids = holder->add_attribute("kids", OfAttr::TYPE_OBJECT, OfAttr::CONTAINER_LIST,
                                             OfAttr::VISUAL_HINT_DEFAULT, "General");
        CoreArray<CoreString> filters(1);
        filters[0] = "Thing";
        kids->set_object_filters(filters, nullptr);
        c.fill(*kids);
        ASSERT_EQ(kids->get_value_count(), 2u);
        OfObject* first = kids->get_object(0);
        OfObject* second = kids->get_object(1);
        ASSERT_TRUE(first && second);
        ASSERT_NE(first, second);
        // Taken as a copy before the removal, because second may be gone or renamed afterwards if
        // the wrong object were removed.
        const CoreString second_name = second->get_name();
        holder->remove_embedded_object(first->get_name());
        ASSERT_EQ(holder->get_embedded_object_count(), 1u);
        ASSERT_EQ(kids->get_value_count(), 1u);
        // The list of embedded objects and the values of the attribute must agree again. The
        // survivor was value 1 and has to know that it is value 0 now.
        EXPECT_EQ(kids->get_object(0), holder->get_embedded_object(0u));
        EXPECT_EQ(kids->get_object(0)->get_name(), second_name);
        EXPECT_EQ(kids->get_object(0)->get_parent_attribute_index(), 0u);
    }
}

// An object's text is its entry written one level in: the group's lines
// indented by four spaces.
TEST_F(OfObjectsTest, AsStringWritesTheEntryOneLevelIn)
{
    OfObject* object = add("written");
    object->add_attribute("size", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "General")
        ->set_double(2.5);
    // The caller owns the entry that serialize() returns, hence the unique_ptr.
    std::unique_ptr<ParserEntry> entry(object->serialize(OfSerialOptions::get_default()));
    ASSERT_TRUE(entry);
    CoreString level_one;
    entry->get_text(level_one, true, 1);
    const CoreString text = object->get_as_string(OfSerialOptions::get_default());
    EXPECT_EQ(text, level_one);
    // The name of the class opens the text without an indent and the closing brace ends it without
    // one or a newline; the four spaces apply to the lines between.
    EXPECT_TRUE(text.begins_with("Thing {\n    name \"written\"\n")) << text.get_data();
    EXPECT_NE(text.find("\n    custom_attributes {\n        attribute_group \"General\" {\n"), CoreBasicString::npos)
        << text.get_data();
    EXPECT_TRUE(text.ends_with("\n}")) << text.get_data();
}

// Custom attributes declared in groups taken in turn are written group by
// group, the groups in the order first declared, each with its attributes in
// their order: for a few groups and for many.
TEST_F(OfObjectsTest, CustomAttributesAreWrittenByTheirGroupsInOrder)
{
    for (const unsigned int group_count : {1u, 3u, 8u, 9u, 12u, 30u}) {
        SCOPED_TRACE("groups " + std::to_string(group_count));
        OfObject* object = add(("grouped_" + std::to_string(group_count)).c_str());
        std::vector<std::vector<std::string>> expected(group_count);
        // The group number runs through all groups once per block of group_count attributes,
        // shifted by one from block to block. For three groups it gives 0 1 2, 1 2 0, 2 0 1, so g0
        // gets a0, a5 and a7. This holds because 7 shares no factor with the counts used.
        for (unsigned int i = 0; i < 3 * group_count; ++i) {
            // Groups in a scrambled order, each taken three times.
            const unsigned int g = (i * 7 + i / group_count) % group_count;
            const std::string name = "a" + std::to_string(i);
            object->add_attribute(name.c_str(), OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT,
                                  ("g" + std::to_string(g)).c_str())
                ->set_long(static_cast<int32_t>(i));
            expected[g].push_back(name);
        }
        // Repeats the formula from above to find the order in which the groups first appear. The
        // two must stay the same, or the text expected would not fit the object.
        std::vector<unsigned int> first_seen;
        for (unsigned int i = 0; i < 3 * group_count; ++i) {
            const unsigned int g = (i * 7 + i / group_count) % group_count;
            if (std::find(first_seen.begin(), first_seen.end(), g) == first_seen.end()) first_seen.push_back(g);
        }
        std::string want = "\n    custom_attributes {\n";
        for (const unsigned int g : first_seen) {
            want += "        attribute_group \"g" + std::to_string(g) + "\" {\n";
            for (const std::string& name : expected[g]) {
                // The number in the name is also the value that was set, so "a5" is expected with
                // the value 5.
                const unsigned int i = static_cast<unsigned int>(std::stoul(name.substr(1)));
                want += "            long \"" + name + "\" { value " + std::to_string(i) + " }\n";
            }
            want += "        }\n";
        }
        want += "    }\n";
        const CoreString text = object->get_as_string(OfSerialOptions::get_default());
        EXPECT_NE(std::string(text.get_data()).find(want), std::string::npos) << want << "\n" << text.get_data();
    }
}

// A custom declaration of plain settings is written on one line; one whose
// settings hold a group keeps a line an entry; both read back the same.
TEST_F(OfObjectsTest, CustomDeclarationsOfPlainSettingsAreWrittenOnOneLine)
{
    OfObject* object = add("written");
    object->add_attribute("size", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "General")
        ->set_double(2.5);
    // Quotes inside the text check that the one-line form escapes them, and the copy read back
    // further down that they are restored.
    object->add_attribute("note", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "General")
        ->set_string("a \"b\"");
    OfAttr* tagged =
        object->add_attribute("tagged", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "General");
    tagged->set_long(3);
    // Settings that contain an entry of their own. They make the declaration of tagged too
    // structured for one line, while size and note hold nothing but a value.
    ParserEntry semantic(CoreString("osl_semantic"), ParserEntry::TYPE_IDENTIFIER, 0, 0);
    semantic.add_string("color");
    tagged->add_settings("osl", semantic, nullptr);
    const CoreString text = object->get_as_string(OfSerialOptions::get_default());
    for (const char* line : {"\n            double \"size\" { value 2.5 }\n",
                             "\n            string \"note\" { value \"a \\\"b\\\"\" }\n",
                             "\n            long \"tagged\" {\n                value 3\n                settings {\n"})
        EXPECT_NE(text.find(line), CoreBasicString::npos) << line << "\n" << text.get_data();

    // The braces matter: with round ones the line would declare a function and not a group.
    ParserGroup read{CoreString()};
    ASSERT_TRUE(read.set_text(text, default_parser_serial_version, nullptr));
    ASSERT_EQ(read.get_entry_count(), 1u);
    OfObject* copy = add("copy");
    ASSERT_TRUE(copy->deserialize(*read.get_entry(0), OfSerialOptions::get_default()));
    ASSERT_TRUE(copy->attribute_exists("size") && copy->attribute_exists("note") && copy->attribute_exists("tagged"));
    EXPECT_EQ(copy->attribute_exists("size")->get_double(), 2.5);
    EXPECT_EQ(copy->attribute_exists("note")->get_string(), "a \"b\"");
    EXPECT_EQ(copy->attribute_exists("tagged")->get_long(), 3);
    const CoreString again = copy->get_as_string(OfSerialOptions::get_default());
    // Compared from the custom attributes on, since the two objects differ in the name written
    // before them.
    EXPECT_EQ(again.sub_string(again.find("custom_attributes")), text.sub_string(text.find("custom_attributes")));
}

// A payload without content; the test is about which object is shared, not what is in it.
class BlobData : public ResourceData {};

TEST(OfObjectResourcesTest, AnInstanceSharesItsSourcesResourcesAndColourTag)
{
    OfTestApp app;
    // Declared after app and so destroyed before it. The factory must have let go of it by then,
    // which the last lines of the test see to.
    ResourceManager manager(app);
    OfObjectFactory& factory = app.get_factory();
    factory.set_resource_manager(&manager);
    OfClass* cls = factory.get_classes().add("Meshy", "", 0);
    static ModuleObjectCallbacks callbacks;
    callbacks.create_module = &ModuleObjectCallbacks::create_module_of<ModuleObject>;
    callbacks.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    cls->set_callbacks(callbacks);
    OfContext& scene = *factory.get_root().add_context("scene", nullptr);
    OfObject* source = scene.add_object("mesh", "Meshy", 0, 0);
    // Called for its effect, before the module is reached through get_module_base() and
    // dereferenced.
    source->get_module();
    OfModule& from = *source->get_module_base();
    // The resources are stored under the ids 3 and 8, which are not their positions. The copy must
    // have the same ids at positions 0 and 1.
    ResourceData* geometry = from.set_resource_data(3, new BlobData(), "mesh_geometry");
    from.set_resource_data(8, new BlobData(), "mesh_bounds");
    source->set_colortag("red");

    OfObject* copy = scene.add_instance(*source, "copy", 0, 0);
    ASSERT_NE(copy, nullptr);
    const OfModule& to = *copy->get_module_base();
    ASSERT_EQ(to.get_project_resource_count(), 2u);
    EXPECT_EQ(to.get_project_resource_id(0), 3);
    EXPECT_EQ(to.get_project_resource_id(1), 8);
    // The copy holds the very resource of its source, not a second one with equal data, so the
    // manager counts two requesters for it.
    EXPECT_EQ(to.get_project_resource(0), from.get_project_resource(0));  // one resource, one data
    EXPECT_EQ(to.get_project_resource(0)->get_data(), geometry);
    EXPECT_EQ(manager.resource_exists("mesh_geometry")->get_requester_count(), 2u);
    EXPECT_EQ(copy->get_colortag(), "red");

    // Made from the class alone, an object has nothing to share.
    OfObject* plain = scene.add_object("plain", "Meshy", 0, 0);
    EXPECT_EQ(plain->get_module()->get_project_resource_count(), 0u);
    EXPECT_TRUE(plain->get_colortag().is_empty());

    // Removing the copy gives back its share alone: the count drops from two to one and the source
    // keeps its resource.
    scene.remove_object(*copy, true);
    EXPECT_EQ(manager.resource_exists("mesh_geometry")->get_requester_count(), 1u);
    // The objects go first, while the manager is still known to the factory and can take their
    // resources back; after that it is detached.
    factory.remove_all_objects();
    factory.set_resource_manager(nullptr);
}

class HintingModule : public ModuleObject {
public:
    // Marks the presets at odd positions, so three presets give false, true, false. A pattern that
    // differs between neighbours shows both that the module was asked and that the order was kept.
    void get_attr_preset_hints(CoreArray<bool>& hints, const OfAttr& attr) override
    {
        hints.set_count(attr.get_preset_count());
        for (unsigned int i = 0; i < hints.get_count(); ++i) hints[i] = i % 2 == 1;
    }
};

// Builds the candidate from the object and the attribute it is given, "o.tags" in the test, so the
// result proves that the callback received the object's own attribute and not the one declared in
// the class.
void tag_candidates(const OfObject& object, const OfAttr& attr, CoreVector<CoreString>& candidates,
                    CoreArray<bool>& hints)
{
    candidates.add(object.get_name() + "." + attr.get_name());
    hints.set_count(1);
    hints[0] = true;
}

TEST_F(OfObjectsTest, PresetHintsAndTagCandidatesComeFromTheModule)
{
    OfClass* cls = classes().add("Hinted", "", 0);
    static ModuleObjectCallbacks callbacks;
    callbacks.create_module = &ModuleObjectCallbacks::create_module_of<HintingModule>;
    callbacks.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    cls->set_callbacks(callbacks);
    OfAttr* mode = cls->add_attribute("mode", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_ENUM, "");
    OfAttr* tags = cls->add_attribute("tags", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_TAG, "");
    OfEnum* e = factory().add_enum("hinted_modes", 0);
    e->add_value("low", 0);
    e->add_value("mid", 1);
    e->add_value("high", 2);
    // Ties the attribute to the enum by name. Its three values become the attribute's presets,
    // which is where the module's hints get their count from.
    mode->set_enum_type("hinted_modes");
    tags->set_tag_candidate_callback(&tag_candidates);
    OfObject* object = add("o", "Hinted");

    CoreArray<bool> hints;
    object->get_attribute("mode")->get_preset_hints(hints);
    EXPECT_EQ(std::vector<bool>(hints.begin(), hints.end()), (std::vector<bool>{false, true, false}));

    CoreVector<CoreString> candidates;
    hints.clear();
    // This attribute has no candidate callback, so the names of its enum values are offered, with
    // one hint for each.
    object->get_attribute("mode")->get_tag_candidates(candidates, hints);
    EXPECT_EQ(std::vector<CoreString>(candidates.begin(), candidates.end()),
              (std::vector<CoreString>{"low", "mid", "high"}));
    EXPECT_EQ(hints.get_count(), 3u);
    // The callback appends to the list it is given, so the enum's names have to be removed first.
    // The hints it sizes itself, from three down to one.
    candidates.remove_all();
    object->get_attribute("tags")->get_tag_candidates(candidates, hints);
    EXPECT_EQ(std::vector<CoreString>(candidates.begin(), candidates.end()), (std::vector<CoreString>{"o.tags"}));
    EXPECT_EQ(std::vector<bool>(hints.begin(), hints.end()), (std::vector<bool>{true}));
}

} // namespace
