// Expressions on attribute values: compiling and evaluating, bindings that
// re-evaluate them when what they read changes, renames and removals, cycles,
// the framework functions, legacy texts, shading variables and textures.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "qd_animation/anim_f_curve.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_callbacks.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_expression.h"
#include "qd_of/of_object.h"
#include "qd_of/of_time.h"
#include "qd_of/private/of_expression_state.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_of/testing/of_test_print.h"
#include "qd_shading_vars/shading_variable_register.h"

using OfExpression::Binding;
using OfExpression::BindingData;

namespace {

// Sets up two objects, "a" and "b", of one class in the default context. Class declarations are
// shared and values belong to each object, so most tests let an expression on b read a.
class OfExpressionTest : public ::testing::Test {
protected:
    OfExpressionTest()
    {
        // Connected before the first object exists, so that later changes, renames and removals
        // reach the expressions that read them.
        app.connect_expression_bindings();
        cls = factory().get_classes().add_from_cid("class \"Node\"");
        cls->add_attribute("x", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("y", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("pos", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("label", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("path", OfAttr::TYPE_FILE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("color", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("input", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        // Set on the class, so each object's "color" may take a texture or a shading variable. The
        // other attributes are left without this, which the texture test uses for its refused
        // case.
        cls->get_attribute("color")->set_texturable(true);
        cls->get_attribute("color")->enable_shading_variable(true);
        a = add("a");
        b = add("b");
        // "pos" is an array, and the tests that write and read it as a vector need its three
        // values to be there.
        b->get_attribute("pos")->set_value_count(3, nullptr);
    }
    OfObjectFactory& factory() { return app.get_factory(); }
    OfObject* add(const char* name) { return factory().get_default().add_object(name, "Node", 0, 0); }
    OfAttr& attr(OfObject* object, const char* name) { return *object->get_attribute(name); }
    // What the host's loop does after changes.
    void process() { app.process_expressions(); }

    OfTestApp app;
    OfClass* cls = nullptr;
    OfObject* a = nullptr;
    OfObject* b = nullptr;
};

TEST_F(OfExpressionTest, AValueFollowsTheAttributesItsExpressionReads)
{
    attr(a, "x").set_double(3.0);
    // The first path is absolute. The second, "y", is looked up on the object that holds the
    // expression, here b, so the value is 3 * 2 + 0 = 6.
    attr(b, "x").set_expression("get_double(\"project://default/a.x\") * 2 + get_double(\"y\")", 0, true, nullptr);
    EXPECT_DOUBLE_EQ(attr(b, "x").get_double(), 6.0);  // evaluated at once
    attr(a, "x").set_double(5.0);
    EXPECT_DOUBLE_EQ(attr(b, "x").get_double(), 6.0);  // queued until processed
    process();
    EXPECT_DOUBLE_EQ(attr(b, "x").get_double(), 10.0);
    attr(b, "y").set_double(1.0);  // a relative path: the same object
    process();
    EXPECT_DOUBLE_EQ(attr(b, "x").get_double(), 11.0);

    // A chain: c reads b, which reads a.
    OfObject* c = add("c");
    // The path "b.x" is found from c's own context. b.x is 5 * 2 + 1 = 11 at this point, so c.x
    // starts at 12.
    attr(c, "x").set_expression("get_double(\"b.x\") + 1", 0, true, nullptr);
    EXPECT_DOUBLE_EQ(attr(c, "x").get_double(), 12.0);
    attr(a, "x").set_double(0.0);
    // One pass settles the whole chain: b.x becomes 0 * 2 + 1 = 1, which in turn queues c.x, and
    // that becomes 2.
    process();
    EXPECT_DOUBLE_EQ(attr(c, "x").get_double(), 2.0);

    // Removing the expression stops the drive.
    attr(b, "x").set_expression("", 0, true, nullptr);
    EXPECT_FALSE(attr(b, "x").is_expression_bound(0));
    attr(a, "x").set_double(9.0);
    // The attribute keeps the last result, 1. Were the expression still bound, it would give 9 * 2
    // + 1 = 19.
    process();
    EXPECT_DOUBLE_EQ(attr(b, "x").get_double(), 1.0);
}

// What one listener heard of a result: the event, the changing attribute,
// and for a change its indices and flags.
std::vector<std::string>* g_heard = nullptr;

// Builds the line the tests compare. An object without a changing attribute, as for the dirtiness
// event, gives just the place and the event's name; otherwise the attribute, each changed index
// and the flags follow.
std::string heard_line(const char* where, const EventObject::EventInfo& info, const OfObject* object)
{
    std::string line = std::string(where) + " " + info.get_name().get_data();
    const OfAttr* changing = object ? object->get_changing_attr() : nullptr;
    if (!changing) return line;
    line += std::string(" ") + changing->get_name().get_data();
    const OfAttrEvent& event = changing->get_event_info();
    for (const unsigned int index : event.m_indices) line += " [" + std::to_string(index) + "]";
    return line + " flags " + std::to_string(event.m_flags);
}
// The three event recorders are connected without user data and write to g_heard instead. While
// that is null they do nothing, so a recorder that is still connected outside a test's recording
// is harmless.
void record_object(OfObject& object, const EventObject::EventInfo& info, void*)
{
    if (g_heard) g_heard->push_back(heard_line("object", info, &object));
}
void record_context(OfContext& context, const EventObject::EventInfo& info, void*)
{
    if (g_heard) g_heard->push_back(heard_line("context", info, context.get_last_event_object()));
}
void record_factory(OfObjectFactory& factory, const EventObject::EventInfo& info, void*)
{
    if (g_heard) g_heard->push_back(heard_line("factory", info, factory.get_last_event_object()));
}
// Called through the class's callbacks and not as an event, so there is no event name to record.
// The dirtiness comes by reference, and this recorder reads it without changing it.
void record_class(OfObject&, const OfAttr& attr, int& dirtiness, const int& flags)
{
    if (g_heard)
        g_heard->push_back(std::string("class ") + attr.get_name().get_data() + " dirtiness " + std::to_string(dirtiness) +
                           " flags " + std::to_string(flags));
}

// Runs one expression once for each kind of listener and compares the stored value, the dirtiness,
// the keyables and the lines heard. A change to how results are announced has to keep all of these
// alike, whether somebody listens or not.
TEST_F(OfExpressionTest, AResultChangesTheObjectAlikeWhoeverListens)
{
    // Whether nothing, or one listener of any kind, hears the result: the
    // value, the object's dirtiness and the keyable values come
    // out the same, and a listener hears the change, then the dirtiness.
    enum Place { NOBODY, OBJECT, CONTEXT, FACTORY, CLASS, ANIMATABLE, READER };
    const char* const change = "EVT_ID_OF_OBJECT_ATTR_CHANGE";
    const char* const dirtiness = "EVT_ID_OF_OBJECT_DIRTINESS";
    OfClass* called = factory().get_classes().add_from_cid("class \"Called\"");
    called->add_attribute("x", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    called->add_attribute("y", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    static OfClassCallbacks callbacks;  // outlives the objects of the fixture
    callbacks.on_attribute_change = &record_class;
    called->set_callbacks(callbacks);
    const std::string indirect = std::to_string(OfAttrEvent::EVENT_FLAG_INDIRECT);
    const std::string all = std::to_string(OfAttr::DIRTINESS_ALL);
    // An object, context or factory listener hears two events, the change at index 0 and then the
    // dirtiness. The class callback is called once, with flags 0. The last two cases connect no
    // recorder; they check keyables and a second expression reading the result.
    const struct {
        Place place;
        std::vector<std::string> heard;
    } cases[] = {
        {NOBODY, {}},
        {OBJECT, {std::string("object ") + change + " y [0] flags " + indirect, std::string("object ") + dirtiness}},
        {CONTEXT, {std::string("context ") + change + " y [0] flags " + indirect, std::string("context ") + dirtiness}},
        {FACTORY, {std::string("factory ") + change + " y [0] flags " + indirect, std::string("factory ") + dirtiness}},
        {CLASS, {"class y dirtiness " + all + " flags 0"}},
        {ANIMATABLE, {}},
        {READER, {}},
    };
    std::vector<std::string> heard;
    g_heard = &heard;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        OfObject* object =
            factory().get_default().add_object(("r" + std::to_string(n++)).c_str(), c.place == CLASS ? "Called" : "Node", 0, 0);
        ASSERT_TRUE(object);
        OfAttr& x = attr(object, "x");
        OfAttr& y = attr(object, "y");
        if (c.place == ANIMATABLE) y.set_animatable(true);
        // A square, so that 2 and -2 both give 5. The second half of the loop uses this to run the
        // expression again with an unchanged result.
        y.set_expression("get_double(\"x\") * get_double(\"x\") + 1", 0, true, nullptr);
        OfObject* reader = nullptr;
        if (c.place == READER) {
            reader = add(("reader" + std::to_string(n)).c_str());
            // The reader names the object by its full path, so its value is the new result plus
            // one: 5 + 1 = 6.
            const std::string text = "get_double(\"" + std::string(object->get_full_name().get_data()) + ".y\") + 1";
            attr(reader, "y").set_expression(text.c_str(), 0, true, nullptr);
        }
        OfContext& context = *object->get_context();
        for (const char* name : {change, dirtiness}) {
            if (c.place == OBJECT) EventObject::connect(*object, name, &record_object, nullptr);
            if (c.place == CONTEXT) EventObject::connect(context, name, &record_context, nullptr);
            if (c.place == FACTORY) EventObject::connect(factory(), name, &record_factory, nullptr);
        }
        x.set_double(2.0);
        // Writing x has itself marked the object dirty and may have recorded lines. Dirtiness,
        // keyables and lines are cleared here, so that what is checked below comes from the pass
        // alone.
        object->set_dirtiness(0, 0);
        factory().clear_keyables();
        heard.clear();
        process();
        EXPECT_DOUBLE_EQ(y.get_double(), 5.0);
        EXPECT_EQ(heard, c.heard);
        // The object keeps its dirtiness in 16 bits, so the attribute's wider value is cut to its
        // low 16 bits before the comparison.
        EXPECT_EQ(object->get_dirtiness(), static_cast<int16_t>(y.get_output_dirtiness() & 0xffff));
        EXPECT_EQ(object->get_dirtiness_flags(), 0);
        const auto& keyables = factory().get_keyables();
        // Only a result on an animatable attribute is offered for keying, as one entry naming y
        // with its single index.
        if (c.place == ANIMATABLE) {
            ASSERT_EQ(keyables.get_count(), 1u);
            EXPECT_EQ(keyables[0].attr, &y);
            EXPECT_EQ(keyables[0].indices.get_count(), 1u);
        } else {
            EXPECT_TRUE(keyables.is_empty());
        }
        if (reader) {
            EXPECT_DOUBLE_EQ(attr(reader, "y").get_double(), 6.0);
        }

        // The same result again announces and changes nothing.
        object->set_dirtiness(0, 0);
        x.set_double(-2.0);
        // The write to x made the object dirty again, so this is reset once more; a 0 after the
        // pass then shows that the equal result did not touch it.
        object->set_dirtiness(0, 0);
        heard.clear();
        process();
        EXPECT_DOUBLE_EQ(y.get_double(), 5.0);
        EXPECT_TRUE(heard.empty());
        EXPECT_EQ(object->get_dirtiness(), 0);
        // The context and the factory are shared by all rounds, so a recorder left connected would
        // add its lines to the next case.
        for (const char* name : {change, dirtiness}) {
            if (c.place == OBJECT) EventObject::disconnect(*object, name, &record_object, nullptr);
            if (c.place == CONTEXT) EventObject::disconnect(context, name, &record_context, nullptr);
            if (c.place == FACTORY) EventObject::disconnect(factory(), name, &record_factory, nullptr);
        }
    }
    // Points at a local vector, so it has to be cleared before that vector goes.
    g_heard = nullptr;
}

// A listener that, hearing a result, starts listening to the context or
// the factory.
struct Connector {
    OfAttr* earlier = nullptr;  // a result stored before this one
    bool on_factory = false;
    // Tells whether the earlier result was already in its attribute when the listener ran, which
    // shows that results are stored one by one and not held back until the pass ends.
    bool earlier_stored = false;
    bool connected = false;
};
void connect_listener(OfObject& object, const EventObject::EventInfo&, void* data)
{
    Connector& connector = *static_cast<Connector*>(data);
    const OfAttr* changing = object.get_changing_attr();
    // Writing x on the same object raises this event too, so only the change of y counts, and the
    // flag keeps the connection from being made twice.
    if (connector.connected || !changing || changing->get_name() != "y") return;
    connector.connected = true;
    // The quiet object's y is its x plus one, so 1 + 1 = 2 means its result is already stored.
    connector.earlier_stored = connector.earlier->get_double() == 2.0;
    if (connector.on_factory)
        EventObject::connect(object.get_factory(), "EVT_ID_OF_OBJECT_ATTR_CHANGE", &record_factory, nullptr);
    else
        EventObject::connect(*object.get_context(), "EVT_ID_OF_OBJECT_ATTR_CHANGE", &record_context, nullptr);
}

// Guards against deciding once, at the start of a pass, whether anybody listens: a listener that
// joins half-way has to hear the rest of the pass.
TEST_F(OfExpressionTest, AListenerConnectedDuringAPassHearsTheResultsAfter)
{
    // One pass: a result nobody hears, then one whose listener connects a
    // listener to the context or the factory, then a result in that context,
    // which it hears.
    for (const bool on_factory : {false, true}) {
        SCOPED_TRACE(on_factory ? "factory" : "context");
        const std::string n = on_factory ? "1" : "0";
        OfObject* quiet = add(("quiet" + n).c_str());
        OfObject* loud = add(("loud" + n).c_str());
        OfObject* after = add(("after" + n).c_str());
        attr(quiet, "y").set_expression("get_double(\"x\") + 1", 0, true, nullptr);
        attr(loud, "y").set_expression("get_double(\"x\") * 2", 0, true, nullptr);
        attr(after, "y").set_expression(("get_double(\"loud" + n + ".y\") + 1").c_str(), 0, true, nullptr);
        // Runs whatever setting the expressions has queued, so that the pass below holds only what
        // the two writes cause.
        process();
        Connector connector{&attr(quiet, "y"), on_factory};
        EventObject::connect(*loud, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &connect_listener, &connector);
        std::vector<std::string> heard;
        g_heard = &heard;
        // The queue runs the latest first.
        attr(loud, "x").set_double(2.0);
        attr(quiet, "x").set_double(1.0);
        process();
        g_heard = nullptr;
        if (on_factory)
            EventObject::disconnect(factory(), "EVT_ID_OF_OBJECT_ATTR_CHANGE", &record_factory, nullptr);
        else
            EventObject::disconnect(factory().get_default(), "EVT_ID_OF_OBJECT_ATTR_CHANGE", &record_context, nullptr);
        EXPECT_TRUE(connector.earlier_stored);
        // loud's y is 2 * 2 = 4, so the object after it gets 5.
        EXPECT_DOUBLE_EQ(attr(after, "y").get_double(), 5.0);
        // The loud result goes on to the listener just connected, then comes
        // the one after it.
        const std::string line = std::string(on_factory ? "factory" : "context") +
                                 " EVT_ID_OF_OBJECT_ATTR_CHANGE y [0] flags " +
                                 std::to_string(OfAttrEvent::EVENT_FLAG_INDIRECT);
        // Both lines read alike because both results are on an attribute named y at index 0: one
        // is loud's, the other that of the object after it. The quiet result is missing, as it was
        // stored before the listener was connected.
        EXPECT_EQ(heard, (std::vector<std::string>{line, line}));
    }
}

TEST_F(OfExpressionTest, APathReadAtEvaluationIsResolvedAgainWhenItChanges)
{
    attr(a, "x").set_double(3.0);
    attr(a, "y").set_double(7.0);
    attr(a, "label").set_string("project://default/a.x");
    OfAttr& reader = attr(b, "x");
    // The outer path is not a constant but the text of a.label, so it is known only when the
    // expression runs. With the label naming a.x, the value is 3 + 1 = 4.
    reader.set_expression("get_double(get_string(\"project://default/a.label\")) + 1", 0, true, nullptr);
    EXPECT_DOUBLE_EQ(reader.get_double(), 4.0);
    attr(a, "label").set_string("project://default/a.y");
    // The label's change runs the expression, which now binds a.y and gives 7 + 1 = 8.
    process();
    EXPECT_DOUBLE_EQ(reader.get_double(), 8.0);
    // It now follows the attribute the new path names, and no longer the old.
    attr(a, "y").set_double(9.0);
    process();
    EXPECT_DOUBLE_EQ(reader.get_double(), 10.0);
    attr(a, "x").set_double(5.0);
    // If the old binding to a.x were still used for the value, this would give 5 + 1 = 6 and not
    // 10.
    process();
    EXPECT_DOUBLE_EQ(reader.get_double(), 10.0);
}

TEST_F(OfExpressionTest, TheSameTextCompilesOnceAndADeactivatedOneReadsEmpty)
{
    OfAttr& x = attr(a, "x");
    std::vector<int> events;
    // Counts change events on the object. The "+" before the lambda turns it into a plain function
    // pointer, which is possible because it captures nothing and takes the vector through the user
    // pointer.
    EventObject::connect(
        *a, "EVT_ID_OF_OBJECT_ATTR_CHANGE",
        +[](EventObject&, const EventObject::EventInfo&, void* user) { static_cast<std::vector<int>*>(user)->push_back(0); },
        &events);
    x.set_expression("1 + 2", 0, true, nullptr);
    EXPECT_DOUBLE_EQ(x.get_double(), 3.0);
    const size_t after_first = events.size();
    x.set_expression("1 + 2", 0, true, nullptr);
    // Setting the text that is already bound raises no further event.
    EXPECT_EQ(events.size(), after_first);
    EXPECT_EQ(std::string(x.get_expression(0).get_data()), "1 + 2");
    x.activate_expression(false, 0, nullptr);
    // Switching an expression off keeps it bound, although its text then reads empty. So
    // is_expression_bound, and not an empty text, tells whether an expression exists.
    EXPECT_TRUE(x.is_expression_bound(0));
    EXPECT_TRUE(x.get_expression(0).is_empty());

    CoreLogCapture log;
    // y never had an expression, so there is nothing to switch on: the call logs the refusal and
    // binds nothing.
    attr(a, "y").activate_expression(true, 0, nullptr);
    EXPECT_TRUE(log.contains("Attribute 'project://default/a.y': can't enabled expression. Expression usage on value "
                             "(0) must have been activated first.\n",
                             1));
    EXPECT_FALSE(attr(a, "y").is_expression_bound(0));

    // Turning expressions off on the attribute drops them.
    x.enable_expression(false);
    EXPECT_FALSE(x.is_expression_bound(0));
    // With expressions turned off on the attribute, a new text is ignored until they are allowed
    // again.
    x.set_expression("4", 0, true, nullptr);
    EXPECT_FALSE(x.is_expression_bound(0));
}

// The reader finds what it reads by its path. When nothing answers to the path it reads 0 and
// warns, but keeps the name, so anything that later appears under that name is read again.
TEST_F(OfExpressionTest, ReadersFollowRenamesAndRemovalsOfWhatTheyRead)
{
    attr(a, "x").set_double(4.0);
    OfAttr& reader = attr(b, "x");
    reader.set_expression("get_double(\"project://default/a.x\")", 0, true, nullptr);
    ASSERT_DOUBLE_EQ(reader.get_double(), 4.0);

    CoreLogCapture log(2);
    // The reader does not follow the object to its new name: "a.x" no longer exists, so the value
    // falls from 4 to 0.
    factory().get_default().rename_object("a", "z");
    process();
    EXPECT_DOUBLE_EQ(reader.get_double(), 0.0);
    EXPECT_TRUE(log.contains("Expression bound on 'project://default/b.x[0]' is using an unknown attribute "
                             "'project://default/a.x' as the input parameter of 'get_double'.\n",
                             2));
    factory().get_default().rename_object("z", "a");
    // The old name is back, and the value 4 returns without the expression being set again.
    process();
    EXPECT_DOUBLE_EQ(reader.get_double(), 4.0);

    // The attribute goes: the reader binds by name and comes back with it.
    a->remove_attribute("x");
    process();
    EXPECT_DOUBLE_EQ(reader.get_double(), 0.0);
    // This is a new attribute under the old name, so a reader that had kept a pointer to the
    // removed one could not see its value 7.
    a->add_attribute("x", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "")->set_double(7.0);
    process();
    EXPECT_DOUBLE_EQ(reader.get_double(), 7.0);

    // The whole object goes.
    factory().remove_object(*a);
    // The fixture's pointer "a" is not used after this, as the object it named has been removed.
    process();
    EXPECT_DOUBLE_EQ(reader.get_double(), 0.0);
    EXPECT_FALSE(log.contains("cyclic"));
}

// Covers the two ways a cycle can run. In a pass the queue has to stop requeuing the same
// expressions, and at an explicit time the nested reads have to stop at an expression that is
// already being evaluated.
TEST_F(OfExpressionTest, ACycleOfExpressionsEndsAndIsReportedAtAnExplicitTime)
{
    attr(a, "x").set_expression("get_double(\"project://default/b.x\") + 1", 0, true, nullptr);
    attr(b, "x").set_expression("get_double(\"project://default/a.x\") + 1", 0, true, nullptr);
    attr(a, "y").set_double(1.0);
    attr(b, "x").set_double(10.0);  // a write by hand queues the readers
    process();                      // each expression runs once, then the loop ends
    const double ax = attr(a, "x").get_double(), bx = attr(b, "x").get_double();
    // Which of the two runs last depends on the queue. That one is one above the value it read, so
    // the difference is 1 in either order, and the test fixes only the difference.
    EXPECT_DOUBLE_EQ(std::fabs(ax - bx), 1.0);

    CoreLogCapture log(2);
    const double at = attr(a, "x").get_double_at(0.5, 0);
    // a.x asks b.x, which asks a.x again. That innermost read gives 0, so b.x is 1 and a.x is 2,
    // with one report for the whole chain.
    EXPECT_DOUBLE_EQ(at, 2.0);  // the inner read of a.x gives 0
    EXPECT_EQ(log.get_texts(2).size(), 1u);
    EXPECT_TRUE(log.contains("Expression bound on 'project://default/a.x[0]' introduces a cyclic dependency. Please fix.\n"));
    // Values are untouched by an evaluation at an explicit time.
    EXPECT_DOUBLE_EQ(attr(a, "x").get_double(), ax);

    // A self-reference is the same thing at once.
    OfObject* c = add("c");
    attr(c, "x").set_expression("get_double(\"x\") + 1", 0, true, nullptr);
    // The inner read of the same value gives 0, and adding 1 makes 1.
    EXPECT_DOUBLE_EQ(attr(c, "x").get_double_at(1.0, 0), 1.0);
    // In a pass its own result does not queue it again: the pass ends, and
    // the next one has nothing to do.
    process();
    const double once = attr(c, "x").get_double();
    process();
    EXPECT_DOUBLE_EQ(attr(c, "x").get_double(), once);
}

// Asking whether an expression is cyclic must neither log nor use up the report that a real
// evaluation makes later.
TEST_F(OfExpressionTest, AnExpressionThatReadsItselfIsFoundCyclicQuietly)
{
    OfObject* c = add("c");
    attr(a, "x").set_expression("get_double(\"project://default/b.x\") + 1", 0, true, nullptr);
    attr(b, "x").set_expression("get_double(\"project://default/a.x\") + 1", 0, true, nullptr);
    attr(c, "x").set_expression("get_double(\"x\") * 2", 0, true, nullptr);
    // Reads a.y, which has no expression, so a chain that simply ends is told apart from one that
    // comes back to its start.
    attr(c, "y").set_expression("get_double(\"project://default/a.y\") + 1", 0, true, nullptr);
    CoreLogCapture log(2);
    EXPECT_TRUE(attr(a, "x").is_expression_cyclic(0));
    EXPECT_TRUE(attr(b, "x").is_expression_cyclic(0));
    EXPECT_TRUE(attr(c, "x").is_expression_cyclic(0));
    EXPECT_FALSE(attr(c, "y").is_expression_cyclic(0));
    EXPECT_FALSE(attr(a, "y").is_expression_cyclic(0));  // no expression
    EXPECT_TRUE(log.get_texts(2).empty());
    // A later evaluation at a time still reports its cycle.
    attr(c, "x").get_double_at(0.0, 0);
    // The quiet questions above left the report pending: the first evaluation at a time logs it.
    EXPECT_EQ(log.get_texts(2).size(), 1u);
}

// The factory-wide answer has to agree with asking each value in turn. The rows cover no
// expression, a plain read, a self-read, a self-read that is switched off, a chain that ends at
// a.y and a loop over two objects.
TEST_F(OfExpressionTest, TheFactoryTellsWhetherAnyOfItsAttributeExpressionsIsCyclic)
{
    struct Case {
        const char* a_x;  // a's x expression, empty for none
        bool a_active;
        const char* b_x;
        bool cyclic;
    } cases[] = {
        {"", true, "", false},
        {"get_double(\"project://default/a.y\") + 1", true, "", false},
        {"get_double(\"x\") * 2", true, "", true},
        {"get_double(\"x\") * 2", false, "", false},  // a deactivated one is not evaluated
        {"get_double(\"project://default/b.x\") + 1", true, "get_double(\"project://default/a.y\")", false},
        {"get_double(\"project://default/b.x\") + 1", true, "get_double(\"project://default/a.x\") + 1", true},
    };
    CoreLogCapture log(2);
    for (const Case& c : cases) {
        // Both texts are set in each round, so an empty one also clears what the round before left
        // on that attribute.
        attr(a, "x").set_expression(c.a_x, 0, c.a_active, nullptr);
        attr(b, "x").set_expression(c.b_x, 0, true, nullptr);
        // Asked quietly: a cycle found is not told.
        const size_t told = log.get_texts(2).size();
        EXPECT_EQ(OfExpression::Expression::is_any_attr_expression_cyclic(factory()), c.cyclic) << c.a_x << " / " << c.b_x;
        EXPECT_EQ(log.get_texts(2).size(), told) << c.a_x << " / " << c.b_x;
        // The same answer as asking every value.
        const bool any = attr(a, "x").is_expression_cyclic(0) || attr(b, "x").is_expression_cyclic(0);
        EXPECT_EQ(any, c.cyclic) << c.a_x << " / " << c.b_x;
    }
    // An object that goes takes its expressions with it.
    attr(a, "x").set_expression("get_double(\"x\") * 2", 0, true, nullptr);
    EXPECT_TRUE(OfExpression::Expression::is_any_attr_expression_cyclic(factory()));
    factory().get_default().remove_object(CoreString("a"), true);
    // Cleared so that the pointer to the removed object cannot be used by mistake further down.
    a = nullptr;
    EXPECT_FALSE(OfExpression::Expression::is_any_attr_expression_cyclic(factory()));
    // Another factory's cycle is not this one's.
    OfTestApp other;
    // This application has its own factory with its own objects. The same class name is declared
    // again there, since classes belong to a factory.
    other.connect_expression_bindings();
    OfClass* node = other.get_factory().get_classes().add_from_cid("class \"Node\"");
    node->add_attribute("x", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    OfObject* d = other.get_factory().get_default().add_object("d", "Node", 0, 0);
    d->get_attribute("x")->set_expression("get_double(\"x\") * 2", 0, true, nullptr);
    EXPECT_TRUE(OfExpression::Expression::is_any_attr_expression_cyclic(other.get_factory()));
    EXPECT_FALSE(OfExpression::Expression::is_any_attr_expression_cyclic(factory()));
}

// The answer may be a cautious yes but has to be a reliable no. A caller that skips an object on a
// no would otherwise miss an expression bound on a value the object reads.
TEST_F(OfExpressionTest, AnObjectIsToldWhetherItMayReadValuesThatExpressionsAreBoundOn)
{
    // Whenever an attribute of an object reads a value an expression is
    // bound on, the object may read such values (the item-added handler's
    // look at each attribute rests on it).
    auto holds = [](const OfObject& object) {
        // The exact but slower answer: it goes through each attribute and stops at the first with
        // a bound expression. The quick answer is checked against it.
        for (unsigned int i = 0; i < object.get_attribute_count(); ++i)
            if (object.get_attribute(i)->is_any_expression_bound()) return true;
        return false;
    };
    EXPECT_FALSE(OfExpression::may_read_attr_expressions(*a));
    attr(a, "x").set_expression("get_double(\"y\") + 1", 0, true, nullptr);
    // An instance reads the values of its source, so a's expression counts for it too, although
    // none was set on the instance itself.
    OfObject* instance = factory().get_default().add_instance(*a, "i", 0, 0);
    ASSERT_NE(instance, nullptr);
    OfObject* c = add("c");
    const struct {
        OfObject* object;
        bool may;
    } cases[] = {{a, true}, {instance, true}, {b, false}, {c, false}};
    for (const auto& k : cases) {
        EXPECT_EQ(OfExpression::may_read_attr_expressions(*k.object), k.may) << k.object->get_name().get_data();
        if (holds(*k.object)) {
            EXPECT_TRUE(k.may) << k.object->get_name().get_data();
        }
    }
    EXPECT_TRUE(holds(*instance));
    // Past a few expressions every object is looked at attribute by attribute.
    OfObject* d = add("d");
    std::vector<CoreString> many;
    for (int i = 0; i < 9; ++i) {
        many.push_back(CoreString(("m" + std::to_string(i)).c_str()));
        attr(add(many.back().get_data()), "x").set_expression("3", 0, true, nullptr);
    }
    // d reads no expression itself. With nine more objects carrying one, the quick answer stops
    // looking closely and says yes, which is allowed because it only costs the caller a full look.
    EXPECT_TRUE(OfExpression::may_read_attr_expressions(*d));
    for (const CoreString& name : many) factory().get_default().remove_object(name, true);
    // With those objects gone the answer is exact again, so the cautious yes depends on the
    // present number of expressions and does not stick.
    EXPECT_FALSE(OfExpression::may_read_attr_expressions(*d));
    // A new instance reads its source's expression.
    OfObject* second = factory().get_default().add_instance(*a, "j", 0, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(attr(second, "x").is_expression_bound(0));
    // Another factory's expressions, even on a prototype, are never read by this one's objects.
    OfTestApp other;
    other.connect_expression_bindings();
    OfClass* node = other.get_factory().get_classes().add_from_cid("class \"Node\"");
    node->add_attribute("x", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    node->get_proto().get_attribute("x")->set_expression("1 + 2", 0, true, nullptr);
    for (OfObject* object : {b, c, d}) EXPECT_FALSE(OfExpression::may_read_attr_expressions(*object));
    // An expression on the class's prototype is read by every object of the class.
    attr(&cls->get_proto(), "y").set_expression("1 + 2", 0, true, nullptr);
    // The last object of the list is created after the prototype got its expression, so new
    // objects are covered as well as existing ones.
    for (OfObject* object : {b, c, d, add("e")}) EXPECT_TRUE(OfExpression::may_read_attr_expressions(*object));
}

TEST_F(OfExpressionTest, AnExpressionOverACurveFollowsTheTime)
{
    OfAttr& x = attr(a, "x");
    x.set_animatable(true);
    AnimFCurve* curve = x.add_fcurve(0, nullptr);
    curve->set_key(0.0, FCurveKey::KEY_TYPE_LINEAR, 0.0);
    curve->set_key(1.0, FCurveKey::KEY_TYPE_LINEAR, 10.0);
    OfAttr& reader = attr(b, "x");
    // The two terms take different times: get_double reads the curve at the evaluation's time,
    // fcurve at the fixed 0.5, where a straight line from 0 to 10 gives 5. At time 0 the sum is 0
    // + 5.
    reader.set_expression("get_double(\"project://default/a.x\") + fcurve(0.5, \"project://default/a.x\")", 0, true,
                          nullptr);
    EXPECT_DOUBLE_EQ(reader.get_double(), 5.0);
    factory().get_time().set_current(1.0);
    process();
    // At time 1 the curve is at 10, and the fixed part stays 5.
    EXPECT_DOUBLE_EQ(reader.get_double(), 15.0);
    EXPECT_TRUE(reader.is_animated(0));  // it reads an animated value
    // At an explicit time the read value is taken at that time.
    EXPECT_DOUBLE_EQ(reader.get_double_at(0.25, 0), 7.5);
}

// Runs each framework function on an attribute of b in three groups: calls that answer, calls
// refused when the text is compiled, and calls that compile but meet an attribute they cannot use.
TEST_F(OfExpressionTest, FrameworkFunctionsAnswerAndReportTheirErrors)
{
    attr(a, "x").set_double(2.0);
    attr(a, "label").set_string("hello");
    factory().add_object("top", "Node");
    attr(b, "pos").set_vec3d(RUzuzVec3<double>(1.0, 2.0, 3.0));
    struct Row {
        const char* text;
        const char* target;
        double number;
        const char* string;
    };
    // Without an argument, get_name and get_context speak of the object holding the expression,
    // here b. fcurve(1) reads the target itself, which has no curve, so it gives 0. In the eval
    // row neither "$" begins a name, and both vanish.
    const std::vector<Row> rows = {
        {"fcurve(1)", "x", 0.0, nullptr},
        {"get_double(\"project://default/a.x\") * 3", "x", 6.0, nullptr},
        {"get_vec3(\"project://default/b.pos\")[2]", "x", 3.0, nullptr},
        {"get_string(\"project://default/a.label\")", "label", 0.0, "hello"},
        {"get_name()", "label", 0.0, "b"},
        {"get_name(\"a\")", "label", 0.0, "a"},
        {"get_context()", "label", 0.0, "project://default"},
        {"get_context(\"project://default\")", "label", 0.0, "project:/"},
        {"eval(\"x_$$/y\")", "label", 0.0, "x_/y"},
        {"find_item(\"project://t*\", \"Node\")", "label", 0.0, "project://top"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        OfAttr& target = attr(b, row.target);
        target.set_expression(row.text, 0, true, nullptr);
        if (row.string) EXPECT_EQ(std::string(target.get_string().get_data()), row.string);
        else EXPECT_DOUBLE_EQ(target.get_double(), row.number);
        // Removes the expression, so that the next row starts with an unbound target.
        target.set_expression("", 0, true, nullptr);
    }

    struct Refused {
        const char* text;
        const char* message;
    };
    // Here the kind or number of arguments is wrong, which is found while compiling. The log then
    // holds a general line naming the value and the function's own message, and the loop looks for
    // both.
    const std::vector<Refused> refused = {
        {"fcurve(\"a\")", "fcurve - invalid arguments. Expecting a single FP value and an optional string."},
        {"eval(1)", "eval - invalid arguments"},
        {"find_item(1, \"a\")", "find_object - invalid arguments. Expecting 2 string arguments."},
        {"get_name(1)", "get_name - invalid arguments. Expecting a single item path (string) or no argument."},
        {"get_context(1)", "get_name - invalid arguments. Expecting a single item path (string) or no argument."},
        {"get_double(1)", "get_double - invalid arguments"},
        {"get_vec3(2)", "get_vec3 - invalid arguments"},
        {"get_obj_var(\"foo\", 0)", ""},
    };
    for (const Refused& row : refused) {
        SCOPED_TRACE(row.text);
        CoreLogCapture log(2);
        OfAttr& x = attr(b, "x");
        x.set_expression(row.text, 0, true, nullptr);
        EXPECT_TRUE(log.contains("Expression bound on project://default/b.x[0] failed to compile:\n", 2));
        EXPECT_TRUE(log.contains(row.message, 2));
        x.set_expression("", 0, true, nullptr);
    }

    // An incompatible attribute: a warning, and zeros.
    CoreLogCapture log(2);
    attr(b, "x").set_expression("get_vec3(\"project://default/a.label\")[0] + 1", 0, true, nullptr);
    // The text attribute cannot be read as a vector, so get_vec3 gives zeros after its warning,
    // and the sum is 0 + 1. The expression stays bound and does not fail to compile.
    EXPECT_DOUBLE_EQ(attr(b, "x").get_double(), 1.0);
    EXPECT_TRUE(log.contains("Expression bound on 'project://default/b.x[0]' : the attribute ''project://default/a.label' "
                             "used as the input parameter of 'get_vec3' has an incompatible type.\n"));
    // An unknown path warns once, not at every evaluation.
    log.clear();
    attr(b, "y").set_expression("fcurve(0, \"project://default/a.nothing\")", 0, true, nullptr);
    attr(b, "y").activate_expression(false, 0, nullptr);
    // Switching off and on again gives the expression another occasion to run, and the log still
    // holds one warning for the unknown path.
    attr(b, "y").activate_expression(true, 0, nullptr);
    EXPECT_EQ(log.get_texts(2).size(), 1u);
}

TEST_F(OfExpressionTest, StandaloneTextsAndEscapes)
{
    EXPECT_EQ(std::string(OfExpression::compute("\"ab\"", factory()).get_data()), "ab");
    const unsigned int bound = Binding::get_bound_expression_count();
    CoreLogCapture log(2);
    // The unknown variable expands to nothing, and the slashes around it both stay, hence
    // "/shots//f.exr".
    EXPECT_EQ(std::string(OfExpression::compute_path("/shots/$NOPE/f.exr", factory()).get_data()), "/shots//f.exr");
    EXPECT_EQ(std::string(OfExpression::compute_path("/plain/path.exr", factory()).get_data()), "/plain/path.exr");
    EXPECT_EQ(log.get_count(), 0u);  // logging is off inside compute
    // The temporary expression made for each path must not stay among the bound ones, so the count
    // is the same as before.
    EXPECT_EQ(Binding::get_bound_expression_count(), bound);

    const CoreString text("a\\b\"c\nd");
    const CoreString escaped = OfExpression::escape_string(text);
    // A backslash, a quote and a line break each become two characters, so the text can be put
    // between quotes inside an expression.
    EXPECT_EQ(std::string(escaped.get_data()), "a\\\\b\\\"c\\nd");
    EXPECT_EQ(OfExpression::unescape_string(escaped), text);

    // A standalone expression keeps its result; a relative rule has no context.
    OfExpression::Expression* e = OfExpression::compute("get_name(\"project://default/a\")", factory(), nullptr);
    EXPECT_EQ(std::string(e->get_result().to_string().get_data()), "a");
    // The caller owns what this form of compute returns: it is reset first and then deleted. The
    // forms that return a text leave nothing to clean up.
    e->reset(false);
    delete e;
    e = OfExpression::compute("find_item(\"./a\", \"Node\")", factory(), nullptr);
    // No object is given, so "./a" has no place to start from and finds nothing, even though an
    // object named "a" exists in the default context.
    EXPECT_TRUE(e->get_result().to_string().is_empty());  // searched as written
    e->reset(false);
    delete e;
}

// A class default read by its prototype path binds that value, for an
// expression on an attribute as for a standalone one, and is heard.
TEST_F(OfExpressionTest, AClassDefaultIsReadByItsPrototypePath)
{
    const OfAttr* proto_x = cls->get_proto().get_attribute("x");
    OfExpression::Expression* standalone = OfExpression::compute("0", factory(), nullptr);
    // The path is resolved to the value itself, an attribute pointer with an index, and not kept
    // as a path. Index 0 is used when the path names none.
    const BindingData key = Binding::get_binding_data(standalone, "protos://Node_Proto.x");
    EXPECT_EQ(key.kind, BindingData::KIND_ATTR_VALUE);
    EXPECT_EQ(key.attr, proto_x);
    EXPECT_EQ(key.index, 0u);
    standalone->reset(false);
    delete standalone;
    // On an attribute: relative paths are read next to it, this one is not.
    cls->get_proto().get_attribute("x")->set_double(2.0);
    attr(b, "y").set_expression("get_double(\"protos://Node_Proto.x\") + 1", 0, true, nullptr);
    EXPECT_DOUBLE_EQ(attr(b, "y").get_double(), 3.0);
    cls->get_proto().get_attribute("x")->set_double(4.0);
    process();
    // The prototype's new value, 4, reached the expression as a change of any object's attribute
    // would: 4 + 1 = 5.
    EXPECT_DOUBLE_EQ(attr(b, "y").get_double(), 5.0);
}

// Whatever a text holds, escaping it and unescaping the result gives it back.
TEST(OfExpressionTexts, EscapedTextsComeBackWhole)
{
    // Hard cases are those where a backslash already stands before an "n", a quote or the end of
    // the text. In "C:\\new" the backslash and the "n" must come back as two characters and not as
    // a line break.
    const char* const cases[] = {"C:\\new", "a\\nb", "\\\\n", "\\\"", "end\\", "\\", "\n\\n\"", ""};
    for (const char* text : cases)
        EXPECT_EQ(std::string(OfExpression::unescape_string(OfExpression::escape_string(text)).get_data()), text) << text;

    // Random texts over the characters that escapes are made of.
    const char alphabet[] = {'\\', 'n', '"', '\n', 'a', '$'};
    // A fixed seed gives the same texts in each run, so a failure can be repeated.
    std::mt19937 random(51);
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 0 to 11, so empty texts occur as well.
        std::string text(random() % 12, ' ');
        for (char& c : text) c = alphabet[random() % sizeof(alphabet)];
        const CoreString back = OfExpression::unescape_string(OfExpression::escape_string(text.c_str()));
        ASSERT_EQ(std::string(back.get_data(), back.get_length()), text);
    }
}

// A variable name ends where a name cannot go on: quotes around it stay text.
TEST_F(OfExpressionTest, PathsKeepTheTextAroundTheirVariables)
{
    factory().get_classes().add("Generic", "", 0);
    factory().init_vars();
    ASSERT_TRUE(app.add_custom_variable("SHOT", CoreVariant(CoreString("010")), OfAttr::TYPE_STRING));
    // A quote, a space, a "-" or a ":" ends a variable name, and only the ":" is swallowed. A
    // number before the name widens the value with zeros, so $4SHOT gives 0010. In a path, eval is
    // ordinary text and backslashes stay as they are.
    const struct {
        const char* path;
        const char* expected;
    } rows[] = {
        {"a\"$SHOT\"b", "a\"010\"b"},
        {"eval(\"$SHOT\")", "eval(\"010\")"},
        {"/shots/$SHOT (final)/f.exr", "/shots/010 (final)/f.exr"},
        {"/shots/$SHOT-v2", "/shots/010-v2"},
        {"$SHOT:x.$4SHOT", "010x.0010"},
        {"C:\\new\\$SHOT", "C:\\new\\010"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(std::string(OfExpression::compute_path(row.path, factory()).get_data()), row.expected) << row.path;
}

TEST_F(OfExpressionTest, LegacyTextsBecomeExpressions)
{
    OfAttr& path = attr(a, "path");
    path.set_string("$PDIR/shot_$8F.png");
    ASSERT_TRUE(path.is_expression_bound(0));
    EXPECT_TRUE(path.is_expression_legacy(0));
    EXPECT_EQ(std::string(path.get_expression(0).get_data()), "$PDIR/shot_$8F.png");
    // PDIR is unknown here and expands to nothing, while $8F still gives eight digits for frame 0.
    EXPECT_EQ(std::string(path.get_string().get_data()), "/shot_00000000.png");  // no variables here

    struct Row {
        const char* text;
        const char* name;
        OfAttr::Type type;
        const char* expected;
    };
    OfAttr* sv = a->add_attribute("shading_variables", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE,
                                  OfAttr::VISUAL_HINT_DEFAULT, "");
    OfAttr* count = a->add_attribute("count", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    EXPECT_EQ(std::string(OfExpression::Expression::handle_legacy_expression(path, "$X.png").get_data()),
              "eval(\"$X.png\")");
    // An empty answer means the text needs no conversion: this one has no "$", and the next is an
    // expression already, which a second wrapping would spoil.
    EXPECT_TRUE(OfExpression::Expression::handle_legacy_expression(path, "a.png").is_empty());
    EXPECT_TRUE(OfExpression::Expression::handle_legacy_expression(path, "eval(\"$X\")").is_empty());
    // The attribute's name matters here: "shading_variables" gets its own parsing function, where
    // the file attribute above gets eval.
    EXPECT_EQ(std::string(OfExpression::Expression::handle_legacy_expression(*sv, "$PDIR").get_data()),
              "parse_shading_variables(\"$PDIR\")");
    // A number attribute is left alone even when the text holds a "$".
    EXPECT_TRUE(OfExpression::Expression::handle_legacy_expression(*count, "$PDIR").is_empty());

    // A plain text drops the expression again.
    path.set_string("/fixed.png");
    EXPECT_FALSE(path.is_expression_bound(0));
}

TEST_F(OfExpressionTest, ShadingVariablesBindAndRegisterTheirBareName)
{
    OfAttr& color = attr(a, "color");
    // The binding keeps the text as given, with the "+" and the "?", while the register receives
    // the bare name.
    color.bind_shading_variable("+occlusion_anim?", nullptr);
    EXPECT_TRUE(color.is_bound_to_shading_variable());
    EXPECT_TRUE(color.is_shading_variable_activated());
    EXPECT_EQ(std::string(color.get_bound_shading_variable().get_data()), "+occlusion_anim?");
    EXPECT_TRUE(ShadingVariableRegister::is_name_registered("occlusion_anim"));
    color.activate_shading_variable(false, nullptr);
    EXPECT_FALSE(color.is_shading_variable_activated());
    color.unbind_shading_variable(nullptr);
    EXPECT_FALSE(color.is_shading_variable_activated());
    EXPECT_TRUE(color.get_bound_shading_variable().is_empty());
    color.bind_shading_variable("other", nullptr);
    // Binding switches the variable on again, although it was switched off before the unbinding.
    EXPECT_TRUE(color.is_shading_variable_activated());

    // While the application evaluates, the binding is stored at once and the
    // name registered after the evaluation.
    app.set_evaluating(true);
    color.bind_shading_variable("late_name_anim", nullptr);
    EXPECT_EQ(std::string(color.get_bound_shading_variable().get_data()), "late_name_anim");
    EXPECT_FALSE(ShadingVariableRegister::is_name_registered("late_name_anim"));
    app.set_evaluating(false);
    // The test announces the end of the evaluation by hand, after clearing the flag, so that the
    // postponed registration can take place.
    app.raise_evaluation_ended();
    EXPECT_TRUE(ShadingVariableRegister::is_name_registered("late_name_anim"));
}

TEST_F(OfExpressionTest, TexturesConnectUnlessTheyCloseACycle)
{
    OfAttr& color = attr(a, "color");
    color.set_texture(b, nullptr);
    EXPECT_EQ(color.get_texture(false), b);
    EXPECT_TRUE(color.is_textured(true));
    b->set_disabled(true);
    // The argument asks whether a disabled texture should be passed over: with true it reads as
    // null, with false the connection is still reported.
    EXPECT_EQ(color.get_texture(true), nullptr);
    EXPECT_EQ(color.get_texture(false), b);
    b->set_disabled(false);

    // b's texture on a's attribute would close a loop back to a.color.
    CoreLogCapture log(1);
    attr(b, "color").set_texture(a, nullptr);
    // a.color already takes b as its texture, so taking a on b.color would make each depend on the
    // other. The new connection is refused and b.color stays without a texture.
    EXPECT_EQ(attr(b, "color").get_texture(false), nullptr);
    EXPECT_TRUE(log.contains("Texture on Attribute 'project://default/b.color': referencing 'project://default/a' will "
                             "create a cyclic dependency:\n",
                             1));

    color.set_texture(nullptr, nullptr);
    EXPECT_FALSE(color.is_textured(false));
    color.set_texture_channel_group(3, nullptr);
    EXPECT_EQ(color.get_texture_channel_group(), 3);
    color.set_texture_mode(OfAttr::TEXTURE_MODE_MULTIPLY);
    // The mode was set on a's attribute and reads the same on b's, because it belongs to the
    // class's declaration and not to the object's value.
    EXPECT_EQ(attr(b, "color").get_texture_mode(), OfAttr::TEXTURE_MODE_MULTIPLY);  // one declaration
    attr(a, "x").set_texture(b, nullptr);  // not texturable
    EXPECT_EQ(attr(a, "x").get_texture(false), nullptr);

    // A texture object that goes leaves no connection behind.
    color.set_texture(b, nullptr);
    factory().remove_object(*b);
    // The removal clears the connection on a.color, which would otherwise still point at the
    // removed object.
    EXPECT_EQ(color.get_texture(false), nullptr);
}

// Each kind of key uses some of the fields and ignores the rest. Equality and hash have to ignore
// the same ones, or two equal keys would land in different places of a hash table.
TEST(OfBindingDataTest, KeysCompareAndHashByTheFieldsOfTheirKind)
{
    const BindingData none;
    // A key without a kind equals nothing, not even itself, so a look-up with it cannot match a
    // stored key.
    EXPECT_FALSE(none == none);
    EXPECT_EQ(none.get_hash(), 0u);
    const BindingData dropped(BindingData::KIND_ATTR_VALUE, "name");
    // A value key is identified by attribute pointer and index, so the text given to the
    // constructor is not kept in any of the three text fields.
    EXPECT_TRUE(dropped.attr_path.is_empty() && dropped.item_path.is_empty() && dropped.item_type.is_empty());
    EXPECT_EQ(dropped.attr, nullptr);
    EXPECT_EQ(dropped.index, 0xFFFFFFFFu);
    EXPECT_FALSE(BindingData(BindingData::KIND_ATTR_PATH, "p") == BindingData(BindingData::KIND_ITEM, "p"));

    BindingData path1(BindingData::KIND_ATTR_PATH, "project://default/a.x"), path2 = path1;
    // For a path key only the path counts, so differing in these two fields changes neither
    // equality nor hash.
    path2.index = 4;
    path2.item_path = "other";
    EXPECT_TRUE(path1 == path2);
    EXPECT_EQ(path1.get_hash(), path2.get_hash());

    int storage[2];
    BindingData v0, v1;
    v0.kind = v1.kind = BindingData::KIND_ATTR_VALUE;
    // The addresses serve only as two identical pointer values. No attribute lies behind them, so
    // comparing and hashing must not read through the pointer.
    v0.attr = v1.attr = reinterpret_cast<const OfAttr*>(&storage[0]);
    v0.index = 0;
    v1.index = 1;
    EXPECT_FALSE(v0 == v1);
    v1.index = 0;
    v1.attr_path = "ignored";
    EXPECT_TRUE(v0 == v1);
    EXPECT_EQ(v0.get_hash(), v1.get_hash());

    BindingData r0, r1;
    // A rule key compares both its path and its type, so "Light" and "Camera" under one path
    // differ, while the index set below is ignored.
    r0.kind = r1.kind = BindingData::KIND_ITEM_RULE;
    r0.item_path = r1.item_path = "project://*";
    r0.item_type = "Light";
    r1.item_type = "Camera";
    EXPECT_FALSE(r0 == r1);
    r1.item_type = "Light";
    r1.index = 3;
    EXPECT_TRUE(r0 == r1);
    EXPECT_TRUE(BindingData(BindingData::KIND_ITEM, "") == BindingData(BindingData::KIND_ITEM, ""));
    BindingData odd;
    // A kind the comparison does not know is treated like no kind: unequal to itself and with hash
    // 0.
    odd.kind = 9;
    EXPECT_FALSE(odd == odd);
    EXPECT_EQ(odd.get_hash(), 0u);
}

} // namespace
