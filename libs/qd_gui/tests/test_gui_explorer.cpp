// The explorer: the lazily built context tree, the item tree of references
// (cycles included), rows of removed items, and its settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_of_item_spreadsheet_test_support.h"
#include "qd_gui/browsers/gui_browser.h"
#include "qd_gui/browsers/gui_explorer.h"
#include "qd_of/of_attr.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {
// The tests build small scenes, show them in an explorer and compare its rows with the objects
// behind them. Expanding a row only takes effect at the next widget_update, so the helpers pair
// the two, and rows are looked up again by name or item because a rebuild can move them. The build
// counter tells a rebuild from rows that were merely marked. The Linker class added in SetUp can
// refer to project items, which is what allows reference chains and cycles.
class ExplorerTest : public ItemSheetTest {
protected:
    void SetUp() override
    {
        ItemSheetTest::SetUp();
        ASSERT_NE(app().get_factory().get_classes().add_from_cid(
                      "class \"Linker\" \"ProjectItem\" { reference \"target\" { filter \"ProjectItem\" } }"),
                  nullptr);
    }
    GuiExplorer& explorer(bool show_items)
    {
        auto& e = *new GuiExplorer(*counting, 0, 0, 400, 300, show_items, CoreVector<const OfClass*>());
        // The first update creates the rows; without it open_to_scene would find no row for the
        // root.
        e.widget_update();
        open_to_scene(e);
        return e;
    }
    static GuiOfItemSpreadsheetRow* row(const GuiExplorer& e, const unsigned& i)
    {
        // The cast is unchecked, so the index must be below get_row_count().
        return static_cast<GuiOfItemSpreadsheetRow*>(e.get_row(static_cast<int>(i)));
    }
    // The rows whose item or attribute has this name, in row order.
    static std::vector<unsigned> rows_named(const GuiExplorer& e, const std::string& name)
    {
        std::vector<unsigned> out;
        for (unsigned i = 0; i < e.get_row_count(); ++i) {
            GuiOfItemSpreadsheetRow* r = row(e, i);
            // The removed test comes first because such a row has no item left to take a name
            // from.
            if (!r->is_removed() && r->get_item_name().get_data() == name) out.push_back(i);
        }
        return out;
    }
    // Expands the rows from the root down to the scene's.
    void open_to_scene(GuiExplorer& e)
    {
        std::vector<OfContext*> chain;
        // The walk goes upwards from the scene, and inserting at the front turns it into root
        // first. That order is needed because a child gets a row only after its parent was
        // expanded.
        for (OfContext* c = scene; c; c = c->get_parent()) chain.insert(chain.begin(), c);
        for (OfContext* c : chain) {
            const int index = e.get_index_row(c);
            // A failed ASSERT in a helper leaves only the helper, not the test that called it.
            ASSERT_GE(index, 0) << c->get_name().get_data();
            e.toggle_show_children(index, true);
            // Without an update on each level, the next context of the chain would have no row to
            // look up.
            e.widget_update();
        }
    }
    void expand(GuiExplorer& e, const std::string& name)
    {
        std::vector<unsigned> found = rows_named(e, name);
        ASSERT_FALSE(found.empty()) << name;
        // When several rows share the name, the topmost one is expanded, which in the cycle test
        // is the one inside a reference.
        e.toggle_show_children(static_cast<int>(found.front()), true);
        e.widget_update();
    }
    OfObject* linker(const char* name) { return object(*scene, name, "Linker"); }
    static void link(OfObject& from, OfObject* to)
    {
        // The attribute receives a list with a single object, which replaces what it referred to
        // before.
        CoreVector<OfObject*> values;
        values.add(to);
        from.get_attribute(CoreString("target"))->set_object(values, nullptr, OfAttr::CyclicCheckInfo(2));
    }
};
}  // namespace

