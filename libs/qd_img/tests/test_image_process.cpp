/*
 * Runs callbacks over regions of tiled images and checks which parts they receive and which of
 * their writes reach the tiles. A region is cut at tile borders, and the callback sees one part at
 * a time together with a small block of user values that the tests fill by memcpy. Results are
 * gathered in a locked set or an atomic counter, so the checks do not depend on the order of parts
 * or on the thread that handles them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include "image_test_support.h"
#include "qd_appcore/testing/app_test_app.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_img/image_map_tile.h"
#include "qd_img/image_process.h"

// The type stays incomplete here: a reference to it can be passed on, but no member can be used.
class ImageCanvas;

namespace {

using P = ImagePixel;

RUzuzVec4<int> rect(int x, int y, int w, int h)
{
    return RUzuzVec4<int>(x, y, w, h);
}

// The canvas is only handed through to the callback.
const ImageCanvas& no_canvas()
{
    static const int s_placeholder = 0;
    return *reinterpret_cast<const ImageCanvas*>(&s_placeholder);
}

struct Seen {
    std::mutex mutex;
    // A set compares equal whatever order the parts arrived in.
    std::set<std::tuple<int, int, int, int, int, int>> parts;  // x, y, w, h, user[2], user[3]
};

bool record(ImageProcess::CanvasTileBuffers* buffers, void* user)
{
    const float* values = static_cast<const float*>(user);
    Seen* seen = *reinterpret_cast<Seen* const*>(values);  // first two floats hold the pointer
    const std::lock_guard<std::mutex> hold(seen->mutex);
    // In channel mode user[2] and user[3] arrive as the first channel and the channel count of the
    // group; in visible mode they are still 0.
    seen->parts.emplace(buffers->x, buffers->y, buffers->width, buffers->height, int(values[2]), int(values[3]));
    // Returning false does not make apply_canvas fail: the tests using this callback expect it to
    // return true.
    return false;
}

// Only the address of seen goes into the user block, so the object has to live until the run has
// returned.
ImageProcess::ProcessParameters parameters_for(const RUzuzVec4<int>& region, Seen& seen, const bool& visible)
{
    ImageProcess::ProcessParameters parameters;
    parameters.visible_mode = visible;
    parameters.region = region;
    parameters.callback = record;
    Seen* pointer = &seen;
    std::memcpy(parameters.user, &pointer, sizeof(pointer));
    return parameters;
}

TEST(ImageProcess, PartsFollowTheTileGrid)
{
    ImageMap map(64);
    // The data spans x from -64 to 192, four tiles of 64, the first of them left of the origin.
    map.create_data(rect(-64, 0, 256, 64), P::DEPTH_RGBA, P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT, 64);
    {
        Seen seen;
        // The region covers x from 10 to 110 and is cut at 64, which gives widths of 64 - 10 = 54
        // and 110 - 64 = 46. In y it stays within one row of tiles.
        ImageProcess::ProcessParameters parameters = parameters_for(rect(10, 10, 100, 50), seen, true);
        EXPECT_TRUE(ImageProcess::apply_canvas(map, no_canvas(), parameters, false, nullptr, nullptr));
        EXPECT_EQ(seen.parts, (std::set<std::tuple<int, int, int, int, int, int>>{{10, 10, 54, 50, 0, 0},
                                                                                   {64, 10, 46, 50, 0, 0}}));
    }
    {
        Seen seen;
        // The cut at 0 needs tile numbers rounded down: -10 belongs to tile -1, while plain
        // integer division would give 0 and merge both parts.
        ImageProcess::ProcessParameters parameters = parameters_for(rect(-10, 0, 20, 64), seen, true);
        EXPECT_TRUE(ImageProcess::apply_canvas(map, no_canvas(), parameters, false, nullptr, nullptr));
        EXPECT_EQ(seen.parts, (std::set<std::tuple<int, int, int, int, int, int>>{{-10, 0, 10, 64, 0, 0},
                                                                                   {0, 0, 10, 64, 0, 0}}));
    }
    // A region of no width: nothing.
    Seen none;
    ImageProcess::ProcessParameters empty = parameters_for(rect(0, 0, 0, 10), none, true);
    EXPECT_TRUE(ImageProcess::apply_canvas(map, no_canvas(), empty, false, nullptr, nullptr));
    EXPECT_TRUE(none.parts.empty());
}

// Ten channels in channel mode: three groups per part, (0, 4), (4, 4), (8, 2).
TEST(ImageProcess, ChannelModeGroupsOfFour)
{
    ImageMap map(16);
    map.init(P::DEPTH_UNKNOWN, P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT, 16);
    for (int i = 0; i < 10; ++i) {
        CoreString name("c");
        name += i;
        map.add_channel(name, P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT);
    }
    map.create_tiles(rect(0, 0, 32, 16), false);
    Seen seen;
    ImageProcess::ProcessParameters parameters = parameters_for(rect(0, 0, 32, 16), seen, false);
    EXPECT_TRUE(ImageProcess::apply_canvas(map, no_canvas(), parameters, false, nullptr, nullptr));
    // Two tiles times three groups make six entries; the last group holds the 10 - 8 = 2 channels
    // that remain.
    std::set<std::tuple<int, int, int, int, int, int>> expected;
    for (int x : {0, 16})
        for (const auto& [first, count] : {std::pair{0, 4}, std::pair{4, 4}, std::pair{8, 2}})
            expected.emplace(x, 0, 16, 16, first, count);
    EXPECT_EQ(seen.parts, expected);
}

// Channels that made their tiles in other orders: each channel's buffer is
// its own tile at the part.
std::atomic<int> s_mismatches{0};
// The expected value follows from the position: the part at x = 0 holds 1, and the part at x = 8
// holds 8 / 8 + 1 = 2.
bool compare_channels(ImageProcess::CanvasTileBuffers* buffers, void*)
{
    const float* a = buffers->channel_buffers[0];
    const float* b = buffers->channel_buffers[1];
    if (!a || !b || a[0] != b[0] || a[0] != float(buffers->x / 8 + 1)) ++s_mismatches;
    return true;
}

TEST(ImageProcess, ChannelModeReadsEachChannelsOwnTile)
{
    ImageMap map(8);
    map.init(P::DEPTH_UNKNOWN, P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT, 8);
    ImageMapChannel* forward = map.add_channel("c0", P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT);
    ImageMapChannel* backward = map.add_channel("c1", P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT);
    // The first tile made is the left one in one channel and the right one in the other. Using one
    // channel's tile index for both would pair a 1 with a 2.
    forward->create_tiles(rect(0, 0, 8, 8), nullptr, 0.0f);
    forward->create_tiles(rect(8, 0, 8, 8), nullptr, 0.0f);
    backward->create_tiles(rect(8, 0, 8, 8), nullptr, 0.0f);
    backward->create_tiles(rect(0, 0, 8, 8), nullptr, 0.0f);
    for (ImageMapChannel* channel : {forward, backward}) {
        channel->fill_uniform_value(1.0f, rect(0, 0, 8, 8));
        channel->fill_uniform_value(2.0f, rect(8, 0, 8, 8));
    }
    ImageProcess::ProcessParameters parameters;
    parameters.visible_mode = false;
    parameters.region = rect(0, 0, 16, 8);
    parameters.callback = compare_channels;
    // The counter is shared by the whole file, so it is reset in case the test runs more than once
    // in a process.
    s_mismatches = 0;
    EXPECT_TRUE(ImageProcess::apply_canvas(map, no_canvas(), parameters, false, nullptr, nullptr));
    EXPECT_EQ(s_mismatches.load(), 0);
}

// Copied byte by byte into the user block and read back through a cast, so it has to stay
// trivially copyable and small enough to fit.
struct Writes {
    float add;
    bool accept;
};

// The buffers are changed before the answer is given, so a refused run shows that the return value
// decides about writing back, not whether anything was modified.
bool add_to_every_buffer(ImageProcess::TileBuffers* buffers, void* user)
{
    const Writes& writes = *static_cast<const Writes*>(user);
    // A plane is null when the image has no such channel, as with red and blue in the test below.
    for (float* plane : {buffers->red, buffers->green, buffers->blue, buffers->alpha, buffers->luminance})
        if (plane)
            for (int i = 0; i < buffers->width * buffers->height; ++i) plane[i] += writes.add;
    return writes.accept;
}

TEST(ImageProcess, InPlaceWritesBackOnlyWhenAccepted)
{
    AppTestApp app;
    ImageMap map(8);
    map.init(P::DEPTH_RGBA, P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT, 8);
    map.add_channel("g", P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT);
    map.add_channel("a", P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT);
    map.create_tiles(rect(0, 0, 16, 16), false);
    // No red channel: its buffer is null; the alpha has tiles only on the left.
    map.get_alpha_channel()->clear_tiles();
    map.get_alpha_channel()->create_tiles(rect(0, 0, 8, 16), nullptr, 0.0f);

    ImageProcess::InPlaceProcessParameters refused;
    refused.region = rect(2, 2, 12, 12);
    refused.callback = add_to_every_buffer;
    const Writes no{1.0f, false};
    std::memcpy(refused.user, &no, sizeof(no));
    // Refusing is not a failure: the run still returns true, the pixels keep their 0, and all 16 *
    // 16 = 256 of them stay dirty.
    EXPECT_TRUE(ImageProcess::apply(map, refused, true, &app));
    EXPECT_EQ(ImageMapChannelTestAccess::pixel_value(*map.get_green_channel(), 5, 5), 0.0f);
    EXPECT_EQ(ImageMapChannelTestAccess::dirty_pixel_count(*map.get_green_channel(), rect(0, 0, 16, 16)), 256u);

    // The copy keeps region and callback; only the user values are replaced below.
    ImageProcess::InPlaceProcessParameters accepted = refused;
    const Writes yes{0.5f, true};
    std::memcpy(accepted.user, &yes, sizeof(yes));
    EXPECT_TRUE(ImageProcess::apply(map, accepted, true, &app));
    EXPECT_EQ(ImageMapChannelTestAccess::pixel_value(*map.get_green_channel(), 5, 5), 0.5f);
    EXPECT_EQ(ImageMapChannelTestAccess::pixel_value(*map.get_green_channel(), 1, 1), 0.0f);  // outside the region
    EXPECT_EQ(ImageMapChannelTestAccess::pixel_value(*map.get_alpha_channel(), 5, 5), 0.5f);
    EXPECT_EQ(map.get_alpha_channel()->get_tile_count(), 2u);  // no tile made
    // An accepted write clears the dirty mark of the pixels in the region only: 12 * 12 = 144 of
    // 256, which leaves 112.
    EXPECT_EQ(ImageMapChannelTestAccess::dirty_pixel_count(*map.get_green_channel(), rect(0, 0, 16, 16)), 256u - 144u);

    // A stop request is heard only when interruptible.
    app.stop_evaluation(false);
    ASSERT_TRUE(app.must_stop_evaluation());
    EXPECT_FALSE(ImageProcess::apply(map, accepted, true, &app));
    // The stop request is still pending, so only the third argument makes this run finish where
    // the one before gave up.
    EXPECT_TRUE(ImageProcess::apply(map, accepted, false, &app));
    Seen seen;
    ImageProcess::ProcessParameters canvas = parameters_for(rect(0, 0, 16, 16), seen, true);
    EXPECT_FALSE(ImageProcess::apply_canvas(map, no_canvas(), canvas, true, &app, nullptr));
    // The tile-data lock was released on the way out.
    ImageTileFactory::get_factory()->free_unused_tiles(false);
}

} // namespace
