// Reference values and embedded-object values on attributes: the edges they
// hold on their objects, lists and arrays, disabled values, deletion of the
// referenced objects, instances, the cycle refusal and embedded objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

namespace {

// The event callback is a plain function and gets no user data here, so it reaches the running
// test's vector through this pointer. The fixture sets it on construction and clears it on
// destruction. It must be null whenever no fixture is alive.
std::vector<std::string>* g_events = nullptr;

// Turns an event into a line of text the tests can compare, such as "owner:EVT_X[target]". The
// attribute part appears only when the object says which attribute is changing, so an event about
// the object alone reads "owner:EVT_X".
void record_event(OfObject& object, const EventObject::EventInfo& info, void*)
{
    // The fixture's destructor body runs before its members are destroyed, so events sent while
    // the app is torn down arrive here with a null pointer and are dropped.
    if (!g_events) return;
    std::string text = std::string(object.get_name().get_data()) + ":" + info.get_name().get_data();
    if (const OfAttr* attr = object.get_changing_attr()) {
        text += std::string("[") + attr->get_name().get_data() + "]";
        // Only the error event carries its type number. It tells a refused add from a refused set,
        // which would otherwise give the same text.
        if (info.get_name() == "EVT_ID_OF_OBJECT_ATTR_ERROR")
            text += " type " + std::to_string(attr->get_event_info().m_type);
    }
    g_events->push_back(text);
}

// Each test gets its own app, factory and event list. Connected events are appended to the list in
// the order they arrive, across all objects the test listens to.
class OfReferencesTest : public ::testing::Test {
protected:
    // The classes must exist before add() names them. "Other" is there as a class that a "Thing"
    // filter turns away.
    OfReferencesTest()
    {
        classes().add("Thing", "", 0);
        classes().add("Other", "", 0);
        g_events = &events;
    }
    ~OfReferencesTest() override { g_events = nullptr; }
    OfObjectFactory& factory() { return app.get_factory(); }
    OfClassFactory& classes() { return factory().get_classes(); }
    OfObject* add(const char* name, const char* cls = "Thing") { return factory().add_object(name, cls); }
    // Finds the attribute or creates it, so refs(*a) can be called again and again to name the
    // same attribute. When it exists already, the container argument is ignored: a test that wants
    // an array or a single value must say so on the first call.
    static OfAttr* refs(OfObject& object, const char* name = "ref",
                        const OfAttr::Container& container = OfAttr::CONTAINER_LIST)
    {
        if (OfAttr* attr = object.attribute_exists(name)) return attr;
        return object.add_attribute(name, OfAttr::TYPE_REFERENCE, container, OfAttr::VISUAL_HINT_DEFAULT, "General");
    }
    // Asks the target, not the attribute, whether it records this attribute's reference at this
    // value index. The index is part of the lookup, so an edge left with an old number after a
    // removal or a move counts as missing.
    static bool edge(const OfObject& target, OfAttr* attr, const unsigned int& index)
    {
        return target.dependency_exists(attr, OfObject::DEPENDENCY_REFERENCE, index) != nullptr;
    }
    void listen(OfObject& object, const char* name) { EventObject::connect(object, name, &record_event, nullptr); }

