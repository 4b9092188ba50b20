// The node-graph view's first content update after the nodes of 1,000 and
// 10,000 objects (10 attributes each, one zone per attribute) were made and
// queued for their links, as the scene's events leave them: the queued
// link work, then the widget's content update (node and zone sizes, text
// measures). No installed library shows a scene as a node graph, so this
// case has no peer: its absolute time is a regression guard.
//
// Then the frames of a wheel zoom step over the nodes of 2,000, 10^4 and
// 10^5 objects shaped as the host shows them (a header with the name and
// the class, one zone for a reference; every third object refers to the one
// before it), laid out and fitted (at 10^5 the fit stops at the least zoom,
// and the view moves to the middle object's node): the view's zoom factor
// one wheel step in and back out, each frame drawn and finished with
// glFinish; at 2,000 also with the pointer over the middle of the view,
// picking under it; at 10^4 also close up (a pixel a unit, the view on the
// middle object's node), where most nodes are out of view. Its peer is a plain GL drawing of the same frame: the
// rectangles of the nodes the view shows and the sampled curves of its
// links, put in client arrays beforehand and drawn by one call each (the
// curves as line strips), with the same projection, line width, smoothing
// and blending. The scaling lines give k of t ~ n^k from each count to the
// next (1 is linear). It opens the display: run it under an X server
// (xvfb-run -a). Under callgrind with --collect-atstart=no only the zoom
// steps are counted.
#include <benchmark/benchmark.h>

// glMultiDrawArrays, of the GL 1.4 core, from the library itself.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <FL/Fl.H>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_gl_widget_dc.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/node_graph/gui_nodal_layouter.h"
#include "qd_gui/node_graph/gui_nodal_link.h"
#include "qd_of/of_attr.h"
#include "qd_node_graph/testing/nodal_test_view.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

class BenchWindow : public GuiWindow {
public:
    explicit BenchWindow(GuiApp& app) : GuiWindow(app, 0, 0, 1200, 900, "node graph view") {}
};

void first_update(benchmark::State& state)
{
    const int count = int(state.range(0));
    GuiApp app(0, nullptr);
    app.on_start();
    OfObjectFactory& factory = app.get_factory();
    std::string cid = "class \"Shade\" {";
    for (int i = 0; i < 10; ++i) cid += " double \"value" + std::to_string(i) + "\"";
    cid += " }";
    if (!factory.get_classes().add_from_cid(cid.c_str())) {
        state.SkipWithError("no class");
        return;
    }
    OfContext& root = factory.get_root();
    for (int i = 0; i < count; ++i)
        root.add_object(("shade" + std::to_string(i)).c_str(), "Shade", 0, OfContext::State(0));
    CoreArray<OfObject*> objects;
    root.get_objects(objects, OfItem::empty_flags_mask);
    BenchWindow* window = new BenchWindow(app);  // destroyed below
    window->show();
    for (auto _ : state) {
        state.PauseTiming();
        auto* view = new NodalTestView(*window, 0, 0, 1200, 900);  // a child of the window
        view->show();
        for (unsigned i = 0; i < objects.get_count(); ++i)
            if (auto* node = dynamic_cast<NodalBaseObject*>(view->create_node(*objects[i], nullptr)))
                view->add_pending_node_links(*node);
        view->make_current();
        GuiDc& dc = view->get_gl_dc();
        state.ResumeTiming();
        view->update_content(dc);
        state.PauseTiming();
        view->destroy();
        Fl::wait(0.0);
        state.ResumeTiming();
    }
    window->destroy();
    Fl::wait(0.0);
}

class ZoomView : public NodalTestView {
public:
    using NodalTestView::NodalTestView;
    using NodalTestView::manage_fit;
    void draw(GuiDc& dc) override
    {
        NodalTestView::draw(dc);
        ++draws;
    }
    int draws = 0;
};

