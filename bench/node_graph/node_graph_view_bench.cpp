// The node-graph view's first content update after the nodes of 1,000 and
// 10,000 objects (10 attributes each, one zone per attribute) were made and
// queued for their links, as the scene's events leave them: the queued
// link work, then the widget's content update (node and zone sizes, text
// measures). No installed library shows a scene as a node graph, so there
// is no peer and no ratio: the absolute times are a regression guard. It
// opens the display: run it under an X server (xvfb-run -a).
#include <benchmark/benchmark.h>

#include <FL/Fl.H>

#include <string>

#include "bench_report/bench_report.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_gl_widget_dc.h"
#include "qd_gui/core/gui_window.h"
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

BENCHMARK(first_update)->Name("node_graph_view_first_update")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("node_graph_view");
    return reporter.run(argc, argv);
}
