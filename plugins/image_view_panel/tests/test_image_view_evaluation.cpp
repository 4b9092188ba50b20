// The view's evaluation requests and what the image's callbacks bring back,
// with the image's computation stepped by its hooks.

#include "image_view_test_support.h"

// Binds an image to a view and follows the levels 0 to 4 from the request to the canvas, the
// display and the history. Binding decides at once whether to request, defer, leave pending or
// simply show what is computed. Finished levels then reach the view by a record and a timer on the
// GUI thread, so tests pump events until the expected state appears. A RenderGate holds the
// computation at one level so that the state in mid-render can be examined, and it must be opened
// before the render can finish.
TEST(ImageViewQuality, TheZoomAsksForTheFirstLevelAtLeastTwiceAsFine)
{
    // Factors 1/16, 1/8, 1/4, 1/2, 1: a level serves zooms up to half of it.
    const struct Case {
        double zoom;
        int level;
    } cases[] = {{0.5, 4}, {2.0, 4}, {0.49, 3}, {0.25, 3}, {0.2, 2}, {0.125, 2}, {0.1, 1}, {0.03, 0}, {0.01, 0}};
    // A threshold belongs to the finer level: 0.5 gives 4 while 0.49 gives 3, and likewise at 0.25
    // and 0.125. Beyond the ends the level stays put, 4 for a zoom of 2.0 and 0 for 0.01.
    for (const Case& c : cases) EXPECT_EQ(ImageView::quality_for_zoom(c.zoom), c.level) << c.zoom;
}

#include <condition_variable>
#include <mutex>

#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_of/of_command.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_progress_bar.h"
#include "qd_gui/fields/gui_number_field.h"

namespace {
typedef ImageViewTestAccess Access;

// Adds a 96 by 64 image to a shown view but doesn't bind it, so that each test can set zoom, flags
// or a gate before the first request.
class ImageViewEvaluationTest : public ImageViewShownTest {
protected:
    void SetUp() override
    {
        ImageViewShownTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that method alone, so this one has to
        // stop by itself.
        if (HasFatalFailure()) return;
        image = add_render_image(96, 64, 16, 2);
        ASSERT_NE(image, nullptr);
        image_object = image->get_object();
    }
    void TearDown() override
    {
        // The hook and the binding go while the image and the view still exist, before the base
        // tears them down. The null checks cover a SetUp that stopped early.
        if (image) image->set_bucket_hook(nullptr);
        if (view) view->set_image(nullptr);
        ImageViewShownTest::TearDown();
    }
    int state() { return view->get_status_widget().get_state(); }
    bool finished()
    {
        // Three things must agree: the image computes nothing for this view, the view has taken
        // the end in, and its status is back to 0. The display may still lag behind, so tests that
        // need its level wait for that separately.
        return pump_until([&] { return !image->is_computing(view) && !view->is_rendering() && state() == 0; });
    }
    unsigned history_count()
    {
        GuiImageHistory* history = app().get_image_history();
        // Without a history the count is 0, which is why the tests check for one before they
        // expect a new entry.
        return history ? history->get_item_count() : 0u;
    }

    OfObject* image_object = nullptr;
    ModuleImage* image = nullptr;
};
} // namespace

TEST_F(ImageViewEvaluationTest, BindingEvaluatesEveryLevelThenIsReadyWithTheFullImageInTheHistory)
{
    // The gate is in place before the binding, as the computation could otherwise pass level 2
    // unheld.
    RenderGate gate(*image, 2, RenderGate::NO_WAIT_HOOK);
    const unsigned before = history_count();
    view->set_image(image);
    EXPECT_TRUE(view->is_rendering());
    EXPECT_EQ(state(), ImageViewStatusWidget::STATE_EVALUATING);
    ASSERT_TRUE(pump_until([&] { return gate.reached(); }));
    // Between two levels: still evaluating, the coarser level on display.
    ASSERT_TRUE(pump_until([&] { return display().get_current_quality() >= 1; }));
    EXPECT_EQ(state(), ImageViewStatusWidget::STATE_EVALUATING);
    EXPECT_TRUE(view->is_rendering());
    EXPECT_FALSE(Access::save_button(*view).is_enabled());
    gate.open();
    ASSERT_TRUE(finished());
    ASSERT_TRUE(pump_until([&] { return display().get_current_quality() == 4; }));
    EXPECT_TRUE(Access::save_button(*view).is_enabled());
    EXPECT_EQ(Access::progress_bar(*view).get_progress(), 1.0);
    // Compares canvas pointers: the view holds the image's own full-level canvas, not a copy with
    // equal pixels.
    EXPECT_EQ(view->get_canvas().get_canvas(), image->get_image(4, false, nullptr).get_canvas());
    if (app().get_image_history() && app().get_image_history()->is_enabled()) {
        // One entry for the whole render, not one for each level.
        EXPECT_EQ(history_count(), before + 1);
    }
}

