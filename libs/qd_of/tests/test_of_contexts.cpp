// Contexts: the item table, adding, renaming and removing items with their
// events, disabled states, placeholders, queries, paths and engines.
#include <gtest/gtest.h>

#include <pthread.h>

#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_item_handle.h"
#include "qd_of/of_object.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_system/sys_statistic.h"
#include "qd_text_parser/parser_group.h"

#include "of_context_test_access.h"

namespace {

// Records "event:item" for the events a context raises.
struct EventLog {
    std::vector<std::string> events;
    // The user pointer is the log given to connect. The item is asked from the context and may be
    // null, in which case nothing follows the colon, as in "EVT_ID_OF_RENAME_CONTEXT:".
    static void on_event(OfContext& context, const EventObject::EventInfo& info, void* user)
    {
        OfItem* item = context.get_last_event_item();
        static_cast<EventLog*>(user)->events.push_back(std::string(info.get_name().get_data()) + ":" +
                                                      (item ? item->get_name().get_data() : ""));
    }
    // Registers this log by its address, so it must live as long as the context can raise events.
    // Events outside the list, such as a reorder, are not recorded, and a log that listens to
    // several contexts mixes their events in one sequence.
    void listen(OfContext& context)
    {
        for (const char* name : {"EVT_ID_OF_ADD_OBJECT", "EVT_ID_OF_ADD_CONTEXT", "EVT_ID_OF_REMOVE_OBJECT",
                                 "EVT_ID_OF_REMOVE_CONTEXT", "EVT_ID_OF_REMOVE_ALL_CONTEXTS", "EVT_ID_OF_RENAME_CONTEXT",
                                 "EVT_ID_OF_PENDING_PROMOTE"})
            EventObject::connect<OfContext>(context, name, &EventLog::on_event, this);
    }
};

std::vector<std::string> names(const CoreBasicArray<OfItem*>& items)
{
    std::vector<std::string> out;
    for (const OfItem* item : items) out.push_back(item->get_name().get_data());
    return out;
}

// Lists the whole tree below the context and not just its direct items: the content of a
// sub-context follows directly after it. A scene holding shot (with busy inside), loose and other
// gives shot, busy, loose, other.
std::vector<std::string> item_names(const OfContext& context)
{
    CoreVector<OfItem*> items;
    context.get_all_items(items, OfItem::empty_flags_mask);
    return names(items);
}

// Each test gets a fresh application with two unrelated classes, Thing and Other, so that a class
// mismatch can be provoked where the class matters.
class OfContextTest : public ::testing::Test {
protected:
    OfContextTest()
    {
        factory().get_classes().add_from_cid("class \"Thing\"");
        factory().get_classes().add_from_cid("class \"Other\"");
    }
    OfObjectFactory& factory() { return app.get_factory(); }
    OfContext& defaults() { return factory().get_default(); }
    // Declared before the application so that they outlive its teardown events.
    EventLog log, other_log;
    OfTestApp app;
};

// A slash separates contexts and a dot enters an embedded object. Doubled, leading and trailing
// separators are skipped, so "sub/d..e." finds e. Each embedded name must sit directly in the one
// before it: "sub/d.f" fails because f is held by e and not by d.
TEST_F(OfContextTest, ObjectPathsNameContextsThenTheObjectThenItsEmbeddedObjects)
{
    OfContext& ctx = *defaults().add_context("c", nullptr);
    OfObject& top = *ctx.add_object("o", "Thing", 0, 0);
    OfContext& sub = *ctx.add_context("sub", nullptr);
    OfObject& deep = *sub.add_object("d", "Other", 0, 0);
    OfObject* inner = deep.add_embedded_object("e", "Thing", nullptr);
    ASSERT_NE(inner, nullptr);
    OfObject* innermost = inner->add_embedded_object("f", "Thing", nullptr);
    ASSERT_NE(innermost, nullptr);
    const struct {
        const char* path;
        OfObject* found;
    } cases[] = {
        {"o", &top}, {"/o", &top}, {"o/", &top}, {"//o//", &top},
        {"sub/d", &deep}, {"sub//d", &deep}, {"/sub/d/", &deep},
        {"sub/d.e", inner}, {"sub/d..e.", inner}, {"sub/d.e.f", innermost},
        {"sub/d.f", nullptr}, {"sub/d.e.g", nullptr}, {"sub/x", nullptr}, {"x/d", nullptr},
        {"o/d", nullptr},  // an object is no context
        {"sub", nullptr},  // nor a context an object
        {"", nullptr}, {"/", nullptr}, {"//", nullptr}, {".", nullptr}, {"sub/..", nullptr},
        {"project://default/c/sub/d", &deep},
    };
    for (const auto& c : cases) EXPECT_EQ(ctx.object_exists(c.path), c.found) << c.path;
}

TEST_F(OfContextTest, ItemTableKeepsDisplayOrderThroughRemovalsAndRenames)
{
    OfContext& ctx = *defaults().add_context("c", nullptr);
    for (const char* name : {"a", "b", "c", "d"}) ctx.add_object(name, "Thing", 0, 0);
    OfContext* sub = ctx.add_context("sub", nullptr);
    EXPECT_EQ(ctx.get_object_count(OfItem::empty_flags_mask), 4u);
    EXPECT_EQ(ctx.get_context_count(OfItem::empty_flags_mask), 1u);

    // The second argument is the force flag; a plain object goes without it. The items behind
    // close up, so sub moves from index 4 to index 3 and the indices stay free of gaps.
    ctx.remove_object("b", false);
    EXPECT_EQ(item_names(ctx), (std::vector<std::string>{"a", "c", "d", "sub"}));
    EXPECT_EQ(ctx.find_item_index(*sub), 3u);
    EXPECT_EQ(ctx.get_item(2u)->get_name(), "d");
    EXPECT_EQ(ctx.get_object_count(OfItem::empty_flags_mask), 3u);

    // A rename puts the item last; a name that is taken is bumped.
    EXPECT_TRUE(ctx.rename_object("a", "d"));
    EXPECT_EQ(item_names(ctx), (std::vector<std::string>{"c", "d", "sub", "d1"}));
    EXPECT_NE(ctx.object_exists("d1"), nullptr);
    EXPECT_EQ(ctx.object_exists("a"), nullptr);
    EXPECT_EQ(ctx.object_exists("d1")->get_full_name(), "project://default/c/d1");

    // Indices given to the table are checked.
    CoreLogCapture log(2);
    // Four items give the valid indices 0 to 3, so 4 is the first one past the end. The second
    // call uses the largest unsigned value, which the message prints as 4294967295 and not as -1.
    EXPECT_EQ(ctx.get_item(4u), nullptr);
    EXPECT_EQ(ctx.get_item(0xFFFFFFFFu), nullptr);
    // With one context, index 1 yields null without a message, and removing index 7 does nothing,
    // also silently. The two logged texts both come from get_item.
    EXPECT_EQ(ctx.get_context(1u, OfItem::empty_flags_mask), nullptr);
    ctx.remove_context(7u);
    EXPECT_EQ(log.get_texts(), (std::vector<CoreString>{
                                   "OfContext.get_item: In context 'project://default/c', item index '4' is not valid.\n",
                                   "OfContext.get_item: In context 'project://default/c', item index '4294967295' is "
                                   "not valid.\n"}));
    EXPECT_EQ(ctx.get_context_count(OfItem::empty_flags_mask), 1u);
}

// Objects made one at a time and objects read from text must get the same names in the same order,
// so both ways have to share the rules that clean a name and make it unique.
TEST_F(OfContextTest, NamesBecomeUniqueIdentifiersWhicheverWayObjectsAreAdded)
{
    // Each name is given twice: the second object gets the next free name.
    const struct {
        const char* given;
        const char* first;
        const char* second;
    } cases[] = {{"plain", "plain", "plain1"},     {"my box", "my_box", "my_box1"}, {"9lives", "_9lives", "_9lives1"},
                 {"a.b-c", "a_b_c", "a_b_c1"},     {"x7", "x7", "x8"},             {"", "_", "_1"}};
    OfContext& made = *defaults().add_context("made", nullptr);
    OfContext& read = *defaults().add_context("read", nullptr);
    const OfSerialOptions options(app, OfSerialOptions::MODE_DEFAULT);
    for (const auto& c : cases) {
        const OfObject* first = made.add_object(c.given, "Thing", 0, 0);
        const OfObject* second = made.add_object(c.given, "Thing", 0, 0);
        ASSERT_TRUE(first && second) << c.given;
        EXPECT_EQ(first->get_name(), c.first) << c.given;
        EXPECT_EQ(second->get_name(), c.second) << c.given;

        ParserGroup group;
        // Both objects go in one text with the same name, so the clash arises inside a single
        // add_objects call and not between two calls.
        const std::string text = std::string("Thing { name \"") + c.given + "\" }";
        ASSERT_TRUE(group.set_text((text + " " + text).c_str(), default_parser_serial_version, nullptr));
        CoreVector<ParserEntry*> entries;
        for (unsigned int i = 0; i < group.get_entry_count(); ++i) entries.add(group.get_entry(i));
        read.add_objects(entries, options, 0);
        EXPECT_TRUE(read.object_exists(c.first)) << c.given;
        EXPECT_TRUE(read.object_exists(c.second)) << c.given;
    }
    // Comparing the full lists also catches an extra item or a different order, which the look-ups
    // by name in the loop would let through.
    EXPECT_EQ(item_names(read), item_names(made));
}

// A name asked again and again goes on from the last one it was given, and
// still takes the first free one: after removals and renames, past items of
// the other kind, and stopping at a placeholder of its own kind.
TEST_F(OfContextTest, NamesAskedAgainTakeTheFirstFreeOne)
{
    OfContext& ctx = *defaults().add_context("views", nullptr);
    std::vector<std::string> given;
    // Both lambdas note the name really given with the kind of item in front, "o:" or "c:", so one
    // list at the end shows the names of objects and contexts in the order they were asked for.
    auto object = [&](const char* name) {
        OfObject* made = ctx.add_object(name, "Thing", 0, 0);
        given.push_back(std::string("o:") + made->get_name().get_data());
        return made;
    };
    auto context = [&](const char* name) {
        OfContext* made = ctx.add_context(name, nullptr);
        given.push_back(std::string("c:") + made->get_name().get_data());
        return made;
    };
    // Gives ViewA and ViewA1 to ViewA4. Removing ViewA2 opens a gap that the next request fills,
    // and the one after it goes on to ViewA5.
    for (int i = 0; i < 5; ++i) object("ViewA");
    ctx.remove_object("ViewA2", true);
    object("ViewA");
    object("ViewA");
    // Renaming ViewA3 away frees that name, so the next object takes ViewA3 although ViewA5 had
    // been given out already.
    ASSERT_TRUE(ctx.rename_object(CoreString("ViewA3"), CoreString("other")));
    object("ViewA");
    // Objects and contexts share one set of names. ViewA to ViewA5 are held by objects, so the
    // context becomes ViewA6 and the object after it must step over that to ViewA7.
    context("ViewA");
    object("ViewA");
    // A placeholder context among the objects' names is the next context's.
    OfContext* pending = ctx.add_pending_context("Ring");
    given.push_back(std::string("p:") + pending->get_name().get_data());
    object("Ring");
    object("Ring");
    EXPECT_EQ(context("Ring"), pending);
    context("Ring");
    // So is a placeholder object past the objects' last name.
    OfObject* placeholder = ctx.add_pending_object("ViewA", "Thing");
    given.push_back(std::string("p:") + placeholder->get_name().get_data());
    EXPECT_EQ(object("ViewA"), placeholder);
    object("ViewA");
    // Removing the context frees ViewA6 for an object. The search has to step back to it, though
    // ViewA9 was the last name given.
    ctx.get_parent()->remove_context(*ctx.context_exists("ViewA6"));
    object("ViewA");
    EXPECT_EQ(given, (std::vector<std::string>{"o:ViewA", "o:ViewA1", "o:ViewA2", "o:ViewA3", "o:ViewA4", "o:ViewA2",
                                               "o:ViewA5", "o:ViewA3", "c:ViewA6", "o:ViewA7", "p:Ring", "o:Ring1",
                                               "o:Ring2", "c:Ring", "c:Ring3", "p:ViewA8", "o:ViewA8", "o:ViewA9",
                                               "o:ViewA6"}));
}

TEST_F(OfContextTest, ItemsAreFoundByTheirCurrentNamesWhateverNamedThem)
{
    OfContext& ctx = *defaults().add_context("c", nullptr);
    // Named through texts that are gone (and their memory reused) at once.
    for (int i = 0; i < 3; ++i) {
        // The caller's string is overwritten right after the add. If the table kept a view of that
        // text instead of its own name, the objects would be found under "zz", which the table
        // below expects to fail.
        CoreString name(("o" + std::to_string(i)).c_str());
        ctx.add_object(name, "Thing", 0, 0);
        name = "zz";
    }
    ctx.add_context(CoreString("sub"), nullptr);
    // The strings are not read; they claim memory that the freed temporary names may have left, so
    // a table pointing at a dead name would now compare against x characters.
    std::vector<CoreString> filler(64, CoreString("xxxxxxxxxxxxxxxxxxxxxxxx"));
    EXPECT_TRUE(ctx.rename_object(CoreString("o0"), CoreString("x")));
    EXPECT_TRUE(ctx.rename_object(CoreString("x"), CoreString("y")));
    EXPECT_TRUE(ctx.context_exists("sub")->rename(CoreString("t")));
    ctx.remove_object(CoreString("o1"), true);
    // The name o1 is used again with another class. A stale entry for the removed object would
    // answer the look-up with the old pointer, which is why the result is compared with this one
    // later.
    OfObject* again = ctx.add_object(CoreString("o1"), "Other", 0, 0);
    const struct {
        const char* name;
        bool found;
    } cases[] = {{"o0", false}, {"x", false}, {"y", true}, {"o1", true}, {"o2", true},
                 {"sub", false}, {"t", true}, {"zz", false}, {"", false}};
    for (const auto& c : cases) {
        OfItem* item = ctx.object_exists(CoreString(c.name));
        if (!item) item = ctx.context_exists(CoreString(c.name));
        EXPECT_EQ(item != nullptr, c.found) << c.name;
        if (item) {
            EXPECT_EQ(item->get_name(), c.name);
        }
    }
    EXPECT_EQ(ctx.object_exists(CoreString("o1")), again);
    // A rename puts the item last. From o0, o1, o2, sub the two renames of o0 give o1, o2, sub, y.
    // Renaming sub gives o1, o2, y, t, and removing and adding o1 again gives o2, y, t, o1.
    EXPECT_EQ(item_names(ctx), (std::vector<std::string>{"o2", "y", "t", "o1"}));
}

TEST_F(OfContextTest, CompactionAfterManyRemovalsKeepsOrder)
{
    OfContext& ctx = *defaults().add_context("big", nullptr);
    // Makes o0 to o65538. The batch takes o1 to o65536, which is 65536 objects, and leaves one
    // object in front of the removed range and two behind it, so a wrong shift on either side
    // shows in the order.
    const unsigned int count = 65536 + 3;
    for (unsigned int i = 0; i < count; ++i) ctx.add_object(CoreString(("o" + std::to_string(i)).c_str()), "Thing", 0, 0);
    CoreVector<OfItem*> doomed;
    for (unsigned int i = 1; i <= 65536; ++i) doomed.add(ctx.object_exists(CoreString(("o" + std::to_string(i)).c_str())));
    // All are handed over in one call, so the table is cleared of a large number of entries by a
    // single removal.
    OfContext::remove_items(factory(), doomed, nullptr);
    EXPECT_EQ(item_names(ctx), (std::vector<std::string>{"o0", "o65537", "o65538"}));
    // The last survivor moves from index 65538 to 2. The object added afterwards must then get
    // index 3, which fails if new items are still placed by the old table size.
    EXPECT_EQ(ctx.find_item_index(*ctx.object_exists("o65538")), 2u);
    ctx.add_object("tail", "Thing", 0, 0);
    EXPECT_EQ(ctx.get_item(3u)->get_name(), "tail");
}

// A plain add raises an add event, taking over a placeholder of the same class raises none, and
// replacing one of another class raises three.
TEST_F(OfContextTest, AddingNormalisesNamesAndPromotesPlaceholders)
{
    log.listen(defaults());
    OfObject* first = defaults().add_object("box", "Thing", 0, 0);
    OfObject* second = defaults().add_object("box", "Thing", 0, 0);
    EXPECT_EQ(second->get_name(), "box1");
    EXPECT_EQ(defaults().add_object("my box", "Thing", 0, 0)->get_name(), CoreString("my box").get_identifier());
    // A private object is added under the name asked for but raises no add event: the list that
    // follows holds the three other objects.
    EXPECT_EQ(defaults().add_object("hidden", "Thing", OfItem::FLAG_PRIVATE, 0)->get_name(), "hidden");
    EXPECT_EQ(log.events, (std::vector<std::string>{"EVT_ID_OF_ADD_OBJECT:box", "EVT_ID_OF_ADD_OBJECT:box1",
                                                    std::string("EVT_ID_OF_ADD_OBJECT:") +
                                                        CoreString("my box").get_identifier().get_data()}));
    log.events.clear();

    // A placeholder of the same class becomes the object asked for.
    OfObject* pending = defaults().add_pending_object("later", "Thing");
    ASSERT_NE(pending, nullptr);
    EXPECT_TRUE(pending->is_pending() && pending->is_static());
    // Cleared once more so that nothing raised by making the placeholder is mixed up with what
    // add_object raises.
    log.events.clear();
    // Taken over in place: the same pointer comes back with the pending and static flags gone, so
    // pointers held to the placeholder stay valid.
    EXPECT_EQ(defaults().add_object("later", "Thing", 0, 0), pending);
    EXPECT_FALSE(pending->is_pending() || pending->is_static());
    EXPECT_TRUE(log.events.empty());

    // Of another class it is replaced, with its events, and counted once;
    // what referred to the placeholder refers to the new object.
    OfObject* swap = defaults().add_pending_object("swap", "Other");
    OfObject* referrer = defaults().add_object("referrer", "Thing", 0, 0);
    OfAttr* ref = referrer->add_attribute("ref", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE,
                                          OfAttr::VISUAL_HINT_DEFAULT, "General");
    ref->set_object(swap);
    // Clears the events of the setup, and the count on the next line includes the placeholder.
    // Equal counts before and after show that one item went and one came.
    log.events.clear();
    const unsigned int objects = defaults().get_object_count(OfItem::empty_flags_mask);
    OfObject* real = defaults().add_object("swap", "Thing", 0, 0);
    EXPECT_EQ(real->get_class_name(), "Thing");
    EXPECT_EQ(real->get_name(), "swap");
    EXPECT_EQ(defaults().get_object_count(OfItem::empty_flags_mask), objects);
    // The promotion is told while the placeholder is still the item in question, then its removal,
    // then the new object. A listener that maps old to new depends on this order.
    EXPECT_EQ(log.events, (std::vector<std::string>{"EVT_ID_OF_PENDING_PROMOTE:swap", "EVT_ID_OF_REMOVE_OBJECT:swap",
                                                    "EVT_ID_OF_ADD_OBJECT:swap"}));
    EXPECT_EQ(ref->get_object(), real);
    // The reference has two ends. Besides the attribute pointing at the new object, the new object
    // must list the attribute as its dependent, or a later change to the object would not reach
    // it.
    EXPECT_TRUE(real->dependency_exists(ref, OfObject::DEPENDENCY_REFERENCE, 0));
    (void)first;
}

TEST_F(OfContextTest, PendingPathsCreateStaticPlaceholders)
{
    // The path names two contexts that do not exist yet. Both are made on the way as pending and
    // static, so the object has a complete full name from the start.
    OfObject* object = defaults().add_pending_object("project://default/a/b/obj", "Thing");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->get_full_name(), "project://default/a/b/obj");
    for (const char* path : {"a", "a/b"}) {
        OfContext* context = defaults().context_exists(path);
        ASSERT_NE(context, nullptr) << path;
        EXPECT_TRUE(context->is_pending() && context->is_static()) << path;
    }
    // The real context takes the placeholder's place without a second add event.
    OfContext* a = defaults().context_exists("a");
    // The same pointer is returned with the pending mark cleared. Anything that already referred
    // to the placeholder therefore refers to the real context.
    EXPECT_EQ(defaults().add_context("a", nullptr), a);
    EXPECT_FALSE(a->is_pending());
    // The full path and the path relative to the asked context must lead to one placeholder; the
    // second call finds what the first one made.
    OfContext* c = defaults().add_pending_context2("project://default/a/c");
    EXPECT_EQ(c, a->context_exists("c"));
    EXPECT_EQ(defaults().add_pending_context2("a/c"), c);

