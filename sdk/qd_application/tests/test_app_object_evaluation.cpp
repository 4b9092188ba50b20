// The application's evaluation state (current time, minimum evaluation
// time, the stop flag and its event) and the preferences the node graph
// and the image view follow, with their events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qd_application/app_object.h"

namespace {

// Checks the evaluation values and the preferences of an AppObject together with the events that
// their changes raise. The callback on_event appends each event to a list of strings passed as its
// data, so the tests compare exact order and count. It treats event data, where there is some, as
// an AppItemPreferences, so it suits only events that carry such an item or nothing. Writing a
// value that is already set must raise nothing.
void on_event(EventObject&, const EventObject::EventInfo& info, void* data)
{
    std::string text = info.get_name().get_data();
    if (info.get_data()) text += std::string(" ") + static_cast<AppItemPreferences*>(info.get_data())->get_name().get_data();
    static_cast<std::vector<std::string>*>(data)->push_back(text);
}

TEST(AppObjectEvaluation, TimesAndTheStopFlagWithItsEvent)
{
    AppObject app;
    EXPECT_EQ(app.get_minimum_eval_time(), 500u);
    EXPECT_EQ(app.get_current_time(), 0.0);
    EXPECT_FALSE(app.must_stop_evaluation());
    app.set_minimum_eval_time(40);
    app.set_current_time(1.25);
    EXPECT_EQ(app.get_minimum_eval_time(), 40u);
    EXPECT_EQ(app.get_current_time(), 1.25);

    std::vector<std::string> heard;
    EventObject::connect(app, AppObject::s_event_evaluation_interrupted, &on_event, &heard);
    app.set_must_stop_evaluation(false);  // already off: no event
    app.set_must_stop_evaluation(true);
    EXPECT_TRUE(app.must_stop_evaluation());
    app.set_must_stop_evaluation(true);  // already on: no second event
    app.set_must_stop_evaluation(false);
    EXPECT_FALSE(app.must_stop_evaluation());
    app.set_must_stop_evaluation(true);
    // Only a change from off to on is announced. The calls above are off, on, on, off, on; the
    // second and the last turn the flag on, which makes two entries. Turning it off is silent.
    EXPECT_EQ(heard, (std::vector<std::string>{"EVT_ID_APPLICATION_EVALUATION_INTERRUPTED",
                                               "EVT_ID_APPLICATION_EVALUATION_INTERRUPTED"}));
}

TEST(AppObjectEvaluation, NodeGraphAndImageViewPreferencesRaiseTheirEvents)
{
    AppObject app;
    AppPreferences& prefs = app.get_preferences();
    AppCategoryPreferences* nodal = prefs.get_category("nodal_view");
    ASSERT_NE(nodal, nullptr);
    // Existence is asserted first, so that a false or 0 read below is known to come from an item
    // that is really there.
    ASSERT_TRUE(nodal->item_exists("smooth_transitions"));
    ASSERT_TRUE(nodal->item_exists("default_node_state"));
    ASSERT_TRUE(nodal->item_exists("node_autozoom"));
    EXPECT_TRUE(nodal->get_bool_value("smooth_transitions"));
    EXPECT_EQ(nodal->get_long_value("default_node_state"), 0);
    EXPECT_FALSE(nodal->get_bool_value("node_autozoom"));

    std::vector<std::string> heard;
    // The three events go to one list, so the order between the general event and the specific one
    // is checked too.
    for (const char* name : {AppPreferences::s_event_changed, AppPreferences::s_event_image_view_hud_changed,
                             AppPreferences::s_event_default_node_state_changed})
        EventObject::connect(app, name, &on_event, &heard);
    const std::string changed = "EVT_ID_APPLICATION_PREFERENCES_CHANGED ";
    // The image view declares its heads-up display options itself.
    prefs.add_bool("image_view", "Show Pixel Info", true, nullptr, nullptr, "hud");
    // The events are the full list expected for one change, in order: the general change event
    // first, then the specific one for items that have it. A row with a single entry also states
    // that no specific event is raised.
    struct Case {
        const char* category;
        const char* item;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"nodal_view", "default_node_state",
         {changed + "default_node_state", "EVT_ID_APPLICATION_DEFAULT_NODE_STATE_CHANGED default_node_state"}},
        {"nodal_view", "smooth_transitions", {changed + "smooth_transitions"}},
        {"nodal_view", "node_autozoom", {changed + "node_autozoom"}},
        {"image_view", "Show Pixel Info",
         {changed + "Show Pixel Info", "EVT_ID_APPLICATION_IMAGE_VIEW_HUD_CHANGED Show Pixel Info"}},
        {"user_interface", "input_unit_mode", {changed + "input_unit_mode"}},
    };
    for (const Case& c : cases) {
        heard.clear();
        AppItemPreferences* item = prefs.get_item(c.category, c.item);
        ASSERT_NE(item, nullptr) << c.item;
        // Picks a text that differs from the current one, since writing an equal value would raise
        // nothing. An item at "0", such as default_node_state, is set to "1"; an item with another
        // text is set to "0".
        ASSERT_TRUE(item->set_value_from_text(item->get_value_text() == "0" ? "1" : "0")) << c.item;
        EXPECT_EQ(heard, c.events) << c.item;
        heard.clear();
        // The call still returns true: the result says that the text was accepted, not that the
        // value changed.
        ASSERT_TRUE(item->set_value_from_text(item->get_value_text()));  // unchanged: no event
        EXPECT_TRUE(heard.empty()) << c.item;
    }
}

}  // namespace
