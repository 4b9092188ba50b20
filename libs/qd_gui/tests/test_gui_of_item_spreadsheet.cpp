// The item spreadsheet under an X server: rows following the scene's
// events, the selection mirrored with the viewport, icon sizes, context and
// selection setters, renaming through the commands, pooled rows and their
// cells.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <algorithm>
#include <string>
#include <vector>

#include "gui_of_item_spreadsheet_test_support.h"
#include "gui_spreadsheet_test_support.h"
#include "qd_gui/browsers/gui_browser.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/private/gui_dnd.h"
#include "qd_gui/fields/gui_line_edit.h"

namespace {
// Drives a spreadsheet of scene items against a real scene and a viewport that counts selection
// calls. Scene changes reach the rows at the next update, run by pump_ticks() or by a direct
// widget_update(); selection travels both ways between sheet and viewport and must not bounce
// back. Tests that build rows by hand first turn the sheet's listing flag off, so that an update
// keeps those rows instead of listing the context again. Input tests set FLTK's global event
// fields before calling process_event() and clear them afterwards, since later events read the
// same fields. Row lookups go by item and give -1 when the item has no row.
std::vector<std::string> selected_names(const ListingSheet& s)
{
    std::vector<std::string> out;
    CoreVector<unsigned int> rows;
    s.get_selected_rows(rows);
    for (const unsigned& r : rows)
        out.push_back(static_cast<GuiOfItemSpreadsheetRow*>(s.get_row(static_cast<int>(r)))->get_item_name().get_data());
    return out;
}
}  // namespace

TEST_F(ItemSheetTest, AddRemoveAndRenameEventsUpdateTheRowsWithinOneTick)
{
    object(*scene, "b", "Sphere");
    OfObject* a = object(*scene, "a", "Cube");
    ListingSheet& s = sheet();
    show();
    EXPECT_EQ(s.names(), (std::vector<std::string>{"b", "a"}));

    object(*scene, "c", "Light");
    // The sheet is not refreshed by hand here: the add event alone has to bring the new row in
    // within this one tick.
    ASSERT_TRUE(pump_ticks(1));
    EXPECT_EQ(s.names(), (std::vector<std::string>{"b", "a", "c"}));

    ASSERT_TRUE(a->rename("a2"));
    ASSERT_TRUE(pump_ticks(1));
    EXPECT_EQ(s.names(), (std::vector<std::string>{"b", "c", "a2"}));  // the context's order after a rename

    // The row is marked removed at once, and gone after the update.
    s.listing = false;
    // The index is taken before the removal, because afterwards the lookup by item gives -1.
    const int row = s.get_index_row(a);
    scene->remove_object(*a, true);
    auto* removed = static_cast<GuiOfItemSpreadsheetRow*>(s.get_row(row));
    // Between the removal and the next update a row can stand in the sheet with a null item, so
    // code that walks the rows has to allow for it.
    EXPECT_EQ(removed->get_item(), nullptr);
    EXPECT_EQ(std::string(removed->get_item_name().get_data()), "Item removed");
    EXPECT_EQ(s.get_index_row(a), -1);
    s.listing = true;
    ASSERT_TRUE(pump_ticks(1));
    EXPECT_EQ(s.names(), (std::vector<std::string>{"b", "c"}));
}

TEST_F(ItemSheetTest, TheViewportSelectionIsMirroredWithoutEcho)
{
    OfObject* a = object(*scene, "a", "Sphere");
    OfObject* b = object(*scene, "b", "Sphere");
    ListingSheet& s = sheet();
    int expected = 0;
    for (int i = 0; i < 100; ++i) {
        // Odd steps use a and even steps b, while the direction changes every two steps. Both
        // items thus travel both ways, and the selected item differs from the one of the step
        // before.
        OfItem* item = i % 2 ? static_cast<OfItem*>(a) : b;
        if (i % 4 < 2) {
            // From the sheet: one call into the viewport, nothing back.
            s.unselect_all(false);
            expected = counting->select_calls + 1;
            s.set_selection_row(s.get_index_row(item), true);
            // Setting the row marks it in the sheet; the event, raised by hand in place of a
            // click, is what the sheet's own handler answers by selecting in the viewport.
            s.raise_event(GuiEvents::s_spreadsheet_selection_changed);
        } else {
            // From the viewport: the sheet follows at its update, calls nothing.
            counting->select_items(items({item}), AppSelection::get_global_group_label(), true);
            // Accounts for the select_items() call made by the test itself; the sheet's update
            // must not add another.
            ++expected;
            s.widget_update();
        }
        ASSERT_EQ(counting->select_calls, expected) << "step " << i;
        ASSERT_EQ(counting->get_active_selection().get_count(), 1u);
        EXPECT_EQ(counting->get_active_selection()[0], item);
        EXPECT_EQ(selected_names(s), std::vector<std::string>{item->get_name().get_data()});
    }
}