    CoreLogCapture log(2);
    // An empty path names nothing to create, so the result is null with a warning and the root is
    // not returned in its place.
    EXPECT_EQ(factory().get_root().add_pending_context2(""), nullptr);
    EXPECT_EQ(log.get_texts(), (std::vector<CoreString>{"Failed to created pending context: ''.\n"}));
}

TEST_F(OfContextTest, RenamingAContextRebuildsDescendantNames)
{
    OfContext* shot = defaults().add_context("shot", nullptr);
    OfContext* sub = shot->add_context("sub", nullptr);
    OfObject* object = sub->add_object("obj", "Thing", 0, 0);
    // Asked before the rename on purpose: a name kept from this call would be wrong afterwards and
    // has to be dropped for every descendant.
    EXPECT_EQ(object->get_full_name(), "project://default/shot/sub/obj");
    log.listen(*shot);
    EXPECT_TRUE(shot->rename("take"));
    EXPECT_EQ(object->get_full_name(), "project://default/take/sub/obj");
    EXPECT_EQ(sub->get_full_name(), "project://default/take/sub");
    // The factory's look-up has to follow too. The new path finds the object, and the old one
    // finds nothing rather than the renamed object.
    EXPECT_EQ(factory().object_exists("project://default/take/sub/obj"), object);
    EXPECT_EQ(factory().object_exists("project://default/shot/sub/obj"), nullptr);
    // The event is raised on the renamed context itself, without an item, so nothing follows the
    // colon.
    EXPECT_EQ(log.events, (std::vector<std::string>{"EVT_ID_OF_RENAME_CONTEXT:"}));
    // Refused renames: an empty name, and the name the context already has. Both return false.
    EXPECT_FALSE(shot->rename(""));
    EXPECT_FALSE(shot->rename("take"));
}

