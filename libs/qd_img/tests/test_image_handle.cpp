/*
 * Checks the handle that lets several owners share one counted canvas, and the proxy that reads a
 * rectangle of a canvas into separate float planes. Copying a handle shares its canvas, while
 * building a handle from a canvas copies the pixels. A proxy can reach past the canvas's edge, and
 * it passes picks on to canvas coordinates.
 */
#include <gtest/gtest.h>

#include "canvas_test_support.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_img/image_handle.h"
#include "qd_math/ruzuz_ray.h"

namespace {

using namespace qd_img_test;
using P = ImagePixel;

TEST(ImageHandle, SharingCountsAndCopies)
{
    ImageHandle a(8, 4, P::DEPTH_RGBA);
    EXPECT_EQ(a.get_ref_count(), 1u);
    {
        ImageHandle b(a);
        EXPECT_EQ(a.get_ref_count(), 2u);
        EXPECT_EQ(b.get_canvas(), a.get_canvas());
        // The canvas is shared, so a change made through b shows through a and stays after b is
        // gone.
        b->set_canvas(0, 0, 16, 16, nullptr);
        EXPECT_EQ(a->get_width(), 16);
    }
    EXPECT_EQ(a.get_ref_count(), 1u);
    EXPECT_EQ(a->get_width(), 16);
    ImageHandle& same = a;
    // Self-assignment with a count of 1 must not let go of the canvas before taking it again, or
    // the only owner would free it.
    a = same;
    EXPECT_EQ(a.get_ref_count(), 1u);
    EXPECT_EQ(a->get_width(), 16);
    // The last owner assigned an empty handle drops its canvas.
    const long alive = ImageCanvas::get_live_count();
    a = ImageHandle::get_empty_handle();
    EXPECT_TRUE(a.is_empty());
    EXPECT_EQ(a.get_ref_count(), 0u);
    EXPECT_EQ(a.get_canvas(), nullptr);
    // Other canvases may be alive in the process, so only the difference is checked.
    EXPECT_EQ(ImageCanvas::get_live_count(), alive - 1);
    EXPECT_EQ(ImageHandle::get_empty_handle().get_memory_size(), sizeof(ImageHandle));
    // A handle made from a canvas owns a copy of it.
    auto canvas = make_canvas(8, 8, [](int, int, int) { return 0.5f; }, 8);
    ImageHandle copy(*canvas);
    EXPECT_NE(copy.get_canvas(), canvas.get());
    // The original is overwritten after the handle was made; the copy still reads 0.5.
    std::vector<float> ones(64, 1.0f);
    canvas->get_map()->get_red_channel()->fill_tiles(ones.data(), RUzuzVec4<int>(0, 0, 8, 8), true);
    EXPECT_EQ(pixel(copy->get_map()->get_red_channel(), 1, 1), 0.5f);
    EXPECT_GT(copy.get_memory_size(), copy->get_memory_size());
    // A default handle is not an empty one: it has a canvas of width 1.
    ImageHandle plain;
    EXPECT_EQ(plain->get_width(), 1);
}

TEST(ImageProxy, PlanesOfARectangle)
{
    auto canvas = make_canvas(8, 4, [](int x, int y, int c) { return float(x + 10 * y + 100 * c); }, 8);
    // The columns are -2 to 1. The first two lie outside and repeat column 0, giving 0, 0, 0, 1.
    const ImageProxy proxy = canvas->get_proxy(-2, 0, 4, 1);
    EXPECT_EQ(proxy.get_channel_size(), 4u);
    // This is the width of the canvas, not that of the rectangle.
    EXPECT_EQ(proxy.get_image_width(), 8);
    EXPECT_EQ(proxy.get_channel_count(), 4u);
    EXPECT_EQ(proxy.get_channel_name(1), CoreString("g"));
    EXPECT_EQ(proxy.get_channel_name(9), CoreString());
    ASSERT_NE(proxy.get_red_channel(), nullptr);
    // The first column repeats into the first two floats.
    const float* red = proxy.get_red_channel();
    EXPECT_EQ(red[0], 0.0f);
    EXPECT_EQ(red[1], 0.0f);
    EXPECT_EQ(red[2], 0.0f);
    EXPECT_EQ(red[3], 1.0f);
    // Column 1, row 0, channel 3: 1 + 0 + 300 = 301.
    EXPECT_EQ(proxy.get_alpha_channel()[3], 301.0f);
    // Only the one-letter names give buffers.
    ImageMap map(8);
    map.init(P::DEPTH_RGBA, P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT, 8);
    map.add_channel("red", P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT);
    ImageCanvas named(std::make_unique<ImageMap>(map));
    const ImageProxy none = named.get_proxy(0, 0, 1, 1);
    EXPECT_EQ(none.get_red_channel(), nullptr);
    // Picking through a proxy adds its origin.
    RUzuzRay ray, direct;
    GeometryIntersection hit, direct_hit;
    // Pixel (1, 1) of the proxy plus its origin (2, 1) is canvas pixel (3, 2).
    canvas->get_proxy(2, 1, 2, 2).compute_pixel_ray_intersection(1, 1, ray, hit);
    canvas->compute_pixel_ray_intersection(3, 2, direct, direct_hit);
    EXPECT_EQ(ray.get_origin().x, direct.get_origin().x);
    EXPECT_EQ(ray.get_origin().y, direct.get_origin().y);
}

} // namespace
