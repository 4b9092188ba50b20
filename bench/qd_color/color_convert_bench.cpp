// ColorIOConverter::convert_buffer (RGBA) and convert_buffers (planar) on a
// 4096 x 2160 float image against OpenColorIO's CPU processor of the same
// conversion applied directly, for linear -> sRGB (a LUT) and for a matrix
// followed by a CDL; and the one-call ColorIO::convert_buffer, which makes
// its converter on every call. Pixels are converted in place; both sides
// start from the same values and stay in [0, 1]. Three repetitions each,
// the medians compared.
#include <benchmark/benchmark.h>

#include <OpenColorIO/OpenColorIO.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_base/core_log.h"
#include "qd_color/color_io.h"
#include "qd_color/color_io_converter.h"
#include "qd_color/color_io_manager.h"
#include "qd_color/testing/color_test_app.h"

namespace OCIO = OCIO_NAMESPACE;

namespace {

constexpr unsigned int s_width = 4096;
constexpr unsigned int s_height = 2160;
// Widening s_width first makes the product size_t: 4096 * 2160 = 8847360 pixels, the item count of
// one iteration.
constexpr size_t s_pixels = size_t(s_width) * s_height;

// Two spaces joined by a matrix and a CDL. Each matrix row sums to 1 with no negative entry, and
// slope plus offset is at most 1 (0.96 red, 1 green, 0.92 blue), so values in [0, 1] stay there
// however often an image is converted in place. Raising a slope or offset can break that.
const char* const s_graded = R"(ocio_profile_version: 1
search_path: ""
roles: {scene_linear: lin}
displays:
  Screen:
    - !<View> {name: Graded, colorspace: graded}
colorspaces:
  - !<ColorSpace> {name: lin}
  - !<ColorSpace>
    name: graded
    from_reference: !<GroupTransform>
      children:
        - !<MatrixTransform> {matrix: [0.8, 0.1, 0.1, 0, 0.1, 0.8, 0.1, 0, 0.1, 0.1, 0.8, 0, 0, 0, 0, 1]}
        - !<CDLTransform> {slope: [0.95, 1, 0.9], offset: [0.01, 0, 0.02], power: [1.1, 1.05, 1.2], sat: 0.9}
)";

// Filled by main before the benchmarks run; until then app is empty, and use_file dereferences it.
// main also empties it again, since the teardown order matters.
struct Setup {
    std::string folder;
    std::unique_ptr<ColorTestApp> app;
};
Setup& setup()
{
    static Setup s;
    return s;
}

std::vector<float> make_image(const unsigned int& channels)
{
    std::vector<float> pixels(s_pixels * channels);
    // A fixed pattern, so both sides of a pair start from equal data. i is size_t, so the product
    // is formed in 64 bits without wrapping. Values run from 0 to 0.999: i = 1 gives 761, hence
    // 0.761, and i = 2 gives 522, hence 0.522.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<float>((i * 2654435761u) % 1000u) / 1000.0f;
    return pixels;
}

struct Case {
    const char* source;
    const char* target;
};
const Case s_lut{"Orvanta|linear", "Orvanta|sRGB"};
// Both names are defined in s_graded, so this case runs with use_file(true).
const Case s_graded_case{"lin", "graded"};

// The processor the configuration gives for the same names, as a caller of
// the colour library would use it.
OCIO::ConstCPUProcessorRcPtr peer_processor(const Case& c)
{
    // Reads whichever configuration is current, so use_file has to run before this. getProcessor
    // throws an OCIO exception for a name the configuration lacks.
    const ColorIOManager::ConstConfigPtr config = ColorIOManager::get_instance()->get_config();
    const CoreString from = CoreString::after_first(CoreString(c.source), '|');
    const CoreString to = CoreString::after_first(CoreString(c.target), '|');
    return config->getProcessor(from.get_data(), to.get_data())->getDefaultCPUProcessor();
}

// Called first in each benchmark body, before a converter or processor is made, because the
// previous benchmark may have left the other setting.
void use_file(const bool& file)
{
    ColorTestApp& app = *setup().app;
    app.set_use_ocio_config_file(file);
}

