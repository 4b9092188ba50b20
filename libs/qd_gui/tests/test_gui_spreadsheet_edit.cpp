// In-cell editing and the input value edit under an X server: how the
// editor closes (keys, validation, presses inside and outside), where it
// lies, what removing the edited row does, and which cells a typed value
// reaches.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui_spreadsheet_test_support.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/item_views/gui_input_value_edit.h"

namespace {

// Counts the input value edit's calls.
class EditCountingCell : public GuiSpreadsheetCellBasicText {
public:
    EditCountingCell(GuiSpreadsheetRow& row, const char* text, int& count)
        : GuiSpreadsheetCellBasicText(row, text), m_count(&count)
    {
    }
    void on_edit_changed(const int&, const int&) override { ++*m_count; }

private:
    int* m_count;
};

struct EditEvents {
    explicit EditEvents(GuiSpreadsheet& sheet)
    {
        for (const char* name : {GuiEvents::s_spreadsheet_cell_updated, GuiEvents::s_spreadsheet_line_edit_hidden,
                                 GuiEvents::s_spreadsheet_line_edit_changed})
            EventObject::connect(sheet, name, &EditEvents::on_event, this);
    }
    static void on_event(GuiSpreadsheet&, const CoreString& name, void* self)
    {
        static_cast<EditEvents*>(self)->names.push_back(name.get_data());
    }
    std::vector<std::string> names;
};

constexpr const char* k_updated = "EVT_ID_SPREADSHEET_CELL_UPDATED";
constexpr const char* k_hidden = "EVT_ID_SPREADSHEET_LINE_EDIT_HIDDEN";

}  // namespace

class GuiSpreadsheetEditTest : public GuiSpreadsheetTest {
protected:
    TestSheet& grid()
    {
        TestSheet& s = sheet(404, 300);
        s.add_column("a", 150, true, true);
        s.add_column("b", 150, true, true);
        s.add_row(text_row(s, {"one", "two"}), false);
        s.add_row(text_row(s, {"three", "four"}), false);
        s.widget_update();
        return s;
    }
    static std::string text(GuiSpreadsheet& s, const int& c, const int& r)
    {
        return s.get_cell(c, r)->get_text().get_data();
    }
    // Opens the editor over (c, r) the way a cell asks for it.
    static GuiLineEdit* open(GuiSpreadsheet& s, const int& c, const int& r)
    {
        s.get_cell(c, r)->start_edit_content(true);
        return s.get_cell_line_edit();
    }
    static void key(GuiWidget& w, const int& k, const char* event)
    {
        Fl::e_keysym = k;
        w.raise_event(event);
        Fl::e_keysym = 0;
    }
    // A real press and release at window pixels, through the X server.
    void click(const int& x, const int& y)
    {
        ASSERT_TRUE(pump_ticks(1));
        ASSERT_TRUE(point(x, y));
        ASSERT_TRUE(pump_ticks(1));
        ASSERT_TRUE(gui_test_xtest_button(1, true));
        ASSERT_TRUE(gui_test_xtest_button(1, false));
        ASSERT_TRUE(pump_ticks(2));
    }
};