TEST_F(ImageViewEvaluationTest, ATargetBelowFullIsReadyAtThatLevel)
{
    // Set before the binding, which takes its target from the zoom: 0.1 asks for level 1.
    display().set_zoom(0.1f);
    view->set_image(image);
    ASSERT_TRUE(finished());
    ASSERT_TRUE(pump_until([&] { return display().get_current_quality() == 1; }));
    EXPECT_TRUE(Access::save_button(*view).is_enabled());
    // Level 2 still being dirty shows that the render stopped at its target, and the view counts
    // as ready all the same.
    EXPECT_TRUE(image->is_image_dirty(2, false));
    EXPECT_FALSE(image->is_image_dirty(1, false));
}

TEST_F(ImageViewEvaluationTest, WithAutomaticEvaluationOffOnlyAPendingEvaluation)
{
    Access::set_auto_evaluation(*view, false);
    view->set_image(image);
    EXPECT_TRUE(view->is_evaluation_pending());
    EXPECT_FALSE(view->is_rendering());
    EXPECT_FALSE(image->is_computing(view));
    // Even the coarsest level is untouched, so nothing was computed behind the pending flag.
    EXPECT_TRUE(image->is_image_dirty(0, false));
}

TEST_F(ImageViewEvaluationTest, AHiddenViewDefersTheEvaluationUntilShown)
{
    view->hide();
    view->set_image(image);
    EXPECT_TRUE(view->is_evaluation_deferred());
    EXPECT_FALSE(image->is_computing(view));
    // Showing the view issues the deferred request at once; the flag is down before any event is
    // pumped.
    view->show();
    EXPECT_FALSE(view->is_evaluation_deferred());
    ASSERT_TRUE(finished());
    EXPECT_FALSE(image->is_image_dirty(4, false));
}

TEST_F(ImageViewEvaluationTest, AnImageComputedAlreadyIsShownWithoutARequest)
{
    // The address serves as the requester, distinct from the view, so the levels get computed
    // without the view taking part.
    int other = 0;
    image->compute_image(0, 4, &other, nullptr, 0.0, false);
    image->wait_for_compute_image(&other);
    const unsigned before = history_count();
    view->set_image(image);
    EXPECT_FALSE(view->is_rendering());
    EXPECT_FALSE(image->is_computing(view));
    EXPECT_EQ(state(), ImageViewStatusWidget::STATE_READY);
    // Checked without pumping: binding puts the computed level on display directly.
    EXPECT_EQ(display().get_current_quality(), 4);
    if (app().get_image_history() && app().get_image_history()->is_enabled()) {
        // The image enters the history although this view rendered nothing.
        EXPECT_EQ(history_count(), before + 1);
    }
}

// Levels computed once and dirtied since (the scene changed) are no finished
// render: a view bound afterwards evaluates them again rather than showing
// the stale full level as ready (a view opened after others closed
// mid-render, which had gone on to the full level, rendered nothing).
TEST_F(ImageViewEvaluationTest, AComputedImageDirtiedSinceIsEvaluatedAgain)
{
    // The zooms give targets 4 and 1, so a stale image is caught both at the full level and below
    // it.
    for (const double zoom : {1.0, 0.1}) {
        SCOPED_TRACE(zoom);
        int other = 0;
        image->compute_image(0, 4, &other, nullptr, 0.0, false);
        image->wait_for_compute_image(&other);
        // Makes sure that the levels were clean, so that what follows is due to the dirtying.
        ASSERT_FALSE(image->is_image_dirty(4, false));
        image->set_image_dirty();
        display().set_zoom(float(zoom));
        const int target = ImageView::quality_for_zoom(zoom);
        view->set_image(image);
        EXPECT_TRUE(view->is_rendering());
        EXPECT_EQ(state(), ImageViewStatusWidget::STATE_EVALUATING);
        ASSERT_TRUE(finished());
        EXPECT_FALSE(image->is_image_dirty(target, false));
        EXPECT_TRUE(Access::save_button(*view).is_enabled());
        // Unbinds, so that the next round binds the image afresh.
        view->set_image(nullptr);
    }
}

TEST_F(ImageViewEvaluationTest, AZeroSizedLimitedRegionIsIgnored)
{
    // The region has zero width but a height of 0.5: one empty side is enough to make it ignored,
    // and the full 96 by 64 window is rendered.
    view->set_limited_region(RUzuzVec4<float>(0.25f, 0.25f, 0.0f, 0.5f));
    view->set_image(image);
    ASSERT_TRUE(finished());
    ImageHandle full = image->get_image(4, false, nullptr);
    ASSERT_FALSE(full.is_empty());
    EXPECT_EQ(full->get_data_window(), RUzuzVec4<int>(0, 0, 96, 64));
}