    // Declared before the app, and so destroyed after it: members go in reverse order.
    std::vector<std::string> events;
    OfTestApp app;
};

// Follows one single reference through none, b, b again, c and none. After each change it checks
// the edge on the target's side as well as the value on the attribute's side.
TEST_F(OfReferencesTest, SettingAReferenceMovesItsEdgeAndReportsOnlyChanges)
{
    OfObject* owner = add("owner");
    OfObject* b = add("b");
    OfObject* c = add("c");
    OfAttr* attr = refs(*owner, "target", OfAttr::CONTAINER_SINGLE);
    listen(*owner, "EVT_ID_OF_OBJECT_REFERENCE");

    attr->set_object(b);
    EXPECT_EQ(attr->get_object(), b);
    EXPECT_EQ(attr->get_string(), b->get_full_name());
    EXPECT_TRUE(edge(*b, attr, 0));
    // The owner lists its outgoing references too, so both ends of the edge must agree.
    ASSERT_EQ(owner->get_references().get_count(), 1u);
    EXPECT_EQ(owner->get_references()[0].target, b);

    attr->set_object(b);  // the same object: nothing to report
    EXPECT_EQ(events.size(), 1u);

    // Replacing b by c must release the edge on b as well as make the one on c. A leftover edge
    // would keep b looking used.
    attr->set_object(c);
    EXPECT_EQ(b->get_dependency_count(), 0u);
    EXPECT_TRUE(edge(*c, attr, 0));
    attr->set_object(nullptr);
    EXPECT_EQ(attr->get_object(), nullptr);
    EXPECT_EQ(c->get_dependency_count(), 0u);
    EXPECT_TRUE(owner->get_references().is_empty());
    // The three are the set to b, the set to c and the set to null. The repeated set to b added
    // nothing.
    EXPECT_EQ(events.size(), 3u);
}

// An edge carries the index of its value, so each operation that shifts values in a list has to
// renumber the edges of the values that shift. The test starts from a, b, c and checks the numbers
// after each step.
TEST_F(OfReferencesTest, ListValuesKeepTheirEdgesNumberedThroughRemovalsAndMoves)
{
    OfObject* owner = add("owner");
    OfObject* a = add("a");
    OfObject* b = add("b");
    OfObject* c = add("c");
    OfAttr* attr = refs(*owner);
    CoreVector<OfObject*> three;
    three.add(a);
    three.add(b);
    three.add(c);
    attr->add_object(three, nullptr);
    ASSERT_EQ(attr->get_value_count(), 3u);
    // The position in the vector is the value index: a is 0, b is 1 and c is 2.
    for (unsigned int i = 0; i < 3; ++i) EXPECT_TRUE(edge(*three[i], attr, i));

    attr->remove_item(0);  // b and c move down
    EXPECT_EQ(a->get_dependency_count(), 0u);
    EXPECT_TRUE(edge(*b, attr, 0));
    EXPECT_TRUE(edge(*c, attr, 1));

    // Before the move the list is b, c. Taking value 1 to position 0 gives c, b, so both edges
    // change their number though neither object is added or removed.
    attr->move_item(1, 0);  // c, b
    EXPECT_EQ(attr->get_object(0), c);
    EXPECT_TRUE(edge(*c, attr, 0));
    EXPECT_TRUE(edge(*b, attr, 1));

    // A null on a list removes that value; mixed with objects it is refused.
    CoreLogCapture log;
    CoreVector<OfObject*> mixed;
    mixed.add(a);
    mixed.add(nullptr);
    CoreVector<unsigned int> at;
    at.add(0);
    at.add(1);
    // The call asks for a at value 0 and null at value 1. Null means removal on a list, which
    // would shift the indices the rest of the call relies on. The whole call is turned down, so
    // value 0 still holds c and not a.
    attr->set_object(mixed, at, nullptr);
    EXPECT_EQ(log.get_texts(1), (std::vector<CoreString>{
                                    "OfAttr: Cannot mix object value suppression (set object value 0) and set_value in same call.\n"}));
    EXPECT_EQ(attr->get_object(0), c);
    // Alone, the null removes value 0 outright: c, b becomes b, and the edge of b goes from 1 to
    // 0.
    attr->set_object(nullptr, 0);
    ASSERT_EQ(attr->get_value_count(), 1u);
    EXPECT_EQ(attr->get_object(0), b);
    EXPECT_TRUE(edge(*b, attr, 0));
    EXPECT_EQ(c->get_dependency_count(), 0u);

    // Shrinking the list releases the edges of the values it cuts off, just as removing them one
    // by one does.
    attr->set_value_count(0, nullptr);
    EXPECT_EQ(b->get_dependency_count(), 0u);
}

// The disabled flag belongs to the value, and setting an object decides whether it survives:
// setting a again keeps it, setting b clears it.
TEST_F(OfReferencesTest, ADisabledValueStaysDisabledOnlyForAnObjectOfTheSameName)
{
    OfObject* owner = add("owner");
    OfObject* a = add("a");
    OfObject* b = add("b");
    OfAttr* attr = refs(*owner, "pair", OfAttr::CONTAINER_ARRAY);
    // The array is sized first so that there is a value 0 to set and disable. Value 1 stays empty
    // throughout.
    attr->set_value_count(2, nullptr);
    attr->set_object(a, 0);
    attr->set_value_disabled(0, true);
    // With the last argument true, a disabled value reads as null although the reference to a is
    // still held. The calls without it return the object itself.
    EXPECT_EQ(attr->get_object(0, OfAttr::VALUE_PAGE_LIVE, true), nullptr);
    attr->set_object(a, 0);
    EXPECT_TRUE(attr->is_value_disabled(0));
    attr->set_object(b, 0);
    EXPECT_FALSE(attr->is_value_disabled(0));
    EXPECT_EQ(attr->get_object(0, OfAttr::VALUE_PAGE_LIVE, true), b);
    // This disables the object and not the value. The filtered read gives null in both cases,
    // while the plain read below still finds b.
    b->set_disabled(true);
    EXPECT_EQ(attr->get_object(0, OfAttr::VALUE_PAGE_LIVE, true), nullptr);  // a disabled object reads as none
    EXPECT_EQ(attr->get_object(0), b);
}

// A list and an array hold the same three objects, and b is deleted. The list closes the gap and
// becomes a, c, while the array keeps its size and becomes a, null, c.
TEST_F(OfReferencesTest, DeletedTargetsLeaveListsAndAreClearedFromArrays)
{
    OfObject* owner = add("owner");
    OfObject* a = add("a");
    OfObject* b = add("b");
    OfObject* c = add("c");
    OfAttr* list = refs(*owner, "list");
    OfAttr* array = refs(*owner, "array", OfAttr::CONTAINER_ARRAY);
    CoreVector<OfObject*> all;
    all.add(a);
    all.add(b);
    all.add(c);
    list->add_object(all, nullptr);
    array->set_object(all, nullptr);
    ASSERT_EQ(array->get_value_count(), 3u);

    factory().remove_object(*b);
    ASSERT_EQ(list->get_value_count(), 2u);
    EXPECT_EQ(list->get_object(0), a);
    EXPECT_EQ(list->get_object(1), c);
    // The same object now has different numbers in the two attributes: c moved from 2 to 1 in the
    // list and stays at 2 in the array.
    EXPECT_TRUE(edge(*c, list, 1));
    ASSERT_EQ(array->get_value_count(), 3u);
    EXPECT_EQ(array->get_object(1), nullptr);
    EXPECT_TRUE(edge(*c, array, 2));

    // The owner going first releases every edge it held.
    factory().remove_object(*owner);
    // Each of the two survivors was held by both attributes, so a count of zero shows that the
    // list and the array have both let go.
    EXPECT_EQ(a->get_dependency_count(), 0u);
    EXPECT_EQ(c->get_dependency_count(), 0u);
}

// An instance shows its source's reference without holding an edge of its own. Writing to it makes
// the attribute local, with its own edge, and leaves the source as it was.
TEST_F(OfReferencesTest, AnInstanceReadsTheSourcesReferencesUntilItWritesItsOwn)
{
    OfObject* source = add("source");
    OfObject* a = add("a");
    OfObject* b = add("b");
    OfObject* instance = add("instance");
    ASSERT_TRUE(instance->make_instance(*source));
    // The attribute is added to the source after the instance is made, and the instance still has
    // to show it.
    OfAttr* attr = refs(*source, "target", OfAttr::CONTAINER_SINGLE);
    attr->set_object(a);
    OfAttr* mirror = instance->attribute_exists("target");
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(mirror->get_object(), a);
    EXPECT_EQ(a->get_dependency_count(), 1u);  // one share, one edge
    EXPECT_FALSE(instance->has_saveable_local_attrs());

    // From here the two attributes differ: the source still refers to a and the instance to b,
    // each with an edge under its own attribute.
    mirror->set_object(b);
    EXPECT_TRUE(mirror->is_local());
    EXPECT_TRUE(instance->has_local_attrs());
    EXPECT_TRUE(instance->has_saveable_local_attrs());
    // A local attribute that is not saveable no longer counts as something to save, so this answer
    // goes back to false although the value written to the instance has not been taken back.
    mirror->set_saveable(false);
    EXPECT_FALSE(instance->has_saveable_local_attrs());
    EXPECT_EQ(attr->get_object(), a);
    EXPECT_TRUE(edge(*a, attr, 0));
    EXPECT_TRUE(edge(*b, mirror, 0));
    EXPECT_FALSE(edge(*a, mirror, 0));
}

// On an object marked remote, the first edit keeps a copy of the values from before it, and
// revert() goes back to that copy. The test does this for a single reference and for a list, with
// two edits before the revert.
TEST_F(OfReferencesTest, AReferenceOfReferencedContentRevertsToTheObjectsItHeldFirst)
{
    OfObject* owner = add("owner");
    OfObject* a = add("a");
    OfObject* b = add("b");
    OfObject* c = add("c");
    for (const OfAttr::Container container : {OfAttr::CONTAINER_SINGLE, OfAttr::CONTAINER_LIST}) {
        SCOPED_TRACE(container);
        OfAttr* attr = refs(*owner, container == OfAttr::CONTAINER_LIST ? "list" : "single", container);
        // The list needs its two values before the indexed set below can address them.
        if (container == OfAttr::CONTAINER_LIST) attr->set_value_count(2, nullptr);
        CoreVector<OfObject*> first;
        first.add(a);
        first.add(c);
        CoreVector<unsigned int> indices;
        indices.add(0);
        if (container == OfAttr::CONTAINER_LIST) {
            indices.add(1);
        } else {
            // A single attribute has only value 0, so c is dropped to keep the objects and the
            // indices the same length.
            first.remove(1);
        }
        attr->set_object(first, indices, nullptr);
        // The object becomes remote only after its first values are set. They count as the content
        // to go back to, and not as an edit, so there is nothing to revert yet.
        owner->set_remote(true);
        EXPECT_FALSE(attr->can_revert());

        attr->set_object(b, 0, nullptr);  // the first edit keeps what was there before it
        ASSERT_TRUE(attr->can_revert());
        // The second edit must not replace the kept copy. If it did, the revert would give b, the
        // state before this edit, instead of a.
        attr->set_object(c, 0, nullptr);
        attr->revert(nullptr, false);
        EXPECT_EQ(attr->get_object(0), a);
        // The list still has c at value 1, which neither edit touched. On the single attribute,
        // index 1 is past the only value and reads as null.
        EXPECT_EQ(attr->get_object(1), container == OfAttr::CONTAINER_LIST ? c : nullptr);
        EXPECT_TRUE(edge(*a, attr, 0));
        EXPECT_FALSE(edge(*b, attr, 0));
        EXPECT_FALSE(edge(*c, attr, 0));
        // The next pass creates and fills its attribute on the same owner. Were the owner still
        // remote, that first fill would be taken for an edit.
        owner->set_remote(false);
    }
}

// Checks the refusal of a ring in its three forms: an add, a set of several values, and a set that
// is told to keep quiet. It ends with an attribute that is allowed to loop.
TEST_F(OfReferencesTest, AReferenceThatClosesACycleIsRefusedWithItsPath)
{
    // a -> b -> c; c referring to a would close the ring.
    OfObject* a = add("a");
    OfObject* b = add("b");
    OfObject* c = add("c");
    refs(*a)->add_object(b);
    refs(*b)->add_object(c);
    OfAttr* back = refs(*c);
    // The error event is sent by the object whose attribute refuses the value, here c, and not by
    // the object it tried to refer to.
    listen(*c, "EVT_ID_OF_OBJECT_ATTR_ERROR");
    CoreLogCapture log;

    back->add_object(a);
    EXPECT_EQ(back->get_value_count(), 0u);
    EXPECT_EQ(a->get_dependency_count(), 0u);
    // The path starts at the object that was to be referenced and follows the references until it
    // comes back to the refusing attribute: a's ref, b's ref, then c's ref.
    const CoreString expected = CoreString("Attribute '") + back->get_full_name() + "': referencing '" +
                                a->get_full_name() + "' will create a cyclic dependency:\n" +
                                refs(*a)->get_full_name() + " >\n" + refs(*b)->get_full_name() + " >\n" +
                                back->get_full_name() + "\n";
    EXPECT_EQ(log.get_texts(1), (std::vector<CoreString>{expected}));
    EXPECT_EQ(events, (std::vector<std::string>{"c:EVT_ID_OF_OBJECT_ATTR_ERROR[ref] type " + std::to_string(OfAttrEvent::TYPE_ADD_VALUE)}));

    // The setter keeps the accepted objects of the call; the value refused stays as it was.
    OfObject* lone = add("lone");
    // The refused add left the list empty. Two empty values give the indexed set somewhere to put
    // its objects.
    back->set_value_count(2, nullptr);
    CoreVector<OfObject*> two;
    two.add(lone);
    two.add(a);
    CoreVector<unsigned int> at;
    at.add(0);
    at.add(1);
    log.clear();
    events.clear();
    // Value 0 takes lone, and value 1 stays empty because a would close the ring. Unlike a null
    // mixed with objects, one cyclic object does not turn down the rest of the call.
    back->set_object(two, at, nullptr);
    EXPECT_EQ(back->get_object(0), lone);
    EXPECT_EQ(back->get_object(1), nullptr);
    EXPECT_EQ(log.get_count(), 1u);
    EXPECT_EQ(events, (std::vector<std::string>{"c:EVT_ID_OF_OBJECT_ATTR_ERROR[ref] type " + std::to_string(OfAttrEvent::TYPE_SET_VALUE)}));

    // Silently, or on an attribute that may loop, nothing is reported.
    log.clear();
    // Checking silently changes only the reporting. The reference is still refused and value 1
    // stays empty.
    back->set_object(a, 1, nullptr, OfAttr::CyclicCheckInfo::CHECK_SILENTLY);
    EXPECT_EQ(back->get_object(1), nullptr);
    EXPECT_EQ(log.get_count(), 0u);
    // Once the attribute is marked as one that may loop, the same set to the same value goes
    // through.
    back->set_dg_cyclic(true);
    back->set_object(a, 1);
    EXPECT_EQ(back->get_object(1), a);
}

// Tries each size from 1 to 12 because a set of a few values and a set of many may take different
// ways through the code, and both must give the same result.
TEST_F(OfReferencesTest, ASetOfManyValuesKeepsEveryAcceptedObjectAndRefusesEachCycle)
{
    // Sets of 1 to 12 values (short lists and longer ones), every third
    // naming the object that would close a ring: the others are set in
    // order, each refusal reported.
    OfObject* top = add("top");
    OfObject* owner = add("owner");
    // The top object already refers to the owner, so any reference from the owner back to it
    // closes a ring.
    refs(*top)->add_object(owner);
    std::vector<OfObject*> targets;
    for (int i = 0; i < 12; ++i) targets.push_back(add(("t" + std::to_string(i)).c_str()));
    for (unsigned int count = 1; count <= 12; ++count) {
        // Each size gets an attribute of its own, so values and edges left by smaller sets under
        // other names cannot satisfy the checks.
        OfAttr* attr = refs(*owner, ("set" + std::to_string(count)).c_str(), OfAttr::CONTAINER_ARRAY);
        attr->set_value_count(count, nullptr);
        CoreVector<OfObject*> objects;
        CoreVector<unsigned int> indices;
        for (unsigned int i = 0; i < count; ++i) {
            // With a count of 4 the objects are t0, t1, top, t3 and the indices 3, 2, 1, 0. The
            // array should end as t3, null, t1, t0. Running the indices backwards shows up any
            // code that confuses an object's place in the call with its value index.
            objects.add(i % 3 == 2 ? top : targets[i]);
            indices.add(count - 1 - i);
        }
        CoreLogCapture log;
        attr->set_object(objects, indices, nullptr);
        for (unsigned int i = 0; i < count; ++i) {
            OfObject* expected = i % 3 == 2 ? nullptr : targets[i];
            EXPECT_EQ(attr->get_object(count - 1 - i), expected) << count << " " << i;
            if (expected) {
                EXPECT_TRUE(edge(*expected, attr, count - 1 - i)) << count << " " << i;
            }
        }
        // The first top object stands at position 2, so sets of one or two values have nothing to
        // refuse and must log nothing.
        EXPECT_EQ(log.contains("will create a cyclic dependency"), count >= 3) << count;
    }
}

// Asks is_cyclic_reference() directly, then checks that adding the reference comes to the same
// answer.
TEST_F(OfReferencesTest, AnObjectNothingReachesReferToAnyOtherButNotToItself)
{
    // The referring object reached by nothing, by a reference, or being the
    // target itself: only the last two can close a ring.
    OfObject* lone = add("lone");
    OfObject* target = add("target");
    // The call reads from the target's side: would this attribute close a ring if it referred to
    // the target? Nothing refers to lone yet, so the answer is no.
    EXPECT_FALSE(target->is_cyclic_reference(refs(*lone)));
    EXPECT_TRUE(lone->is_cyclic_reference(refs(*lone)));
    // Now target refers to lone, so a reference from lone to target would come back round. The
    // same question as before gets the other answer.
    refs(*target)->add_object(lone);
    EXPECT_TRUE(target->is_cyclic_reference(refs(*lone)));
    CoreLogCapture log;
    refs(*lone)->add_object(target);
    EXPECT_EQ(refs(*lone)->get_value_count(), 0u);
    EXPECT_TRUE(log.contains("will create a cyclic dependency", 1));
    // A refusal leaves nothing behind on the attribute: a later reference to an unrelated object
    // is accepted as value 0.
    OfObject* other = add("other");
    refs(*lone)->add_object(other);
    EXPECT_EQ(refs(*lone)->get_object(0), other);
}

// Top refers to left and right, and both refer to bottom. Reaching an object twice on separate
// ways down must not be taken for a ring. Only the reference from bottom back to top is one.
TEST_F(OfReferencesTest, ADiamondIsNoCycleButItsBottomCannotReferToItsTop)
{
    OfObject* top = add("top");
    OfObject* left = add("left");
    OfObject* right = add("right");
    OfObject* bottom = add("bottom");
    CoreVector<OfObject*> sides;
    sides.add(left);
    sides.add(right);
    refs(*top)->add_object(sides, nullptr);
    refs(*left)->add_object(bottom);
    refs(*right)->add_object(bottom);
    EXPECT_TRUE(edge(*bottom, refs(*right), 0));  // the second way in is no loop
    CoreLogCapture log;
    refs(*bottom)->add_object(top);
    EXPECT_EQ(refs(*bottom)->get_value_count(), 0u);
    EXPECT_TRUE(log.contains("will create a cyclic dependency", 1));
}

// The list is a, b, a. Removing a must take values 0 and 2 in one call, which leaves b alone with
// its edge renumbered from 1 to 0.
TEST_F(OfReferencesTest, RemovingAnObjectTakesEveryValueNamingIt)
{
    OfObject* owner = add("owner");
    OfObject* a = add("a");
    OfObject* b = add("b");
    OfAttr* attr = refs(*owner);
    CoreVector<OfObject*> objects;
    objects.add(a);
    objects.add(b);
    objects.add(a);
    attr->add_object(objects, nullptr);
    attr->remove_object(*a);
    ASSERT_EQ(attr->get_value_count(), 1u);
    EXPECT_EQ(attr->get_object(0), b);
    EXPECT_TRUE(edge(*b, attr, 0));

    // This message is read at level 2, so the capture is opened with 2 where the other tests use
    // the default.
    CoreLogCapture log(2);
    attr->remove_object(*a);
    EXPECT_EQ(log.get_texts(2), (std::vector<CoreString>{CoreString("OfAttr.remove_object: '") + a->get_full_name() +
                                                         "' is not referenced by '" + owner->get_full_name() +
                                                         ".ref'.\n"}));
    EXPECT_EQ(attr->get_value_count(), 1u);
}

// Setting filters also applies them to the values already there. The list other, thing, empty
// becomes thing, empty: an empty value has no class that could fail the filter, so it stays and
// moves down from 2 to 1.
TEST_F(OfReferencesTest, NewObjectFiltersDropReferencesOfOtherClassesAndKeepEmptyValues)
{
    OfObject* owner = add("owner");
    OfObject* thing = add("thing");
    OfObject* other = add("other", "Other");
    OfAttr* attr = refs(*owner);
    CoreVector<OfObject*> objects;
    objects.add(other);
    objects.add(thing);
    attr->add_object(objects, nullptr);
    attr->set_value_count(3, nullptr);  // an empty third value
    CoreVector<CoreString> filters;
    filters.add("Thing");
    attr->set_object_filters(filters, nullptr);
    ASSERT_EQ(attr->get_value_count(), 2u);
    EXPECT_EQ(attr->get_object(0), thing);
    EXPECT_EQ(attr->get_object(1), nullptr);
    EXPECT_EQ(other->get_dependency_count(), 0u);
    EXPECT_EQ(attr->get_object_filter(), "Thing");
}

// An attribute of type object owns what it holds, unlike a reference. The test follows an object
// made by a read, objects moved in from the context, and what remains when values or embedded
// objects are removed.
TEST_F(OfReferencesTest, EmbeddedObjectsAreMadeOnReadMovedInByAddAndDestroyedWithTheirValues)
{
    OfObject* owner = add("owner");
    OfAttr* made = owner->add_attribute("shape", OfAttr::TYPE_OBJECT, OfAttr::CONTAINER_SINGLE,
                                        OfAttr::VISUAL_HINT_DEFAULT, "General");
    CoreVector<CoreString> filters;
    filters.add("Thing");
    made->set_object_filters(filters, nullptr);
    // The single attribute now has a value but no object. The first get_object() makes it, named
    // after the attribute and placed under the owner.
    made->set_value_count(1, nullptr);
    OfObject* shape = made->get_object();
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->get_name(), "shape");
    EXPECT_EQ(shape->get_parent(), owner);
    EXPECT_EQ(shape->get_parent_attribute(), made);
    EXPECT_EQ(made->get_object(), shape);  // made once