TEST_F(GuiSpreadsheetEditTest, TheEditorClosesByKeyAndValidation)
{
    struct Case {
        const char* name;
        const char* typed;
        std::function<void(GuiLineEdit&)> act;
        const char* after;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {"Escape after typing writes nothing", "new", [](GuiLineEdit& e) { key(e, FL_Escape, GuiEvents::s_key_down); },
         "one", {k_hidden}},
        {"Tab after typing writes nothing", "new", [](GuiLineEdit& e) { key(e, FL_Tab, GuiEvents::s_key_down); },
         "one", {k_hidden}},
        {"another key keeps the editor", "new", [](GuiLineEdit& e) { key(e, 'x', GuiEvents::s_key_down); }, nullptr,
         {}},
        {"Enter after typing writes and closes", "new",
         [](GuiLineEdit& e) {
             Fl::e_keysym = FL_Enter;
             e.process_event(GuiEvents::s_key_down);
             Fl::e_keysym = 0;
         },
         "new", {k_updated, k_hidden}},
        {"an unchanged validation only closes", nullptr,
         [](GuiLineEdit& e) { e.raise_event(GuiEvents::s_line_edit_validate); }, "one", {k_hidden}},
        {"the focus leaving commits a change", "other",
         [](GuiLineEdit& e) { e.raise_event(GuiEvents::s_widget_focus_out); }, "other", {k_updated, k_hidden}},
    };
    show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSheet& s = grid();
        EditEvents events(s);
        GuiLineEdit* editor = open(s, 0, 0);
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(s.is_renaming_cell());
        EXPECT_EQ(std::string(editor->get_text().get_data()), "one");
        if (c.typed) editor->set_text(c.typed, true);
        c.act(*editor);
        EXPECT_EQ(events.names, c.events);
        if (c.after) {
            EXPECT_EQ(s.get_cell_line_edit(), nullptr);
            EXPECT_FALSE(s.is_renaming_cell());
            EXPECT_EQ(text(s, 0, 0), c.after);
        } else {
            EXPECT_EQ(s.get_cell_line_edit(), editor);
        }
        s.destroy();
    }
}

TEST_F(GuiSpreadsheetEditTest, RefusedRequestsAndASecondStart)
{
    show();
    TestSheet& s = grid();
    s.get_cell(1, 0)->set_enable(false);
    EXPECT_EQ(open(s, 1, 0), nullptr);
    s.set_read_only(true);
    EXPECT_EQ(open(s, 0, 0), nullptr);
    s.set_column_can_read_only(0, false);
    GuiLineEdit* editor = open(s, 0, 0);
    ASSERT_NE(editor, nullptr);
    // A second request while editing changes nothing.
    EXPECT_EQ(open(s, 0, 1), editor);
    EXPECT_EQ(s.get_edited_cell(), s.get_cell(0, 0));
    s.destroy();
}

TEST_F(GuiSpreadsheetEditTest, PressesInsideKeepAndOutsideCommit)
{
    show();
    TestSheet& s = grid();
    EditEvents events(s);
    GuiLineEdit* editor = open(s, 0, 0);
    ASSERT_NE(editor, nullptr);
    editor->set_text("typed", true);
    click(editor->get_x() + 5, editor->get_y() + 3);
    EXPECT_EQ(s.get_cell_line_edit(), editor);
    EXPECT_EQ(text(s, 0, 0), "one");
    click(editor->get_x() + 5, s.get_cell_pos_y(1) + 8);
    EXPECT_EQ(s.get_cell_line_edit(), nullptr);
    EXPECT_EQ(text(s, 0, 0), "typed");
    ASSERT_FALSE(events.names.empty());
    EXPECT_EQ(events.names.front(), k_updated);
    s.destroy();
}

TEST_F(GuiSpreadsheetEditTest, TheEditorLiesOverTheCellRightOfTheTreeIndent)
{
    show();
    TestSheet& s = sheet(404, 300);
    s.add_column("name", 150, true, true);
    s.set_tree_mode(true);
    s.add_row(text_row(s, {"top"}), false);
    s.insert_row(1, text_row(s, {"child"}), 0);
    s.expand_all(true);
    s.widget_update();
    struct Case {
        int row, indent;
    };
    for (const Case& c : {Case{0, 18 - 4}, Case{1, 18 + 18 - 4}}) {
        SCOPED_TRACE(c.row);
        GuiLineEdit* editor = open(s, 0, c.row);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->get_x() + editor->get_label_width(), s.get_cell_pos_x(0) + c.indent);
        EXPECT_EQ(editor->get_width() - editor->get_label_width(), s.get_cell_width(0) - c.indent);
        key(*editor, FL_Escape, GuiEvents::s_key_down);
        ASSERT_EQ(s.get_cell_line_edit(), nullptr);
    }
    s.destroy();
}

