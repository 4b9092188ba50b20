// Heads-up-display settings: the options window's layout, live preview,
// Cancel and Ok (with the preferences written once, not read back half
// written), the preference round trip, unknown identifiers, and the
// widget's saved settings.
#include <gtest/gtest.h>

#include "gui_gl_test_support.h"
#include "qd_application/app_preferences.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_gui/browsers/gui_gl_hud_options.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_events.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {

// Tests the overlay options window against a GL widget, and follows each setting through the
// widget's store, the application's preferences and the widget's saved settings. The options
// window edits the store directly, so a change shows before Ok; Ok then writes the preferences,
// and their change event leads back to the widget once a test has connected it. The fixture sets
// the category first, because create_pref files the items under it. Clicks are imitated by setting
// a checkbox and then raising its click event.
class GuiGlHudTest : public GuiGlTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, as the widget is built in the window it provides.
        GuiGlTest::SetUp();
        widget = new TestGlWidget(*window, 10, 10, 300, 200);
        data.category = "hud_test_view";
        widget->get_hud_settings().set_data(data, false);
    }
    // Gives positions 0 and 1 the identifiers 7 and 3, both on. Tests read by position with
    // get_value and by identifier with get_value_by_id, so the two numberings must not be mixed
    // up.
    void declare_two()
    {
        GuiGlHudSettings& hud = widget->get_hud_settings();
        hud.add_option("frame rate", true, 7, "Frames drawn each second");
        hud.add_option("camera name", true, 3, "");
    }
    TestGlWidget* widget = nullptr;
    GuiGlHudSettingsData data;
};

}  // namespace

TEST_F(GuiGlHudTest, TheWindowIsAtLeast200WideOrItsWidestCheckboxAnd40)
{
    GuiGlHudOptions* empty = new GuiGlHudOptions(*window, *widget);
    EXPECT_STREQ(empty->get_title().get_data(), "Overlay Options");
    // Guards the case under test: the one checkbox must be narrow enough for the minimum of 200 to
    // decide the width.
    EXPECT_LT(empty->get_show_hud_checkbox()->get_width() + 40, 200);
    EXPECT_EQ(empty->get_width(), 200);
    // The Cancel button keeps 95 from the right edge: 200 - 95 = 105.
    EXPECT_EQ(empty->get_cancel_button()->get_x(), 105);
    EXPECT_EQ(empty->get_ok_button()->get_x(), 5);
    EXPECT_TRUE(empty->get_item_checkboxes().is_empty());
    empty->destroy();

    widget->get_hud_settings().add_option("a rather long heads up display item label", true, 1, "its tip");
    widget->get_hud_settings().add_option("short", false, 2, "");
    // A second window, because the options were added after the first had been built with no item
    // checkboxes.
    GuiGlHudOptions* wide = new GuiGlHudOptions(*window, *widget);
    ASSERT_EQ(wide->get_item_checkboxes().get_count(), 2u);
    GuiCheckbox* item = wide->get_item_checkboxes()[0];
    EXPECT_STREQ(item->get_label().get_data(), "A Rather Long Heads Up Display Item Label");
    EXPECT_STREQ(item->get_tooltip().get_data(), "its tip");
    EXPECT_EQ(item->get_x(), 30);
    // Items start at x 30, so the 40 leaves 10 to the right of the widest one.
    const int width = item->get_width() + 40;
    // Without this the minimum width could win, and the checks below would prove nothing about the
    // label.
    ASSERT_GT(width, 200);
    EXPECT_EQ(wide->get_width(), width);
    EXPECT_EQ(wide->get_cancel_button()->get_x(), width - 95);  // 135 for a window 230 wide
    // Show HUD, gap, two items, gap, the buttons and 5 below them.
    const int show_h = wide->get_show_hud_checkbox()->get_height();
    // With checkboxes 20 high this gives 5 + 20 + 2 + 5 + 2 * 22 + 5 = 81, and a window height of
    // 81 + 22 + 5 = 108.
    EXPECT_EQ(wide->get_ok_button()->get_y(), 5 + show_h + 2 + 5 + 2 * (item->get_height() + 2) + 5);
    EXPECT_EQ(wide->get_height(), wide->get_ok_button()->get_y() + 22 + 5);
    wide->destroy();
}

