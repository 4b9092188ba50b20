/*
 * Checks how a canvas is resized into another one: the windows it ends up with, the pixels each
 * filter picks, and what is carried over from the source. Most sources are ramps whose values are
 * their own coordinates, so a pixel of the result tells which source position it was read from.
 * One form of resize takes a size and a filter, the other takes options with explicit windows, a
 * region and a choice of format. Equal sizes, empty sources and windows left of zero are covered
 * as special cases.
 */
#include <gtest/gtest.h>

#include "canvas_test_support.h"
#include "qd_appcore/testing/app_test_app.h"
#include "qd_img/image_canvas.h"

namespace {

using namespace qd_img_test;
using P = ImagePixel;

RUzuzVec4<int> rect(int x, int y, int w, int h)
{
    return RUzuzVec4<int>(x, y, w, h);
}

void expect_window(const RUzuzVec4<int>& got, const RUzuzVec4<int>& want)
{
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.z, want.z);
    EXPECT_EQ(got.w, want.w);
}

// A canvas whose red channel is its column, green its row.
std::unique_ptr<ImageCanvas> ramp(const int& w, const int& h)
{
    // The callback gets column, row and channel; blue and alpha are a constant 1. The last
    // argument is the tile size, so these canvases span several tiles.
    return make_canvas(w, h, [](int x, int y, int c) { return c == 0 ? float(x) : c == 1 ? float(y) : 1.0f; }, 16);
}

TEST(ImageCanvasResize, PlainResizeWindowsAndFilters)
{
    auto source = ramp(200, 100);
    source->set_canvas(10, 20, 200, 100, nullptr);
    source->add_meta_data("owner", CoreVector<CoreVariant>());
    for (const int filter : {0, 1, 2, 3, 7}) {
        ImageCanvas destination(100, 50, P::DEPTH_RGBA, 16);
        ImageCanvas::resize(*source, destination, 100, 50, filter);
        // The window's origin is scaled together with its size: 10 * 100 / 200 = 5 and 20 * 50 /
        // 100 = 10.
        expect_window(destination.get_visible_window(), rect(5, 10, 100, 50));
        expect_window(destination.get_data_window(), rect(5, 10, 100, 50));
        EXPECT_FALSE(destination.is_dirty());
        EXPECT_TRUE(destination.get_meta_data().contains("owner"));
    }
    // Nearest: destination pixel (0, 0) of a 4 x 4 destination reads the
    // source at (W0 * 0.125, H0 * 0.125).
    auto square = ramp(64, 64);
    ImageCanvas small(4, 4, P::DEPTH_RGBA, 16);
    ImageCanvas::resize(*square, small, 4, 4, 0);
    EXPECT_EQ(pixel(small.get_map()->get_red_channel(), 0, 0), 8.0f);
    EXPECT_EQ(pixel(small.get_map()->get_green_channel(), 0, 0), 8.0f);
    // Column 3 reads at 64 * 3.5 / 4 = 56, and the ramp gives that column back as its value.
    EXPECT_EQ(pixel(small.get_map()->get_red_channel(), 3, 1), 56.0f);
    // Bilinear and the mip filters average a ramp to its centre value.
    for (const int filter : {1, 2, 7}) {
        ImageCanvas half(32, 32, P::DEPTH_RGBA, 16);
        ImageCanvas::resize(*square, half, 32, 32, filter);
        // At half size, column 10 covers source columns 20 and 21, whose mean is 20.5, and row 12
        // covers rows 24 and 25, mean 24.5. The tolerance of 0.6 leaves room for filters that
        // differ by half a source pixel.
        EXPECT_NEAR(pixel(half.get_map()->get_red_channel(), 10, 12), 20.5f, 0.6f) << filter;
        EXPECT_NEAR(pixel(half.get_map()->get_green_channel(), 10, 12), 24.5f, 0.6f) << filter;
    }
    // The EWA filter: 7 behaves as 3.
    ImageCanvas a(16, 16, P::DEPTH_RGBA, 16), b(16, 16, P::DEPTH_RGBA, 16);
    ImageCanvas::resize(*square, a, 16, 16, 3);
    ImageCanvas::resize(*square, b, 16, 16, 7);
    EXPECT_EQ(pixel(a.get_map()->get_red_channel(), 5, 9), pixel(b.get_map()->get_red_channel(), 5, 9));
}

