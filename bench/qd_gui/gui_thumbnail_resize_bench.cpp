// Thumbnail resizes: 200 requests of 1920 x 1080 RGBA images down to
// 128 x 72, each through its own thumbnail resizer on the application's
// task manager over every core (high quality: elliptical sampling of the
// mip-map pyramid), against OpenImageIO's ImageBufAlgo::resize of the same
// pixels to the same size, 200 resizes spread over as many threads.
// The 200 requests cycle through 8 distinct images to keep memory small.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <benchmark/benchmark.h>

#include "bench_report/bench_report.h"
#include "qd_appcore/testing/app_test_app.h"
#include "qd_gui/item_views/gui_thumbnail_resize_task.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_system/sys_thread_task.h"

namespace {

constexpr int W = 1920, H = 1080, TW = 128, TH = 72, REQUESTS = 200, SOURCES = 8;

// hardware_concurrency() may return 0 when the number is not known; one worker is then used.
unsigned worker_count() { return std::max(1u, std::thread::hardware_concurrency()); }

AppTestApp& application()
{
    // Built on first use and never deleted. Its task manager gets as many threads as the pool in
    // oiio_thumbnails(), so both sides run with equal numbers.
    static AppTestApp* s_app = [] {
        AppTestApp* app = new AppTestApp();
        app->set_thread_count(worker_count());
        return app;
    }();
    return *s_app;
}

struct Sources {
    std::vector<ImageHandle> ours;
    std::vector<OIIO::ImageBuf> peer;
    Sources()
    {
        // The same pixels in two layouts: RGBA interleaved for OpenImageIO, and one channel at a
        // time for our image, which is filled by channel.
        std::vector<float> pixels(size_t(W) * H * 4), plane(size_t(W) * H);
        for (int s = 0; s < SOURCES; ++s) {
            // Smooth waves that differ by channel and image, plus a checkerboard of 8-pixel
            // squares that adds 0.2. Pixel (8, 0) gets the extra and (0, 0) does not. All values
            // stay between 0.2 and 1.0.
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    for (int c = 0; c < 4; ++c)
                        pixels[(size_t(y) * W + size_t(x)) * 4 + size_t(c)] =
                            float(0.5 + 0.3 * std::sin(x / (13.0 + 3 * c + s)) * std::cos(y / (23.0 + s)) +
                                  0.2 * (((x / 8) ^ (y / 8)) & 1));
            ImageCanvas canvas;
            const RUzuzVec4<int> window(0, 0, W, H);
            canvas.create_image(&window, ImagePixel::DEPTH_RGBA, ImagePixel::BIT_DEPTH_32, ImagePixel::BIT_TYPE_FLOAT,
                                64);
            ImageMap* map = canvas.get_map();
            ImageMapChannel* channels[4] = {map->get_red_channel(), map->get_green_channel(),
                                            map->get_blue_channel(), map->get_alpha_channel()};
            for (int c = 0; c < 4; ++c) {
                // Picks one channel out of the interleaved data: for channel 2, pixel 1 comes from
                // index 6.
                for (size_t i = 0; i < plane.size(); ++i) plane[i] = pixels[i * 4 + size_t(c)];
                channels[c]->fill_tiles(plane.data(), window, true);
            }
            ours.emplace_back(canvas);
            // The pyramid the thumbnails sample, built once like a viewed image's.
            ours.back()->get_map(ours.back()->get_visible_windows().get_count() - 2);
            OIIO::ImageBuf buf(OIIO::ImageSpec(W, H, 4, OIIO::TypeDesc::FLOAT));
            buf.set_pixels(OIIO::ROI::All(), OIIO::TypeDesc::FLOAT, pixels.data());
            // Moved, as each buffer holds about 33 MB of floats.
            peer.push_back(std::move(buf));
        }
    }
};

Sources& sources()
{
    static Sources s;
    return s;
}

// Called for each finished resize, possibly on a worker thread, so the counter is atomic. A result
// of any width but 128 is not counted and shows up as lost.
void count_result(const ImageHandle& result, void* client)
{
    if (result->get_width() == TW) static_cast<std::atomic<int>*>(client)->fetch_add(1);
}

void ours_thumbnails(benchmark::State& state)
{
    Sources& s = sources();
    AppBase& app = application();
    // Made once and used again in every iteration, so building them is not timed.
    std::vector<std::unique_ptr<GuiThumbnailResizer>> resizers;
    for (int i = 0; i < REQUESTS; ++i)
        resizers.push_back(std::make_unique<GuiThumbnailResizer>(&GuiItemGalleryResizeTask::make));
    std::atomic<int> done{0};
    for (auto _ : state) {
        done = 0;
        for (int i = 0; i < REQUESTS; ++i)
            resizers[size_t(i)]->request(app, s.ours[size_t(i % SOURCES)], TW, TH, true, &count_result, &done);
        // The requests only queue work. The counter is complete after this wait, and no callback
        // may still be running when the local counter goes away.
        app.get_task_manager()->wait_until_completed();
        if (done.load() != REQUESTS) state.SkipWithError("a resize was lost");
    }
    for (std::unique_ptr<GuiThumbnailResizer>& r : resizers) GuiThumbnailResizer::release(r);
    state.SetItemsProcessed(int64_t(state.iterations()) * REQUESTS);
}

void oiio_thumbnails(benchmark::State& state)
{
    Sources& s = sources();
    const unsigned threads = worker_count();
    for (auto _ : state) {
        std::atomic<int> next{0};
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                // Each thread takes the next free number, so every index from 0 to 199 is resized
                // once and a fast thread takes more. A number of 200 or above ends the thread.
                for (int i = next++; i < REQUESTS; i = next++) {
                    OIIO::ImageBuf out(OIIO::ImageSpec(TW, TH, 4, OIIO::TypeDesc::FLOAT));
                    // The last argument keeps each resize on its own thread; the pool already
                    // fills the cores.
                    OIIO::ImageBufAlgo::resize(out, s.peer[size_t(i % SOURCES)], "", 0.0f, OIIO::ROI(), 1);
                    benchmark::DoNotOptimize(out.localpixels());
                }
            });
        // The threads use the local counter by reference, so they must end within the iteration.
        // Starting and joining them is part of the measured time.
        for (std::thread& t : pool) t.join();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * REQUESTS);
}

} // namespace

// The work runs on other threads, so wall-clock time is measured; the main thread's processor time
// would miss most of it.
BENCHMARK(ours_thumbnails)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(oiio_thumbnails)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

int main(int argc, char** argv)
{
    // Builds the images and their pyramids before any benchmark starts, so the first one does not
    // have to.
    sources();
    bench_report::RatioReporter reporter("thumbnail_resize");
    // No names are set at registration, so the function names serve as the benchmark names and
    // must match here.
    reporter.add_pair("1920x1080_to_128", "ours_thumbnails", "oiio_thumbnails");
    return reporter.run(argc, argv);
}
