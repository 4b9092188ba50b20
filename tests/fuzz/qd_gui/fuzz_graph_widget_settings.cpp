// Arbitrary serial text read as a group and handed to a graph widget's
// load_settings: nothing may crash, and afterwards the view's offsets are
// finite, its zoom levels positive and at most the cap, and the
// conversions and the grid finite.
// Needs an X server (scripts/fuzz runs it under xvfb-run).
#include <FL/Fl.H>
#include <FL/x.H>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/curve_editors/gui_graph_widget.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_value.h"

namespace {

class FuzzGraph : public GuiGraphWidget {
public:
    using GuiGraphWidget::GuiGraphWidget;
    void on_gl_context_destroyed() override { GuiGlWidget::on_gl_context_destroyed(); }
    void fit_view(bool) override {}
};

class FuzzWindow : public GuiWindow {
public:
    explicit FuzzWindow(GuiApp& app) : GuiWindow(app, 0, 0, 400, 300, "fuzz") {}
};

struct World {
    std::unique_ptr<GuiApp> app;
    FuzzGraph* graph = nullptr;
};

World& world()
{
    static World* w = [] {
        World* made = new World;  // kept for the process: the fuzzer never ends it
        fl_open_display();
        if (!fl_display) {
            std::fprintf(stderr, "fuzz_graph_widget_settings: no X display\n");
            std::abort();
        }
        made->app = std::make_unique<GuiApp>(0, nullptr);
        made->app->on_start();
        FuzzWindow* window = new FuzzWindow(*made->app);
        made->graph = new FuzzGraph(*window, 10, 10, 300, 200);
        return made;
    }();
    return *w;
}

void check(const bool& holds, const char* what)
{
    if (holds) return;
    std::fprintf(stderr, "fuzz_graph_widget_settings: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    FuzzGraph& graph = *world().graph;
    graph.set_graph_offset(0, 0);
    graph.set_graph_zoom_level(10, 10);
    graph.set_graph_cell_step(1, 1);
    ParserGroup group;
    group.set_text(reinterpret_cast<const char*>(data), static_cast<unsigned int>(size), default_parser_serial_version,
                   nullptr);
    graph.load_settings(group);
    const RUzuzVec2<double>& offset = graph.get_graph_offset();
    const RUzuzVec2<double>& zoom = graph.get_graph_zoom_level();
    check(std::isfinite(offset.x) && std::isfinite(offset.y), "an offset is not finite");
    check(zoom.x > 0 && zoom.y > 0, "a zoom level is not positive");
    check(zoom.x <= GuiGraphWidget::kMaxZoomLevel && zoom.y <= GuiGraphWidget::kMaxZoomLevel, "a zoom level is past the cap");
    check(std::isfinite(graph.compute_graph_x_from_mouse(300)) && std::isfinite(graph.compute_graph_y_from_mouse(0)),
          "a conversion is not finite");
    check(std::isfinite(graph.get_graph_cell_step().x) && graph.get_graph_cell_step().x > 0, "the grid step is lost");
    check(GuiGraphWidget::get_grid_line_limit(zoom.x, graph.get_graph_cell_step().x, 300) <= 302, "too many lines");
    // Saved again, the values read back unchanged.
    ParserGroup saved;
    graph.save_settings(saved);
    const RUzuzVec2<double> before_offset = offset, before_zoom = zoom;
    graph.set_graph_offset(1, 1);
    graph.set_graph_zoom_level(1, 1);
    graph.load_settings(saved);
    check(graph.get_graph_offset() == before_offset && graph.get_graph_zoom_level() == before_zoom,
          "saved settings do not read back");
    return 0;
}