TEST_F(ExplorerTest, ContextTreeBuildsLazily)
{
    OfContext* sub = scene->add_context("sub", nullptr);
    ASSERT_NE(sub->add_context("leaf", nullptr), nullptr);
    // Built directly instead of through explorer(), which would already have updated it and hidden
    // the empty state checked next.
    auto& e = *new GuiExplorer(*counting, 0, 0, 400, 300, false, CoreVector<const OfClass*>());
    EXPECT_EQ(e.get_row_count(), 0u);  // built at the first update
    e.widget_update();
    ASSERT_GE(e.get_row_count(), 1u);
    EXPECT_EQ(row(e, 0)->get_item(), &app().get_factory().get_root());
    open_to_scene(e);
    std::vector<unsigned> subs = rows_named(e, "sub");
    ASSERT_EQ(subs.size(), 1u);
    // Collapsed with a sub-context: the marker, no child rows.
    EXPECT_TRUE(row(e, subs[0])->has_children());
    // The collapsed row knows that it has children although none of them has a row yet.
    EXPECT_TRUE(rows_named(e, "leaf").empty());
    const unsigned builds = e.get_build_count();
    expand(e, "sub");
    // One expansion costs exactly one rebuild.
    EXPECT_EQ(e.get_build_count(), builds + 1);
    EXPECT_EQ(rows_named(e, "leaf").size(), 1u);
    // The row is looked up again by name, since the rebuild may have replaced or moved the earlier
    // one.
    EXPECT_TRUE(row(e, rows_named(e, "sub")[0])->is_show_children());
}

TEST_F(ExplorerTest, ReferenceCyclesEnd)
{
    OfObject* a = linker("a");
    OfObject* b = linker("b");
    link(*a, b);
    link(*b, a);
    // Both links are confirmed first: had the second one, which closes the cycle, been turned
    // down, the test would pass without a cycle.
    ASSERT_EQ(a->get_attribute(CoreString("target"))->get_object(0), b);
    ASSERT_EQ(b->get_attribute(CoreString("target"))->get_object(0), a);
    GuiExplorer& e = explorer(true);
    expand(e, "a");
    expand(e, "b");  // the first "b", below a's reference
    // a > target > b > target > a (shown again, without children).
    std::vector<unsigned> as = rows_named(e, "a");
    ASSERT_GE(as.size(), 2u);
    // as[0] is the expanded object under the scene; as[1] is its repetition below b's reference,
    // where the expansion has to stop.
    GuiOfItemSpreadsheetRow* again = row(e, as[1]);
    EXPECT_FALSE(again->has_children());
    EXPECT_EQ(again->get_children_count(), 0);
    const unsigned rows = e.get_row_count();
    // A loose bound that catches an expansion running on through the cycle, without depending on
    // the exact number of rows.
    EXPECT_LT(rows, 40u);

    // Filter mode follows every reference: it ends too, nothing shown.
    e.set_display_only_overridden_attrs(true);
    e.widget_update();
    // The rows still exist in filter mode but are hidden, as neither object has an overridden
    // attribute.
    for (unsigned i = 0; i < e.get_row_count(); ++i) EXPECT_TRUE(row(e, i)->is_hidden()) << i;
    e.set_display_only_overridden_attrs(false);
    e.widget_update();
    EXPECT_EQ(e.get_row_count(), rows);  // the normal expansion comes back
}

TEST_F(ExplorerTest, RemovedItemsMarkEveryRowAndLeaveTheExpansion)
{
    ASSERT_NE(app().get_factory().get_classes().add_from_cid(
                  "class \"Pointer\" { reference \"target\" { filter \"ProjectItem\" } }"),
              nullptr);
    OfObject* a = linker("a");
    OfObject* b = linker("b");
    link(*a, b);
    GuiExplorer& e = explorer(true);
    expand(e, "a");
    expand(e, "b");
    // b stands under the scene and below a's reference.
    ASSERT_EQ(rows_named(e, "b").size(), 2u);
    const unsigned builds = e.get_build_count();
    // The checks that follow run before any update, so they see the old rows with the removal
    // marked in them.
    scene->remove_object(*b, true);
    unsigned marked = 0;
    for (unsigned i = 0; i < e.get_row_count(); ++i)
        if (row(e, i)->is_removed()) {
            ++marked;
            EXPECT_EQ(row(e, i)->get_item(), nullptr);
        }
    // Two is the least, since b had two rows; rows beneath the expanded b may be marked as well.
    EXPECT_GE(marked, 2u);
    // Drawing and selecting before the rebuild read no removed item.
    e.set_selection(CoreVector<OfItem*>{a}, false);
    e.widget_update();
    // However many rows were marked, the removal leads to a single rebuild.
    EXPECT_EQ(e.get_build_count(), builds + 1);
    EXPECT_TRUE(rows_named(e, "b").empty());

    // A new object, even at the freed address, does not come up expanded.
    OfObject* c = linker("b");
    e.widget_update();
    std::vector<unsigned> cs = rows_named(e, "b");
    // Only the row under the scene is expected: a's reference went with the removed object and
    // does not pick up the new one.
    ASSERT_EQ(cs.size(), 1u);
    // On failure the message tells whether the new object got the old address.
    EXPECT_FALSE(row(e, cs[0])->is_show_children()) << (static_cast<void*>(c) == static_cast<void*>(b));
}

