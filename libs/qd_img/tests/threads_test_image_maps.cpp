/*
 * Runs the map code on several threads at once and compares the outcome with what one thread would
 * give. Plain threads race on creating and finding tiles of one channel, while filling, finalizing
 * and in-place processing go through the worker threads of an application object or a thread
 * manager. Results are read after the threads are joined or the work has finished, so the checks
 * themselves need no locks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "image_test_support.h"
#include "qd_appcore/testing/app_test_app.h"
#include "qd_img/image_eval_context.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_img/image_map_tile.h"
#include "qd_img/image_process.h"
#include "qd_system/sys_thread_manager.h"
#include "qd_system/sys_thread_task.h"

namespace {

using P = ImagePixel;

// The width and height end up in z and w, which the buffer size in the fill test relies on.
RUzuzVec4<int> rect(int x, int y, int w, int h)
{
    return RUzuzVec4<int>(x, y, w, h);
}

// Threads asking for one missing tile at once make it once.
TEST(ImageMapChannelThreads, AMissingTileIsMadeOnce)
{
    ImageMap map(8);
    map.init(P::DEPTH_LUMINANCE, P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT, 8);
    ImageMapChannel* channel = map.add_channel("l", P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT);
    // The threads ask for different pixels of one tile: in round 3 they use x = 24, 25 and 26,
    // which lie in tile column 3 of 8-pixel tiles. Each round moves on to a column that does not
    // exist yet.
    for (int round = 0; round < 20; ++round) {
        // Each thread writes its own slot, so the vector needs no lock; it is read after the
        // joins.
        std::vector<ImageMapTile*> got(8, nullptr);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] { got[t] = channel->get_tile(round * 8 + t % 3, 5, nullptr, true).get_object(); });
        for (std::thread& thread : threads) thread.join();
        for (int t = 0; t < 8; ++t) EXPECT_EQ(got[t], got[0]);
        // A tile made twice in a race would push the count above one per round.
        EXPECT_EQ(channel->get_tile_count(), unsigned(round + 1));
    }
    // Readers of other tiles run while tiles are appended.
    std::atomic<bool> done{false};
    std::atomic<unsigned> wrong{0};
    // This tile dates from round 0, so it is found without the flag that creates missing ones.
    ImageMapTile* first = channel->get_tile(0, 0, nullptr, false).get_object();
    std::thread reader([&] {
        while (!done.load())
            if (channel->get_tile(3, 3, nullptr, false).get_object() != first) ++wrong;
    });
    // The new tiles run left from x = -8 to x = -2400 in tile row 5, away from the tile being
    // read, so just the channel's tile list changes under the reader.
    for (int i = 0; i < 300; ++i) channel->get_tile(-8 * i - 8, 40, nullptr, true);
    // Must come before the join, as the reader loops until it sees the flag.
    done = true;
    reader.join();
    EXPECT_EQ(wrong.load(), 0u);
}

// A map filled from another by one task per channel on worker threads
// equals the same fill made channel by channel.
TEST(ImageMapThreads, ParallelFillFromEqualsSerial)
{
    AppTestApp app;
    ImageMap source(16);
    source.create_data(rect(0, 0, 64, 48), P::DEPTH_RGBA, P::BIT_DEPTH_16, P::BIT_TYPE_FLOAT, 16);
    // The first four channels come with the RGBA map; the last two are added, so the fill also has
    // to handle extra channels.
    for (unsigned c = 0; c < 6; ++c) {
        ImageMapChannel* channel = c < 4 ? source.get_channels()[c] : nullptr;
        if (!channel) {
            CoreString name("extra");
            name += c;
            channel = source.add_channel(name, P::BIT_DEPTH_16, P::BIT_TYPE_FLOAT);
        }
        std::vector<float> values(64 * 48);
        // The factor differs per channel, so mixed-up channels show: sample 1 is 3/97 in channel 0
        // and 8/97 in channel 5.
        for (size_t i = 0; i < values.size(); ++i) values[i] = float((i * (c + 3)) % 97) / 97.0f;
        channel->fill_tiles(values.data(), rect(0, 0, 64, 48), true);
    }
    // The first rectangle lies inside the 64 x 48 source. The second spans -10 to 70 by -6 to 54
    // and reaches past the source on all four sides, so pixels without source data are compared
    // too.
    const RUzuzVec4<int> a = rect(4, 4, 50, 30), b = rect(-10, -6, 80, 60);
    ImageMap parallel(16), serial(16);
    parallel.fill_from(source, a, b, &app);
    serial.init(P::DEPTH_RGBA, source.get_bit_depth(), source.get_bit_type(), 16);
    for (const ImageMapChannel* from : source.get_channels())
        serial.add_channel(from->get_name(), from->get_bit_depth(), from->get_bit_type())->fill_from(*from, a, b);
    ASSERT_EQ(parallel.get_channel_count(), serial.get_channel_count());
    for (unsigned c = 0; c < serial.get_channel_count(); ++c) {
        unsigned char* x = ImageMapChannelTestAccess::create_buffer(*parallel.get_channels()[c], b);
        unsigned char* y = ImageMapChannelTestAccess::create_buffer(*serial.get_channels()[c], b);
        // Compares raw bytes, two per 16-bit sample: 80 x 60 x 2 = 9600 per channel.
        EXPECT_EQ(std::memcmp(x, y, size_t(b.z) * b.w * 2), 0) << c;
        ImageMapChannel::release_buffer(x);
        ImageMapChannel::release_buffer(y);
        // Tasks may finish in any order, yet the channels must keep the order of the source.
        EXPECT_EQ(parallel.get_channels()[c]->get_index(), c);
    }
    EXPECT_EQ(parallel.get_alpha_channel(), parallel.get_channels()[3]);
}

// Finalize of five channels runs one task per channel on the workers.
TEST(ImageMapThreads, FinalizeInTasks)
{
    SysThreadManager manager(4);
    ImageMap map(8);
    map.init(P::DEPTH_RGBA, P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT, 8);
    std::vector<float> values(32 * 32);
    // Each pixel holds its own index, which float stores exactly, so a sample taken from the wrong
    // place cannot pass.
    for (size_t i = 0; i < values.size(); ++i) values[i] = float(i);
    for (int c = 0; c < 5; ++c) {
        CoreString name("c");
        name += c;
        map.add_channel(name, P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT)->fill_tiles(values.data(), rect(0, 0, 32, 32), false);
    }
    RUzuzVec4<int> window = rect(0, 0, 32, 32);
    ImageEvalContext::WindowList list;
    list.add(&window);
    CoreAtomic32 counter;
    ImageEvalContext ctx(nullptr, &counter, 1, 0, list, list, 5);
    // From a task of the manager, so the channel tasks run on its workers.
    struct Run : SysThreadTask {
        // Plain pointers to locals of the test, which must outlive the task.
        ImageMap* map;
        ImageEvalContext* ctx;
        void run(const unsigned int&) override { map->finalize(*ctx, rect(0, 0, 32, 32), true); }
    };
    SysThreadTaskManager tasks(&manager);
    Run* run = new Run;
    run->map = &map;
    run->ctx = &ctx;
    tasks.add_task(*run, true, true);
    // Keeps the map and the context alive until the task is done, and the tiles unread until then.
    tasks.wait_until_completed();
    for (const ImageMapChannel* channel : map.get_channels()) {
        ImageMapTile* tile = channel->get_tile(channel->get_tile_index(8, 8)).get_object();
        // The tile starts at pixel (8, 8), so its border sample at x = -1 is pixel (7, 8) of the
        // left neighbour, 8 x 32 + 7 = 263. The opposite corner below is pixel (16, 16), value
        // 528.
        EXPECT_EQ(tile->get_color(-1, 0, false), values[8 * 32 + 7]);
        EXPECT_EQ(tile->get_color(8, 8, false), values[16 * 32 + 16]);
    }
}

bool gain(ImageProcess::TileBuffers* buffers, void*)
{
    // Planes the map does not have are null and skipped, so the same callback serves grey and
    // colour maps.
    for (float* plane : {buffers->red, buffers->green, buffers->blue, buffers->alpha, buffers->luminance})
        if (plane)
            for (int i = 0; i < buffers->width * buffers->height; ++i) plane[i] *= 2.0f;
    return true;
}

// Sixteen workers process a 4K grey map in place.
TEST(ImageProcessThreads, SixteenWorkersOnA4KMap)
{
    AppTestApp app;
    app.set_thread_count(16);
    // With tiles of 64 this makes 64 columns and 34 rows; the last row is just 48 pixels high, so
    // partly covered tiles are processed too.
    constexpr int W = 4096, H = 2160;
    ImageMap map(64);
    map.create_data(rect(0, 0, W, H), P::DEPTH_LUMINANCE, P::BIT_DEPTH_32, P::BIT_TYPE_FLOAT, 64);
    std::vector<float> plane(size_t(W) * H);
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = float(i % 1000) / 1000.0f;
    for (ImageMapChannel* channel : map.get_channels()) channel->fill_tiles(plane.data(), rect(0, 0, W, H), true);
    ImageProcess::InPlaceProcessParameters parameters;
    parameters.region = rect(0, 0, W, H);
    parameters.callback = gain;
    EXPECT_TRUE(ImageProcess::apply(map, parameters, false, &app));
    float* back = map.get_luminance_channel()->create_float_buffer(nullptr, rect(0, 0, W, H), nullptr);
    ASSERT_NE(back, nullptr);
    size_t wrong = 0;
    // Doubling a float is exact here, so the comparison needs no tolerance. A tile that was
    // skipped or processed twice would be counted, except where the value is 0.
    for (size_t i = 0; i < plane.size(); ++i) wrong += back[i] != plane[i] * 2.0f;
    EXPECT_EQ(wrong, 0u);
    ImageMapChannel::release_buffer(back);
}

} // namespace
