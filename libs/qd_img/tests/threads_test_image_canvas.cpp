#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "canvas_test_support.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_eval_context.h"
#include "qd_img/image_handle.h"
#include "qd_img/image_map_pyramid.h"

namespace {

using namespace qd_img_test;

struct Lookup {
    MapEvalCtx m;
    RUzuzVec4<float> trilinear, ewa;
};

// Sixteen threads look up one canvas while another keeps announcing
// changes: every change makes the levels stale, and the lookups rebuild
// them while others read. The pixels stay the same, so each result must
// be exactly the one a quiet canvas gives.
TEST(ImageCanvasThreads, LookupsWhileTheCanvasChanges)
{
    auto canvas = make_canvas(256, 256, smooth, 32);
    std::vector<Lookup> lookups(64);
    std::mt19937 random(3);
    std::uniform_real_distribution<double> position(-0.5, 0.5), scale(-1.0, 7.0);
    {
        ImageEvalContext ctx(*canvas, 0);
        for (Lookup& l : lookups) {
            l.m.u = position(random);
            l.m.v = position(random);
            l.m.du_dx = std::exp2(scale(random)) / 256;
            l.m.dv_dy = std::exp2(scale(random)) / 256;
            l.m.lod_bias = 1.0;
            canvas->get_pixel_mipmap_trilinear(ctx, l.m, l.trilinear, 0);
            canvas->get_pixel_mipmap_ewa(ctx, l.m, l.ewa, 0.3, 0);
        }
    }
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (unsigned t = 0; t < 16; ++t)
        readers.emplace_back([&, t] {
            // Some threads share a thread index (and so a counter).
            ImageEvalContext ctx(*canvas, t % 5);
            for (int round = 0; round < 2 || !done.load(); ++round)
                for (const Lookup& l : lookups) {
                    RUzuzVec4<float> a(0, 0, 0, 0), b(0, 0, 0, 0);
                    canvas->get_pixel_mipmap_trilinear(ctx, l.m, a, 0);
                    canvas->get_pixel_mipmap_ewa(ctx, l.m, b, 0.3, 0);
                    for (unsigned c = 0; c < 4; ++c)
                        if (a[c] != l.trilinear[c] || b[c] != l.ewa[c]) ++wrong;
                }
        });
    std::thread writer([&] {
        const CoreVector<CoreString> none;
        for (int change = 0; change < 200; ++change) {
            canvas->dirty_channels(none);
            std::this_thread::yield();
        }
        done = true;
    });
    writer.join();
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Sixteen threads copy, assign and drop handles of one canvas; the count
// ends where it began and the canvas goes with the last handle.
TEST(ImageHandleThreads, SharedHandles)
{
    const long alive = ImageCanvas::get_live_count();
    {
        ImageHandle shared(16, 16, ImagePixel::DEPTH_RGBA);
        std::vector<std::thread> threads;
        for (int t = 0; t < 16; ++t)
            threads.emplace_back([&shared] {
                std::vector<ImageHandle> mine;
                for (int i = 0; i < 2000; ++i) {
                    mine.push_back(shared);
                    if (mine.size() > 8) {
                        mine[i % 8] = mine.back();
                        mine.pop_back();
                    }
                    ImageHandle other = mine.front();
                    other = ImageHandle::get_empty_handle();
                }
            });
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(shared.get_ref_count(), 1u);
        // The last handle of a canvas dropped on another thread frees it.
        ImageHandle last(8, 8, ImagePixel::DEPTH_RGBA);
        std::thread dropper([handle = last]() mutable { handle = ImageHandle::get_empty_handle(); });
        last = ImageHandle::get_empty_handle();
        dropper.join();
    }
    EXPECT_EQ(ImageCanvas::get_live_count(), alive);
}

} // namespace