TEST_F(ImageViewEvaluationTest, ZoomingOutAfterAFullRenderShowsACoarserLevelWithoutARequest)
{
    image->set_size(640, 320);  // wide enough for a zoom of 0.1
    view->set_image(image);
    ASSERT_TRUE(finished());
    ASSERT_TRUE(pump_until([&] { return display().get_current_quality() == 4; }));
    const ImageCanvas* finished_canvas = view->get_canvas().get_canvas();
    display().set_zoom(0.1f);
    EXPECT_FALSE(image->is_computing(view));
    EXPECT_FALSE(view->is_rendering());
    EXPECT_EQ(display().get_pending_quality(), 1);
    // The pending level is 1 but the pending canvas is still the full one: the coarser display is
    // drawn from pixels that are already there.
    EXPECT_EQ(display().get_pending_image().get_canvas(), finished_canvas);
    // Between two zooms of one level nothing is asked.
    display().set_zoom(0.11f);
    EXPECT_FALSE(image->is_computing(view));
}

TEST_F(ImageViewEvaluationTest, WithoutShownProgressNoRegionsButEveryLevelReplacesTheDisplay)
{
    Access::set_show_progress_flag(*view, false);
    // Held at level 3, the render leaves level 2 as the best finished one, which the display must
    // reach without regions.
    RenderGate gate(*image, 3, RenderGate::NO_WAIT_HOOK);
    view->set_image(image);
    EXPECT_FALSE(Access::region_callbacks_on(*view));
    ASSERT_TRUE(pump_until([&] { return gate.reached(); }));
    ASSERT_TRUE(pump_until([&] { return display().get_current_quality() == 2; }));
    EXPECT_EQ(ImageViewGlWidgetTestAccess::queued_regions(display()), 0u);
    gate.open();
    ASSERT_TRUE(finished());
    ASSERT_TRUE(pump_until([&] { return display().get_current_quality() == 4; }));
    EXPECT_EQ(ImageViewGlWidgetTestAccess::queued_regions(display()), 0u);
}

TEST_F(ImageViewEvaluationTest, SwitchingProgressOffMidRenderShowsTheBestLevelAtOnce)
{
    RenderGate gate(*image, 3, RenderGate::NO_WAIT_HOOK);
    view->set_image(image);
    ASSERT_TRUE(pump_until([&] { return gate.reached(); }));
    // Checks that the callbacks were on before, or their absence afterwards would prove nothing.
    ASSERT_TRUE(Access::region_callbacks_on(*view));
    Access::set_show_progress_flag(*view, false);
    ImageViewTestAccess::apply_show_progress(*view, false);
    EXPECT_FALSE(Access::region_callbacks_on(*view));
    // No pumping in between: switching off puts the last finished level, 2, on display within the
    // call.
    EXPECT_EQ(display().get_current_image().get_canvas(), image->get_image(2, false, nullptr).get_canvas());
    gate.open();
    ASSERT_TRUE(finished());
}

TEST_F(ImageViewEvaluationTest, WithAHistoryImageShownLevelsReachTheCanvasNotTheDisplay)
{
    Access::set_live_display_off(*view, true);
    view->set_image(image);
    ASSERT_TRUE(finished());
    // The emptiness check comes first, as the canvas has nothing to compare until a level arrives.
    ASSERT_TRUE(pump_until([&] { return !view->get_canvas().is_empty() &&
                                        view->get_canvas().get_canvas() ==
                                            image->get_image(4, false, nullptr).get_canvas(); }));
    EXPECT_TRUE(display().get_current_image().is_empty());
}

TEST_F(ImageViewEvaluationTest, LevelsArrivingBeforeTheGuiRunsShareOneRecordTheNewestWinning)
{
    // The GUI thread waits for the whole render without running a timer:
    // every level is recorded in the one record of the view, posted once.
    view->set_image(image);
    // Blocks the GUI thread, so the timer that would deliver the record can't fire and the levels
    // pile up in it.
    image->wait_for_compute_image(view);
    auto* record = static_cast<ImageView::DeferredUpdate*>(Access::pending_record(*view));
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->posted);
    EXPECT_TRUE(record->has_level);
    EXPECT_EQ(record->quality, 4);
    ASSERT_TRUE(finished());
    ASSERT_TRUE(pump_until([&] { return display().get_current_quality() == 4; }));
    // The record outlives its delivery and is merely marked as no longer posted.
    EXPECT_FALSE(record->posted);

    // A view going while its record waits: the timer goes with it.
    ImageView& other = make_view("other");
    other.show();
    // Without this the other view would find the levels computed and show them without a request,
    // leaving no record to wait.
    image->set_image_dirty();
    other.set_image(image);
    image->wait_for_compute_image(&other);
    void* other_record = Access::pending_record(other);
    other.get_parent()->destroy();
    ASSERT_TRUE(pump_deletions());
    EXPECT_FALSE(Access::render_timers_pending(app(), &other, other_record));
    // Runs the timers that remain; one still bound to the destroyed view would act on it here.
    app().fire_pending_timers();
}

