/*
 * Checks the map that holds an image's channels, each made of square tiles. Names are kept in
 * lower case and lead to channels through an index that has to follow every insertion, replacement
 * and removal. The tests then go through pixel lookups, buffers in and out, copies between
 * formats, bounding boxes and statistics, and the finalize step that gives tiles a border from
 * their neighbours. Lookups and finalize need an evaluation context, which Levels supplies. The
 * last test runs in a child process with a time limit.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "image_test_support.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_test_rerun.h"
#include "qd_img/image_eval_context.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_img/image_map_tile.h"

namespace {

using P = ImagePixel;

RUzuzVec4<int> rect(int x, int y, int w, int h)
{
    return RUzuzVec4<int>(x, y, w, h);
}

struct Levels {
    explicit Levels(const RUzuzVec4<int>& window) : data(window), visible(window)
    {
        // The lists hold the addresses of this object's own members. A Levels object must
        // therefore outlive its contexts, and a copy of it would still point into the original.
        data_list.add(&data);
        visible_list.add(&visible);
    }
    ImageEvalContext context(const unsigned& channels = 6)
    {
        // The context also gets the address of the counter member, another reason to keep the
        // object alive while the context is in use.
        return ImageEvalContext(nullptr, &counter, 1, 0, visible_list, data_list, channels);
    }
    RUzuzVec4<int> data, visible;
    ImageEvalContext::WindowList data_list, visible_list;
    CoreAtomic32 counter;
};

float value_at(const ImageMapChannel* channel, const int& x, const int& y)
{
    return ImageMapChannelTestAccess::pixel_value(*channel, x, y);
}

TEST(ImageMap, ChannelNamesIdsAndFormats)
{
    ImageMap map;
    map.init(P::DEPTH_RGBA, P::BIT_DEPTH_8, P::BIT_TYPE_FLOAT, 64);
    // Initialising turns 8-bit float into 8-bit integer, as the next call, which sets the same
    // format directly, does not.
    EXPECT_EQ(map.get_bit_type(), P::BIT_TYPE_INT);
    map.set_depth(P::DEPTH_RGBA, P::BIT_DEPTH_8, P::BIT_TYPE_FLOAT);
    EXPECT_EQ(map.get_bit_type(), P::BIT_TYPE_FLOAT);

    ImageMapChannel* red_word = map.add_channel("Red", P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT);
    EXPECT_EQ(red_word->get_name(), "red");
    // Only the one-letter name makes a colour channel. "Red" becomes an ordinary custom channel at
    // index 0, and so "R" lands at index 1.
    EXPECT_EQ(red_word->get_id(), ImageMap::CHANNEL_CUSTOM);
    ImageMapChannel* r = map.add_channel("R", P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT);
    EXPECT_EQ(r->get_name(), "r");
    EXPECT_EQ(r->get_id(), ImageMap::CHANNEL_RED);
    EXPECT_EQ(map.get_red_channel(), r);
    // The long form resolves to the colour channel "r" and not to the custom channel named "red",
    // in either case of letters.
    EXPECT_EQ(map.get_channel_by_name("RGBA.Red"), r);
    EXPECT_EQ(map.get_channel_by_name("rgba.red"), r);
    EXPECT_EQ(map.get_channel_index_by_name("R"), 1u);
    EXPECT_EQ(map.get_channel_index_by_name("x"), ImageMap::NO_INDEX);
    EXPECT_EQ(map.get_custom_channel_count(), 1u);
    EXPECT_EQ(map.add_channel("r", P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT), r);
    // The same name in the same format gave the existing channel back; another bit depth puts a
    // new channel in its place. The index stays 1, and the shortcut for red leads to the new
    // channel.
    ImageMapChannel* replaced = map.add_channel("r", P::BIT_DEPTH_16, P::BIT_TYPE_FLOAT);
    EXPECT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->get_index(), 1u);
    EXPECT_EQ(map.get_channels()[1], replaced);
    EXPECT_EQ(map.get_red_channel(), replaced);
    EXPECT_EQ(map.get_channel(7), nullptr);

    ImageMap la;
    la.create_data(rect(0, 0, 10, 10), P::DEPTH_LUMINANCE_ALPHA, P::BIT_DEPTH_16, P::BIT_TYPE_INT, 8);
    ASSERT_EQ(la.get_channel_count(), 2u);
    EXPECT_EQ(la.get_channels()[0]->get_name(), "l");
    EXPECT_EQ(la.get_channels()[1]->get_name(), "a");
    // Ten pixels need two tiles of 8 in each direction, so 2 * 2 = 4.
    EXPECT_EQ(la.get_channels()[0]->get_tile_count(), 4u);
    ImageMap none;
    none.create_data(rect(0, 0, 0, 0), P::DEPTH_UNKNOWN, P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT, 64);
    // An unknown depth falls back to RGBA, and its four channels are made even for an empty
    // window.
    EXPECT_EQ(none.get_depth(), P::DEPTH_RGBA);
    ASSERT_EQ(none.get_channel_count(), 4u);
    EXPECT_EQ(none.get_channels()[3]->get_name(), "a");

    // Custom channels removed and added; indices follow the positions.
    CoreVector<CoreString> removed, added;
    removed.add("g");
    added.add("depth2");
    added.add("r");
    // The list goes from r, g, b, a to r, b, a and then to r, b, a, depth2. The "r" asked for
    // exists already and is not added twice.
    none.update_custom_channels(removed, added);
    ASSERT_EQ(none.get_channel_count(), 4u);
    EXPECT_EQ(none.get_green_channel(), nullptr);
    EXPECT_EQ(none.get_channels()[2]->get_name(), "a");
    EXPECT_EQ(none.get_channels()[2]->get_index(), 2u);
    EXPECT_EQ(none.get_channels()[3]->get_name(), "depth2");
    CoreVector<ImageMapChannel*> rgba;
    la.get_rgba_channels(&rgba);
    ASSERT_EQ(rgba.get_count(), 4u);
    // With no colour channels, the luminance channel stands in for red, green and blue, so the
    // first and third entries are the same.
    EXPECT_EQ(rgba[0], rgba[2]);
}

TEST(ImageMap, RgbaChannelsAndOnDemandChannels)
{
    ImageMap map(8);
    map.init(P::DEPTH_RGB, P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT, 8);
    map.create_rgba_channels(rect(0, 0, 8, 8));
    EXPECT_EQ(map.get_depth(), P::DEPTH_RGBA);
    EXPECT_EQ(value_at(map.get_alpha_channel(), 3, 3), 1.0f);
    // Channels made here start at 0, except alpha, which starts at 1 so that the image is opaque.
    EXPECT_EQ(value_at(map.get_red_channel(), 3, 3), 0.0f);
    map.get_alpha_channel()->fill_uniform_value(0.25f, rect(0, 0, 8, 8));
    map.create_rgba_channels(rect(0, 0, 16, 8));
    EXPECT_EQ(value_at(map.get_alpha_channel(), 3, 3), 0.25f);  // the existing alpha stays

    // A map of depth 0 and no channels: only "a" is made.
    ImageMap empty(8);
    CoreArray<ImageMapTileHandle> arrays[4];
    CoreArray<bool> dirty;
    unsigned count = 0;
    EXPECT_TRUE(empty.get_dirty_tiles(rect(0, 0, 16, 8), arrays, dirty, count));
    // The 16 x 8 rectangle covers two tiles of 8. The arrays are in the order red, green, blue,
    // alpha, so index 3 below holds the tiles of the alpha made on demand.
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(empty.get_channel_count(), 1u);
    EXPECT_EQ(empty.get_channels()[0]->get_name(), "a");
    EXPECT_EQ(empty.get_alpha_channel(), empty.get_channels()[0]);
    EXPECT_TRUE(arrays[3][0].has_object() && arrays[3][1].has_object());

    // A grey map queries one channel and shares its handles.
    ImageMap grey(8);
    grey.init(P::DEPTH_LUMINANCE, P::BIT_DEPTH_8, P::BIT_TYPE_INT, 8);
    grey.get_sorted_tiles(rect(0, 0, 8, 8), arrays, count, false);
    ASSERT_NE(grey.get_luminance_channel(), nullptr);
    EXPECT_EQ(grey.get_luminance_channel()->get_name(), "l");
    // Red and blue hold the same tile object, so writing through one of these handles would show
    // in the others.
    EXPECT_EQ(arrays[0][0].get_object(), arrays[2][0].get_object());
    EXPECT_EQ(value_at(grey.get_alpha_channel(), 1, 1), 1.0f);  // a made alpha reads opaque
    EXPECT_EQ(grey.get_channel_by_name("A"), grey.get_alpha_channel());
    // Red-less maps have no dirty pixels to count.
    EXPECT_EQ(grey.get_dirty_pixel_count(rect(0, 0, 8, 8)), 0u);
}

TEST(ImageMap, LookupsAndTheirChannelLists)
{
    ImageMap map(8);
    map.create_data(rect(0, 0, 8, 8), P::DEPTH_RGBA, P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT, 8);
    // Each channel gets its own value, so the result shows which channel went into which
    // component.
    map.get_red_channel()->fill_uniform_value(0.1f, rect(0, 0, 8, 8));
    map.get_green_channel()->fill_uniform_value(0.2f, rect(0, 0, 8, 8));
    map.get_blue_channel()->fill_uniform_value(0.3f, rect(0, 0, 8, 8));
    map.get_alpha_channel()->fill_uniform_value(0.4f, rect(0, 0, 8, 8));
    Levels levels(rect(0, 0, 8, 8));
    ImageEvalContext ctx = levels.context();
    MapEvalCtx m;
    RUzuzVec4<float> out(-1.0f);
    map.get_pixel_nearest(ctx, m, 8.0f, 3.0f, rect(0, 0, 8, 8), out, P::REPEAT_MODE_NONE, P::REPEAT_MODE_NONE);
    EXPECT_EQ(out, RUzuzVec4<float>(0.1f, 0.2f, 0.3f, 0.4f));  // the far edge is inside
    // With no repeat mode, a position outside the window sets all four components to 0; the
    // earlier values do not stay.
    map.get_pixel_bilinear(ctx, m, -0.5f, 3.0f, rect(0, 0, 8, 8), out, P::REPEAT_MODE_NONE, P::REPEAT_MODE_NONE);
    EXPECT_EQ(out, RUzuzVec4<float>(0.0f, 0.0f, 0.0f, 0.0f));

    // Entry i names the channel that goes into component i. NO_INDEX leaves its component as it
    // was, which the -1 filled in before each check makes visible.
    uint32_t listed[5] = {3, ImageMap::NO_INDEX, 0, 1, 2};
    m.channel_count = 2;
    m.channels = listed;
    out = RUzuzVec4<float>(-1.0f);
    map.get_pixel_nearest(ctx, m, 1.0f, 1.0f, rect(0, 0, 8, 8), out, P::REPEAT_MODE_CLAMP, P::REPEAT_MODE_CLAMP);
    // Two entries are used: channel 3 gives 0.4, the second is skipped, and the last two
    // components are never touched.
    EXPECT_EQ(out, RUzuzVec4<float>(0.4f, -1.0f, -1.0f, -1.0f));
    // More entries than components: four are read, never a fifth.
    m.channel_count = 5;
    map.get_pixel_bilinear(ctx, m, 1.0f, 1.0f, rect(0, 0, 8, 8), out, P::REPEAT_MODE_CLAMP, P::REPEAT_MODE_CLAMP);
    // Component 0 takes channel 3, component 2 takes channel 0 and component 3 takes channel 1.
    // The -1 is still the one from the fill before the previous lookup, as the output was not
    // reset.
    EXPECT_EQ(out, RUzuzVec4<float>(0.4f, -1.0f, 0.1f, 0.2f));

    // A grey map without its luminance channel reads black, opaque.
    ImageMap grey(8);
    grey.init(P::DEPTH_LUMINANCE, P::BIT_DEPTH_8, P::BIT_TYPE_INT, 8);
    MapEvalCtx rgba;
    out = RUzuzVec4<float>(-1.0f);
    grey.get_pixel_bilinear(ctx, rgba, 1.0f, 1.0f, rect(0, 0, 8, 8), out, P::REPEAT_MODE_CLAMP, P::REPEAT_MODE_CLAMP);
    EXPECT_EQ(out, RUzuzVec4<float>(0.0f, 0.0f, 0.0f, 1.0f));
}

TEST(ImageMap, SetDataBuffersAndBoundingBoxes)
{
    CoreLogCapture log(CoreLogHandler::LEVEL_INFO);
    ImageMap map(64);
    map.init(P::DEPTH_RGBA, P::BIT_DEPTH_8, P::BIT_TYPE_INT, 64);
    map.add_channel("r", P::BIT_DEPTH_8, P::BIT_TYPE_INT);
    std::vector<unsigned char> bytes(64 * 10, 200);
    map.set_data(bytes.data(), 64 * 10, rect(0, 0, 64, 10), "x");
    EXPECT_TRUE(log.contains("Channel unknown: x", CoreLogHandler::LEVEL_WARNING));
    // The count has to equal width times height, 640 here. With 639 the call returns before any
    // tile is made.
    map.set_data(bytes.data(), 64 * 10 - 1, rect(0, 0, 64, 10), "r");  // wrong size: nothing
    EXPECT_EQ(map.get_red_channel()->get_tile_count(), 0u);
    map.set_data(bytes.data(), 64 * 10, rect(0, 0, 64, 10), "R");
    EXPECT_EQ(value_at(map.get_red_channel(), 5, 5), P::from_int8(200));
    const float floats[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    map.set_data(floats, 4, rect(0, 0, 2, 2), ImageMap::CHANNEL_GREEN);
    // The map has only a red channel, and a channel asked for by id is reported by its number.
    EXPECT_TRUE(log.contains("Channel unknown: 2", CoreLogHandler::LEVEL_WARNING));

    RUzuzBbox2<int> box;
    map.get_bounding_box(box);
    // The upper corner is the last pixel inside, so 64 x 10 pixels end at (63, 9).
    EXPECT_EQ(box.max, RUzuzVec2<int>(63, 9));
    map.get_red_channel()->set_bounding_box(RUzuzBbox2<int>(RUzuzVec2<int>(0, 0), RUzuzVec2<int>(64, 10)));
    map.get_tiles_bounding_box(box);
    EXPECT_EQ(box.min, RUzuzVec2<int>(0, 0));
    // The box is widened to whole tiles of 64. Since the corner is inclusive, x = 64 is already in
    // the second tile column, which ends at 127, while y = 10 is in the first row, which ends at
    // 63.
    EXPECT_EQ(box.max, RUzuzVec2<int>(127, 63));
    map.get_red_channel()->set_bounding_box(RUzuzBbox2<int>(RUzuzVec2<int>(0, 0), RUzuzVec2<int>(63, 63)));
    map.get_tiles_bounding_box(box);
    // One pixel less keeps the corner in the first tile, and the box stays at one tile.
    EXPECT_EQ(box.max, RUzuzVec2<int>(63, 63));
    EXPECT_EQ(map.get_theoric_tile_count(), 1u);

    // RGBA planes in and out; a grey map takes the mean of the colours.
    ImageMap rgb(4);
    rgb.create_data(rect(0, 0, 4, 4), P::DEPTH_RGBA, P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT, 4);
    std::vector<float> planes(4 * 16);
    // The buffer is planar: 16 floats for each of the four channels. Sixteenths are exact in a
    // float, so the round trip below can be compared for equality.
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < 16; ++i) planes[size_t(p) * 16 + i] = float(p) + float(i) / 16.0f;
    rgb.fill_from_buffer_rgba(rect(0, 0, 4, 4), planes.data(), true);
    Levels levels(rect(0, 0, 4, 4));
    ImageEvalContext ctx = levels.context();
    std::vector<float> back(4 * 16, -1.0f);
    rgb.create_buffer_rgba(ctx, rect(0, 0, 4, 4), back.data(), 16, P::REPEAT_MODE_CLAMP, P::REPEAT_MODE_CLAMP);
    EXPECT_EQ(back, planes);
    ImageMap l(4);
    l.create_data(rect(0, 0, 4, 4), P::DEPTH_LUMINANCE, P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT, 4);
    l.fill_from_buffer_rgba(rect(0, 0, 4, 4), planes.data(), false);
    // Pixel (1, 0) is entry 1 of each plane: (0.0625 + 1.0625 + 2.0625) / 3 = 1.0625. Alpha takes
    // no part. The expected value repeats the arithmetic, down to the final narrowing to float,
    // because it is compared exactly.
    EXPECT_EQ(value_at(l.get_luminance_channel(), 1, 0), static_cast<float>((planes[1] + planes[17] + planes[33]) * 0.3333333333333333));
    l.create_buffer_rgba(ctx, rect(0, 0, 4, 4), back.data(), 16, P::REPEAT_MODE_CLAMP, P::REPEAT_MODE_CLAMP);
    // Entries 1 and 17 are the same pixel in the red and green planes; both repeat the luminance.
    // The alpha plane starts at 3 * 16 = 48.
    EXPECT_EQ(back[1], back[17]);
    EXPECT_EQ(back[48], 1.0f);  // no alpha: opaque
}

TEST(ImageMap, CopiesBetweenMapsOfMixedFormats)
{
    // Channels of one map in different formats: each pair is copied in its own.
    ImageMap source(8);
    source.init(P::DEPTH_RGBA, P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT, 8);
    ImageMapChannel* wide = source.add_channel("r", P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT);
    ImageMapChannel* narrow = source.add_channel("g", P::BIT_DEPTH_8, P::BIT_TYPE_INT);
    std::vector<float> values(16 * 16);
    // The values are multiples of 1 / 256, exact in a float channel but not on the steps of an
    // 8-bit one, so a copy in the wrong format would show.
    for (size_t i = 0; i < values.size(); ++i) values[i] = float(i % 200) / 256.0f;
    wide->fill_tiles(values.data(), rect(0, 0, 16, 16), true);
    narrow->fill_tiles(values.data(), rect(0, 0, 16, 16), true);
    ImageMap target(8);
    target.init(P::DEPTH_RGBA, P::BIT_DEPTH_8, P::BIT_TYPE_INT, 8);
    target.add_channel("r", P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT);
    target.add_channel("g", P::BIT_DEPTH_8, P::BIT_TYPE_INT);
    target.copy_data(source, 3, -2, nullptr);
    // The copy is shifted by (3, -2), so source pixel (5, 7) arrives at (8, 5). Its value is entry
    // 7 * 16 + 5 = 117, or 117 / 256.
    EXPECT_EQ(value_at(target.get_channels()[0], 3 + 5, -2 + 7), values[7 * 16 + 5]);
    // The narrow channel was rounded to 8 bits when it was filled, so the expected value goes
    // through the same rounding.
    EXPECT_EQ(value_at(target.get_channels()[1], 3 + 5, -2 + 7), P::from_int8(P::to_int8(values[7 * 16 + 5])));

    // Moving the data keeps every channel in its own format.
    source.move_data(-4, 1);
    // The same pixel (5, 7) moves by (-4, 1) to (1, 8). The channel pointers taken before the move
    // are still good.
    EXPECT_EQ(value_at(wide, 1, 8), values[7 * 16 + 5]);
    EXPECT_EQ(value_at(narrow, 1, 8), P::from_int8(P::to_int8(values[7 * 16 + 5])));

    // RGBA from named channels; alpha missing: opaque over the source box.
    ImageMap rgba(8);
    rgba.init(P::DEPTH_RGBA, P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT, 8);
    CoreArray<CoreString> names(2);
    names[0] = "r";
    names[1] = "g";
    // The names are taken in the order red, green, blue, alpha. The source has been moved by now,
    // and its pixel is found at (1, 8) again because no shift is asked for.
    rgba.fill_rgba_from_channels(source, names, 0, 0, nullptr);
    EXPECT_EQ(value_at(rgba.get_red_channel(), 1, 8), values[7 * 16 + 5]);
    EXPECT_EQ(value_at(rgba.get_alpha_channel(), 1, 8), 1.0f);

    // A copy with data, and one of the format only.
    const ImageMap copy(source);
    EXPECT_EQ(value_at(copy.get_channels()[0], 1, 8), values[7 * 16 + 5]);
    EXPECT_EQ(copy.get_channels()[1]->get_bit_depth(), P::BIT_DEPTH_8);
    // Without data, the channels and their formats are made but no tile is.
    const ImageMap shape(source, false, nullptr);
    ASSERT_EQ(shape.get_channel_count(), 2u);
    EXPECT_EQ(shape.get_channels()[1]->get_tile_count(), 0u);

    // Buckets laid out alike copy tile buffers by index.
    ImageMap a(8), b(8);
    a.create_data(rect(0, 0, 16, 8), P::DEPTH_LUMINANCE, P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT, 8);
    b.create_data(rect(0, 0, 16, 8), P::DEPTH_LUMINANCE, P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT, 8);
    b.get_luminance_channel()->fill_tiles(values.data(), rect(0, 0, 16, 8), true);
    // The bucket starting at x = 8 is tile 1. It needs a buffer to add into, and since it holds no
    // values of its own, the sum is simply what b has there.
    a.get_luminance_channel()->get_tile(1u)->allocate_buffer(true);
    EXPECT_TRUE(a.blit_bucket_aligned(b, rect(8, 0, 8, 8), P::BLIT_MODE_ADD));
    EXPECT_EQ(value_at(a.get_luminance_channel(), 9, 3), values[3 * 16 + 9]);
    ImageMap other(16);
    // Tiles of 16 cannot be matched by index with tiles of 8, so nothing is copied and the call
    // says so.
    EXPECT_FALSE(a.blit_bucket_aligned(other, rect(0, 0, 8, 8), P::BLIT_MODE_COPY));
}

TEST(ImageMap, StatsMemoryDefaultMapAndFill)
{
    ImageMap map(8);
    map.init(P::DEPTH_LUMINANCE, P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT, 8);
    ImageMapChannel* l = map.add_channel("l", P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT);
    l->create_tiles(rect(0, 0, 24, 8), nullptr, 0.0f);
    l->get_tile(0u)->allocate_buffer(true);
    l->get_tile(1u)->allocate_buffer(true);
    ImageMap::Stats stats;
    map.get_stats(stats);
    // A width of 24 makes three tiles of 8. All three count as occupied because they exist, but
    // only the two with a buffer count as data tiles.
    EXPECT_EQ(stats.tile_count, 3u);
    EXPECT_EQ(stats.occupied_tile_count, 3u);
    EXPECT_EQ(stats.data_tile_count, 2u);
    EXPECT_EQ(stats.channel_count, 1u);
    EXPECT_GT(map.get_memory_size(), l->get_memory_size());

    RUzuzVec4<int> window;
    // The caller owns the map, and the window is an output that starts out unset.
    std::unique_ptr<ImageMap> grid(ImageMap::get_default_imagemap(window, P::REPEAT_MODE_PERIODIC, P::REPEAT_MODE_CLAMP));
    EXPECT_EQ(window, rect(0, 0, 512, 512));
    EXPECT_EQ(grid->get_channel_count(), 4u);
    EXPECT_EQ(grid->get_u_repeat_mode(), P::REPEAT_MODE_PERIODIC);
    EXPECT_EQ(value_at(grid->get_alpha_channel(), 0, 0), 1.0f);
    EXPECT_EQ(value_at(grid->get_alpha_channel(), 511, 511), 1.0f);
    // Red on the top left, blue on the top right, green on the bottom left.
    EXPECT_GT(value_at(grid->get_red_channel(), 40, 10), value_at(grid->get_blue_channel(), 40, 10));
    EXPECT_GT(value_at(grid->get_blue_channel(), 300, 10), value_at(grid->get_red_channel(), 300, 10));
    EXPECT_GT(value_at(grid->get_green_channel(), 40, 300), value_at(grid->get_red_channel(), 40, 300));

    // fill_from with equal rectangles copies; with others it extends the edges.
    ImageMap copy(8), extended(8);
    copy.fill_from(*grid, rect(0, 0, 64, 64), rect(0, 0, 64, 64), nullptr);
    EXPECT_EQ(copy.get_channel_count(), 4u);
    EXPECT_EQ(value_at(copy.get_red_channel(), 40, 10), value_at(grid->get_red_channel(), 40, 10));
    extended.fill_from(*grid, rect(0, 0, 64, 64), rect(-8, -8, 80, 80), nullptr);
    // The target reaches 8 pixels beyond the source on each side. Column -5 repeats column 0, and
    // below, pixel (70, 70) repeats the last source pixel (63, 63).
    EXPECT_EQ(value_at(extended.get_red_channel(), -5, 30), value_at(grid->get_red_channel(), 0, 30));
    EXPECT_EQ(value_at(extended.get_blue_channel(), 70, 70), value_at(grid->get_blue_channel(), 63, 63));
    EXPECT_TRUE(extended.get_auto_check_uniformity());
}

// Finalize with four channels on the calling thread and five in tasks gives
// the same rings.
TEST(ImageMap, FinalizeOfFourAndFiveChannels)
{
    for (unsigned channels : {4u, 5u}) {
        ImageMap map(4);
        map.init(P::DEPTH_RGBA, P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT, 4);
        std::vector<float> values(8 * 8);
        // Each pixel's value is its index in the 8 x 8 image, so a value in a tile's border tells
        // which pixel it came from.
        for (size_t i = 0; i < values.size(); ++i) values[i] = float(i);
        for (unsigned c = 0; c < channels; ++c) {
            CoreString name("c");
            name += c;
            map.add_channel(name, P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT)->fill_tiles(values.data(), RUzuzVec4<int>(0, 0, 8, 8), false);
        }
        Levels levels(rect(0, 0, 8, 8));
        ImageEvalContext ctx = levels.context(channels);
        map.finalize(ctx, rect(0, 0, 8, 8), true);
        for (unsigned c = 0; c < channels; ++c) {
            const ImageMapChannel* channel = map.get_channels()[c];
            ImageMapTile* tile = channel->get_tile(channel->get_tile_index(0, 0)).get_object();
            // The first tile covers 0 to 3, so column 4 is in its border and comes from the tile
            // to the right: 1 * 8 + 4 = 12. Row 4 below comes from the next tile down: 4 * 8 + 1 =
            // 33.
            EXPECT_EQ(tile->get_color(4, 1, false), values[1 * 8 + 4]) << channels << " " << c;
            EXPECT_EQ(tile->get_color(1, 4, false), values[4 * 8 + 1]) << channels << " " << c;
        }
    }
}

} // namespace

// Adding n channels was quadratic in their names (100,000 took minutes):
// the run is a child that an alarm ends if it is still going.
TEST(ImageMap, ManyChannelsAreAddedAndFoundThroughTheNameIndex)
{
    // The parent has no such variable set, so it starts this test again with it and only looks at
    // how the child ended. The child skips this block and does the work.
    if (!std::getenv("QD_IMG_MAP_CHILD")) {
        const int status = core_run_test_child({"QD_IMG_MAP_CHILD=1"});
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
        return;
    }
    // The signal's default action ends the process, so WIFEXITED is false in the parent and the
    // test fails instead of hanging.
    alarm(60);
    const unsigned count = 200000;
    ImageMap map;
    map.init(P::DEPTH_UNKNOWN, P::BIT_DEPTH_16, P::BIT_TYPE_FLOAT, 64);
    // The channels are remembered by position, so that each lookup can be compared with the very
    // channel that was made.
    std::vector<ImageMapChannel*> made;
    for (unsigned i = 0; i < count; ++i)
        made.push_back(map.add_channel(CoreString("C") + i, P::BIT_DEPTH_16, P::BIT_TYPE_FLOAT));
    ASSERT_EQ(map.get_channel_count(), count);
    for (const unsigned i : {0u, 1u, 77777u, count - 1}) {
        const CoreString name = CoreString("c") + i;
        EXPECT_EQ(map.get_channel_index_by_name(name), i);
        EXPECT_EQ(map.get_channel_by_name(CoreString("C") + i), made[i]);
        // Adding a known name in the same format returns the existing channel, even when it is
        // written in the other case.
        EXPECT_EQ(map.add_channel(name, P::BIT_DEPTH_16, P::BIT_TYPE_FLOAT), made[i]);
    }
    // Replaced in place, removed, appended again: the index follows.
    ImageMapChannel* wider = map.add_channel("c5", P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT);
    EXPECT_EQ(map.get_channel_index_by_name("c5"), 5u);
    EXPECT_EQ(map.get_channel_by_name("c5"), wider);
    CoreVector<CoreString> removed, added;
    removed.add("c0");
    added.add("c0");
    map.update_custom_channels(removed, added);
    // Removing c0 moves every later channel down by one, so c5 goes from 5 to 4. Removal comes
    // before adding, and c0 returns at the end, at index count - 1.
    EXPECT_EQ(map.get_channel_index_by_name("c5"), 4u);
    EXPECT_EQ(map.get_channel_index_by_name("c0"), count - 1);
    map.remove_all_channels();
    // The name index is emptied together with the channels. A name left in it would lead to a
    // channel that is gone, and the next one added would not start at 0.
    EXPECT_EQ(map.get_channel_by_name("c1"), nullptr);
    EXPECT_EQ(map.add_channel("c1", P::BIT_DEPTH_16, P::BIT_TYPE_FLOAT)->get_index(), 0u);
}
