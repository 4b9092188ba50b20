// Rendered buckets through the image view's display: producers on render
// threads hand every bucket of a 1080p or 4K canvas to add_update_region
// while the GUI thread drains them with upload_regions, against the same
// bucket reads pushed into oneTBB's concurrent_queue and popped the same
// way. Buckets/s and MB/s (the floats queued), and the bucket-to-screen
// latency: from a bucket's push to the end of the drain that took it.
#include <benchmark/benchmark.h>

#include <tbb/concurrent_queue.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "bench_report/bench_report.h"
#include "image_view_panel/image_view_gl_widget.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_window.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_handle.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"

namespace {

struct Size {
    const char* name;
    int width, height;
};
// Benchmark arguments index this table, and g_canvases holds the canvas of the same index.
const Size k_sizes[] = {{"1080p", 1920, 1080}, {"4k", 3840, 2160}};
const int k_buckets[] = {32, 64};
const int k_producers[] = {1, 4, 8, 16};

ImageViewGlWidget* g_widget = nullptr;
ImageHandle g_canvases[2];

typedef ImageViewGlWidget::UpdateRegionData Region;

// The steady clock never goes backwards, so a push time taken on a producer can be subtracted from
// a drain time taken on the GUI thread.
int64_t now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ImageHandle make_canvas(const Size& size)
{
    ImageHandle handle(unsigned(size.width), unsigned(size.height), 4);
    const RUzuzVec4<int> whole(0, 0, size.width, size.height);
    std::vector<float> values(size_t(size.width) * size.height);
    const CoreVector<ImageMapChannel*>& channels = handle->get_map()->get_channels();
    for (unsigned c = 0; c < channels.get_count(); ++c) {
        // The factor c + 3 gives each channel a different pattern, all within [0, 1).
        for (size_t i = 0; i < values.size(); ++i) values[i] = float((i * (c + 3)) % 1021) / 1021.0f;
        channels[c]->fill_tiles(values.data(), whole, false);
    }
    return handle;
}

// The buckets of the canvas, split among producers by index.
struct Buckets {
    std::vector<RUzuzVec4<int>> list;
    Buckets(const Size& size, const int& side)
    {
        // Buckets run row by row as x, y, width, height, and those at the right and bottom edges
        // are cut to the image. At 1080p with side 64 that is 30 columns by 17 rows, 510 buckets,
        // the last row 1080 - 16 * 64 = 56 pixels high.
        for (int y = 0; y < size.height; y += side)
            for (int x = 0; x < size.width; x += side)
                list.push_back(RUzuzVec4<int>(x, y, std::min(side, size.width - x), std::min(side, size.height - y)));
    }
};

// Push times by sequence (0: not written yet) and the drained latency.
struct Latency {
    // One slot for each bucket of a run. mark_pushed does not check the index, so a Latency serves
    // a single pass over the list.
    std::vector<std::atomic<int64_t>> pushed;
    std::atomic<size_t> count{0};
    // This and the two totals below are touched only by the draining thread and need no atomics;
    // producers write only the slots and the count.
    size_t drained = 0;
    double sum_ns = 0.0;
    double max_ns = 0.0;
    explicit Latency(const size_t& n) : pushed(n) {}
    void mark_pushed()
    {
        const int64_t t = now_ns();
        // The slot is reserved first and stamped after, so another thread can see the count
        // include a slot that still holds 0. The release store pairs with the acquire load in
        // drain_ended.
        pushed[count.fetch_add(1)].store(t, std::memory_order_release);
    }
    // After a drain that started when `seen` buckets were pushed.
    void drain_ended(const size_t& seen)
    {
        const int64_t t = now_ns();
        // Slots are consumed strictly in order, so an unstamped one holds back those after it
        // until a later drain. With drained at 10 and seen at 14, a 0 in slot 12 counts 10 and 11
        // now and leaves 12 and 13.
        while (drained < seen) {
            const int64_t p = pushed[drained].load(std::memory_order_acquire);
            if (p == 0) break;  // counted but not stamped yet: the next drain
            const double l = double(t - p);
            sum_ns += l;
            if (l > max_ns) max_ns = l;
            ++drained;
        }
    }
};

// The peer's bucket: the same four channel reads the display makes.
std::unique_ptr<Region> read_bucket(const ImageCanvas& canvas, const RUzuzVec4<int>& b)
{
    auto region = std::make_unique<Region>();
    const size_t count = size_t(b.z) * b.w;
    // The trailing () zeroes the floats, so a channel the map lacks reads as 0. The layout is
    // planar: channel i starts at i * count, so in a 32 x 32 bucket green begins at float 1024. A
    // failed allocation gives null, and the peer then pushes nothing for that bucket.
    region->m_pixels.reset(new (std::nothrow) float[count * 4]());
    if (!region->m_pixels) return nullptr;
    // The canvas stays locked across all four reads, as one unit.
    canvas.lock();
    const ImageMap* map = canvas.get_map();
    const ImageMapChannel* channels[] = {map->get_red_channel(), map->get_green_channel(), map->get_blue_channel(),
                                         map->get_alpha_channel()};
    for (unsigned i = 0; i < 4; ++i)
        if (channels[i])
            channels[i]->create_float_buffer(nullptr, b.x, b.y, unsigned(b.z), unsigned(b.w),
                                             region->m_pixels.get() + i * count);
    canvas.unlock();
    region->m_x = b.x;
    region->m_y = b.y;
    region->m_width = b.z;
    region->m_height = b.w;
    return region;
}

// One pass of all buckets through a queue: producer threads call produce while the calling thread
// repeats drain until every bucket is accounted for. Both benchmarks share it, so thread start,
// stamping and joining cost the two sides the same. The latency totals are added to, not reset, so
// they span all iterations.
template <class Produce, class Drain>
void run_pipeline(benchmark::State& state, const Buckets& buckets, const int& producers, Produce produce, Drain drain,
                  double& latency_sum, double& latency_max, size_t& latency_count)
{
    Latency latency(buckets.list.size());
    std::atomic<int> running{producers};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&, p] {
            // Producer p takes every producers-th bucket starting at p: with 4 producers, thread 1
            // takes 1, 5, 9 and so on. No bucket is taken twice and the threads need not
            // coordinate.
            for (size_t i = size_t(p); i < buckets.list.size(); i += size_t(producers)) {
                produce(buckets.list[i]);
                // The stamp follows the push, so the latency leaves out the time spent reading the
                // pixels, and a counted bucket is already in the queue.
                latency.mark_pushed();
            }
            running.fetch_sub(1);
        });
    for (;;) {
        // Both values are read before the drain. If no producer was running by then, every push
        // and stamp is done, so this drain empties the queue and seen covers the whole list. Read
        // after the drain, they could include buckets that arrived too late for it.
        const bool last = running.load() == 0;
        const size_t seen = latency.count.load();
        drain();
        latency.drain_ended(seen);
        if (last && latency.drained == buckets.list.size()) break;
    }
    // The threads refer to this function's locals, so they must end before it returns.
    for (std::thread& t : threads) t.join();
    latency_sum += latency.sum_ns;
    latency_count += latency.drained;
    if (latency.max_ns > latency_max) latency_max = latency.max_ns;
    (void)state;
}

