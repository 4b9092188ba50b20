// The application's selection by slot and group, its working contexts and
// events, items leaving it with the scene; the application's item pastes.
#include <gtest/gtest.h>

#include <vector>

#include "qd_application/app_object.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

// Filled by the two callbacks below through their user pointer. The slot names are copied out of
// the events, so they can be compared after the event has ended.
struct Heard {
    std::vector<CoreString> slots;  // working-context changes
    int resets = 0;
};

// Reads the payload as a CoreString without checking it, so it must be connected just to an event
// that carries a slot name.
void on_working_context(EventObject&, const EventObject::EventInfo& info, void* data)
{
    static_cast<Heard*>(data)->slots.push_back(*static_cast<CoreString*>(info.get_data()));
}
void on_reset(EventObject&, const CoreString&, void* data) { ++static_cast<Heard*>(data)->resets; }

// Gives each test a new application with a small scene: the root holds the context a and the
// object tree, a holds inner and rock, and inner holds deep. Removing a therefore takes four of
// the five items away, which the removal tests build on.
class AppSelectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OfObjectFactory& factory = app.get_factory();
        // The class has to exist before the objects of that class are added below.
        factory.get_classes().add("Thing", "", 0);
        OfContext& root = factory.get_root();
        a = root.add_context("a", nullptr);
        inner = a->add_context("inner", nullptr);
        rock = a->add_object("rock", "Thing", 0, 0);
        deep = inner->add_object("deep", "Thing", 0, 0);
        tree = root.add_object("tree", "Thing", 0, 0);
        // Connected once the scene stands, so building it can't add to what a test counts.
        EventObject::connect(app, "EVT_ID_WORKING_CONTEXT_CHANGED", &on_working_context, &heard);
        EventObject::connect(app.get_selection(), "EVT_ID_SELECTION_RESET", &on_reset, &heard);
    }
    // Lets a test write a selection as a braced list that mixes objects and contexts, since both
    // convert to OfItem pointers.
    static CoreVector<OfItem*> items(std::initializer_list<OfItem*> list)
    {
        CoreVector<OfItem*> out;
        for (OfItem* item : list) out.add(item);
        return out;
    }

    AppObject app;
    OfContext* a = nullptr;
    OfContext* inner = nullptr;
    OfObject* rock = nullptr;
    OfObject* deep = nullptr;
    OfObject* tree = nullptr;
    Heard heard;
};

TEST_F(AppSelectionTest, LabelsAndSlots)
{
    const CoreString& group = AppSelection::get_global_group_label();
    const CoreString& global = AppSelection::get_global_slot_label();
    const CoreString& local = AppSelection::get_local_slot_label();
    EXPECT_FALSE(group.is_empty());
    EXPECT_FALSE(local.is_empty());
    EXPECT_NE(global, local);

    AppSelection& selection = app.get_selection();
    CoreVector<CoreString> slots;
    selection.list_slots(slots);
    ASSERT_EQ(slots.get_count(), 1u);
    EXPECT_EQ(slots[0], global);

    // Slots come with their first write; the local slot is never held.
    selection.set_selection(group, "zeta", items({rock}));
    // Writing an empty list is enough to bring a slot into being.
    selection.set_selection(group, "beta", items({}));
    selection.set_selection(group, local, items({rock}));
    selection.set_slot_working_context(local, a);
    // The vector still holds the name from the first call. A count of 3 and not 4 shows that the
    // listing replaces its content.
    selection.list_slots(slots);
    ASSERT_EQ(slots.get_count(), 3u);
    // The global slot comes first and the others follow by name: "beta" stands before "zeta"
    // although it was written later.
    EXPECT_EQ(slots[0], global);
    EXPECT_EQ(slots[1], "beta");
    EXPECT_EQ(slots[2], "zeta");
    EXPECT_EQ(selection.get_items(group, local).get_count(), 0u);
    EXPECT_EQ(selection.get_slot_working_context(local), nullptr);
    EXPECT_TRUE(heard.slots.empty());
}