    OfAttr* list = owner->add_attribute("parts", OfAttr::TYPE_OBJECT, OfAttr::CONTAINER_LIST,
                                        OfAttr::VISUAL_HINT_DEFAULT, "General");
    list->set_object_filters(filters, nullptr);
    OfContext& context = *owner->get_context();
    CoreVector<OfObject*> parts;
    parts.add(add("p0"));
    parts.add(add("p1", "Other"));  // not of the filter's class
    parts.add(add("p2"));
    parts.add(shape);  // already embedded here: taken as it is
    // The accepted objects are p0, p2 and shape, at values 0, 1 and 2. The refused p1 takes no
    // index.
    list->add_object(parts, nullptr);
    ASSERT_EQ(list->get_value_count(), 3u);
    // An accepted object leaves the context when it is embedded, so its name is no longer found
    // there. The refused one stays where it was.
    EXPECT_EQ(context.object_exists("p0"), nullptr);
    EXPECT_NE(context.object_exists("p1"), nullptr);
    for (unsigned int i = 0; i < 3; ++i) {
        OfObject* part = list->get_object(i);
        EXPECT_EQ(part->get_parent(), owner);
        EXPECT_EQ(part->get_parent_attribute_index(), i);
    }
    EXPECT_EQ(list->get_object(2), shape);

