// The spreadsheet's selection: cursor, anchor and modifiers, whole
// selections, the ordered selection, and random operations over all 64
// columns against a set of cells.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gui_spreadsheet_test_support.h"

namespace {

using Cells = std::set<std::pair<int, int>>;  // (row, column)

// rows x columns of text cells, with as many user columns.
void fill(TestSheet& s, const int& rows, const int& columns, CountingCell::Counts* counts = nullptr)
{
    // Columns go in before any row, and each row then gets one cell per column, so the sheet is a
    // full rectangle and rows x columns is the number of cells a whole selection holds.
    for (int c = 0; c < columns; ++c) s.add_column("c", true);
    for (int r = 0; r < rows; ++r) {
        GuiSpreadsheetRow& row = *new GuiSpreadsheetRow(s);
        for (int c = 0; c < columns; ++c)
            row.add_cell(counts ? static_cast<GuiSpreadsheetCell*>(new CountingCell(row, "t", *counts))
                                : new GuiSpreadsheetCellBasicText(row, "t"));
        s.add_row(row, false);
    }
}

Cells selected_cells(const GuiSpreadsheet& s)
{
    // The sheet reports a cell as x = column, y = row; the pair is turned round to (row, column)
    // so that the set sorts row by row. A set also drops the order of the report, so comparisons
    // test membership alone.
    CoreVector<RUzuzVec2<int>> cells;
    s.get_selected_cells(cells);
    Cells out;
    for (const RUzuzVec2<int>& c : cells) out.insert({c.y, c.x});
    return out;
}

std::vector<unsigned> ordered(const GuiSpreadsheet& s)
{
    // The order is kept here, unlike in selected_cells: a vector comparison fails if the right
    // rows come in the wrong sequence.
    CoreVector<unsigned> rows;
    s.get_ordered_row_selection(rows);
    return std::vector<unsigned>(rows.begin(), rows.end());
}

std::pair<int, int> cursor(const GuiSpreadsheet& s)
{
    // The pair is (column, row), the order set_cursor_position takes and the reverse of Cells:
    // after set_cursor_position(1, 2) this gives {1, 2}, while the selected cell is {2, 1} in
    // Cells.
    int c = 0, r = 0;
    s.get_cursor_position(c, r);
    return {c, r};
}

std::pair<int, int> anchor(const GuiSpreadsheet& s)
{
    int c = 0, r = 0;
    s.get_anchor_position(c, r);
    return {c, r};
}

TEST_F(GuiSpreadsheetTest, SelectionCases)
{
    struct Case {
        const char* name;
        std::function<void(TestSheet&, SheetEvents&, CountingCell::Counts&)> check;
    };
    // Each check runs on a new sheet of 4 rows by 3 columns, with the raised event names and the
    // cell counters at hand. Cases share nothing, so they can be reordered or extended freely.
    const Case cases[] = {
        {"a cursor moved where no cell is stays", [](TestSheet& s, SheetEvents& e, CountingCell::Counts& n) {
             s.set_cursor_position(1, 2);
             // Entering the cell has raised events already; they are cleared so that the exact
             // comparison below sees what the move to (-1, -1) raises.
             e.names.clear();
             const int left = n.left;
             s.set_cursor_position(-1, -1);
             EXPECT_EQ(n.left, left + 1);
             EXPECT_EQ(e.names, (std::vector<std::string>{GuiEvents::s_spreadsheet_cursor_leave_cell}));
             EXPECT_EQ(cursor(s), std::make_pair(1, 2));
         }},
        {"Ctrl moves the cursor without selecting", [](TestSheet& s, SheetEvents&, CountingCell::Counts&) {
             // Fl::e_state is FLTK's global modifier state, written directly to stand for a held
             // key. It must go back to 0 before the plain move below, or that move would not
             // select either.
             Fl::e_state = FL_CTRL;
             s.set_cursor_position(2, 1);
             Fl::e_state = 0;
             EXPECT_EQ(cursor(s), std::make_pair(2, 1));
             // is_cell_selected takes (row, column) but set_cursor_position (column, row): the
             // cursor at column 2, row 1 is the cell (1, 2) here.
             EXPECT_FALSE(s.is_cell_selected(1, 2));
             s.set_cursor_position(0, 1);
             EXPECT_TRUE(s.is_cell_selected(1, 0));
         }},
        {"Shift keeps the anchor", [](TestSheet& s, SheetEvents&, CountingCell::Counts&) {
             bool changed = false;
             s.set_cursor_position(1, 1, changed);
             EXPECT_EQ(anchor(s), std::make_pair(1, 1));
             Fl::e_state = FL_SHIFT;
             s.set_cursor_position(2, 3, changed);
             EXPECT_EQ(anchor(s), std::make_pair(1, 1));
             Fl::e_state = 0;
             s.set_cursor_position(0, 2, changed);
             EXPECT_EQ(anchor(s), std::make_pair(0, 2));
         }},
        {"the same cell again raises no cursor event", [](TestSheet& s, SheetEvents& e, CountingCell::Counts& n) {
             s.set_full_row_select(true);
             s.set_cursor_position(1, 3);
             // The selection is emptied but the cursor stays at (1, 3). The second call therefore
             // finds the cursor already there and still has a selection to make, which separates
             // the selection event from the enter and leave events.
             s.unselect_all(false);
             e.names.clear();
             const int entered = n.entered;
             s.set_cursor_position(1, 3);
             EXPECT_EQ(n.entered, entered);
             EXPECT_EQ(e.names, (std::vector<std::string>{GuiEvents::s_spreadsheet_selection_changed}));
             EXPECT_EQ(anchor(s), std::make_pair(1, 3));
             EXPECT_TRUE(s.has_full_row_selected(3));  // the full-row rule ran
         }},
        {"select_all without multi-selection", [](TestSheet& s, SheetEvents& e, CountingCell::Counts&) {
             s.enable_multi_selection(false);
             s.select_all();
             EXPECT_TRUE(selected_cells(s).empty());
             EXPECT_TRUE(e.names.empty());
             s.enable_multi_selection(true);
             s.select_all();
             EXPECT_EQ(selected_cells(s).size(), 12u);
             EXPECT_EQ(e.count(GuiEvents::s_spreadsheet_selection_changed), 1);
         }},
        {"the ordered selection", [](TestSheet& s, SheetEvents&, CountingCell::Counts&) {
             // The rows are picked out of order on purpose: the ordered selection gives them as
             // they joined, get_selected_rows in ascending order.
             for (const int row : {3, 1, 2}) s.set_selection_row(row, true);
             EXPECT_EQ(ordered(s), (std::vector<unsigned>{3, 1, 2}));
             CoreVector<unsigned> rows;
             s.get_selected_rows(rows);
             EXPECT_EQ(std::vector<unsigned>(rows.begin(), rows.end()), (std::vector<unsigned>{1, 2, 3}));
             bool changed = false;
             s.set_cursor_position(0, 0, changed);  // selects (0, 0): row 0 joins last
             EXPECT_EQ(ordered(s), (std::vector<unsigned>{3, 1, 2, 0}));
             Fl::e_state = FL_CTRL;
             // With the selection value false, the rectangle below clears cells instead of
             // selecting them. It covers all three columns of rows 0 and 1, so both rows lose
             // their last cell and drop out: {3, 1, 2, 0} becomes {3, 2}.
             s.set_selection_value(false);
             s.do_multiselection(2, 1, changed);  // anchor (0, 0): rows 0 and 1 emptied cell by cell
             Fl::e_state = 0;
             EXPECT_EQ(ordered(s), (std::vector<unsigned>{3, 2}));
         }},
        {"one cell against two", [](TestSheet& s, SheetEvents&, CountingCell::Counts&) {
             s.set_cursor_position(0, 0);
             EXPECT_FALSE(s.is_multi_cell_selected());
             Fl::e_state = FL_SHIFT;
             s.set_cursor_position(1, 0);
             Fl::e_state = 0;
             EXPECT_TRUE(s.is_multi_cell_selected());
         }},
        {"a removed row takes its mask along", [](TestSheet& s, SheetEvents&, CountingCell::Counts&) {
             s.set_cursor_position(1, 3);
             s.set_selection_row(1, true);
             // The pointer is fetched while index 1 still names the row. remove_row takes the row
             // out without deleting it, so the test owns it from then on through the unique_ptr.
             GuiSpreadsheetRow* row = s.get_row(1);
             s.remove_row(1);
             std::unique_ptr<GuiSpreadsheetRow> owned(row);
             // The cursor was in row 3, not in the removed row, yet it is reset. The selection
             // follows its row instead: cell (3, 1) becomes (2, 1), and (3, 1) again once a row is
             // inserted at the top.
             EXPECT_EQ(cursor(s), std::make_pair(-1, -1));
             EXPECT_EQ(selected_cells(s), (Cells{{2, 1}}));
             EXPECT_EQ(ordered(s), (std::vector<unsigned>{2}));
             s.insert_row(0, text_row(s, {"t", "t", "t"}));
             EXPECT_EQ(selected_cells(s), (Cells{{3, 1}}));
             EXPECT_FALSE(s.is_row_selected(0));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSheet& s = sheet();
        // The cells count into this object, so it must outlive them: the sheet is destroyed and
        // the deletions pumped before the loop body ends.
        CountingCell::Counts counts;
        fill(s, 4, 3, &counts);
        SheetEvents events(s);
        c.check(s, events, counts);
        Fl::e_state = 0;
        s.destroy();
        ASSERT_TRUE(pump_deletions());
        // The removal case leaves three of the filled rows in the sheet, 3 x 3 = 9 counted cells;
        // a case that keeps all four has 12. The bound holds for both.
        EXPECT_GE(counts.deleted, 9);
    }
}

TEST_F(GuiSpreadsheetTest, LettersWalkTheMatchingRows)
{
    TestSheet& s = sheet();
    s.add_column("name", true);
    // Rows 0, 2 and 4 start with a or A, so 'a' has several matches and case must be ignored to
    // reach Apricot. The empty text in row 3 must match no letter.
    for (const char* t : {"apple", "Banana", "avocado", "", "Apricot", "cherry"}) s.add_row(text_row(s, {t}), false);
    struct Step {
        std::vector<int> selected;  // rows selected before, all cells (several rows: multi-cell)
        char letter;
        bool taken;
        int row;  // the cursor row after a take
        int first_match;
    };
    // With rows 2 and 5 selected, 'a' goes to row 4, between the two: the search does not start
    // after the last selected row. first_match is still 0 there, since it tells the first match of
    // the whole sheet, and it is filled in even when the letter is not taken.
    const Step steps[] = {
        {{}, 'a', true, 0, 0},
        {{}, 'b', true, 1, 1},
        {{}, 'z', false, -1, -1},
        {{0, 1}, 'a', true, 2, 0},   // past the selection to the next match
        {{2, 5}, 'a', true, 4, 0},
        {{4, 5}, 'a', false, -1, 0}, // nothing after the selection: the caller wraps to the first
        {{4, 5}, 'c', false, -1, 5},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.letter);
        s.unselect_all(true);
        for (const int& r : step.selected) s.set_selection_row(r, true);
        if (step.selected.empty()) s.unselect_all(false);
        int first = -1;
        bool passed = false;
        EXPECT_EQ(s.focus_on_item_startwith(step.letter, first, passed), step.taken);
        EXPECT_EQ(first, step.first_match);
        if (!step.taken) continue;
        EXPECT_EQ(cursor(s), std::make_pair(0, step.row));
        // A take replaces the rows selected before with the single cell under the cursor.
        EXPECT_EQ(selected_cells(s), (Cells{{step.row, 0}}));
    }
}

TEST_F(GuiSpreadsheetTest, RandomSelectionsMatchASetOfCells)
{
    const int rows = 12, columns = 64;
    TestSheet& s = sheet();
    fill(s, rows, columns);
    // The model has two parts: the selected cells, and the rows in the order in which they got
    // their first cell. Every change goes through set_cell or clears both together, otherwise they
    // would drift apart.
    Cells model;
    std::vector<unsigned> order;
    auto set_cell = [&](const int& r, const int& c, const bool& on) {
        // The two bounds enclose the cells of row r, so equal bounds mean an empty row. With {(2,
        // 5), (4, 0)}, row 3 gets (4, 0) twice and is empty; row 2 gets (2, 5) and (4, 0) and is
        // not.
        const bool was_empty = model.lower_bound({r, 0}) == model.lower_bound({r + 1, 0});
        if (on) {
            model.insert({r, c});
            if (was_empty) order.push_back(static_cast<unsigned>(r));
        } else {
            model.erase({r, c});
            const bool empty = model.lower_bound({r, 0}) == model.lower_bound({r + 1, 0});
            // A row that was empty before has no entry in order; without the second test, find
            // would return end() and erasing that is undefined.
            if (empty && !was_empty) order.erase(std::find(order.begin(), order.end(), static_cast<unsigned>(r)));
        }
    };
    // The seed is fixed, so a step number printed by a failure leads to the same operation on the
    // next run.
    std::mt19937 rng(7);
    auto pick = [&](const int& n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    for (int step = 0; step < 3000; ++step) {
        // Rectangles take two of the eight numbers. Select-all takes one and passes three times
        // out of four to the cursor move, so that full selections do not dominate the run.
        const int op = pick(8);
        bool changed = false;
        if (op == 0) {
            const int r = pick(rows);
            const bool on = pick(2) == 0;
            s.set_selection_row(r, on);
            for (int c = 0; c < columns; ++c) set_cell(r, c, on);
        } else if (op == 1) {
            CoreVector<RUzuzVec2<unsigned int>> list;
            model.clear();
            order.clear();
            // The list may be empty, which must clear the selection, and may name a cell twice,
            // which the model takes as once.
            for (int k = pick(5); k > 0; --k) {
                const int r = pick(rows), c = pick(columns);
                list.add(RUzuzVec2<unsigned int>(static_cast<unsigned>(c), static_cast<unsigned>(r)));
                set_cell(r, c, true);
            }
            s.set_selection_cells(list);
        } else if (op == 2 || op == 3) {
            const int r0 = pick(rows), c0 = pick(columns), r1 = pick(rows), c1 = pick(columns);
            const bool value = pick(2) == 0;
            Fl::e_state = FL_CTRL;
            s.set_cursor_position(c0, r0);  // the anchor, without selecting
            s.set_selection_value(value);
            s.do_multiselection(c1, r1, changed);
            Fl::e_state = 0;
            // The corners come in any order, but rows join from top to bottom: from an anchor in
            // row 7 to row 4 they join as 4, 5, 6, 7.
            for (int r = std::min(r0, r1); r <= std::max(r0, r1); ++r)
                for (int c = std::min(c0, c1); c <= std::max(c0, c1); ++c) set_cell(r, c, value);
        } else if (op == 4) {
            s.unselect_all(false);
            model.clear();
            order.clear();
        } else if (op == 5) {
            // Each cell flips by itself, column by column, and this decides the order: a row with
            // only column 0 selected empties and rejoins at the end, one with only column 5
            // selected keeps its place.
            s.invert_selection_rows();
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c) set_cell(r, c, model.count({r, c}) == 0);
        } else if (op == 6 && pick(4) == 0) {
            s.select_all();
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c) set_cell(r, c, true);
        } else {
            const int r = pick(rows), c = pick(columns);
            // Only a cursor that moves selects its cell.
            const bool moves = cursor(s) != std::make_pair(c, r);
            s.set_cursor_position(c, r);
            if (moves) set_cell(r, c, true);
        }
        ASSERT_EQ(selected_cells(s), model) << "step " << step << " op " << op;
        if (!order.empty()) {
            ASSERT_EQ(ordered(s), order) << "step " << step << " op " << op;
        }
        for (int r = 0; r < rows; ++r) {
            const bool any = model.lower_bound({r, 0}) != model.lower_bound({r + 1, 0});
            ASSERT_EQ(s.is_row_selected(r), any);
            // Column 63 is the highest index in use, so it is checked at each step; 64 and -1
            // below lie just outside and must read as not selected.
            ASSERT_EQ(s.is_cell_selected(r, columns - 1), model.count({r, columns - 1}) != 0);
        }
        ASSERT_FALSE(s.is_cell_selected(0, columns));
        ASSERT_FALSE(s.is_cell_selected(0, -1));
    }
}

}  // namespace