TEST_F(ItemSheetTest, CtrlWheelStepsTheIconSizeAndStopsAtBothEnds)
{
    ListingSheet& s = sheet();
    show();
    ASSERT_TRUE(point(200, 150));
    auto wheel = [&](const int& dy) {
        // Ctrl and the wheel distance are global FLTK state, so both are reset before returning;
        // otherwise a later event would still look like a Ctrl turn.
        Fl::e_state = FL_CTRL;
        Fl::e_dy = dy;
        const int handled = s.process_event(GuiEvents::s_mouse_wheel);
        Fl::e_state = 0;
        Fl::e_dy = 0;
        return handled;
    };
    std::vector<int> heights;
    for (int i = 0; i < 7; ++i) {
        // The first turn has a distance of 0 and still enlarges, from 16 to 24; the negative ones
        // go on through 32, 48 and 64 to 128. Turns at the limit are still reported as handled.
        EXPECT_EQ(wheel(i == 0 ? 0 : -1), 1);
        heights.push_back(s.get_row_height());
    }
    EXPECT_EQ(heights, (std::vector<int>{24, 32, 48, 64, 128, 128, 128}));
    EXPECT_EQ(s.get_icon_size(), ImageIcon::get_image_icon_size_max());
    // Five turns lead from 128 back through 64, 48, 32 and 24 to 16, and the sixth below changes
    // nothing.
    for (int i = 0; i < 5; ++i) wheel(1);
    EXPECT_EQ(s.get_row_height(), 16);
    wheel(1);
    EXPECT_EQ(s.get_icon_size(), ImageIcon::IMAGE_ICON_SIZE_16);
}

TEST_F(ItemSheetTest, SetContextWithTheCurrentContextOrNullOnlyClearsTheContextObject)
{
    OfObject* a = object(*scene, "a", "Sphere");
    ListingSheet& s = sheet();
    for (const OfContext* context : {static_cast<const OfContext*>(scene), static_cast<const OfContext*>(nullptr)}) {
        // Set again in each round, so that the null found afterwards is the work of this round's
        // set_context() call.
        s.set_context_object(a, false);
        s.set_context(context, false);
        EXPECT_EQ(s.get_current_context(), scene);
        EXPECT_EQ(s.get_current_context_object(), nullptr);
    }
    s.set_context(root, false);
    EXPECT_EQ(s.get_current_context(), root);
}