// The peer's frame: every rectangle and link segment in two client arrays.
struct FloorFrame {
    std::vector<float> quads, lines;
    std::vector<GLint> firsts;
    std::vector<GLsizei> counts;
    std::vector<unsigned char> quad_colours;
    RUzuzVec3<unsigned char> link_colour{0, 0, 0};
    RUzuzVec3<float> background{0.0f, 0.0f, 0.0f};

    void draw(const ZoomView& view) const
    {
        const RUzuzVec4<int>& area = view.get_view_area();
        glClearColor(background.x, background.y, background.z, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(area.x, area.y, area.z, area.w, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnable(GL_LINE_SMOOTH);
        glLineWidth(1.25f);
        glColor3ub(link_colour.x, link_colour.y, link_colour.z);
        glVertexPointer(2, GL_FLOAT, 0, lines.data());
        glMultiDrawArrays(GL_LINE_STRIP, firsts.data(), counts.data(), GLsizei(firsts.size()));
        glDisable(GL_LINE_SMOOTH);
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, quad_colours.data());
        glVertexPointer(2, GL_FLOAT, 0, quads.data());
        glDrawArrays(GL_QUADS, 0, GLsizei(quads.size() / 2));
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
    }
};

FloorFrame make_floor(const ZoomView& view)
{
    FloorFrame f;
    f.background = view.get_bg_color();
    for (GuiNodalNodeBase* item : view.get_visible_nodes()) {
        const float x = float(item->get_world_x()), y = float(-item->get_world_y());
        const float w = float(item->get_width()), h = float(item->get_height());
        for (const float v : {x, y, x + w, y, x + w, y - h, x, y - h}) f.quads.push_back(v);
        const RUzuzVec3<unsigned char>& c = item->get_bg_color();
        for (int k = 0; k < 4; ++k)
            for (const unsigned char v : {c.x, c.y, c.z, (unsigned char)255}) f.quad_colours.push_back(v);
    }
    for (GuiNodalLink* link : view.get_links()) {
        const CoreArray<RUzuzVec2<double>>& points = link->get_draw_points();
        f.link_colour = link->get_bg_normal_color();
        f.firsts.push_back(GLint(f.lines.size() / 2));
        f.counts.push_back(GLsizei(points.get_count()));
        for (const RUzuzVec2<double>& p : points) {
            f.lines.push_back(float(p.x));
            f.lines.push_back(float(p.y));
        }
    }
    return f;
}

enum class ZoomCase { ASIDE, UNDER_POINTER, FLOOR, CLOSE, CLOSE_FLOOR };

void zoom_step(benchmark::State& state, const ZoomCase& zoom_case)
{
    const bool under_pointer = zoom_case == ZoomCase::UNDER_POINTER;
    const bool close = zoom_case == ZoomCase::CLOSE || zoom_case == ZoomCase::CLOSE_FLOOR;
    const bool floor_frame = zoom_case == ZoomCase::FLOOR || zoom_case == ZoomCase::CLOSE_FLOOR;
    const int count = int(state.range(0));
    GuiApp app(0, nullptr);
    app.on_start();
    OfObjectFactory& factory = app.get_factory();
    if (!factory.get_classes().add_from_cid("class \"Item\" { reference \"target\" double \"size\" }")) {
        state.SkipWithError("no class");
        return;
    }
    OfContext& root = factory.get_root();
    OfObject* previous = nullptr;
    for (int i = 0; i < count; ++i) {
        OfObject* object = root.add_object(("item" + std::to_string(i)).c_str(), "Item", 0, OfContext::State(0));
        if (previous && i % 3 == 1) object->get_attribute("target")->set_object(previous);
        previous = object;
    }
    CoreArray<OfObject*> objects;
    root.get_objects(objects, OfItem::empty_flags_mask);
    BenchWindow* window = new BenchWindow(app);  // destroyed below
    window->show();
    auto* view = new ZoomView(*window, 0, 0, 1200, 900);  // a child of the window
    view->attribute_filter = [](const OfAttr& attr, CoreString&) { return attr.get_type() == OfAttr::TYPE_REFERENCE; };
    view->set_animated_fit(false);
    view->show();
    for (unsigned i = 0; i < objects.get_count(); ++i)
        if (auto* node = dynamic_cast<NodalBaseObject*>(view->create_node(*objects[i], nullptr)))
            view->add_pending_node_links(*node);
    // The first draw through the window sets the GL up.
    view->redraw();
    for (int i = 0; i < 400 && view->draws == 0; ++i) Fl::wait(0.01);
    if (view->draws == 0) state.SkipWithError("the view never drew");
    view->make_current();
    GuiDc& dc = view->get_gl_dc();
    view->draw(dc);
    CoreSet<GuiNodalNodeBase*> batch;
    view->get_layoutable_nodes(batch, false);
    GuiNodalLayouter layouter(*view);
    layouter.set_silent_layout(true);
    layouter.layout(batch, RUzuzVec2<int>(0, 0));
    view->manage_fit(false);
    // A wheel step is made with the pointer over the view: each frame picks
    // under it (the plain case leaves the pointer at the corner, outside).
    if (under_pointer) view->set_mouse_coords(600, 450);
    view->draw(dc);
    // At 10^5 the fit stops at the least zoom, and the middle of the graph
    // falls between its laid-out columns: the view moves to the middle
    // object's node, the zoom kept.
    if (close || view->get_visible_nodes().is_empty())
        if (GuiNodalNodeBase* middle = view->get_graph_node_from_object(*objects[objects.get_count() / 2])) {
            // Close up: a pixel a unit, as a user works on a few nodes.
            const int f = close ? view->get_graph_zone_height() : view->get_zoom_factor();
            const float r = close ? 1.0f : view->get_zoom_ratio();
            const int cx = middle->get_world_x(), cy = middle->get_world_y();
            view->set_view(cx - int(float(view->get_graph_zone_width()) / (2.0f * r)),
                           int(float(view->get_graph_zone_height()) / (2.0f * r)) - cy - f, f);
            view->draw(dc);
        }
    view->draw(dc);
    glFinish();
    const FloorFrame floor = floor_frame ? make_floor(*view) : FloorFrame();
    int step = 0, zoom_out = 0;
    for (auto _ : state) {
        // A wheel step in (the factor over 1.075) and the same step out.
        const int z = view->get_zoom_factor(), in = GuiNodal::round(float(z) / 1.075f);
        const int next = (step & 1) ? zoom_out : in;
        if ((step & 1) == 0) zoom_out = z;
        CALLGRIND_TOGGLE_COLLECT;
        view->set_view(view->get_view_x_setting() + (z - next) * 3 / 4, view->get_view_y_setting() + (z - next) / 2, next);
        if (floor_frame) floor.draw(*view);
        else view->draw(dc);
        glFinish();
        CALLGRIND_TOGGLE_COLLECT;
        ++step;
    }
    // With QD_BENCH_FRAME_DIR set, the frames of one step in and back out,
    // from the first view, go to PPM files named after the case, to compare
    // the pictures of two builds.
    if (const char* folder = std::getenv("QD_BENCH_FRAME_DIR")) {
        const int w = view->get_width(), h = view->get_height();
        std::vector<unsigned char> rgb(size_t(w) * size_t(h) * 3);
        for (int k = (step & 1) ? -1 : 0; k < 2; ++k) {
            const int z = view->get_zoom_factor(), in = GuiNodal::round(float(z) / 1.075f);
            const int next = (step & 1) ? zoom_out : in;
            if ((step & 1) == 0) zoom_out = z;
            view->set_view(view->get_view_x_setting() + (z - next) * 3 / 4, view->get_view_y_setting() + (z - next) / 2, next);
            if (floor_frame) floor.draw(*view);
            else view->draw(dc);
            glFinish();
            ++step;
            if (k < 0) continue;
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
            const std::string name = "zoom_case" + std::to_string(int(zoom_case)) + "_" + std::to_string(count) + "_" +
                                     (k == 0 ? "in" : "out");
            if (FILE* f = std::fopen((std::string(folder) + "/" + name + ".ppm").c_str(), "wb")) {
                std::fprintf(f, "P6\n%d %d\n255\n", w, h);
                std::fwrite(rgb.data(), 1, rgb.size(), f);
                std::fclose(f);
            }
        }
    }
    state.counters["links"] = double(view->get_links().get_count());
    // What the last frame drew: the nodes in the view, those of them drawn
    // whole (not as small rectangles) and the links that reach the view.
    unsigned visible = 0, detailed = 0, shown_links = 0;
    for (GuiNodalNodeBase* item : view->get_visible_nodes()) {
        ++visible;
        if (!view->is_node_drawn_small(*item)) ++detailed;
    }
    for (GuiNodalLink* link : view->get_links())
        if (link->meets_area(view->get_view_area(), 4.0 * double(view->get_zoom_ratio_r()) + 1.0)) ++shown_links;
    state.counters["visible"] = double(visible);
    state.counters["detailed"] = double(detailed);
    state.counters["shown_links"] = double(shown_links);
    state.counters["zoom"] = double(view->get_zoom_ratio());
    view->destroy();
    window->destroy();
    Fl::wait(0.0);
}

BENCHMARK(first_update)->Name("node_graph_view_first_update")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
void zoom_step_aside(benchmark::State& state) { zoom_step(state, ZoomCase::ASIDE); }
void zoom_step_under_pointer(benchmark::State& state) { zoom_step(state, ZoomCase::UNDER_POINTER); }
void zoom_step_floor(benchmark::State& state) { zoom_step(state, ZoomCase::FLOOR); }
void zoom_step_close(benchmark::State& state) { zoom_step(state, ZoomCase::CLOSE); }
void zoom_step_close_floor(benchmark::State& state) { zoom_step(state, ZoomCase::CLOSE_FLOOR); }

const int k_zoom_counts[] = {2000, 10000, 100000};

BENCHMARK(zoom_step_aside)->Name("node_graph_view_zoom_step")->Arg(2000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(zoom_step_floor)->Name("node_graph_view_zoom_step_peer")->Arg(2000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(zoom_step_under_pointer)->Name("node_graph_view_zoom_step_under_pointer")->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(zoom_step_close)->Name("node_graph_view_zoom_step_close")->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(zoom_step_close_floor)->Name("node_graph_view_zoom_step_close_peer")->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("node_graph_view");
    for (const int n : k_zoom_counts)
        reporter.add_pair("zoom_step_" + std::to_string(n), "node_graph_view_zoom_step/" + std::to_string(n),
                          "node_graph_view_zoom_step_peer/" + std::to_string(n));
    reporter.add_pair("zoom_step_close_10000", "node_graph_view_zoom_step_close/10000",
                      "node_graph_view_zoom_step_close_peer/10000");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    // A step's growth with the graph: t ~ n^k, k from each count to the next.
    for (size_t i = 0; i + 1 < std::size(k_zoom_counts); ++i) {
        const int from = k_zoom_counts[i], to = k_zoom_counts[i + 1];
        const double a = reporter.get_seconds("node_graph_view_zoom_step/" + std::to_string(from), bench_report::Measure::PER_ITERATION);
        const double b = reporter.get_seconds("node_graph_view_zoom_step/" + std::to_string(to), bench_report::Measure::PER_ITERATION);
        if (a > 0.0 && b > 0.0)
            std::printf("scaling node_graph_view/zoom_step_%d_to_%d exponent %.3f (%.2f ms to %.2f ms a step)\n", from, to,
                        std::log(b / a) / std::log(double(to) / from), a * 1e3, b * 1e3);
    }
    benchmark::Shutdown();
    return 0;
}