    const unsigned int embedded = owner->get_embedded_object_count();
    // The list goes from p0, p2, shape to p2, shape. Removing the value destroys p0, and the
    // others must learn their new index.
    list->remove_item(0);
    EXPECT_EQ(owner->get_embedded_object_count(), embedded - 1);
    EXPECT_EQ(owner->embedded_object_exists("p0", OfItem::empty_flags_mask), nullptr);
    EXPECT_EQ(list->get_object(0)->get_parent_attribute_index(), 0u);
    EXPECT_EQ(list->get_object(1)->get_parent_attribute_index(), 1u);

    // An embedded object removed by its parent takes its value with it.
    owner->remove_embedded_object("p2");
    ASSERT_EQ(list->get_value_count(), 1u);
    EXPECT_EQ(list->get_object(0), shape);
    EXPECT_EQ(shape->get_parent_attribute_index(), 0u);
    // Emptying the list destroys shape, even though it was first made by the other attribute: it
    // belongs to the list since the add.
    list->set_value_count(0, nullptr);
    EXPECT_EQ(owner->embedded_object_exists("shape", OfItem::empty_flags_mask), nullptr);
    EXPECT_EQ(owner->embedded_object_exists("parts", OfItem::empty_flags_mask), nullptr);
    // With no value left there is nothing for a read to fill, so get_object() returns null instead
    // of making a new object.
    made->set_value_count(0, nullptr);
    EXPECT_EQ(made->get_object(), nullptr);
}

