// Item queries: pruning a selection, the instances, sources, inputs, outputs
// and dependencies of items, items by path and the common context.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_of/testing/of_test_print.h"
#include "qd_system/sys_statistic.h"

namespace {

using Strings = std::vector<std::string>;

// project://a/b holds src, deep (an instance of inst) and ref (references
// src); project://a/c holds inst (an instance of src) and user (references
// ref); project://ab holds lone, a name that shares a prefix with a.
class OfQueriesTest : public ::testing::Test {
protected:
    // The class is registered first because add_object looks it up by name. After that the order
    // follows the pointers: an item has to exist before another can be its instance, refer to it
    // or embed it.
    OfQueriesTest()
    {
        factory().get_classes().add("Thing", "", 0);
        OfContext& root = factory().get_root();
        a = root.add_context("a", nullptr);
        b = a->add_context("b", nullptr);
        c = a->add_context("c", nullptr);
        ab = root.add_context("ab", nullptr);
        src = b->add_object("src", "Thing", 0, 0);
        inst = c->add_instance(*src, "inst", 0, 0);
        // Made from inst and not from src, which gives a chain of two steps, src to inst to deep.
        // That is what separates the recursive queries from the plain ones.
        deep = b->add_instance(*inst, "deep", 0, 0);
        ref = b->add_object("ref", "Thing", 0, 0);
        link(*ref, *src);
        user = c->add_object("user", "Thing", 0, 0);
        // A second link in a row, user to ref to src, so that inputs and outputs also have
        // something only a recursive query reaches.
        link(*user, *ref);
        lone = ab->add_object("lone", "Thing", 0, 0);
        part = src->add_embedded_object("part", "Thing", nullptr);
        ctx_instance = root.add_instance(*b, "b_copy");
    }
    // Adds the reference attribute to this one object, not to its class, so only ref and user have
    // a "target". AttributesByFullPath later looks up the one on ref.
    static void link(OfObject& from, OfObject& to)
    {
        from.add_attribute("target", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT,
                           "General")
            ->set_object(&to);
    }
    OfObjectFactory& factory() { return app.get_factory(); }
    // Keeps the order and writes a null item as "null", so a failed lookup stays visible at its
    // position in the compared lists.
    static Strings names(const CoreBasicArray<OfItem*>& items)
    {
        Strings out;
        for (const OfItem* item : items) out.push_back(item ? item->get_full_name().get_data() : "null");
        return out;
    }

