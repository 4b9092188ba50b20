// The cost of one reference change on an attribute with 1,000 links: one
// value of a 1,000-reference array attribute is set to another object and
// the view follows (its attribute event recomputes the attribute's links,
// then the content update before the next repaint). No installed library
// shows a scene as a node graph, so there is no peer and no ratio: the
// absolute time is a regression guard. It opens the display: run it under
// an X server (xvfb-run -a).
#include <benchmark/benchmark.h>

#include <FL/Fl.H>

#include <string>

#include "bench_report/bench_report.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_gl_widget_dc.h"
#include "qd_gui/core/gui_window.h"
#include "qd_node_graph/testing/nodal_test_view.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

class BenchWindow : public GuiWindow {
public:
    explicit BenchWindow(GuiApp& app) : GuiWindow(app, 0, 0, 1200, 900, "node graph links") {}
};

void reference_change(benchmark::State& state)
{
    const int count = int(state.range(0));
    GuiApp app(0, nullptr);
    app.on_start();
    OfObjectFactory& factory = app.get_factory();
    if (!factory.get_classes().add_from_cid("class \"Target\" { double \"value\" }") ||
        !factory.get_classes().add_from_cid("class \"Holder\" { reference[] \"inputs\" }")) {
        state.SkipWithError("no class");
        return;
    }
    OfContext& root = factory.get_root();
    CoreVector<OfObject*> targets;
    for (int i = 0; i <= count; ++i)
        targets.add(root.add_object(("target" + std::to_string(i)).c_str(), "Target", 0, OfContext::State(0)));
    OfObject* holder = root.add_object("holder", "Holder", 0, OfContext::State(0));
    OfAttr& inputs = *holder->get_attribute("inputs");
    for (int i = 0; i < count; ++i) inputs.add_object(targets[unsigned(i)]);
    BenchWindow* window = new BenchWindow(app);  // destroyed below
    window->show();
    auto* view = new NodalTestView(*window, 0, 0, 1200, 900);  // a child of the window
    view->show();
    view->make_current();
    GuiDc& dc = view->get_gl_dc();
    for (unsigned i = 0; i < targets.get_count(); ++i) view->create_node(*targets[i], nullptr);
    view->create_node(*holder, nullptr);
    view->update_attr_links(inputs);
    view->update_content(dc);
    const bool linked = view->get_attr_links(inputs) && int(view->get_attr_links(inputs)->get_count()) == count;
    if (!linked) state.SkipWithError("links missing");
    // Value 0 goes back and forth between the first target and the spare one.
    bool spare = false;
    for (auto _ : state) {
        if (!linked) break;
        spare = !spare;
        inputs.set_object(targets[spare ? unsigned(count) : 0u], 0);
        view->update_content(dc);
    }
    if (linked) state.counters["links"] = double(view->get_attr_links(inputs)->get_count());
    // The view goes before its window and the application (it frees its creation window).
    view->destroy();
    Fl::wait(0.0);
    window->destroy();
    Fl::wait(0.0);
}

BENCHMARK(reference_change)->Name("node_graph_reference_change")->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("node_graph_links");
    return reporter.run(argc, argv);
}
