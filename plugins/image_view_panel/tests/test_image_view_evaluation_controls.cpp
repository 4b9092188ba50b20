// The view's evaluation controls: automatic evaluation and the forced
// refresh against the history entry on display and a hidden view, the
// minimum quality raised and lowered during a render, the sampling quality
// edited live and released, and the limited-region button.

#include "image_view_history_test_support.h"
#include "qd_gui/core/gui_button.h"
#include "qd_of/of_attr.h"

namespace {
// Works the view's controls against an image that records each request, with its first and last
// level and whether it has a region, and counts the stops. Tests clear the recorded requests
// before a step and check them right after it, without pumping, because the controls ask or stop
// within the call. The pixels are checked after finished(), so a test covers both what was asked
// and what was rendered. Several tests start from a paused view, where a change to the image waits
// for a control.
class ImageViewEvaluationControlsTest : public ImageViewHistoryTest {
protected:
    // A finished render, automatic evaluation off and the image changed since.
    void finished_then_paused()
    {
        view->set_image(image);
        ASSERT_TRUE(finished());
        view->on_auto_evaluation(false);
        // Comes after automatic evaluation is off, so that the change stays unrendered. Clearing
        // the requests last drops the one of the finished render.
        image->dirty_image();
        image->requests.clear();
    }
};
} // namespace

TEST_F(ImageViewEvaluationControlsTest, AutomaticEvaluationWaitsForTheLiveEntryWhileAHistoryImageIsShown)
{
    finished_then_paused();
    add_listed_entry("old");
    drawn_list();
    // Index 0 is the live render, index 1 the entry just added.
    H::history_list(*view).select_item_index(1);
    ASSERT_TRUE(view->is_showing_history_entry());
    // The setting is accepted, but with a history image on display it asks for nothing yet.
    EXPECT_TRUE(view->on_auto_evaluation(true));
    EXPECT_TRUE(image->requests.empty());
    EXPECT_FALSE(view->is_rendering());
    EXPECT_TRUE(view->is_live_display_off());
    // "render (Latest)" at the top is the live render: out of date, rendered again.
    H::history_list(*view).select_item_index(0);
    // Selecting the live entry issues the request that was held back, up to the full level.
    ASSERT_EQ(image->requests.size(), 1u);
    EXPECT_EQ(image->requests[0].last, 4);
    ASSERT_TRUE(finished());
    EXPECT_FALSE(image->is_image_dirty(4, false));
}

TEST_F(ImageViewEvaluationControlsTest, AutomaticEvaluationOffStopsAndOnWhileHiddenDefers)
{
    RenderGate gate(*image, 2);
    view->set_image(image);
    ASSERT_TRUE(pump_until([&] { return gate.reached(); }));
    view->on_auto_evaluation(false);
    // The render is held at level 2 and the gate isn't opened: switching off ends it in mid-level,
    // and the view reports ready with what it has.
    EXPECT_FALSE(image->is_computing(view));
    EXPECT_FALSE(view->is_rendering());
    EXPECT_EQ(view->get_status_widget().get_state(), ImageViewStatusWidget::STATE_READY);
    EXPECT_TRUE(view->is_live_display_off());
    EXPECT_TRUE(view->check_tool_allowed(false));

    image->requests.clear();
    view->hide();
    view->on_auto_evaluation(true);
    EXPECT_TRUE(view->is_evaluation_deferred());
    EXPECT_TRUE(image->requests.empty());
    // The live display comes back with the setting, although the evaluation itself still waits for
    // the view to be shown.
    EXPECT_FALSE(view->is_live_display_off());
    view->show();
    // One request, not one for the setting and another for the showing.
    EXPECT_EQ(image->requests.size(), 1u);
    ASSERT_TRUE(finished());
    EXPECT_FALSE(image->is_image_dirty(4, false));
}

