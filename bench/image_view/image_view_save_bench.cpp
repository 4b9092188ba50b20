// Saving a 3840 x 2160 four-channel image shown in the view (a history
// entry) through its Save Image path to a half-float ZIP EXR, against
// OpenImageIO's ImageOutput writing the same pixels with the same
// compression in the same run, both with 4 OpenEXR threads. Each side's
// file is read back: a run whose file is not 3840 x 2160 with four
// channels fails. Run under xvfb-run -a.
#include <benchmark/benchmark.h>

#include <OpenEXR/ImfThreading.h>
#include <OpenImageIO/imageio.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_report/bench_report.h"
#include "image_view_panel/image_view.h"
#include "image_view_panel/image_view_module.h"
#include "qd_application/testing/app_scene_classes.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_color/color_io_manager.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_image_history.h"
#include "qd_gui/core/gui_window.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_img_files/plate_image_manager.h"
#include "qd_modules/module_widget.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

const int k_width = 3840, k_height = 2160, k_threads = 4;
std::vector<float> g_pixels;  // interleaved RGBA, the canvas's values
ImageView* g_view = nullptr;
std::string g_ours, g_peer;

ImageHandle make_canvas()
{
    ImageHandle handle(unsigned(k_width), unsigned(k_height), 4);
    const CoreVector<ImageMapChannel*>& channels = handle->get_map()->get_channels();
    std::vector<float> values(size_t(k_width) * k_height);
    g_pixels.assign(values.size() * 4, 0.0f);
    for (unsigned c = 0; c < channels.get_count(); ++c) {
        size_t i = 0;
        for (int y = 0; y < k_height; ++y)
            for (int x = 0; x < k_width; ++x, ++i) {
                values[i] = c == 3 ? 1.0f : float((x * (c + 1) + y) % 1024) / 1023.0f;
                g_pixels[i * 4 + c] = values[i];
            }
        channels[c]->fill_tiles(values.data(), RUzuzVec4<int>(0, 0, k_width, k_height), false);
    }
    return handle;
}

CoreString answer(GuiApp&, const CoreString&, const CoreString&, const CoreString&, int* format)
{
    *format = 0;  // "Open EXR (16bit)"
    return CoreString(g_ours.c_str());
}

// The written file's header: a save that writes another image than the one
// on display is not timed as if it were.
void check_file(benchmark::State& state, const std::string& path)
{
    auto in = OIIO::ImageInput::open(path);
    if (!in) {
        state.SkipWithError("no file written");
        return;
    }
    const OIIO::ImageSpec& spec = in->spec();
    if (spec.width != k_width || spec.height != k_height || spec.nchannels != 4 || spec.format != OIIO::TypeDesc::HALF ||
        spec.get_string_attribute("compression") != "zip")
        state.SkipWithError("the file is not the 4K half-float ZIP image");
    in->close();
}

void ours(benchmark::State& state)
{
    Imf::setGlobalThreadCount(k_threads);
    for (auto _ : state)
        if (!g_view->save_displayed_image()) state.SkipWithError("save failed");
    check_file(state, g_ours);
}

void peer(benchmark::State& state)
{
    OIIO::attribute("exr_threads", k_threads);
    for (auto _ : state) {
        auto out = OIIO::ImageOutput::create(g_peer);
        OIIO::ImageSpec spec(k_width, k_height, 4, OIIO::TypeDesc::HALF);
        spec.attribute("compression", "zip");
        if (!out || !out->open(g_peer, spec) || !out->write_image(OIIO::TypeDesc::FLOAT, g_pixels.data()) ||
            !out->close())
            state.SkipWithError("peer failed");
    }
    check_file(state, g_peer);
}

} // namespace

int main(int argc, char** argv)
{
    GuiApp app(0, nullptr);
    app.on_start();
    app.set_openexr_compression_method(4);  // ZIP
    PlateImageManager::create(app);
    if (!ColorIOManager::get_instance()) ColorIOManager::static_init(&app);
    if (!add_scene_classes(app.get_factory().get_classes())) return 1;
    CoreVector<OfClass*> classes;
    on_register_module(app, classes);
    CoreTempFolder folder;  // emptied at exit
    g_ours = folder.get_file("ours.exr");
    g_peer = folder.get_file("peer.exr");
    GuiWindow* window = new GuiWindow(app, 0, 0, 800, 400, "bench");
    OfObject* object = app.get_factory().add_object("view", "ImageViewPanel");
    auto* module = object ? dynamic_cast<ModuleWidget*>(object->get_module()) : nullptr;
    GuiWidget* container = module ? module->create_widget(*window) : nullptr;
    g_view = object ? get_object_image_view(*object) : nullptr;
    GuiImageHistory* history = app.get_image_history();
    if (!container || !g_view || !history) {
        std::fprintf(stderr, "no image view\n");
        return 1;
    }
    history->set_max_history_size(4);
    // Listed and shown as a history item dropped on the view is: an id the
    // view has not listed is not shown.
    const GuiImageHistoryItem* item = history->get_item(history->add_image(make_canvas(), nullptr, "", "bench"));
    if (item) g_view->show_history_item(*item);
    if (!g_view->is_showing_history_entry()) {
        std::fprintf(stderr, "the history entry is not shown\n");
        return 1;
    }
    ImageView::set_save_dialog_function(&answer);

    benchmark::RegisterBenchmark("ours/save_exr_4k", &ours)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("oiio/save_exr_4k", &peer)->Unit(benchmark::kMillisecond)->UseRealTime();
    bench_report::RatioReporter reporter("image_view");
    reporter.add_pair("save_exr_4k", "ours/save_exr_4k", "oiio/save_exr_4k");
    const int code = reporter.run(argc, argv);
    ImageView::set_save_dialog_function(nullptr);
    window->destroy();
    PlateImageManager::destroy();
    ColorIOManager::destroy();
    return code;
}
