// The function-curve editor's draw with three channels of 10^4 keys each in
// view: the curves sampled every 4 pixels with every key as a vertex, the
// keys, and the pick buffer written alongside, into a drawing context that
// discards what it is given. Without a peer: the time per draw is a
// regression guard.
#include <benchmark/benchmark.h>

#include <cmath>

#include "discarding_dc.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/curve_editors/gui_curve.h"

namespace {

constexpr int k_keys = 10000;

class BenchCurveEditor : public GuiCurve {
public:
    BenchCurveEditor(GuiWidget& parent) : GuiCurve(parent, 0, 0, 800, 330, Gui::COLOR_DEPTH_RGB) {}
    using GuiCurve::set_curves;
};

class BenchWindow : public GuiWindow {
public:
    explicit BenchWindow(GuiApp& app) : GuiWindow(app, 0, 0, 900, 400, "curve") {}
};

void curve_editor_draw(benchmark::State& state)
{
    GuiApp app(0, nullptr);
    app.on_start();
    BenchWindow* window = new BenchWindow(app);
    BenchCurveEditor* editor = new BenchCurveEditor(*window);
    FCurve curves[3];
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < k_keys; ++i) {
            const double t = double(i) / (k_keys - 1);
            curves[c].add_key(t, 0.5 + 0.4 * std::sin(t * 40.0 + c), FCurveKey::KeyType(i % 4));
        }
    }
    CoreArray<const FCurve*> given(3u);
    for (unsigned c = 0; c < 3; ++c) given[c] = &curves[c];
    editor->set_curves(given);
    DiscardingDc dc(*editor);
    for (auto _ : state) {
        editor->draw(dc);
        benchmark::DoNotOptimize(editor->get_visible_bbox());
    }
    state.SetItemsProcessed(state.iterations() * 3 * k_keys);
    window->destroy();
    app.on_quit();
}

BENCHMARK(curve_editor_draw)->Name("curve_editor_draw/3x10000")->Unit(benchmark::kMillisecond);

}  // namespace