// Removing what is edited ends the edit first: no commit into a deleted cell.
TEST_F(GuiSpreadsheetEditTest, RemovingTheEditedRowCancelsTheEdit)
{
    struct Case {
        const char* name;
        std::function<void(TestSheet&)> remove;
    };
    const std::vector<Case> cases = {
        {"remove_row", [](TestSheet& s) {
             std::unique_ptr<GuiSpreadsheetRow> row(s.get_row(0));
             s.remove_row(0);
             row->remove_all_data();
         }},
        {"remove_all_data", [](TestSheet& s) { s.remove_all_data(true); }},
        {"the cell replaced", [](TestSheet& s) {
             GuiSpreadsheetRow& row = *s.get_row(0);
             row.set_cell(0, new GuiSpreadsheetCellBasicText(row, "fresh"));
         }},
        {"the sheet destroyed", [](TestSheet& s) { s.destroy(); }},
    };
    show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSheet& s = grid();
        GuiLineEdit* editor = open(s, 0, 0);
        ASSERT_NE(editor, nullptr);
        editor->set_text("late", true);
        EditEvents events(s);
        GuiWidgetHandle sheet_handle(s);
        c.remove(s);
        ASSERT_TRUE(pump_ticks(2));
        if (sheet_handle.get()) {
            EXPECT_EQ(s.get_cell_line_edit(), nullptr);
            EXPECT_FALSE(s.is_renaming_cell());
            EXPECT_TRUE(events.names.empty());
            s.destroy();
        }
    }
}

TEST_F(GuiSpreadsheetEditTest, TheInputValueEditReachesTheEditableSelectedCells)
{
    show();
    int count = 0;
    TestSheet& s = sheet(404, 300);
    s.add_column("a", 100, true, true);
    s.add_column("b", 100, true, true);
    s.set_column_can_read_only(0, false);
    for (int r = 0; r < 3; ++r) {
        GuiSpreadsheetRow& row = *new GuiSpreadsheetRow(s);
        row.add_cell(new EditCountingCell(row, "a", count));
        row.add_cell(new EditCountingCell(row, "b", count));
        s.add_row(row, false);
    }
    s.widget_update();
    CoreVector<RUzuzVec2<unsigned int>> cells;
    for (unsigned r = 0; r < 3; ++r) cells.add(RUzuzVec2<unsigned int>(0, r));
    s.set_selection_cells(cells);
    EditEvents events(s);
    s.update_input_value_edit("7", true);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::string(s.get_input_value_edit().get_data()), "7");

    // A disabled cell and the cells of a read-only column are skipped.
    count = 0;
    cells.add(RUzuzVec2<unsigned int>(1, 0));
    cells.add(RUzuzVec2<unsigned int>(1, 1));
    s.set_selection_cells(cells);
    s.get_cell(0, 2)->set_enable(false);
    s.set_read_only(true);
    s.update_input_value_edit("8", true);
    EXPECT_EQ(count, 2);

    // Without a cell position the field is disabled, writable and in italics.
    s.set_input_value_edit("none", nullptr, -1, -1);
    GuiInputValueEdit& field = s.get_input_value_edit_field();
    EXPECT_FALSE(field.is_enabled());
    EXPECT_FALSE(field.is_read_only());
    EXPECT_EQ(field.get_font().get_style(), GuiFont::STYLE_ITALIC);
    s.set_input_value_edit("b", s.get_cell(1, 0), 1, 0);
    EXPECT_TRUE(field.is_enabled());
    EXPECT_TRUE(field.is_read_only());
    EXPECT_EQ(field.get_font().get_style(), GuiFont::STYLE_NORMAL);
    EXPECT_EQ(field.get_cell(), s.get_cell(1, 0));
    s.set_input_value_edit("a", s.get_cell(0, 0), 0, 0);
    EXPECT_FALSE(field.is_read_only());
    // Moving the cursor clears it.
    s.set_cursor_position(0, 1);
    EXPECT_TRUE(field.get_text().is_empty());
    EXPECT_EQ(field.get_cell(), nullptr);
    s.destroy();
}