TEST(ImageCanvasResize, OwnSizeCopiesAndEmptySourcesClear)
{
    auto source = ramp(32, 16);
    source->add_meta_data("k", CoreVector<CoreVariant>());
    ImageCanvas copy(8, 8, P::DEPTH_RGBA, 16);
    // The requested size is the source's own, so the filter does not blend anything: column 31
    // comes back as exactly 31, and the 8 x 8 destination takes over the source's windows.
    ImageCanvas::resize(*source, copy, 32, 16, 1);
    expect_window(copy.get_visible_window(), rect(0, 0, 32, 16));
    EXPECT_TRUE(copy.get_meta_data().contains("k"));
    EXPECT_EQ(pixel(copy.get_map()->get_red_channel(), 31, 3), 31.0f);
    ImageCanvas empty(true);
    empty.create_image(nullptr, P::DEPTH_RGBA, P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT, 16);
    ImageCanvas target(3, 4, 8, 8, P::DEPTH_RGBA, 16);
    // With nothing to read, the target keeps its origin (3, 4), takes the requested 64 x 64 size
    // and is left dirty, unlike after a normal resize.
    ImageCanvas::resize(empty, target, 64, 64, 1);
    expect_window(target.get_visible_window(), rect(3, 4, 64, 64));
    EXPECT_TRUE(target.is_dirty());
    // With options equal to the source's windows: a copy.
    ImageCanvas::ResizeOptions options;
    options.canvas_window = source->get_visible_window();
    options.data_window = source->get_data_window();
    ImageCanvas same(4, 4, P::DEPTH_RGBA, 16);
    ImageCanvas::resize(*source, same, options, nullptr);
    EXPECT_EQ(pixel(same.get_map()->get_green_channel(), 2, 15), 15.0f);
}

TEST(ImageCanvasResize, OptionsRegionsAndFormats)
{
    AppTestApp app;
    auto source = ramp(50, 50);
    ImageCanvas destination(100, 100, P::DEPTH_RGBA, 16);
    // The region is given in fractions of the image, here the first half in each direction.
    const RUzuzVec4<float> region(0.0f, 0.0f, 0.5f, 0.5f);
    ImageCanvas::ResizeOptions options;
    options.canvas_window = rect(0, 0, 100, 100);
    options.data_window = rect(0, 0, 100, 100);
    options.filter = 1;
    options.region = &region;
    ImageCanvas::resize(*source, destination, options, &app);
    const ImageMapChannel* red = destination.get_map()->get_red_channel();
    // The region clips but does not change the scale, which stays 50 / 100. Column 40 has its
    // centre at 40.5 * 0.5 = 20.25 in the source, and since ramp values sit at pixel centres the
    // blend gives 20.25 - 0.5 = 19.75.
    EXPECT_NEAR(pixel(red, 40, 10), 19.75f, 1e-4f);
    // Half of 100 is 50, so column 60, and below it row 60, lie outside the region and read zero.
    EXPECT_EQ(pixel(red, 60, 10), 0.0f);
    EXPECT_EQ(pixel(red, 10, 60), 0.0f);
    EXPECT_EQ(destination.get_map()->get_channel_count(), 4u);
    // The source's format when asked: 16-bit integers stay 16-bit integers.
    ImageMap map(16);
    map.init(P::DEPTH_LUMINANCE, P::BIT_DEPTH_16, P::BIT_TYPE_INT, 16);
    std::vector<float> values(32 * 32, 0.5f);
    map.add_channel("l", P::BIT_DEPTH_16, P::BIT_TYPE_INT)->fill_tiles(values.data(), rect(0, 0, 32, 32), true);
    ImageCanvas integer(std::make_unique<ImageMap>(map));
    integer.set_canvas(rect(0, 0, 32, 32), nullptr);
    ImageCanvas floats(8, 8, P::DEPTH_RGBA, 16);
    // The options are used a second time, so the region has to be reset or it would clip this
    // resize as well.
    options.region = nullptr;
    options.canvas_window = options.data_window = rect(0, 0, 16, 16);
    options.keep_destination_format = false;
    options.filter = 2;
    ImageCanvas::resize(integer, floats, options, nullptr);
    EXPECT_EQ(floats.get_map()->get_bit_depth(), P::BIT_DEPTH_16);
    EXPECT_EQ(floats.get_map()->get_bit_type(), P::BIT_TYPE_INT);
    // The constant 0.5 is rounded to a 16-bit step of about 0.000015, well inside the tolerance.
    // Channel 0 is read by position because the result follows the grey source.
    EXPECT_NEAR(pixel(floats.get_map()->get_channels()[0], 3, 3), 0.5f, 1e-4f);
}

TEST(ImageCanvasResize, NegativeWindowsSampleWithSignedPositions)
{
    auto source = ramp(32, 32);
    source->set_canvas(-32, 0, 32, 32, nullptr);
    ImageCanvas destination(16, 16, P::DEPTH_RGBA, 16);
    ImageCanvas::resize(*source, destination, 16, 16, 0);
    // The negative origin scales like a positive one: -32 * 16 / 32 = -16. Pixels are addressed in
    // the same signed coordinates, so the first column is -16 and not 0.
    expect_window(destination.get_visible_window(), rect(-16, 0, 16, 16));
    EXPECT_EQ(pixel(destination.get_map()->get_red_channel(), -16, 0), 0.0f);
}

} // namespace