    // GoogleTest builds a new fixture for each test, so items that one test adds to this factory
    // do not show up in another.
    OfTestApp app;
    OfContext *a = nullptr, *b = nullptr, *c = nullptr, *ab = nullptr, *ctx_instance = nullptr;
    OfObject *src = nullptr, *inst = nullptr, *deep = nullptr, *ref = nullptr, *user = nullptr, *lone = nullptr,
             *part = nullptr;
};

TEST_F(OfQueriesTest, RelatedItemsOfASmallScene)
{
    // Checked here because a fatal ASSERT cannot be used in a constructor. A null pointer would
    // otherwise go into the table below as a query's input.
    ASSERT_TRUE(src && inst && deep && ref && user && lone && part && ctx_instance);
    // The related-item queries share this signature, so each row can name its query as a member
    // pointer and one loop can run them all.
    typedef void (OfObjectFactory::*Query)(const CoreBasicArray<OfItem*>&, CoreVector<OfItem*>&, const bool&) const;
    struct Case {
        const char* what;
        Query query;
        std::vector<OfItem*> items;
        bool recursive;
        Strings expected;
    };
    // Lists are compared in order, and the recursive rows expect the nearest item first: src gives
    // inst, then deep. The dependency rows pass false and still expect the whole chain, along with
    // the item asked about: user gives ref, src and user itself.
    const Case cases[] = {
        {"instances", &OfObjectFactory::get_items_instances, {src}, false, {"project://a/c/inst"}},
        {"instances, recursive", &OfObjectFactory::get_items_instances, {src}, true,
         {"project://a/c/inst", "project://a/b/deep"}},
        {"context instances", &OfObjectFactory::get_items_instances, {b}, false, {"project://b_copy"}},
        {"sources", &OfObjectFactory::get_items_sources, {deep}, false, {"project://a/c/inst"}},
        {"sources, recursive", &OfObjectFactory::get_items_sources, {deep}, true,
         {"project://a/c/inst", "project://a/b/src"}},
        // A plain object's source is its class's prototype: never listed.
        {"sources of a plain object", &OfObjectFactory::get_items_sources, {src}, true, {}},
        {"context sources", &OfObjectFactory::get_items_sources, {ctx_instance}, false, {"project://a/b"}},
        {"inputs", &OfObjectFactory::get_items_inputs, {user}, false, {"project://a/b/ref"}},
        {"inputs, recursive", &OfObjectFactory::get_items_inputs, {user}, true,
         {"project://a/b/ref", "project://a/b/src"}},
        {"outputs", &OfObjectFactory::get_items_outputs, {src}, false, {"project://a/b/ref"}},
        {"outputs, recursive", &OfObjectFactory::get_items_outputs, {src}, true,
         {"project://a/b/ref", "project://a/c/user"}},
        {"contexts have no inputs", &OfObjectFactory::get_items_inputs, {a}, true, {}},
        {"dependencies", &OfObjectFactory::get_items_dependencies, {user}, false,
         {"project://a/b/ref", "project://a/b/src", "project://a/c/user"}},
        {"dependencies of an instance", &OfObjectFactory::get_items_dependencies, {inst}, false,
         {"project://a/b/src", "project://a/c/inst"}},
        {"an embedded object is no dependency", &OfObjectFactory::get_items_dependencies, {part}, false, {}},
    };
    for (const Case& test : cases) {
        CoreVector<OfItem*> items;
        for (OfItem* item : test.items) items.add(item);
        CoreVector<OfItem*> result;
        result.add(lone);  // replaced, not appended to
        (factory().*test.query)(items, result, test.recursive);
        Strings got = names(result);
        EXPECT_EQ(got, test.expected) << test.what;
    }
}

// A context stands for everything below it, so whatever lies under another listed context is
// dropped. The contexts that remain come before the objects.
TEST_F(OfQueriesTest, PruningKeepsOutermostContextsAndObjectsOutsideThem)
{
    struct Case {
        const char* what;
        std::vector<OfItem*> items;
        Strings expected;
    };
    // In the third row b moves to the front, src and ref go because they lie in b, and user and
    // lone stay in their given order because a/c and ab are outside it.
    const Case cases[] = {
        {"context, sub-context and object", {a, b, src}, {"project://a"}},
        {"sub-contexts first, parent last", {b, c, a}, {"project://a"}},
        {"objects keep their order", {user, lone, b, src, ref}, {"project://a/b", "project://a/c/user", "project://ab/lone"}},
        // ab is no child of a: names are compared by whole components.
        {"a prefix is no parent", {a, ab, lone}, {"project://a", "project://ab"}},
        {"an object in a sub-context", {a, user}, {"project://a"}},
    };
    for (const Case& test : cases) {
        CoreVector<OfItem*> items;
        for (OfItem* item : test.items) items.add(item);
        // Filters in place: the same vector is the selection and the result.
        factory().filter_items(items);
        EXPECT_EQ(names(items), test.expected) << test.what;
    }
}

TEST_F(OfQueriesTest, ItemsByPathAndTheCommonContext)
{
    // The middle path matches nothing on purpose, to show how each call below treats a miss.
    CoreVector<CoreString> paths{"project://a/b/src", "project://nowhere", "project://ab"};
    CoreArray<OfItem*> array;
    factory().get_items(paths, array);
    // A miss keeps its slot as null, so the item at an index still belongs to the path at that
    // index.
    EXPECT_EQ(names(array), (Strings{"project://a/b/src", "null", "project://ab"}));
    CoreVector<OfItem*> vector;
    // Put in beforehand to show that the vector overload appends, unlike the related-item queries,
    // which replace what the result held.
    vector.add(lone);
    factory().get_items(paths, vector);
    EXPECT_EQ(names(vector), (Strings{"project://ab/lone", "project://a/b/src", "null", "project://ab"}));

    CoreSet<OfObject*> objects;
    // Here a context path stands for the objects in it: ab contributes lone and is not listed
    // itself, and the unknown path adds nothing.
    factory().get_all_objects(paths, objects);
    Strings got;
    for (OfObject* object : objects) got.push_back(object->get_full_name().get_data());
    EXPECT_EQ(got, (Strings{"project://a/b/src", "project://ab/lone"}));

    CoreVector<CoreString> names_out{"kept"};
    CoreVector<OfItem*> mixed;
    mixed.add(a);
    mixed.add(src);
    OfObjectFactory::get_items_names(mixed, names_out);
    // Names are appended too: "kept" stays at 0, the name of a follows at 1 and that of src at 2.
    EXPECT_EQ(names_out.get_count(), 3u);
    EXPECT_EQ(names_out[2], "project://a/b/src");

    struct Case {
        const char* what;
        std::vector<OfItem*> items;
        const OfContext* expected;
    };
    // A context counts by its parent, not by itself: a alone gives the root, and src with c gives
    // a, the parent of both b and c. An empty list falls back to the root.
    const Case cases[] = {
        {"nothing", {}, &factory().get_root()},
        {"two objects of one context", {src, ref}, b},
        {"objects of sibling contexts", {src, user}, a},
        {"a context below the root", {a}, &factory().get_root()},
        {"an object and a context", {src, c}, a},
        {"unrelated branches", {src, lone}, &factory().get_root()},
    };
    for (const Case& test : cases) {
        CoreVector<OfItem*> items;
        for (OfItem* item : test.items) items.add(item);
        // Addresses are compared, so the result has to be the very context of the scene, not an
        // equal one.
        EXPECT_EQ(&factory().get_common_context(items), test.expected) << test.what;
    }
}

TEST_F(OfQueriesTest, StatisticsAddTheFactoryToTheSceneMemory)
{
    SysStatistic statistic;
    // A starting amount the factory has to add to: if its own share were 500, the total would have
    // to be at least 510.
    statistic.scene.memory.memory_size = 10;
    factory().get_statistics(statistic);
    EXPECT_GT(statistic.scene.memory.factory, 0u);
    EXPECT_GE(statistic.scene.memory.memory_size, statistic.scene.memory.factory + 10);
}

// The statistics count what the scene holds beside its objects' records:
// each item's name (an object named at length counts about its name's
// bytes more), and each context's own tables of items (a context of many objects
// adds to the factory's share).
TEST_F(OfQueriesTest, StatisticsCountTheNamesAndTheContextsTables)
{
    OfContext* many = factory().get_root().add_context("many", nullptr);
    const std::string long_name(300, 'n');
    // One statistic for each object, since get_statistics adds to what it is given and a shared
    // one would mix the two sizes.
    SysStatistic short_named, long_named;
    many->add_object("s", "Thing", 0, 0)->get_statistics(short_named);
    many->add_object(long_name.c_str(), "Thing", 0, 0)->get_statistics(long_named);
    // (Less the short name's own room and any full name kept for it.)
    EXPECT_GE(long_named.scene.memory.objects, short_named.scene.memory.objects + long_name.size() - 64);

    SysStatistic before;
    factory().get_statistics(before);
    for (int i = 0; i < 2000; ++i) many->add_object(("o" + std::to_string(i)).c_str(), "Thing", 0, 0);
    SysStatistic after;
    factory().get_statistics(after);
    // Asks for at least four bytes of table per added object, 8000 for the 2000. It is a lower
    // bound, so the tables may grow by more.
    EXPECT_GE(after.scene.memory.factory, before.scene.memory.factory + 2000 * sizeof(uint32_t));
    EXPECT_EQ(after.scene.object_count, before.scene.object_count + 2000);
    // The total has to be exactly the sum of its four parts, so memory counted in a part but not
    // in the total, or the other way round, fails here.
    EXPECT_EQ(after.scene.memory.memory_size, after.scene.memory.factory + after.scene.memory.objects +
                                                  after.scene.memory.attributes + after.scene.memory.modules);
}

TEST_F(OfQueriesTest, AttributesByFullPath)
{
    const OfAttr* target = ref->attribute_exists("target");
    // With a null target, the rows that expect an attribute would look the same as those that
    // expect none.
    ASSERT_TRUE(target);
    struct Case {
        const char* path;
        const OfAttr* attr;
        unsigned int index;
        bool indexed;
        bool warned;
    };
    // An index is parsed but not checked against the values: target holds a single reference, yet
    // [3] is found with index 3. Ten digits are refused even though 1234567890 would fit a 32-bit
    // unsigned int. A well-formed path that matches nothing fails silently; the rows that warn
    // lack the project root or have no attribute part.
    const Case cases[] = {
        {"project://a/b/ref.target", target, 0, false, false},
        {"project://a/b/ref.target[3]", target, 3, true, false},
        {"project://a/b/ref.target[x]", nullptr, 0, false, false},
        {"project://a/b/ref.target[]", nullptr, 0, false, false},
        {"project://a/b/ref.target[1234567890]", nullptr, 0, false, false},
        {"project://a/b/re.target", nullptr, 0, false, false},
        {"project://a/bref.target", nullptr, 0, false, false},
        {"project://a/b/ref.nothing", nullptr, 0, false, false},
        // The root-relative form, one "/" after the root's name, as objects take it.
        {"project:/a/b/ref.target", target, 0, false, false},
        {"project:/a/b/ref.target[2]", target, 2, true, false},
        {"project:/a/b/ref.nothing", nullptr, 0, false, false},
        {"a/b/ref.target", nullptr, 0, false, true},
        {"project:/", nullptr, 0, false, true},
        {"project:/x", nullptr, 0, false, true},
    };
    for (const Case& test : cases) {
        CoreLogCapture log;
        // No row expects 99, and failing rows expect false, so these starting values show that the
        // call writes both outputs even when it finds nothing.
        unsigned int index = 99;
        bool indexed = true;
        EXPECT_EQ(factory().find_attribute(test.path, index, indexed), test.attr) << test.path;
        EXPECT_EQ(index, test.index) << test.path;
        EXPECT_EQ(indexed, test.indexed) << test.path;
        unsigned int other_index = 99;
        bool other_indexed = true;
        // The overload with its last two arguments swapped has to agree with the first.
        EXPECT_EQ(factory().find_attribute(test.path, other_indexed, other_index), test.attr) << test.path;
        EXPECT_EQ(other_index, test.index) << test.path;
        EXPECT_EQ(factory().find_attribute(test.path, other_index), test.attr) << test.path;
        const std::string warning = std::string("OfObjectFactory.find_attribute: Invalid attribute '") + test.path + "'.\n";
        // Three lookups have run under this capture, one for each overload with outputs, and each
        // has to warn once for a malformed path.
        EXPECT_EQ(log.get_texts(2).size(), test.warned ? 3u : 0u) << test.path;
        if (test.warned) {
            EXPECT_TRUE(log.contains(warning.c_str(), 2)) << test.path;
        }
        // The overload that takes only a path reports nothing, even for the malformed rows. It
        // gets a capture of its own, opened after the three warnings above are counted.
        CoreLogCapture quiet;
        EXPECT_EQ(factory().find_attribute(test.path), test.attr) << test.path;
        EXPECT_EQ(quiet.get_texts(2).size(), 0u) << test.path;
    }
}

} // namespace
