/*
 * Lets spreadsheet tests drive a sheet's inner steps and see the outcome as plain strings,
 * counters and records. The fixture opens a window and makes sheets in it, text_row fills them,
 * and TestSheet::texts reads the rows back. Drawing is checked by passing a RecordingSheetDc where
 * a draw context is expected, and events by attaching a SheetEvents before the action under test.
 * The counters and the event recorder are reached through raw pointers, so they have to outlive
 * the cells and the sheet activity that use them.
 */
#pragma once
// Spreadsheet test support: a sheet that opens its protected steps, rows of
// text cells, a cell that counts its deletion and cursor calls, a drawing
// context that records instead of drawing, and a fixture with a window.

#include <FL/Fl.H>
#include <FL/x.H>

#include <initializer_list>
#include <string>
#include <vector>

#include "gui_test_widgets.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/item_views/gui_spreadsheet.h"
#include "qd_gui/item_views/gui_spreadsheet_cell.h"
#include "qd_gui/testing/gui_test_app.h"

// Makes the listed protected members callable from tests; it overrides nothing, so the behaviour
// under test is the base class's own.
class TestSheet : public GuiSpreadsheet {
public:
    TestSheet(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
        : GuiSpreadsheet(parent, x, y, w, h, nullptr, nullptr)
    {
    }
    using GuiSpreadsheet::autofit;
    using GuiSpreadsheet::do_multiselection;
    using GuiSpreadsheet::drag_resize_columns;
    using GuiSpreadsheet::focus_on_item_startwith;
    using GuiSpreadsheet::get_column_index_under_mouse;
    using GuiSpreadsheet::get_next_page_row_position;
    using GuiSpreadsheet::get_previous_page_row_position;
    using GuiSpreadsheet::get_row_index_under_mouse;
    using GuiSpreadsheet::is_mouse_over_header_column;
    using GuiSpreadsheet::is_mouse_over_header_row;
    using GuiSpreadsheet::set_row_offset_index;
    using GuiSpreadsheet::is_handle_size_column_under_mouse;
    using GuiSpreadsheet::refresh_layout;
    using GuiSpreadsheet::set_cursor_position;
    using GuiSpreadsheet::set_resized_column;
    using GuiSpreadsheet::begin_row_batch;
    using GuiSpreadsheet::end_row_batch;
    // The sheet's rows as texts of cell 0.
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (GuiSpreadsheetRow* row : get_rows()) {
            GuiSpreadsheetCell* cell = row->get_cell(0);
            // A row without a cell 0 yields "-", so the result keeps one entry per row and its
            // indexes match the row indexes.
            out.push_back(cell ? cell->get_text().get_data() : "-");
        }
        return out;
    }
};

// Counts deletions and cursor calls into the given counters.
class CountingCell : public GuiSpreadsheetCellBasicText {
public:
    // Kept outside the cell, because the deletion count has to be readable once the cell is gone.
    struct Counts {
        int deleted = 0, entered = 0, left = 0;
    };
    CountingCell(GuiSpreadsheetRow& row, const char* text, Counts& counts)
        : GuiSpreadsheetCellBasicText(row, text), m_counts(&counts)
    {
    }
    ~CountingCell() override { ++m_counts->deleted; }
    // Neither cursor hook calls the base class, so a cell only counts here and does nothing else
    // on enter or leave.
    void on_cursor_enter(const int&, const int&) override { ++m_counts->entered; }
    void on_cursor_leave(const int&, const int&) override { ++m_counts->left; }

private:
    Counts* m_counts;
};

// A row of text cells (a null text leaves a cell out and ends the row).
inline GuiSpreadsheetRow& text_row(GuiSpreadsheet& sheet, std::initializer_list<const char*> texts)
{
    GuiSpreadsheetRow& row = *new GuiSpreadsheetRow(sheet);
    for (const char* text : texts) {
        // Stops at the first null: {"a", nullptr, "c"} gives a row with the single cell "a".
        if (!text) break;
        row.add_cell(new GuiSpreadsheetCellBasicText(row, text));
    }
    // There is no add_row call here; the row is handed back so the caller can go on with it.
    return row;
}

