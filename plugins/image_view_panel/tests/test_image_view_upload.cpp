// The display's pending image and its rendered regions, without a GL
// context: what is applied, queued, clipped and dropped.

#include "image_view_test_support.h"

#include <vector>

#include "qd_img/image_canvas.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_gui/core/gui_progress_bar.h"

namespace {
// A value that tells channel and pixel apart.
float value_at(const unsigned& channel, const int& x, const int& y) { return float(channel * 10000 + y * 100 + x); }

// A canvas of width x height whose data lies over data_window, its four
// channels filled with value_at, and the named extra channels.
ImageHandle make_canvas(const int& width, const int& height, const RUzuzVec4<int>& data_window,
                        const CoreVector<CoreString>& extra = CoreVector<CoreString>())
{
    ImageHandle handle(unsigned(width), unsigned(height), 4);
    ImageCanvas& canvas = *handle;
    // The data window is set before the channels are filled, as the values below are laid out for
    // exactly this rectangle.
    canvas.set_canvas(RUzuzVec4<int>(0, 0, width, height), &data_window);
    // Extra channels come after the first four, so the first of them has index 4. They hold 32-bit
    // floats, which keep the small whole numbers of value_at exact.
    for (unsigned i = 0; i < extra.get_count(); ++i)
        canvas.get_map()->add_channel(extra[i], ImagePixel::BIT_DEPTH_32, ImagePixel::BIT_TYPE_FLOAT);
    const CoreVector<ImageMapChannel*>& channels = canvas.get_map()->get_channels();
    std::vector<float> values(size_t(data_window.z) * data_window.w);
    for (unsigned c = 0; c < channels.get_count(); ++c) {
        size_t i = 0;
        // The values follow canvas coordinates and not positions inside the data window, so a
        // wrong offset changes them. Channel 2 at x 13, y 7 holds 20713.
        for (int y = data_window.y; y < data_window.y + data_window.w; ++y)
            for (int x = data_window.x; x < data_window.x + data_window.z; ++x) values[i++] = value_at(c, x, y);
        channels[c]->fill_tiles(values.data(), data_window, false);
    }
    return handle;
}

// The pixels are stored plane after plane, each row by row. In a region of 4 x 8, plane 1 at x 2,
// y 3 is element 32 + 12 + 2 = 46. The caller has to stay inside the region, as nothing is checked
// here.
float plane_value(const ImageViewGlWidget::UpdateRegionData& r, const unsigned& plane, const int& x, const int& y)
{
    return r.m_pixels[size_t(plane) * r.m_width * r.m_height + size_t(y) * r.m_width + x];
}

typedef ImageViewGlWidgetTestAccess Access;
} // namespace

