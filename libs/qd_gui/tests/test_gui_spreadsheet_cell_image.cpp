// The icon, check box and colour cells: state changes by clicks, what a
// click reports to the sheet, owned images and their copies, and what they
// draw under an X server.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui_spreadsheet_test_support.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/item_views/gui_spreadsheet_cell_image.h"

namespace {
using S = GuiColorScheme;
// Packs a colour as 0xRRGGBB, the form the captured pixels are compared in: (18, 52, 86) becomes
// 0x123456.
uint32_t rgb(const RUzuzVec3<unsigned char>& c) { return (uint32_t(c.x) << 16) | (uint32_t(c.y) << 8) | c.z; }
}  // namespace

class GuiSpreadsheetCellImageTest : public GuiSpreadsheetTest {
protected:
    TestSheet& one_column()
    {
        TestSheet& s = sheet(404, 300);
        s.add_column("a", 100, true, true);
        return s;
    }
    GuiTestCapture capture(GuiSpreadsheet& s)
    {
        // The picture is taken from the real window, so layout, redraw, event loop turns and flush
        // must come first, and the test must have called show(). The tick check is an EXPECT
        // because a gtest ASSERT cannot be used in a function that returns a value.
        s.show();
        s.widget_update();
        s.redraw();
        EXPECT_TRUE(pump_ticks(3));
        Fl::flush();
        return gui_test_capture(*window->fl_window());
    }
    // Pixels of the first cell other than the sheet's base colour.
    static int lit(GuiSpreadsheet& s, const GuiTestCapture& shot)
    {
        const uint32_t base = rgb(s.get_color(S::GROUP_NORMAL, S::ROLE_BASE));
        // The scan leaves out two pixels at the left and right and one at the top, so whatever is
        // drawn on those edges does not count. A cell 100 wide is read as 96 by 18 pixels.
        const int x0 = s.get_cell_pos_x(0) + 2, y0 = s.get_cell_pos_y(0) + 1;
        int n = 0;
        for (int y = y0; y < y0 + 18; ++y)
            for (int x = x0; x < x0 + s.get_cell_width(0) - 4; ++x) n += shot.at(x, y) != base ? 1 : 0;
        return n;
    }
};