// The validator is handed the address of the object pointer before the value is stored. Here it
// swaps a for b, so b is referenced and a never gains an edge.
TEST_F(OfReferencesTest, ValidatorsMayReplaceTheObjectBeingSet)
{
    OfObject* owner = add("owner");
    OfObject* a = add("a");
    OfObject* b = add("b");
    OfAttr* attr = refs(*owner, "target", OfAttr::CONTAINER_SINGLE);
    // Static, so that the lambda can use it without a capture. Only a lambda without captures
    // converts to a plain function pointer.
    static OfObject* s_replacement = nullptr;
    s_replacement = b;
    attr->add_validator(static_cast<OfAttr::Validator>([](const OfAttr&, void* value, void*) {
                            *static_cast<OfObject**>(value) = s_replacement;
                        }),
                        nullptr);
    listen(*owner, "EVT_ID_OF_OBJECT_ATTR_VALIDATOR_SET_VALUE");
    attr->set_object(a);
    EXPECT_EQ(attr->get_object(), b);
    EXPECT_EQ(a->get_dependency_count(), 0u);
    EXPECT_EQ(events, (std::vector<std::string>{"owner:EVT_ID_OF_OBJECT_ATTR_VALIDATOR_SET_VALUE[target]"}));
}

} // namespace

namespace {
// A removal asked for during an evaluation is put off. The object still exists when it is
// collected below, but must not be referenced once the waiting removal is carried out.
TEST_F(OfReferencesTest, AnObjectThatAWaitingRemovalDestroysIsNotReferenced)
{
    OfObject* owner = add("owner");
    OfObject* target = add("target");
    OfObject* kept = add("kept");
    OfAttr* attr = refs(*owner);
    owner->protect(true);
    target->protect(true);
    app.set_evaluating(true);
    factory().remove_object(*target);  // waits for the evaluation
    CoreVector<OfObject*> both;
    both.add(target);
    both.add(kept);
    // The evaluation must be over before the add, so that the waiting removal can be carried out
    // inside it.
    app.set_evaluating(false);
    // The add replays the waiting removal first: the object it destroys is not referenced.
    attr->add_object(both, nullptr);
    // Only kept is added, and it gets index 0 although it stood second in the call: the vanished
    // object leaves no gap.
    ASSERT_EQ(attr->get_value_count(), 1u);
    EXPECT_EQ(attr->get_object(0), kept);
    EXPECT_TRUE(edge(*kept, attr, 0));
    // Undoes the owner's protection. The target has no matching call because it was destroyed
    // during the add.
    owner->protect(false);
}
} // namespace