// A selection is addressed by group and slot together. The row "tools" with "other" is empty
// although both names are in use, because nothing was written to that pair. Unknown names read as
// an empty selection too.
TEST_F(AppSelectionTest, ItemsBySlotAndGroup)
{
    AppSelection& selection = app.get_selection();
    const CoreString& group = AppSelection::get_global_group_label();
    const CoreString& global = AppSelection::get_global_slot_label();
    selection.set_selection(group, global, items({rock, tree}));
    selection.set_selection("tools", global, items({deep}));
    selection.set_selection(group, "other", items({tree}));
    const struct {
        const char* group;
        const char* slot;
        std::vector<OfItem*> expected;
    } cases[] = {
        {"global", "global", {rock, tree}},
        {"tools", "global", {deep}},
        {"global", "other", {tree}},
        {"tools", "other", {}},
        {"global", "nowhere", {}},
        {"nothing", "global", {}},
    };
    for (const auto& c : cases) {
        const CoreVector<OfItem*>& got = selection.get_items(c.group, c.slot);
        // Stops on a different count, so the loop below can't index past the end of the list.
        ASSERT_EQ(got.get_count(), c.expected.size()) << c.group << "/" << c.slot;
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(got[i], c.expected[i]);
    }
    // One group of every slot held.
    selection.set_all_slots_selection("tools", items({rock}));
    EXPECT_EQ(selection.get_items("tools", global).get_count(), 1u);
    EXPECT_EQ(selection.get_items("tools", "other")[0], rock);
    EXPECT_EQ(selection.get_items(group, global).get_count(), 2u);
    EXPECT_EQ(selection.get_items("tools", AppSelection::get_local_slot_label()).get_count(), 0u);
}

TEST_F(AppSelectionTest, WorkingContextsAndTheirEvents)
{
    AppSelection& selection = app.get_selection();
    const CoreString& global = AppSelection::get_global_slot_label();
    // With no context set, the application falls back to the root of the factory.
    EXPECT_EQ(&app.get_working_context(), &app.get_factory().get_root());
    selection.set_slot_working_context(global, a);
    selection.set_slot_working_context(global, a);  // unchanged: no event
    selection.set_slot_working_context("other", inner);
    // Setting the context of "other" raised an event but did not move the application, whose
    // working context follows the global slot.
    EXPECT_EQ(&app.get_working_context(), a);
    EXPECT_EQ(selection.get_slot_working_context("other"), inner);
    EXPECT_EQ(selection.get_slot_working_context("nowhere"), nullptr);
    EXPECT_EQ(heard.slots, (std::vector<CoreString>{global, "other"}));

    selection.reset();
    EXPECT_EQ(heard.resets, 1);
    // A reset also drops the working contexts of the slots, so the application is back at the
    // root.
    EXPECT_EQ(selection.get_slot_working_context("other"), nullptr);
    EXPECT_EQ(&app.get_working_context(), &app.get_factory().get_root());
}

TEST_F(AppSelectionTest, RemovedItemsLeaveTheSelection)
{
    AppSelection& selection = app.get_selection();
    const CoreString& group = AppSelection::get_global_group_label();
    const CoreString& global = AppSelection::get_global_slot_label();
    selection.set_selection(group, global, items({rock, tree, deep, a}));
    selection.set_selection(group, "other", items({deep}));
    selection.set_slot_working_context("other", inner);
    selection.set_slot_working_context(global, a);
    // Forgets the events of the two calls above; the count at the end then belongs to the removals
    // alone.
    heard.slots.clear();

    a->remove_object(*rock, true);
    // A reference to the selection's own list, read before the next removal. The later checks ask
    // for the list again.
    const CoreVector<OfItem*>& left = selection.get_items(group, global);
    ASSERT_EQ(left.get_count(), 3u);
    EXPECT_EQ(left[0], tree);

    // A context takes what lies below it, working contexts included.
    app.get_factory().get_root().remove_context(*a);
    ASSERT_EQ(selection.get_items(group, global).get_count(), 1u);
    EXPECT_EQ(selection.get_items(group, global)[0], tree);
    EXPECT_EQ(selection.get_items(group, "other").get_count(), 0u);
    EXPECT_EQ(selection.get_slot_working_context("other"), nullptr);
    EXPECT_EQ(&app.get_working_context(), &app.get_factory().get_root());
    // One event for each slot that lost its working context: "other" had inner, and global had a.
    EXPECT_EQ(heard.slots.size(), 2u);
}

// Holds the selection next to the list because the callback has to ask it which group and slot
// changed.
struct Changes {
    AppSelection* selection;
    std::vector<std::string> seen;  // "group/slot" of each change
};

// The selection remembers just the latest change, so group and slot are read during the event.
// Read after a call that changes several slots, they would describe the last one.
void on_changed(EventObject&, const CoreString&, void* data)
{
    Changes& c = *static_cast<Changes*>(data);
    c.seen.push_back(std::string(c.selection->get_last_changed_group().get_data()) + "/" +
                     c.selection->get_last_changed_slot().get_data());
}