// A context's full name is made from the names above it: a deep one may be
// kept while those above are not, and is right again after any of them is
// renamed or moved.
TEST_F(OfContextTest, FullNamesBelowARenamedOrMovedContextAreRightWhicheverWereAskedBefore)
{
    struct Case {
        const char* what;
        bool ask_middle;  // the middle context's full name asked before the change, besides the deepest ones
        bool rename;      // the top one renamed, else moved below "elsewhere"
        const char* middle;
    };
    // The middle context is the risky one. If its name is not kept, an update that stops at
    // contexts without a kept name would never reach the deeper context, whose kept name is then
    // out of date.
    const Case cases[] = {
        {"deepest asked, top renamed", false, true, "project://default/take/b"},
        {"deepest asked, top moved", false, false, "project://default/elsewhere/a/b"},
        {"all asked, top renamed", true, true, "project://default/take/b"},
        {"all asked, top moved", true, false, "project://default/elsewhere/a/b"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        OfContext* a = defaults().add_context("a", nullptr);
        OfContext* elsewhere = defaults().add_context("elsewhere", nullptr);
        OfContext* b = a->add_context("b", nullptr);
        OfContext* c = b->add_context("c", nullptr);
        OfObject* object = c->add_object("obj", "Thing", 0, 0);
        // These two requests cause the deep names to be kept in every case, while the middle one
        // is asked for directly just when the case says so.
        EXPECT_EQ(c->get_full_name(), "project://default/a/b/c");
        EXPECT_EQ(object->get_full_name(), "project://default/a/b/c/obj");
        if (test.ask_middle) {
            EXPECT_EQ(b->get_full_name(), "project://default/a/b");
        }
        // The name built from the parents and the name handed out must agree before the change and
        // again after it; a difference means that the kept one is out of date.
        EXPECT_EQ(c->build_full_name(), c->get_full_name());
        if (test.rename) {
            EXPECT_TRUE(a->rename("take"));
        } else {
            // The whole chain moves below another context without any rename, so a goes on being
            // called a while its descendants get one more component in front.
            a->set_parent(*elsewhere);
        }
        const std::string middle = test.middle;
        EXPECT_EQ(b->get_full_name(), middle.c_str());
        EXPECT_EQ(c->get_full_name(), (middle + "/c").c_str());
        EXPECT_EQ(c->build_full_name(), (middle + "/c").c_str());
        EXPECT_EQ(object->get_full_name(), (middle + "/c/obj").c_str());
        // Looks the object up by its new full name, so the path and the table used for look-ups
        // are checked against each other.
        EXPECT_EQ(factory().item_exists(object->get_full_name()), object);
        // After a rename the two top contexts are siblings and both must be removed. After a move
        // a lies inside elsewhere and goes with it, so the loop continues early. Leftovers would
        // have the next round's names bumped, for instance to a1.
        defaults().remove_context(*(test.rename ? a : elsewhere));
        if (!test.rename) continue;
        defaults().remove_context(*elsewhere);
    }
}

// A handle is its item wherever the item goes and null once it is gone,
// however it went (with its context, or with a context emptied at once).
TEST_F(OfContextTest, AHandleHoldsItsItemUntilTheItemGoes)
{
    OfContext* shot = defaults().add_context("shot", nullptr);
    OfContext* sub = shot->add_context("sub", nullptr);
    OfObject* object = sub->add_object("obj", "Thing", 0, 0);
    OfObject* other = shot->add_object("other", "Thing", 0, 0);
    const OfItemHandle to_sub(sub), to_object(object), to_other(other), none(nullptr);
    // The copy is tracked separately from the handle it was made from, so later both have to
    // become null.
    OfItemHandle copy(to_object);
    EXPECT_EQ(none.get(), nullptr);
    EXPECT_TRUE(shot->rename("take"));
    // Takes the context out of take and places it under the default context, which is why the
    // removal further down is asked of the default context.
    sub->set_parent(defaults());
    EXPECT_TRUE(sub->rename_object(*object, "renamed"));
    EXPECT_EQ(to_sub.get(), sub);
    EXPECT_EQ(to_object.get(), object);
    EXPECT_EQ(copy.get(), object);
    EXPECT_EQ(to_other.get(), other);
    {
        const OfItemHandle again(object);
        EXPECT_EQ(again.get(), object);
    }
    EXPECT_EQ(to_object.get(), object);  // another handle's end leaves it held
    // Gone with its context (whose objects go without a removal of their own).
    defaults().remove_context(*sub);
    EXPECT_EQ(to_sub.get(), nullptr);
    EXPECT_EQ(to_object.get(), nullptr);
    EXPECT_EQ(copy.get(), nullptr);
    EXPECT_EQ(to_other.get(), other);
    // A handle copied from one whose item went holds nothing, and a new item
    // wherever memory puts it is not the old one's.
    const OfItemHandle late(copy);
    EXPECT_EQ(late.get(), nullptr);
    // Adding and removing repeatedly gives the allocator the chance to reuse the address of the
    // removed object. A handle that held a bare address would then come back to life with the
    // wrong item.
    for (int i = 0; i < 8; ++i) {
        OfObject* made = shot->add_object("made", "Thing", 0, 0);
        EXPECT_EQ(to_object.get(), nullptr);
        EXPECT_EQ(OfItemHandle(made).get(), made);
        shot->remove_object("made", false);
    }
    // Here the object is removed by itself and not along with its context, the other way in which
    // a handle has to become null.
    shot->remove_object("other", false);
    EXPECT_EQ(to_other.get(), nullptr);
}

// Records the removal events of one object and of its context, in order.
struct RemovalLog {
    std::vector<std::string> events;
    // The object is still readable in each of these events, the destroy event included, as its
    // name is taken from the object handed to the callback.
    static void on_object(OfObject& object, const EventObject::EventInfo& info, void* user)
    {
        static_cast<RemovalLog*>(user)->events.push_back(std::string(info.get_name().get_data()) + ":" +
                                                        object.get_name().get_data());
    }
    static void on_context(OfContext& context, const EventObject::EventInfo& info, void* user)
    {
        OfItem* item = context.get_last_event_item();
        static_cast<RemovalLog*>(user)->events.push_back(std::string(info.get_name().get_data()) + ":" +
                                                        (item ? item->get_name().get_data() : ""));
    }
    void listen(OfObject& object)
    {
        // These are raised on the object itself. The removal event comes from the context that
        // holds the object at the time of this call, so a later move to another context would not
        // be followed.
        for (const char* name : {"EVT_ID_OF_ITEM_STATE_CHANGE", "EVT_ID_OF_OBJECT_DELETE", "EVT_ID_OF_OBJECT_DESTROY"})
            EventObject::connect<OfObject>(object, name, &RemovalLog::on_object, this);
        EventObject::connect<OfContext>(*object.get_context(), "EVT_ID_OF_REMOVE_OBJECT", &RemovalLog::on_context, this);
    }
};

// Removing an object removes its instances wherever they are, instances of
// instances and embedded ones included, each announced in the same order.
TEST_F(OfContextTest, RemovingAnObjectRemovesItsInstancesEverywhere)
{
    OfContext* lib = defaults().add_context("lib", nullptr);
    OfContext* shot = defaults().add_context("shot", nullptr);
    OfContext* far = factory().get_root().add_context("far", nullptr);
    OfObject* src = lib->add_object("src", "Thing", 0, 0);
    // Builds a chain over three contexts: src, copy made from src, and copy_of_copy made from
    // copy. Removing src has to work through all of it and not stop at the direct instances.
    ASSERT_TRUE(shot->add_instance(*src, "copy", 0, 0));
    OfObject* copy = shot->get_object("copy");
    ASSERT_TRUE(copy && far->add_instance(*copy, "copy_of_copy", 0, 0));
    OfObject* holder = far->add_object("holder", "Thing", 0, 0);
    // The embedded object has src as its source and lives in another object, not in a context's
    // item table. It has to go while its holder, which does not depend on src, stays.
    OfObject* inside = holder->add_embedded_object("inside", "Thing", src);
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->get_source(), src);
    RemovalLog removal;
    removal.listen(*src);

    lib->remove_object("src", false);
    EXPECT_FALSE(factory().object_exists("project://default/lib/src"));
    EXPECT_FALSE(factory().object_exists("project://default/shot/copy"));
    EXPECT_FALSE(factory().object_exists("project://far/copy_of_copy"));
    EXPECT_FALSE(holder->embedded_object_exists("inside", OfItem::empty_flags_mask));
    EXPECT_TRUE(factory().object_exists("project://far/holder"));
    // State change, delete, destroy, and last the removal told by the context. The log follows src
    // and its context lib, so the removals in shot and far do not appear in it.
    EXPECT_EQ(removal.events, (std::vector<std::string>{"EVT_ID_OF_ITEM_STATE_CHANGE:src", "EVT_ID_OF_OBJECT_DELETE:src",
                                                        "EVT_ID_OF_OBJECT_DESTROY:src", "EVT_ID_OF_REMOVE_OBJECT:src"}));
}

