// Filtered lookups and resizing of one mip-mapped 4096 x 4096 RGBA half
// image, ours against OpenImageIO in the same run:
//   trilinear/T  10^6 trilinear lookups on T threads vs TextureSystem with
//                MipModeTrilinear (bilinear in each level)
//   ewa/T        10^6 mip EWA lookups vs MipModeAniso
//   resize_*     4096^2 -> 1024^2, bilinear vs ImageBufAlgo::resample and
//                EWA vs ImageBufAlgo::resize
// Our canvas holds the pixels of an EXR that OpenImageIO writes, with its
// levels built first; the peer reads the .tx that maketx makes of the same
// file, its cache warmed by one pass. Positions are random, footprints run
// from magnification to 64:1 in any direction. The mean absolute
// difference of the two sides' results is printed per filter (the two
// pyramids are built by different reductions).

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>
#include <OpenImageIO/texture.h>
#include <benchmark/benchmark.h>

#include "bench_report/bench_report.h"
#include "qd_appcore/testing/app_test_app.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_eval_context.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_img/image_map_pyramid.h"

namespace {

// The resize cases shrink by 4 along each axis, so one result pixel stands for 16 source pixels.
constexpr int SIZE = 4096, SMALL = 1024;
constexpr size_t LOOKUPS = 1000000;

// Sets the threads of the resize cases on both sides; the lookup cases take theirs from the
// benchmark argument instead. An unknown hardware count of 0 becomes 1.
unsigned worker_count()
{
    return std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
}

AppTestApp& application()
{
    static AppTestApp* s_app = [] {
        AppTestApp* app = new AppTestApp();
        app->set_thread_count(worker_count());
        return app;
    }();
    return *s_app;
}

// One lookup written in both sides' coordinates. The peer's s and t run from 0 to 1; ours are
// centred on the image with v pointing the other way, so s = 0.25, t = 0.25 becomes u = -0.25, v =
// 0.25.
struct Query {
    float s, t, dsdx, dtdx, dsdy, dtdy;
    MapEvalCtx m;
};

// Runs a program found through the PATH with this process's environment and waits for it. True
// only if it started, ended by itself and returned 0; death by a signal counts as failure.
bool run(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    // The pointers refer into args, which outlives the call, and the list must end in a null
    // pointer. The cast is there because the spawn interface takes non-const strings.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Everything the cases share, built in a fixed order: the EXR is written, the .tx is made from it,
// then our canvas and the peer's source are loaded from that same EXR, so both sides start from
// equal samples.
struct Scene {
    std::filesystem::path folder;
    std::string exr, tx;
    std::unique_ptr<ImageCanvas> canvas;
    OIIO::ImageBuf source;
    OIIO::TextureSystem* ts = nullptr;
    OIIO::TextureSystem::TextureHandle* handle = nullptr;
    std::vector<Query> queries;

    Scene()
    {
        // mkdtemp replaces the six X characters in place, so the name must be a writable array and
        // not a literal.
        char name[] = "/tmp/qd_texture_bench_XXXXXX";
        folder = mkdtemp(name);
        exr = (folder / "image.exr").string();
        tx = (folder / "image.tx").string();
        std::vector<float> pixels(size_t(SIZE) * SIZE * 4);
        // A smooth wave plus a checkerboard of 8-pixel squares, within 0.2 to 1.0. The squares add
        // 0.2 at x = 8, y = 0, where 1 ^ 0 is odd, and nothing at x = 8, y = 8. The wave's length
        // along x differs per channel, so swapped channels would show up in the mean difference.
        for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x)
                for (int c = 0; c < 4; ++c)
                    pixels[(size_t(y) * SIZE + size_t(x)) * 4 + size_t(c)] =
                        float(0.5 + 0.3 * std::sin(x / (17.0 + 5 * c)) * std::cos(y / 29.0) +
                              0.2 * (((x / 8) ^ (y / 8)) & 1));
        {
            // The block ends the writer's life before maketx opens the file. The float pixels are
            // rounded to half as they are written.
            std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(exr);
            OIIO::ImageSpec spec(SIZE, SIZE, 4, OIIO::TypeDesc::HALF);
            out->open(exr, spec);
            out->write_image(OIIO::TypeDesc::FLOAT, pixels.data());
            out->close();
        }
        if (!run({"maketx", exr, "-o", tx})) std::fprintf(stderr, "maketx failed\n");
        // Our canvas from the file's pixels (half samples), levels built.
        std::vector<float> read(pixels.size());
        {
            // Read back rather than taken from the pixels above, which still have full float
            // precision and would differ slightly from what the peer sees.
            std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(exr);
            in->read_image(0, 0, 0, 4, OIIO::TypeDesc::FLOAT, read.data());
        }
        canvas = std::make_unique<ImageCanvas>();
        const RUzuzVec4<int> window(0, 0, SIZE, SIZE);
        canvas->create_image(&window, ImagePixel::DEPTH_RGBA, ImagePixel::BIT_DEPTH_16, ImagePixel::BIT_TYPE_FLOAT, 64);
        ImageMap* map = canvas->get_map();
        ImageMapChannel* channels[4] = {map->get_red_channel(), map->get_green_channel(), map->get_blue_channel(),
                                        map->get_alpha_channel()};
        // A single scratch plane, refilled for each channel: sample i of channel c sits at i * 4 +
        // c in the interleaved data.
        std::vector<float> plane(size_t(SIZE) * SIZE);
        for (int c = 0; c < 4; ++c) {
            for (size_t i = 0; i < plane.size(); ++i) plane[i] = read[i * 4 + size_t(c)];
            channels[c]->fill_tiles(plane.data(), window, true);
        }
        // The result is dropped; the call is made so that the levels exist before any lookup is
        // timed. The index is that of the last window but one.
        canvas->get_map(canvas->get_visible_windows().get_count() - 2);
        source.reset(exr);
        // Forces the pixels into memory now, so that the first resize does not time a file read.
        source.read(0, 0, true, OIIO::TypeDesc::HALF);
        // Asks for a private texture system, so the memory limit set next applies to this one
        // alone. The image takes 128 MiB as half samples, about 171 MiB with its levels, so tiles
        // loaded by the warming pass are not pushed out again.
        ts = OIIO::TextureSystem::create(false);
        ts->attribute("max_memory_MB", 4096.0f);
        // Resolved once, which spares each of the million lookups a search by file name.
        handle = ts->get_texture_handle(OIIO::ustring(tx));
        // Footprints: a major axis of 0.5 to 64 pixels, 1 to 8 times the
        // minor one, at any angle.
        std::mt19937 random(11);
        // The generator has a fixed seed, so repeated runs of the same build time the same
        // queries.
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        queries.resize(LOOKUPS);
        for (Query& q : queries) {
            const float s = unit(random), t = unit(random);
            // The exponent is uniform, not the size, so each doubling is equally likely: a draw of
            // 0 gives 0.5 pixels, 0.5 gives about 5.7 and 1 would give 64. Dividing by SIZE turns
            // pixels into texture coordinates.
            const float major = std::exp2(-1.0f + 7.0f * unit(random)) / SIZE;
            const float minor = major / std::exp2(3.0f * unit(random));
            const float angle = 6.2831853f * unit(random);
            const float ca = std::cos(angle), sa = std::sin(angle);
            q.s = s, q.t = t;
            // The x derivative carries the major axis and the y derivative the minor one, at right
            // angles to it.
            q.dsdx = major * ca, q.dtdx = major * sa;
            q.dsdy = -minor * sa, q.dtdy = minor * ca;
            q.m.u = s - 0.5, q.m.v = 0.5 - t;
            // The shift of origin drops out of the derivatives, but the flip of v does not, hence
            // the two minus signs.
            q.m.du_dx = q.dsdx, q.m.dv_dx = -q.dtdx, q.m.du_dy = q.dsdy, q.m.dv_dy = -q.dtdy;
            q.m.lod_bias = 1.0;
        }
    }
    ~Scene()
    {
        // The texture system goes first, as it may still hold the .tx open. The error code
        // overload keeps a failed removal from throwing out of the destructor.
        OIIO::TextureSystem::destroy(ts);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// Built by the first caller, which is mean_difference in main, so none of this work lands in a
// benchmark.
Scene& scene()
{
    static Scene s_scene;
    return s_scene;
}

// Clamps at the borders and interpolates bilinearly within a level; only the way levels are chosen
// and combined differs between the two cases.
OIIO::TextureOpt options(const bool& aniso)
{
    OIIO::TextureOpt opt;
    opt.mipmode = aniso ? OIIO::TextureOpt::MipModeAniso : OIIO::TextureOpt::MipModeTrilinear;
    opt.interpmode = OIIO::TextureOpt::InterpBilinear;
    opt.swrap = opt.twrap = OIIO::TextureOpt::WrapClamp;
    return opt;
}

// The lookups [first, last) on our side, results optional.
void ours(const bool& ewa, const unsigned& thread, size_t first, size_t last, float* results)
{
    Scene& s = scene();
    // Each call makes its own context for its thread index, so concurrent calls must pass
    // different indices.
    ImageEvalContext ctx(*s.canvas, thread);
    ImageMapPyramid& pyramid = *s.canvas->get_pyramid();
    RUzuzVec4<float> out(0, 0, 0, 0);
    float sum = 0;
    for (size_t i = first; i < last; ++i) {
        if (ewa) pyramid.get_pixel_mipmap_ewa(s.queries[i].m, ctx, out, 0.0, 0);
        else pyramid.get_pixel_mipmap_trilinear(s.queries[i].m, ctx, out, 0);
        // Written at the query's absolute index, so ranges handled separately would fill separate
        // parts of one array.
        if (results)
            for (unsigned c = 0; c < 4; ++c) results[i * 4 + c] = out[c];
        // The sum gives the lookups a visible use; without it and the DoNotOptimize below, the
        // compiler could drop work whose result nobody reads.
        sum += out.x;
    }
    benchmark::DoNotOptimize(sum);
}

void peer(const bool& aniso, size_t first, size_t last, float* results)
{
    Scene& s = scene();
    // Fetched once per call, on the thread that does the lookups, since the record belongs to that
    // thread.
    OIIO::TextureSystem::Perthread* info = s.ts->get_perthread_info();
    OIIO::TextureOpt opt = options(aniso);
    float out[4] = {}, sum = 0;
    for (size_t i = first; i < last; ++i) {
        const Query& q = s.queries[i];
        s.ts->texture(s.handle, info, opt, q.s, q.t, q.dsdx, q.dtdx, q.dsdy, q.dtdy, 4, out);
        if (results)
            for (int c = 0; c < 4; ++c) results[i * 4 + size_t(c)] = out[c];
        sum += out[0];
    }
    benchmark::DoNotOptimize(sum);
}

// Splits the lookups into consecutive ranges, one new thread each, and returns when all are done.
// Needs at least one thread.
template <class F>
void on_threads(const unsigned& threads, F f)
{
    std::vector<std::thread> pool;
    // Rounded up so that no lookup is left over: 16 threads get 62500 each, while 3 would get
    // 333334, 333334 and 333332, the last one cut short by the min below.
    const size_t per = (LOOKUPS + threads - 1) / threads;
    // t is captured by value because the loop changes it while threads start. The rest is captured
    // by reference, which holds only because all threads are joined before returning.
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&, t] { f(t, std::min(LOOKUPS, t * per), std::min(LOOKUPS, (t + 1) * per)); });
    for (std::thread& thread : pool) thread.join();
}

// Runs every query once on each side, on one thread, and averages the absolute difference over
// 4000000 channel values. This pass also warms both sides' caches.
double mean_difference(const bool& ewa)
{
    std::vector<float> a(LOOKUPS * 4), b(LOOKUPS * 4);
    ours(ewa, 0, 0, LOOKUPS, a.data());
    peer(ewa, 0, LOOKUPS, b.data());
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::fabs(double(a[i]) - double(b[i]));
    return sum / double(a.size());
}

// 10^6 lookups split over range(0) threads, ours or the peer's.
template <bool our_side, bool ewa>
void lookups(benchmark::State& state)
{
    const unsigned threads = unsigned(state.range(0));
    for (auto _ : state)
        on_threads(threads, [](unsigned t, size_t a, size_t b) {
            // Both flags are template constants, so the choice of side costs nothing at run time.
            // Starting and joining the threads is part of the measured time on both sides.
            if (our_side) ours(ewa, t, a, b, nullptr);
            else peer(ewa, a, b, nullptr);
        });
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(LOOKUPS));
}
// Plain functions give the benchmarks names that carry the ours_ and oiio_ tokens by which main
// pairs them.
void ours_trilinear(benchmark::State& state) { lookups<true, false>(state); }
void oiio_trilinear(benchmark::State& state) { lookups<false, false>(state); }
void ours_ewa(benchmark::State& state) { lookups<true, true>(state); }
void oiio_ewa(benchmark::State& state) { lookups<false, true>(state); }