void report(benchmark::State& state, const Buckets& buckets, const Size& size, const double& sum, const double& max,
            const size_t& count)
{
    state.SetItemsProcessed(state.iterations() * int64_t(buckets.list.size()));
    // Four floats per pixel: a 1080p iteration counts 1920 * 1080 * 16 = 33177600 bytes, whatever
    // the bucket side.
    state.SetBytesProcessed(state.iterations() * int64_t(size.width) * size.height * 4 * int64_t(sizeof(float)));
    // Nanoseconds become microseconds, and a run that drained nothing reports 0 instead of
    // dividing by zero.
    state.counters["latency_mean_us"] = count ? sum / double(count) / 1000.0 : 0.0;
    state.counters["latency_max_us"] = max / 1000.0;
}

// Arguments: size index, bucket side, producers.
void ours(benchmark::State& state)
{
    const Size& size = k_sizes[state.range(0)];
    const Buckets buckets(size, int(state.range(1)));
    const int producers = int(state.range(2));
    ImageCanvas* canvas = g_canvases[state.range(0)].get_canvas();
    // The display gets the same canvas that the producers then name in add_update_region.
    g_widget->set_image(g_canvases[state.range(0)], 4, -1, -1, 0);
    double sum = 0.0, max = 0.0;
    size_t count = 0;
    for (auto _ : state)
        run_pipeline(
            state, buckets, producers,
            [&](const RUzuzVec4<int>& b) { g_widget->add_update_region(b.x, b.y, b.z, b.w, canvas); },
            [&] { g_widget->upload_regions(); }, sum, max, count);
    report(state, buckets, size, sum, max, count);
}

