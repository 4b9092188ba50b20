// One whole frame of the image view's display with its heads-up display
// on: a 3840 x 2160 image already uploaded, shown whole (zoom to fit) in a
// 1280 x 720 display, drawn by the display's own draw (image pass, frames,
// overlays, the HUD's text lines) into a float target and finished before
// the clock stops. No installed program draws this overlay: absolute times.
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "image_view_bench_gl.h"
#include "image_view_panel/image_view.h"
#include "image_view_panel/image_view_gl_widget.h"
#include "image_view_panel/image_view_module.h"
#include "image_view_panel/testing/display_pass.h"
#include "qd_application/testing/app_scene_classes.h"
#include "qd_color/color_io_manager.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_gl_widget_dc.h"
#include "qd_gui/core/gui_window.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_img_files/plate_image_manager.h"
#include "qd_modules/module_widget.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

const int k_width = 3840, k_height = 2160;
const int k_display_width = 1280, k_display_height = 720;

HiddenGlWindow* g_gl = nullptr;
ImageViewGlWidget* g_display = nullptr;

// A smooth ramp, every channel different.
ImageHandle make_canvas()
{
    ImageHandle handle(unsigned(k_width), unsigned(k_height), 4);
    ImageCanvas& canvas = *handle;
    const RUzuzVec4<int> whole(0, 0, k_width, k_height);
    const CoreVector<ImageMapChannel*>& channels = canvas.get_map()->get_channels();
    std::vector<float> values(size_t(k_width) * k_height);
    for (unsigned c = 0; c < channels.get_count(); ++c) {
        size_t i = 0;
        for (int y = 0; y < k_height; ++y)
            for (int x = 0; x < k_width; ++x)
                values[i++] = c == 3 ? 1.0f : float((x * (c + 1) + y) % 1024) / 1023.0f;
        channels[c]->fill_tiles(values.data(), whole, false);
    }
    canvas.compute_image_edges();
    return handle;
}

void hud_frame(benchmark::State& state)
{
    g_gl->make_current();
    DisplayTarget target(k_display_width, k_display_height);
    if (!target.is_complete()) {
        state.SkipWithError("no float target");
        return;
    }
    ImageViewGlWidget& d = *g_display;
    d.get_hud_settings().set_overlay_shown(true);
    const auto frame = [&] {
        target.bind();
        d.draw(d.get_gl_dc());
        glFinish();
    };
    frame();  // the upload
    if (!d.m_has_image) {
        state.SkipWithError("no image applied");
        return;
    }
    // A frame of a smaller image would pass for the 4K figure.
    if (d.get_hi_buffer().get_width() != unsigned(k_width) || d.get_hi_buffer().get_height() != unsigned(k_height)) {
        state.SkipWithError("the display does not hold the 4K image");
        return;
    }
    for (auto _ : state) frame();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

} // namespace

int main(int argc, char** argv)
{
    // The machine is shared: the software rasteriser's threads are bounded.
    setenv("LP_NUM_THREADS", "4", 0);
    GuiApp app(0, nullptr);
    app.on_start();
    PlateImageManager::create(app);
    if (!ColorIOManager::get_instance()) ColorIOManager::static_init(&app);
    if (!add_scene_classes(app.get_factory().get_classes())) {
        std::fprintf(stderr, "no scene classes\n");
        return 1;
    }
    CoreVector<OfClass*> classes;
    on_register_module(app, classes);
    g_gl = open_hidden_gl_window("image view HUD bench");
    if (!g_gl) {
        std::fprintf(stderr, "no GL context\n");
        return 1;
    }
    GuiWindow* window = new GuiWindow(app, 0, 0, k_display_width + 100, k_display_height + 100, "bench");
    OfObject* object = app.get_factory().add_object("view", "ImageViewPanel");
    auto* module = object ? dynamic_cast<ModuleWidget*>(object->get_module()) : nullptr;
    GuiWidget* container = module ? module->create_widget(*window) : nullptr;
    ImageView* view = object ? get_object_image_view(*object) : nullptr;
    if (!container || !view) {
        std::fprintf(stderr, "no image view\n");
        return 1;
    }
    // Shown, so that the display's viewport starts at its corner.
    window->show();
    container->show();
    view->show();
    container->resize(0, 0, k_display_width + 100, k_display_height + 100);
    view->resize(0, 0, k_display_width + 100, k_display_height + 100);
    g_display = &view->get_gl_widget();
    g_display->resize(g_display->get_x(), g_display->get_y(), k_display_width, k_display_height);
    g_display->set_image(make_canvas(), 4, -1, -1, 0);
    g_display->set_zoom(float(k_display_width) / float(k_width));

    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("image_view/hud_frame_4k", &hud_frame)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_gl->make_current();
    window->destroy();
    PlateImageManager::destroy();
    ColorIOManager::destroy();
    return 0;
}