TEST_F(ExplorerTest, SettingsAreCheckedWhenRead)
{
    GuiExplorer& e = explorer(true);
    e.set_show_header_column(true);
    ParserGroup group;
    ParserEntry* types = group.add_entry("tree_columns_type");
    // Types 99 and -4 are not valid and are dropped, which leaves Type and Path beside the tree
    // column, three columns in all.
    for (int t : {int(GuiBrowser::COLUMN_TYPE_TYPE), 99, -4, int(GuiBrowser::COLUMN_TYPE_PATH)}) types->add_int(t);
    ParserEntry* widths = group.add_entry("tree_columns_width");
    // Widths go to the columns that were kept, in order, not to the position in the type list:
    // Type takes 1, raised to the minimum, and Path takes 20000000, cut to 10000. Pairing by
    // position would have given Path 70.
    for (int w : {1, 20000000, 90, 70}) widths->add_int(w);
    e.load_settings(group);
    ASSERT_EQ(e.get_column_count(), 3u);  // the tree column, "Type", "Path"
    EXPECT_EQ(e.get_column_title(1).get_data(), std::string("Type"));
    EXPECT_EQ(e.get_column_title(2).get_data(), std::string("Path"));
    EXPECT_EQ(e.get_column_width(1), e.get_minimum_column_width());
    EXPECT_EQ(e.get_column_width(2), 10000);

    // Header hidden: only the expanded rows are saved.
    e.set_show_header_column(false);
    e.widget_update();
    ParserGroup saved;
    e.save_settings(saved);
    ASSERT_EQ(saved.get_entry_count(), 1u);
    EXPECT_EQ(saved.get_entry(0u)->get_name().get_data(), std::string("rows_expand"));
}

TEST_F(ExplorerTest, ARemovedReferencedObjectOutsideTheProjectItemsIsNotReadAgain)
{
    // Unlike Linker, this class has a reference without a filter, so it can point at a Note, which
    // is not a project item.
    ASSERT_NE(app().get_factory().get_classes().add_from_cid(
                  "class \"Pointer\" \"ProjectItem\" { reference \"target\" }"),
              nullptr);
    OfObject* a = object(*scene, "a", "Pointer");
    OfObject* memo = object(*scene, "memo", "Note");
    CoreVector<OfObject*> values;
    values.add(memo);
    a->get_attribute(CoreString("target"))->set_object(values, nullptr, OfAttr::CyclicCheckInfo(2));
    ASSERT_EQ(a->get_attribute(CoreString("target"))->get_object(0), memo);
    GuiExplorer& e = explorer(true);
    expand(e, "a");
    // These indexes stay usable after the removal only because no rebuild follows it.
    const std::vector<unsigned> rows = rows_named(e, "memo");
    ASSERT_EQ(rows.size(), 1u);  // below a's reference only: notes are no project items
    const unsigned builds = e.get_build_count();
    scene->remove_object(*memo, true);
    EXPECT_TRUE(row(e, rows[0])->is_removed());
    EXPECT_EQ(row(e, rows[0])->get_item(), nullptr);
    // No rebuild for an item outside the filter: the marked row stays, and
    // updating, drawing and selecting go by it.
    e.widget_update();
    EXPECT_EQ(e.get_build_count(), builds);
    e.set_selection(CoreVector<OfItem*>{a}, false);
    ParserGroup saved;
    e.save_settings(saved);
    e.redraw();
    show();
    // Waits until the explorer has really been drawn, so that drawing passes over the marked row
    // too.
    EXPECT_TRUE(pump_until([&] { return !e.get_is_dirty(); }));
    EXPECT_TRUE(row(e, rows[0])->is_removed());
}

