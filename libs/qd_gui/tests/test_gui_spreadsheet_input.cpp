// Spreadsheet input under an X server: synthetic mouse and key events at
// warped pointer positions with the events they raise, the row order a drop
// asks for, and Ctrl+C read back from the clipboard.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "gui_spreadsheet_test_support.h"
#include "qd_gui/core/gui.h"

namespace {

// A cell that counts its clicks and consumes them when asked (a check box does).
class ClickCell : public GuiSpreadsheetCellBasicText {
public:
    // The counter is held by address, so the int passed in must outlive the cell; the tests
    // declare it before they build the sheet. The consume flag is copied.
    ClickCell(GuiSpreadsheetRow& row, const char* text, const bool& consume, int& clicks)
        : GuiSpreadsheetCellBasicText(row, text), m_consume(consume), m_clicks(&clicks)
    {
    }
    bool on_click(const bool&) override
    {
        // Counting comes before the answer, so a click is recorded whether or not the cell
        // consumes it.
        ++*m_clicks;
        return m_consume;
    }

private:
    bool m_consume;
    int* m_clicks;
};

// Counts requests to start a drag instead of starting one: the override does not call the base, so
// a test can read drags right after a mouse move.
class DndSheet : public TestSheet {
public:
    using TestSheet::TestSheet;
    bool do_initiate_dnd_event() override
    {
        ++drags;
        return false;
    }
    int drags = 0;
};

// Receives a paste synchronously when this process owns the clipboard.
class PasteTarget : public Fl_Widget {
public:
    // One pixel is enough, as the widget is never drawn; draw is overridden because it is pure
    // virtual in Fl_Widget.
    PasteTarget() : Fl_Widget(0, 0, 1, 1) {}
    void draw() override {}
    int handle(int event) override
    {
        // Returning 0 tells FLTK that the event was not used, 1 that the paste was taken.
        if (event != FL_PASTE) return 0;
        // The null check is needed because assigning a null pointer to a std::string is undefined.
        text = Fl::event_text() ? Fl::event_text() : "";
        return 1;
    }
    std::string text;
};

// One synthetic event. The trailing fields have defaults, so a step can be written with just its
// name and position; for key events the key field holds an FLTK key such as FL_Escape.
struct Step {
    const char* event;
    int x, y;  // window pixels
    int state = 0;
    int key = 0;  // FL_Button + n for mouse buttons
    int clicks = 0;
};

// Runs fill_permute_rows on standard vectors. Element i of the result is the old index of the row
// that ends up at place i.
std::vector<unsigned> permute(const GuiSpreadsheet::DndMode& mode, std::vector<unsigned> moved, unsigned count,
                              int target, bool after)
{
    // The array is built from a pointer and a length into moved, which is a by-value parameter and
    // so stays alive for the whole call.
    const CoreArray<unsigned int> r = GuiSpreadsheet::fill_permute_rows(
        mode, CoreBasicArray<unsigned int>(moved.data(), static_cast<unsigned>(moved.size())), count, target, after);
    return std::vector<unsigned>(r.begin(), r.end());
}

}  // namespace

