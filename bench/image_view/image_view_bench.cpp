// The image view's colour-managed draw of a 1080p and a 4K image (the
// display program with the default view transform's LUT, into a float
// target, finished before the clock stops) against OpenColorIO's CPU
// processor applying the same view transform to the same RGBA pixels.
#include <benchmark/benchmark.h>

#include <OpenColorIO/OpenColorIO.h>

#include <GL/glew.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "image_view_bench_gl.h"
#include "bench_report/bench_report.h"
#include "image_view_panel/image_view_gl_widget.h"
#include "image_view_panel/testing/display_pass.h"
#include "qd_color/color_io.h"
#include "qd_color/color_io_manager.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_window.h"

namespace OCIO = OCIO_NAMESPACE;

namespace {

struct Size {
    const char* name;
    int width, height;
};
// The position in this table is the benchmark argument: 0 runs 1080p and 1 runs 4K, and main
// appends the same index to the names it gives the reporter.
const Size k_sizes[] = {{"1080p", 1920, 1080}, {"4k", 3840, 2160}};

// A benchmark function receives only its State, so main fills these in before the run and ours
// reads them from here.
GuiApp* g_app = nullptr;
GuiWindow* g_window = nullptr;
HiddenGlWindow* g_gl = nullptr;
ImageViewGlWidget* g_widget = nullptr;

// A smooth ramp over [0, 2] with every channel different.
DisplayImage make_image(const Size& size)
{
    // Red is 1.0 at the middle column (2 * 960 / 1920) and 1.999 at the last (2 * 1919 / 1920), so
    // half of the image lies above 1 and exercises the transform there too; blue repeats a 0 to 1
    // ramp every 256 pixels along a row.
    DisplayImage image(size.width, size.height);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            image.set(x, y, 2.0f * float(x) / float(size.width), 2.0f * float(y) / float(size.height),
                      float((x + y) % 256) / 255.0f, 1.0f);
    return image;
}

void ours(benchmark::State& state)
{
    const Size& size = k_sizes[state.range(0)];
    g_gl->make_current();
    const DisplayImage image = make_image(size);
    DisplayTarget target(size.width, size.height);
    if (!target.is_complete()) {
        state.SkipWithError("no float target");
        return;
    }
    g_widget->set_visual_hint(0);
    // The upload and one finished draw come before the timed loop, so that its iterations repeat
    // the draw alone.
    upload_display(*g_widget, *g_app, image, nullptr);
    draw_display_quad(*g_widget, image, nullptr, target);
    glFinish();
    // A draw that skips the colour conversion does not do the peer's work, so it ends as an error
    // instead of a time.
    if (!g_widget->is_color_converter_enabled() || g_widget->get_program().get_program() == 0) {
        state.SkipWithError("no colour-managed program");
        return;
    }
    for (auto _ : state) {
        draw_display_quad(*g_widget, image, nullptr, target);
        // GL calls may return before the drawing is done; without this wait the loop would time
        // little more than the submission of commands.
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(size.width) * size.height);
}

void peer(benchmark::State& state)
{
    const Size& size = k_sizes[state.range(0)];
    const DisplayImage image = make_image(size);
    const size_t count = size_t(size.width) * size_t(size.height);
    // The planar image becomes interleaved RGBA, pixel i at 4 * i. The result has its own buffer
    // so that each iteration transforms the same source; in place, the second would transform the
    // output of the first.
    std::vector<float> source(count * 4), result(count * 4);
    for (size_t i = 0; i < count; ++i)
        for (size_t c = 0; c < 4; ++c) source[4 * i + c] = image.planes[c][i];
    // The view transform the display uses, from the same configuration.
    OCIO::ConstConfigRcPtr config = ColorIOManager::get_instance()->get_config();
    CoreString display, view;
    ColorIO::get_default_display_view(display, view);
    const CoreString space = ColorIO::get_default_color_space_name();
    OCIO::DisplayViewTransformRcPtr transform = OCIO::DisplayViewTransform::Create();
    // OCIO is given only the part of the name after the '|'.
    transform->setSrc(CoreString::after_first(space, '|').get_data());
    transform->setDisplay(display.get_data());
    transform->setView(view.get_data());
    // The processor is built once, outside the loop, so that only its application to the pixels is
    // timed.
    OCIO::ConstCPUProcessorRcPtr cpu = config->getProcessor(transform)->getDefaultCPUProcessor();
    OCIO::PackedImageDesc in(source.data(), size.width, size.height, 4);
    OCIO::PackedImageDesc out(result.data(), size.width, size.height, 4);
    for (auto _ : state) {
        cpu->apply(in, out);
        benchmark::DoNotOptimize(result.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(count));
}

} // namespace

int main(int argc, char** argv)
{
    // The machine is shared: the software rasteriser's threads are bounded.
    setenv("LP_NUM_THREADS", "4", 0);
    GuiApp app(0, nullptr);
    app.on_start();
    g_app = &app;
    if (!ColorIOManager::get_instance()) ColorIOManager::static_init(&app);
    g_gl = open_hidden_gl_window("image view bench");
    if (!g_gl) {
        std::fprintf(stderr, "no GL context\n");
        return 1;
    }
    g_window = new GuiWindow(app, 0, 0, 64, 64, "bench");
    g_widget = new ImageViewGlWidget(*g_window, 0, 0, 64, 64);
    g_widget->update_view_transform();
    bench_report::RatioReporter reporter("image_view");
    for (unsigned i = 0; i < std::size(k_sizes); ++i) {
        const std::string name = k_sizes[i].name;
        // The library appends the argument to the registered name, giving "ours_display/4k/1"; the
        // names passed to add_pair are built the same way and have to change with these.
        benchmark::RegisterBenchmark(("ours_display/" + name).c_str(), &ours)->Arg(i)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("ocio_cpu/" + name).c_str(), &peer)->Arg(i)->Unit(benchmark::kMillisecond)->UseRealTime();
        reporter.add_pair("display_" + name, "ours_display/" + name + "/" + std::to_string(i),
                          "ocio_cpu/" + name + "/" + std::to_string(i));
    }
    const int code = reporter.run(argc, argv);
    // The GL window's context is made current again before the window that holds the display is
    // destroyed, so that GL calls made during the teardown have a context.
    g_gl->make_current();
    g_window->destroy();
    return code;
}
