// Node positions: runtime slots of contexts, their saved form, and positions
// following loads, imports, pastes and moves.
#include <gtest/gtest.h>

#include <string>

#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_nodal_position_manager.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_of/testing/of_test_print.h"

namespace {

// A position as "x y property", or "none".
std::string position_of(const OfItem& item, const CoreString& slot)
{
    // The third part is the property. The tests pass -1 for it on a new slot and read 0 back,
    // while values such as 2 or 4 return unchanged. An empty slot gives "none" without asking the
    // item.
    RUzuzVec3<int> value;
    if (slot.is_empty() || !item.get_position(slot, value)) return "none";
    return std::to_string(value.x) + " " + std::to_string(value.y) + " " + std::to_string(value.z);
}

// Gives each test one app with two sibling contexts, lib and target, and one object, rock, in lib.
// A position belongs to an item and is stored under a slot, the key of the graph in which the item
// is shown, so one item can have a different place in each graph.
class OfNodePositionsTest : public ::testing::Test {
protected:
    OfNodePositionsTest()
    {
        // Has to come first: it registers the Thing class that rock needs, and makes the manager
        // before the contexts exist.
        start(app);
        lib = app.get_factory().get_root().add_context("lib", nullptr);
        target = app.get_factory().get_root().add_context("target", nullptr);
        rock = lib->add_object("rock", "Thing", 0, 0);
    }
    // The host makes the manager at start, before any project is read.
    static OfNodalPositionManager& start(OfTestApp& application)
    {
        // The project engine writes items of project classes only.
        application.get_factory().get_classes().add("ProjectItem", "", 0);
        // Thing derives from ProjectItem so that its objects are written to the project. The base
        // is registered first because a class is refused when its base cannot be found.
        application.get_factory().get_classes().add("Thing", "ProjectItem", 0);
        return application.get_nodal_position_manager();
    }
    OfNodalPositionManager& manager() { return app.get_nodal_position_manager(); }
    const CoreString& slot(const OfContext& context) { return manager().get_runtime_slot(context); }
    // Reads a project into another app, which plays the restarted program. That app must have gone
    // through start() first, or the saved classes would be unknown to it.
    bool load(OfTestApp& other, const std::string& path)
    {
        OfSerialOptions options(other, OfSerialOptions::MODE_DEFAULT);
        unsigned int objects = 0, contexts = 0;
        // load_project is called directly here, so the start of the load is announced by hand,
        // before anything is read.
        other.raise_project_load_start();
        return other.get_factory().load_project(path.c_str(), options, objects, contexts, nullptr);
    }