void ours_resize(benchmark::State& state, const int& filter)
{
    Scene& s = scene();
    // Made once and overwritten by each iteration, as the peer's output buffer is.
    ImageCanvas destination(SMALL, SMALL, ImagePixel::DEPTH_RGBA, 64);
    ImageCanvas::ResizeOptions opt;
    opt.canvas_window = opt.data_window = RUzuzVec4<int>(0, 0, SMALL, SMALL);
    opt.filter = filter;
    opt.keep_destination_format = false;
    for (auto _ : state) ImageCanvas::resize(*s.canvas, destination, opt, &application());
}
// The filter is passed as a bare number, 1 here and 3 for EWA; it must agree with the peer
// function of the same suffix.
void ours_resize_bilinear(benchmark::State& state) { ours_resize(state, 1); }
void ours_resize_ewa(benchmark::State& state) { ours_resize(state, 3); }
void oiio_resize_bilinear(benchmark::State& state)
{
    OIIO::ImageBuf out(OIIO::ImageSpec(SMALL, SMALL, 4, OIIO::TypeDesc::HALF));
    // With interpolation on, each result pixel blends the four source pixels around one point,
    // without averaging the whole 4 x 4 area it covers.
    for (auto _ : state)
        OIIO::ImageBufAlgo::resample(out, scene().source, true, OIIO::ROI(), int(worker_count()));
}
void oiio_resize_ewa(benchmark::State& state)
{
    OIIO::ImageBuf out(OIIO::ImageSpec(SMALL, SMALL, 4, OIIO::TypeDesc::HALF));
    for (auto _ : state) OIIO::ImageBufAlgo::resize(out, scene().source, "", 0.0f, OIIO::ROI(), int(worker_count()));
}

} // namespace

// The argument is the number of threads that on_threads starts. They are not the benchmark
// library's own threads, so wall time is what shows the gain from 16 of them.
BENCHMARK(ours_trilinear)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(oiio_trilinear)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(ours_ewa)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(oiio_ewa)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(ours_resize_bilinear)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(oiio_resize_bilinear)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(ours_resize_ewa)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(oiio_resize_ewa)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

int main(int argc, char** argv)
{
    // The scene, both caches warm, and how far the two sides' results lie apart.
    const double trilinear = mean_difference(false), ewa = mean_difference(true);
    // Created only after both passes above, so that every case starts with the scene built and its
    // caches filled.
    bench_report::RatioReporter reporter("texture");
    reporter.add_token_pairs("ours_", "oiio_");
    const int code = reporter.run(argc, argv);
    // Printed after the ratios and for information only: the exit code comes from the reporter,
    // however far apart the results are.
    std::printf("mean_difference texture/trilinear %.6g\n", trilinear);
    std::printf("mean_difference texture/ewa %.6g\n", ewa);
    return code;
}
