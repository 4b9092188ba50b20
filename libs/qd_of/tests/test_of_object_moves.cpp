// Objects moved between contexts and renamed by their context, path names,
// attributes by group, actions, weak references and automatic groups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_of/of_action.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

namespace {

// Checks what happens to objects as they are moved, renamed, referenced, grouped and protected
// inside a tree of contexts. Each test starts from an app with one plain class and builds the
// contexts and attributes it needs. Events reach the test through this shared pointer, which the
// fixture aims at its own list for as long as the test runs. The later tests follow references
// between objects: which ones are weak, which make an automatic group, and which lead out of a
// context.
std::vector<std::string>* g_events = nullptr;

// A plain function without state of its own: it stores the event names in order of arrival, and
// does nothing while no test has set the list.
void record(EventObject&, const EventObject::EventInfo& info, void*)
{
    if (g_events) g_events->push_back(info.get_name().get_data());
}

class OfObjectMovesTest : public ::testing::Test {
protected:
    OfObjectMovesTest()
    {
        // The class must be known before a test adds its first object, since add() uses it by
        // default.
        classes().add("Thing", "", 0);
        g_events = &events;
    }
    // This body runs before the members are destroyed, so events raised while the app is torn down
    // are no longer recorded.
    ~OfObjectMovesTest() override { g_events = nullptr; }
    OfObjectFactory& factory() { return app.get_factory(); }
    OfClassFactory& classes() { return factory().get_classes(); }
    // Where the factory adds objects.
    OfContext& defaults() { return factory().get_root(); }
    OfObject* add(const char* name, const char* cls = "Thing") { return factory().add_object(name, cls); }

