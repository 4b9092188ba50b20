// Arbitrary serial text read as a group and handed to a node graph's
// load_settings, then a draw of a small graph (nodes, a link, a backdrop, a
// note) under those settings: nothing may crash or hang (a watchdog alarm
// ends a draw that runs away), and afterwards the zoom factor and the grid
// size are at least 1, the label mode is one of the three, the zoom ratio
// is finite and positive, and saved settings read back unchanged.
// Needs an X server (scripts/fuzz runs it under xvfb-run).
#include <FL/Fl.H>
#include <FL/x.H>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_gl_widget_dc.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/node_graph/gui_nodal.h"
#include "qd_gui/node_graph/gui_nodal_backdrop.h"
#include "qd_gui/node_graph/gui_nodal_node.h"
#include "qd_gui/node_graph/gui_nodal_zone.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_value.h"

namespace {

class FuzzNodal : public GuiNodal {
public:
    explicit FuzzNodal(GuiWidget& parent) : GuiNodal(parent, 0, 0, 320, 240, false, false) {}
    void draw(GuiDc& dc) override
    {
        GuiNodal::draw(dc);
        ++draws;
    }
    int draws = 0;
};

class FuzzWindow : public GuiWindow {
public:
    explicit FuzzWindow(GuiApp& app) : GuiWindow(app, 0, 0, 320, 240, "fuzz") {}
};

struct World {
    std::unique_ptr<GuiApp> app;
    FuzzNodal* graph = nullptr;
};

void check(const bool& holds, const char* what)
{
    if (holds) return;
    std::fprintf(stderr, "fuzz_nodal_settings: %s\n", what);
    std::abort();
}

World& world()
{
    static World* w = [] {
        World* made = new World;  // kept for the process: the fuzzer never ends it
        fl_open_display();
        check(fl_display != nullptr, "no X display");
        made->app = std::make_unique<GuiApp>(0, nullptr);
        made->app->on_start();
        auto* window = new FuzzWindow(*made->app);
        FuzzNodal* graph = new FuzzNodal(*window);
        graph->enable_minimap(true);
        auto* a = new GuiNodalNode(*graph, "a", 0, 0, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
        auto* b = new GuiNodalNode(*graph, "b", 200, 40, GuiNodalNodeBase::NODE_ANCHOR_SIDES);
        graph->add_node(a);
        graph->add_node(b);
        graph->create_link(a->get_right_anchor(), b->get_left_anchor());
        auto* backdrop = new GuiNodalBackdrop(*graph, "group", -50, -80);
        graph->add_backdrop(*backdrop);
        graph->add_note(*new GuiNodalNote(*graph, "note\ntwo lines", 50, 200));
        window->show();
        graph->show();
        graph->redraw();
        for (int i = 0; i < 400 && graph->draws == 0; ++i) Fl::wait(0.01);
        check(graph->draws > 0, "the graph never drew");
        made->graph = graph;
        return made;
    }();
    return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    FuzzNodal& graph = *world().graph;
    graph.set_view(0, 4 - graph.get_height(), graph.get_height() - 4);
    ParserGroup group;
    group.set_text(reinterpret_cast<const char*>(data), static_cast<unsigned int>(size), default_parser_serial_version,
                   nullptr);
    graph.load_settings(group);
    check(graph.get_zoom_factor() >= 1, "the zoom factor is below 1");
    check(graph.get_grid_size() >= 1, "the grid size is below 1");
    check(int(graph.get_display_node_label()) >= 0 && int(graph.get_display_node_label()) <= 2, "a label mode outside 0-2");
    check(std::isfinite(graph.get_zoom_ratio()) && graph.get_zoom_ratio() > 0, "the zoom ratio is lost");
    // The draw (grid, nodes, links, backdrop, minimap) under the watchdog.
    alarm(20);
    graph.make_current();
    graph.draw(graph.get_gl_dc());
    alarm(0);
    ParserGroup saved;
    graph.save_settings(saved);
    const int x = graph.get_view_x_setting(), y = graph.get_view_y_setting(), zoom = graph.get_zoom_factor();
    const int grid = graph.get_grid_size();
    graph.set_view(1, 1, 1);
    graph.load_settings(saved);
    check(graph.get_view_x_setting() == x && graph.get_view_y_setting() == y && graph.get_zoom_factor() == zoom &&
              graph.get_grid_size() == grid,
          "saved settings do not read back");
    return 0;
}