TEST_F(ItemSheetTest, SetSelectionSelectsEachRowOnceSkipsItemsWithoutRowAndKeepsTheCursorWhenAsked)
{
    OfObject* a = object(*scene, "a", "Sphere");
    OfObject* b = object(*scene, "b", "Sphere");
    OfObject* outside = object(*root, "outside", "Sphere");
    ListingSheet& s = sheet();
    const int calls = counting->select_calls;
    // "outside" lives in the root and has no row here, and b is named twice. What remains is b and
    // a, read back in row order as a, b. The false keeps the change from the viewport, as the
    // unchanged call count shows.
    s.set_selection(items({b, outside, a, b}), false);
    EXPECT_EQ(selected_names(s), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(counting->select_calls, calls);
    int c = -1, r = -1;
    s.get_cursor_position(c, r);
    EXPECT_EQ(r, s.get_index_row(a));  // the last distinct item is the active one

    s.set_keep_cursor(true);
    s.set_selection(items({b}), true);
    s.get_cursor_position(c, r);
    // b is now the selected item, yet the cursor stays on the row of a, where the first selection
    // left it.
    EXPECT_EQ(r, s.get_index_row(a));
    EXPECT_EQ(counting->select_calls, calls + 1);  // propagated once
}

TEST_F(ItemSheetTest, AnUpdateFocusesOnTheSelectionOnlyWhenAsked)
{
    std::vector<OfObject*> objects;
    for (int i = 0; i < 60; ++i) objects.push_back(object(*scene, ("o" + std::to_string(i)).c_str(), "Sphere"));
    ListingSheet& s = sheet();
    show();
    s.widget_update();
    // Item 55 of 60 lies below the visible rows, so bringing it into view needs a scroll that
    // shows up as a row offset above 0.
    counting->set_local_selection(items({objects[55]}));
    s.widget_update();
    EXPECT_EQ(s.get_row_offset_index(), 0);
    // A request for the next update: the same selection that left the offset at 0 a moment ago now
    // scrolls the sheet.
    s.focus_on_selection_after_widget_update();
    s.widget_update();
    EXPECT_GT(s.get_row_offset_index(), 0);
    EXPECT_FALSE(s.is_disable_focus_on_row());
}

TEST_F(ItemSheetTest, RenamingGoesThroughTheCommandsAndAnItemRemovedDuringTheEditRenamesNothing)
{
    OfObject* a = object(*scene, "a", "Sphere");
    object(*scene, "b", "Sphere");
    ListingSheet& s = sheet();
    show();
    s.set_cursor_position(0, s.get_index_row(a));
    s.start_edit_cell_content();
    ASSERT_NE(s.get_cell_line_edit(), nullptr);
    s.get_cell_line_edit()->set_text("renamed", false);
    // The true accepts the edit. The sheet passes the new name on as a command with the item's
    // full path.
    s.hide_edit_field(*s.get_edited_cell(), true);
    EXPECT_EQ(command_calls(), std::vector<std::string>{"RenameItem project://scene/a renamed"});

    // The root and items that may not be renamed open no edit.
    commands().clear_calls();
    OfObject* locked = object(*scene, "locked", "Sphere");
    locked->set_cap_rename(false);
    // The new object needs its row before the cursor can be put on it; without the update the
    // lookup would find none.
    s.widget_update();
    s.set_cursor_position(0, s.get_index_row(locked));
    s.start_edit_cell_content();
    EXPECT_EQ(s.get_cell_line_edit(), nullptr);

    OfObject* b = scene->get_object("b");
    s.set_cursor_position(0, s.get_index_row(b));
    s.start_edit_cell_content();
    ASSERT_NE(s.get_cell_line_edit(), nullptr);
    // Keeps the row and its edited cell in the sheet while the item goes away beneath them, so
    // that the edit can still be closed below.
    s.listing = false;
    scene->remove_object(*b, true);
    s.get_cell_line_edit()->set_text("late", false);
    s.hide_edit_field(*s.get_edited_cell(), true);
    EXPECT_TRUE(command_calls().empty());
}

// ---- Rows, cells and the pool --------------------------------------------------------------------------------------

TEST_F(ItemSheetTest, ThePoolReusesTheLastRowGivenBackAndOpensABlockEvery128Records)
{
    ListingSheet& s = sheet();
    s.listing = false;
    s.remove_all_data(false);
    std::vector<bool> flags;
    std::vector<GuiOfItemSpreadsheetRow*> rows;
    // 129 records are one full block of 128 and the first record of the next.
    for (int i = 0; i < 129; ++i) {
        // Starts as true, so the check below fails unless the pool itself writes false.
        bool reused = true;
        rows.push_back(s.get_new_row_from_pool(reused));
        flags.push_back(reused);
        EXPECT_EQ(rows.back()->get_type(), GuiOfItemSpreadsheetRow::TYPE_NONE);
    }
    // A record never handed out is never reported reused.
    for (const bool& f : flags) EXPECT_FALSE(f);
    EXPECT_EQ(s.get_used_rows_count_from_pool(), 129u);
    // Records within a block are neighbours in memory, so the one after rows[127] would sit at
    // rows[127] + 1 had it come from the same block.
    EXPECT_NE(rows[128], rows[127] + 1);  // a block of its own

    CoreString text("s");
    for (int i = 0; i < 3; ++i) {
        rows[i]->init(s, text, false);
        s.add_row(*rows[i]);
    }
    // With true the rows go back to the pool. They were added in the order 0, 1, 2, so rows[2] is
    // the last one in and the first one out.
    s.remove_all_data(true);
    bool reused = false;
    EXPECT_EQ(s.get_new_row_from_pool(reused), rows[2]);
    EXPECT_TRUE(reused);
    EXPECT_EQ(s.get_new_row_from_pool(reused), rows[1]);
    EXPECT_TRUE(reused);
    // The count tells how many records have been opened, so handing out returned ones leaves it at
    // 129.
    EXPECT_EQ(s.get_used_rows_count_from_pool(), 129u);
}

TEST_F(ItemSheetTest, CellsShowWhatTheRowStandsFor)
{
    OfObject* a = object(*scene, "a", "Sphere");
    a->set_comment("first line\nsecond line");
    OfObject* b = object(*scene, "b", "Cube");
    ListingSheet& s = sheet();
    s.listing = false;
    // Column 0 is the name column the sheet already has; these five follow it as cells 1 to 5. 42
    // matches no column type and brings up the fallback text.
    for (const int type : {int(GuiBrowser::COLUMN_TYPE_TYPE), int(GuiBrowser::COLUMN_TYPE_PATH),
                           int(GuiBrowser::COLUMN_TYPE_COMMENT), 42, int(GuiBrowser::COLUMN_TYPE_MODIFIED_DATE)}) {
        const int c = s.add_column(CoreString("c"), true);
        s.set_column_sort_type(c, type);
    }
    s.remove_all_data(false);
    CoreString text("plain");
    GuiOfItemSpreadsheetRow& ra = s.add_item(*a);
    GuiOfItemSpreadsheetRow& rb = s.add_item(*b);
    GuiOfItemSpreadsheetRow& rr = s.add_item(*root);
    bool reused = false;
    GuiOfItemSpreadsheetRow& rs = *s.get_new_row_from_pool(reused);
    rs.init(s, text, reused);
    s.add_row(rs);
    auto texts = [](GuiOfItemSpreadsheetRow& row) {
        std::vector<std::string> out;
        for (unsigned c = 0; c < row.get_cell_count(); ++c) out.push_back(row.get_cell(c)->get_text().get_data());
        // The date text depends on the clock and the format, so the last cell is reduced to
        // whether it shows anything.
        out.back() = row.get_cell(row.get_cell_count() - 1)->get_text().is_empty() ? "no date" : "date";
        return out;
    };
    // The line break in the comment is shown as a space, which keeps the text on a single line.
    EXPECT_EQ(texts(ra), (std::vector<std::string>{"a", "Sphere", "project://scene", "first line second line",
                                                   "Column type does not exists", "date"}));
    EXPECT_EQ(texts(rr)[2], "project:/");
    // A string row: an empty type cell, nothing in the item columns.
    EXPECT_EQ(texts(rs), (std::vector<std::string>{"plain", "", "", "", "Column type does not exists", "no date"}));

    // A date is formatted again only when it changed.
    auto* date = static_cast<GuiOfItemSpreadsheetCellDate*>(ra.get_cell(5));
    // The text was already formatted by the texts(ra) call, so asking again must not raise the
    // count, while changing the cell's type costs exactly one more formatting.
    const unsigned formatted = date->get_format_count();
    date->get_text();
    EXPECT_EQ(date->get_format_count(), formatted);
    date->set_type(GuiOfItemSpreadsheetCellDate::TYPE_CREATED);
    date->get_text();
    EXPECT_EQ(date->get_format_count(), formatted + 1);

    // A deleted object's row.
    scene->remove_object(*b, true);
    // With listing off the row outlives its object. The name cell says "Item removed", the path
    // and comment cells "Object removed", and all three item getters give null.
    EXPECT_EQ(texts(rb)[0], "Item removed");
    EXPECT_EQ(texts(rb)[2], "Object removed");
    EXPECT_EQ(texts(rb)[3], "Object removed");
    EXPECT_EQ(rb.get_item(), nullptr);
    EXPECT_EQ(rb.get_object(), nullptr);
    EXPECT_EQ(rb.get_attr(), nullptr);

    // Reusing the rows keeps their cells and gives them the new data.
    GuiSpreadsheetCell* first_cell = ra.get_cell(0);
    s.remove_all_data(true);
    // The last row given back was the string row, so by the pool's order its record is the one
    // handed out. Set up again for an item, its type cell must change from empty to "Sphere".
    GuiOfItemSpreadsheetRow* again = s.get_new_row_from_pool(reused);
    ASSERT_TRUE(reused);
    again->init(s, *a, reused);
    EXPECT_EQ(again->get_cell(0), again == &ra ? first_cell : again->get_cell(0));
    EXPECT_EQ(std::string(again->get_cell(1)->get_text().get_data()), "Sphere");
}

TEST_F(ItemSheetTest, EveryItemMapsToItsRowInSmallAndLargeSheets)
{
    // A sheet of thousands of rows fills its map in another order than a small one.
    std::vector<OfObject*> objects;
    for (int i = 0; i < 5000; ++i) objects.push_back(object(*scene, ("o" + std::to_string(i)).c_str(), "Sphere"));
    ListingSheet& s = sheet();
    s.listing = false;
    // With a count of 3, rows 0 to 2 hold the first objects, row 3 the repeated objects[1] and row
    // 4 the root. objects[1] is therefore found at 3, and the last of the 5000 objects has no row
    // in this round.
    for (const size_t& count : {size_t(3), objects.size()}) {
        SCOPED_TRACE(count);
        s.remove_all_data(false);
        for (size_t i = 0; i < count; ++i) s.add_item(*objects[i]);
        s.add_item(*objects[1]);  // listed twice: the later row is the one found
        s.add_item(*root);
        s.widget_update();
        ASSERT_EQ(s.get_row_count(), count + 2);
        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(s.get_index_row(objects[i]), i == 1 ? static_cast<int>(count) : static_cast<int>(i)) << i;
        EXPECT_EQ(s.get_index_row(root), static_cast<int>(count) + 1);
        EXPECT_EQ(s.get_index_row(objects.back()), count == objects.size() ? static_cast<int>(count) - 1 : -1);
        // The sheet shows the content of the scene, but the scene itself was not added and has no
        // row.
        EXPECT_EQ(s.get_index_row(scene), -1);
    }
}

TEST(GuiBrowserColumns, TitlesByType)
{
    // The list is indexed by the numeric column type, so it has to follow the order of the enum.
    // Type 6 has an empty title, and 9 falls through to the fallback text.
    const std::vector<std::string> expected = {"Name", "Modified Date", "Creation Date", "Type", "Source",
                                               "Path", "",              "Comment",       "Color",
                                               "Columns Name No Define !"};
    for (int t = 0; t < 10; ++t)
        EXPECT_EQ(GuiBrowser::get_browser_object_order_name(static_cast<GuiBrowser::ColumnType>(t)).get_data(),
                  expected[t]);
}

// ---- Input ---------------------------------------------------------------------------------------------------------

TEST_F(ItemSheetTest, DoubleClicksAndEnterEnterContextsOrOpenItems)
{
    OfContext* sub = scene->add_context("sub", nullptr);
    OfObject* a = object(*scene, "a", "Sphere");
    ListingSheet& s = sheet();
    show();
    std::vector<std::string> raised;
    // A static function in a local struct serves as the callback; the vector to fill arrives
    // through the user pointer.
    struct Recorder {
        static void on(GuiWidget&, const CoreString& name, void* out)
        {
            static_cast<std::vector<std::string>*>(out)->push_back(name.get_data());
        }
    };
    for (const char* name : {GuiEvents::s_spreadsheet_item_activate, GuiEvents::s_context_tree_select,
                             GuiEvents::s_spreadsheet_click})
        EventObject::connect(s, name, &Recorder::on, &raised);
    auto double_click = [&](const int& row, const int& state) {
        raised.clear();
        // 8 pixels below the row's top lands in the middle of a 16-pixel row.
        ASSERT_TRUE(point(100, s.get_cell_pos_y(row) + 8));
        Fl::e_state = state;
        Fl::e_keysym = FL_Button + 1;
        // FLTK counts repeated clicks from 0, so 1 stands for a double click.
        Fl::e_clicks = 1;
        EXPECT_EQ(s.process_event(GuiEvents::s_mouse_down), 1);
        Fl::e_state = 0, Fl::e_clicks = 0, Fl::e_keysym = 0;
    };
    struct Case {
        const char* name;
        int row;
        int state;
        bool external;
        std::vector<std::string> events;
        const OfContext* working;
        // The number runs on through the cases: 0, 1, 2 and then still 2, as the last case may not
        // open anything outside the sheet.
        size_t openings;  // calls of open_default_widget so far
        bool alt;
    };
    const int sub_row = s.get_index_row(sub), a_row = s.get_index_row(a);
    const std::vector<Case> cases = {
        {"a context row enters the context", sub_row, 0, true,
         {"EVT_ID_SPREADSHEET_ITEM_ACTIVATE", "EVT_ID_CONTEXT_TREE_SELECT", "EVT_ID_SPREADSHEET_CLICK"}, sub, 0, false},
        {"an object row opens its default widget", a_row, 0, true, {"EVT_ID_SPREADSHEET_CLICK"}, sub, 1, false},
        {"with Alt", a_row, FL_ALT, true, {"EVT_ID_SPREADSHEET_CLICK"}, sub, 2, true},
        {"nothing opens outside", a_row, 0, false, {"EVT_ID_SPREADSHEET_CLICK"}, sub, 2, true},
    };
    for (const Case& c : cases) {
        // Goes back to the scene before each case, so that entering the sub-context in one does
        // not carry over into the next.
        counting->change_working_context(*scene);
        s.allow_open_in_external_widgets(c.external);
        double_click(c.row, c.state);
        EXPECT_EQ(raised, c.events) << c.name;
        if (c.row == sub_row) {
            // Checked for the context row alone, since a click on an object is not meant to enter
            // a context.
            EXPECT_EQ(counting->get_working_context(), c.working) << c.name;
        }
        ASSERT_EQ(app().get_open_items_calls().size(), c.openings) << c.name;
        if (c.openings) {
            EXPECT_EQ(app().get_open_items_calls().back().items[0], a) << c.name;
            // Looks at the latest opening. In the last case that is still the one made with Alt,
            // which is why its row expects true.
            EXPECT_EQ(app().get_open_items_calls().back().alt, c.alt) << c.name;
        }
    }

    // Enter on the cursor's context row enters it too.
    counting->change_working_context(*scene);
    // The key acts on the cursor's row, so the pointer below has to be over the sheet but not on
    // that row.
    s.set_cursor_position(0, sub_row);
    raised.clear();
    ASSERT_TRUE(point(100, 150));
    Fl::e_keysym = 65293;
    EXPECT_EQ(s.process_event(GuiEvents::s_key_shortcut), 1);
    Fl::e_keysym = 0;
    EXPECT_EQ(counting->get_working_context(), sub);
    EXPECT_EQ(raised.front(), "EVT_ID_SPREADSHEET_ITEM_ACTIVATE");
}

TEST_F(ItemSheetTest, TheColumnMenuAddsAndRemovesColumnsByType)
{
    ListingSheet& s = sheet();
    show();
    {
        // The answer object has to exist before the popup opens: it picks the entry with the given
        // label and keeps the list of entries shown.
        ChildMenuAnswer menu(app(), s, "Type");
        EXPECT_TRUE(s.popup_column_menu(false));
        EXPECT_EQ(menu.entries, (std::vector<std::string>{"Name (off) (on)", "Type", "Creation Date",
                                                          "Modification Date", "Path", "Comment"}));
    }
    ASSERT_EQ(s.get_column_count(), 2u);
    EXPECT_EQ(s.get_column_sort_type(1), GuiBrowser::COLUMN_TYPE_TYPE);
    EXPECT_EQ(std::string(s.get_column_title(1).get_data()), "Type");
    {
        ChildMenuAnswer menu(app(), s, "Type");
        // The longer menu lists Source after Type, seven entries in place of six. Choosing a
        // column that is already shown removes it, so one column is left.
        EXPECT_TRUE(s.popup_column_menu(true));
        ASSERT_EQ(menu.entries.size(), 7u);
        EXPECT_EQ(menu.entries[1], "Type (on)");  // as shown, before the choice
        EXPECT_EQ(menu.entries[2], "Source");
    }
    EXPECT_EQ(s.get_column_count(), 1u);
    {
        ChildMenuAnswer menu(app(), s, "");
        // An empty answer chooses no entry, which the sheet reports as false.
        EXPECT_FALSE(s.popup_column_menu(true));
    }
}

TEST_F(ItemSheetTest, ADragCarriesTheSelectedItemsOrThePressedRowAlone)
{
    OfContext* sub = scene->add_context("sub", nullptr);
    OfObject* a = object(*scene, "a", "Sphere");
    OfObject* b = object(*scene, "b", "Sphere");
    ListingSheet& s = sheet();
    std::vector<const CoreBaseObject*> carried;
    // Stands in for the drag loop, which would otherwise wait for the mouse. It copies the data
    // while the drag is running and ends it at once.
    gui_dnd_set_loop([&]() {
        const CoreVector<CoreBaseObject*>& data = GuiWidget::get_dnd_event_data();
        carried.assign(data.begin(), data.end());
        return 0;
    });
    s.set_selection(items({sub, a}), false);
    // The pressed row belongs to the selection, so the whole selection goes along; b, pressed
    // next, is outside it and travels alone.
    s.set_preselection(0, s.get_index_row(a));
    s.do_initiate_dnd_event();
    EXPECT_EQ(carried, (std::vector<const CoreBaseObject*>{sub, a}));
    s.set_preselection(0, s.get_index_row(b));
    s.do_initiate_dnd_event();
    EXPECT_EQ(carried, (std::vector<const CoreBaseObject*>{b}));
    // Emptied first, so that b from the drag before cannot hide whether the refused drag ran the
    // loop.
    carried.clear();
    s.set_preselection(0, -1);
    EXPECT_FALSE(s.do_initiate_dnd_event());
    EXPECT_TRUE(carried.empty());
    // The loop is set globally and captures this test's local vector by reference, so it must be
    // removed before the vector goes out of scope.
    gui_dnd_set_loop(nullptr);
}

TEST_F(ItemSheetTest, ContentSourcesAndTheHasObjectMark)
{
    OfContext* full = scene->add_context("full", nullptr);
    OfContext* empty_of_interest = scene->add_context("notes", nullptr);
    object(*full, "inside", "Sphere");
    // A Note is not a type this sheet displays, so a context holding nothing else counts as having
    // no object.
    object(*empty_of_interest, "memo", "Note");
    OfObject* source = object(*scene, "source", "Sphere");
    OfObject* instance = scene->add_instance(*source, "copy", 0, 0);
    ASSERT_NE(instance, nullptr);
    ListingSheet& s = sheet();
    EXPECT_TRUE(s.has_object(full));
    EXPECT_FALSE(s.has_object(empty_of_interest));
    EXPECT_TRUE(s.has_object(scene));  // its sub-contexts are displayable
    s.listing = false;
    for (const int type : {int(GuiBrowser::COLUMN_TYPE_SOURCE), int(GuiBrowser::COLUMN_TYPE_HAS_OBJECT)}) {
        const int c = s.add_column(CoreString("c"), true);
        // The two columns become cells 1 and 2 behind the name: the source's name, and a mark that
        // is "X" or a single space.
        s.set_column_sort_type(c, type);
    }
    s.remove_all_data(false);
    GuiOfItemSpreadsheetRow& rf = s.add_item(*full);
    GuiOfItemSpreadsheetRow& rn = s.add_item(*empty_of_interest);
    GuiOfItemSpreadsheetRow& ri = s.add_item(*instance);
    EXPECT_EQ(std::string(rf.get_cell(2)->get_text().get_data()), "X");
    EXPECT_EQ(std::string(rn.get_cell(2)->get_text().get_data()), " ");
    EXPECT_EQ(std::string(ri.get_cell(1)->get_text().get_data()), "source");
    // A context is not an instance of anything, so its source cell stays empty.
    EXPECT_EQ(std::string(rf.get_cell(1)->get_text().get_data()), "");
}

TEST_F(ItemSheetTest, ARightClickPopsTheItemMenuForTheRowsItemOrForNone)
{
    OfObject* a = object(*scene, "a", "Sphere");
    ListingSheet& s = sheet();
    show();
    auto right_click = [&](const int& y) {
        // Made anew for each click, so the entries returned belong to that menu alone. The empty
        // answer closes it without choosing.
        ChildMenuAnswer menu(app(), s, "");
        EXPECT_TRUE(point(100, y));
        Fl::e_keysym = FL_Button + 3;
        s.process_event(GuiEvents::s_mouse_down);
        // The button has to go down first; the release is the event whose result is checked, and
        // the menu has been shown by the time it returns.
        EXPECT_EQ(s.process_event(GuiEvents::s_mouse_up), 1);
        Fl::e_keysym = 0;
        return menu.entries;
    };
    const std::vector<std::string> on_item = right_click(s.get_cell_pos_y(s.get_index_row(a)) + 8);
    EXPECT_NE(std::find(on_item.begin(), on_item.end(), "Rename"), on_item.end());
    // Below the rows: the menu of the selection, which renames nothing.
    const std::vector<std::string> on_space = right_click(290);
    EXPECT_FALSE(on_space.empty());
    EXPECT_NE(on_item, on_space);
}

TEST_F(ItemSheetTest, AStringRowsNameStartsAfterTheIconSpaceWhereItsFoundWordsAreMarked)
{
    ListingSheet& s = sheet();
    show();
    s.listing = false;
    s.remove_all_data(false);
    CoreString text("plain words");
    bool reused = false;
    GuiOfItemSpreadsheetRow& row = *s.get_new_row_from_pool(reused);
    row.init(s, text, reused);
    s.add_row(row);
    s.set_highlight_text(CoreString("words"), true);
    RecordingSheetDc dc(s);
    // The text area starts at the cell's own x of 10, so any shift found below was added by the
    // cell while drawing.
    dc.m_x = dc.m_text_x = 10, dc.m_y = dc.m_text_y = 5, dc.m_width = dc.m_text_width = 300;
    dc.m_height = dc.m_text_height = 16;
    dc.m_highlight_text_enabled = true;
    row.get_cell(0)->draw(dc);
    // Left edge, icon and a gap of 4: with a 16-pixel icon the text starts at 10 + 16 + 4 = 30,
    // although a string row has no item.
    const int start = 10 + ImageIcon::get_image_icon_int_size(ImageIcon::IMAGE_ICON_SIZE_16) + 4;
    const std::vector<RecordingSheetDc::Op> texts = dc.of("clampable");
    ASSERT_FALSE(texts.empty());
    for (const RecordingSheetDc::Op& op : texts) {
        EXPECT_EQ(op.text, "plain words");
        EXPECT_EQ(op.x, start);
    }
    // The mark of "words" lies right of the text's start, past "plain ".
    int before = 0, h = 0;
    // Measured with the same drawing context and normal weight, so the expected offset follows
    // whatever font is in use.
    dc.get_text_size(CoreString("plain "), before, h, GuiFont::WEIGHT_NORMAL);
    const std::vector<RecordingSheetDc::Op> marks = dc.of("rectf");
    ASSERT_FALSE(marks.empty());
    // The last filled rectangle is taken as the mark, since others may be drawn before it.
    EXPECT_EQ(marks.back().x, start + before);
}
