// The input dialog: value texts of numbers, choices and lists, the ways it
// closes (buttons, Return, list validation, Escape) and rows added below a
// text edit.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/keysym.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "qd_gui/browsers/gui_input_dialog.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/fields/gui_label.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/fields/gui_number_edit.h"
#include "qd_gui/item_views/gui_list_view.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_gui/text_editor/gui_text_edit.h"

// Builds real dialogs from value texts and checks what they hold, how they close and how their
// rows are laid out. The access class reaches the dialog's inner widgets; the fixture creates
// dialogs and runs them. Since a modal show blocks, the fixture arms a timer first, and its
// callback waits for the mapped window and then performs the test's step from inside the modal
// loop. A dialog that was shown asks for its own destruction but stays readable until the
// deletions are pumped, so answers are read between those two points.
class GuiInputDialogTestAccess {
public:
    static GuiNumberEdit* number(const GuiInputDialog& d) { return d.m_number_edit; }
    static GuiListButton* choice(const GuiInputDialog& d) { return d.m_list_button; }
    static GuiListView* list(const GuiInputDialog& d) { return d.m_list_view; }
    static GuiLineEdit* line(const GuiInputDialog& d) { return d.m_line_edit; }
    static GuiTextEdit* text(const GuiInputDialog& d) { return d.m_text_edit; }
    // Index 0 is the row made by the constructor; rows from add_widget follow in the order they
    // were added.
    static GuiWidget& control(const GuiInputDialog& d, const unsigned& i) { return *d.m_controls[i]; }
    static GuiWidget& label(const GuiInputDialog& d, const unsigned& i) { return *d.m_labels[i]; }
    static GuiPushButton& button(GuiInputDialog& d, const char* label)
    {
        // Only direct children of the background are searched, and the first push button with an
        // equal label wins. A missing button throws, so the test stops there instead of going on
        // with a null pointer.
        for (GuiWidget* w : d.m_background->get_children())
            if (auto* b = dynamic_cast<GuiPushButton*>(w); b && b->get_label() == CoreString(label)) return *b;
        throw std::runtime_error("no such button");
    }
};