TEST_F(ExplorerTest, DeletingASelectionOfObjectsAndAttributes)
{
    ASSERT_NE(app().get_factory().get_classes().add_from_cid("class \"Lamp\" \"ProjectItem\" { double \"power\" }"),
              nullptr);
    OfObject* source = object(*scene, "source", "Lamp");
    OfObject* inst = scene->add_instance(*source, "inst", 0, 0);
    ASSERT_NE(inst, nullptr);
    OfAttr* power = inst->get_attribute(CoreString("power"));
    ASSERT_NE(power, nullptr);
    // The instance needs a local value, since un-localizing is what deleting a selected attribute
    // does.
    power->localize(true, nullptr);
    ASSERT_TRUE(power->is_local());
    OfCommandManager& commands = app().get_command_manager();
    struct Case {
        const char* name;
        bool permanent, with_owner;
        bool batch;
        size_t local_after;  // 1: the attribute is localized after the deletion
    };
    // The case that deletes the instance has to be last, because the power attribute used by the
    // others goes with it.
    const Case cases[] = {{"delete and un-localize: one batch", false, false, true, 0},
                          {"permanent: no batch", true, false, false, 0},
                          {"the attribute goes with its selected object", false, true, false, 1}};
    for (const Case& c : cases) {
        OfObject* victim = object(*scene, "victim", "Sphere");
        // The permanent case leaves the attribute un-localized, so the one after it must localize
        // it again. After the first case the undo has already done so.
        if (!power->is_local()) power->localize(true, nullptr);
        GuiExplorer& e = explorer(true);
        expand(e, "inst");
        // The row shows the attribute "power" under the name "Power".
        std::vector<unsigned> attrs = rows_named(e, "Power");
        ASSERT_EQ(attrs.size(), 1u) << c.name;
        e.unselect_all(false);
        e.set_selection_row(static_cast<int>(attrs[0]), true);
        e.set_selection_row(e.get_index_row(c.with_owner ? inst : victim), true);
        // Setting up the round may have left commands behind. With the history cleared, history[0]
        // can only come from the deletion.
        commands.clear_history();
        int which = c.permanent ? 1 : 0;
        // The callback reads its choice through a pointer to int: 1 deletes permanently, 0 does
        // not.
        GuiExplorer::on_delete_selection(e, *e.get_action(CoreString("Delete Selection")), &which);
        const CoreVector<CoreSharedPointer<OfCommand>>& history = commands.get_history();
        ASSERT_FALSE(history.is_empty()) << c.name;
        // The cast is reached only after is_batch() has confirmed the type.
        const bool batch = history[0]->is_batch() &&
                           static_cast<const OfCommandManager::Batch&>(*history[0]).get_batch_name() ==
                               "RemoveExplorerSelection";
        EXPECT_EQ(batch, c.batch) << c.name;
        if (c.with_owner) {
            // Only the object's deletion ran: no un-localize of its attribute.
            EXPECT_EQ(history.get_count(), 1u) << c.name;
            break;  // the instance, and its attribute, are gone
        }
        EXPECT_EQ(power->is_local() ? 1u : 0u, c.local_after) << c.name;
        if (c.batch) {
            EXPECT_EQ(history.get_count(), 1u);
            // Undoing restores the victim and the local value together, which shows that both were
            // part of the same command.
            commands.undo();  // one step brings both back
            EXPECT_TRUE(power->is_local()) << c.name;
            EXPECT_NE(scene->get_object(CoreString("victim")), nullptr) << c.name;
        }
        e.destroy();
        // After the undo the victim is back and has to go, so that the next round can use its name
        // again. After the permanent deletion there is nothing left to remove.
        if (OfObject* left = scene->get_object(CoreString("victim"))) scene->remove_object(*left, true);
    }
}
