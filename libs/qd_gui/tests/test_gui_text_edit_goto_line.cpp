// The go-to-line window: its label taken at construction, the line typed
// and confirmed (clamped into the text), and Cancel and Escape leaving the
// cursor where it was; the window destroys itself in every case.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <string>

#include "gui_text_edit_test_support.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/text_editor/gui_text_edit_goto_line_window.h"

namespace {

class GuiTextEditGotoLineTest : public GuiTextEditFixture {
protected:
    void SetUp() override
    {
        GuiTextEditFixture::SetUp();
        std::string text;
        for (int i = 0; i < 120; ++i) text += (i ? "\nline " : "line ") + std::to_string(i);
        edit->set_text(text.c_str());
        edit->cursor_line() = 50, edit->cursor_column() = 2;
        // The key symbol is global FLTK state, so a key set by an earlier test would otherwise
        // still be there.
        Fl::e_keysym = 0;
    }
    GuiTextEditGotoLineWindow* open()
    {
        auto* window = new GuiTextEditGotoLineWindow(app(), *edit, 200, 200);  // destroys itself
        window->show_modal();
        return window;
    }
};

TEST_F(GuiTextEditGotoLineTest, LabelAndConfirmedLines)
{
    struct Case {
        const char* typed;
        int line;
    };
    const Case cases[] = {{"1", 0}, {"37", 36}, {"0", 0}, {"-5", 0}, {"1000", 119}, {"abc", 0}};
    for (const Case& c : cases) {
        GuiTextEditGotoLineWindow* window = open();
        EXPECT_EQ(str(window->get_line_field().get_label()), "Line (1 - 120)");
        window->get_line_field().set_text(c.typed, false);
        window->get_ok_button().raise_event(GuiEvents::s_push_button_click);
        EXPECT_EQ(edit->cursor_line(), c.line) << c.typed;
        EXPECT_EQ(edit->cursor_column(), 0) << c.typed;
        // The window is asked before pump_deletions() runs, and its pointer is not used after
        // that.
        EXPECT_TRUE(window->is_destroyed());
        ASSERT_TRUE(pump_deletions());
    }
}

TEST_F(GuiTextEditGotoLineTest, CancelAndEscapeLeaveTheCursor)
{
    GuiTextEditGotoLineWindow* window = open();
    edit->append("\nmore", CoreLogHandler::LEVEL_INFO);  // the label keeps the count it was made with
    EXPECT_EQ(str(window->get_line_field().get_label()), "Line (1 - 120)");
    window->get_line_field().set_text("3", false);
    window->get_cancel_button().raise_event(GuiEvents::s_push_button_click);
    EXPECT_TRUE(window->is_destroyed());
    // This also holds the append above to leaving the cursor alone.
    EXPECT_EQ(edit->cursor_line(), 50);
    ASSERT_TRUE(pump_deletions());

    window = open();
    window->get_line_field().set_text("3", false);
    // process_event() is given only the event's name, so the key travels through FLTK's global and
    // is cleared right after the call.
    Fl::e_keysym = FL_Escape;
    window->process_event(GuiEvents::s_key_down);
    Fl::e_keysym = 0;
    EXPECT_TRUE(window->is_destroyed());
    EXPECT_EQ(edit->cursor_line(), 50);
    EXPECT_EQ(edit->cursor_column(), 2);
    ASSERT_TRUE(pump_deletions());
}

}  // namespace
