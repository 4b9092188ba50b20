// The view fed by the image's render threads: eight workers fill a 1080p
// image in 32 pixel buckets while the GUI thread shows what they report.

#include "image_view_drawing_test_access.h"
#include "image_view_test_support.h"

#include <atomic>
#include <string>
#include <thread>

#include "qd_application/app_gui_thread.h"
#include "qd_img/image_canvas.h"

namespace {
typedef ImageViewGlWidgetTestAccess Access;

class ImageViewThreadsTest : public ImageViewShownTest {
protected:
    void SetUp() override
    {
        ImageViewShownTest::SetUp();
        if (HasFatalFailure()) return;
        AppGuiThread::clear_violations();
        image = add_render_image(1920, 1080, 32, 8);
        ASSERT_NE(image, nullptr);
        image->set_render_seed(7);
    }
    void TearDown() override
    {
        if (image) image->set_bucket_hook(nullptr);
        if (view) view->set_image(nullptr);
        EXPECT_TRUE(AppGuiThread::get_violations().empty());
        ImageViewShownTest::TearDown();
    }

    ModuleImage* image = nullptr;
};

// Whether each plane of a region holds the pattern of the full level at
// its corners.
bool region_matches(const ImageViewGlWidget::UpdateRegionData& r, const RUzuzVec4<int>& window, const uint32_t& seed,
                    const int& level)
{
    const size_t count = size_t(r.m_width) * r.m_height;
    const int xs[] = {0, r.m_width - 1};
    const int ys[] = {0, r.m_height - 1};
    for (unsigned plane = 0; plane < 4; ++plane)
        for (const int& x : xs)
            for (const int& y : ys) {
                const float value = r.m_pixels[plane * count + size_t(y) * r.m_width + x];
                if (value != ModuleImage::get_pattern_value(seed, level, plane, window.x + r.m_x + x,
                                                            window.y + r.m_y + y))
                    return false;
            }
    return true;
}
} // namespace

TEST_F(ImageViewThreadsTest, EightWorkersFillTheDisplayWithTheRenderedImage)
{
    // Hidden, the display does not draw: its draws would upload (and so
    // take) the regions this test reads.
    display().hide();
    view->set_image(image);
    ASSERT_TRUE(view->is_rendering());
    // Regions of the full level, taken as they come, hold its pixels.
    unsigned checked = 0;
    bool all_match = true;
    ASSERT_TRUE(pump_until([&] {
        if (display().get_current_quality() == 4 && display().m_has_image) {
            const RUzuzVec4<int> window = display().m_data_window;
            for (auto& region : Access::take_regions(display())) {
                all_match = all_match && region_matches(*region, window, 7, 4);
                ++checked;
            }
        }
        return !image->is_computing(view) && !view->is_rendering();
    }));
    EXPECT_GT(checked, 0u);
    EXPECT_TRUE(all_match);
    ASSERT_TRUE(pump_until([&] { return display().get_current_quality() == 4; }));

    // The read-back of the finished level: the planes the upload fills.
    ImageViewGlWidget& d = display();
    ImageHandle shown = d.get_current_image();
    ASSERT_FALSE(shown.is_empty());
    EXPECT_EQ(shown.get_canvas(), image->get_image(4, false, nullptr).get_canvas());
    EXPECT_EQ(d.m_data_window, RUzuzVec4<int>(0, 0, 1920, 1080));
    GlImageBuffer& hi = d.get_hi_buffer();
    d.fill_planes(*shown, d.m_data_window, hi, 0);
    ASSERT_EQ(hi.get_width(), 1920u);
    ASSERT_EQ(hi.get_height(), 1080u);
    const int probes[][2] = {{0, 0}, {31, 31}, {32, 0}, {977, 555}, {1919, 0}, {0, 1079}, {1919, 1079}, {1024, 640}};
    for (const auto& p : probes)
        for (unsigned plane = 0; plane < 4; ++plane)
            EXPECT_EQ(hi.get_plane(plane)[size_t(p[1]) * 1920 + p[0]],
                      ModuleImage::get_pattern_value(7, 4, plane, p[0], p[1]))
                << p[0] << " " << p[1] << " plane " << plane;
}

TEST_F(ImageViewThreadsTest, ClosingViewsInTheMiddleOfTheirRenders)
{
    std::atomic<unsigned> buckets{0};
    image->set_bucket_hook([&](const ModuleImage::Quality&, const RUzuzVec4<int>&) { buckets.fetch_add(1); });
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        ImageView& other = make_view(("closing" + std::to_string(i)).c_str());
        other.show();
        image->set_image_dirty();
        const unsigned before = buckets.load();
        other.set_image(image);
        // Some buckets in, their timers possibly posted, then the view goes.
        ASSERT_TRUE(pump_until([&] { return buckets.load() >= before + 4 + unsigned(i % 5) * 20; }));
        other.get_parent()->destroy();
        ASSERT_TRUE(pump_deletions());
        EXPECT_FALSE(image->is_computing(&other));
    }
    // Nothing the closed views posted is left to run.
    app().fire_pending_timers();
}

// The heads-up display reads the scene counts while a render thread writes
// them; a draw asked for on another thread is refused before it touches GL.
TEST_F(ImageViewThreadsTest, TheHeadsUpCountsAreReadWhileAnotherThreadWritesThem)
{
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (double n = 1.0; !stop.load(); n += 1.0) ImageViewDrawingTestAccess::set_counts(*view, n, n * 1000.0);
    });
    unsigned seen = 0;
    for (int i = 0; i < 200; ++i)
        for (const std::string& line : ImageViewDrawingTestAccess::hud_texts(display(), false, CoreString()))
            if (line.rfind("Geometry Count: ", 0) == 0) ++seen;
    stop.store(true);
    writer.join();
    EXPECT_EQ(seen, 200u);

    AppGuiThread::clear_violations();
    std::thread other([&] { display().draw(display().get_gl_dc()); });
    other.join();
    EXPECT_EQ(AppGuiThread::get_violations(), std::vector<std::string>{"ImageViewGlWidget::draw"});
    AppGuiThread::clear_violations();
}