TEST_F(OfContextTest, RemovalTakesContentAlongInOrder)
{
    OfContext* shot = defaults().add_context("shot", nullptr);
    OfContext* inner = shot->add_context("inner", nullptr);
    OfObject* a = shot->add_object("a", "Thing", 0, 0);
    inner->add_object("b", "Thing", 0, 0);
    EventLog& outer_log = log;
    EventLog& shot_log = other_log;
    outer_log.listen(defaults());
    shot_log.listen(*shot);

    // The context and one of its objects in one call: the object goes once.
    CoreVector<OfItem*> items;
    // The object is listed before the context that holds it. Working through the list naively
    // would remove it once by itself and once more with its context.
    items.add(a);
    items.add(shot);
    OfContext::remove_items(factory(), items, nullptr);
    EXPECT_EQ(defaults().context_exists("shot"), nullptr);
    // The listener on shot hears of its direct content alone: b belongs to inner, so its end is
    // not told here. The outer log in turn names just shot.
    EXPECT_EQ(shot_log.events,
              (std::vector<std::string>{"EVT_ID_OF_REMOVE_OBJECT:a", "EVT_ID_OF_REMOVE_CONTEXT:inner"}));
    EXPECT_EQ(outer_log.events, (std::vector<std::string>{"EVT_ID_OF_REMOVE_CONTEXT:shot"}));
    EXPECT_EQ(defaults().get_all_objects_count(OfItem::empty_flags_mask), 0u);

    // Static objects need force; remove_all_objects takes them.
    defaults().add_object("keep", "Thing", OfItem::FLAG_STATIC, 0);
    defaults().remove_object("keep", false);
    EXPECT_NE(defaults().object_exists("keep"), nullptr);
    defaults().remove_all_objects();
    EXPECT_EQ(defaults().object_exists("keep"), nullptr);

    CoreLogCapture warnings(2);
    defaults().remove_context("nothing");
    OfObject* elsewhere = factory().get_root().add_object("x", "Thing", 0, 0);
    // Force overrides the static mark but not membership: an object held by the root is refused by
    // the default context with a warning.
    defaults().remove_object(*elsewhere, true);
    EXPECT_EQ(warnings.get_texts(), (std::vector<CoreString>{
                                   "OfContext.remove_context: Context 'nothing' not found.\n",
                                   "OfContext.remove_object: Object 'project://x' is not inside context "
                                   "'project://default'.\n"}));
}

TEST_F(OfContextTest, RemovingAllContextsOfTheRoot)
{
    OfContext& root = factory().get_root();
    root.add_context("one", nullptr);
    root.add_context("two", nullptr);
    // The default context must outlive this call, because the factory keeps handing it out. It is
    // then the sole context of the root and has index 0.
    root.remove_all_contexts(false);
    EXPECT_EQ(root.get_context_count(OfItem::empty_flags_mask), 1u);
    EXPECT_EQ(root.get_context(0u, OfItem::empty_flags_mask), &defaults());
    OfContext* inside = defaults().add_context("inside", nullptr);
    // Empties the context and leaves the context itself in place, whatever its name or parent.
    inside->remove_all_contexts();  // elsewhere than the root: keeps nothing special
    EXPECT_NE(defaults().context_exists("inside"), nullptr);
}

TEST_F(OfContextTest, RemovalOfProtectedContentWaitsForTheEvaluation)
{
    OfObject* object = defaults().add_object("busy", "Thing", 0, 0);
    // Protection marks the object as in use by the evaluation. Together with the evaluating state
    // it turns the removal into a queued one.
    object->protect(true);
    app.set_evaluating(true);
    CoreVector<OfItem*> items;
    items.add(object);
    OfContext::remove_items(factory(), items, nullptr);
    EXPECT_EQ(defaults().object_exists("busy"), object);
    // The queued removal asks the application once to stop the evaluation, while the object stays
    // findable until the queue is replayed.
    EXPECT_EQ(app.get_stop_evaluation_count(), 1u);
    object->protect(false);
    // The application still counts as evaluating here. With the protection gone, the flush is
    // enough to carry out the removal.
    factory().flush();
    EXPECT_EQ(defaults().object_exists("busy"), nullptr);
}

TEST_F(OfContextTest, RemovalsInAProtectedContextWaitForTheEvaluation)
{
    enum Op { ONE_CONTEXT, ALL_CONTEXTS, ALL_OBJECTS };
    // Pairs the kinds of removal with the place of the protection. Removing all objects takes just
    // the scene's own loose: busy stays, as it belongs to shot, which is why that row expects
    // shot, busy, other.
    const struct {
        Op op;
        bool protect_scene;  // else only an object inside "shot" is protected
        std::vector<std::string> after;  // what the scene keeps once the queue replayed
    } cases[] = {
        {ONE_CONTEXT, true, {"loose", "other"}},
        {ONE_CONTEXT, false, {"loose", "other"}},  // never destroyed around a protected object
        {ALL_CONTEXTS, true, {"loose"}},
        {ALL_OBJECTS, true, {"shot", "busy", "other"}},
    };
    for (const auto& c : cases) {
        OfContext& scene = *factory().get_root().add_context("scene", nullptr);
        OfContext& shot = *scene.add_context("shot", nullptr);
        OfObject* busy = shot.add_object("busy", "Thing", 0, 0);
        scene.add_object("loose", "Thing", 0, 0);
        scene.add_context("other", nullptr);
        // The list includes nested content, so a context that was emptied but not yet removed
        // would also show as a difference.
        const std::vector<std::string> before = item_names(scene);
        if (c.protect_scene) scene.protect(true);
        else busy->protect(true);
        app.set_evaluating(true);
        // The counter runs on over the rounds of the loop, so each round compares with the value
        // it started from.
        const unsigned int stops = app.get_stop_evaluation_count();
        // The log is shared by the rounds while the scene is new in each; the events of the round
        // before have to go before this scene is listened to.
        log.events.clear();
        log.listen(scene);
        if (c.op == ONE_CONTEXT) scene.remove_context(shot);
        else if (c.op == ALL_CONTEXTS) scene.remove_all_contexts(false);
        else scene.remove_all_objects();
        EXPECT_EQ(item_names(scene), before) << c.op;
        // Nothing may be announced while the removal waits. A listener that is told too early
        // would drop an item that is still there.
        EXPECT_TRUE(log.events.empty()) << c.op;
        EXPECT_EQ(app.get_stop_evaluation_count(), stops + 1) << c.op;
        // The protection is lifted first and the evaluation ended next, and only then is the queue
        // replayed. Flushing a removal while its content is still protected is not what this test
        // covers.
        if (c.protect_scene) scene.protect(false);
        else busy->protect(false);
        app.set_evaluating(false);
        factory().flush();
        EXPECT_EQ(item_names(scene), c.after) << c.op;
        // Clears the tree for the next round; a scene left behind would have the next one renamed
        // to scene1.
        factory().get_root().remove_context(scene);
    }
}

TEST_F(OfContextTest, DisablingForwardsToContentAndSkipsDefault)
{
    OfContext& root = factory().get_root();
    OfContext* shot = root.add_context("shot", nullptr);
    OfContext* sub = shot->add_context("sub", nullptr);
    OfObject* object = sub->add_object("obj", "Thing", 0, 0);

    shot->set_disabled(true);
    // There are separate bits for an item switched off by itself and for one below a disabled
    // parent. The sub-context gets the parent bit alone, so its own setting is not lost when the
    // parent is enabled again.
    EXPECT_TRUE(sub->get_flag_is_active(OfItem::FLAG_PARENT_DISABLED));
    EXPECT_TRUE(object->get_flag_is_active(OfItem::FLAG_PARENT_DISABLED));
    EXPECT_FALSE(sub->get_flag_is_active(OfItem::FLAG_DISABLED));
    CoreArray<OfObject*> enabled;
    root.get_all_objects(enabled, OfItem::enabled_flags_mask, false);
    EXPECT_EQ(enabled.get_count(), 0u);
    // The count includes the context it is asked of. Root, default, shot and sub make 4, and
    // without the two disabled ones 2 remain.
    EXPECT_EQ(root.get_all_contexts_count(OfItem::enabled_flags_mask), 2u);  // root and default
    EXPECT_EQ(root.get_all_contexts_count(OfItem::empty_flags_mask), 4u);

    // A child of a disabled parent stays parent-disabled while it is enabled itself.
    sub->set_disabled(true);
    // Enabling sub clears its own bit, but shot above it is still disabled. The object must
    // therefore stay disabled, which fails if enabling a context simply clears the parent bit of
    // its content.
    sub->set_disabled(false);
    EXPECT_TRUE(object->is_disabled());
    shot->set_disabled(false);
    EXPECT_FALSE(object->is_disabled());
    EXPECT_FALSE(sub->is_disabled());

    // "default" is never given the root's state.
    root.set_disabled(true);
    EXPECT_FALSE(defaults().is_disabled());
    EXPECT_TRUE(shot->get_flag_is_active(OfItem::FLAG_PARENT_DISABLED));
    root.set_disabled(false);

    // New items take their context's state.
    shot->set_disabled(true);
    // The state is taken over as the item is added. Without that, a new item would count as
    // enabled until its context is switched again.
    EXPECT_TRUE(shot->add_object("late", "Thing", 0, 0)->is_disabled());
    EXPECT_TRUE(shot->add_context("later", nullptr)->is_disabled());
}

struct ChangeLog {
    std::vector<std::string> changes;
    // The event hands over the changed attribute, and the details are read from the attribute
    // while the event runs. The text written is the object, the attribute, the type as a number,
    // and "indirect" if that flag is set.
    static void on_change(OfObject& object, const EventObject::EventInfo& info, void* user)
    {
        const OfAttr* attr = static_cast<const OfAttr*>(info.get_data());
        const OfAttrEvent& event = attr->get_event_info();
        static_cast<ChangeLog*>(user)->changes.push_back(
            std::string(object.get_name().get_data()) + "." + attr->get_name().get_data() + " type " +
            std::to_string(event.m_type) + ((event.m_flags & OfAttrEvent::EVENT_FLAG_INDIRECT) ? " indirect" : ""));
    }
};

TEST_F(OfContextTest, DisablingAContextNotifiesEachReferencingAttributeOnce)
{
    OfContext& root = factory().get_root();
    OfContext* shot = root.add_context("shot", nullptr);
    OfObject* a = shot->add_object("a", "Thing", 0, 0);
    OfObject* b = shot->add_context("sub", nullptr)->add_object("b", "Thing", 0, 0);
    // The instance sits in the same context as its source and so could be disabled twice over, as
    // content of shot and as an instance of a. The checks below settle which bit it gets.
    OfObject* copy = shot->add_instance(*a, "copy", 0, 0);
    // An instance of the whole context, placed outside it. It should take the source bit while its
    // own disabled bit stays clear.
    OfContext* view = root.add_instance(*shot, "view");
    ASSERT_TRUE(copy && view);
    OfObject* user = defaults().add_object("user", "Thing", 0, 0);
    OfAttr* refs = user->add_attribute("refs", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_LIST,
                                       OfAttr::VISUAL_HINT_DEFAULT, "General");
    CoreVector<OfObject*> targets;
    targets.add(a);
    targets.add(b);
    targets.add(copy);
    refs->set_object(targets, nullptr);
    // Hides the fixture's member of the same name. Being local to the test, it is destroyed before
    // the application is.
    ChangeLog log;
    // Connected after the references are set, so that setting them does not appear in the log.
    EventObject::connect<OfObject>(*user, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &ChangeLog::on_change, &log);
    const std::string notified =
        "user.refs type " + std::to_string(OfAttrEvent::TYPE_SET_VALUE) + " indirect";

    // Both directions run the same checks: enabling has to notify as well, again just once, and
    // has to clear the bits that disabling set.
    for (const bool disabled : {true, false}) {
        SCOPED_TRACE(disabled);
        log.changes.clear();
        shot->set_disabled(disabled);
        // Three referenced objects change state, the attribute hears of it once.
        EXPECT_EQ(log.changes, (std::vector<std::string>{notified}));
        EXPECT_EQ(a->get_flag_is_active(OfItem::FLAG_PARENT_DISABLED), disabled);
        EXPECT_EQ(b->get_flag_is_active(OfItem::FLAG_PARENT_DISABLED), disabled);
        // An instance of something in the same tree follows its source instead.
        EXPECT_FALSE(copy->get_flag_is_active(OfItem::FLAG_PARENT_DISABLED));
        // The source bit follows a within the same call, so the instance is effectively off while
        // it keeps no parent bit that would have to be cleared later.
        EXPECT_EQ(copy->get_flag_is_active(OfItem::FLAG_SOURCE_DISABLED), disabled);
        EXPECT_EQ(view->get_flag_is_active(OfItem::FLAG_SOURCE_DISABLED), disabled);
        EXPECT_FALSE(view->get_flag_is_active(OfItem::FLAG_DISABLED));
    }
    // Needed because the log ends with this test body while the application is torn down later; an
    // event raised then would write into a dead object.
    EventObject::disconnect<OfObject>(*user, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &ChangeLog::on_change, &log);
}