TEST_F(AppSelectionTest, ChangeEventsAndEmptySlots)
{
    AppSelection& selection = app.get_selection();
    Changes changes{&selection, {}};
    EventObject::connect(app, "EVT_ID_SELECTION_CHANGED", &on_changed, &changes);
    EXPECT_TRUE(selection.get_is_slot_selection_empty("global"));
    // An unknown slot counts as empty, so callers need not test first whether it exists.
    EXPECT_TRUE(selection.get_is_slot_selection_empty("nowhere"));
    selection.set_selection("global", "global", items({rock}));
    selection.set_selection_stealth("global", "other", items({tree}));  // no event
    // Writing an empty list to a pair that had nothing still sends an event, as "tools/other" in
    // the expected list shows.
    selection.set_selection("tools", "other", items({}));
    // Sends one event per held slot, global before "other", and not one for the whole call.
    selection.set_all_slots_selection("tools", items({deep}));
    selection.set_selection("global", AppSelection::get_local_slot_label(), items({rock}));  // not held: no event
    EXPECT_EQ(changes.seen, (std::vector<std::string>{"global/global", "tools/other", "tools/global", "tools/other"}));
    // Emptiness covers the groups of a slot together: "other" holds tree under "global" and deep
    // under "tools". Below, both have to be cleared before it counts as empty.
    EXPECT_FALSE(selection.get_is_slot_selection_empty("other"));
    EXPECT_EQ(selection.get_items("global", "other")[0], tree);
    // Without a slot argument the global slot is read: it gives rock, not the tree stored under
    // "other".
    ASSERT_EQ(selection.get_items("global").get_count(), 1u);
    EXPECT_EQ(selection.get_items("global")[0], rock);
    selection.set_selection("tools", "other", items({}));
    selection.set_selection_stealth("global", "other", items({}));
    EXPECT_TRUE(selection.get_is_slot_selection_empty("other"));
}

TEST_F(AppSelectionTest, MovedItemsStay)
{
    AppSelection& selection = app.get_selection();
    const CoreString& group = AppSelection::get_global_group_label();
    const CoreString& global = AppSelection::get_global_slot_label();
    selection.set_selection(group, global, items({rock, inner, deep}));
    selection.set_slot_working_context(global, inner);
    // Moves rock and then inner to the root. Neither is removed from the scene, so the selection
    // and the working context must keep them, deep included, which moves along with inner.
    rock->set_context(app.get_factory().get_root());
    inner->set_parent(app.get_factory().get_root());
    ASSERT_EQ(selection.get_items(group, global).get_count(), 3u);
    EXPECT_EQ(&app.get_working_context(), inner);

    // Removal through the framework's item removal.
    CoreVector<OfItem*> doomed;
    doomed.add(inner);
    // Removing inner takes deep with it from the selection and clears the working context, while
    // rock, now directly below the root, stays.
    OfContext::remove_items(app.get_factory(), doomed, nullptr);
    ASSERT_EQ(selection.get_items(group, global).get_count(), 1u);
    EXPECT_EQ(selection.get_items(group, global)[0], rock);
    EXPECT_EQ(&app.get_working_context(), &app.get_factory().get_root());
}

TEST(AppObjectPaste, PastesAreRecorded)
{
    AppObject app;
    int widget_stand_in = 0;
    // Nothing here reads through this pointer; it is a distinct address to recognize in the
    // recorded call.
    GuiWidget* widget = reinterpret_cast<GuiWidget*>(&widget_stand_in);
    app.paste(false, "project://scene", AppSelection::get_local_slot_label(), widget);
    app.paste(true, "project://other", "slot", nullptr);
    const std::vector<AppObject::PasteCall> calls = app.get_paste_calls();
    // The two calls differ in flag, path, slot and widget, so an argument stored in the wrong call
    // would show in the checks below.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[0].local);
    EXPECT_EQ(calls[0].context_path, "project://scene");
    EXPECT_EQ(calls[0].slot, AppSelection::get_local_slot_label());
    EXPECT_EQ(calls[0].widget, widget);
    EXPECT_TRUE(calls[1].local);
    EXPECT_EQ(calls[1].slot, "slot");
    EXPECT_EQ(calls[1].widget, nullptr);
}

}  // namespace
