// Image loading and streamed texture lookups, ours against OpenImageIO in
// the same run:
//   scanline_zip  ImageIO::load_image of a 4096 x 2160 RGBA half EXR in ZIP
//                 scanlines vs ImageBuf::read of the same file
//   tiled_64      the same pixels in 64-pixel ZIP tiles
//   evaluate      ImageIOTextureStream::evaluate vs TextureSystem::texture on
//                 the same .tx at the same coordinates (10^5 bilinear,
//                 trilinear lookups on one thread)
// Both sides read the file's half samples as they are (no colour pass).

#include <algorithm>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/texture.h>
#include <benchmark/benchmark.h>

#include "bench_report/bench_report.h"
#include "qd_base/testing/core_log_quiet.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_map.h"
#include "qd_img_files/image_io.h"
#include "qd_img_files/image_io_texture_stream.h"

namespace {

// The height is not a multiple of 64, so the tiled file has 34 tile rows, the last one partly
// filled.
constexpr int W = 4096, H = 2160;
// Lookups made in one benchmark iteration, so a reported time is for the whole batch and not for
// one lookup.
constexpr int LOOKUPS = 100000;

// Writes the input files once and holds their paths and the lookup coordinates, so both sides of a
// pair work on identical data.
struct Files {
    Files()
    {
        std::vector<float> pixels(size_t(W) * H * 4);
        // A repeatable pattern over interleaved RGBA: the first pixel is 0, 772, 523 and 274, each
        // divided by 1021.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = float((i * 7919) % 1021) / 1021.0f;
        OIIO::ImageSpec spec(W, H, 4, OIIO::TypeDesc::HALF);
        spec.attribute("compression", "zip");
        scanline = folder.get_file("scanline.exr");
        write(scanline, spec, pixels);
        // The spec is changed only after the scanline file is written. It still carries the zip
        // attribute, so the two files differ in layout alone.
        spec.tile_width = spec.tile_height = 64;
        tiled = folder.get_file("tiled.exr");
        write(tiled, spec, pixels);
        OIIO::ImageBuf image(OIIO::ImageSpec(1024, 1024, 4, OIIO::TypeDesc::HALF));
        // Takes the first 1024 x 1024 x 4 floats as a packed image. The vector is much larger, so
        // the read stays inside it.
        image.set_pixels(OIIO::ROI(0, 1024, 0, 1024, 0, 1, 0, 4), OIIO::TypeDesc::FLOAT, pixels.data());
        texture = folder.get_file("texture.tx");
        // make_texture also writes the smaller mip levels, which trilinear lookups need.
        OIIO::ImageBufAlgo::make_texture(OIIO::ImageBufAlgo::MakeTxTexture, image, texture, OIIO::ImageSpec());
        for (int i = 0; i < LOOKUPS; ++i) {
            // Both coordinates lie in [-0.5, 0.5); for i = 1 they are -0.463 and about -0.409. As
            // 1000 and 997 share no factor, a pair would repeat only after 997000 steps, so all
            // 100000 lookups differ.
            coordinates.push_back(float((i * 37) % 1000) / 1000.0f - 0.5f);
            coordinates.push_back(float((i * 91) % 997) / 997.0f - 0.5f);
        }
    }
    static void write(const std::string& path, const OIIO::ImageSpec& spec, const std::vector<float>& pixels)
    {
        auto out = OIIO::ImageOutput::create(path);
        out->open(path, spec);
        out->write_image(OIIO::TypeDesc::FLOAT, pixels.data());
        out->close();
    }
    CoreTempFolder folder{"qd_bench_img_load_"};
    std::string scanline, tiled, texture;
    // Stored as u, v, u, v, so lookup i reads elements 2i and 2i + 1.
    std::vector<float> coordinates;
};

const Files& files()
{
    static const Files s_files;
    return s_files;
}

// The workers of our stores and colour pass; the peer's reads use the
// library's own pool of one thread per core.
OfTestApp& application()
{
    static OfTestApp* s_app = [] {
        OfTestApp* app = new OfTestApp();
        // hardware_concurrency may return 0 when the count is unknown, which the outer max turns
        // into 1; a machine with 64 threads gets 16.
        app->set_thread_count(std::max(1u, std::min(16u, std::thread::hardware_concurrency())));
        return app;
    }();
    return *s_app;
}

void ours_load(benchmark::State& state, const std::string& path)
{
    ImageLoadOptions options;
    options.color_space = "linear";
    for (auto _ : state) {
        // The canvas is released at the end of each iteration, so freeing its memory is part of
        // the measured time.
        std::unique_ptr<ImageCanvas> canvas(ImageIO::load_image(CoreString(path.c_str()), options, &application(), nullptr,
                                                                ImagePixel::REPEAT_MODE_CLAMP,
                                                                ImagePixel::REPEAT_MODE_CLAMP));
        if (!canvas) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(canvas.get());
    }
}

void oiio_load(benchmark::State& state, const std::string& path)
{
    for (auto _ : state) {
        OIIO::ImageBuf buf(path);
        // The forced read brings the pixels into the buffer's own memory at once instead of
        // leaving them to the image cache, so the decoding happens here and localpixels() has
        // something to return.
        if (!buf.read(0, 0, true, OIIO::TypeDesc::HALF)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(buf.localpixels());
    }
}

// The BENCHMARK macro registers functions that take only the state, so each file gets a wrapper.
// main() refers to these function names as strings.
void ours_load_scanline_zip(benchmark::State& state) { ours_load(state, files().scanline); }
void oiio_load_scanline_zip(benchmark::State& state) { oiio_load(state, files().scanline); }
void ours_load_tiled_64(benchmark::State& state) { ours_load(state, files().tiled); }
void oiio_load_tiled_64(benchmark::State& state) { oiio_load(state, files().tiled); }

void ours_evaluate(benchmark::State& state)
{
    ImageIOTextureStream& stream = *ImageIOTextureStream::get_texture_stream();
    const CoreString name(files().texture.c_str());
    const std::vector<float>& uv = files().coordinates;
    float result[4];
    for (auto _ : state) {
        for (int i = 0; i < LOOKUPS; ++i) {
            MapEvalCtx ctx;
            ctx.u = uv[size_t(i) * 2];
            ctx.v = uv[size_t(i) * 2 + 1];
            // A step of 1/512 spans two texels of the 1024-pixel texture, so the lookup is served
            // from the reduced levels rather than the full image.
            ctx.du_dx = ctx.dv_dy = 1.0 / 512;
            stream.evaluate(name, ctx, 3, 3, 1, 3, result);
            benchmark::DoNotOptimize(result);
        }
    }
}

void oiio_evaluate(benchmark::State& state)
{
    // The library's shared texture system, as ours (same cache, same settings).
    OIIO::TextureSystem* system = OIIO::TextureSystem::create(true);
    // create(true) returns the instance shared by the whole process, so these settings hold for
    // its other users as well and outlast this function.
    system->attribute("max_memory_MB", 500.0f);
    system->attribute("gray_to_rgb", 1);
    const OIIO::ustring name(files().texture);
    const std::vector<float>& uv = files().coordinates;
    OIIO::TextureOpt options;
    // t reaches exactly 1 when v is -0.5, and bilinear filtering near a border reads past it, so
    // the wrap mode does affect results.
    options.swrap = options.twrap = OIIO::TextureOpt::WrapPeriodic;
    options.interpmode = OIIO::TextureOpt::InterpBilinear;
    options.mipmode = OIIO::TextureOpt::MipModeTrilinear;
    options.fill = 1.0f;
    float result[4];
    for (auto _ : state) {
        for (int i = 0; i < LOOKUPS; ++i) {
            // Our coordinates are centred on 0, the library's start at a corner, and t falls as v
            // rises. For i = 1, s is 0.037 and t about 0.909. The same flip gives the last
            // derivative below its minus sign.
            const float s = uv[size_t(i) * 2] + 0.5f, t = 0.5f - uv[size_t(i) * 2 + 1];
            system->texture(name, options, s, t, 1.0f / 512, 0.0f, 0.0f, -1.0f / 512, 4, result);
            benchmark::DoNotOptimize(result);
        }
    }
}

}  // namespace

// Loading uses worker threads, so wall time is what counts. The warm-up lets the file reach the
// system's cache before measuring starts.
BENCHMARK(ours_load_scanline_zip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5)->MinTime(3.0);
BENCHMARK(oiio_load_scanline_zip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5)->MinTime(3.0);
BENCHMARK(ours_load_tiled_64)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5)->MinTime(3.0);
BENCHMARK(oiio_load_tiled_64)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5)->MinTime(3.0);
// Here the warm-up also lets texture tiles be read in, so the timing is mostly of lookups and not
// of disk reads.
BENCHMARK(ours_evaluate)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5)->MinTime(2.0);
BENCHMARK(oiio_evaluate)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5)->MinTime(2.0);

int main(int argc, char** argv)
{
    core_log_quiet(CoreLogHandler::LEVEL_WARNING);
    // Writing the files and building the texture takes place here, ahead of all timing.
    files();
    bench_report::RatioReporter reporter("img_load");
    reporter.add_pair("scanline_zip", "ours_load_scanline_zip", "oiio_load_scanline_zip");
    reporter.add_pair("tiled_64", "ours_load_tiled_64", "oiio_load_tiled_64");
    reporter.add_pair("evaluate", "ours_evaluate", "oiio_evaluate");
    return reporter.run(argc, argv);
}