TEST_F(ImageViewEvaluationControlsTest, ARefreshEvaluatesOnceOnTheLiveEntryAndOnlyForgetsTheRequestOnAHistoryImage)
{
    view->on_auto_evaluation(false);
    view->set_image(image);
    EXPECT_TRUE(view->is_evaluation_waiting());
    EXPECT_TRUE(image->requests.empty());
    view->refresh();
    ASSERT_EQ(image->requests.size(), 1u);
    // The forced mark lasts for this render and is gone once it has finished; automatic evaluation
    // stays off throughout.
    EXPECT_TRUE(view->is_forced_evaluation());
    EXPECT_TRUE(view->is_rendering());
    ASSERT_TRUE(finished());
    EXPECT_FALSE(view->is_forced_evaluation());
    EXPECT_FALSE(image->is_image_dirty(4, false));
    ASSERT_TRUE(pump_until([&] { return display().get_current_quality() == 4; }));

    add_listed_entry("old");
    drawn_list();
    H::history_list(*view).select_item_index(1);
    ASSERT_TRUE(view->is_showing_history_entry());
    image->dirty_image();
    image->requests.clear();
    // Raised by hand so that the check after refresh() can tell a cleared flag from one that was
    // down all along.
    H::forced(*view) = true;
    view->refresh();
    EXPECT_FALSE(view->is_forced_evaluation());
    EXPECT_TRUE(image->requests.empty());
    EXPECT_FALSE(view->is_rendering());
}

TEST_F(ImageViewEvaluationControlsTest, RaisingTheMinimumQualityPastAnUncomputedLevelRestartsFromItLoweringNever)
{
    GuiListButton& qualities = H::min_quality_list(*view);
    {
        ASSERT_TRUE(pump_ticks(3));  // the display's first layout
        RenderGate gate(*image, 1);
        view->set_image(image);
        ASSERT_TRUE(pump_until([&] { return gate.reached(); }));
        // Level 1 is the one being held, so a minimum of 2 skips a level that isn't there yet.
        ASSERT_TRUE(image->is_image_dirty(1, false));
        image->requests.clear();
        const int stops = image->stops;
        qualities.select_item_index(2);
        EXPECT_EQ(ImageViewTestAccess::min_quality(*view), 2);
        // The running render is stopped once and replaced by a request for levels 2 to 4, rather
        // than left to work through level 1.
        EXPECT_EQ(image->stops, stops + 1);
        ASSERT_EQ(image->requests.size(), 1u);
        EXPECT_EQ(image->requests[0].first, 2);
        EXPECT_EQ(image->requests[0].last, 4);
        EXPECT_FALSE(image->requests[0].region);
    }
    ASSERT_TRUE(finished());
    // Still dirty after the finish: the restart really left level 1 out.
    EXPECT_TRUE(image->is_image_dirty(1, false));
    EXPECT_FALSE(image->is_image_dirty(2, false));
    EXPECT_FALSE(image->is_image_dirty(4, false));

    // Lowering it during a render leaves the render alone.
    RecordingImage& other = *make_image("other");
    RenderGate held(other, 3);
    view->set_image(&other);
    ASSERT_TRUE(pump_until([&] { return held.reached(); }));
    ASSERT_EQ(other.requests.size(), 1u);
    // The minimum of 2 set above carries over to the next image.
    EXPECT_EQ(other.requests[0].first, 2);
    other.requests.clear();
    const int stops = other.stops;
    qualities.select_item_index(0);
    EXPECT_EQ(ImageViewTestAccess::min_quality(*view), 0);
    // The setting changes, yet there is no stop and no new request: the levels in progress already
    // satisfy a lower minimum.
    EXPECT_EQ(other.stops, stops);
    EXPECT_TRUE(other.requests.empty());
    EXPECT_TRUE(other.is_computing(view));
}