// Fixture for the input tests: it builds a known grid, turns cell indices into window pixels and
// sends one event at a time with FLTK's global event state set to match.
class GuiSpreadsheetInputTest : public GuiSpreadsheetTest {
public:
    // 3 columns of 100 pixels, 3 rows "r<row>c<column>".
    DndSheet& grid(int& clicks, const bool& consume = false)
    {
        // The three columns and the number strip take about 330 of the 404 pixels, and the three
        // rows end far above 300. That leaves an empty area at the lower right, which one gesture
        // below uses at (380, 250).
        DndSheet& s = *new DndSheet(*window, 0, 0, 404, 300);
        for (int c = 0; c < 3; ++c) s.add_column(("c" + std::to_string(c)).c_str(), 100, true, true);
        for (int r = 0; r < 3; ++r) {
            GuiSpreadsheetRow& row = *new GuiSpreadsheetRow(s);
            for (int c = 0; c < 3; ++c) {
                const std::string text = "r" + std::to_string(r) + "c" + std::to_string(c);
                row.add_cell(new ClickCell(row, text.c_str(), consume, clicks));
            }
            s.add_row(row, false);
        }
        // The layout has to run after the columns and rows are in, since the position helpers
        // below read their pixels from the sheet.
        s.widget_update();
        return s;
    }
    int cell_x(GuiSpreadsheet& s, const int& c) { return s.get_cell_pos_x(c) + s.get_cell_width(c) / 2; }
    // Nine pixels below the cell's top edge stays inside the row, and still does after the 8-pixel
    // move of the drag test.
    int cell_y(GuiSpreadsheet& s, const int& r) { return s.get_cell_pos_y(r) + 9; }
    int title_y(GuiSpreadsheet& s) { return s.get_y() + s.get_line_edit_toolbar_height() + 10; }
    // Warps the pointer, fills in FLTK's event globals and hands the event straight to the sheet,
    // with no trip through the FLTK event loop. A failed warp records a failure and leaves this
    // helper before the event is sent, but the calling test goes on.
    void send(GuiSpreadsheet& s, const Step& step)
    {
        ASSERT_TRUE(point(step.x, step.y));
        Fl::e_state = step.state;
        Fl::e_keysym = step.key;
        Fl::e_clicks = step.clicks;
        s.process_event(step.event);
        // Modifiers and click count are cleared so that a later event does not inherit them, for
        // instance a Ctrl from a strip click. The key is left as it is because the next send
        // overwrites it.
        Fl::e_state = 0;
        Fl::e_clicks = 0;
    }
    // Returns (column, row) pairs in the order the sheet reports them. The comparisons depend on
    // that order: the expected lists run row by row, and by column within a row.
    static std::vector<std::pair<int, int>> selected(const GuiSpreadsheet& s)
    {
        CoreVector<RUzuzVec2<int>> cells;
        s.get_selected_cells(cells);
        std::vector<std::pair<int, int>> out;
        for (const RUzuzVec2<int>& c : cells) out.emplace_back(c.x, c.y);
        return out;
    }
};

using Cells = std::vector<std::pair<int, int>>;
constexpr const char* k_sel = "EVT_ID_SPREADSHEET_SELECTION_CHANGED";
constexpr const char* k_click = "EVT_ID_SPREADSHEET_CLICK";
constexpr int k_left = FL_Button + 1;