    // Declared before the app and so destroyed after it; the list outlives whatever could still
    // raise events.
    std::vector<std::string> events;
    OfTestApp app;
};

TEST_F(OfObjectMovesTest, MovingToAnotherContextKeepsNamesUniqueAndAnnouncesTheMove)
{
    OfContext* shot = defaults().add_context("shot", nullptr);
    ASSERT_NE(shot, nullptr);
    // Takes the name box in the new context first, which forces the moved object to get another
    // one.
    OfObject* resident = shot->add_object("box", "Thing", 0, 0);
    OfObject* box = add("box");
    const CoreString before = box->get_full_name();
    EventObject::connect(*box, "EVT_ID_OF_OBJECT_RENAME", &record, nullptr);
    EventObject::connect(*box, "EVT_ID_OF_OBJECT_CONTEXT_CHANGED", &record, nullptr);
    box->set_context(*shot);
    EXPECT_EQ(box->get_context(), shot);
    EXPECT_NE(box->get_name(), "box");  // the name was taken there
    EXPECT_EQ(shot->object_exists(box->get_name()), box);
    EXPECT_EQ(defaults().object_exists("box"), nullptr);
    EXPECT_EQ(shot->object_exists("box"), resident);
    EXPECT_NE(box->get_full_name(), before);
    // The rename is announced before the change of context. It comes from the name clash, not from
    // a call to rename.
    EXPECT_EQ(events, (std::vector<std::string>{"EVT_ID_OF_OBJECT_RENAME", "EVT_ID_OF_OBJECT_CONTEXT_CHANGED"}));

    events.clear();
    // Moving to the current context is no move: no event is raised, and the name is not made
    // unique a second time.
    box->set_context(*shot);  // already there
    EXPECT_TRUE(events.empty());

    box->add_embedded_object("inner", "Thing", nullptr);
    OfObject* inner = box->get_embedded_object(0u);
    CoreLogCapture log(2);
    // An embedded object belongs to its parent and not directly to a context, so the move is
    // refused with a message and the parent stays the same.
    inner->set_context(defaults());
    EXPECT_EQ(log.get_texts(2), (std::vector<CoreString>{CoreString("OfObject.set_context: '") + inner->get_full_name() +
                                                         "' is an embedded object and cannot be moved to another context.\n"}));
    EXPECT_EQ(inner->get_parent(), box);
}

TEST_F(OfObjectMovesTest, AContextRenamesItsObjectsAndQueuesRenamesDuringAnEvaluation)
{
    OfObject* a = add("a");
    add("b");
    // True does not mean that the requested name was taken over. With b in use the object gets
    // another free name, so a caller has to read the name back.
    EXPECT_TRUE(a->rename("b"));
    EXPECT_NE(a->get_name(), "b");  // bumped past the name in use
    EXPECT_EQ(defaults().object_exists(a->get_name()), a);
    EXPECT_TRUE(a->rename("c"));
    EXPECT_EQ(defaults().object_exists("c"), a);

    app.set_evaluating(true);
    // False here means postponed: the name stays c for now, and the request waits in the queue.
    EXPECT_FALSE(a->rename("d"));
    EXPECT_EQ(a->get_name(), "c");
    app.set_evaluating(false);
    // Carries out the waiting rename, here after the evaluation has ended.
    factory().flush();
    EXPECT_EQ(a->get_name(), "d");
}

TEST_F(OfObjectMovesTest, PathNamesGroupsAndActions)
{
    OfObject* a = add("a");
    OfObject* b = add("b");
    // An empty chain gives an empty name and no stray separator.
    EXPECT_EQ(OfObject::get_path_name(CoreBasicArray<OfObject*>(), defaults()), "");
    OfObject* chain[] = {a, b};
    // The path of each object in the chain is joined to the next with a dot.
    EXPECT_EQ(OfObject::get_path_name(CoreBasicArray<OfObject*>(chain, 2), defaults()),
              defaults().get_object_path(*a) + "." + defaults().get_object_path(*b));

    a->add_attribute("x", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "Motion");
    a->add_attribute("y", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "Look");
    a->add_attribute("z", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "Motion");
    // The result keeps the order in which the attributes were added and leaves out y, which lies
    // between them in another group.
    const CoreVector<OfAttr*> motion = a->get_group_attributes("Motion");
    ASSERT_EQ(motion.get_count(), 2u);
    EXPECT_EQ(motion[0]->get_name(), "x");
    EXPECT_EQ(motion[1]->get_name(), "z");

    OfAttr* run = a->add_attribute("run", OfAttr::TYPE_ACTION, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT,
                                   "General");
    EXPECT_EQ(a->call_action("run", nullptr), 0);  // no action yet
    // The callback reads the data pointer as an int, so each call that reaches it has to pass the
    // address of one.
    run->add_action("go")->set_callback([](const OfAction&, OfObject&, void* data) { return *static_cast<int*>(data); });
    int answer = 42;
    // The callback's return value is handed through to the caller.
    EXPECT_EQ(a->call_action("run", &answer), 42);
    // x is a double and has no action, so the result is 0, as for an action attribute without an
    // action. A 0 therefore does not tell whether a callback ran.
    EXPECT_EQ(a->call_action("x", &answer), 0);
}

TEST_F(OfObjectMovesTest, WeakReferencingMarksItsDependencies)
{
    OfObject* owner = add("owner");
    OfObject* target = add("target");
    OfAttr* ref = owner->add_attribute("ref", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE,
                                       OfAttr::VISUAL_HINT_DEFAULT, "General");
    ref->set_object(target);
    // An ordinary reference does not mark its target; the mark appears once the attribute is
    // switched to weak, without setting the object again.
    EXPECT_FALSE(target->is_weak_reference_dependency(0));
    ref->set_weak_referencing(true);
    EXPECT_TRUE(ref->is_weak_referencing());
    EXPECT_TRUE(target->is_weak_reference_dependency(0));
    EXPECT_FALSE(target->is_weak_reference_dependency(1));
}

TEST_F(OfObjectMovesTest, AGroupReferenceToAPlainObjectGivesItOneAutomaticGroup)
{
    OfClass* group = classes().add("Group", "", 0);
    // The automatic group lists its object in this attribute, so the class needs it before the
    // first group is made.
    group->add_attribute("inclusion_items", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_LIST, OfAttr::VISUAL_HINT_DEFAULT,
                         "General");
    OfObject* user = add("user");
    OfObject* plain = add("plain");
    OfObject* real = add("real", "Group");
    OfAttr* groups = user->add_attribute("groups", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_LIST,
                                         OfAttr::VISUAL_HINT_GROUP, "General");
    groups->add_object(plain);
    groups->add_object(plain);
    // The list is now plain, plain, real, at positions 0, 1 and 2. The duplicate is kept as an
    // entry of its own.
    groups->add_object(real);
    OfObject* automatic = plain->embedded_object_exists("__auto_group__", OfItem::empty_flags_mask);
    ASSERT_NE(automatic, nullptr);
    EXPECT_EQ(plain->get_embedded_object_count(), 1u);  // one group for both references
    // The automatic group is embedded in plain and has plain as its first item.
    EXPECT_EQ(automatic->attribute_exists("inclusion_items")->get_object(0), plain);
    EXPECT_EQ(groups->get_group(0), automatic);
    // An object that already is a group stands for itself and gets no automatic one.
    EXPECT_EQ(groups->get_group(2), real);
    EXPECT_EQ(real->embedded_object_exists("__auto_group__", OfItem::empty_flags_mask), nullptr);

    // Takes away one of the two references to plain. The other still needs the group, so it has to
    // stay.
    groups->remove_item(0);
    EXPECT_NE(plain->embedded_object_exists("__auto_group__", OfItem::empty_flags_mask), nullptr);
    // With the last reference gone the automatic group goes too, and the pointer to it must not be
    // used from here on.
    groups->remove_object(*plain);
    EXPECT_EQ(plain->embedded_object_exists("__auto_group__", OfItem::empty_flags_mask), nullptr);
}

} // namespace