TEST_F(OfContextTest, AnInstanceContextShowsAndEditsItsSourcesContent)
{
    CoreLogCapture capture(2);
    OfContext& root = factory().get_root();
    OfContext* src = root.add_context("src", nullptr);
    OfObject* a = src->add_object("a", "Thing", 0, 0);
    OfContext* shots = root.add_context("shots", nullptr);
    OfContext* view = shots->add_instance(*src, "view");
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->is_instance());
    EXPECT_TRUE(src->is_source());
    EXPECT_EQ(view->get_source(), src);
    // The look-up through the instance returns the source's own object and not a copy. A change
    // made through the view is thus a change to the source.
    EXPECT_EQ(view->object_exists("a"), a);
    // An instance of an instance points at the first source.
    OfContext* again = shots->add_instance(*view, "again");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->get_source(), src);
    // Both instances are registered at src, including the one made from view, so src can reach
    // them without passing through each other.
    EXPECT_EQ(src->get_instances().get_count(), 2u);

    // What is added through an instance lands in the source, under a name
    // the source's name server makes free, and every instance hears of it.
    log.listen(*view);
    other_log.listen(*again);
    // The name a exists in src already, so the new object becomes a1, as it would when added to
    // src itself. Its context is src and not the instance it was asked of.
    OfObject* added = view->add_object("a", "Thing", 0, 0);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->get_name(), "a1");
    EXPECT_EQ(added->get_context(), src);
    EXPECT_EQ(src->get_object_count(OfItem::empty_flags_mask), 2u);
    EXPECT_EQ(again->get_object_count(OfItem::empty_flags_mask), 2u);
    // Each instance raises the event once on its own, so a listener attached to a view needs no
    // knowledge of the source.
    EXPECT_EQ(log.events, (std::vector<std::string>{"EVT_ID_OF_ADD_OBJECT:a1"}));
    EXPECT_EQ(other_log.events, (std::vector<std::string>{"EVT_ID_OF_ADD_OBJECT:a1"}));

    // The disabled bits belong to each instance; a lock is shared with the source.
    view->set_disabled(true);
    EXPECT_FALSE(src->is_disabled());
    EXPECT_FALSE(again->is_disabled());
    view->set_user_locked(true);
    EXPECT_TRUE(src->is_user_locked());
    view->set_user_locked(false);
    view->set_disabled(false);

    // Refused: an instance inside its own source, directly or through an instance.
    OfContext* sub = src->add_context("sub", nullptr);
    capture.clear();
    // Three ways to the same cycle: the source in itself, an instance of the source in its
    // sub-context, and an addition through a view that lands in the source. Each returns null.
    EXPECT_EQ(src->add_instance(*src, "self"), nullptr);
    EXPECT_EQ(sub->add_instance(*view, "loop"), nullptr);
    EXPECT_EQ(view->add_instance(*src, "inside"), nullptr);
    ASSERT_EQ(capture.get_entries().size(), 3u);
    // The messages name src in each case, even where view was passed in, because the instance is
    // traced to its source before the check.
    for (const auto& entry : capture.get_entries())
        EXPECT_EQ(entry.text, "OfContext.add_instance: Context '" + src->get_full_name() +
                                  "' cannot be instanced inside itself.\n");
    EXPECT_EQ(src->get_instances().get_count(), 2u);

    // Removing the source's item removes it from every view of it.
    src->remove_object(*added, true);
    EXPECT_EQ(view->object_exists("a1"), nullptr);
    EXPECT_EQ(again->get_object_count(OfItem::empty_flags_mask), 1u);
}

TEST_F(OfContextTest, QueriesFilterByFlags)
{
    // Three direct objects (a, private p, and o of class Other) and two contexts: off, which is
    // disabled and holds hidden, and on, which holds deep.
    OfContext& ctx = *defaults().add_context("q", nullptr);
    ctx.add_object("a", "Thing", 0, 0);
    ctx.add_object("p", "Thing", OfItem::FLAG_PRIVATE, 0);
    ctx.add_object("o", "Other", 0, 0);
    OfContext* off = ctx.add_context("off", nullptr);
    ctx.add_context("on", nullptr)->add_object("deep", "Thing", 0, 0);
    off->add_object("hidden", "Thing", 0, 0);
    off->set_disabled(true);

    EXPECT_EQ(ctx.get_object_count(OfItem::empty_flags_mask), 3u);
    EXPECT_EQ(ctx.get_object_count(OfItem::enabled_but_private_flags_mask), 2u);
    // The five are a, p, o, deep and hidden. Asking for enabled items drops hidden, which is off
    // through its context, and leaves 4; the private p still counts there.
    EXPECT_EQ(ctx.get_all_objects_count(OfItem::empty_flags_mask), 5u);
    EXPECT_EQ(ctx.get_all_objects_count(OfItem::enabled_flags_mask), 4u);
    // A filter that only includes: the private object, and no context to enter.
    const CoreBitFieldHelper private_only(true, OfItem::FLAG_PRIVATE, CoreBitFieldHelper::TEST_MODE_ANY);
    EXPECT_EQ(ctx.get_all_objects_count(private_only), 1u);
    // The index counts the contexts that pass the filter. Off is skipped, so on has index 0
    // although it is second in the table.
    EXPECT_EQ(ctx.get_context(0u, OfItem::enabled_flags_mask)->get_name(), "on");
    CoreArray<OfObject*> things;
    ctx.get_all_objects("Thing", things, OfItem::enabled_flags_mask, false);
    std::vector<std::string> found;
    for (const OfObject* object : things) found.push_back(object->get_name().get_data());
    // The order follows the tree: the direct objects first, then those in sub-contexts. The object
    // o is left out for its class and hidden for its state, while the private p is kept.
    EXPECT_EQ(found, (std::vector<std::string>{"a", "p", "deep"}));
    CoreArray<OfObject*> direct;
    ctx.get_objects(direct, OfItem::empty_flags_mask);
    EXPECT_EQ(direct.get_count(), 3u);
}