// Each case: the sheet's settings, the events sent, the spreadsheet events
// raised in order (cursor events left out) and the selection afterwards.
TEST_F(GuiSpreadsheetInputTest, EventsAndSelectionByGesture)
{
    struct Case {
        const char* name;
        bool consume, preselection, read_only;
        // The steps are built by a function because their pixels depend on a sheet that does not
        // exist until the loop below creates it for the case.
        std::function<std::vector<Step>(GuiSpreadsheetInputTest&, GuiSpreadsheet&)> steps;
        std::vector<std::string> events;
        Cells selection;
        int clicks;  // reaching the cells
    };
    // The click count of 0 marks a single click; FLTK reports a nonzero count for a double click.
    auto down = [](int x, int y, int state = 0) { return Step{GuiEvents::s_mouse_down, x, y, state, k_left, 0}; };
    auto up = [](int x, int y, int state = 0) { return Step{GuiEvents::s_mouse_up, x, y, state, k_left, 0}; };
    const std::vector<Case> cases = {
        {"a plain cell's press raises the click", false, false, false,
         [&](auto& t, auto& s) { return std::vector<Step>{down(t.cell_x(s, 1), t.cell_y(s, 0))}; },
         {k_sel, k_click}, {{1, 0}}, 1},
        {"a consuming cell's press raises no click", true, false, false,
         [&](auto& t, auto& s) { return std::vector<Step>{down(t.cell_x(s, 1), t.cell_y(s, 0))}; },
         {k_sel}, {{1, 0}}, 1},
        {"preselection: the press waits, the release selects", false, true, false,
         [&](auto& t, auto& s) {
             // The cell does not consume the click, and the release raises the selection event
             // alone. This is the reverse of a plain press, where the cell that does not consume
             // is the one that gives k_click.
             return std::vector<Step>{down(t.cell_x(s, 2), t.cell_y(s, 1)), up(t.cell_x(s, 2), t.cell_y(s, 1))};
         },
         {k_sel}, {{2, 1}}, 1},
        {"preselection: a consumed release raises the click", true, true, false,
         [&](auto& t, auto& s) {
             return std::vector<Step>{down(t.cell_x(s, 2), t.cell_y(s, 1)), up(t.cell_x(s, 2), t.cell_y(s, 1))};
         },
         {k_sel, k_click}, {{2, 1}}, 1},
        {"preselection: a release over an empty area clears", false, true, false,
         [&](auto& t, auto& s) {
             // The first press and release select (0, 0) and account for the one cell click. The
             // second press lands on that selected cell, and its release away from the cells
             // empties the selection, hence two selection events and still one click.
             return std::vector<Step>{down(t.cell_x(s, 0), t.cell_y(s, 0)), up(t.cell_x(s, 0), t.cell_y(s, 0)),
                                      down(t.cell_x(s, 0), t.cell_y(s, 0)), up(380, 250)};
         },
         {k_sel, k_sel}, {}, 1},
        {"read-only: clicks never reach the cells", true, false, true,
         [&](auto& t, auto& s) { return std::vector<Step>{down(t.cell_x(s, 0), t.cell_y(s, 2))}; },
         {k_sel, k_click}, {{0, 2}}, 0},
        {"number strip: the row alone", false, false, false,
         [&](auto& t, auto& s) {
             // x = 10 lies inside the number strip, which is at least 30 pixels wide. The first
             // press selects a cell of row 0, so the result also shows that a strip press without
             // Ctrl replaces the old selection. It adds no k_click and reaches no cell.
             return std::vector<Step>{down(t.cell_x(s, 0), t.cell_y(s, 0)), down(10, t.cell_y(s, 1))};
         },
         {k_sel, k_click, k_sel}, {{0, 1}, {1, 1}, {2, 1}}, 1},
        {"number strip with Ctrl: a partly selected row gets all", false, false, false,
         [&](auto& t, auto& s) {
             // Row 1 starts with one of its three cells selected. Ctrl on the strip completes such
             // a row; it deselects a row only when all its cells are selected, as the next case
             // shows.
             return std::vector<Step>{down(t.cell_x(s, 0), t.cell_y(s, 1)), down(10, t.cell_y(s, 1), FL_CTRL)};
         },
         {k_sel, k_click, k_sel}, {{0, 1}, {1, 1}, {2, 1}}, 1},
        {"number strip with Ctrl: a full row is deselected", false, false, false,
         [&](auto& t, auto& s) {
             // Row 1 is selected, row 2 is added, then row 1 is taken out again, so row 2 must
             // remain untouched by the last press.
             return std::vector<Step>{down(10, t.cell_y(s, 1)), down(10, t.cell_y(s, 2), FL_CTRL),
                                      down(10, t.cell_y(s, 1), FL_CTRL)};
         },
         {k_sel, k_sel, k_sel}, {{0, 2}, {1, 2}, {2, 2}}, 0},
        {"number strip with Ctrl: an unselected row is selected", false, false, false,
         [&](auto& t, auto& s) {
             return std::vector<Step>{down(10, t.cell_y(s, 0)), down(10, t.cell_y(s, 2), FL_CTRL)};
         },
         {k_sel, k_sel}, {{0, 0}, {1, 0}, {2, 0}, {0, 2}, {1, 2}, {2, 2}}, 0},
        {"Escape clears the selection", false, false, false,
         [&](auto& t, auto& s) {
             return std::vector<Step>{down(t.cell_x(s, 0), t.cell_y(s, 0)),
                                      {GuiEvents::s_key_down, t.cell_x(s, 0), t.cell_y(s, 0), 0, FL_Escape, 0}};
         },
         {k_sel, k_click, k_sel}, {}, 1},
    };
    show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new counter per case, declared before the sheet because the cells keep its address.
        int clicks = 0;
        DndSheet& s = grid(clicks, c.consume);
        s.enable_preselection(c.preselection);
        s.set_read_only(c.read_only);
        // The recorder is created after the grid and the settings are in place and before the
        // first step, so the list is about the gesture.
        SheetEvents events(s);
        for (const Step& step : c.steps(*this, s)) send(s, step);
        std::vector<std::string> names;
        // The names are std::string, so these comparisons look at the characters and not at the
        // pointers.
        for (const std::string& n : events.names)
            if (n == k_sel || n == k_click) names.push_back(n);
        EXPECT_EQ(names, c.events);
        EXPECT_EQ(selected(s), c.selection);
        EXPECT_EQ(clicks, c.clicks);
        s.destroy();
    }
}

