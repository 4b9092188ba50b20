// Frames of the node graph with N nodes in a grid and 2N links (to the
// right neighbour and to the node below), the whole graph fitted in an
// 800 x 600 view, each frame finished with glFinish. Three gestures:
// hovering (a node highlighted and back, one node to rebuild), panning (the
// view moves a pixel), zooming (the view's zoom factor one wheel step of
// 7.5% in and back out, about the view's middle, the whole graph fitted)
// and dragging (a node moved a unit, it and its links to update). Then the
// interaction: a drag step of a node with the magnet on (the event only,
// its search runs over every visible node) and frames while the mouse moves
// between two nodes (the picking pass reads the item under it), and a knife
// stroke of 50 points zig-zagging across the grid's links (the cut search
// and the one hook call; the base hook removes nothing, so every stroke cuts
// the same links). Last, the automatic layout of every node of the graph
// (its links make one cycle through all nodes, so every node is a root of
// the batch and the chains follow the links depth first). Without a peer:
// the times are a regression guard.
#include <GL/gl.h>

#include <FL/Fl.H>

#include <functional>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_gl_widget_dc.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/node_graph/gui_nodal.h"
#include "qd_gui/node_graph/gui_nodal_layouter.h"
#include "qd_gui/node_graph/gui_nodal_link.h"
#include "qd_gui/node_graph/gui_nodal_node.h"
#include "qd_gui/node_graph/gui_nodal_zone.h"