TEST_F(GuiGlHudTest, EditsShowAtOnceCancelRestoresAndOkWritesPreferencesOnce)
{
    declare_two();
    GuiGlHudSettings& hud = widget->get_hud_settings();
    AppPreferences& preferences = app().get_preferences();
    // Registers both items as preferences; the option's tip becomes the doc text, and the tag is
    // "hud".
    hud.create_pref(preferences);
    EXPECT_TRUE(hud.is_preference_backed());
    ASSERT_NE(preferences.get_item("hud_test_view", "frame rate"), nullptr);
    EXPECT_STREQ(preferences.get_item("hud_test_view", "frame rate")->get_doc().get_data(), "Frames drawn each second");
    EXPECT_STREQ(preferences.get_item("hud_test_view", "frame rate")->get_tag().get_data(), "hud");
    // From here on a changed preference reaches the widget, so the writes made by Ok below come
    // back to it as notices.
    EventObject::connect(app(), AppPreferences::s_event_changed, &GuiGlWidget::on_hud_pref_change, widget);
    widget->show_overlay(true);
    ASSERT_TRUE(show_and_wait(*widget));

    GuiGlHudOptions* options = new GuiGlHudOptions(*window, *widget);
    GuiCheckButton* buddy = new GuiCheckButton(*window, 10, 250, 80, 20, "HUD");
    buddy->set_value(true);
    // The buddy is a check button outside the window that has to agree with Show HUD: still on
    // after Cancel, off after Ok.
    options->set_buddy(buddy);
    options->show_modal();
    GuiCheckbox* frame_rate = options->get_item_checkboxes()[0];
    GuiCheckbox* camera = options->get_item_checkboxes()[1];
    EXPECT_TRUE(frame_rate->get_value());
    EXPECT_TRUE(options->get_show_hud_checkbox()->get_value());

    // Unticking shows at once.
    const int draws = widget->draws;
    frame_rate->set_value(false);
    frame_rate->raise_event(GuiEvents::s_checkbox_click);
    EXPECT_FALSE(hud.get_value(0));
    EXPECT_TRUE(pump_until([&] { return widget->draws > draws; }));
    options->get_show_hud_checkbox()->set_value(false);
    options->get_show_hud_checkbox()->raise_event(GuiEvents::s_checkbox_click);
    EXPECT_FALSE(widget->is_overlay_visible());

    // Cancel puts back the items and the overlay.
    options->get_cancel_button()->raise_event(GuiEvents::s_push_button_click);
    EXPECT_TRUE(hud.get_value(0));
    EXPECT_TRUE(hud.get_value(1));
    EXPECT_TRUE(widget->is_overlay_visible());
    EXPECT_TRUE(buddy->get_value());
    EXPECT_FALSE(options->is_shown());
    // The live edits went to the store alone, so there is nothing to undo in the preferences.
    EXPECT_TRUE(preferences.get_bool_value("hud_test_view", "frame rate"));

    // Ok writes both items; the change notices in between read nothing back.
    options->show_modal();
    frame_rate->set_value(false);
    frame_rate->raise_event(GuiEvents::s_checkbox_click);
    camera->set_value(false);
    camera->raise_event(GuiEvents::s_checkbox_click);
    options->get_show_hud_checkbox()->set_value(false);
    options->get_show_hud_checkbox()->raise_event(GuiEvents::s_checkbox_click);
    // Writing "frame rate" raises a change notice while the stored "camera name" is still true. A
    // widget that read everything back at that point would turn the camera item on again, and Ok
    // would then save the wrong value.
    options->get_ok_button()->raise_event(GuiEvents::s_push_button_click);
    EXPECT_FALSE(preferences.get_bool_value("hud_test_view", "frame rate"));
    EXPECT_FALSE(preferences.get_bool_value("hud_test_view", "camera name"));
    EXPECT_FALSE(hud.get_value(0));
    EXPECT_FALSE(hud.get_value(1));
    EXPECT_FALSE(buddy->get_value());
    EXPECT_FALSE(options->is_shown());

    // A change made elsewhere is read by the widget.
    preferences.set_bool_value("hud_test_view", "camera name", true);
    EXPECT_TRUE(hud.get_value(1));
    EventObject::disconnect(app(), AppPreferences::s_event_changed, &GuiGlWidget::on_hud_pref_change, widget);
    options->destroy();
}