TEST_F(GuiSpreadsheetInputTest, TitleClicksCycleTheSortOrder)
{
    show();
    int clicks = 0;
    DndSheet& s = grid(clicks);
    s.enable_column_sort(true);
    // The sort type belongs to the column: the 7 given here must come back from get_sort_type
    // after every click, even when the order has returned to 0.
    s.set_column_sort_type(1, 7);
    std::vector<int> orders;
    for (int i = 0; i < 3; ++i) {
        // A full click is sent, press and release, before the order is read.
        send(s, {GuiEvents::s_mouse_down, cell_x(s, 1), title_y(s), 0, k_left, 0});
        send(s, {GuiEvents::s_mouse_up, cell_x(s, 1), title_y(s), 0, k_left, 0});
        EXPECT_EQ(s.get_sort_type(), 7);
        orders.push_back(s.get_sort_order());
    }
    // Three clicks go through the whole cycle: 1, then -1, then 0. A title click must also leave
    // the cell selection empty.
    EXPECT_EQ(orders, (std::vector<int>{1, -1, 0}));
    EXPECT_TRUE(selected(s).empty());
    s.destroy();
}

TEST_F(GuiSpreadsheetInputTest, BorderDoubleClickFitsAndEscapeRestoresADrag)
{
    show();
    int clicks = 0;
    DndSheet& s = grid(clicks);
    // The right border of column 0 in window pixels. The press below lands 2 pixels to its left,
    // within reach of the resize handle.
    const int border = s.get_cell_pos_x(0) + s.get_cell_width(0) + s.get_padding_x();
    ASSERT_EQ(s.get_column_width(0), 100);
    // Over the rows, a double click on the border fits the column and selects nothing.
    send(s, {GuiEvents::s_mouse_down, border - 2, cell_y(s, 1), 0, k_left, 1});
    // The cell texts, such as "r0c0", need less than the 100 pixels the column started with, so
    // fitting must shrink it.
    EXPECT_LT(s.get_column_width(0), 100);
    EXPECT_TRUE(selected(s).empty());
    EXPECT_EQ(clicks, 0);

    // Both widths are taken after the fit, and the edge is computed anew, because the fit has
    // moved the border.
    const int w0 = s.get_column_width(0), w1 = s.get_column_width(1);
    const int edge = s.get_cell_pos_x(0) + s.get_cell_width(0) + s.get_padding_x();
    send(s, {GuiEvents::s_mouse_down, edge, title_y(s), 0, k_left, 0});
    send(s, {GuiEvents::s_mouse_drag, edge + 30, title_y(s), 0, k_left, 0});
    // The drag has to change the width first; otherwise the checks after Escape would pass without
    // anything being restored.
    EXPECT_NE(s.get_column_width(0), w0);
    send(s, {GuiEvents::s_key_down, edge + 30, title_y(s), 0, FL_Escape, 0});
    EXPECT_EQ(s.get_column_width(0), w0);
    // The neighbour is checked too, since dragging a border also changes the width of the next
    // column.
    EXPECT_EQ(s.get_column_width(1), w1);
    s.destroy();
}

TEST_F(GuiSpreadsheetInputTest, DragStartsPastEightPixels)
{
    struct Case {
        const char* name;
        int dx, dy, drags;
    };
    // Seven pixels start nothing and eight start one drag, tested along one axis at a time. The -8
    // case shows that the direction does not matter.
    const Case cases[] = {{"7 to the side", 7, 0, 0}, {"7 down", 0, 7, 0}, {"8 down", 0, 8, 1}, {"8 to the side", -8, 0, 1}};
    show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int clicks = 0;
        DndSheet& s = grid(clicks);
        // Starting from the middle column and row keeps every move inside the same cell.
        const int x = cell_x(s, 1), y = cell_y(s, 1);
        send(s, {GuiEvents::s_mouse_down, x, y, 0, k_left, 0});
        send(s, {GuiEvents::s_mouse_drag, x + c.dx, y + c.dy, 0, k_left, 0});
        EXPECT_EQ(s.drags, c.drags);
        s.destroy();
    }
}