TEST_F(GuiSpreadsheetCellImageTest, CheckboxStatesByClick)
{
    struct Case {
        const char* name;
        GuiSpreadsheetCellCheckbox::Value start;
        bool locked, enabled;
        GuiSpreadsheetCellCheckbox::Value after;
        // The state as text for pasting. A locked box still gives its state, while a box without a
        // value gives an empty text, not "false".
        const char* pastable;
        // Update events the click must raise: one if the value changes, none if the box is locked
        // or disabled.
        int updates;
    };
    using V = GuiSpreadsheetCellCheckbox;
    const Case cases[] = {
        {"no value becomes checked", V::VALUE_NO_VALUE, false, true, V::VALUE_CHECKED, "true", 1},
        {"checked becomes unchecked", V::VALUE_CHECKED, false, true, V::VALUE_UNCHECKED, "false", 1},
        {"unchecked becomes checked", V::VALUE_UNCHECKED, false, true, V::VALUE_CHECKED, "true", 1},
        {"a locked box stays", V::VALUE_UNCHECKED, true, true, V::VALUE_UNCHECKED, "false", 0},
        {"a disabled box stays", V::VALUE_NO_VALUE, false, false, V::VALUE_NO_VALUE, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSheet& s = one_column();
        GuiSpreadsheetRow& row = *new GuiSpreadsheetRow(s);
        auto* box = new GuiSpreadsheetCellCheckbox(row, nullptr, false);
        row.add_cell(box);
        s.add_row(row, false);
        box->set_value(c.start);
        box->set_is_locked(c.locked);
        box->set_enable(c.enabled);
        int updates = 0;
        // Connected after the start value is set, so the counter sees what the click causes and
        // not the preparation.
        EventObject::connect(s, GuiEvents::s_spreadsheet_cell_updated,
                             +[](GuiSpreadsheet&, const CoreString&, void* n) { ++*static_cast<int*>(n); }, &updates);
        // The click is consumed whatever happens, so the sheet raises no click event.
        EXPECT_TRUE(box->on_click(true));
        EXPECT_EQ(box->get_value(), c.after);
        EXPECT_EQ(std::string(box->get_pastable_text().get_data()), c.pastable);
        EXPECT_EQ(updates, c.updates);
        // The state is offered through the pastable text alone; the ordinary text stays empty
        // whatever the value.
        EXPECT_TRUE(box->get_text().is_empty());
        s.destroy();
    }
}

TEST_F(GuiSpreadsheetCellImageTest, AConsumedCheckboxPressRaisesNoClick)
{
    show();
    TestSheet& s = one_column();
    GuiSpreadsheetRow& row = *new GuiSpreadsheetRow(s);
    auto* box = new GuiSpreadsheetCellCheckbox(row, nullptr, false);
    row.add_cell(box);
    s.add_row(row, false);
    // The cell's position is asked for below, so the layout has to be brought up to date first.
    s.widget_update();
    SheetEvents events(s);
    ASSERT_TRUE(point(s.get_cell_pos_x(0) + 20, s.get_cell_pos_y(0) + 8));
    // FLTK reports a mouse button as a key code, FL_Button + 1 being the left one, and an e_clicks
    // of 0 means a single click. Both are globals that the handler may read, so they are set
    // before the event is sent.
    Fl::e_keysym = FL_Button + 1;
    Fl::e_clicks = 0;
    s.process_event(GuiEvents::s_mouse_down);
    Fl::e_keysym = 0;
    // Shows that the press did reach the box. Without this, the missing click event could simply
    // mean that the point lay outside the cell.
    EXPECT_TRUE(box->is_checked());
    EXPECT_EQ(events.count(GuiEvents::s_spreadsheet_click), 0);
    s.destroy();
}

TEST_F(GuiSpreadsheetCellImageTest, IconCellSwitchesUnlessLocked)
{
    TestSheet& s = one_column();
    GuiSpreadsheetRow& row = *new GuiSpreadsheetRow(s);
    // The cell is given a pointer to this local image, so the image has to outlive it; the sheet
    // is destroyed before the function ends.
    GuiImage icon(8, 8, 3);
    auto* cell = new GuiSpreadsheetCellBasicIcon(row, &icon, nullptr);
    row.add_cell(cell);
    EXPECT_FALSE(cell->is_selectable(true));
    // The click switches the cell yet returns false, unlike the check box, which consumes it. The
    // first click turns the cell off, so it starts enabled, and the second turns it on again.
    EXPECT_FALSE(cell->on_click(true));
    EXPECT_FALSE(cell->is_enabled());
    EXPECT_FALSE(cell->on_click(true));
    EXPECT_TRUE(cell->is_enabled());
    // A locked cell keeps its state, and its click still returns false.
    cell->set_is_locked(true);
    EXPECT_FALSE(cell->on_click(true));
    EXPECT_TRUE(cell->is_enabled());
    EXPECT_TRUE(cell->get_text().is_empty());
    // The clicks above work on a row that is not in the sheet yet. Adding it now hands it over, so
    // destroy() can free it together with the cell.
    s.add_row(row, false);
    s.destroy();
}

// A tinted check box owns a copy of its icon; copies of the cell own copies
// of their own, and replacing the images frees only what the cell owns.
TEST_F(GuiSpreadsheetCellImageTest, CheckboxOwnsOnlyItsTintedCopy)
{
    TestSheet& s = one_column();
    GuiSpreadsheetRow& row = *new GuiSpreadsheetRow(s);
    s.add_row(row, false);  // the sheet owns the row; the cells below live here
    // Declared before the cells, so these images are destroyed after them. They are locals, and a
    // cell that freed one of them would be deleting memory that never came from new.
    GuiImage icon(8, 8, 3), other(6, 6, 3), borrowed(4, 4, 3);
    GuiSpreadsheetCellCheckbox tinted(row, &icon, true);
    ASSERT_NE(tinted.get_selected_icon(), nullptr);
    EXPECT_NE(tinted.get_selected_icon(), &icon);
    {
        // The plain icon stays shared between the copies, but the tinted one must be a separate
        // image, or both destructors would free the same one. The block ends here on purpose:
        // tinted is used again after its copies are gone.
        GuiSpreadsheetCellCheckbox copy(tinted);
        EXPECT_NE(copy.get_selected_icon(), tinted.get_selected_icon());
        EXPECT_EQ(copy.get_icon(), &icon);
        GuiSpreadsheetCellCheckbox assigned(row, nullptr, false);
        assigned = tinted;
        EXPECT_NE(assigned.get_selected_icon(), tinted.get_selected_icon());
    }
    tinted.set_icon(&other);
    ASSERT_NE(tinted.get_selected_icon(), nullptr);
    // Width 6 comes from the new icon, where the old one had 8, so replacing the icon also makes a
    // new tinted copy.
    EXPECT_EQ(tinted.get_selected_icon()->get_width(), 6u);
    tinted.set_selected_icon(&borrowed);
    // An image set from outside is kept as the very same pointer, in place of the cell's own copy,
    // and remains the caller's.
    EXPECT_EQ(tinted.get_selected_icon(), &borrowed);

    GuiSpreadsheetCellCheckbox plain(row, &icon, false);
    // Without tinting there is nothing to own, so the selected icon is the caller's image itself.
    EXPECT_EQ(plain.get_selected_icon(), &icon);
    s.destroy();
}

TEST_F(GuiSpreadsheetCellImageTest, WhatTheCellsDraw)
{
    show();
    struct Case {
        const char* name;
        // Builds the cell for the row it is given; the row then takes it through add_cell, so the
        // lambdas return plain new objects.
        std::function<GuiSpreadsheetCell*(GuiSpreadsheetRow&)> make;
        // Whether any pixel inside the cell may differ from the sheet's base colour. The unchecked
        // box expects none, so its background has to match that colour exactly.
        bool lit;
    };
    const std::vector<Case> cases = {
        {"an unchecked box draws only its background",
         [](GuiSpreadsheetRow& r) { return new GuiSpreadsheetCellCheckbox(r, nullptr, false); }, false},
        {"a checked box draws its mark",
         [](GuiSpreadsheetRow& r) {
             auto* box = new GuiSpreadsheetCellCheckbox(r, nullptr, false);
             box->set_is_checked(true);
             return box;
         },
         true},
        {"a colour without a value draws its swatch",
         [](GuiSpreadsheetRow& r) {
             auto* cell = new GuiSpreadsheetCellColor(r, RUzuzVec3<double>(1.0, 0.0, 0.0));
             // The swatch must appear even though the cell reports no value, so drawing may not
             // depend on this flag alone.
             cell->set_has_value(false);
             return cell;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSheet& s = one_column();
        GuiSpreadsheetRow& row = *new GuiSpreadsheetRow(s);
        row.add_cell(c.make(row));
        s.add_row(row, false);
        const GuiTestCapture shot = capture(s);
        // The count is printed on failure, which tells a few stray pixels from a whole drawn mark.
        EXPECT_EQ(lit(s, shot) > 0, c.lit) << lit(s, shot);
        s.destroy();
    }
}

TEST_F(GuiSpreadsheetCellImageTest, ColourValuesText)
{
    TestSheet& s = one_column();
    GuiSpreadsheetRow& row = *new GuiSpreadsheetRow(s);
    s.add_row(row, false);
    GuiSpreadsheetCellColor cell(row, RUzuzVec3<double>(0.5, 1.0, 0.25));
    // The expected text is built by appending the numbers to a CoreString, so the test fixes the
    // order and the ", " between them but not how many digits a number is written with.
    CoreString expected;
    expected += 0.5;
    expected += ", ";
    expected += 1.0;
    expected += ", ";
    expected += 0.25;
    EXPECT_EQ(cell.get_values_text(), expected);
    cell.set_has_value(false);
    EXPECT_FALSE(cell.get_has_value());
    // Once the value is gone the text is empty, although the cell was built with a colour.
    EXPECT_TRUE(cell.get_values_text().is_empty());
    EXPECT_TRUE(cell.get_text().is_empty());
    EXPECT_FALSE(cell.on_click(true));
    EXPECT_FALSE(cell.on_double_click());
    // The colour cell reports its base class's name, so code that looks at the class name cannot
    // tell it from a basic cell.
    EXPECT_EQ(cell.get_class_info().get_name(), CoreString("GuiSpreadsheetCellBasic"));
    s.destroy();
}