    OfTestApp app;
    CoreTempFolder folder;
    OfContext* lib = nullptr;
    OfContext* target = nullptr;
    OfObject* rock = nullptr;
};

TEST_F(OfNodePositionsTest, RuntimeSlotsAreSavedAsFullNamesAndReadBackAfterARestart)
{
    OfContext& defaults = app.get_factory().get_default();
    ASSERT_FALSE(slot(defaults).is_empty());
    ASSERT_FALSE(slot(app.get_factory().get_root()).is_empty());
    // The slot of an ordinary context is a number valid for the running app, which is why it
    // cannot go into a file as it stands.
    ASSERT_TRUE(slot(*lib).is_number());
    OfContext* gone = app.get_factory().get_root().add_context("gone", nullptr);
    // Kept as a copy, because slot() returns a reference and the context is removed below.
    const CoreString gone_slot = slot(*gone);
    rock->set_position(slot(*lib), 10, 20, -1);
    rock->set_position(slot(defaults), 1, 2, 4);
    rock->set_position("free", 5, 6, 3);
    rock->set_position(gone_slot, 7, 7, -1);
    // Removed after the position was set, so rock now holds a position whose slot belongs to no
    // context.
    app.get_factory().get_root().remove_context(*gone);

    struct Case {
        CoreString slot;
        const char* saved;
    };
    // A live context is saved under its full name and free text is saved unchanged. A number
    // without a context behind it gives an empty name, whether its context was removed or, like
    // 123, no context has it.
    const Case cases[] = {
        {slot(*lib), "project://lib"},
        {slot(defaults), "project://default"},
        {"free", "free"},
        {gone_slot, ""},
        {"123", ""},
    };
    for (const Case& test : cases) EXPECT_EQ(manager().serialize_slot(test.slot), test.saved) << test.slot.get_data();

    const std::string path = folder.get_file("scene.project");
    ASSERT_TRUE(app.get_factory().save_project(path.c_str()));
    const std::string text = read_file(path);
    // The position of the removed context must leave no trace in the file, not even its number.
    EXPECT_EQ(text.find(gone_slot.get_data()), std::string::npos) << text;

    OfTestApp other;
    OfNodalPositionManager& restarted = start(other);
    ASSERT_TRUE(load(other, path));
    OfObject* loaded = other.get_factory().object_exists("project://lib/rock");
    ASSERT_TRUE(loaded) << text;
    OfContext* loaded_lib = other.get_factory().context_exists("project://lib");
    // Slots are asked from the new manager, since the numbers of the first app mean nothing here.
    EXPECT_EQ(position_of(*loaded, restarted.get_runtime_slot(*loaded_lib)), "10 20 0");
    EXPECT_EQ(position_of(*loaded, restarted.get_runtime_slot(other.get_factory().get_default())), "1 2 4");
    EXPECT_EQ(position_of(*loaded, "free"), "5 6 3");
    // Four positions were set and three come back; the one of the removed context was left out on
    // saving.
    EXPECT_EQ(loaded->get_nodal_properties().get_count(), 3u);
}

TEST_F(OfNodePositionsTest, AContextsPositionUnderAContextReadLaterIsRekeyedAfterTheContextPass)
{
    // "lib" is read before "later", which its position names.
    OfContext* later = app.get_factory().get_root().add_context("later", nullptr);
    lib->set_position(slot(*later), 3, 4, -1);
    const std::string path = folder.get_file("order.project");
    ASSERT_TRUE(app.get_factory().save_project(path.c_str()));

    OfTestApp other;
    OfNodalPositionManager& restarted = start(other);
    ASSERT_TRUE(load(other, path));
    OfContext* loaded_lib = other.get_factory().context_exists("project://lib");
    OfContext* loaded_later = other.get_factory().context_exists("project://later");
    ASSERT_TRUE(loaded_lib && loaded_later);
    EXPECT_EQ(position_of(*loaded_lib, restarted.get_runtime_slot(*loaded_later)), "3 4 0");
    // The entry is moved to the new key and not copied, so the full name no longer finds a
    // position.
    EXPECT_FALSE(loaded_lib->has_position("project://later"));
}

TEST_F(OfNodePositionsTest, AnImportPrefixesTheSavedNames)
{
    OfContext* shots = app.get_factory().get_root().add_context("shots", nullptr);
    OfContext* set = shots->add_context("default", nullptr)->add_context("set", nullptr);
    // Given as the text, or as the context whose full name is made when a name is read.
    for (const bool by_context : {false, true}) {
        SCOPED_TRACE(by_context ? "the context" : "its full name");
        if (by_context) manager().set_import_prefix(*shots);
        else manager().set_import_prefix(shots->get_full_name());
        // The prefix is put in front of the saved name, and the context found there supplies the
        // slot.
        EXPECT_EQ(manager().deserialize_slot("project://default/set"), slot(*set));
        // A name with no context below the prefix stays as written.
        EXPECT_EQ(manager().deserialize_slot("project://lib"), "project://lib");
        // Free text names no context, so the prefix leaves it alone.
        EXPECT_EQ(manager().deserialize_slot("free"), "free");
    }
}

TEST_F(OfNodePositionsTest, AnImportsPrefixOutlivesItsContextOnceTheImportEnds)
{
    // An import that never read its objects leaves its prefix as text, not
    // as the context, which may go before the next import.
    OfContext* gone = app.get_factory().get_root().add_context("gone", nullptr);
    OfContext* set = gone->add_context("default", nullptr)->add_context("set", nullptr);
    manager().set_import_prefix(*gone);
    // Replaces the stored context by its full name, so nothing refers to the context object once
    // it is removed below.
    manager().end_import();
    // The prefix still works after the import has ended; it is the same text as before.
    EXPECT_EQ(manager().deserialize_slot("project://default/set"), slot(*set));
    app.get_factory().get_root().remove_context(*gone);
    // The prefix now leads to no context, so the name comes back as written.
    EXPECT_EQ(manager().deserialize_slot("project://default/set"), "project://default/set");
}

TEST_F(OfNodePositionsTest, APastedObjectTakesTheCopiedObjectsPositionInItsNewGraph)
{
    // rock has a place in lib alone, whereas placed below gets one in both graphs. The two take
    // different paths in the paste.
    rock->set_position(slot(*lib), 4, 5, -1);
    OfObject* placed = lib->add_object("placed", "Thing", 0, 0);
    placed->set_position(slot(*lib), 1, 1, -1);
    placed->set_position(slot(*target), 8, 9, -1);
    CoreVector<CoreString> paths;
    paths.add("project://lib/rock");
    paths.add("project://lib/placed");
    CoreString text;
    // The text is made while both originals exist and is pasted twice, the second time without
    // rock.
    ASSERT_TRUE(app.get_factory().get_copy_buffer(text, paths, nullptr, false));

    CoreVector<OfItem*> pasted;
    ASSERT_TRUE(app.get_factory().paste_copy_buffer(text, *target, pasted));
    OfObject* pasted_rock = target->get_object("rock");
    OfObject* pasted_placed = target->get_object("placed");
    ASSERT_TRUE(pasted_rock && pasted_placed);
    // The copy had no place in target, so it takes the one that rock has in lib, the graph it was
    // copied from.
    EXPECT_EQ(position_of(*pasted_rock, slot(*target)), "4 5 0");
    // One already placed in the new graph keeps its place.
    EXPECT_EQ(position_of(*pasted_placed, slot(*target)), "8 9 0");

    // With the original gone, the position the copy text brought is used.
    lib->remove_object(*rock, true);
    OfContext* other_target = app.get_factory().get_root().add_context("elsewhere", nullptr);
    CoreVector<OfItem*> again;
    // rock can no longer be asked for its place in lib, so 4 5 has to come out of the text itself.
    // The rock pointer is not valid any more.
    ASSERT_TRUE(app.get_factory().paste_copy_buffer(text, *other_target, again));
    OfObject* orphan = other_target->get_object("rock");
    ASSERT_TRUE(orphan);
    EXPECT_EQ(position_of(*orphan, slot(*other_target)), "4 5 0");
}

TEST_F(OfNodePositionsTest, ItemsOfAPastedContextAreKeyedToThePastedGraphs)
{
    OfContext* sub = lib->add_context("sub", nullptr);
    OfObject* deep = sub->add_object("deep", "Thing", 0, 0);
    // The position is keyed to sub, a context that is itself copied, and not to the context that
    // receives the paste.
    deep->set_position(slot(*sub), 6, 7, -1);
    CoreVector<CoreString> paths;
    // Only the outer context is named; sub and deep travel along as its content.
    paths.add("project://lib");
    CoreString text;
    ASSERT_TRUE(app.get_factory().get_copy_buffer(text, paths, nullptr, false));
    CoreVector<OfItem*> pasted;
    ASSERT_TRUE(app.get_factory().paste_copy_buffer(text, *target, pasted));
    OfContext* pasted_sub = target->get_context("lib/sub");
    ASSERT_TRUE(pasted_sub) << text.get_data();
    OfObject* pasted_deep = pasted_sub->get_object("deep");
    ASSERT_TRUE(pasted_deep) << text.get_data();
    EXPECT_EQ(position_of(*pasted_deep, slot(*pasted_sub)), "6 7 0");
    // The copy must not keep a place in the original graph as well, or it would carry a key that
    // belongs to another context.
    EXPECT_EQ(position_of(*pasted_deep, slot(*sub)), "none");
}

TEST_F(OfNodePositionsTest, AMovedObjectTakesItsOldPositionOnlyWhenItHasNoneInTheNewGraph)
{
    OfObject* placed = lib->add_object("placed", "Thing", 0, 0);
    OfObject* unplaced = lib->add_object("unplaced", "Thing", 0, 0);
    rock->set_position(slot(*lib), 4, 5, 2);
    placed->set_position(slot(*lib), 1, 1, -1);
    placed->set_position(slot(*target), 8, 9, -1);
    // The three objects cover the cases: placed in the old graph only, in both, and in neither.
    for (OfObject* object : {rock, placed, unplaced}) object->set_context(*target);
    // The property moves along with the coordinates, here 2.
    EXPECT_EQ(position_of(*rock, slot(*target)), "4 5 2");
    EXPECT_EQ(position_of(*placed, slot(*target)), "8 9 0");
    // Without an old position there is nothing to take over, and none is made up.
    EXPECT_EQ(position_of(*unplaced, slot(*target)), "none");
    // A plain rename keeps the object in its graph.
    ASSERT_TRUE(target->rename_object(*rock, "stone"));
    // The two entries are those for lib and target. The move added the second without removing the
    // first, and the rename changes neither.
    EXPECT_EQ(rock->get_nodal_properties().get_count(), 2u);
}

} // namespace