namespace {
TEST_F(OfObjectMovesTest, ProtectionIsCountedByTheContextAndItsAncestors)
{
    OfContext* shot = defaults().add_context("shot", nullptr);
    OfObject* box = shot->add_object("box", "Thing", 0, 0);
    // The root may already count protected objects of its own, so the test compares against this
    // number instead of zero.
    const int root_before = defaults().get_protected_object_count();
    // One protected object raises the count of its own context and of the root above it by one
    // each; taking the protection back must lower both again.
    box->protect(true);
    EXPECT_EQ(shot->get_protected_object_count(), 1);
    EXPECT_EQ(defaults().get_protected_object_count(), root_before + 1);
    box->protect(false);
    EXPECT_EQ(shot->get_protected_object_count(), 0);
    EXPECT_EQ(defaults().get_protected_object_count(), root_before);
}
} // namespace

namespace {
TEST_F(OfObjectMovesTest, ExternalDependenciesAreWhatTheContentUsesFromOutside)
{
    OfContext* shot = defaults().add_context("shot", nullptr);
    OfContext* library = defaults().add_context("library", nullptr);
    OfObject* lib = library->add_object("lib", "Thing", 0, 0);
    OfObject* deeper = library->add_object("deeper", "Thing", 0, 0);
    OfObject* src = library->add_object("src", "Thing", 0, 0);
    OfObject* near = shot->add_object("near", "Thing", 0, 0);
    OfObject* user = shot->add_object("user", "Thing", 0, 0);
    OfObject* instance = shot->add_object("instance", "Thing", 0, 0);
    // Makes src the source of an object inside shot. Such a link is collected among the sources
    // and not among the references.
    ASSERT_TRUE(instance->make_instance(*src));
    OfAttr* ref = user->add_attribute("ref", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_LIST, OfAttr::VISUAL_HINT_DEFAULT,
                                      "General");
    ref->add_object(lib);
    ref->add_object(near);  // inside: not external
    lib->add_attribute("ref", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "General")
        ->set_object(deeper);  // followed from lib
    CoreSet<OfItem*> references, sources;
    // Starts from the content of shot and follows references outwards. lib is used directly by
    // user, and deeper is reached through lib, which gives two references. near lies inside shot
    // and is left out.
    shot->get_external_dependencies(references, sources);
    EXPECT_EQ(references.get_count(), 2u);
    EXPECT_TRUE(references.contains(lib));
    EXPECT_TRUE(references.contains(deeper));
    EXPECT_EQ(sources.get_count(), 1u);
    EXPECT_TRUE(sources.contains(src));

    CoreSet<OfContext*> contexts;
    defaults().resolve_contexts(contexts, OfItem::empty_flags_mask);
    // Only membership is checked and no count, because the root may hold further contexts besides
    // these two.
    EXPECT_TRUE(contexts.contains(shot) && contexts.contains(library));
}
} // namespace