TEST_F(ImageViewEvaluationControlsTest, TheRestartOfARaisedMinimumKeepsAForcedRefreshAndADisabledRegionOut)
{
    // Paused, a region drawn, then switched off.
    view->on_auto_evaluation(false);
    view->set_image(image);
    display().set_limited_region(RUzuzVec4<float>(0.25f, 0.25f, 0.5f, 0.5f));
    view->set_limited_region_enabled(true, false);
    view->set_limited_region_enabled(false, false);
    // With automatic evaluation off, drawing and switching the region ask for nothing, so the
    // refresh below makes the first request.
    ASSERT_TRUE(image->requests.empty());

    RenderGate gate(*image, 1);
    view->refresh();
    ASSERT_TRUE(pump_until([&] { return gate.reached(); }));
    image->requests.clear();
    H::min_quality_list(*view).select_item_index(3);
    ASSERT_EQ(image->requests.size(), 1u);
    EXPECT_EQ(image->requests[0].first, 3);
    // The restart must not pick up the region merely because one is drawn; it is switched off.
    EXPECT_FALSE(image->requests[0].region);
    // The restart keeps the mark, so the render goes on although automatic evaluation is off.
    EXPECT_TRUE(view->is_forced_evaluation());
    gate.open();
    ASSERT_TRUE(finished());
    ImageHandle full = image->get_image(4, false, nullptr);
    ASSERT_FALSE(full.is_empty());
    // With the region the window would have been (24, 16, 48, 32).
    EXPECT_EQ(full->get_data_window(), RUzuzVec4<int>(0, 0, 96, 64));
}

TEST_F(ImageViewEvaluationControlsTest, DraggingTheSamplingQualityEditsInPlaceAndTheReleaseRecordsOneCommand)
{
    view->set_image(image);
    ASSERT_TRUE(finished());
    GuiNumberField& field = H::sampling_quality(*view);
    ASSERT_TRUE(field.is_enabled());
    OfAttr& quality = *image->get_object()->get_attribute("sampling_quality");
    const unsigned steps = app().get_command_manager().get_history().get_count();
    // Read before the drag, as the undo must return here and not to the last dragged value, 0.75.
    const double before = quality.get_double(0);
    for (const double value : {0.25, 0.5, 0.75}) {
        field.set_value(value);
        // The value and its event are separate steps: set_value fills the field, and the event
        // makes the view write the attribute.
        field.raise_event("EVT_ID_NUMBER_FIELD_VALUE_CHANGING");
        EXPECT_EQ(quality.get_double(0), value);
    }
    // Three edits reached the attribute but none became a command; the release below adds the one
    // that can be undone.
    EXPECT_EQ(app().get_command_manager().get_history().get_count(), steps);
    field.set_value(0.8);
    field.raise_event("EVT_ID_NUMBER_FIELD_VALUE_CHANGED");
    EXPECT_EQ(quality.get_double(0), 0.8);
    EXPECT_EQ(app().get_command_manager().get_history().get_count(), steps + 1);
    ASSERT_TRUE(finished());
    // The undo goes back to the value before the drag.
    app().get_command_manager().undo();
    EXPECT_EQ(quality.get_double(0), before);
}

TEST_F(ImageViewEvaluationControlsTest, TheLimitedRegionButtonAlwaysRendersAgainAndOffRendersTheWholeImage)
{
    view->set_image(image);
    ASSERT_TRUE(finished());
    GuiCheckButton& button = H::limited_region_button(*view);
    display().set_limited_region(RUzuzVec4<float>(0.25f, 0.25f, 0.5f, 0.5f));
    const struct Step {
        bool on;
        bool region;
        // The region is given in fractions of the 96 by 64 image: 0.25 of each side starts at (24,
        // 16), and half of each side measures 48 by 32.
        RUzuzVec4<int> window;
    } steps[] = {
        {true, true, RUzuzVec4<int>(24, 16, 48, 32)},
        {true, true, RUzuzVec4<int>(24, 16, 48, 32)},  // unchanged: forced all the same
        {false, false, RUzuzVec4<int>(0, 0, 96, 64)},
    };
    for (const Step& s : steps) {
        image->requests.clear();
        button.set_value(s.on);
        button.raise_event("EVT_ID_CHECK_BUTTON_CLICK");
        // Counted for each click, so the second step shows that an unchanged button still renders
        // again.
        ASSERT_EQ(image->requests.size(), 1u) << s.on;
        EXPECT_EQ(image->requests[0].region, s.region);
        ASSERT_TRUE(finished());
        ImageHandle full = image->get_image(4, false, nullptr);
        ASSERT_FALSE(full.is_empty());
        // For the last step the region is still drawn but off, and the window is the whole image
        // again.
        EXPECT_EQ(full->get_data_window(), s.window) << s.on;
    }
}