TEST_F(GuiSpreadsheetInputTest, LeftOnACollapsedTopLevelRowGoesToRowZero)
{
    show();
    TestSheet& s = sheet();
    s.add_column("name", 1.0, true, true);
    s.set_tree_mode(true);
    for (int i = 0; i < 3; ++i) s.add_row(text_row(s, {("top" + std::to_string(i)).c_str()}), false);
    // The new row goes in at index 3 as a child of row 2. The two assertions below confirm that
    // row 2 is now a parent and starts collapsed.
    s.insert_row(3, text_row(s, {"child"}), 2);
    s.widget_update();
    s.set_cursor_position(0, 2);
    ASSERT_TRUE(s.get_row(2)->has_children());
    ASSERT_FALSE(s.get_row(2)->is_show_children());
    send(s, {GuiEvents::s_key_down, 100, 100, 0, FL_Left, 0});
    // Starting from -1, which is no valid row, keeps a getter that writes nothing from passing.
    int c = -1, r = -1;
    s.get_cursor_position(c, r);
    // The cursor jumps from row 2 to the first row, not to row 1 above it.
    EXPECT_EQ(r, 0);
    // Right expands, and Left collapses again without moving.
    s.set_cursor_position(0, 2);
    send(s, {GuiEvents::s_key_down, 100, 100, 0, FL_Right, 0});
    EXPECT_TRUE(s.get_row(2)->is_show_children());
    send(s, {GuiEvents::s_key_down, 100, 100, 0, FL_Left, 0});
    EXPECT_FALSE(s.get_row(2)->is_show_children());
    s.get_cursor_position(c, r);
    EXPECT_EQ(r, 2);
    s.destroy();
}