// Records the rectangles and texts a cell draws.
class RecordingSheetDc : public GuiSpreadsheetDrawContext {
public:
    // One drawing call, with its rectangle as passed in. Colours, justification and the flags are
    // dropped, so tests can't check them through this record.
    struct Op {
        std::string kind, text;
        int x = 0, y = 0, w = 0, h = 0;
    };
    explicit RecordingSheetDc(GuiSpreadsheet& sheet) : GuiSpreadsheetDrawContext(sheet) {}
    void draw_rectf(const int& x, const int& y, const int& w, const int& h, const unsigned char&, const unsigned char&,
                    const unsigned char&) override
    {
        ops.push_back({"rectf", "", x, y, w, h});
    }
    void draw_text(const CoreString& text, const int& x, const int& y, const int& w, const int& h,
                   const unsigned char&, const unsigned char&, const unsigned char&,
                   const GuiWidget::Justify&) override
    {
        ops.push_back({"text", text.get_data(), x, y, w, h});
    }
    bool draw_text_clampable(const CoreString& text, const int& x, const int& y, const int& w, const int& h,
                             const unsigned char&, const unsigned char&, const unsigned char&, const bool&,
                             const bool&, const bool&) override
    {
        ops.push_back({"clampable", text.get_data(), x, y, w, h});
        // The answer is false whatever the text and width, so results don't depend on font
        // metrics.
        return false;
    }
    std::vector<Op> of(const char* kind) const
    {
        std::vector<Op> out;
        // Keeps the drawing order within the kind; kinds are compared by content, so any equal
        // string will do.
        for (const Op& op : ops)
            if (op.kind == kind) out.push_back(op);
        return out;
    }
    std::vector<Op> ops;
};

// Records the spreadsheet events raised on a sheet.
struct SheetEvents {
    explicit SheetEvents(GuiSpreadsheet& sheet)
    {
        // Only these five events are recorded. The connection stores this object's address, so it
        // must not be copied or moved in place of the original while the sheet can still raise
        // them.
        for (const char* name : {GuiEvents::s_spreadsheet_selection_changed, GuiEvents::s_spreadsheet_cursor_leave_cell,
                                 GuiEvents::s_spreadsheet_cursor_enter_cell,
                                 GuiEvents::s_spreadsheet_column_sort_changed, GuiEvents::s_spreadsheet_click})
            EventObject::connect(sheet, name, &SheetEvents::on_event, this);
    }
    static void on_event(GuiSpreadsheet&, const CoreString& name, void* self)
    {
        static_cast<SheetEvents*>(self)->names.push_back(name.get_data());
    }
    int count(const char* name) const
    {
        int n = 0;
        // Compares the text, not the pointer, and counts repeats: two clicks recorded give 2, an
        // event that never came gives 0.
        for (const std::string& s : names) n += s == name ? 1 : 0;
        return n;
    }
    std::vector<std::string> names;
};

class GuiSpreadsheetTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        // FLTK's event state is global to the process, so modifiers set by one test would
        // otherwise reach the next. It is cleared again on the way out.
        Fl::e_state = 0;
        window = new TestWindow(app(), 40, 40, 600, 500);
    }
    void TearDown() override
    {
        Fl::e_state = 0;
        // The window was built on app(), so it goes before the base class tears its part down.
        window->destroy();
        GuiAppTest::TearDown();
    }
    TestSheet& sheet(const int& w = 404, const int& h = 300)
    {
        // A new sheet on each call, all at the window's origin, so a sheet's coordinates can be
        // passed to point() unchanged.
        return *new TestSheet(*window, 0, 0, w, h);
    }
    void show()
    {
        window->show();
        // Pumps events until FLTK reports the window shown and it has a native id; before that,
        // warping the pointer over it would mean little.
        ASSERT_TRUE(pump_until([&] { return window->fl_window()->shown() && fl_xid(window->fl_window()); }));
    }
    // The pointer at (x, y) of the window.
    bool point(const int& x, const int& y) { return gui_test_warp_pointer(window->get_x() + x, window->get_y() + y); }
    TestWindow* window = nullptr;
};
