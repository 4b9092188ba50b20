// The copy buffer and the paste: items written in the copy mode, pasted into
// another context through pending placeholders, failures reported and
// removed, corrupt buffers refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_of/testing/of_test_print.h"
#include "qd_text_parser/parser_group.h"

namespace {

using Strings = std::vector<std::string>;

// The fixture builds one small project for the tests: lib holds rock, an instance of it named
// follower, and a context sub with an object deep, while rock embeds part. The context target
// starts empty, so whatever a test finds in it came from a paste.
class OfCopyPasteTest : public ::testing::Test {
protected:
    OfCopyPasteTest()
    {
        // The class has to be registered before the objects below are made from its name.
        factory().get_classes().add("Thing", "", 0);
        OfContext& root = factory().get_root();
        lib = root.add_context("lib", nullptr);
        target = root.add_context("target", nullptr);
        rock = lib->add_object("rock", "Thing", 0, 0);
        follower = lib->add_instance(*rock, "follower", 0, 0);
        part = rock->add_embedded_object("part", "Thing", nullptr);
        lib->add_context("sub", nullptr)->add_object("deep", "Thing", 0, 0);
    }
    OfObjectFactory& factory() { return app.get_factory(); }
    // Turns a list of paths into the text of a copy buffer. The result of get_copy_buffer isn't
    // looked at here, so a copy that failed shows up in the caller, as text that lacks what it
    // expects or that won't paste.
    CoreString copy(std::initializer_list<const char*> paths)
    {
        CoreVector<CoreString> list;
        for (const char* path : paths) list.add(path);
        CoreString text;
        factory().get_copy_buffer(text, list, nullptr, true);
        return text;
    }
    // Returns the names of the items that lie directly in the context, in the context's order.
    // Items deeper down don't appear: after a context lib is pasted with its contents, the result
    // is still just "lib".
    static Strings content(const OfContext& context)
    {
        CoreVector<OfItem*> items;
        context.get_items(items, OfItem::empty_flags_mask);
        Strings out;
        for (const OfItem* item : items) out.push_back(item->get_name().get_data());
        return out;
    }