TEST(GuiSpreadsheetPermute, InsertModeOrders)
{
    struct Case {
        GuiSpreadsheet::DndMode mode;
        std::vector<unsigned> moved;
        unsigned count;
        int target;
        bool after;
        std::vector<unsigned> expected;
    };
    // First case: rows 1 and 3 are taken out, leaving 0, 2, 4, and are put back after row 0,
    // giving 0, 1, 3, 2, 4. The moved rows keep the order they are given in, so {3, 1} before row
    // 0 gives 3, 1, 0, 2, 4. A negative target puts them at the end whatever the after flag says.
    // The cell and row modes yield an empty array.
    const Case cases[] = {
        {GuiSpreadsheet::DND_MODE_INSERT, {1, 3}, 5, 0, true, {0, 1, 3, 2, 4}},
        {GuiSpreadsheet::DND_MODE_INSERT, {1, 3}, 5, 4, true, {0, 2, 4, 1, 3}},
        {GuiSpreadsheet::DND_MODE_INSERT, {3, 1}, 5, 0, false, {3, 1, 0, 2, 4}},
        {GuiSpreadsheet::DND_MODE_INSERT, {0}, 5, -1, false, {1, 2, 3, 4, 0}},
        {GuiSpreadsheet::DND_MODE_INSERT, {4}, 5, -2, true, {0, 1, 2, 3, 4}},
        // Indices past the rows or given twice never leave the permutation.
        {GuiSpreadsheet::DND_MODE_INSERT, {9, 2, 2}, 4, 0, false, {2, 0, 1, 3}},
        {GuiSpreadsheet::DND_MODE_CELL, {1, 3}, 5, 0, true, {}},
        {GuiSpreadsheet::DND_MODE_ROW, {1, 3}, 5, 0, true, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(permute(c.mode, c.moved, c.count, c.target, c.after), c.expected);
}

TEST(GuiSpreadsheetPermute, AlwaysAPermutationKeepingTheMovedOrder)
{
    // A fixed seed makes the generator give the same numbers on every run, so a failing trial can
    // be repeated.
    std::mt19937 rng(146);
    for (int trial = 0; trial < 500; ++trial) {
        const unsigned count = rng() % 12 + 1;
        std::vector<unsigned> moved;
        for (unsigned i = 0; i < count; ++i)
            if (rng() % 3 == 0) moved.push_back(i);
        // Shuffling matters: with an ascending list, a function that sorted the moved rows would
        // pass as well.
        std::shuffle(moved.begin(), moved.end(), rng);
        // Targets run from -2 to count, so both negative values and one index past the last row
        // are covered; for 5 rows that is -2 to 5. The cast comes before the subtraction, which
        // would otherwise wrap around in unsigned arithmetic.
        const int target = static_cast<int>(rng() % (count + 3)) - 2;
        const bool after = rng() % 2 == 0;
        const std::vector<unsigned> r = permute(GuiSpreadsheet::DND_MODE_INSERT, moved, count, target, after);
        std::vector<unsigned> sorted = r;
        std::sort(sorted.begin(), sorted.end());
        std::vector<unsigned> all(count);
        for (unsigned i = 0; i < count; ++i) all[i] = i;
        // The sorted result must be exactly 0 to count - 1, so no row is lost or doubled.
        ASSERT_EQ(sorted, all);
        std::vector<unsigned> kept_moved, kept_rest;
        const std::set<unsigned> m(moved.begin(), moved.end());
        // Splits the result into moved and unmoved rows without changing their order. The first
        // part must equal the request, the second must still ascend.
        for (const unsigned& i : r) (m.count(i) ? kept_moved : kept_rest).push_back(i);
        EXPECT_EQ(kept_moved, moved);
        EXPECT_TRUE(std::is_sorted(kept_rest.begin(), kept_rest.end()));
    }
}

TEST_F(GuiSpreadsheetInputTest, CtrlCCopiesSelectedFieldsToTheClipboard)
{
    show();
    TestSheet& s = sheet();
    for (const char* t : {"a", "b", "c"}) s.add_column(t, 100, true, true);
    s.add_row(text_row(s, {"text0", "skip", "text2"}), false);
    s.add_row(text_row(s, {"x", "text1", "y"}), false);
    // A short row: its selected first cell is copied, the missing ones are empty fields.
    s.add_row(text_row(s, {"short"}), false);
    s.widget_update();
    CoreVector<RUzuzVec2<unsigned int>> cells;
    for (const auto& p : std::vector<std::pair<unsigned, unsigned>>{{0, 0}, {2, 0}, {1, 1}})
        cells.add(RUzuzVec2<unsigned int>(p.first, p.second));
    s.set_selection_cells(cells);
    CoreString text, tag;
    s.get_copy_text(text, tag);
    // The text covers the rectangle around the selection, here columns 0 to 2 and rows 0 to 1. A
    // cell inside it that is not selected, such as "skip", becomes an empty field, and no line
    // break follows the last row.
    EXPECT_EQ(std::string(text.get_data()), "text0\t\ttext2\n\ttext1\t");
    // The two numbers match the lowest and highest selected column; the rows would give 0 and 1.
    EXPECT_EQ(std::string(tag.get_data()), "GuiSpreadsheet 0 2");

    cells.add(RUzuzVec2<unsigned int>(0, 2));
    s.set_selection_cells(cells);
    s.get_copy_text(text, tag);
    EXPECT_EQ(std::string(text.get_data()), "text0\t\ttext2\n\ttext1\t\nshort\t\t");

    cells.remove_all();
    s.set_selection_cells(cells);
    s.get_copy_text(text, tag);
    // With nothing selected the first number is the largest 32-bit unsigned value and the second
    // is 0, so the first exceeds the last.
    EXPECT_EQ(std::string(tag.get_data()), "GuiSpreadsheet 4294967295 0");

    cells.add(RUzuzVec2<unsigned int>(0, 0));
    cells.add(RUzuzVec2<unsigned int>(2, 0));
    cells.add(RUzuzVec2<unsigned int>(1, 1));
    s.set_selection_cells(cells);
    ASSERT_TRUE(point(100, 100));
    // The globals are set by hand rather than through send, because the return value is checked
    // here: 1 means that the sheet used the key.
    Fl::e_state = FL_CTRL;
    Fl::e_keysym = 'c';
    EXPECT_EQ(s.process_event(GuiEvents::s_key_down), 1);
    Fl::e_state = 0;
    // The tag is kept beside the clipboard text in a static member of Gui.
    EXPECT_EQ(Gui::clipboard_signature, CoreString("GuiSpreadsheet 0 2"));
    PasteTarget target;
    // Source 1 is the clipboard; 0 would be the X selection buffer.
    Fl::paste(target, 1);
    // A paste may be delivered later through the event loop, so events are pumped until text
    // arrives.
    EXPECT_TRUE(pump_until([&] { return !target.text.empty(); }));
    EXPECT_EQ(target.text, "text0\t\ttext2\n\ttext1\t");
    s.destroy();
}
