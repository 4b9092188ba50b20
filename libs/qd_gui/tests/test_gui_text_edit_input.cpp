// The text editor's input through process_event with FLTK's event state
// set: typing, Backspace to the tab stop, Enter's indent, Home, the
// preferred column, Ctrl+L, Ctrl+Z runs, Tab and Shift+Tab on blocks, the
// middle click and paste on a read-only editor, the wheel, the focus loss
// and the order of the raised events.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <string>
#include <vector>

#include "gui_text_edit_test_support.h"

namespace {

using Lines = std::vector<std::string>;

class GuiTextEditInputTest : public GuiTextEditFixture {
protected:
    void SetUp() override
    {
        GuiTextEditFixture::SetUp();
        show();
        edit->set_focus();
        ASSERT_TRUE(edit->has_focus());
    }
    int key(const int& code, const char* text = "", const int& state = 0)
    {
        Fl::e_keysym = code;
        Fl::e_state = state;
        Fl::e_text = const_cast<char*>(text);
        Fl::e_length = static_cast<int>(std::string(text).size());
        Fl::e_clicks = 0;
        return edit->process_event(GuiEvents::s_key_down);
    }
    void type(const std::string& text)
    {
        for (const char c : text) {
            const char one[2] = {c, 0};
            key(static_cast<unsigned char>(c), one);
        }
    }
    void at(const int& line, const int& column)
    {
        edit->cursor_line() = line, edit->cursor_column() = column, edit->selection_column() = -1;
    }
};

TEST_F(GuiTextEditInputTest, TypingPlacesAMissingCursorFirst)
{
    edit->set_text("abc\ndef");
    at(1, 2);
    edit->deselect_all();
    type("x");
    EXPECT_EQ(lines(), (Lines{"xabc", "def"}));
    EXPECT_EQ(edit->cursor_column(), 1);
    // The order of the raised events of one typed character.
    log.clear();
    type("y");
    EXPECT_EQ(log.names, (std::vector<std::string>{GuiEvents::s_text_edit_modified,
                                                   GuiEvents::s_text_edit_cursor_changed,
                                                   GuiEvents::s_text_edit_changed}));
}

TEST_F(GuiTextEditInputTest, BackspaceEnterAndHome)
{
    struct Case {
        const char* text;
        int column;
        Lines after;
        int cursor;
    };
    const Case backspaces[] = {{"      x", 6, {"    x"}, 4}, {"    x", 4, {"x"}, 0}, {"ab", 2, {"a"}, 1}};
    for (const Case& c : backspaces) {
        edit->set_text(c.text);
        at(0, c.column);
        EXPECT_EQ(key(FL_BackSpace), 1);
        EXPECT_EQ(lines(), c.after) << c.text;
        EXPECT_EQ(edit->cursor_column(), c.cursor) << c.text;
    }
    edit->set_text("ab\ncd");
    at(1, 0);
    key(FL_BackSpace);
    EXPECT_EQ(lines(), (Lines{"abcd"}));
    EXPECT_EQ(edit->cursor_column(), 2);

    edit->set_text("    a");
    at(0, 2);
    key(FL_Enter);
    EXPECT_EQ(lines(), (Lines{"  ", "      a"}));
    EXPECT_EQ(edit->cursor_line(), 1);
    EXPECT_EQ(edit->cursor_column(), 4);

    edit->set_text("   abc");
    at(0, 5);
    key(FL_Home);
    EXPECT_EQ(edit->cursor_column(), 3);
    key(FL_Home);
    EXPECT_EQ(edit->cursor_column(), 0);
    key(FL_Home);
    EXPECT_EQ(edit->cursor_column(), 3);
}

// Right, Left and Delete on a last line ending in a lead byte that
// announces more bytes than are left: the cursor stays within the line and
// Delete removes the one byte there is.
TEST_F(GuiTextEditInputTest, KeysStepWithinALineEndingInACutCharacter)
{
    for (const char* last : {"\xf0", "\xf8", "\xfc"}) {
        SCOPED_TRACE(int(static_cast<unsigned char>(last[0])));
        const std::string text = std::string("ab") + last;
        edit->set_text(CoreString(text.c_str()));
        at(0, 2);
        key(FL_Right);
        EXPECT_EQ(edit->cursor_line(), 0);
        EXPECT_EQ(edit->cursor_column(), 3);
        key(FL_Left);
        EXPECT_EQ(edit->cursor_column(), 2);
        key(FL_Right);
        key(FL_Left);
        EXPECT_EQ(edit->cursor_column(), 2);
        key(FL_Delete);
        EXPECT_EQ(lines(), (Lines{"ab"}));
        EXPECT_EQ(edit->cursor_column(), 2);
    }
}

TEST_F(GuiTextEditInputTest, VerticalMovesKeepThePreferredColumn)
{
    edit->set_text("0123456789\nabc\n0123456789");
    at(0, 0);
    for (int i = 0; i < 7; ++i) key(FL_Right);
    EXPECT_EQ(edit->cursor_column(), 7);
    key(FL_Down);
    EXPECT_EQ(edit->cursor_line(), 1);
    EXPECT_EQ(edit->cursor_column(), 3);
    key(FL_Down);
    EXPECT_EQ(edit->cursor_line(), 2);
    EXPECT_EQ(edit->cursor_column(), 7);
    key(FL_Down);  // the last line: its end
    EXPECT_EQ(edit->cursor_column(), 10);
    key(FL_Right);  // stays on the last line
    EXPECT_EQ(edit->cursor_line(), 2);
    key(FL_End, "", FL_CTRL);
    key(FL_Home, "", FL_CTRL);
    EXPECT_EQ(edit->cursor_line(), 0);
    EXPECT_EQ(edit->cursor_column(), 0);
    key(FL_Right, "", FL_SHIFT), key(FL_Right, "", FL_SHIFT);
    EXPECT_EQ(str(edit->get_text_selected()), "01");
}

TEST_F(GuiTextEditInputTest, CtrlLAndCtrlZ)
{
    edit->set_text("l0\nl1\nl2\nl3\nl4\nl5");
    edit->cursor_line() = 2, edit->cursor_column() = 1, edit->selection_line() = 4, edit->selection_column() = 0;
    EXPECT_EQ(key('l', "", FL_CTRL), 1);
    EXPECT_EQ(lines(), (Lines{"l0", "l1", "l4", "l5"}));
    key('z', "", FL_CTRL);
    EXPECT_EQ(lines(), (Lines{"l0", "l1", "l2", "l3", "l4", "l5"}));

    edit->set_text("");
    at(0, 0);
    type("word");
    key(FL_Enter);
    EXPECT_EQ(lines(), (Lines{"word", ""}));
    key('z', "", FL_CTRL);
    EXPECT_EQ(lines(), (Lines{"word"}));
    key('z', "", FL_CTRL);
    EXPECT_EQ(lines(), (Lines{""}));
    key('z', "", FL_CTRL | FL_SHIFT);
    EXPECT_EQ(lines(), (Lines{"word"}));
}

TEST_F(GuiTextEditInputTest, TabAndShiftTabOnBlocks)
{
    edit->set_text("a\n  b\nc\nd");
    edit->cursor_line() = 0, edit->cursor_column() = 1, edit->selection_line() = 3, edit->selection_column() = 0;
    key(FL_Tab);
    EXPECT_EQ(lines(), (Lines{"    a", "      b", "    c", "d"}));  // not the line the selection ends at column 0
    EXPECT_EQ(edit->cursor_column(), 0);
    key(FL_Tab, "", FL_SHIFT);
    key(FL_Tab, "", FL_SHIFT);
    EXPECT_EQ(lines(), (Lines{"a", "b", "c", "d"}));
    edit->on_edit_undo();  // the second Shift+Tab alone
    EXPECT_EQ(lines(), (Lines{"a", "  b", "c", "d"}));
    // Without a selection: to the next tab stop.
    edit->set_text("ab");
    at(0, 1);
    key(FL_Tab);
    EXPECT_EQ(lines(), (Lines{"a   b"}));
    EXPECT_EQ(edit->cursor_column(), 4);
}

TEST_F(GuiTextEditInputTest, ReadOnlyRefusesAndTheWheel)
{
    edit->set_text("abc");
    edit->set_read_only(true);
    at(0, 1);
    point(edit->get_x() + 20, edit->get_y() + 5);
    Fl::e_keysym = FL_Button + FL_MIDDLE_MOUSE;
    Fl::e_state = FL_BUTTON2;
    edit->process_event(GuiEvents::s_mouse_down);
    Fl::e_text = const_cast<char*>("zz");
    Fl::e_length = 2;
    edit->process_event(GuiEvents::s_paste);  // the base's: nothing inserted
    type("q");
    key(FL_BackSpace);
    EXPECT_EQ(lines(), (Lines{"abc"}));
    EXPECT_EQ(edit->undo_count(), 0u);
    edit->set_read_only(false);

    // All lines fit: the wheel does nothing; with Ctrl it zooms.
    Fl::e_state = 0;
    Fl::e_dy = 1;
    EXPECT_EQ(edit->process_event(GuiEvents::s_mouse_wheel), 0);
    Fl::e_state = FL_CTRL;
    Fl::e_dy = -1;
    EXPECT_EQ(edit->process_event(GuiEvents::s_mouse_wheel), 1);
    EXPECT_EQ(edit->get_font_size(), 13);
    Fl::e_state = 0;
}

TEST_F(GuiTextEditInputTest, FocusLossValidatesAfterAnEdit)
{
    edit->set_text("a");
    at(0, 1);
    type("b");
    log.clear();
    log.listen(*edit, {GuiEvents::s_text_edit_validate});
    edit->process_event(GuiEvents::s_widget_focus_out);
    EXPECT_EQ(log.count(GuiEvents::s_text_edit_validate), 1);
    edit->reset_is_text_modified();
    edit->process_event(GuiEvents::s_widget_focus_out);
    EXPECT_EQ(log.count(GuiEvents::s_text_edit_validate), 1);
}

}  // namespace
