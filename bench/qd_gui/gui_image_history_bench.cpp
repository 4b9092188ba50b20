// The image history's autosave: 20 snapshots of 3840 x 2160 RGBA renders
// handed to the background writer and waited for on the application thread
// (their files named, written as half-float OpenEXR without compression and
// given back), against OpenImageIO's ImageOutput writing the same pixels as
// half floats without compression to as many files, one after the other.
// The 20 snapshots cycle through 4 canvases (added, saved, removed) to keep
// memory small; the files go after each iteration.
//
// Also printed: the trim after a save when the cache holds 200 files (the
// new entry recorded, the list checked against the folder, the oldest
// entry's file removed).
#include <FL/Fl.H>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>
#include <benchmark/benchmark.h>

#include "bench_report/bench_report.h"
#include "qd_base/testing/core_log_quiet.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_image_history.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_modules/module_image.h"
#include "qd_modules/testing/module_doubles.h"
#include "qd_of/of_object.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object_factory.h"
#include "qd_system/sys_filesystem.h"

namespace {

constexpr int W = 3840, H = 2160, SNAPSHOTS = 20, CANVASES = 4, CACHED = 200;

struct Setup {
    CoreTempFolder folder{"qd_bench_history_"};
    std::unique_ptr<GuiApp> app;
    ModuleImage* render = nullptr;
    std::vector<ImageHandle> canvases;
    std::vector<std::vector<float>> interleaved;  // the peer's copy of the same pixels
    Setup()
    {
        app = std::make_unique<GuiApp>(0, nullptr);
        OfObjectFactory& factory = app->get_factory();
        if (!factory.get_classes().exists("Generic")) factory.get_classes().add_from_cid("class \"Generic\"");
        factory.init_vars();
        register_module_test_classes(factory.get_classes());
        render = dynamic_cast<ModuleImage*>(factory.add_object("render", "Image")->get_module());
        app->on_start();
        std::vector<float> plane(size_t(W) * H);
        for (int s = 0; s < CANVASES; ++s) {
            ImageHandle image(W, H, 4);
            std::vector<float> pixels(size_t(W) * H * 4);
            unsigned c = 0;
            for (ImageMapChannel* channel : image->get_map()->get_channels()) {
                if (!channel) continue;
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x) {
                        const float v = float(0.5 + 0.4 * std::sin(x / (17.0 + 5 * c + s)) * std::cos(y / (29.0 + s)));
                        plane[size_t(y) * W + size_t(x)] = v;
                        pixels[(size_t(y) * W + size_t(x)) * 4 + c] = v;
                    }
                channel->fill_tiles(plane.data(), RUzuzVec4<int>(0, 0, W, H), true);
                ++c;
            }
            canvases.push_back(image);
            interleaved.push_back(std::move(pixels));
        }
    }
};

std::unique_ptr<Setup> g_setup;  // made and released by main

Setup& setup() { return *g_setup; }

bool pending(GuiImageHistory& history)
{
    for (unsigned i = 0; i < history.get_item_count(); ++i)
        if (history.get_item_by_index(i)->autosave_pinned) return true;
    return false;
}

void empty_folder(const CoreString& folder)
{
    for (const CoreString& name : SysFilesystem::get_files(folder, true, nullptr)) SysFilesystem::remove_file(folder + name);
}

void ours_autosave(benchmark::State& state)
{
    Setup& s = setup();
    GuiImageHistory& history = *s.app->get_image_history();
    history.set_history_cache_path(CoreString(s.folder.get_path().c_str()));
    history.set_max_history_size(100);
    history.set_autosave(true);
    for (auto _ : state) {
        for (int round = 0; round < SNAPSHOTS / CANVASES; ++round) {
            for (int i = 0; i < CANVASES; ++i) history.add_image(s.canvases[size_t(i)], s.render, "linear", "beauty");
            while (pending(history)) Fl::wait(0.001);
            // The same canvases come back as new snapshots.
            history.clear();
        }
        state.PauseTiming();
        if (history.get_image_list_saved_count() != SNAPSHOTS) state.SkipWithError("a snapshot was not saved");
        history.clear_history_cache(false);
        state.ResumeTiming();
    }
    history.set_autosave(false);
    state.SetItemsProcessed(int64_t(state.iterations()) * SNAPSHOTS);
}

void oiio_autosave(benchmark::State& state)
{
    Setup& s = setup();
    OIIO::ImageSpec layout(W, H, 4, OIIO::TypeDesc::HALF);
    layout.attribute("compression", "none");
    for (auto _ : state) {
        for (int i = 0; i < SNAPSHOTS; ++i) {
            const std::string path = s.folder.get_file("peer_" + std::to_string(i) + ".exr");
            auto out = OIIO::ImageOutput::create(path);
            if (!out || !out->open(path, layout) ||
                !out->write_image(OIIO::TypeDesc::FLOAT, s.interleaved[size_t(i % CANVASES)].data()) || !out->close())
                state.SkipWithError("OpenImageIO write failed");
        }
        state.PauseTiming();
        empty_folder(CoreString(s.folder.get_path().c_str()));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * SNAPSHOTS);
}

// The trim after one save with the cache at its maximum of 200 files.
void trim_after_save_200(benchmark::State& state)
{
    Setup& s = setup();
    GuiImageHistory history(s.app.get());
    CoreTempFolder cache("qd_bench_trim_");
    history.set_history_cache_path(CoreString(cache.get_path().c_str()));
    history.create_history_cache_folder();
    history.set_history_cache_max_count(CACHED);
    const std::string folder = history.get_history_cache_path().get_data();
    int next = 0;
    auto make_file = [&] {
        const std::string path = folder + "2031-04-02_09h05m17s - " + std::to_string(next++) + " - beauty_autosave.exr";
        std::ofstream(path) << "x";
        return CoreString(path.c_str());
    };
    for (int i = 0; i < CACHED; ++i) history.add_image_to_save(make_file());
    for (auto _ : state) {
        state.PauseTiming();
        const CoreString written = make_file();
        state.ResumeTiming();
        history.add_image_to_save(written);
        history.check_cache_folder_files();
        history.set_history_cache_max_count(CACHED);
        history.set_history_cache_max_size(4096);
    }
    if (history.get_image_list_saved_count() != CACHED) state.SkipWithError("the trim kept the wrong count");
}

}  // namespace

BENCHMARK(ours_autosave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(oiio_autosave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(trim_after_save_200)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv)
{
    core_log_quiet(CoreLogHandler::LEVEL_WARNING);
    g_setup = std::make_unique<Setup>();
    bench_report::RatioReporter reporter("image_history");
    reporter.add_pair("autosave", "ours_autosave", "oiio_autosave");
    const int result = reporter.run(argc, argv);
    g_setup.reset();
    return result;
}