void rgba_ours(benchmark::State& state, const Case& c, const bool& file)
{
    use_file(file);
    ColorIOConverter converter;
    if (!converter.configure(c.source, c.target)) {
        state.SkipWithError("not configured");
        return;
    }
    // Allocated and filled outside the timed loop. The buffer isn't refilled between iterations,
    // so the second iteration converts the output of the first.
    std::vector<float> pixels = make_image(4);
    for (auto _ : state) benchmark::DoNotOptimize(converter.convert_buffer(pixels.data(), s_width, s_height, 4));
    // The items are pixels, not floats, so the RGBA and planar rates are comparable. Multiplying
    // by a size_t gives an unsigned result, hence the cast back.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s_pixels));
}
void rgba_peer(benchmark::State& state, const Case& c, const bool& file)
{
    use_file(file);
    OCIO::ConstCPUProcessorRcPtr cpu = peer_processor(c);
    std::vector<float> pixels = make_image(4);
    for (auto _ : state) {
        // The descriptor only wraps the pointer and the dimensions, so making it on each iteration
        // costs next to nothing beside 8847360 pixels.
        OCIO::PackedImageDesc image(pixels.data(), s_width, s_height, 4);
        cpu->apply(image);
        // apply returns nothing that could be passed to DoNotOptimize; the clobber makes the
        // compiler treat the pixel writes as observed.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s_pixels));
}
void planar_ours(benchmark::State& state, const Case& c, const bool& file)
{
    use_file(file);
    ColorIOConverter converter;
    if (!converter.configure(c.source, c.target)) {
        state.SkipWithError("not configured");
        return;
    }
    // The four planes hold identical values, so each planar pixel starts out grey, unlike the
    // interleaved image, whose neighbouring floats differ.
    std::vector<float> r = make_image(1), g = make_image(1), b = make_image(1), a = make_image(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(converter.convert_buffers(r.data(), g.data(), b.data(), a.data(), s_width, s_height));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s_pixels));
}
void planar_peer(benchmark::State& state, const Case& c, const bool& file)
{
    use_file(file);
    OCIO::ConstCPUProcessorRcPtr cpu = peer_processor(c);
    std::vector<float> r = make_image(1), g = make_image(1), b = make_image(1), a = make_image(1);
    for (auto _ : state) {
        OCIO::PlanarImageDesc image(r.data(), g.data(), b.data(), a.data(), s_width, s_height);
        cpu->apply(image);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s_pixels));
}
// Here the setup cost is part of the timing, while rgba_lut_peer, which it is paired with, makes
// its processor once before its loop.
void one_call_ours(benchmark::State& state)
{
    use_file(false);
    std::vector<float> pixels = make_image(4);
    // The one-call function takes the target before the source, the reverse of configure; both are
    // the same type, so swapping them would still compile.
    const CoreString source(s_lut.source), target(s_lut.target);
    for (auto _ : state)
        benchmark::DoNotOptimize(ColorIO::convert_buffer(pixels.data(), s_width, s_height, 4, target, source));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s_pixels));
}

// The configuration switch between the cases happens outside the timed loops.
void rgba_lut_ours(benchmark::State& s) { rgba_ours(s, s_lut, false); }
void rgba_lut_peer(benchmark::State& s) { rgba_peer(s, s_lut, false); }
void planar_lut_ours(benchmark::State& s) { planar_ours(s, s_lut, false); }
void planar_lut_peer(benchmark::State& s) { planar_peer(s, s_lut, false); }
void rgba_matrix_cdl_ours(benchmark::State& s) { rgba_ours(s, s_graded_case, true); }
void rgba_matrix_cdl_peer(benchmark::State& s) { rgba_peer(s, s_graded_case, true); }
void planar_matrix_cdl_ours(benchmark::State& s) { planar_ours(s, s_graded_case, true); }
void planar_matrix_cdl_peer(benchmark::State& s) { planar_peer(s, s_graded_case, true); }
void rgba_one_call_ours(benchmark::State& s) { one_call_ours(s); }

BENCHMARK(rgba_lut_ours)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(rgba_lut_peer)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(planar_lut_ours)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(planar_lut_peer)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(rgba_matrix_cdl_ours)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(rgba_matrix_cdl_peer)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(planar_matrix_cdl_ours)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(planar_matrix_cdl_peer)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(rgba_one_call_ours)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);

}  // namespace

int main(int argc, char** argv)
{
    // Initialize removes the flags it knows from argv, so whatever remains is reported as
    // unrecognized. This comes before the folder is made, so the early return leaves nothing
    // behind.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The mapping check's warnings about the file configuration are expected here.
    CoreLogHandler::s_main_log_handler.set_level(CoreLogHandler::LEVEL_ERROR);
    Setup& s = setup();
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal. It returns null on failure.
    char pattern[] = "/tmp/qd_color_bench_XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    s.folder = pattern;
    const std::string graded = s.folder + "/graded.ocio";
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is handed to the app.
    std::ofstream(graded) << s_graded;
    s.app = std::make_unique<ColorTestApp>(CoreString((s.folder + "/").c_str()));
    ColorIO::init(s.app.get());
    // The file configuration is checked once here; the cases switch the preference only.
    s.app->set_ocio_config_file(graded.c_str());
    s.app->set_use_ocio_config_file(true);
    s.app->set_use_ocio_config_file(false);

    bench_report::RatioReporter reporter("colour");
    reporter.add_token_pairs("_ours", "_peer");
    // No benchmark is called rgba_one_call_peer, so the token rule above finds no partner and the
    // pair is named explicitly.
    reporter.add_pair("rgba_one_call", "rgba_one_call_ours", "rgba_lut_peer");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    // ColorIO was given a raw pointer to the app, so it is shut down before the app is deleted;
    // the folder the app was given goes last.
    ColorIO::destroy();
    s.app.reset();
    std::filesystem::remove_all(s.folder);
    return 0;
}