namespace {
// The instance writes no reference itself and only shows the one from its source to the owner. The
// search for a ring has to follow that one too: owner to instance, then through the source's
// reference back to owner.
TEST_F(OfReferencesTest, AnInstanceClosesACycleThroughTheReferencesItFollows)
{
    OfObject* owner = add("owner");
    OfObject* source = add("source");
    OfObject* instance = add("instance");
    ASSERT_TRUE(instance->make_instance(*source));
    refs(*source)->add_object(owner);
    ASSERT_EQ(instance->attribute_exists("ref")->get_object(), owner);
    CoreLogCapture log;
    refs(*owner)->add_object(instance);
    EXPECT_EQ(refs(*owner)->get_value_count(), 0u);
    EXPECT_TRUE(log.contains("will create a cyclic dependency", 1));
}
} // namespace

namespace {
// Reduces each path to its object names, so that nested arrays of pointers can be compared with
// literal lists and printed readably on failure.
std::vector<std::vector<std::string>> names_of(const CoreArray<CoreArray<OfObject*>>& paths)
{
    std::vector<std::vector<std::string>> out;
    for (const CoreArray<OfObject*>& path : paths) {
        out.emplace_back();
        for (const OfObject* object : path) out.back().push_back(object->get_name().get_data());
    }
    return out;
}

// The references are b to a, g to a, c to b and d to g. The paths from a are b, then c with b,
// then g. The object d is missing because the path ends at the group g.
TEST_F(OfReferencesTest, DependencyPathsStopAtGroupsAndReplacedDependenciesFollowTheNewObject)
{
    classes().add("Group", "", 0);
    OfObject* a = add("a");
    OfObject* b = add("b");
    OfObject* c = add("c");
    OfObject* g = add("g", "Group");
    OfObject* d = add("d");
    refs(*b)->add_object(a);
    refs(*g)->add_object(a);
    refs(*c)->add_object(b);
    refs(*d)->add_object(g);
    // An unset reference on a itself, which must add no path.
    refs(*a, "inner");
    CoreArray<CoreArray<OfObject*>> paths;
    a->get_paths(paths);
    // Deepest object first; the group ends its path.
    EXPECT_EQ(names_of(paths), (std::vector<std::vector<std::string>>{{"b"}, {"c", "b"}, {"g"}}));
    // The array still holds three paths from the call before, and nothing refers to d, so the call
    // has to empty it.
    d->get_paths(paths);
    EXPECT_EQ(paths.get_count(), 0u);

    OfAttr* color = c->add_attribute("color", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE,
                                     OfAttr::VISUAL_HINT_DEFAULT, "General");
    color->set_texturable(true);
    color->set_texture(a, nullptr);

    OfObject* z = add("z");
    // Moves every edge that points at a over to z: the references of b and g and the texture of
    // c's color, which makes the three counted below.
    a->replace_dependencies(*z);
    EXPECT_EQ(refs(*b)->get_object(), z);
    EXPECT_EQ(refs(*g)->get_object(), z);
    EXPECT_EQ(color->get_texture(false), z);  // texture edges follow too
    EXPECT_EQ(a->get_dependency_count(), 0u);
    EXPECT_EQ(z->get_dependency_count(), 3u);
}
} // namespace