TEST_F(OfContextTest, AttributesAndObjectsFoundByClassAcrossTheTree)
{
    // SubThing derives from Thing, so a search for Thing has to find objects of either class.
    factory().get_classes().add("SubThing", "Thing", 0);
    OfContext& ctx = *defaults().add_context("find", nullptr);
    OfObject* a = ctx.add_object("a", "Thing", 0, 0);
    OfObject* deep = ctx.add_context("on", nullptr)->add_object("deep", "SubThing", 0, 0);
    OfObject* other = ctx.add_object("o", "Other", 0, 0);
    OfContext* off = ctx.add_context("off", nullptr);
    OfObject* hidden = off->add_object("hidden", "Thing", 0, 0);
    off->set_disabled(true);
    OfObject* outside = defaults().add_object("outside", "Thing", 0, 0);
    // Every object gets the attribute, including those that must not be found, so the class, the
    // disabled context and the place outside the tree are what decide the result.
    for (OfObject* object : {a, deep, other, hidden, outside})
        object->add_attribute("size", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");

    CoreVector<OfAttr*> found;
    found.add(nullptr);  // appended to, not replaced
    // Returns how many were appended, here 2, and not the length of the list, which is 3 with the
    // null put in beforehand.
    EXPECT_EQ(ctx.find_attributes(found, "size", "Thing"), 2u);
    ASSERT_EQ(found.get_count(), 3u);
    EXPECT_EQ(found[1], a->get_attribute("size"));
    EXPECT_EQ(found[2], deep->get_attribute("size"));
    found.remove_all();
    EXPECT_EQ(ctx.find_attributes(found, "weight", "Thing"), 0u);

    // By class, then by sub-class, over the whole scene.
    const auto names = [](const CoreVector<OfObject*>& list) {
        std::vector<std::string> out;
        for (const OfObject* object : list) out.push_back(object->get_name().get_data());
        return out;
    };
    CoreVector<OfObject*> objects;
    // Although asked of ctx, this call is not limited to it: outside lies in the default context
    // and is found. The order goes by class and not by tree, so deep, of the derived class, comes
    // after both objects of class Thing.
    ctx.get_children_objects(*factory().get_classes().get("Thing"), objects, OfItem::enabled_flags_mask);
    EXPECT_EQ(names(objects), (std::vector<std::string>{"a", "outside", "deep"}));
    objects.remove_all();
    ctx.get_children_objects(*factory().get_classes().get("Thing"), objects, OfItem::empty_flags_mask);
    // With the empty mask the disabled hidden object appears as well, next to the others of its
    // class.
    EXPECT_EQ(names(objects), (std::vector<std::string>{"a", "hidden", "outside", "deep"}));

    EXPECT_FALSE(ctx.is_override());
    EXPECT_FALSE(ctx.is_reference());
    ctx.set_cap_rename(false);
    OfContext* view = defaults().add_instance(ctx, "view");
    ASSERT_NE(view, nullptr);
    view->set_cap_rename(true);  // the instance's own word is not the one asked for
    // The capabilities of an instance are read from its source, so the source's ban on renaming
    // counts for every view of it.
    EXPECT_EQ(OfContext::get_context_cap(view), OfContext::get_context_cap(&ctx));
    EXPECT_EQ(OfContext::get_context_cap(view) & OfItem::CAP_RENAME, 0u);
    // A null context is accepted and has no capabilities, so a caller can test a bit without
    // checking the pointer first.
    EXPECT_EQ(OfContext::get_context_cap(nullptr), 0u);
}

TEST_F(OfContextTest, PathsResolveBothWaysByWholeComponents)
{
    OfContext* shot1 = defaults().add_context("shot1", nullptr);
    // The name begins with the text shot1. A plain comparison of leading characters would take it
    // for content of shot1.
    OfContext* shot10 = defaults().add_context("shot10", nullptr);
    OfContext* sub = shot1->add_context("sub", nullptr);
    OfObject* a = shot1->add_object("a", "Thing", 0, 0);
    OfObject* b = sub->add_object("b", "Thing", 0, 0);
    OfObject* c = shot10->add_object("c", "Thing", 0, 0);

    const struct {
        const OfContext* from;
        const OfObject* object;
        const char* path;
    } objects[] = {
        {shot1, a, "a"},
        {shot1, b, "sub/b"},
        {shot1, c, "project://default/shot10/c"},  // shot10 is not under shot1
        {&defaults(), c, "shot10/c"},
        {sub, a, "project://default/shot1/a"},
        {&factory().get_root(), b, "default/shot1/sub/b"},
    };
    // An object below the asked context gets a relative path, any other its full name. Either form
    // given back to the same context must find the same object.
    for (const auto& row : objects) {
        EXPECT_EQ(row.from->get_object_path(*row.object), row.path) << row.path;
        EXPECT_EQ(row.from->object_exists(row.path), row.object) << row.path;
    }
    // Unlike object paths, context paths are relative to the parent of the context asked. The
    // default context's parent is the root, so the path starts with default.
    EXPECT_EQ(defaults().get_context_path(*sub), "default/shot1/sub");
    EXPECT_EQ(shot1->get_context_path(*shot10), "shot10");  // relative to the parent
    // The root has no parent to be relative to and gives the full name instead.
    EXPECT_EQ(factory().get_root().get_context_path(*sub), "project://default/shot1/sub");
    EXPECT_EQ(OfContext::get_object_name("project://default/shot1/a"), "a");
    EXPECT_EQ(OfContext::get_object_name("a"), "a");

    // Look-ups that must find nothing.
    for (const char* path : {"", "/", "..", "../shot10", "sub/..", "sub/../a", "shot", "su", "sub/c", "b", "a.x"})
        EXPECT_EQ(shot1->item_exists(path), nullptr) << path;
    EXPECT_EQ(defaults().context_exists(""), nullptr);
    EXPECT_EQ(defaults().context_exists("shot1/sub"), sub);

    const struct {
        const char* path;
        const char* prefix;
        bool under;
    } prefixes[] = {
        {"project://default/shot10", "project://default/shot1", false},
        {"project://default/shot1/a", "project://default/shot1", true},
        {"project://default/shot1", "project://default/shot1", true},
        {"project://default/shot1", "project://default/shot1/", false},
        {"project://default/shot1/", "project://default/shot1/", true},
        {"anything", "", false},
        {"", "", false},
    };
    // A match has to end at the end of a component. The prefix's own closing slash counts as text,
    // so a path without it is not under that prefix, and an empty prefix holds nothing, not even
    // an empty path.
    for (const auto& row : prefixes)
        EXPECT_EQ(OfContext::is_path_under(row.path, row.prefix), row.under) << row.path << " under " << row.prefix;
}

TEST_F(OfContextTest, EngineRegistryRefusesBadRegistrations)
{
    CoreLogCapture log(2);
    // Three refusals in turn: a class that is no engine, a missing descriptor getter, and a class
    // registered before. Each one is logged and leaves the registry as it was.
    OfContext::register_engine(OfObject::class_info(), &OfProjectContextEngine::get_descriptor);
    OfContext::register_engine(OfProjectContextEngine::class_info(), nullptr);
    OfContext::register_engine(OfProjectContextEngine::class_info(), &OfUnknownContextEngine::get_descriptor);
    EXPECT_EQ(log.get_texts(), (std::vector<CoreString>{
                                   "Failed to register context engine: the specified class info (OfObject) is not a "
                                   "OfContextEngine class info.\n",
                                   "Failed to register context engine 'OfProjectContextEngine': no creation callback "
                                   "specified.\n",
                                   "Context engine 'OfProjectContextEngine' is already registered.\n"}));
    // Still the descriptor of the first registration. The rejected third call offered a different
    // getter, which would show here had it replaced the old one.
    EXPECT_EQ(OfContext::get_engine_descriptor(OfProjectContextEngine::class_info())->serial_name, "Context");
    EXPECT_TRUE(OfContext::is_valid_serial_name("Reference"));
    EXPECT_FALSE(OfContext::is_valid_serial_name(""));

    OfContext* ctx = defaults().add_context("eng", nullptr);
    OfContextEngine* engine = &ctx->get_engine();
    // The context has this engine already and no settings are given, so the call succeeds and
    // keeps the engine object. Pointers to the engine survive such a call.
    EXPECT_TRUE(ctx->set_engine(CoreString("Context"), nullptr));
    EXPECT_EQ(&ctx->get_engine(), engine);
    // An unknown name returns false and the present engine stays, so a failed switch does not
    // leave the context without one.
    EXPECT_FALSE(ctx->set_engine(CoreString("Nope"), nullptr));
    EXPECT_EQ(log.get_texts().back(), "Failed set engine on context 'project://default/eng': engine'Nope' not found.\n");
    EXPECT_TRUE(ctx->get_engine().is_kindof(OfProjectContextEngine::class_info()));
    EXPECT_TRUE(ctx->set_engine(CoreString("Reference"), nullptr));
    EXPECT_TRUE(ctx->get_engine().is_kindof(OfFileReferenceContextEngine::class_info()));
}

TEST_F(OfContextTest, ContextsAreAddedByEngineName)
{
    OfContext* plain = defaults().add_context("plain", "Context");
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->get_engine().is_kindof(OfProjectContextEngine::class_info()));
    OfContext* reference = defaults().add_context("ref", "Reference");
    ASSERT_TRUE(reference);
    EXPECT_TRUE(reference->get_engine().is_kindof(OfFileReferenceContextEngine::class_info()));
    CoreLogCapture log(2);
    // An empty engine name counts as a name that is not found. It does not stand for the default
    // engine, as the null pointer used by the other tests does.
    for (const char* name : {"Nope", ""}) {
        log.clear();
        EXPECT_EQ(defaults().add_context("bad", name), nullptr) << name;
        EXPECT_EQ(log.get_texts(), std::vector<CoreString>{CoreString("OfContext.add_context: Failed to add context 'bad' "
                                                                      "in context 'project://default': engine '") +
                                                           name + "' not found.\n"});
    }
    // The failure must also leave no half-made context in the table, so that the name remains
    // free.
    EXPECT_FALSE(defaults().context_exists("bad"));
}

// An object of a class nobody registered is kept as an "Unknown" object that
// remembers the class asked for, as a read keeps it.
TEST_F(OfContextTest, AnUnregisteredClassGivesAnUnknownObject)
{
    CoreLogCapture log(2);
    EXPECT_EQ(defaults().add_object("u", "Nope", 0, 0), nullptr);  // no stand-in class to keep it
    // From here on a class exists that can stand in for those not found. Before it, the same
    // request gave null.
    factory().get_classes().add_from_cid("class \"Unknown\"");
    log.clear();
    OfObject* u = defaults().add_object("u", "Nope", 0, 0);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->get_class_name(), "Unknown");
    CoreString asked;
    // The class asked for is stored as custom data on the object. Without it the real class name
    // would be lost once the object exists as Unknown.
    EXPECT_TRUE(u->get_custom_data(CoreCustomData::get_custom_data_key("UnknownAskedClass"), asked));
    EXPECT_EQ(asked, "Nope");
    // The warning is written even though an object is returned, so a caller cannot tell from a
    // non-null result alone that the class was found.
    EXPECT_EQ(log.get_texts(), std::vector<CoreString>{"OfContext.create_object: In context 'project://default', failed "
                                                       "to create object 'u': class 'Nope' not found.\n"});
}

TEST_F(OfContextTest, FlagEventsCarryTheOldWord)
{
    OfContext* ctx = defaults().add_context("flags", nullptr);
    // Static because the callback is turned into a plain function pointer and can capture nothing.
    // It is set to -1 on each run, a value that neither check expects, so a missing event shows
    // up.
    static int s_old;
    s_old = -1;
    EventObject::connect<OfContext>(*ctx, "EVT_ID_OF_ITEM_FLAGS",
                                    +[](OfContext&, const EventObject::EventInfo& info, void*) {
                                        // The event's data points at the flags as they were before
                                        // the change; the new ones have to be read from the
                                        // context.
                                        s_old = *static_cast<int*>(info.get_data());
                                    },
                                    nullptr);
    ctx->set_read_only(true);
    EXPECT_EQ(s_old, 0);
    ctx->set_user_locked(true);
    // The value holds the read-only bit set just before but not the lock bit that raised this
    // event.
    EXPECT_EQ(s_old, OfItem::FLAG_READ_ONLY);
}

} // namespace