    OfTestApp app;
    OfContext* lib = nullptr;
    OfContext* target = nullptr;
    OfObject* rock = nullptr;
    OfObject* follower = nullptr;
    OfObject* part = nullptr;
};

TEST_F(OfCopyPasteTest, CopiedItemsArePastedIntoAnotherContext)
{
    // The constructor can't stop a test with a fatal assertion, so the objects it made are checked
    // here before anything relies on them.
    ASSERT_TRUE(rock && follower && part);
    const CoreString text = copy({"project://lib/rock", "project://lib/follower"});
    // Each written item names where it came from through copy_from, which a paste needs. The
    // clipboard metadata marks an embedded object copied on its own, so it must be absent for
    // ordinary items.
    EXPECT_NE(text.find("copy_from"), CoreBasicString::npos) << text.get_data();
    EXPECT_EQ(text.find("__clipboard_metadata"), CoreBasicString::npos) << text.get_data();

    CoreVector<OfItem*> pasted;
    ASSERT_TRUE(factory().paste_copy_buffer(text, *target, pasted));
    ASSERT_EQ(pasted.get_count(), 2u);
    // The paste keeps the original names, as target has nothing yet that clashes with them.
    OfObject* pasted_rock = target->get_object("rock");
    OfObject* pasted_follower = target->get_object("follower");
    ASSERT_TRUE(pasted_rock && pasted_follower);
    // Items go in first as pending placeholders and are filled afterwards, so a finished paste
    // must have cleared the pending mark.
    EXPECT_FALSE(pasted_rock->is_pending());
    // In lib the follower's source is the original rock. Because rock is pasted from the same
    // buffer, the pasted follower has to be tied to the new rock and not to the one in lib.
    EXPECT_EQ(pasted_follower->get_source(), pasted_rock);
    // The embedded part wasn't listed in the copy; it travels with the object that holds it.
    EXPECT_EQ(pasted_rock->get_embedded_objects().get_count(), 1u);

    // A second paste of the same buffer makes a second set.
    CoreVector<OfItem*> again;
    ASSERT_TRUE(factory().paste_copy_buffer(text, *target, again));
    // Two items from each paste give 2 + 2 = 4. The second set meets names that are already taken
    // and must neither replace nor merge with the first.
    EXPECT_EQ(content(*target).size(), 4u);
    // The pasted list follows the order of the buffer, so index 0 is the new rock and index 1 the
    // new follower. The follower must hang on the rock of its own set, not on the rock from the
    // first paste.
    EXPECT_EQ(again[1]->to_object()->get_source(), again[0]);
}

TEST_F(OfCopyPasteTest, ACopyKeepsOutermostItemsAndMarksLoneEmbeddedObjects)
{
    // The context alone: its object lies inside it.
    const CoreString text = copy({"project://lib/rock", "project://lib"});
    CoreVector<OfItem*> pasted;
    ASSERT_TRUE(factory().paste_copy_buffer(text, *target, pasted));
    // Both rock and lib were asked for, but rock lies inside lib. If it weren't dropped from the
    // list, target would hold a second rock beside lib.
    EXPECT_EQ(content(*target), (Strings{"lib"}));
    EXPECT_TRUE(target->get_context("lib/sub")) << text.get_data();
    // The objects inside a copied context aren't spelled out in the buffer, not even rock, which
    // was also asked for by its own path.
    EXPECT_EQ(text.find("Thing"), CoreBasicString::npos) << text.get_data();

    CoreString nothing;
    // An empty list of paths is a failed copy: the call returns false and leaves the text empty,
    // so there is nothing a paste could misread.
    EXPECT_FALSE(factory().get_copy_buffer(nothing, CoreVector<CoreString>(), nullptr, false));
    EXPECT_TRUE(nothing.is_empty());

    // An embedded object copied alone carries its attribute; a paste skips it.
    const CoreString lone = copy({"project://lib/rock.part"});
    // The metadata records the attribute that held the object, so it is looked for just when part
    // has such an attribute.
    if (part->get_parent_attribute()) {
        EXPECT_NE(lone.find("__clipboard_metadata"), CoreBasicString::npos) << lone.get_data();
    }
}

// Tries lib as the destination of its own copy, then a context nested in it, since the check has
// to look at the ancestors of the destination as well as at the destination itself.
TEST_F(OfCopyPasteTest, AContextIsNeverPastedInsideItself)
{
    const CoreString text = copy({"project://lib"});
    CoreLogCapture log;
    CoreVector<OfItem*> pasted;
    EXPECT_FALSE(factory().paste_copy_buffer(text, *lib, pasted));
    EXPECT_FALSE(factory().paste_copy_buffer(text, *lib->get_context("sub"), pasted));
    // One message for each refused paste, two in all.
    EXPECT_EQ(log.get_texts(1).size(), 2u);
    EXPECT_TRUE(log.contains("A context can't be pasted inside itself.\n", 1));
    // The refusal comes without any trace in the context: the three items made by the fixture are
    // there in their old order, with no leftover placeholder among them.
    EXPECT_EQ(content(*lib), (Strings{"rock", "follower", "sub"}));
}

// Runs each bad buffer through the same three checks: the paste returns false, the list of pasted
// items is empty and target is empty. All cases share one target, so a placeholder left behind by
// one of them would also fail those after it.
TEST_F(OfCopyPasteTest, UnpasteableEntriesAndCorruptBuffersLeaveTheContextAsItWas)
{
    struct Case {
        const char* what;
        const char* text;
    };
    // The first three buffers are complete text whose entry can't be placed: it has no origin,
    // names a class that isn't registered, or is marked as a lone embedded object. The rest are
    // cut short, unreadable or empty.
    const Case cases[] = {
        {"no copy_from", "Thing { name \"a\" }\n"},
        {"unknown class", "Nothing { name \"a\" copy_from \"project://x/a\" }\n"},
        {"embedded alone", "Thing { name \"a\" copy_from \"project://x/a\" __clipboard_metadata { attr_name \"p\" } }\n"},
        {"truncated", "Thing { name \"a\" copy_from \"project://x/a\"\n"},
        {"not text", "\x01\x02{{{"},
        {"empty", ""},
    };
    for (const Case& test : cases) {
        // A fresh capture for each case takes what the refusal logs. The texts themselves aren't
        // compared here.
        CoreLogCapture log;
        CoreVector<OfItem*> pasted;
        EXPECT_FALSE(factory().paste_copy_buffer(test.text, *target, pasted)) << test.what;
        EXPECT_TRUE(pasted.is_empty()) << test.what;
        EXPECT_TRUE(content(*target).empty()) << test.what;
    }
}

// A pasted instance of a pasted object that fails goes with it, and leaves
// the list of pasted items too.
TEST_F(OfCopyPasteTest, AnInstanceOfAFailedPasteLeavesTheListOfPastedItems)
{
    // The buffer is written by hand because copy() wouldn't produce it: the first entry has xname
    // where the name belongs, while the second names the first one's origin as its source.
    const char* text = "Thing {\n    xname \"rock\"\n    copy_from \"project://lib/rock\"\n}\n"
                       "Thing {\n    name \"follower\"\n    copy_from \"project://lib/follower\"\n"
                       "    source \"project://lib/rock\"\n}\n";
    CoreLogCapture log;
    CoreVector<OfItem*> pasted;
    // The return value is left unchecked on purpose of the test's claim: whatever the paste
    // managed to keep, the list and the context have to agree.
    factory().paste_copy_buffer(text, *target, pasted);
    // Looks up each listed item by its full name and expects the same object back. An item that
    // was removed but still listed would be caught here.
    for (OfItem* item : pasted) {
        const OfItem* found = factory().item_exists(item->get_full_name());
        EXPECT_EQ(found, item);
    }
    // The other direction: whatever lies in target must be in the list. Together the two loops
    // show that list and context hold the same items.
    for (const std::string& name : content(*target)) {
        const OfItem* found = factory().item_exists(CoreString("project://target/") + name.c_str());
        EXPECT_NE(std::find(pasted.begin(), pasted.end(), found), pasted.end()) << name;
    }
}

// The tables of a paste know each pasted object by the path it was copied
// from: its own copy origin, or its copied context's path and its name.
TEST_F(OfCopyPasteTest, PasteTablesKnowObjectsByTheirCopyOrigin)
{
    // Works one level below paste_copy_buffer, on the options that carry the tables.
    // m_pasted_objects leads from an origin path to the new object, and m_pasted_object_sources
    // leads from the object back to its origin.
    OfSerialOptions options(app, OfSerialOptions::MODE_PASTE);
    // Enters the origin of a with no object yet, as a path that is known before its object exists.
    // Reading the entry must fill in this slot.
    options.m_pasted_objects.set("project://default/a", nullptr);
    ParserGroup group{CoreString()};
    ASSERT_TRUE(group.set_text("Context \"target\" { Thing { name \"a\" copy_from \"project://default/a\" } "
                               "Context \"c\" { copy_from \"project://lib\" Thing { name \"b\" } } }",
                               default_parser_serial_version, nullptr));
    // The outer entry describes target itself, so it is read into the existing context instead of
    // making a new one.
    ASSERT_TRUE(target->deserialize(*group.get_entry(0), options, nullptr));
    OfObject* a = target->get_object("a");
    OfObject* b = target->get_object("c/b");
    ASSERT_TRUE(a && b);
    const CoreString* origin = options.m_pasted_object_sources.find(a);
    ASSERT_TRUE(origin);
    EXPECT_EQ(*origin, "project://default/a");
    // The null entered beforehand has been replaced by the object that was read.
    EXPECT_EQ(*options.m_pasted_objects.find("project://default/a"), a);
    origin = options.m_pasted_object_sources.find(b);
    ASSERT_TRUE(origin);
    EXPECT_EQ(*origin, "project://lib/b");
    EXPECT_EQ(*options.m_pasted_objects.find("project://lib/b"), b);
    // The outer context has no copy_from. Joining its empty origin with the name a would give
    // "/a", and such a key must not get into the table.
    EXPECT_FALSE(options.m_pasted_objects.contains("/a"));
    // One entry for a and one for b. The slot made beforehand was reused, so it doesn't add a
    // third.
    EXPECT_EQ(options.m_pasted_objects.get_count(), 2u);
}

// A read that fails can destroy the placeholder it was filling: the failure
// is still reported, by path, and the destroyed item is never read again.
TEST_F(OfCopyPasteTest, AnItemDestroyedByAFailedReadIsReportedByPath)
{
    // An instance of itself: the read refuses it and drops the placeholder.
    const char* text = "Thing { name \"b\" copy_from \"project://x/b\" source \"project://target/b\" }\n"
                       "Thing { name \"c\" copy_from \"project://x/c\" }\n";
    CoreLogCapture log;
    CoreVector<OfItem*> pasted;
    // One good entry is enough for the paste to succeed, even though the other one failed.
    EXPECT_TRUE(factory().paste_copy_buffer(text, *target, pasted));
    // Just c is listed. The placeholder of b was destroyed during its read, so a pointer to it in
    // this list would dangle.
    ASSERT_EQ(pasted.get_count(), 1u);
    EXPECT_EQ(pasted[0]->get_full_name(), "project://target/c");
    EXPECT_EQ(content(*target), (Strings{"c"}));
    // The report still gives the full path of b, which can't be asked of the object any more at
    // that point.
    EXPECT_TRUE(log.contains("Failed to paste the following item(s):\n- project://target/b\n", 1))
        << testing::PrintToString(log.get_texts(1));
}

// project://far holds src (with its embedded part) and ref (references
// src's part); project://sel holds inst (an instance of src) and user
// (references ref).
class OfCopyDependenciesTest : public ::testing::Test {
protected:
    // Builds references that cross from sel to far in two ways: inst needs src as its source, and
    // user needs ref through an attribute. In turn ref points at the part embedded in src, so
    // following user leads to src as well.
    OfCopyDependenciesTest()
    {
        factory().get_classes().add("Thing", "", 0);
        OfContext& root = factory().get_root();
        far = root.add_context("far", nullptr);
        sel = root.add_context("sel", nullptr);
        src = far->add_object("src", "Thing", 0, 0);
        part = src->add_embedded_object("part", "Thing", nullptr);
        ref = far->add_object("ref", "Thing", 0, 0);
        link(*ref, *part);
        inst = sel->add_instance(*src, "inst", 0, 0);
        user = sel->add_object("user", "Thing", 0, 0);
        link(*user, *ref);
    }
    // Adds a single reference attribute named "target" to one object and points it at the other.
    // That is the kind of edge the gathering of dependencies has to follow.
    static void link(OfObject& from, OfObject& to)
    {
        from.add_attribute("target", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT,
                           "General")
            ->set_object(&to);
    }
    OfObjectFactory& factory() { return app.get_factory(); }
    // Copies the paths together with what they depend on outside the copy. A failed call is
    // reported from here, and the text is returned even then, so the caller's own checks still
    // run.
    std::string copy(std::initializer_list<const char*> paths, const bool& as_project)
    {
        CoreVector<CoreString> list;
        for (const char* path : paths) list.add(path);
        // The options are made anew for each call, and the flatten bit is added to the copy mode,
        // not put in its place. One call's mode therefore can't leak into the next.
        OfSerialOptions options(app, OfSerialOptions::MODE_COPY);
        // A copy that stands as a project writes the re-rooted paths.
        if (as_project) options.m_mode |= OfSerialOptions::MODE_FLATTEN;
        CoreString text;
        EXPECT_TRUE(factory().get_copy_buffer_with_external_dependencies(text, list, options, as_project));
        return text.get_data();
    }