namespace {

constexpr int k_w = 800, k_h = 600;

bool pump(const std::function<bool()>& done)
{
    for (int i = 0; i < 400 && !done(); ++i) Fl::wait(0.01);
    return done();
}

class BenchWindow : public GuiWindow {
public:
    explicit BenchWindow(GuiApp& app) : GuiWindow(app, 0, 0, k_w, k_h, "node graph") {}
};

class BenchGraph : public GuiNodal {
public:
    explicit BenchGraph(GuiWidget& parent) : GuiNodal(parent, 0, 0, k_w, k_h, false, false) {}
    void draw(GuiDc& dc) override
    {
        GuiNodal::draw(dc);
        ++draws;
    }
    bool on_links_remove(const CoreSet<GuiNodalLink*>& links, const CoreString&) override
    {
        last_cut = links.get_count();
        return true;
    }
    using GuiNodal::manage_fit;
    using GuiNodal::set_preselected_item;
    using GuiNodal::set_selection;
    int draws = 0;
    unsigned last_cut = 0;
};

enum Gesture { HOVER, PAN, ZOOM, DRAG, MAGNET_STEP, PICK_HOVER, KNIFE, LAYOUT };

// The knife's right release over a stroke of 50 graph points (y up) across the whole grid.
void knife_stroke(BenchGraph& graph, const int& width, const int& height)
{
    graph.set_state(GuiNodal::GRAPH_STATE_KNIFE);
    for (int i = 0; i < 50; ++i)
        graph.add_knife_point(-100 + (width + 200) * i / 49, (i & 1) ? 100 : -height - 100);
    Fl::e_state = 0;
    Fl::e_keysym = FL_Button + 3;
    graph.process_event("EVT_ID_MOUSE_UP");
}

// An event at widget pixel (x, y) as FLTK would hand it.
void send(BenchGraph& graph, const char* event, const int& x, const int& y, const int& buttons)
{
    Fl::e_state = buttons;
    Fl::e_keysym = buttons ? FL_Button + 1 : 0;
    Fl::e_clicks = 0;
    Fl::e_x_root = graph.get_window()->get_x() + graph.get_x() + x;
    Fl::e_y_root = graph.get_window()->get_y() + graph.get_y() + y;
    graph.process_event(event);
}

// The widget pixel of a node's middle.
RUzuzVec2<int> pixel_of(const BenchGraph& graph, const GuiNodalNode& node)
{
    RUzuzVec2<int> p;
    graph.world_to_screen(RUzuzVec2<int>(node.get_world_x() + node.get_width() / 2,
                                         node.get_world_y() + node.get_height() / 2), p);
    return p;
}

void frame(benchmark::State& state, Gesture gesture)
{
    const int count = int(state.range(0));
    GuiApp app(0, nullptr);
    app.on_start();
    BenchWindow* window = new BenchWindow(app);
    BenchGraph* graph = new BenchGraph(*window);
    graph->enable_minimap(false);
    const int columns = 100;
    std::vector<GuiNodalNode*> nodes;
    for (int i = 0; i < count; ++i) {
        auto* node = new GuiNodalNode(*graph, "node", (i % columns) * 160, (i / columns) * 80,
                                      GuiNodalNodeBase::NODE_ANCHOR_SIDES);
        graph->add_node(node);
        nodes.push_back(node);
    }
    for (int i = 0; i < count; ++i) {
        GuiNodalNodeBase* from = nodes[size_t(i)]->get_right_anchor();
        const int right = i + 1 < count ? i + 1 : 0, below = (i + columns) % count;
        graph->create_link(from, nodes[size_t(right)]->get_left_anchor());
        graph->create_link(from, nodes[size_t(below)]->get_left_anchor());
    }
    window->show();
    graph->show();
    graph->redraw();
    if (!pump([&] { return graph->draws > 0; })) state.SkipWithError("the graph never drew");
    graph->make_current();
    GuiDc& dc = graph->get_gl_dc();
    graph->draw(dc);
    graph->manage_fit(false);
    graph->draw(dc);
    GuiNodalNode& target = *nodes[size_t(count / 2)];
    GuiNodalNode& neighbour = *nodes[size_t(count / 2 + 1)];
    const RUzuzVec2<int> at = pixel_of(*graph, target), beside = pixel_of(*graph, neighbour);
    if (gesture == MAGNET_STEP) {
        graph->get_action("magnet")->call(*graph);
        send(*graph, "EVT_ID_MOUSE_MOVE", at.x, at.y, 0);
        send(*graph, "EVT_ID_MOUSE_DOWN", at.x, at.y, FL_BUTTON1);
        // Fitted, a node is smaller than a pixel: the press takes it as the pick would.
        graph->set_preselected_item(&target);
        graph->set_selection(target);
        send(*graph, "EVT_ID_MOUSE_DRAG", at.x + 1, at.y, FL_BUTTON1);
        if (graph->get_state() != GuiNodal::GRAPH_STATE_NODE_MOVE) state.SkipWithError("no move started");
    }
    if (gesture == KNIFE) {
        knife_stroke(*graph, columns * 160, (count / columns) * 80);
        if (graph->last_cut == 0) state.SkipWithError("the stroke cut nothing");
        state.counters["links_cut"] = double(graph->last_cut);
        state.counters["links"] = double(graph->get_links().get_count());
    }
    CoreSet<GuiNodalNodeBase*> batch;
    for (GuiNodalNode* node : nodes) batch.add(node);
    int step = 0, zoom_out = 0;
    for (auto _ : state) {
        if (gesture == LAYOUT) {
            GuiNodalLayouter layouter(*graph);
            layouter.layout(batch, RUzuzVec2<int>(0, 0));
            benchmark::DoNotOptimize(target.get_local_pos());
            continue;
        }
        if (gesture == KNIFE) {
            knife_stroke(*graph, columns * 160, (count / columns) * 80);
            continue;
        }
        if (gesture == MAGNET_STEP) {
            send(*graph, "EVT_ID_MOUSE_DRAG", at.x + 1 + (step & 7), at.y + (step & 3), FL_BUTTON1);
            ++step;
            continue;
        }
        if (gesture == PICK_HOVER) {
            const RUzuzVec2<int>& p = (step & 1) ? beside : at;
            send(*graph, "EVT_ID_MOUSE_MOVE", p.x, p.y, 0);
        }
        switch (gesture) {
        case HOVER: graph->set_highlighted_item(target, (step & 1) == 0); break;
        case PAN: graph->set_view(graph->get_view_x_setting() + ((step & 1) ? -1 : 1), graph->get_view_y_setting(), graph->get_zoom_factor()); break;
        case ZOOM: {
            // A wheel step in (the factor over 1.075) and the same step out.
            const int z = graph->get_zoom_factor(), in = GuiNodal::round(float(z) / 1.075f);
            const int next = (step & 1) ? zoom_out : in;
            if ((step & 1) == 0) zoom_out = z;
            const int cx = graph->get_view_x_setting() + (z - next) * k_w / (2 * k_h);
            const int cy = graph->get_view_y_setting() + (z - next) / 2;
            graph->set_view(cx, cy, next);
            break;
        }
        case DRAG: target.move((step & 1) ? -1 : 1, 0); break;
        default: break;
        }
        ++step;
        graph->draw(dc);
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * count);
    if (gesture == MAGNET_STEP) send(*graph, "EVT_ID_MOUSE_UP", at.x, at.y, 0);
    Fl::e_state = 0;
    window->destroy();
    app.on_quit();
}

void hover(benchmark::State& state) { frame(state, HOVER); }
void pan(benchmark::State& state) { frame(state, PAN); }
void zoom(benchmark::State& state) { frame(state, ZOOM); }
void drag(benchmark::State& state) { frame(state, DRAG); }
void magnet_step(benchmark::State& state) { frame(state, MAGNET_STEP); }
void pick_hover(benchmark::State& state) { frame(state, PICK_HOVER); }
void knife(benchmark::State& state) { frame(state, KNIFE); }
void layout(benchmark::State& state) { frame(state, LAYOUT); }

BENCHMARK(hover)->Name("node_graph_hover")->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(pan)->Name("node_graph_pan")->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(zoom)->Name("node_graph_zoom")->Arg(1000)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(drag)->Name("node_graph_drag")->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(magnet_step)->Name("node_graph_magnet_step")->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(pick_hover)->Name("node_graph_pick_hover")->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
// 2,500 nodes: 5,000 links.
BENCHMARK(knife)->Name("node_graph_knife")->Arg(2500)->Unit(benchmark::kMillisecond);
BENCHMARK(layout)->Name("node_graph_layout")->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("node_graph");
    return reporter.run(argc, argv);
}