TEST_F(ImageViewTest, RegionsAreClippedToTheDataWindowAndPlacedInIt)
{
    ImageViewGlWidget& d = display();
    // Covers x 10 to 59 and y 4 to 43 of the 64 x 64 canvas, leaving a margin on every side for
    // the regions below to cross.
    const RUzuzVec4<int> window(10, 4, 50, 40);
    ImageHandle canvas = make_canvas(64, 64, window);
    ASSERT_TRUE(d.set_image(canvas, 4, -1, -1, 0));
    EXPECT_EQ(d.m_data_window, window);

    // A placed position is relative to the data window. The region {6, 8, 8, 8} covers x 6 to 13,
    // of which 10 to 13 lie inside: it becomes 4 wide at x 10 - 10 = 0 and y 8 - 4 = 4, and its
    // first texel is canvas pixel (10, 8).
    const struct Case {
        RUzuzVec4<int> region;
        bool queued;
        RUzuzVec4<int> placed;  // m_x, m_y, width, height
        RUzuzVec2<int> first;   // the canvas pixel of the region's first texel
    } cases[] = {
        {{0, 8, 8, 8}, false, {}, {}},                             // left of the window
        {{6, 8, 8, 8}, true, {0, 4, 4, 8}, {10, 8}},               // across its left edge
        {{56, 0, 8, 8}, true, {46, 0, 4, 4}, {56, 4}},             // across its right and top edges
        {{20, 40, 8, 8}, true, {10, 36, 8, 4}, {20, 40}},          // across its bottom edge
        {{20, 44, 8, 8}, false, {}, {}},                           // below it
        {{12, 6, 0, 8}, false, {}, {}},                            // no width
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.region.x * 1000 + c.region.y);
        d.add_update_region(c.region.x, c.region.y, c.region.z, c.region.w, canvas.get_canvas());
        // Taking the regions also empties the queue, so each case counts its own region alone.
        auto regions = Access::take_regions(d);
        ASSERT_EQ(regions.size(), c.queued ? 1u : 0u);
        if (!c.queued) continue;
        const auto& r = *regions[0];
        EXPECT_EQ(RUzuzVec4<int>(r.m_x, r.m_y, r.m_width, r.m_height), c.placed);
        for (unsigned plane = 0; plane < 4; ++plane) {
            // The first and the last texel are compared in every plane. The first shows a wrong
            // offset, the last a wrong row length or plane size.
            EXPECT_EQ(plane_value(r, plane, 0, 0), value_at(plane, c.first.x, c.first.y));
            EXPECT_EQ(plane_value(r, plane, r.m_width - 1, r.m_height - 1),
                      value_at(plane, c.first.x + r.m_width - 1, c.first.y + r.m_height - 1));
        }
    }
}

TEST_F(ImageViewTest, AChannelListFillsItsPlanesAndAShortListGivesAnOpaqueAlpha)
{
    ImageViewGlWidget& d = display();
    const RUzuzVec4<int> window(0, 0, 32, 32);
    CoreVector<CoreString> extra;
    extra.add("depth.z");
    ImageHandle canvas = make_canvas(32, 32, window, extra);
    // Entry n of the index list names the canvas channel that fills plane n. Listing channel 4
    // before channel 0 shows that the list's order is kept.
    d.m_channel_count = 2;
    d.m_channel_indices[0] = 4;  // depth.z
    d.m_channel_indices[1] = 0;  // red
    ASSERT_TRUE(d.set_image(canvas, 4, -1, -1, 0));

    d.add_update_region(2, 3, 4, 4, canvas.get_canvas());
    auto regions = Access::take_regions(d);
    ASSERT_EQ(regions.size(), 1u);
    // Texel (1, 1) of a region at (2, 3) is canvas pixel (3, 4), so plane 0 holds 40403 and plane
    // 1 holds 403.
    EXPECT_EQ(plane_value(*regions[0], 0, 1, 1), value_at(4, 3, 4));
    EXPECT_EQ(plane_value(*regions[0], 1, 1, 1), value_at(0, 3, 4));
    // Planes beyond the list's two entries are not read from the canvas: the third is filled with
    // 0 and the alpha with 1.
    EXPECT_EQ(plane_value(*regions[0], 2, 1, 1), 0.0f);
    EXPECT_EQ(plane_value(*regions[0], 3, 1, 1), 1.0f);

    // A listed channel the region's image lacks: the region is dropped.
    ImageHandle plain = make_canvas(32, 32, window);
    d.add_update_region(2, 3, 4, 4, plain.get_canvas());
    EXPECT_TRUE(Access::take_regions(d).empty());
}