    OfTestApp app;
    OfContext *far = nullptr, *sel = nullptr;
    OfObject *src = nullptr, *part = nullptr, *ref = nullptr, *inst = nullptr, *user = nullptr;
};

TEST_F(OfCopyDependenciesTest, DependenciesOutsideTheCopyFollowUnderExtDeps)
{
    const std::string text = copy({"project://sel/inst", "project://sel/user"}, false);
    const std::string::size_type block = text.find("Context \"ext_deps\" {\n    copy_from \"ext_deps\"\n"
                                                   "    Context \"far\" {\n        copy_from \"/far\"\n");
    // This must be fatal: with block at npos, the later text.substr(block) would throw instead of
    // reporting a failed check.
    ASSERT_NE(block, std::string::npos) << text;
    // The items themselves come first, as a plain copy writes them.
    CoreString plain;
    CoreVector<CoreString> items;
    items.add("project://sel/inst");
    items.add("project://sel/user");
    ASSERT_TRUE(factory().get_copy_buffer(plain, items, nullptr, false));
    // Everything before the block equals a copy made without dependencies, so adding them must not
    // alter how the chosen items are written.
    EXPECT_EQ(text.substr(0, block), plain.get_data());
    // Both dependencies in far, each indented whole; the embedded part comes
    // with src and never on its own.
    const std::string deps = text.substr(block);
    // Two enclosing contexts at four spaces each put the object at eight spaces and its name at
    // twelve.
    EXPECT_NE(deps.find("        Thing {\n            name \"src\"\n"), std::string::npos) << deps;
    EXPECT_NE(deps.find("        Thing {\n            name \"ref\"\n"), std::string::npos) << deps;
    EXPECT_NE(deps.find("                    copy_from \"project://far/src.part\"\n"), std::string::npos) << deps;
    // The first and the last match are at the same place, so the part is written once, although
    // ref points at it directly and src contains it.
    EXPECT_EQ(deps.find("copy_from \"project://far/src.part\""), deps.rfind("copy_from \"project://far/src.part\""));
    // The last eight characters are the closing brace of far, indented by four, and that of
    // ext_deps, each with its line break.
    EXPECT_EQ(deps.substr(deps.size() - 8), "    }\n}\n");

    // Nothing outside: no block.
    const std::string alone = copy({"project://far"}, false);
    // Here ref, part and src all lie inside the copied context, so no reference leads out of it.
    EXPECT_EQ(alone.find("ext_deps"), std::string::npos) << alone;
}

// With as_project set, sel becomes the root of the new text. Paths that objects use to find each
// other must change with it, while copy_from keeps naming the original place.
TEST_F(OfCopyDependenciesTest, AContextCopiedAsAProjectIsReRooted)
{
    const std::string text = copy({"project://sel"}, true);
    // The context's items at the top level, their paths taken from the project's root.
    EXPECT_EQ(text.find("Context \"sel\""), std::string::npos) << text;
    EXPECT_NE(text.find("copy_from \"project://sel/inst\""), std::string::npos) << text;
    EXPECT_NE(text.find("source \"project://ext_deps/far/src\""), std::string::npos) << text;
    // In this form the two contexts carry no copy_from line, so far follows directly on ext_deps
    // and its first object directly on far.
    EXPECT_NE(text.find("Context \"ext_deps\" {\n    Context \"far\" {\n        Thing {"), std::string::npos) << text;
    EXPECT_EQ(text.find("copy_from \"ext_deps\""), std::string::npos) << text;
    EXPECT_EQ(text.find("copy_from \"/far\""), std::string::npos) << text;
}

// A gathering that walked each path again would never finish here; it has to remember the objects
// it has already visited.
TEST_F(OfCopyDependenciesTest, SharedReferencesAreGatheredOnce)
{
    // A ladder of 40 rungs where each rung references both of the next:
    // 2^40 paths, one set of dependencies.
    OfContext* ladder = factory().get_root().add_context("ladder", nullptr);
    // These hold the two objects of the rung before, and are null while the first rung is made, as
    // nothing stands above it to refer to it.
    OfObject* left = nullptr;
    OfObject* right = nullptr;
    for (int rung = 0; rung < 40; ++rung) {
        OfObject* l = ladder->add_object(("l" + std::to_string(rung)).c_str(), "Thing", 0, 0);
        OfObject* r = ladder->add_object(("r" + std::to_string(rung)).c_str(), "Thing", 0, 0);
        if (left) {
            // Both objects of the earlier rung get a reference to l and another to r, so the
            // number of paths doubles with each rung.
            for (OfObject* from : {left, right}) {
                from->add_attribute("a", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT,
                                    "General")
                    ->set_object(l);
                from->add_attribute("b", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT,
                                    "General")
                    ->set_object(r);
            }
        }
        left = l;
        right = r;
    }
    link(*user, *ladder->get_object("l0"));
    const std::string text = copy({"project://sel/user"}, false);
    size_t count = 0;
    // Counts the matches, starting each search one character past the last hit so that the same
    // place isn't found again. Just paths under ladder count, so dependencies in far don't matter.
    for (size_t at = text.find("copy_from \"project://ladder/"); at != std::string::npos;
         at = text.find("copy_from \"project://ladder/", at + 1))
        ++count;
    // The ladder has 40 × 2 = 80 objects. Nothing refers to r0, so it is left out and 79 remain,
    // each written once.
    EXPECT_EQ(count, 79u);  // l0 and both objects of the 39 rungs below it
}

TEST_F(OfCopyDependenciesTest, TheCopyPastesWithItsDependencies)
{
    const std::string text = copy({"project://sel/inst"}, false);
    OfContext* target = factory().get_root().add_context("target", nullptr);
    CoreVector<OfItem*> pasted;
    // The text goes through the ordinary paste, which has to treat the ext_deps block as one more
    // context to add.
    ASSERT_TRUE(factory().paste_copy_buffer(text.c_str(), *target, pasted));
    OfObject* pasted_inst = target->get_object("inst");
    OfObject* pasted_src = factory().object_exists("project://target/ext_deps/far/src");
    ASSERT_TRUE(pasted_inst && pasted_src) << text;
    // The instance must follow the pasted copy of src under target/ext_deps/far. A link to the
    // original in far would mean that the dependencies were copied for nothing.
    EXPECT_EQ(pasted_inst->get_source(), pasted_src);
}

} // namespace
