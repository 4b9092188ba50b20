// The node-graph view over n objects (1k and 10k, each node placed in a
// grid and drawn once): every object deleted through the delete command,
// to the view's content updated, and the undo of that delete, to the
// content updated with every node back. No installed library keeps a
// scene's node graph, so there is no peer and no ratio: the absolute times
// are a regression guard. It opens the display: run it under an X server
// (xvfb-run -a).
#include <benchmark/benchmark.h>

#include <FL/Fl.H>

#include <string>

#include "bench_report/bench_report.h"
#include "qd_application/app_builtin_commands.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_gl_widget_dc.h"
#include "qd_gui/core/gui_window.h"
#include "qd_node_graph/testing/nodal_test_view.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

class BenchWindow : public GuiWindow {
public:
    explicit BenchWindow(GuiApp& app) : GuiWindow(app, 0, 0, 1200, 900, "node graph delete") {}
};

// timed_undo false: the delete is timed and the undo untimed; true: the other way round.
void delete_all(benchmark::State& state, const bool timed_undo)
{
    const int count = int(state.range(0));
    GuiApp app(0, nullptr);
    app.on_start();
    OfObjectFactory& factory = app.get_factory();
    if (!factory.get_classes().add_from_cid("class \"Shade\" { double \"value\" string \"label\" }")) {
        state.SkipWithError("no class");
        return;
    }
    BenchWindow* window = new BenchWindow(app);  // destroyed below
    window->show();
    auto* view = new NodalTestView(*window, 0, 0, 1200, 900);  // a child of the window
    view->set_position_slot("graph");
    view->show();
    OfContext& root = factory.get_root();
    CoreVector<CoreString> names;
    for (int i = 0; i < count; ++i) {
        OfObject* object = root.add_object(("shade" + std::to_string(i)).c_str(), "Shade", 0, OfContext::State(0));
        names.add(object->get_full_name());
    }
    view->make_current();
    view->update_content(view->get_gl_dc());
    AppBuiltinCommands& commands = app.get_builtin_commands();
    OfCommandManager& history = app.get_command_manager();
    const unsigned nodes = view->get_nodes().get_count();
    for (auto _ : state) {
        if (timed_undo) state.PauseTiming();
        if (!commands.delete_items(names)) state.SkipWithError("delete refused");
        view->update_content(view->get_gl_dc());
        if (view->get_nodes().get_count() != 0) state.SkipWithError("nodes left");
        if (timed_undo) state.ResumeTiming();
        else state.PauseTiming();
        history.undo();
        view->update_content(view->get_gl_dc());
        if (view->get_nodes().get_count() != nodes) state.SkipWithError("not every node back");
        if (!timed_undo) state.ResumeTiming();
    }
    state.counters["nodes"] = double(nodes);
    view->destroy();
    window->destroy();
    Fl::wait(0.0);
}

void delete_nodes(benchmark::State& state) { delete_all(state, false); }
void undo_delete(benchmark::State& state) { delete_all(state, true); }

BENCHMARK(delete_nodes)->Name("node_graph_delete_all")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(undo_delete)->Name("node_graph_undo_delete_all")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("node_graph_delete");
    return reporter.run(argc, argv);
}
