// The log panel: the history it starts from, the messages the drain timer
// brings in logged order, lines and levels of a message with line ends,
// the line limit applied at once from the application's event, the bounded
// queue, "ctrl+l" and "Clear Log", the drain timer gone with the panel, and
// its pixels.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include "log_panel_test_support.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"

namespace {

typedef std::vector<std::string> Lines;

TEST_F(LogPanelTest, StartsWithTheHistoryThenDrainsLaterMessagesInLoggedOrder)
{
    CoreLogCapture logs(CoreLogHandler::LEVEL_INFO);
    CORE_LOG_WARNING("before one\n");
    CORE_LOG_INFO("before two\n");
    ProbeLog& panel = make_log();
    // The history logged before the panel was made is there at once, with no timer run.
    EXPECT_EQ(panel.lines(), (Lines{"before one", "before two"}));
    EXPECT_EQ(panel.level(0), CoreLogHandler::LEVEL_WARNING);
    EXPECT_EQ(panel.level(1), CoreLogHandler::LEVEL_INFO);

    CORE_LOG_ERROR("after one\n");
    CORE_LOG_INFO("after two\n");
    CORE_LOG_INFO("after three\n");
    // Nothing reaches the view outside the timer.
    EXPECT_EQ(panel.lines().size(), 2u);
    // Five is the two history lines and the three logged since.
    ASSERT_TRUE(pump_until([&] { return panel.lines().size() == 5; }));
    EXPECT_EQ(panel.lines(), (Lines{"before one", "before two", "after one", "after two", "after three"}));
    EXPECT_EQ(panel.level(2), CoreLogHandler::LEVEL_ERROR);
    EXPECT_EQ(panel.get_logger().get_queued_count(), 0u);
}

TEST_F(LogPanelTest, AMessageWithLineEndsBecomesSeveralLinesOfItsLevel)
{
    CoreLogCapture logs(CoreLogHandler::LEVEL_INFO);
    ProbeLog& panel = make_log();
    CORE_LOG_WARNING("first\nsecond\n\tthird\n");
    // Drained by hand, so the test does not wait for the timer.
    panel.drain();
    ASSERT_EQ(panel.lines().size(), 3u);
    EXPECT_EQ(panel.line(0), "first");
    EXPECT_EQ(panel.line(1), "second");
    // The text is only searched for, since the expanded tabulation puts blanks of unstated width
    // before it.
    EXPECT_NE(panel.line(2).find("third"), std::string::npos);
    EXPECT_EQ(panel.line(2).find('\t'), std::string::npos);  // tabulations expanded
    for (int i = 0; i < 3; ++i) EXPECT_EQ(panel.level(i), CoreLogHandler::LEVEL_WARNING) << i;
}

TEST_F(LogPanelTest, TheLineLimitEventAppliesAtOnce)
{
    CoreLogCapture logs(CoreLogHandler::LEVEL_INFO);
    app().set_max_log_widget_lines_number(10);
    ProbeLog& panel = make_log();
    for (int i = 1; i <= 6; ++i) CORE_LOG_INFO("line " << i << "\n");
    panel.drain();
    ASSERT_EQ(panel.lines().size(), 6u);
    app().set_max_log_widget_lines_number(3);
    EXPECT_EQ(panel.get_max_lines(), 3u);
    EXPECT_EQ(panel.lines(), (Lines{"line 4", "line 5", "line 6"}));
}

TEST_F(LogPanelTest, TheQueueKeepsNoMoreMessagesThanTheViewShows)
{
    CoreLogCapture logs(CoreLogHandler::LEVEL_INFO);
    app().set_max_log_widget_lines_number(4);
    ProbeLog& panel = make_log();
    for (int i = 1; i <= 50; ++i) CORE_LOG_INFO("m" << i << "\n");
    // No timer runs between the logging and this count, so the 50 messages meet the limit of 4: 46
    // are dropped and m47 to m50 wait.
    EXPECT_EQ(panel.get_logger().get_queued_count(), 4u);
    panel.drain();
    EXPECT_EQ(panel.lines(), (Lines{"m47", "m48", "m49", "m50"}));

    // A bound raised later lets more wait.
    app().set_max_log_widget_lines_number(8);
    // Twenty messages against a limit of 8 leave 8 queued, which shows that the event reached the
    // logger and not only the view.
    for (int i = 1; i <= 20; ++i) CORE_LOG_INFO("n" << i << "\n");
    EXPECT_EQ(panel.get_logger().get_queued_count(), 8u);
}

TEST_F(LogPanelTest, CtrlLAndClearLogEmptyTheViewAndLaterMessagesStillArrive)
{
    CoreLogCapture logs(CoreLogHandler::LEVEL_INFO);
    show();
    ProbeLog& panel = make_log();
    panel.show();
    // Way 0 clears by the keyboard shortcut, way 1 by the popup menu's item; both start and end
    // with an empty view.
    for (const int way : {0, 1}) {
        CORE_LOG_INFO("kept until cleared\n");
        panel.drain();
        ASSERT_EQ(panel.lines().size(), 1u) << way;
        if (way == 0) {
            panel.set_focus();
            ASSERT_TRUE(panel.has_focus());
            // The shortcut is sent while the panel has the focus; a return of 1 means the event
            // was used.
            EXPECT_EQ(send(panel, GuiEvents::s_key_down, FL_CTRL, 'l'), 1);
        } else {
            GuiMenu* menu = new GuiMenu(&panel);  // destroyed below
            panel.add_to_popup_menu(*menu);
            // The action's item and the separator after it.
            ASSERT_EQ(menu->get_items().get_count(), 2u);
            EXPECT_EQ(menu->get_items()[0]->get_name(), "Clear Log");
            EXPECT_TRUE(menu->get_items()[1]->is_separator());
            GuiAction* action = menu->get_items()[0]->get_action();
            ASSERT_NE(action, nullptr);
            EXPECT_EQ(action->get_name(), "clear");
            EXPECT_EQ(action->get_shortcut(), "Ctrl+L");
            action->call(panel);
            menu->destroy();
        }
        EXPECT_TRUE(panel.lines().empty()) << way;
        CORE_LOG_INFO("after clearing\n");
        // Waits on the timer rather than calling drain(), so it also shows that clearing leaves
        // the timer running.
        ASSERT_TRUE(pump_until([&] { return panel.lines().size() == 1; })) << way;
        EXPECT_EQ(panel.line(0), "after clearing");
        // Leaves the view empty for the second way, which expects exactly one line after its
        // drain.
        panel.clear();
    }
}

TEST_F(LogPanelTest, APanelGoneTakesItsLoggerAndTimerWithIt)
{
    CoreLogCapture logs(CoreLogHandler::LEVEL_INFO);
    ProbeLog& panel = make_log();
    panel.destroy();
    // The fixture's pointer would dangle once the deferred deletion runs.
    log = nullptr;
    ASSERT_TRUE(pump_deletions());
    // Logging and the loop's next timers reach nothing freed (AddressSanitizer).
    CORE_LOG_INFO("after the panel\n");
    // A drain timer left behind would have its chance to fire here.
    EXPECT_TRUE(pump_ticks(3));
    EXPECT_TRUE(logs.contains("after the panel"));
}

TEST_F(LogPanelTest, DrawsItsLinesOnTheWindow)
{
    CoreLogCapture logs(CoreLogHandler::LEVEL_INFO);
    show();
    ProbeLog& panel = make_log();
    panel.show();
    for (int i = 0; i < 5; ++i) CORE_LOG_ERROR("XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX\n");
    panel.drain();
    const GuiTestCapture shot = capture("log_panel");
    // Rows of text differ from the empty area below them.
    const uint32_t empty = shot.at(200, 290);
    int inked = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x) inked += shot.at(x, y) != empty;
    // The bound of 100, out of 12000 pixels examined, asks for visible text without fixing its
    // glyphs.
    EXPECT_GT(inked, 100);
}

}  // namespace