void peer(benchmark::State& state)
{
    const Size& size = k_sizes[state.range(0)];
    const Buckets buckets(size, int(state.range(1)));
    const int producers = int(state.range(2));
    const ImageCanvas& canvas = *g_canvases[state.range(0)];
    tbb::concurrent_queue<std::unique_ptr<Region>> queue;
    double sum = 0.0, max = 0.0;
    size_t count = 0;
    for (auto _ : state)
        run_pipeline(
            state, buckets, producers,
            [&](const RUzuzVec4<int>& b) {
                if (auto region = read_bucket(canvas, b)) queue.push(std::move(region));
            },
            [&] {
                // Popping until the queue is empty and freeing each region at once puts the cost
                // of the release on the draining thread.
                std::unique_ptr<Region> region;
                while (queue.try_pop(region)) region.reset();
            },
            sum, max, count);
    report(state, buckets, size, sum, max, count);
}

} // namespace

int main(int argc, char** argv)
{
    GuiApp app(0, nullptr);
    app.on_start();
    GuiWindow* window = new GuiWindow(app, 0, 0, 64, 64, "bench");
    // No GL context: upload_regions pops and frees each region, as it does
    // after sending it to the textures.
    g_widget = new ImageViewGlWidget(*window, 0, 0, 64, 64);
    for (unsigned i = 0; i < std::size(k_sizes); ++i) g_canvases[i] = make_canvas(k_sizes[i]);
    bench_report::RatioReporter reporter("image_view");
    for (unsigned s = 0; s < std::size(k_sizes); ++s)
        for (const int& side : k_buckets)
            for (const int& n : k_producers) {
                // The order size, side, producers must match Args below and the state.range calls,
                // since the library appends the arguments to the name in that order.
                const std::string args = std::to_string(s) + "/" + std::to_string(side) + "/" + std::to_string(n);
                const std::string suffix = std::string(k_sizes[s].name) + "_" + std::to_string(side) + "px";
                benchmark::RegisterBenchmark(("ours_upload_queue/" + suffix).c_str(), &ours)
                    ->Args({s, side, n})->Unit(benchmark::kMillisecond)->UseRealTime();
                benchmark::RegisterBenchmark(("tbb_upload_queue/" + suffix).c_str(), &peer)
                    ->Args({s, side, n})->Unit(benchmark::kMillisecond)->UseRealTime();
                // The 1080p runs with 32 pixel buckets have the short pair names, such as
                // upload_queue_4; the others add size and side, as in upload_queue_4_4k_64px.
                const std::string name = s == 0 && side == 32 ? "upload_queue_" + std::to_string(n)
                                                              : "upload_queue_" + std::to_string(n) + "_" + suffix;
                reporter.add_pair(name, "ours_upload_queue/" + suffix + "/" + args,
                                  "tbb_upload_queue/" + suffix + "/" + args);
            }
    const int code = reporter.run(argc, argv);
    // The canvases are globals and would otherwise be held until after app, a local of main, is
    // gone.
    g_canvases[0] = ImageHandle::get_empty_handle();
    g_canvases[1] = ImageHandle::get_empty_handle();
    window->destroy();
    return code;
}