namespace {

TEST_F(OfContextTest, DisplayOrderMovesAndNeighbours)
{
    OfContext& ctx = *defaults().add_context("order", nullptr);
    for (const char* name : {"a", "b", "c", "d"}) ctx.add_object(name, "Thing", 0, 0);
    // Takes an item out of the middle first, so the positions used below must be those of the
    // remaining a, c, d and not of slots that still count b.
    ctx.remove_object("b", false);
    static int s_reorders;
    s_reorders = 0;
    EventObject::connect<OfContext>(ctx, "EVT_ID_OF_REORDER_CONTEXT",
                                    +[](OfContext&, const EventObject::EventInfo&, void*) { ++s_reorders; }, nullptr);
    // Moves d from index 2 to the front, which pushes a and c back by one.
    ctx.move_item_index(2, 0);
    EXPECT_EQ(item_names(ctx), (std::vector<std::string>{"d", "a", "c"}));
    // The valid indices are 0 to 2, so 3 is one past the end. A listener may therefore get a
    // reorder event although the order is unchanged.
    ctx.move_item_index(0, 3);  // out of range: nothing moves, the event still goes
    EXPECT_EQ(item_names(ctx), (std::vector<std::string>{"d", "a", "c"}));
    EXPECT_EQ(s_reorders, 2);
    OfItem* a = ctx.object_exists("a");
    // True asks for the item in front and false for the one behind. At either end of the list
    // there is none and the result is null.
    EXPECT_EQ(ctx.find_item_neighbour(*a, true)->get_name(), "d");
    EXPECT_EQ(ctx.find_item_neighbour(*a, false)->get_name(), "c");
    EXPECT_EQ(ctx.find_item_neighbour(*ctx.object_exists("d"), true), nullptr);
    EXPECT_EQ(ctx.find_item_neighbour(*ctx.object_exists("c"), false), nullptr);
    ctx.add_object("e", "Thing", 0, 0);
    // After the move and the refused move a new item still goes last, at index 3.
    EXPECT_EQ(ctx.find_item_index(*ctx.object_exists("e")), 3u);
}

TEST_F(OfContextTest, MovingAContextRenamesWhatItHolds)
{
    OfContext* from = defaults().add_context("from", nullptr);
    OfContext* to = defaults().add_context("to", nullptr);
    // Occupies the name in the target, so the moved context cannot keep its own and arrives as
    // shot1.
    to->add_context("shot", nullptr);
    OfContext* shot = from->add_context("shot", nullptr);
    OfObject* object = shot->add_object("obj", "Thing", 0, 0);
    static std::vector<std::string> s_old_names;
    s_old_names.clear();
    EventObject::connect<OfObject>(*object, "EVT_ID_OF_OBJECT_RENAME",
                                   +[](OfObject&, const EventObject::EventInfo& info, void*) {
                                       // The data of the rename event is the old full name. The
                                       // object's own short name does not change here; it is the
                                       // path above it that does.
                                       s_old_names.push_back(static_cast<CoreString*>(info.get_data())->get_data());
                                   },
                                   nullptr);
    shot->set_parent(*to);
    EXPECT_EQ(shot->get_full_name(), "project://default/to/shot1");  // bumped: "shot" was taken
    EXPECT_EQ(object->get_full_name(), "project://default/to/shot1/obj");
    // One event for the object, even though its path changed in two places at once, the new parent
    // and the bumped name.
    EXPECT_EQ(s_old_names, (std::vector<std::string>{"project://default/from/shot/obj"}));
    EXPECT_EQ(from->get_context_count(OfItem::empty_flags_mask), 0u);

    // Never below itself.
    CoreLogCapture log(2);
    // The context to holds shot at this point, so the move would close a circle. It is refused
    // with one message and the parent stays.
    to->set_parent(*shot);
    EXPECT_EQ(to->get_parent(), &defaults());
    EXPECT_EQ(log.get_count(), 1u);

    // A disabled parent hands its state to what moves in.
    from->set_disabled(true);
    // The object was enabled before the move and is deeper than the moved context, so the state of
    // the new parent has to be handed on through it.
    shot->set_parent(*from);
    EXPECT_TRUE(object->is_disabled());
}

TEST_F(OfContextTest, AttributePathsAndExternalPlaceholders)
{
    CoreLogCapture log(2);
    // Starts at a value that no path here contains, so a written index can be told from an
    // untouched one.
    unsigned int index = 7;
    bool indexed = false;
    // What the public forms and the private one log: a name that does not
    // parse is told by the parser in every form, the rest by the private one.
    const struct {
        // The first list holds what one call of a public form logs and the second what one call of
        // the private form logs. For "obj.attr[x]" that is the parser's message alone, and the
        // same message followed by one about the path.
        const char* path;
        std::vector<CoreString> public_warnings;
        std::vector<CoreString> private_warnings;
    } failures[] = {
        {"nothing", {}, {"Failed to split the attribute path: 'nothing'.\n"}},
        {"missing.attr", {}, {"Failed to retreive the item 'missing'.\n"}},
        {"obj.attr[x]",
         {"Invalid attribute name 'attr[x]'.\n"},
         {"Invalid attribute name 'attr[x]'.\n", "Failed to retrieve attribute name from path 'obj.attr[x]'.\n"}},
        {"obj.x]",
         {"Invalid attribute name 'x]'.\n"},
         {"Invalid attribute name 'x]'.\n", "Failed to retrieve attribute name from path 'obj.x]'.\n"}},
        {"obj.[2]",
         {"Invalid attribute name '[2]'.\n"},
         {"Invalid attribute name '[2]'.\n", "Failed to retrieve attribute name from path 'obj.[2]'.\n"}},
        {"obj.attr[2", {}, {}},  // a plain name that no attribute has
    };
    defaults().add_object("obj", "Thing", 0, 0);
    for (const auto& row : failures) {
        log.clear();
        EXPECT_EQ(defaults().find_attribute(row.path, index), nullptr) << row.path;
        EXPECT_EQ(defaults().find_attribute(row.path), nullptr) << row.path;
        EXPECT_EQ(defaults().find_attribute(row.path, indexed, index), nullptr) << row.path;
        std::vector<CoreString> thrice;
        // The three public overloads were called in turn, so the expected texts are repeated three
        // times, in the order in which each call would log them.
        for (int i = 0; i < 3; ++i) thrice.insert(thrice.end(), row.public_warnings.begin(), row.public_warnings.end());
        EXPECT_EQ(log.get_texts(), thrice) << row.path;
        log.clear();
        EXPECT_EQ(OfContextTestAccess::find_attribute_logged(defaults(), row.path, index, indexed), nullptr) << row.path;
        EXPECT_EQ(log.get_texts(), row.private_warnings) << row.path;
    }
    log.clear();
    // The index is parsed and written before the attribute is looked up: it becomes 12 although
    // the result is null. A caller must test the result and not the index.
    EXPECT_EQ(defaults().find_attribute("obj.size[12]", index), nullptr);  // no such attribute: silent
    EXPECT_EQ(index, 12u);
    EXPECT_EQ(log.get_count(), 0u);
    // The options object is created from this class, so it has to be registered before options can
    // be had from a context.
    factory().get_classes().add_from_cid("class \"Generic\"");
    OfContext* shot = defaults().add_context("shot", nullptr);
    ASSERT_TRUE(shot->get_options());
    shot->get_options()->add_attribute("q", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE,
                                             OfAttr::VISUAL_HINT_DEFAULT, "general");
    // With nothing in front of the dot the context's own options are meant. The default context
    // has no q, and the one in shot is not found this way.
    EXPECT_EQ(defaults().find_attribute(".q", indexed, index), nullptr);
    // The name before the dot may be a context, whose options are then searched. The index 0 is
    // written out, so the indexed flag becomes true, which is what tells this path from plain
    // "shot.q".
    OfAttr* q = defaults().find_attribute("shot.q[0]", indexed, index);
    ASSERT_TRUE(q);
    EXPECT_TRUE(indexed);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(defaults().find_attribute("shot.q"), q);
    // The flag is left true by the call above, and the right-hand side is evaluated after the
    // call, so this also shows that a path without brackets resets it.
    EXPECT_TRUE(OfContextTestAccess::find_attribute_logged(defaults(), "shot.q", index, indexed) == q && !indexed);

    // The object does not exist yet and is made as a placeholder together with the contexts lib
    // and set, which are kept under a separate external root. All are external, read-only and
    // static.
    OfObject* external = defaults().get_external_object("ext://lib/set/lamp", "Thing");
    ASSERT_NE(external, nullptr);
    EXPECT_EQ(external->get_full_name(), "ext://lib/set/lamp");
    EXPECT_TRUE(external->is_external() && external->is_read_only() && external->is_static());
    OfContext* set = factory().get_external_root().context_exists("lib/set");
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->is_external() && set->is_read_only() && set->is_static());
    // Asking again returns the object made before; with another class the answer is null, and the
    // existing object is not replaced as a pending one would be.
    EXPECT_EQ(defaults().get_external_object("ext://lib/set/lamp", "Thing"), external);
    EXPECT_EQ(defaults().get_external_object("ext://lib/set/lamp", "Other"), nullptr);
    // The object exists, but its path belongs to the project. It is refused for its prefix, before
    // any look-up could return it.
    EXPECT_EQ(defaults().get_external_object("project://default/obj", "Thing"), nullptr);
    EXPECT_EQ(log.get_texts(), (std::vector<CoreString>{
                                   "OfContext.get_external_object: The external object 'ext://lib/set/lamp' does "
                                   "already exist but with an incompatible class.\n",
                                   "OfContext.get_external_object: The given object path 'project://default/obj' is "
                                   "not a valid external path.\n"}));
}

} // namespace

namespace {

TEST_F(OfContextTest, ContextAttributesLiveOnTheOptionsObject)
{
    OfContext* shot = defaults().add_context("shot", nullptr);
    // Asking about attributes must not create the options object. The check of options_exists
    // comes after these questions for that reason.
    EXPECT_EQ(shot->get_attribute_count(), 0u);
    EXPECT_EQ(shot->attribute_exists("gain"), nullptr);
    EXPECT_FALSE(shot->options_exists());
    {
        CoreLogCapture log(2);
        EXPECT_EQ(shot->add_attribute("gain", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE,
                                      OfAttr::VISUAL_HINT_DEFAULT, "General"),
                  nullptr);  // no "Generic" class yet
        EXPECT_EQ(log.get_count(), 1u);
    }
    factory().get_classes().add_from_cid("class \"Generic\"");
    OfAttr* gain = shot->add_attribute("gain", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE,
                                       OfAttr::VISUAL_HINT_DEFAULT, "General");
    ASSERT_NE(gain, nullptr);
    // Private and static, so that listings which leave out private items do not show it and a
    // removal without force does not take it.
    OfObject* options = shot->get_options();
    EXPECT_TRUE(shot->is_options(*options));
    EXPECT_TRUE(options->is_private() && options->is_static());
    EXPECT_EQ(shot->get_attribute_count(), 1u);
    EXPECT_EQ(shot->attribute_exists("gain"), gain);
    EXPECT_EQ(shot->find_attribute_index(*gain), 0u);
    unsigned int index = 9;
    EXPECT_EQ(shot->find_attribute(".gain", index), gain);
    // The index is read from the path and not checked against the attribute: gain holds a single
    // value, yet [1] still finds it and hands back 1.
    EXPECT_EQ(defaults().find_attribute("shot.gain[1]", index), gain);
    EXPECT_EQ(index, 1u);
    // The options object is not an item of the context.
    EXPECT_EQ(shot->get_object_count(OfItem::empty_flags_mask), 0u);
    EXPECT_EQ(shot->object_exists(OfContext::get_options_object_name()), nullptr);

    // The options object takes over the read-only state of its context, or its attributes could
    // still be written on a protected context.
    shot->set_read_only(true);
    EXPECT_TRUE(options->is_read_only());

    log.listen(*shot);
    defaults().remove_context("shot");
    // The sub-contexts go first and the options object last. It is announced like an ordinary
    // object, though it is not counted as an item, so a listener has to expect the name.
    EXPECT_EQ(log.events, (std::vector<std::string>{"EVT_ID_OF_REMOVE_ALL_CONTEXTS:",
                                                    "EVT_ID_OF_REMOVE_OBJECT:__context_options__"}));
}

TEST_F(OfContextTest, DeferredRemovalsEndTheLoop)
{
    OfObject* busy = defaults().add_object("busy", "Thing", 0, 0);
    defaults().add_object("free", "Thing", 0, 0);
    busy->protect(true);
    app.set_evaluating(true);
    // One protected object holds back the whole batch, so free stays as well and the count remains
    // 2. A loop that ran until no object is left would not end here.
    defaults().remove_all_objects();  // returns: the batch waits for the evaluation
    EXPECT_EQ(defaults().get_object_count(OfItem::empty_flags_mask), 2u);
    // Lifting the protection is what lets the flush carry out the batch; the application is still
    // marked as evaluating.
    busy->protect(false);
    factory().flush();
    EXPECT_EQ(defaults().get_object_count(OfItem::empty_flags_mask), 0u);
}

} // namespace

