// Image thumbnails: the aspect fit, and a result reaching the owner's
// widget_update as the resized event.
#include <gtest/gtest.h>

#include <memory>

#include "gui_test_widgets.h"
#include "qd_gui/item_views/gui_image_thumbnail.h"
#include "qd_gui/testing/gui_recording_dc.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_img/image_canvas.h"

TEST(GuiImageThumbnailFit, KeepsTheAspectRatioInsideTheArea)
{
    struct Case {
        int sw, sh, x, y, w, h;
        int ix, iy, iw, ih;
    };
    const Case cases[] = {
        {2000, 1000, 0, 0, 100, 100, 0, 25, 100, 50},
        {1000, 2000, 0, 0, 100, 100, 25, 0, 50, 100},
        {500, 500, 0, 0, 100, 100, 0, 0, 100, 100},
        {1920, 1080, 6, 6, 97, 96, 6, 26, 97, 55},
        {1080, 1920, 0, 0, 89, 89, 19, 0, 50, 89},
        // A wide area: the landscape image comes out too high, so it is fitted by height.
        {400, 300, 10, 20, 200, 100, 43, 20, 133, 100},
        // No source pixels: only the frame, over the whole area.
        {0, 1000, 3, 4, 100, 100, 3, 4, 100, 100},
        {1000, 0, 3, 4, 100, 100, 3, 4, 100, 100},
        // No area: nothing.
        {1000, 500, 3, 4, 0, 100, 3, 4, 0, 0},
        {1000, 500, 3, 4, 100, -1, 3, 4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " in " << c.w << "x" << c.h);
        int ix = -1, iy = -1, iw = -1, ih = -1;
        GuiImageThumbnail::fit(c.sw, c.sh, c.x, c.y, c.w, c.h, ix, iy, iw, ih);
        EXPECT_EQ(ix, c.ix);
        EXPECT_EQ(iy, c.iy);
        EXPECT_EQ(iw, c.iw);
        EXPECT_EQ(ih, c.ih);
    }
}

namespace {

// Calls the thumbnail's widget_update from its own, as owners do.
class ThumbnailOwner : public RecordingWidget {
public:
    using RecordingWidget::RecordingWidget;
    void widget_update() override
    {
        RecordingWidget::widget_update();
        if (thumbnail) thumbnail->widget_update();
    }
    GuiImageThumbnail* thumbnail = nullptr;
};

void count_event(EventObject&, const CoreString&, void* data) { ++*static_cast<int*>(data); }

class GuiImageThumbnailTest : public GuiAppTest {};

} // namespace

TEST_F(GuiImageThumbnailTest, ResultIsDrawnAndAnnouncedOnTheGuiThread)
{
    TestWindow* window = new TestWindow(app(), 40, 40, 200, 200);
    ThumbnailOwner* owner = new ThumbnailOwner(*window, 0, 0, 120, 120);
    window->show();
    int events = 0;
    EventObject::connect(*owner, "EVT_ID_IMAGE_THUMBNAIL_RESIZED", &count_event, &events);

    const ImageHandle source(200, 100, 4);
    GuiImageThumbnail thumbnail(source, *owner, 100, 0, 0, CoreString(""));
    owner->thumbnail = &thumbnail;
    thumbnail.compute_image_size(0, 0, 100, 100);
    EXPECT_EQ(thumbnail.get_image_y(), 25);
    EXPECT_EQ(thumbnail.get_image_height(), 50);

    // The event comes from the owner's update; the display image is made by the next draw, and the
    // frame goes round the fitted rectangle.
    ASSERT_TRUE(pump_until([&] { return events == 1; }));
    EXPECT_EQ(thumbnail.get_display_image().get_width(), 0u);
    GuiRecordingDc dc(*owner);
    thumbnail.draw(dc);
    EXPECT_EQ(thumbnail.get_display_image().get_width(), 100u);
    EXPECT_EQ(thumbnail.get_display_image().get_height(), 50u);
    ASSERT_FALSE(dc.ops.empty());
    const GuiRecordingDc::Op& frame = dc.ops.back();
    EXPECT_EQ(frame.kind, GuiRecordingDc::RECT);
    EXPECT_EQ(frame.x, 0);
    EXPECT_EQ(frame.y, 25);
    EXPECT_EQ(frame.w, 100);
    EXPECT_EQ(frame.h, 50);

    // Same area, nothing pending: no new resize.
    thumbnail.compute_image_size(0, 0, 100, 100);
    ASSERT_TRUE(pump_ticks(2));
    EXPECT_EQ(events, 1);

    // Destroyed: nothing more is started or drawn.
    thumbnail.reset();
    thumbnail.compute_image_size(0, 0, 60, 60);
    app().get_task_manager()->wait_until_completed();
    ASSERT_TRUE(pump_ticks(2));
    EXPECT_EQ(events, 1);
    owner->thumbnail = nullptr;
    window->destroy();
}

TEST_F(GuiImageThumbnailTest, AnImageWithoutPixelsDrawsOnlyTheFrameAndStartsNoResize)
{
    TestWindow* window = new TestWindow(app(), 40, 40, 200, 200);
    ThumbnailOwner* owner = new ThumbnailOwner(*window, 0, 0, 120, 120);
    window->show();
    int events = 0;
    EventObject::connect(*owner, "EVT_ID_IMAGE_THUMBNAIL_RESIZED", &count_event, &events);
    const ImageHandle sources[] = {ImageHandle::get_empty_handle(), ImageHandle(0, 50, 4), ImageHandle(50, 0, 4)};
    for (const ImageHandle& source : sources) {
        SCOPED_TRACE(source.is_empty() ? "empty handle" : "zero-sized canvas");
        GuiImageThumbnail thumbnail(source, *owner, 100, 0, 0, CoreString(""));
        owner->thumbnail = &thumbnail;
        thumbnail.compute_image_size(2, 3, 100, 80);
        app().get_task_manager()->wait_until_completed();
        ASSERT_TRUE(pump_ticks(2));
        EXPECT_EQ(events, 0);
        GuiRecordingDc dc(*owner);
        thumbnail.draw(dc);
        ASSERT_EQ(dc.ops.size(), 1u);
        EXPECT_EQ(dc.ops[0].kind, GuiRecordingDc::RECT);
        EXPECT_EQ(dc.ops[0].x, 2);
        EXPECT_EQ(dc.ops[0].y, 3);
        EXPECT_EQ(dc.ops[0].w, 100);
        EXPECT_EQ(dc.ops[0].h, 80);
        owner->thumbnail = nullptr;
    }
    window->destroy();
}
