// The graph widget's draw with one curve of 10^4 points in view (a
// polyline of 10^4 vertices in 100 parts, every point drawn as two discs,
// the grid and its labels, and the pick pass that draws every pick image
// and reads one pixel back), each frame finished with glFinish. Without a
// peer: the time per frame is a regression guard.
#include <GL/gl.h>

#include <FL/Fl.H>

#include <cmath>
#include <functional>

#include "bench_report/bench_report.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_gl_widget_dc.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/curve_editors/gui_graph_items.h"
#include "qd_gui/curve_editors/gui_graph_widget.h"

namespace {

constexpr int k_points = 10000;
constexpr int k_w = 800, k_h = 600;

bool pump(const std::function<bool()>& done)
{
    for (int i = 0; i < 400 && !done(); ++i) Fl::wait(0.01);
    return done();
}

class BenchWindow : public GuiWindow {
public:
    explicit BenchWindow(GuiApp& app) : GuiWindow(app, 0, 0, k_w, k_h, "graph") {}
};

class BenchGraph : public GuiGraphWidget {
public:
    explicit BenchGraph(GuiWidget& parent) : GuiGraphWidget(parent, 0, 0, k_w, k_h) {}
    void draw(GuiDc& dc) override
    {
        GuiGraphWidget::draw(dc);
        ++draws;
    }
    void on_gl_context_destroyed() override { GuiGlWidget::on_gl_context_destroyed(); }
    void fit_view(bool) override {}
    int draws = 0;
};

class BenchCurve : public GuiGraphCurve {
public:
    explicit BenchCurve(GuiGraphWidget& graph) : GuiGraphCurve(graph, {0, 200, 0}, {0, 200, 0}, "bench") {}
    void evaluate() override {}
};

void graph_draw(benchmark::State& state)
{
    GuiApp app(0, nullptr);
    app.on_start();
    BenchWindow* window = new BenchWindow(app);
    BenchGraph* graph = new BenchGraph(*window);
    auto* curve = new BenchCurve(*graph);
    graph->add_curve(*curve);
    const int parts = 100;
    curve->set_point_parts_count(parts);
    for (int i = 0; i < k_points; ++i) {
        const double x = 1 + double(i) * (k_w - 2) / k_points;
        const double y = k_h / 2 + std::sin(i * 0.01) * k_h / 3;
        curve->add_graph_point(*new GuiGraphPoint(*curve, x, y, {200, 200, 0}, {255, 255, 0}));
        curve->add_point(unsigned(i * parts / k_points), {x, y});
    }
    window->show();
    graph->show();
    graph->redraw();
    if (!pump([&] { return graph->draws > 0; })) state.SkipWithError("the graph never drew");
    graph->make_current();
    GuiDc& dc = graph->get_gl_dc();
    for (auto _ : state) {
        graph->draw(dc);
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * k_points);
    window->destroy();
    app.on_quit();
}

BENCHMARK(graph_draw)->Name("graph_draw/10000")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("curve_editors");
    return reporter.run(argc, argv);
}
