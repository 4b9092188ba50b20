// The node-graph view's "layout" key with nothing selected, over the nodes
// of 1,000 objects in 100 chains of 10 (each object's "input" refers to the
// one before it, so the layout builds columns along the links): the
// widget's layout, then the positions recorded as one undoable command. No
// installed library lays out a scene's node graph, so there is no peer and
// no ratio: the absolute times are a regression guard. It opens the
// display: run it under an X server (xvfb-run -a).
#include <benchmark/benchmark.h>

#include <FL/Fl.H>

#include <string>

#include "bench_report/bench_report.h"
#include "qd_application/app_builtin_commands.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_gl_widget_dc.h"
#include "qd_gui/core/gui_window.h"
#include "qd_node_graph/testing/nodal_test_view.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

class BenchWindow : public GuiWindow {
public:
    explicit BenchWindow(GuiApp& app) : GuiWindow(app, 0, 0, 1200, 900, "node graph layout") {}
};

void layout_all(benchmark::State& state)
{
    const int count = int(state.range(0));
    GuiApp app(0, nullptr);
    app.on_start();
    OfObjectFactory& factory = app.get_factory();
    if (!factory.get_classes().add_from_cid("class \"Shade\" { reference \"input\" { filter \"Shade\" } double \"value\" }")) {
        state.SkipWithError("no class");
        return;
    }
    OfContext& root = factory.get_root();
    OfObject* previous = nullptr;
    for (int i = 0; i < count; ++i) {
        OfObject* object = root.add_object(("shade" + std::to_string(i)).c_str(), "Shade", 0, OfContext::State(0));
        if (previous && i % 10 != 0) object->get_attribute("input")->set_object(previous);
        previous = object;
    }
    CoreArray<OfObject*> objects;
    root.get_objects(objects, OfItem::empty_flags_mask);
    BenchWindow* window = new BenchWindow(app);  // destroyed below
    window->show();
    auto* view = new NodalTestView(*window, 0, 0, 1200, 900);  // a child of the window
    view->set_position_slot("graph");
    view->show();
    for (unsigned i = 0; i < objects.get_count(); ++i)
        if (auto* node = dynamic_cast<NodalBaseObject*>(view->create_node(*objects[i], nullptr)))
            view->add_pending_node_links(*node);
    view->make_current();
    view->update_content(view->get_gl_dc());
    const GuiAction* layout = view->get_action("layout");
    AppBuiltinCommands& commands = app.get_builtin_commands();
    for (auto _ : state) {
        layout->call(*view);
        state.PauseTiming();
        if (commands.get_calls().size() != 1) state.SkipWithError("not one command");
        commands.clear_calls();
        app.get_command_manager().clear_history();
        state.ResumeTiming();
    }
    state.counters["links"] = double(view->get_links().get_count());
    view->destroy();
    window->destroy();
    Fl::wait(0.0);
}

BENCHMARK(layout_all)->Name("node_graph_layout_to_command")->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("node_graph_layout");
    return reporter.run(argc, argv);
}
