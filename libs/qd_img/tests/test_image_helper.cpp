/*
 * Checks the icon size tables, the byte bitmaps made from float channels, and the shared default
 * images. Sizes and suffixes are plain lookups with a fixed answer for unknown input. A bitmap
 * interleaves the channels asked for by name, one byte each. The defaults are made on first use
 * and live until Image::destroy, after which Image::init has to run before they are used again,
 * which is why the last test ends with it.
 */
#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "canvas_test_support.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_img/image.h"
#include "qd_img/image_handle.h"
#include "qd_img/image_helper.h"
#include "qd_img/image_icon.h"

namespace {

using namespace qd_img_test;
using I = ImageIcon;

TEST(ImageIcon, SizeTables)
{
    // The match is the largest icon size that is not above the pixel count: 47 gives 32 and 255
    // gives 128. Counts under 16, zero and negatives included, give 16, and large ones stop at
    // 256.
    struct Match {
        int pixels;
        I::ImageIconSize size;
    } matches[] = {{23, I::IMAGE_ICON_SIZE_16}, {24, I::IMAGE_ICON_SIZE_24},   {255, I::IMAGE_ICON_SIZE_128},
                   {1000, I::IMAGE_ICON_SIZE_256}, {0, I::IMAGE_ICON_SIZE_16}, {-5, I::IMAGE_ICON_SIZE_16},
                   {47, I::IMAGE_ICON_SIZE_32}, {64, I::IMAGE_ICON_SIZE_64}};
    for (const Match& m : matches) EXPECT_EQ(I::get_match_image_icon_size(m.pixels), m.size) << m.pixels;
    EXPECT_EQ(I::get_image_icon_size("128"), I::IMAGE_ICON_SIZE_128);
    // The whole text has to match; "1280" is not taken as 128 followed by a rest. The COUNT value
    // stands for no such size, and the calls below answer it with -1 or an empty suffix.
    for (const char* text : {"1280", "16px", "", " 16"}) EXPECT_EQ(I::get_image_icon_size(text), I::IMAGE_ICON_SIZE_COUNT);
    EXPECT_EQ(I::get_image_icon_int_size(I::IMAGE_ICON_SIZE_COUNT), -1);
    EXPECT_EQ(I::get_image_icon_int_size(I::IMAGE_ICON_SIZE_48), 48);
    EXPECT_EQ(I::get_image_icon_size_suffix(I::IMAGE_ICON_SIZE_COUNT), CoreString());
    EXPECT_EQ(I::get_image_icon_size_suffix(I::IMAGE_ICON_SIZE_256), CoreString("256"));
    // The maximum answered here is 128, although the table goes on to 256.
    EXPECT_EQ(I::get_image_icon_size_max(), I::IMAGE_ICON_SIZE_128);
    EXPECT_STREQ(I::get_extension_icon_file(), "iconrc");
}

TEST(ImageHelper, BitmapsFromChannels)
{
    ImageHelperBitmap bitmap(2, 2, 3);
    EXPECT_FALSE(bitmap.is_empty());
    unsigned char* buffer = bitmap.get_buffer();
    buffer[0] = 9;
    // Creating with the same dimensions keeps the allocation but zeroes it, so the 9 written
    // before is gone.
    bitmap.create(2, 2, 3);
    EXPECT_EQ(bitmap.get_buffer(), buffer);
    EXPECT_EQ(buffer[0], 0);
    ImageHelperBitmap copy(bitmap);
    EXPECT_NE(copy.get_buffer(), bitmap.get_buffer());
    bitmap.clear();
    EXPECT_TRUE(bitmap.is_empty());
    EXPECT_EQ(bitmap.get_width(), 0u);

    const float values[4] = {0.5f, 1.0f, 3.0f, -0.5f};
    ImageMap map(8);
    map.init(ImagePixel::DEPTH_RGB, ImagePixel::BIT_DEPTH_32, ImagePixel::BIT_TYPE_FLOAT, 8);
    for (const char* name : {"r", "g", "b"}) {
        std::vector<float> plane(values, values + 4);
        if (name[0] == 'g') plane[0] = std::numeric_limits<float>::quiet_NaN();
        map.add_channel(name, ImagePixel::BIT_DEPTH_32, ImagePixel::BIT_TYPE_FLOAT)
            ->fill_tiles(plane.data(), RUzuzVec4<int>(0, 0, 4, 1), true);
    }
    ImageHandle image(ImageCanvas(std::make_unique<ImageMap>(map)));
    CoreString names[4] = {"R", "G", "B", "A"};
    ImageHelper::create_bitmap(bitmap, image, 0, 0, 4, 1, CoreBasicArray<CoreString>(names, 4));
    ASSERT_EQ(bitmap.get_depth(), 4u);
    const unsigned char* b = bitmap.get_buffer();
    // Values are clamped to 0..1, multiplied by 255 and cut off, not rounded: 0.5 * 255 = 127.5
    // gives 127, 3.0 gives 255 and -0.5 gives 0.
    const unsigned char want_red[4] = {127, 255, 255, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(b[i * 4], want_red[i]) << i;
        // The image has no alpha channel, so the byte asked for as "A" is filled as opaque.
        EXPECT_EQ(b[i * 4 + 3], 255) << i;
    }
    EXPECT_EQ(b[1], 0);  // not a number
    // A name given twice gets its channel once.
    CoreString twice[2] = {"r", "r"};
    ImageHelper::create_bitmap(bitmap, image, 0, 0, 4, 1, CoreBasicArray<CoreString>(twice, 2));
    EXPECT_EQ(bitmap.get_buffer()[0], 127);
    // The second r does not repeat the 127 of the first pixel here.
    EXPECT_EQ(bitmap.get_buffer()[1], 255);
    // Without a canvas there is no channel to read, and the byte that held 127 becomes 255.
    ImageHelper::create_bitmap(bitmap, ImageHandle::get_empty_handle(), 0, 0, 2, 1, CoreBasicArray<CoreString>(twice, 2));
    EXPECT_EQ(bitmap.get_buffer()[0], 255);
}

TEST(Image, DefaultsAreMadeOnceForEveryThread)
{
    // Each thread writes its own slot and both are joined before the slots are read, so the test
    // itself has no race.
    const ImageCanvas* seen[2] = {};
    std::thread a([&] { seen[0] = &Image::get_default_canvas(); });
    std::thread b([&] { seen[1] = &Image::get_default_canvas(); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(&ImageCanvas::get_default_image(), seen[0]);
    EXPECT_EQ(seen[0]->get_width(), 512);
    EXPECT_EQ(seen[0]->get_pyramid()->get_u_repeat_mode(), ImagePixel::REPEAT_MODE_NONE);
    const ImageCanvas& brush = Image::get_default_brush();
    EXPECT_EQ(brush.get_width(), 1);
    EXPECT_EQ(pixel(brush.get_map()->get_alpha_channel(), 0, 0), 1.0f);
    EXPECT_EQ(pixel(brush.get_map()->get_green_channel(), 0, 0), 1.0f);
    EXPECT_FALSE(ImageCanvas::get_no_image().is_dirty());
    EXPECT_EQ(&ImageCanvas::get_no_image(), &Image::get_empty_canvas());
    const ImageHandle& image = ImageHandle::get_default_image();
    // The default handle has a canvas of its own, of the same size as the shared default canvas.
    EXPECT_NE(image.get_canvas(), seen[0]);
    EXPECT_EQ(image->get_width(), 512);
}

TEST(Image, DestroyFreesTheDefaultsAndTellsOfCanvasesLeft)
{
    Image::init(nullptr);
    const long before = ImageCanvas::get_live_count();
    Image::get_default_canvas();
    Image::get_default_image();
    {
        // A canvas without tiles, so that it may outlive the factory here.
        ImageCanvas stray(true);
        // The capture has to be in place before destroy, which logs about canvases that are left.
        CoreLogCapture capture(2);
        Image::destroy();
        EXPECT_TRUE(capture.contains("still alive at shutdown", 2));
        // The defaults are gone; the stray canvas is what is left.
        EXPECT_LE(ImageCanvas::get_live_count(), before + 1);
        EXPECT_GE(ImageCanvas::get_live_count(), 1);
    }
    Image::init(nullptr);
    EXPECT_EQ(Image::get_empty_canvas().get_width(), 1);
}

} // namespace
