// The warning log window: time stamps and lines, set_message, the ways it
// is dismissed and its button layouts.
#include <gtest/gtest.h>

#include <FL/Enumerations.H>

#include <string>

#include "gui_modal_script_test_support.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_gui/browsers/gui_warning_logger_window.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/testing/gui_test_app.h"

namespace {

using W = GuiWarningLoggerWindow;
// The text with each line's leading stamp ("hh:mm:ss", then the tab the
// view shows as blanks) written "<S>"; a line without one is kept as it is.
std::string stamped(const CoreString& text)
{
    // The walk goes line by line, and the `<=` in the loop lets a final empty line through. For
    // "a\n", size 2, the first pass ends with start at 2, the second handles the empty line after
    // the newline, and start becomes 3. An empty text takes one pass and comes back empty.
    std::string in = str(text), out;
    size_t start = 0;
    while (start <= in.size()) {
        size_t end = in.find('\n', start);
        if (end == std::string::npos) end = in.size();
        const std::string line = in.substr(start, end - start);
        size_t i = 0, groups = 0;
        for (; groups < 3; ++groups) {
            const size_t digits = i;
            while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
            // Each group needs two digits or more, so "100:00:00" counts as a stamp too. The first
            // two groups must also be followed by a colon, which is stepped over here. A break
            // leaves groups below 3, and the line is then copied unchanged.
            if (i - digits < 2 || (groups < 2 && (i >= line.size() || line[i++] != ':'))) break;
        }
        const size_t blanks = i;
        while (groups == 3 && i < line.size() && line[i] == ' ') ++i;
        // Three groups without a blank after them are not taken as a stamp: "01:02:05 a" gives
        // "<S>a", but "01:02:05a" stays. Blanks that begin the message itself are swallowed with
        // those of the tab.
        out += groups == 3 && i > blanks ? "<S>" + line.substr(i) : line;
        if (end < in.size()) out += "\n";
        start = end + 1;
    }
    return out;
}

class GuiWarningLoggerWindowTest : public GuiAppTest {
protected:
    void TearDown() override
    {
        // Tests leave their windows open, so they are destroyed here, before the base class tears
        // down the application.
        for (GuiWindow* w : app().get_top_windows()) w->destroy();
        pump_deletions();
        GuiAppTest::TearDown();
    }
    W& make() { return *new W(app(), 100, 100, "Warnings"); }
};

TEST_F(GuiWarningLoggerWindowTest, TimeStampsFormatHoursMinutesAndSeconds)
{
    // 3725000 ms are 3725 s, that is 3600 + 2 * 60 + 5. Parts of a second are cut off, not
    // rounded, and hours neither wrap at a day nor stop at two digits.
    EXPECT_EQ(str(W::get_time_stamp(3725000)), "01:02:05\t");
    EXPECT_EQ(str(W::get_time_stamp(999)), "00:00:00\t");
    EXPECT_EQ(str(W::get_time_stamp(360000000)), "100:00:00\t");
}

TEST_F(GuiWarningLoggerWindowTest, EachLineStartsWithAStamp)
{
    W& w = make();
    w.append_message("a\nb", CoreLogHandler::LEVEL_WARNING);
    EXPECT_EQ(stamped(w.get_messages()), "<S>a\n<S>b");
    // The text so far has no newline at its end, so this message continues the line of "b" without
    // a stamp of its own.
    w.append_message(" more\n", CoreLogHandler::LEVEL_WARNING);
    w.append_message("c", CoreLogHandler::LEVEL_WARNING);
    // The stamp left by the newline begins the next message's line.
    EXPECT_EQ(stamped(w.get_messages()), "<S>a\n<S>b more\n<S>c");
    w.set_message("fresh", CoreLogHandler::LEVEL_WARNING);
    EXPECT_EQ(stamped(w.get_messages()), "<S>fresh");
}

TEST_F(GuiWarningLoggerWindowTest, KeysCloseOnlyHideHidesAndDismissingDiscards)
{
    EXPECT_STREQ(W::get_style_name(static_cast<W::Style>(2)), "STYLE_UNKNOWN");
    EXPECT_STREQ(W::get_value_name(static_cast<W::Value>(5)), "VALUE_UNKNOWN");
    W& w = make();
    EXPECT_EQ(w.get_value(), -1);
    w.set_style(static_cast<W::Style>(2));
    struct Case {
        const char* what;
        int key;
        bool hide_button;
        int value;
    } cases[] = {{"Escape", FL_Escape, false, W::VALUE_CLOSE},     {"Hide", 0, true, W::VALUE_HIDE},
                 {"Enter", FL_Enter, false, W::VALUE_CLOSE},       {"Hide again", 0, true, W::VALUE_HIDE},
                 {"keypad Enter", FL_KP_Enter, false, W::VALUE_CLOSE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w.show();
        // Without a line in the log, the check for empty messages below would prove nothing.
        w.append_message("x", CoreLogHandler::LEVEL_WARNING);
        // Other keys are taken and change nothing.
        EXPECT_EQ(send_key(w, 'q', "q"), 1);
        EXPECT_TRUE(w.is_shown());
        if (c.hide_button) w.get_hide_button().raise_event(GuiEvents::s_push_button_click);
        else EXPECT_EQ(send_key(w, c.key), 1);
        EXPECT_FALSE(w.is_shown());
        EXPECT_EQ(w.get_value(), c.value);
        EXPECT_TRUE(w.get_messages().is_empty());
    }
}

TEST_F(GuiWarningLoggerWindowTest, ButtonLayoutsByStyle)
{
    W& w = make();
    // A button shown alone stands at this x. With both shown, the hide button keeps it and the
    // close button moves 104 to the left. The 0 in the hide row is never compared.
    const int x = w.get_width() - 112;
    struct Case {
        int style;
        bool close, hide;
        int close_x;
    } cases[] = {{W::STYLE_CLOSE, true, false, x}, {W::STYLE_HIDE, false, true, 0}, {2, true, true, x - 104}};
    w.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        w.set_style(static_cast<W::Style>(c.style));
        EXPECT_EQ(w.get_close_button().is_shown(), c.close);
        EXPECT_EQ(w.get_hide_button().is_shown(), c.hide);
        if (c.close) {
            EXPECT_EQ(w.get_close_button().get_x(), c.close_x);
        }
        if (c.hide) {
            EXPECT_EQ(w.get_hide_button().get_x(), x);
        }
    }
}

}  // namespace
