// The colour-ramp editor's draw of a 1,000-pixel band with 64 keys, shown
// through a display view that converts every colour. Without a peer: the
// time per draw is a regression guard.
#include <benchmark/benchmark.h>

#include <cmath>

#include "qd_color/color_io.h"
#include "qd_color/color_io_converter.h"
#include "discarding_dc.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/curve_editors/gui_gradient.h"

namespace {

constexpr int k_keys = 64;

class BenchWindow : public GuiWindow {
public:
    explicit BenchWindow(GuiApp& app) : GuiWindow(app, 0, 0, 1100, 300, "gradient") {}
};

// A display view whose colours differ from the linear ones, so every colour is converted.
bool use_converting_view(GuiApp& app)
{
    const RUzuzVec4<float> linear(0.25f, 0.5f, 0.75f, 1.0f);
    for (const CoreString& name : ColorIO::get_display_view_names()) {
        ColorIOConverter converter;
        RUzuzVec4<float> c = linear;
        if (!converter.configure_for_display(
                ColorIO::get_full_color_space_name(ColorIO::get_default_color_space_name()), name) ||
            !converter.convert_pixel(c) || c.x == linear.x)
            continue;
        app.set_default_view_transform(name);
        return ColorIO::get_color_space_from_display_view(name) != ColorIO::get_default_color_space_name();
    }
    return false;
}

void gradient_draw(benchmark::State& state)
{
    GuiApp app(0, nullptr);
    app.on_start();
    ColorIO::init(&app);
    if (!use_converting_view(app)) state.SkipWithError("no converting display view");
    BenchWindow* window = new BenchWindow(app);
    GuiGradient* editor = new GuiGradient(*window, 0, 0, 1020, 250, Gui::COLOR_DEPTH_RGBA);
    editor->resize(0, 0, 1020, 250);
    for (int i = 1; i < k_keys; ++i) {
        const double t = double(i) / (k_keys - 1);
        editor->add_key(t, i % 4, 0.5 + 0.4 * std::sin(t * 9.0), t, 1.0 - t, 0.5 + 0.5 * t);
    }
    DiscardingDc dc(*editor);
    for (auto _ : state) {
        editor->draw(dc);
        benchmark::DoNotOptimize(editor->get_ramp_pixels().data());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    window->destroy();
    ColorIO::destroy();
    app.on_quit();
}

BENCHMARK(gradient_draw)->Name("gradient_draw/1000px_64keys_managed")->Unit(benchmark::kMicrosecond);

}  // namespace
