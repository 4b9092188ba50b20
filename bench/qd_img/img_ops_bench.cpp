// Image operations on one 4096 x 2160 RGBA float image, ours against
// OpenImageIO's ImageBuf and ImageBufAlgo in the same run:
//   transfer    fill_tiles + create_float_buffer of the four channels vs
//               ImageBuf::set_pixels + get_pixels
//   add         an ADD blit of one map into another vs ImageBufAlgo::add
//   gain        ImageProcess::apply multiplying every sample vs ImageBufAlgo::mul
//   half        make_half to half size vs ImageBufAlgo::resize with a box filter
// The serial operations run on one thread on both sides; the gain runs on
// the same number of workers on both sides. Each case warms up first: the
// tile factory keeps the pages it touched, the peer's allocator its own.

#include <memory>
#include <thread>
#include <vector>

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <benchmark/benchmark.h>

#include "bench_report/bench_report.h"
#include "qd_appcore/testing/app_test_app.h"
#include "qd_img/image_eval_context.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_img/image_process.h"

namespace {

// With the 64-pixel tiles the maps below ask for, the width is exactly 64 tiles but the height is
// 33.75, so the bottom row of tiles is only partly covered by the image.
constexpr int W = 4096, H = 2160;
const RUzuzVec4<int> s_region(0, 0, W, H);

// hardware_concurrency may return 0 when the count is unknown, so the outer max keeps at least one
// worker: 0 gives 1, 8 gives 8, 64 gives 16. Both gain cases take their thread count from here and
// must go on doing so for the ratio to compare like with like.
unsigned worker_count()
{
    return std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
}

// Four planes (ours) and the same pixels interleaved (the peer's).
struct Pixels {
    // Each layout holds 4096 * 2160 * 4 = 35389440 floats, or 135 MiB, so the two together take
    // 270 MiB for as long as the program runs.
    Pixels() : planes(4, std::vector<float>(size_t(W) * H)), interleaved(size_t(W) * H * 4)
    {
        for (int c = 0; c < 4; ++c)
            for (size_t i = 0; i < size_t(W) * H; ++i) {
                // Values repeat every 1021 pixels and stay in [0, 1). Each channel steps at its
                // own rate: at i = 200 channel 0 gives 1400 % 1021 = 379, about 0.371.
                const float v = float((i * (c + 7)) % 1021) / 1021.0f;
                planes[c][i] = v;
                interleaved[i * 4 + c] = v;
            }
    }
    std::vector<std::vector<float>> planes;
    std::vector<float> interleaved;
};

const Pixels& pixels()
{
    // Built at the first call and shared by all cases. In ours_transfer that call can fall inside
    // the timed loop, where the warm-up run absorbs the cost.
    static const Pixels s_pixels;
    return s_pixels;
}

// create_data has to come first, since it sets up the four channels that are then filled. The
// cases call this before their loops, so filling is not timed here.
std::unique_ptr<ImageMap> make_map()
{
    std::unique_ptr<ImageMap> map = std::make_unique<ImageMap>(64);
    map->create_data(s_region, ImagePixel::DEPTH_RGBA, ImagePixel::BIT_DEPTH_32, ImagePixel::BIT_TYPE_FLOAT, 64);
    for (unsigned c = 0; c < 4; ++c) map->get_channels()[c]->fill_tiles(pixels().planes[c].data(), s_region, true);
    return map;
}

// The region lists half-open ranges in the order x, y, z, channel. Source and buffer are both
// float, so the copy converts nothing.
OIIO::ImageBuf make_buf()
{
    OIIO::ImageBuf buf(OIIO::ImageSpec(W, H, 4, OIIO::TypeDesc::FLOAT));
    buf.set_pixels(OIIO::ROI(0, W, 0, H, 0, 1, 0, 4), OIIO::TypeDesc::FLOAT, pixels().interleaved.data());
    return buf;
}

void ours_transfer(benchmark::State& state)
{
    // One plane is enough: each channel is read back over the one before. The map itself is made
    // inside the loop, so its set-up and release are timed, as they are for the peer's buffer.
    std::vector<float> out(size_t(W) * H);
    for (auto _ : state) {
        ImageMap map(64);
        map.create_data(s_region, ImagePixel::DEPTH_RGBA, ImagePixel::BIT_DEPTH_32, ImagePixel::BIT_TYPE_FLOAT, 64);
        for (unsigned c = 0; c < 4; ++c) {
            map.get_channels()[c]->fill_tiles(pixels().planes[c].data(), s_region, true);
            map.get_channels()[c]->create_float_buffer(nullptr, s_region, out.data());
        }
        benchmark::DoNotOptimize(out.data());
    }
}

void oiio_transfer(benchmark::State& state)
{
    // Holds all four channels, as the peer reads them back interleaved in a single call.
    std::vector<float> out(size_t(W) * H * 4);
    const OIIO::ROI roi(0, W, 0, H, 0, 1, 0, 4);
    for (auto _ : state) {
        OIIO::ImageBuf buf(OIIO::ImageSpec(W, H, 4, OIIO::TypeDesc::FLOAT));
        buf.set_pixels(roi, OIIO::TypeDesc::FLOAT, pixels().interleaved.data());
        buf.get_pixels(roi, OIIO::TypeDesc::FLOAT, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}

void ours_add(benchmark::State& state)
{
    std::unique_ptr<ImageMap> target = make_map(), source = make_map();
    for (auto _ : state) {
        // The target is not refilled between iterations, so each blit adds to the result of the
        // last one. The peer writes to a third buffer and leaves its two inputs as they were.
        target->blit(*source, s_region, ImagePixel::BLIT_MODE_ADD);
        benchmark::ClobberMemory();
    }
}

void oiio_add(benchmark::State& state)
{
    OIIO::ImageBuf a = make_buf(), b = make_buf();
    OIIO::ImageBuf out(a.spec());
    for (auto _ : state) {
        // The default region stands for the whole image, and the last argument holds the peer to
        // one thread.
        OIIO::ImageBufAlgo::add(out, a, b, OIIO::ROI(), 1);
        benchmark::ClobberMemory();
    }
}

// Works in place on width * height packed samples per plane and skips a plane that is null. It
// touches nothing but the buffers it is given, which matters because several workers run it at
// once.
bool gain(ImageProcess::TileBuffers* buffers, void*)
{
    for (float* plane : {buffers->red, buffers->green, buffers->blue, buffers->alpha})
        if (plane)
            for (int i = 0; i < buffers->width * buffers->height; ++i) plane[i] *= 1.0001f;
    return true;
}

// Made on first use and never deleted. The thread count is set before anyone gets the application,
// so the first apply already runs with it.
AppTestApp& application()
{
    static AppTestApp* s_app = [] {
        AppTestApp* app = new AppTestApp();
        app->set_thread_count(worker_count());
        return app;
    }();
    return *s_app;
}

void ours_gain(benchmark::State& state)
{
    std::unique_ptr<ImageMap> map = make_map();
    ImageProcess::InPlaceProcessParameters parameters;
    parameters.region = s_region;
    parameters.callback = gain;
    for (auto _ : state) {
        // The same map is scaled again each time, so the factors compound; at 1.0001 that is slow,
        // about 1.105 after 1000 passes, and the samples stay ordinary finite floats.
        ImageProcess::apply(*map, parameters, false, &application());
        benchmark::ClobberMemory();
    }
}

void oiio_gain(benchmark::State& state)
{
    OIIO::ImageBuf a = make_buf();
    OIIO::ImageBuf out(a.spec());
    for (auto _ : state) {
        OIIO::ImageBufAlgo::mul(out, a, 1.0001f, OIIO::ROI(), static_cast<int>(worker_count()));
        benchmark::ClobberMemory();
    }
}

void ours_half(benchmark::State& state)
{
    std::unique_ptr<ImageMap> finer = make_map();
    // Entry 0 is the full image and entry 1 the 2048 x 1080 half. The order matters:
    // set_current_level(1) below picks the half by its index in the list.
    RUzuzVec4<int> levels[2] = {s_region, RUzuzVec4<int>(0, 0, W / 2, H / 2)};
    ImageEvalContext::WindowList list;
    list.add(&levels[0]);
    list.add(&levels[1]);
    CoreAtomic32 counter;
    for (auto _ : state) {
        ImageMap half(64);
        half.create_data(levels[1], ImagePixel::DEPTH_RGBA, ImagePixel::BIT_DEPTH_32, ImagePixel::BIT_TYPE_FLOAT, 64);
        half.set_repeat_mode(ImagePixel::REPEAT_MODE_PERIODIC, ImagePixel::REPEAT_MODE_PERIODIC);
        ImageEvalContext ctx(nullptr, &counter, 1, 0, list, list, 4);
        ctx.set_current_level(1);
        half.make_half(ctx, *finer, levels[1]);
        benchmark::ClobberMemory();
    }
}

void oiio_half(benchmark::State& state)
{
    OIIO::ImageBuf a = make_buf();
    for (auto _ : state) {
        OIIO::ImageBuf out(OIIO::ImageSpec(W / 2, H / 2, 4, OIIO::TypeDesc::FLOAT));
        // A box one output pixel wide covers 2 x 2 source pixels at this scale, so each result is
        // their plain average.
        OIIO::ImageBufAlgo::resize(out, a, "box", 1.0f, OIIO::ROI(), 1);
        benchmark::ClobberMemory();
    }
}

} // namespace

// Wall time is measured because the gain cases work on several threads, which the CPU time of the
// calling thread would not show.
BENCHMARK(ours_transfer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5)->MinTime(2.0);
BENCHMARK(oiio_transfer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5)->MinTime(2.0);
BENCHMARK(ours_add)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5)->MinTime(2.0);
BENCHMARK(oiio_add)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5)->MinTime(2.0);
BENCHMARK(ours_gain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5)->MinTime(2.0);
BENCHMARK(oiio_gain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5)->MinTime(2.0);
BENCHMARK(ours_half)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5)->MinTime(2.0);
BENCHMARK(oiio_half)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5)->MinTime(2.0);

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("img_ops");
    // Pairs are found by name, so both functions of a pair must share the part after the token, as
    // in ours_add and oiio_add.
    reporter.add_token_pairs("ours_", "oiio_");
    return reporter.run(argc, argv);
}