namespace {

TEST_F(OfContextTest, MovingSeveralItemsAroundAReference)
{
    OfContext& ctx = *defaults().add_context("many", nullptr);
    for (const char* name : {"a", "b", "c", "d", "e"}) ctx.add_object(name, "Thing", 0, 0);
    const auto item = [&](const char* name) -> OfItem* { return ctx.object_exists(name); };
    const auto list = [&](std::initializer_list<const char*> picked) {
        CoreVector<OfItem*> out;
        // A null name becomes a null entry, which the move has to skip.
        for (const char* name : picked) out.add(name ? item(name) : nullptr);
        return out;
    };
    // The rows run on one context, so each starts from the order the row above left behind and
    // cannot be moved or dropped by itself.
    const struct {
        std::initializer_list<const char*> moved;
        const char* reference;
        bool after;
        std::vector<std::string> order;
    } cases[] = {
        {{"a", "b"}, "d", true, {"c", "d", "a", "b", "e"}},
        {{"e", nullptr}, "a", false, {"c", "d", "e", "a", "b"}},
        {{"b", "c"}, nullptr, true, {"b", "c", "d", "e", "a"}},   // no reference, after: the front
        {{"b"}, nullptr, false, {"c", "d", "e", "a", "b"}},       // no reference, before: the end
        {{"d", "d", "c"}, "c", true, {"c", "d", "e", "a", "b"}},  // the reference itself stays
    };
    for (const auto& row : cases) {
        // In the first row a and b go after d: c, d, a, b, e. In the last row d is listed twice
        // and c is the reference itself: d is placed once behind c, c does not move, and the order
        // stays c, d, e, a, b.
        ctx.move_item_indices(list(row.moved), row.reference ? item(row.reference) : nullptr, row.after);
        EXPECT_EQ(item_names(ctx), row.order);
    }
    EXPECT_EQ(ctx.find_item_index(*item("a")), 3u);
}

// ---- Pending content handed to a source, external dependency tables, statistics ------------------

TEST_F(OfContextTest, APlaceholderBecomingAnInstanceHandsItsContentToTheSource)
{
    OfContext& shots = *defaults().add_context("shots", nullptr);
    OfContext& source = *defaults().add_context("source", nullptr);
    OfObject* real = source.add_object("cam", "Thing", 0, 0);
    OfContext* real_sub = source.add_context("lights", nullptr);
    real_sub->add_object("key", "Thing", 0, 0);

    // Content read before its source existed: placeholders, one referenced.
    OfContext* placeholder = shots.add_pending_context("shot");
    // The placeholder cam has a namesake in the source, extra has none, and "lights/fill" also
    // makes a placeholder context lights, whose namesake in the source holds different content.
    // These are the three outcomes checked below.
    OfObject* cam = placeholder->add_pending_object("cam", "Thing");
    OfObject* extra = placeholder->add_pending_object("extra", "Thing");
    OfObject* fill = placeholder->add_pending_object("lights/fill", "Thing");
    ASSERT_TRUE(cam && extra && fill);
    OfObject* user = defaults().add_object("user", "Thing", 0, 0);
    OfAttr* ref = user->add_attribute("ref", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE,
                                      OfAttr::VISUAL_HINT_DEFAULT, "General");
    // References the placeholder, so that there is a reference to be carried over once the real
    // object takes its place.
    ref->set_object(cam, 0, nullptr, OfAttr::CyclicCheckInfo(OfAttr::CyclicCheckInfo::NO_CHECK));

    // The placeholder itself becomes the instance and is returned. Its content cannot stay, since
    // an instance shows the items of its source, and so it is handed over.
    ASSERT_EQ(shots.add_instance(source, "shot"), placeholder);
    EXPECT_TRUE(placeholder->is_instance());
    EXPECT_EQ(ref->get_object(0), real);  // the namesake takes the reference
    EXPECT_EQ(source.object_exists("extra"), extra);  // nothing there by that name: moved
    EXPECT_EQ(extra->get_context(), &source);
    EXPECT_EQ(extra->get_full_name(), "project://default/source/extra");
    // A sub-context meeting a namesake is merged into it.
    EXPECT_EQ(item_names(*real_sub), (std::vector<std::string>{"key", "fill"}));
    EXPECT_EQ(item_names(source), (std::vector<std::string>{"cam", "lights", "key", "fill", "extra"}));
}

TEST_F(OfContextTest, ExternalDependencyTablesNameTheDependentsOfEachOutsideItem)
{
    OfContext& inside = *factory().get_root().add_context("inside", nullptr);
    OfContext& outside = *factory().get_root().add_context("outside", nullptr);
    OfObject* target = outside.add_object("target", "Thing", 0, 0);
    OfObject* model = outside.add_object("model", "Thing", 0, 0);
    OfObject* holder = inside.add_object("holder", "Thing", 0, 0);
    // The reference is held by an embedded object, so that the table can show whether its holder
    // is named as a dependent too.
    OfObject* inner = holder->add_embedded_object("inner", "Thing", nullptr);
    OfAttr* ref = inner->add_attribute("ref", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE,
                                       OfAttr::VISUAL_HINT_DEFAULT, "General");
    ref->set_object(target, 0, nullptr, OfAttr::CyclicCheckInfo(OfAttr::CyclicCheckInfo::NO_CHECK));
    OfObject* copy = inside.add_instance(*model, "copy", 0, 0);
    // The instance of the outside context is placed one level down, so the contexts above it have
    // to appear in the table as well.
    OfContext* nested = inside.add_context("nested", nullptr);
    OfContext* instance = nested->add_instance(outside, "view");
    ASSERT_TRUE(copy && instance);

    CoreHashTable<OfItem*, CoreSet<OfItem*>> references, sources;
    // Each table goes from an outside item to the inside items that depend on it, one for
    // references and one for instance sources. Items that stay within the context are not listed
    // as keys.
    inside.get_external_dependencies(references, sources);
    ASSERT_EQ(references.get_count(), 1u);
    const CoreSet<OfItem*>* of_target = references.find(target);
    ASSERT_NE(of_target, nullptr);
    // The holder counts as a dependent through its embedded object, which makes two entries for a
    // single reference.
    EXPECT_TRUE(of_target->contains(inner) && of_target->contains(holder));
    EXPECT_EQ(of_target->get_count(), 2u);
    ASSERT_EQ(sources.get_count(), 2u);
    ASSERT_NE(sources.find(model), nullptr);
    EXPECT_TRUE(sources.find(model)->contains(copy));
    const CoreSet<OfItem*>* of_outside = sources.find(&outside);
    ASSERT_NE(of_outside, nullptr);
    // For a source the dependents run up the whole chain of contexts, past the context asked, to
    // the root.
    for (OfItem* up : std::vector<OfItem*>{instance, nested, &inside, &factory().get_root()})
        EXPECT_TRUE(of_outside->contains(up)) << up->get_name().get_data();
}

TEST_F(OfContextTest, StatisticsCountTheObjectsOfTheContextTree)
{
    OfContext& top = *defaults().add_context("top", nullptr);
    top.add_object("a", "Thing", 0, 0);
    top.add_context("sub", nullptr)->add_object("b", "Thing", 0, 0);
    top.add_instance(*defaults().add_context("elsewhere", nullptr), "view")->get_name();
    // The object c can be seen through the view inside top but belongs to elsewhere, so it is not
    // counted. Counting it would give 3 and would count the same object again for every instance.
    defaults().context_exists("elsewhere")->add_object("c", "Thing", 0, 0);
    SysStatistic statistic;
    top.get_statistics(statistic);
    EXPECT_EQ(statistic.scene.object_count, 2u);  // an instance's content is its source's
    EXPECT_GT(statistic.scene.memory.factory, 0u);
    // The total has to cover at least the two parts named. Greater is allowed, as other memory may
    // be counted in it.
    EXPECT_GE(statistic.scene.memory.memory_size, statistic.scene.memory.factory + statistic.scene.memory.objects);
}

// Removing, and tearing down, contexts nested deeper than a thread's stack
// would take them one call a level: each level goes, in order, and nothing
// is left.
TEST(OfContextDepth, NestedContextsGoWhateverTheirDepth)
{
    // The thread below gets 256 KiB. Spread over 20000 levels that is about 13 bytes a level, less
    // than any call needs, so code that calls itself once a level overflows the stack.
    const int depth = 20000;
    std::vector<std::string> removed;
    bool all_gone = false;
    // The application is created and destroyed inside this lambda, so its teardown runs on the
    // small stack as well. The results are written to variables outside, which outlive it.
    auto run = [&]() {
        OfTestApp app;
        OfContext& defaults = app.get_factory().get_default();
        // Two chains of equal depth: one is removed by a call, the other is left for the teardown
        // of the application.
        for (const char* top : {"removed", "torn_down"}) {
            OfContext* context = defaults.add_context(top, nullptr);
            for (int i = 0; i < depth && context; ++i) context = context->add_context("c", nullptr);
        }
        OfContext* removed_top = defaults.context_exists("removed");
        // The innermost level goes first, its holder is told last.
        EventObject::connect<OfContext>(
            defaults, "EVT_ID_OF_REMOVE_CONTEXT",
            [](OfContext& holder, const EventObject::EventInfo&, void* user) {
                // The listener sits on the default context and hears of its direct children alone,
                // so each chain adds a single entry whatever its depth.
                OfItem* item = holder.get_last_event_item();
                static_cast<std::vector<std::string>*>(user)->push_back(item ? item->get_name().get_data() : "");
            },
            &removed);
        defaults.remove_context(*removed_top);
        // Taken before the lambda ends and the application with it: the first chain must be gone
        // while the second still stands.
        all_gone = defaults.context_exists("removed") == nullptr && defaults.context_exists("torn_down") != nullptr;
    };
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    // Set on the attributes before the thread is created; the size of a running thread's stack
    // cannot be changed this way.
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
    pthread_t thread;
    using Run = decltype(run);
    // The thread gets the address of the local lambda, so this function must not go on to its end
    // before the thread is done. The callback itself captures nothing, as pthread_create takes a
    // plain function pointer.
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* arg) -> void* {
                      (*static_cast<Run*>(arg))();
                      return nullptr;
                  },
                  &run),
              0);
    // The results are read after this call. Before it the thread could still be writing to them.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_TRUE(all_gone);
    // The removal, then the teardown of the rest.
    EXPECT_EQ(removed, (std::vector<std::string>{"removed", "torn_down"}));
}

} // namespace