TEST_F(ImageViewTest, WithTheLiveDisplayOffRegionsAreNotQueuedAndQueuedOnesAreDiscarded)
{
    ImageViewGlWidget& d = display();
    const RUzuzVec4<int> window(0, 0, 16, 16);
    ImageHandle canvas = make_canvas(16, 16, window);
    ASSERT_TRUE(d.set_image(canvas, 4, -1, -1, 0));
    d.add_update_region(0, 0, 8, 8, canvas.get_canvas());
    EXPECT_EQ(Access::queued_regions(d), 1u);

    ImageViewTestAccess::set_live_display_off(*view, true);
    // The snapshot is refreshed after each change of the switch and before the next region is
    // added, so that add_update_region meets the new state.
    d.refresh_region_snapshot();
    d.add_update_region(8, 8, 8, 8, canvas.get_canvas());
    // The count stays at 1 because the new region is refused while the earlier one still waits. It
    // goes only with the upload that follows.
    EXPECT_EQ(Access::queued_regions(d), 1u);
    d.upload_regions();
    EXPECT_EQ(Access::queued_regions(d), 0u);

    // A new image while the progress is shown discards what is queued.
    ImageViewTestAccess::set_live_display_off(*view, false);
    d.refresh_region_snapshot();
    d.add_update_region(0, 0, 8, 8, canvas.get_canvas());
    // The discarding checked below belongs to a view that shows its progress, so the test stops
    // here if this one does not.
    ASSERT_TRUE(view->is_showing_progress());
    d.set_image(canvas, 4, -1, -1, 0);
    EXPECT_EQ(Access::queued_regions(d), 0u);
}

TEST_F(ImageViewTest, PixelAspectRatioWidensTheDisplayAndTheCanvasWindow)
{
    ImageViewGlWidget& d = display();
    ImageHandle canvas = make_canvas(100, 50, RUzuzVec4<int>(0, 0, 100, 50));
    ASSERT_TRUE(d.set_image(canvas, 4, -1, -1, 0));
    d.set_pixel_aspect_ratio(2.0);
    EXPECT_EQ(Access::display_width(d), 200);
    // The width grows from 100 to 200 and the added 100 is split evenly, which moves the left edge
    // to -50. The height is unchanged, and so is the image width asked for below, which counts
    // pixels.
    EXPECT_EQ(Access::aspect_canvas_window(d), RUzuzVec4<float>(-50.0f, 0.0f, 200.0f, 50.0f));
    EXPECT_EQ(d.get_image_width(), 100);
}

TEST_F(ImageViewTest, AnEmptyImageClearsTheDisplayedImage)
{
    ImageViewGlWidget& d = display();
    ImageHandle canvas = make_canvas(40, 30, RUzuzVec4<int>(5, 5, 20, 20));
    ASSERT_TRUE(d.set_image(canvas, 4, -1, -1, 0));
    EXPECT_TRUE(d.m_has_image);
    EXPECT_EQ(d.get_image_width(), 40);
    // An empty image is applied at once although its quality of 0 is below the 4 on display. It
    // does not wait as a lower quality with content does.
    ASSERT_TRUE(d.set_image(ImageHandle::get_empty_handle(), 0, -1, -1, 0));
    EXPECT_FALSE(d.m_has_image);
    EXPECT_EQ(d.get_image_width(), 0);
    EXPECT_EQ(d.get_image_height(), 0);
    EXPECT_EQ(d.m_data_window, RUzuzVec4<int>(0, 0, 0, 0));
    EXPECT_TRUE(Access::uploaded_image(d).is_empty());
}

namespace {
// Moves the timer's start back so that it seems to have been running for a while, without the test
// having to wait. Assigning it to a SysTimer copies just the base part, which is enough as no
// member is added. The amount must not exceed the start value, which is unsigned.
struct StartedAgo : SysTimer {
    explicit StartedAgo(const uint64_t& ago) { m_start -= ago; }
};
} // namespace

