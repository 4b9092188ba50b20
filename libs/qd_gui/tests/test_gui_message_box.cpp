// The message box: buttons and answers of every style, the keys, a box
// closed by other means, the apply-all bit, the icon and the layout of
// messages, labels and lists.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <functional>
#include <string>
#include <vector>

#include "qd_appcore/app_dialog.h"
#include "qd_gui/browsers/gui_message_box.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/item_views/gui_list_view.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_gui/text_editor/gui_text_edit.h"

// Drives the real modal loop and reads the box's own widgets to check what the user would get. A
// test makes a box with a style, and run() arms a timer and then blocks in show(). The timer keeps
// firing tick() until the box is shown, and the test's action then runs from inside that loop and
// has to close the box. Once show() returns, run() hands back the box's answer as a plain integer.
// Layout tests skip run() and compare sizes straight after a setter, without showing the box. Each
// test ends its boxes with destroy().
class GuiMessageBoxTestAccess {
public:
    static std::vector<std::string> labels(const GuiMessageBox& box)
    {
        std::vector<std::string> out;
        // Index 0 is the rightmost button, so the labels come out right to left, for example "No"
        // before "Yes".
        for (int i = 0; i < box.m_button_count; ++i) out.push_back(box.m_buttons[unsigned(i)]->get_label().get_data());
        return out;
    }
    static GuiPushButton& button(const GuiMessageBox& box, const unsigned& i) { return *box.m_buttons[i]; }
    static int default_value(const GuiMessageBox& box) { return box.m_default_value; }
    static GuiCheckbox& apply_all(const GuiMessageBox& box) { return *box.m_apply_all; }
    static GuiTextEdit& view(const GuiMessageBox& box) { return *box.m_message_view; }
    static GuiListView& list(const GuiMessageBox& box) { return *box.m_list; }
    static const GuiIcon& icon(const GuiMessageBox& box) { return box.get_icon(); }
};