namespace {

using A = GuiInputDialogTestAccess;
using T = GuiInputDialog;

std::string str(const CoreString& s) { return std::string(s.get_data(), s.get_length()); }

class GuiInputDialogTest : public GuiAppTest {
protected:
    // The dialog is created on the heap at (100, 100). A test that shows it leaves the deletion to
    // pump_deletions; one that never shows it must call destroy itself.
    GuiInputDialog* make(const char* value, const T::ValueType& type)
    {
        return new GuiInputDialog(app(), 100, 100, "Input", "Value", value, type);
    }
    // Runs the modal show; once the dialog is shown the step acts on it.
    void run(GuiInputDialog& dialog, std::function<void(GuiInputDialog&)> act)
    {
        m_dialog = &dialog;
        m_act = std::move(act);
        m_acted = false;
        m_waited = 0;
        // Armed before show_modal, which returns only after the dialog has closed; nothing after
        // that call could act on an open dialog.
        app().add_timer(1, &GuiInputDialogTest::tick, this, true);
        dialog.show_modal();
        // A real key can close the dialog after the step has returned, while a tick is still
        // armed. Removing it keeps that tick from running on a dialog that is finished.
        app().remove_timer(&GuiInputDialogTest::tick, this);
        // Stays false when the wait ran out before the window was mapped, so a step that was never
        // run can't pass unnoticed.
        EXPECT_TRUE(m_acted);
        EXPECT_FALSE(dialog.is_shown());
    }

private:
    // The modal window is mapped and has its X window, so real keys reach it.
    static bool mapped()
    {
        Fl_Window* w = Fl::modal() ? Fl::modal() : Fl::first_window();
        return w && w->shown() && w->visible() && fl_xid(w);
    }
    static void tick(void* p)
    {
        auto& self = *static_cast<GuiInputDialogTest*>(p);
        // Being shown is not enough: until the X window exists, a key sent through the X server
        // has nowhere to go, so the step waits for both.
        if (self.m_dialog->is_shown() && mapped()) {
            if (!self.m_acted) {
                self.m_acted = true;
                self.m_act(*self.m_dialog);
            }
            // The step closed the dialog itself, as a raised Ok click does, so the timer is not
            // armed again. After a real key the dialog is still open here and the ticking goes on
            // until the key arrives.
            if (!self.m_dialog->is_shown()) return;
        }
        // The way out of a hang: tick 3001 cancels the dialog, so show_modal returns and the
        // checks in the test fail instead of the run blocking forever.
        if (++self.m_waited > 3000) {
            self.m_dialog->cancel();
            return;
        }
        self.app().add_timer(1, &GuiInputDialogTest::tick, p, true);
    }
    GuiInputDialog* m_dialog = nullptr;
    std::function<void(GuiInputDialog&)> m_act;
    bool m_acted = false;
    int m_waited = 0;
};

TEST_F(GuiInputDialogTest, ValueTextsGiveValuesRangesItemsAndHeights)
{
    // The parts of a value text are split at semicolons. A number takes value, minimum and
    // maximum, and two parts give 0 without a range. For a choice or a list the last part names
    // the selected item: "a;b;c;b" gives the items a, b, c and index 1. The window is 52 higher
    // than its control, so three list items at 20 each give 60 and 112; the empty list text gives
    // 32.
    struct Case {
        const char* value;
        T::ValueType type;
        double number;
        bool range;
        std::vector<std::string> items;
        int selected, control_height, window_height;
    } cases[] = {
        {"0.5;0;1", T::VALUE_TYPE_NUMBER, 0.5, true, {}, -1, 20, 72},
        {"2;5", T::VALUE_TYPE_NUMBER, 0.0, false, {}, -1, 20, 72},
        {"7", T::VALUE_TYPE_NUMBER, 7.0, false, {}, -1, 20, 72},
        {"Low;High;High", T::VALUE_TYPE_CHOICE, 0, false, {"Low", "High"}, 1, 20, 72},
        // No item matches: the list button stays on its first item.
        {"Low;High;Middle", T::VALUE_TYPE_CHOICE, 0, false, {"Low", "High"}, 0, 20, 72},
        {"a;b;c;b", T::VALUE_TYPE_LIST, 0, false, {"a", "b", "c"}, 1, 60, 112},
        {"only", T::VALUE_TYPE_LIST, 0, false, {}, -1, 0, 52},
        {"", T::VALUE_TYPE_LIST, 0, false, {}, -1, 0, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        GuiInputDialog* d = make(c.value, c.type);
        EXPECT_EQ(d->get_height(), c.window_height);
        EXPECT_EQ(A::control(*d, 0).get_height(), c.control_height);
        std::vector<std::string> items;
        if (c.type == T::VALUE_TYPE_NUMBER) {
            GuiNumberEdit& e = *A::number(*d);
            EXPECT_EQ(e.get_value_with_precision(), c.number);
            EXPECT_EQ(e.is_range_enabled(), c.range);
            if (c.range) {
                // Both start at a value outside the expected 0 to 1, so a get_range that wrote
                // nothing would fail the checks.
                double lo = -1, hi = -1;
                e.get_range(lo, hi);
                EXPECT_EQ(lo, 0.0);
                EXPECT_EQ(hi, 1.0);
            }
        } else if (c.type == T::VALUE_TYPE_CHOICE) {
            GuiListButton& b = *A::choice(*d);
            for (unsigned i = 0; i < b.get_item_count(); ++i) items.push_back(str(b.get_item_name(i)));
            EXPECT_EQ(b.get_selected_item_index(), c.selected);
            // A choice answers with the index as text, not the item's name: "Low;High;High" reads
            // as "1".
            EXPECT_EQ(str(d->get_value()), std::to_string(c.selected));
        } else {
            GuiListView& l = *A::list(*d);
            for (unsigned i = 0; i < l.get_item_count(); ++i) items.push_back(str(l.get_item_name(i)));
            EXPECT_EQ(l.get_selected_index(), c.selected);
            // The buttons stay inside the window.
            EXPECT_GE(A::button(*d, "Ok").get_y(), 0);
        }
        EXPECT_EQ(items, c.items);
        // Not accepted: nothing to read.
        CoreString out("stale");
        EXPECT_FALSE(d->get_value(out));
        EXPECT_TRUE(out.is_empty());
        EXPECT_TRUE(d->get_value(c.type).is_empty());
        // This dialog was never shown, so no closing has asked for its destruction.
        d->destroy();
    }
}

TEST_F(GuiInputDialogTest, EachWayOfClosingSetsTheAnswer)
{
    // process_event receives only the event name. The key is put into FLTK's global event state,
    // with the modifiers cleared so that nothing left from an earlier event takes part.
    const auto key_down = [](GuiInputDialog& d, const int& key, const char* event) {
        Fl::e_keysym = key;
        Fl::e_state = 0;
        d.process_event(event);
    };
    struct Case {
        const char* what;
        const char* value;
        T::ValueType type;
        std::function<void(GuiInputDialog&)> act;
        bool ok;
        std::string out;
    } cases[] = {
        {"Ok unchanged", "Low;High;High", T::VALUE_TYPE_CHOICE,
         [](GuiInputDialog& d) { A::button(d, "Ok").raise_event(GuiEvents::s_push_button_click); }, true, "1"},
        {"Cancel", "Low;High;High", T::VALUE_TYPE_CHOICE,
         [](GuiInputDialog& d) { A::button(d, "Cancel").raise_event(GuiEvents::s_push_button_click); }, false, ""},
        {"list validated", "a;b;c;c", T::VALUE_TYPE_LIST,
         [](GuiInputDialog& d) { A::list(d)->raise_event(GuiEvents::s_list_view_validate); }, true, "2"},
        {"Escape", "text", T::VALUE_TYPE_STRING, [&](GuiInputDialog& d) { key_down(d, FL_Escape, GuiEvents::s_key_down); },
         false, ""},
        // An Escape pressed before leaves the last key Escape: a later
        // pointer event must not close the dialog.
        {"stale Escape", "text", T::VALUE_TYPE_STRING,
         [&](GuiInputDialog& d) {
             key_down(d, FL_Escape, GuiEvents::s_mouse_move);
             EXPECT_TRUE(d.is_shown());
             // Ends the modal loop with an accepted answer, which shows that the ignored Escape
             // left the dialog usable.
             A::button(d, "Ok").raise_event(GuiEvents::s_push_button_click);
         },
         true, "text"},
        {"Return unchanged", "text", T::VALUE_TYPE_STRING,
         [](GuiInputDialog&) {
             // Press and release go through the X server, so they are handled by the modal loop
             // after this step has returned.
             gui_test_xtest_key(XK_Return, true);
             gui_test_xtest_key(XK_Return, false);
         },
         true, "text"},
        {"Return after an edit", "text", T::VALUE_TYPE_STRING,
         [](GuiInputDialog& d) {
             A::line(d)->set_text("edited", true);
             gui_test_xtest_key(XK_Return, true);
             gui_test_xtest_key(XK_Return, false);
         },
         true, "edited"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuiInputDialog* d = make(c.value, c.type);
        // Puts the pointer 200 right of and 20 below the dialog's corner. It has to happen before
        // run, which doesn't return until the dialog is closed.
        ASSERT_TRUE(gui_test_warp_pointer(100 + 200, 100 + 20));
        run(*d, c.act);
        EXPECT_EQ(d->is_ok(), c.ok);
        CoreString out("stale");
        // Both forms of get_value must agree. After a refusal the text form also clears the
        // "stale" content.
        EXPECT_EQ(d->get_value(out), c.ok);
        EXPECT_EQ(str(out), c.out);
        EXPECT_EQ(str(d->get_value(c.type)), c.out);
        // The dialog asked for its own destruction.
        EXPECT_TRUE(d->is_destroyed());
        // Here the dialog is really deleted; d must not be used after this line.
        EXPECT_TRUE(pump_deletions());
    }
}

TEST_F(GuiInputDialogTest, RowAddedBelowATextEditKeepsTheEditAbove)
{
    GuiInputDialog* d = make("line one\nline two", T::VALUE_TYPE_TEXT);
    EXPECT_TRUE(d->is_resizable());
    d->add_widget("Name", "abc", T::VALUE_TYPE_STRING);
    d->add_widget("Size", "3;1;5", T::VALUE_TYPE_NUMBER);
    // A text dialog starts at a height of 400, and each added row makes the window 30 higher.
    EXPECT_EQ(d->get_height(), 400 + 30 + 30);
    GuiTextEdit& edit = *A::text(*d);
    // Captures by reference and reads the positions anew at each call, so the same checks serve
    // before and after the resize.
    const auto below_edit = [&] {
        for (unsigned i = 1; i < 3; ++i) {
            EXPECT_GE(A::control(*d, i).get_y(), edit.get_y() + edit.get_height());
            EXPECT_GE(A::label(*d, i).get_y(), edit.get_y() + edit.get_height());
        }
        // Rows are 20 high and must not overlap: row 2 starts at or below the end of row 1 and
        // ends at or above the Ok button.
        EXPECT_GE(A::control(*d, 2).get_y(), A::control(*d, 1).get_y() + 20);
        EXPECT_LE(A::control(*d, 2).get_y() + 20, A::button(*d, "Ok").get_y());
    };
    below_edit();
    // The rows follow the bottom edge as the window grows; the edit takes the room.
    const int edit_height = edit.get_height();
    d->set_size(d->get_x(), d->get_y(), d->get_width(), d->get_height() + 100);
    EXPECT_EQ(edit.get_height(), edit_height + 100);
    below_edit();
    // Labels and controls are aligned on the widest label.
    EXPECT_EQ(A::control(*d, 1).get_x(), A::control(*d, 2).get_x());
    ASSERT_TRUE(gui_test_warp_pointer(100 + 200, 100 + 20));
    run(*d, [](GuiInputDialog& dlg) { A::button(dlg, "Ok").raise_event(GuiEvents::s_push_button_click); });
    // With several rows the type picks the row to read, so the string row and the text row answer
    // separately, and a type with no row gives an empty text.
    EXPECT_EQ(str(d->get_value(T::VALUE_TYPE_STRING)), "abc");
    EXPECT_EQ(str(d->get_value(T::VALUE_TYPE_TEXT)), "line one\nline two");
    EXPECT_EQ(A::number(*d)->get_value_with_precision(), 3.0);
    EXPECT_TRUE(d->get_value(T::VALUE_TYPE_CHOICE).is_empty());
    EXPECT_TRUE(pump_deletions());
}

}  // namespace