TEST_F(ImageViewEvaluationTest, RegionsAfterTheFullLevelAreIgnoredUntilTheNextRequest)
{
    view->set_image(image);
    image->wait_for_compute_image(view);
    ASSERT_TRUE(finished());
    ASSERT_TRUE(pump_until([&] { return display().get_current_quality() == 4; }));
    // The full level arrived: regions the image still reports to the view
    // are not queued.
    ImageViewGlWidgetTestAccess::take_regions(display());
    image->set_image_dirty();
    // Asks the image directly in the view's name, bypassing the view's own request, so the stop
    // set by the full level stays in force.
    image->compute_image(4, 4, view, nullptr, 0.0, false);
    image->wait_for_compute_image(view);
    EXPECT_EQ(ImageViewGlWidgetTestAccess::queued_regions(display()), 0u);
    ASSERT_TRUE(pump_until([&] { return !view->is_rendering(); }));
    // A new request clears the stop: its regions come in.
    image->set_image_dirty();
    view->restart_evaluation();
    image->wait_for_compute_image(view);
    // Counted before events are pumped, while the regions are still queued.
    EXPECT_GT(ImageViewGlWidgetTestAccess::queued_regions(display()), 0u);
    ASSERT_TRUE(finished());
}

TEST_F(ImageViewEvaluationTest, TheImagesQualityAndRegionAttributesReachTheirControls)
{
    int other = 0;
    image->compute_image(0, 4, &other, nullptr, 0.0, false);
    image->wait_for_compute_image(&other);
    view->set_image(image);
    ASSERT_FALSE(view->is_rendering());
    image_object->get_attribute("sampling_quality")->set_double(0.25);
    EXPECT_EQ(Access::sampling_quality(*view).get_value(), 0.25);
    OfAttr& region = *image_object->get_attribute("limited_region");
    const double values[] = {0.1, 0.2, 0.5, 0.25};
    // The components are written one at a time, so the control follows four separate changes and
    // ends with the complete region.
    for (unsigned i = 0; i < 4; ++i) region.set_double(values[i], i);
    EXPECT_EQ(display().get_image_region(), RUzuzVec4<float>(0.1f, 0.2f, 0.5f, 0.25f));
    image_object->get_attribute("enable_limited_region")->set_bool(true);
    EXPECT_TRUE(display().is_image_region_enabled());
    // The image's pixels are all there: nothing new is rendered.
    image->wait_for_compute_image(view);
    EXPECT_FALSE(view->is_rendering());
    EXPECT_FALSE(image->is_image_dirty(4, false));
}

TEST_F(ImageViewEvaluationTest, ASpecifiedImageIsWrittenToTheHostingObjectWithoutUndo)
{
    GuiViewportWidget* host = new GuiViewportWidget(*window, 0, 0, 1200, 400);  // the window owns it
    OfObject* hosted = app().get_factory().add_object("hosted", "ImageViewPanel");
    ModuleWidget* hosted_module = dynamic_cast<ModuleWidget*>(hosted->get_module());
    ASSERT_NE(hosted_module->create_widget(*host), nullptr);
    host->set_module(hosted_module, true);
    ImageView* hosted_view = get_object_image_view(*hosted);
    ASSERT_NE(hosted_view, nullptr);
    Access::set_auto_evaluation(*hosted_view, false);
    OfAttr& held = *hosted->get_attribute("image");
    // Taken after the object and its widget are set up, so that the count covers just the bindings
    // below.
    const unsigned undo_steps = app().get_command_manager().get_history().get_count();

    // Following the selection, the attribute is left alone.
    hosted_view->set_image(image);
    // The binding itself succeeds; what is tested is that it isn't recorded in the object.
    EXPECT_EQ(held.get_object(0), nullptr);
    hosted_view->set_image(nullptr);
    Access::set_use_specified_image(*hosted_view, 1);
    hosted_view->set_image(image);
    EXPECT_EQ(held.get_object(0), image_object);
    hosted_view->set_image(nullptr);
    // Unbinding is written through too, so the attribute doesn't keep an image the view has let
    // go.
    EXPECT_EQ(held.get_object(0), nullptr);
    EXPECT_EQ(app().get_command_manager().get_history().get_count(), undo_steps);
}
