// The node-graph view's first content update after the nodes of 1,000 and
// 10,000 objects (10 attributes each, one zone per attribute) were made and
// queued for their links, as the scene's events leave them: the queued
// link work, then the widget's content update (node and zone sizes, text
// measures). Then the frames of a wheel zoom step over the nodes of 2,000
// and 20,000 objects shaped as the host shows them (a header with the name
// and the class, one zone for a reference; every third object refers to the
// one before it), laid out and fitted: the view's zoom factor one wheel step
// in and back out, each frame drawn and finished with glFinish; at 2,000
// also with the pointer over the middle of the view, picking under it. No
// installed library shows a scene as a node graph, so there is no peer and
// no ratio: the absolute times are a regression guard. It opens the
// display: run it under an X server (xvfb-run -a). Under callgrind with
// --collect-atstart=no only the zoom steps are counted.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <FL/Fl.H>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include <string>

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

void zoom_step(benchmark::State& state, const bool& under_pointer)
{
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
    view->draw(dc);
    glFinish();
    int step = 0, zoom_out = 0;
    for (auto _ : state) {
        // A wheel step in (the factor over 1.075) and the same step out.
        const int z = view->get_zoom_factor(), in = GuiNodal::round(float(z) / 1.075f);
        const int next = (step & 1) ? zoom_out : in;
        if ((step & 1) == 0) zoom_out = z;
        CALLGRIND_TOGGLE_COLLECT;
        view->set_view(view->get_view_x_setting() + (z - next) * 3 / 4, view->get_view_y_setting() + (z - next) / 2, next);
        view->draw(dc);
        glFinish();
        CALLGRIND_TOGGLE_COLLECT;
        ++step;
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
void zoom_step_aside(benchmark::State& state) { zoom_step(state, false); }
void zoom_step_under_pointer(benchmark::State& state) { zoom_step(state, true); }

BENCHMARK(zoom_step_aside)->Name("node_graph_view_zoom_step")->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(zoom_step_under_pointer)->Name("node_graph_view_zoom_step_under_pointer")->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("node_graph_view");
    return reporter.run(argc, argv);
}
