// The number, file-name, script and expression cells: summaries, dialogs
// and their start paths, the number editor's events and life, and the
// expression cell's variable-edit windows.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "gui_spreadsheet_test_support.h"
#include "qd_gui/browsers/gui_variable_edit_window.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/item_views/gui_spreadsheet_cell_edit.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_vars.h"

// Checked while compiling, so a change that makes either cell copyable stops the build before any
// test runs.
static_assert(!std::is_copy_constructible_v<GuiSpreadsheetCellNumberEdit>, "a copy would share the editor");
static_assert(!std::is_copy_constructible_v<GuiSpreadsheetCellExpressionField>, "a copy would share the windows");

namespace {

// Records the dialog asked for and answers with a given path.
class DialogCell : public GuiSpreadsheetCellFilename {
public:
    DialogCell(GuiSpreadsheetRow& row, const GuiFilenameField::Mode& mode, std::string answer)
        : GuiSpreadsheetCellFilename(row, mode), m_answer(std::move(answer))
    {
    }
    // What the last run_dialog call was given. Both stay empty if the cell never asks for a
    // dialog, which makes the title check fail.
    std::string start, title;

protected:
    // Replaces the real dialog, so the test does not wait for a user. An empty answer plays the
    // part of a cancelled dialog.
    CoreString run_dialog(const CoreString& from, const CoreString& caption) override
    {
        // A std::string must not be assigned a null pointer, so a start path without data is
        // recorded as "".
        start = from.get_data() ? from.get_data() : "";
        title = caption.get_data();
        return m_answer.c_str();
    }

private:
    std::string m_answer;
};

// Tells whether a byte string ends between characters and has no stray bytes. It looks at the
// shape of the sequences: a lead byte followed by the right number of continuation bytes. An empty
// string passes.
bool utf8_whole(const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length: 0xC3 >> 5 is 6, so two bytes. A continuation byte in the
        // lead position, such as 0xA9, matches no pattern, gives 0 and is refused.
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // Catches a character cut off at the end, and has to come before the loop below, which
        // reads up to s[i + n - 1].
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

}  // namespace

class GuiSpreadsheetCellEditTest : public GuiSpreadsheetTest {
protected:
    TestSheet& one_column()
    {
        TestSheet& s = sheet(404, 300);
        s.add_column("a", 200, true, true);
        return s;
    }
    template <class Cell, class... Args>
    Cell& add(TestSheet& s, Args&&... args)
    {
        // The cell goes into its row before the row goes into the sheet, and the update then lays
        // the sheet out with both. The returned reference is good for as long as the row lives, so
        // the tests do not use it after destroy().
        GuiSpreadsheetRow& row = *new GuiSpreadsheetRow(s);
        auto* cell = new Cell(row, std::forward<Args>(args)...);
        row.add_cell(cell);
        s.add_row(row, false);
        s.widget_update();
        return *cell;
    }
};

TEST_F(GuiSpreadsheetCellEditTest, ScriptSummaries)
{
    std::string long_line;
    while (long_line.size() < 1500) long_line += "\xC3\xA9";  // é, two bytes each
    // The string is now 1501 bytes, with two-byte characters starting at 1, 3, and so on up to
    // 1023 and beyond. Cutting at exactly 1024 would keep the first half of the character at 1023.
    long_line = "x" + long_line;                               // so 1024 falls inside a character
    const struct {
        const char* name;
        // The first four lines are joined with two spaces. With fewer than four, the two spaces
        // also follow the last line, so an empty script gives just those. From four lines on the
        // text ends in "...", even if no fifth line follows.
        std::string script, summary;
    } cases[] = {
        {"six lines", "a\nb\nc\nd\ne\nf", "a  b  c  d..."},
        {"four lines", "a\nb\nc\nd", "a  b  c  d..."},
        {"two lines", "one\ntwo", "one  two  "},
        {"one line", "only", "only  "},
        {"empty", "", "  "},
    };
    TestSheet& s = one_column();
    auto& cell = add<GuiSpreadsheetCellScriptField>(s);
    for (const auto& c : cases) {
        cell.set_script(c.script.c_str());
        EXPECT_EQ(std::string(cell.get_text().get_data()), c.summary) << c.name;
        EXPECT_EQ(std::string(cell.get_script().get_data()), c.script) << c.name;
    }
    cell.set_script(long_line.c_str());
    const std::string cut = cell.get_text().get_data();
    EXPECT_LE(cut.size(), 1024u);
    // The lower bound shows that the cut backs up by a few bytes at most and does not drop the
    // long line altogether.
    EXPECT_GE(cut.size(), 1020u);
    EXPECT_TRUE(utf8_whole(cut));
    s.destroy();
}

TEST_F(GuiSpreadsheetCellEditTest, FileNameDialogs)
{
    show();
    OfAttr* pdir = app().get_factory().get_vars().get("PDIR");
    ASSERT_NE(pdir, nullptr);
    // The variable's value is read at run time, so the expected start path follows whatever PDIR
    // holds here. It applies to the folder case, whose cell text is empty; the others start from
    // their own text.
    const std::string pdir_value = pdir->get_string(0).get_data();
    const struct {
        const char* name;
        GuiFilenameField::Mode mode;
        const char* text;
        const char* answer;
        const char* title;
        std::string start;
        // Expected result of pressed_button, and also which text the cell ends up with: the answer
        // if true, the old text if false. Choosing the path already there counts as no change,
        // just as cancelling does.
        bool changed;
    } cases[] = {
        {"a folder, from PDIR", GuiFilenameField::MODE_OPEN_FOLDER, "", "/shots", "Choose Folder", pdir_value, true},
        {"a file to open", GuiFilenameField::MODE_OPEN_FILE, "/a/b.txt", "/a/c.txt", "Open File", "/a/b.txt", true},
        {"a file to save", GuiFilenameField::MODE_SAVE_FILE, "/a/b.txt", "/a/d.txt", "Save File", "/a/b.txt", true},
        {"the same path", GuiFilenameField::MODE_OPEN_FILE, "/a/b.txt", "/a/b.txt", "Open File", "/a/b.txt", false},
        {"cancelled", GuiFilenameField::MODE_OPEN_FILE, "/a/b.txt", "", "Open File", "/a/b.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSheet& s = one_column();
        auto& cell = add<DialogCell>(s, c.mode, c.answer);
        cell.set_text(c.text);
        EXPECT_EQ(cell.pressed_button(), c.changed);
        EXPECT_EQ(cell.title, c.title);
        EXPECT_EQ(cell.start, c.start);
        EXPECT_EQ(std::string(cell.get_text().get_data()), c.changed ? c.answer : c.text);
        s.destroy();
    }
    // Choosing the same path leaves a double click to in-place editing.
    TestSheet& s = one_column();
    auto& cell = add<DialogCell>(s, GuiFilenameField::MODE_OPEN_FILE, "/a/b.txt");
    cell.set_text("/a/b.txt");
    // The cursor is put on the cell before the double click, which is then expected to open the
    // sheet's line editor there.
    s.set_cursor_position(0, 0);
    EXPECT_TRUE(cell.on_double_click());
    EXPECT_NE(s.get_cell_line_edit(), nullptr);
    EXPECT_EQ(cell.get_edit_offset(), 18);
    s.destroy();
}

TEST_F(GuiSpreadsheetCellEditTest, NumberCellReportsEachChangeAndHidesOnFocusOut)
{
    show();
    TestSheet& s = one_column();
    auto& cell = add<GuiSpreadsheetCellNumberEdit>(s);
    CellNumberEdit* edit = cell.get_number_edit();
    ASSERT_NE(edit, nullptr);
    EXPECT_FALSE(edit->is_shown());
    // The handler gets this counter by address, so it has to outlive the connection; the sheet is
    // destroyed while it is still in scope.
    int updates = 0;
    EventObject::connect(s, GuiEvents::s_spreadsheet_cell_updated,
                         +[](GuiSpreadsheet&, const CoreString&, void* n) { ++*static_cast<int*>(n); }, &updates);
    cell.start_edit_content(true);
    EXPECT_TRUE(edit->is_shown());
    EXPECT_TRUE(s.is_renaming_cell());
    EXPECT_EQ(s.get_cell_line_edit(), nullptr);  // the cell edits through its own field
    for (const char* typed : {"5", "9"}) {
        // Enter commits; the field may lose the focus, so the next change opens it again.
        if (!edit->is_shown()) cell.start_edit_content(true);
        ASSERT_TRUE(edit->has_focus());
        edit->set_text(typed, true);
        // FLTK keeps the current key in a global, which is set by hand because no real key event
        // arrives. It is cleared after the call so that later events do not appear to carry Enter.
        Fl::e_keysym = FL_Enter;
        edit->process_event(GuiEvents::s_key_down);
        Fl::e_keysym = 0;
    }
    // Setting the text and pressing Enter together report one update per round; a report from both
    // steps would give 4.
    EXPECT_EQ(updates, 2);
    if (!edit->is_shown()) cell.start_edit_content(true);
    ASSERT_TRUE(edit->is_shown());
    // Losing the focus must hide the field and also end the sheet's renaming state, and the 1 says
    // the event was handled.
    EXPECT_EQ(edit->process_event(GuiEvents::s_widget_focus_out), 1);
    EXPECT_FALSE(edit->is_shown());
    EXPECT_FALSE(s.is_renaming_cell());

    // The editor goes with the cell.
    GuiWidgetHandle handle(*edit);
    {
        // The row is fetched before remove_row, while index 0 still leads to it. After the removal
        // the test owns it: its data is cleared first, then the pointer frees the row at the end
        // of the block.
        std::unique_ptr<GuiSpreadsheetRow> row(s.get_row(0));
        s.remove_row(0);
        row->remove_all_data();
    }
    // The event loop gets two turns before the check, so a widget whose deletion is put off until
    // then still passes. From here on the handle is asked, not the raw pointer, which may no
    // longer point to anything.
    ASSERT_TRUE(pump_ticks(2));
    EXPECT_EQ(handle.get(), nullptr);
    s.destroy();
}

TEST_F(GuiSpreadsheetCellEditTest, ExpressionWindowsOnePerAttributeSetClosedWithTheCell)
{
    show();
    OfVars& vars = app().get_factory().get_vars();
    OfAttr* a = vars.get("PDIR");
    ASSERT_NE(a, nullptr);
    TestSheet& s = one_column();
    auto& cell = add<GuiSpreadsheetCellExpressionField>(s);
    CoreVector<OfAttr*> attrs;
    attrs.add(a);
    cell.set_attrs(attrs, CoreVector<unsigned int>());
    // An empty index list is filled in by the cell: one attribute gives one index, 0. The lookups
    // below use this completed list.
    ASSERT_EQ(cell.get_value_indices().get_count(), 1u);
    EXPECT_EQ(cell.get_value_indices()[0], 0u);
    cell.pressed_button();
    CoreVector<GuiVariableEditWindow*> open = GuiVariableEditWindow::find_windows(attrs, cell.get_value_indices());
    ASSERT_EQ(open.get_count(), 1u);
    GuiVariableEditWindow* window = open[0];
    EXPECT_EQ(std::string(window->get_module_scripting_name().get_data()), "SeExpr");
    EXPECT_EQ(window->get_script(), a->get_expression(0));
    // Opening the window does not count as a focus request, so the 1 expected after the second
    // press can come only from that press.
    EXPECT_EQ(window->get_focus_request_count(), 0u);
    // A second press brings the same window forward.
    cell.pressed_button();
    EXPECT_EQ(GuiVariableEditWindow::find_windows(attrs, cell.get_value_indices()).get_count(), 1u);
    EXPECT_EQ(window->get_focus_request_count(), 1u);

    // The window belongs to the sheet's window, yet closes with the cell.
    GuiWidgetHandle handle(*window);
    {
        // As with the number editor, the row is taken out of the sheet and then freed by the test,
        // which takes the cell with it while the sheet itself stays alive.
        std::unique_ptr<GuiSpreadsheetRow> row(s.get_row(0));
        s.remove_row(0);
        row->remove_all_data();
    }
    ASSERT_TRUE(pump_ticks(2));
    EXPECT_EQ(handle.get(), nullptr);
    EXPECT_TRUE(GuiVariableEditWindow::find_windows(attrs, CoreVector<unsigned int>()).is_empty());
    s.destroy();
}