TEST_F(ImageViewTest, ALowerQualityWaitsUntilAFullUpdateIsDue)
{
    ImageViewGlWidget& d = display();
    ImageHandle fine = make_canvas(64, 64, RUzuzVec4<int>(0, 0, 64, 64));
    ImageHandle coarse = make_canvas(32, 32, RUzuzVec4<int>(0, 0, 32, 32));
    ASSERT_TRUE(d.set_image(fine, 4, -1, -1, 0));
    // The refused image is kept and not lost: the same 32 x 32 canvas is the one that appears once
    // a full update is due.
    EXPECT_FALSE(d.set_image(coarse, 2, -1, -1, 0));
    EXPECT_EQ(d.get_current_quality(), 4);
    EXPECT_EQ(d.get_image_width(), 64);

    // The timer never lowers the quality before the minimum time...
    app().set_minimum_eval_time(5000);
    d.m_pending_full_update = true;
    // An age of 1000 is below the minimum of 5000, so the timer must leave both the image and the
    // pending flag as they are.
    d.m_update_timer = StartedAgo(1000);
    Access::run_update_timer(d);
    EXPECT_EQ(d.get_current_quality(), 4);
    EXPECT_TRUE(d.m_pending_full_update);

    // ...and applies it after an interrupted evaluation past that time.
    app().set_minimum_eval_time(500);
    // Now the age of 1000 exceeds the minimum of 500. The interruption is raised before the timer
    // runs, because the timer's run is what applies the waiting image.
    d.m_apply_timer = StartedAgo(1000);
    app().raise_event("EVT_ID_APPLICATION_EVALUATION_INTERRUPTED");
    Access::run_update_timer(d);
    EXPECT_EQ(d.get_current_quality(), 2);
    EXPECT_EQ(d.get_image_width(), 32);
    EXPECT_FALSE(d.m_pending_full_update);

    // A later image of at least the applied quality is applied at once.
    EXPECT_TRUE(d.set_image(fine, 3, -1, -1, 0));
}

TEST_F(ImageViewTest, AProgressBufferOfAnotherLevelIsNotRead)
{
    // The progress buffer's size is checked against the uploaded window: a
    // buffer of a smaller level counts as none (it was read past its end).
    OfObject* image_object = app().get_factory().add_object("img", "Image");
    ModuleImage& image = *dynamic_cast<ModuleImage*>(image_object->get_module());
    image.set_size(64, 32);
    // Only the address of this variable is used, as the same client for the computation and for
    // the wait on it.
    int client = 0;
    image.compute_image(4, 4, &client, nullptr, 0.0, false);
    image.wait_for_compute_image(&client);
    ImageHandle full = image.get_image(4, false, nullptr);
    ASSERT_FALSE(full.is_empty());
    ImageViewTestAccess::set_bound_image(*view, &image);

    const struct Case {
        int last_level;  // the level the progress buffer belongs to
        bool read;
    } cases[] = {{4, true}, {3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last_level);
        if (c.last_level != 4) {
            // Marking the image dirty forces a new computation at level 3. The progress buffer
            // then belongs to that level, while the handle taken earlier still holds the level 4
            // image.
            image.set_image_dirty();
            image.compute_image(c.last_level, c.last_level, &client, nullptr, 0.0, false);
            image.wait_for_compute_image(&client);
        }
        ImageViewGlWidget& d = display();
        // Clearing first makes both passes start from an empty display, so the second does not
        // build on what the first uploaded.
        d.set_image(ImageHandle::get_empty_handle(), 0, -1, -1, 0);
        ASSERT_TRUE(d.set_image(full, 4, -1, -1, 0));
        GlImageBuffer& hi = d.get_hi_buffer();
        hi.m_range_requested = false;
        // The buffer's minimum serves as the trace of a read: it changes if the progress buffer
        // was used and stays if not. The width of 64 is expected in both cases, since the full
        // image is uploaded either way.
        const float untouched = hi.get_min();
        d.upload_full_image();
        EXPECT_EQ(hi.get_width(), 64u);
        if (c.read) EXPECT_NE(hi.get_min(), untouched);
        else EXPECT_EQ(hi.get_min(), untouched);
    }
    // The view was given a plain pointer to the image, so it is taken back before the test ends.
    ImageViewTestAccess::set_bound_image(*view, nullptr);
}
