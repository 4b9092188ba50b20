// The heads-up-display store and its handle: identifiers mapped to
// positions, shared stores, every call out of range, and the overlay flag
// redrawing only on a change.
#include <gtest/gtest.h>

#include "gui_gl_test_support.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_gui/core/gui_gl_hud.h"

// Exercises GuiGlHudSettings mostly without a window: options are added, then read and written by
// position, by identifier and through a second handle on the same store. Calls with bad positions
// or no store must leave the values as they were. The last test needs a GL widget, as it counts
// the redraws show_overlay causes.
TEST(GuiGlHudSettingsStore, IdentifiersMapToTheirPositionsAndHandlesShareTheStore)
{
    GuiGlHudSettingsData data;
    GuiGlHudSettings hud(data, false);
    const unsigned ids[] = {0, 2, 1, 4, 3, 5};
    // The identifiers are out of order on purpose. Position 2 is the one that is on and has
    // identifier 1, so a lookup that took the identifier for a position would read position 1 and
    // get false.
    for (unsigned i = 0; i < 6; ++i) hud.add_option("item", i == 2, ids[i], "");
    EXPECT_TRUE(hud.get_value_by_id(1));  // position 2
    EXPECT_FALSE(hud.get_value_by_id(2));
    // A copy reads and writes the same store.
    GuiGlHudSettings copy;
    copy = hud;
    // Position 4 has identifier 3, which is how the other handle reads it back.
    copy.set_value(4, true);
    EXPECT_TRUE(hud.get_value_by_id(3));
    // An identifier added again maps to the newer position.
    hud.add_option("again", true, 0, "");
    EXPECT_TRUE(hud.get_value_by_id(0));
    // The repeated identifier did not replace its old entry: the count went from 6 to 7.
    EXPECT_EQ(copy.get_count(), 7u);
}

TEST(GuiGlHudSettingsStore, CallsOutOfRangeAnswerNeutrallyAndChangeNothing)
{
    GuiGlHudSettingsData data;
    GuiGlHudSettings hud(data, false);
    hud.add_option("frame rate", true, 7, "Frames a second");
    hud.add_option("camera", false, 3, "");
    GuiGlHudSettings none;
    CoreLogCapture log(2);
    struct Case {
        const char* what;
        GuiGlHudSettings* handle;
        unsigned position;
    };
    const Case cases[] = {{"past the count", &hud, 2}, {"far past", &hud, 0xffffffffu}, {"no store", &none, 0}};
    for (const Case& c : cases) {
        EXPECT_FALSE(c.handle->get_value(c.position)) << c.what;
        EXPECT_TRUE(c.handle->get_label(c.position).is_empty()) << c.what;
        EXPECT_FALSE(c.handle->get_value_by_id(99)) << c.what;
        // As an int, the far position 0xffffffff turns into -1, so negative positions are met here
        // as well as on the next line.
        c.handle->set_value(int(c.position), true);
        c.handle->set_value(-1, true);
    }
    EXPECT_EQ(none.get_count(), 0u);
    none.add_option("lost", true, 1, "");
    EXPECT_EQ(none.get_count(), 0u);
    EXPECT_TRUE(hud.get_value(0));
    EXPECT_FALSE(hud.get_value(1));
    EXPECT_EQ(hud.get_count(), 2u);
    EXPECT_STREQ(hud.get_label(0).get_data(), "frame rate");
    // Values of another length change nothing; the right length all.
    hud.set_values(CoreVector<bool>{false});
    hud.set_values(CoreVector<bool>{false, true, true});
    EXPECT_TRUE(hud.get_value(0));
    EXPECT_FALSE(hud.get_value(1));
    hud.set_values(CoreVector<bool>{false, true});
    EXPECT_FALSE(hud.get_value(0));
    EXPECT_TRUE(hud.get_value(1));
    // Starts with four values, so a call that left the vector alone would be noticed.
    CoreVector<bool> out{true, true, true, true};
    none.get_values(out);
    EXPECT_EQ(out.get_count(), 0u);
    EXPECT_TRUE(log.contains("99", 2));
}

TEST_F(GuiGlTest, ShowingTheOverlayTwiceRedrawsOnce)
{
    TestGlWidget* widget = new TestGlWidget(*window, 10, 10, 100, 80);
    ASSERT_TRUE(show_and_wait(*widget));
    // Lets the draws from showing the widget settle before they are counted.
    pump_ticks(2);
    const int before = widget->draws;
    widget->show_overlay(true);
    ASSERT_TRUE(pump_until([&] { return widget->draws > before; }));
    const int once = widget->draws;
    widget->show_overlay(true);
    // Gives an unwanted redraw the time to happen before the count is compared.
    pump_ticks(3);
    EXPECT_EQ(widget->draws, once);
    EXPECT_TRUE(widget->is_overlay_visible());
    widget->show_overlay(false);
    EXPECT_TRUE(pump_until([&] { return widget->draws > once; }));
}