TEST_F(GuiGlHudTest, PreferencesRoundTripAndUnknownIdentifiersReadFalse)
{
    declare_two();
    GuiGlHudSettings& hud = widget->get_hud_settings();
    AppPreferences& preferences = app().get_preferences();
    hud.create_pref(preferences);
    hud.set_value(0, false);
    hud.set_value(1, true);
    hud.save_pref(preferences);
    // The store is set to the opposite of what was saved, {true, false} against {false, true}, so
    // a load that did nothing would fail at both positions.
    hud.set_values(CoreVector<bool>{true, false});
    hud.load_pref(preferences);
    EXPECT_FALSE(hud.get_value(0));
    EXPECT_TRUE(hud.get_value(1));
    EXPECT_FALSE(hud.get_value_by_id(7));
    EXPECT_TRUE(hud.get_value_by_id(3));

    // The capture has to exist before the lookup, since an unknown identifier is reported in the
    // log with its number.
    CoreLogCapture log(2);
    EXPECT_FALSE(hud.get_value_by_id(99));
    EXPECT_TRUE(log.contains("99", 2));
    // Indices past the count read false and set nothing.
    hud.set_value(5, true);
    EXPECT_FALSE(hud.get_value(5));
    EXPECT_EQ(hud.get_count(), 2u);
    // A handle that was never given a store counts no options and reads false.
    GuiGlHudSettings none;
    EXPECT_EQ(none.get_count(), 0u);
    EXPECT_FALSE(none.get_value_by_id(3));
}

TEST_F(GuiGlHudTest, TheOverlayAndTheItemsAreSavedWithTheWidgetUnlessPreferenceBacked)
{
    declare_two();
    widget->show_overlay(true);
    widget->get_hud_settings().set_value(1, false);
    ParserGroup saved;
    widget->save_settings(saved);
    ParserEntry* overlay = saved.get_entry("show_overlay");
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->get_bool(0));
    ParserEntry* group = saved.get_entry("head_up_display");
    ASSERT_NE(group, nullptr);
    ASSERT_TRUE(group->is_value_group(0));
    ParserGroup* items = group->get_group(0);
    // Entries are named after the options with the spaces turned into underscores, so "frame rate"
    // is saved as "frame_rate".
    ASSERT_NE(items->get_entry("frame_rate"), nullptr);
    EXPECT_TRUE(items->get_entry("frame_rate")->get_bool(0));
    EXPECT_FALSE(items->get_entry("camera_name")->get_bool(0));

    TestGlWidget* other = new TestGlWidget(*window, 10, 10, 50, 50);
    GuiGlHudSettingsData other_data;
    other->get_hud_settings().set_data(other_data, false);
    // The defaults are the reverse of the saved values, false against true here and true against
    // false for the next, so the checks after the load can't pass by chance.
    other->get_hud_settings().add_option("frame rate", false, 7, "");
    other->get_hud_settings().add_option("camera name", true, 3, "");
    other->load_settings(saved);
    EXPECT_TRUE(other->is_overlay_visible());
    EXPECT_TRUE(other->get_hud_settings().get_value(0));
    EXPECT_FALSE(other->get_hud_settings().get_value(1));

    // Preference-backed items stay out of the widget's settings.
    other->get_hud_settings().create_pref(app().get_preferences());
    ParserGroup backed;
    other->save_settings(backed);
    EXPECT_NE(backed.get_entry("show_overlay"), nullptr);
    EXPECT_EQ(backed.get_entry("head_up_display"), nullptr);
    other->destroy();
}