namespace {

using A = GuiMessageBoxTestAccess;

// Runs the box's modal show while a timer waits for it to be shown and then
// acts on it once.
class GuiMessageBoxTest : public GuiAppTest {
protected:
    GuiMessageBox* make(const int& style, const char* message = "Proceed?")
    {
        auto* box = new GuiMessageBox(app(), 100, 100, "Question", message);
        box->set_style(style);
        return box;
    }
    // The action must close the box, by a key, a click or hide(). tick() does not arm itself again
    // after acting, so an action that leaves the box open would keep show() from returning.
    int run(GuiMessageBox& box, std::function<void(GuiMessageBox&)> act)
    {
        m_box = &box;
        m_act = std::move(act);
        m_acted = false;
        m_waited = 0;
        // Armed before show(), because show() does not return until the box is closed and nothing
        // after it could act on the open box.
        app().add_timer(1, &GuiMessageBoxTest::tick, this, true);
        box.show();
        // Drops a tick that is still pending if the box closed before the action ran, so it cannot
        // fire later into another run. In that case m_acted is still false and the check below
        // fails.
        app().remove_timer(&GuiMessageBoxTest::tick, this);
        EXPECT_TRUE(m_acted);
        return box.get_value().get_value();
    }
    static void key(GuiMessageBox& box, const int& k)
    {
        // FLTK keeps the current key and modifier state in globals, so these are set first and the
        // box finds them while it handles the event. The expected 1 means the box takes the key,
        // and that holds for keys it gives no answer to, such as 'x'.
        Fl::e_keysym = k;
        Fl::e_state = 0;
        EXPECT_EQ(box.process_event(GuiEvents::s_key_down), 1);
    }

private:
    static void tick(void* p)
    {
        auto& self = *static_cast<GuiMessageBoxTest*>(p);
        if (self.m_box->is_shown()) {
            self.m_acted = true;
            self.m_act(*self.m_box);
            return;
        }
        // Gives up on the 3001st tick that finds the box not shown. Hiding it is meant to let
        // run() end with a failed check instead of polling forever.
        if (++self.m_waited > 3000) {
            self.m_box->hide();
            return;
        }
        self.app().add_timer(1, &GuiMessageBoxTest::tick, p, true);
    }
    GuiMessageBox* m_box = nullptr;
    std::function<void(GuiMessageBox&)> m_act;
    bool m_acted = false;
    int m_waited = 0;
};

// FLTK's key codes for Escape, Enter and the keypad's Enter: 0xff1b, 0xff0d and 0xff8d.
constexpr int k_escape = 65307, k_return = 65293, k_keypad_enter = 65421;

TEST_F(GuiMessageBoxTest, EveryStyleHasItsButtonsDefaultAndKeyAnswers)
{
    // One row per button style. The enter column always equals the default answer, while escape
    // gives Cancel where that button is present and otherwise Ignore, No or Ok.
    struct Case {
        int style;
        std::vector<std::string> labels;  // right to left
        int default_value, escape, enter;
    } cases[] = {
        {AppDialog::STYLE_OK, {"Ok"}, AppDialog::VALUE_OK, AppDialog::VALUE_OK, AppDialog::VALUE_OK},
        {AppDialog::STYLE_OK_CANCEL, {"Cancel", "Ok"}, AppDialog::VALUE_OK, AppDialog::VALUE_CANCEL,
         AppDialog::VALUE_OK},
        {AppDialog::STYLE_ABORT_RETRY_IGNORE, {"Ignore", "Retry", "Abort"}, AppDialog::VALUE_RETRY,
         AppDialog::VALUE_IGNORE, AppDialog::VALUE_RETRY},
        {AppDialog::STYLE_YES_NO_CANCEL, {"Cancel", "No", "Yes"}, AppDialog::VALUE_YES, AppDialog::VALUE_CANCEL,
         AppDialog::VALUE_YES},
        {AppDialog::STYLE_YES_NO, {"No", "Yes"}, AppDialog::VALUE_YES, AppDialog::VALUE_NO, AppDialog::VALUE_YES},
        {AppDialog::STYLE_RETRY_CANCEL, {"Cancel", "Retry"}, AppDialog::VALUE_RETRY, AppDialog::VALUE_CANCEL,
         AppDialog::VALUE_RETRY},
        {AppDialog::STYLE_OK_APPLY_CANCEL, {"Ok"}, AppDialog::VALUE_OK, AppDialog::VALUE_OK, AppDialog::VALUE_OK},
    };
    // Each style is tried plain, with the apply-all bit and with the error bit, which makes 21
    // boxes. The extra bits must not change the buttons, the default or the key answers.
    for (const Case& c : cases)
        for (const int added : {0, int(AppDialog::STYLE_APPLY_ALL), int(AppDialog::STYLE_ERROR)}) {
            const int style = c.style | added;
            SCOPED_TRACE(std::string(AppDialog::get_style_name(c.style)) + " + " + AppDialog::get_style_name(added));
            GuiMessageBox* box = make(style);
            EXPECT_EQ(A::labels(*box), c.labels);
            EXPECT_EQ(A::default_value(*box), c.default_value);
            EXPECT_EQ(box->is_widget_visible(A::apply_all(*box)), added == AppDialog::STYLE_APPLY_ALL);
            // Buttons stand right to left from the window's right edge.
            int right = box->get_width();
            for (unsigned i = 0; i < c.labels.size(); ++i) {
                const GuiPushButton& b = A::button(*box, i);
                // Each button ends 12 pixels before the left edge of its right neighbour, or
                // before the window edge for the first one. In a window 336 wide, a 96-pixel
                // button would stand at x 228, and the next would have to end at 216.
                EXPECT_EQ(b.get_x() + b.get_width() + 12, right);
                right = b.get_x();
            }
            // Keys never add the apply-all bit, even when it is ticked.
            A::apply_all(*box).set_value(true);
            EXPECT_EQ(run(*box, [](GuiMessageBox& b) { key(b, k_escape); }), c.escape);
            EXPECT_EQ(run(*box, [](GuiMessageBox& b) { key(b, k_return); }), c.enter);
            EXPECT_EQ(run(*box, [](GuiMessageBox& b) { key(b, k_keypad_enter); }), c.enter);
            // Another key leaves the box open; closing it then answers as Escape.
            EXPECT_EQ(run(*box,
                          [](GuiMessageBox& b) {
                              key(b, 'x');
                              EXPECT_TRUE(b.is_shown());
                              // The same box has already answered three times, so -1 here also
                              // shows that an old answer is gone once the box is shown again.
                              EXPECT_EQ(b.get_value().get_value(), -1);
                              b.hide();
                          }),
                      c.escape);
            box->destroy();
        }
}

TEST_F(GuiMessageBoxTest, ButtonsAnswerTheirBitsWithApplyAllWhenTicked)
{
    struct Case {
        int style;
        // Counted from the right: 1 is Yes in a Yes/No box and 2 is Abort in Abort/Retry/Ignore.
        // The first row gives the ticked Yes as the number 160, which pins the numeric value as
        // well as the combining of bits.
        unsigned button;
        bool ticked;
        int answer;
    } cases[] = {
        {AppDialog::STYLE_YES_NO | AppDialog::STYLE_APPLY_ALL, 1, true, 160},
        {AppDialog::STYLE_YES_NO | AppDialog::STYLE_APPLY_ALL, 0, true, AppDialog::VALUE_NO | AppDialog::VALUE_ALL},
        {AppDialog::STYLE_YES_NO | AppDialog::STYLE_APPLY_ALL, 1, false, AppDialog::VALUE_YES},
        {AppDialog::STYLE_ABORT_RETRY_IGNORE, 2, false, AppDialog::VALUE_ABORT},
        {AppDialog::STYLE_OK_CANCEL, 0, false, AppDialog::VALUE_CANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        GuiMessageBox* box = make(c.style);
        A::apply_all(*box).set_value(c.ticked);
        const unsigned i = c.button;
        EXPECT_EQ(run(*box, [i](GuiMessageBox& b) { A::button(b, i).raise_event(GuiEvents::s_push_button_click); }),
                  c.answer);
        box->destroy();
    }
    // The default answer ticks the box exactly when it holds the all bit.
    GuiMessageBox* box = make(AppDialog::STYLE_YES_NO | AppDialog::STYLE_APPLY_ALL);
    box->set_default_value(AppDialog::no_all());
    EXPECT_TRUE(A::apply_all(*box).get_value());
    box->set_default_value(AppDialog::no());
    EXPECT_FALSE(A::apply_all(*box).get_value());
    box->destroy();
}

TEST_F(GuiMessageBoxTest, IconAndMinimumWidthFollowTheStyle)
{
    GuiMessageBox* box = make(AppDialog::STYLE_OK, "x");
    // Icons are compared by address, so the box has to return the shared resource object itself. A
    // copy with the same picture would fail.
    EXPECT_EQ(&A::icon(*box), &GuiResource::mb_info_iconrc());
    EXPECT_EQ(box->get_width(), 336);
    box->set_style(AppDialog::STYLE_OK | AppDialog::STYLE_APPLY_ALL);
    EXPECT_NE(&A::icon(*box), &GuiResource::mb_info_iconrc());
    EXPECT_NE(A::icon(*box).get_image(ImageIcon::IMAGE_ICON_SIZE_32), nullptr);
    EXPECT_GE(box->get_width(), 336);
    const GuiIcon* question = &A::icon(*box);
    // An error: its own icon and the width of its button style.
    for (const int buttons : {int(AppDialog::STYLE_OK), int(AppDialog::STYLE_YES_NO)}) {
        box->set_style(buttons | AppDialog::STYLE_ERROR);
        EXPECT_NE(&A::icon(*box), &GuiResource::mb_info_iconrc());
        EXPECT_NE(&A::icon(*box), question);
        EXPECT_NE(A::icon(*box).get_image(ImageIcon::IMAGE_ICON_SIZE_32), nullptr);
        // The one-letter message keeps the text from deciding the width. 232 is a minimum and not
        // the sum of the buttons: two of 96 with three gaps of 12 would need only 228.
        EXPECT_EQ(box->get_width(), buttons == AppDialog::STYLE_OK ? 336 : 232);
    }
    box->set_style(AppDialog::STYLE_YES_NO);
    EXPECT_EQ(box->get_width(), 232);
    box->destroy();
}

TEST_F(GuiMessageBoxTest, MessageLayout)
{
    GuiMessageBox* box = make(AppDialog::STYLE_OK);
    // Fetched once and used after every set_message(), so the box must keep the same text view for
    // its whole life.
    GuiTextEdit& view = A::view(*box);
    struct Case {
        const char* message;
        int lines;
    } cases[] = {{"one", 1}, {"one\n", 1}, {"one\n\n", 2}, {"one\ntwo", 2}};
    // One trailing newline adds no line, but a second one does: "one\n" counts 1 and "one\n\n"
    // counts 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        box->set_message(c.message);
        EXPECT_EQ(view.get_lines_count(), c.lines);
        const int t = c.lines * view.get_text_line_height();
        EXPECT_EQ(view.get_height(), t + 18);
        // Text lower than 16 pixels still gets 16. With a line height of 14, one line gives a view
        // of 32 and a box of 90, and two lines give 46 and 102.
        EXPECT_EQ(box->get_height(), std::max(t, 16) + 74);
    }
    // A line wider than 800 pixels: an 800-pixel text area and room for a scroll bar.
    box->set_message(CoreString(std::string(400, 'W').c_str()));
    const int t = view.get_text_line_height();
    EXPECT_EQ(view.get_height(), t + 18 + 18);
    const GuiImage* small = GuiResource::mb_info_iconrc().get_image(ImageIcon::IMAGE_ICON_SIZE_16);
    // The width is built on the 16-pixel icon image, so an image 16 wide gives 864.
    EXPECT_EQ(box->get_width(), 800 + int(small->get_width()) + 48);
    box->destroy();
}

TEST_F(GuiMessageBoxTest, LongCustomLabelsWidenButtonsAndWindow)
{
    GuiMessageBox* box = make(AppDialog::STYLE_YES_NO_CANCEL, "x");
    const std::string long_label(60, 'M');
    box->set_custom_button1_label(long_label.c_str());
    box->set_custom_button2_label(long_label.c_str());
    box->set_custom_button3_label("");
    EXPECT_EQ(A::labels(*box), (std::vector<std::string>{long_label, long_label, "Yes"}));
    int sum = 0;
    for (unsigned i = 0; i < 3; ++i) {
        const GuiPushButton& b = A::button(*box, i);
        EXPECT_GE(b.get_x(), 0);
        sum += b.get_width() + 12;
        if (i < 2) EXPECT_GT(b.get_width(), 96);
        else EXPECT_EQ(b.get_width(), 96);
    }
    // Each button brings the gap on its right, and the last 12 is the margin left of the leftmost
    // one. Widths of 500, 500 and 96 would give a sum of 1132 and a window of 1144.
    EXPECT_EQ(box->get_width(), sum + 12);
    box->destroy();
}

TEST_F(GuiMessageBoxTest, ListShowsOnlyAfterALayoutCall)
{
    GuiMessageBox* box = make(AppDialog::STYLE_OK_CANCEL);
    const int height = box->get_height();
    CoreVector<CoreString> strings;
    strings.add("a.txt");
    strings.add("b.txt");
    // Fills the list only: the rows are there at once, but the list stays hidden and the box keeps
    // its height.
    box->set_list(strings);
    EXPECT_EQ(A::list(*box).get_item_count(), 2u);
    EXPECT_FALSE(box->is_widget_visible(A::list(*box)));
    EXPECT_EQ(box->get_height(), height);
    const int list_height = A::list(*box).get_height();
    // The text does not change; the call is made for the layout it runs, which shows the list
    // below the message and adds the list's height, as measured beforehand, to the box.
    box->set_message(box->get_message());
    EXPECT_TRUE(box->is_widget_visible(A::list(*box)));
    EXPECT_EQ(box->get_height(), height + list_height);
    const GuiTextEdit& view = A::view(*box);
    EXPECT_EQ(A::list(*box).get_y(), view.get_y() + view.get_height());
    box->destroy();
}

}  // namespace
