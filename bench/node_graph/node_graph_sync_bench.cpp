// A project loaded while a node-graph view shows the scene, up to the
// view's first drawn frame with its links: the load (its objects reach the
// view through the scene's events and get their nodes, each reference set
// recomputes its attribute's links, and the application's passes during the
// load draw the view too), the queued link work and the draw, finished with
// glFinish. 1,000 and 10,000 objects of a class with a list of references,
// 50,000 references in all (half the objects refer to objects of the other
// half). No installed library shows a scene as a node graph, so there is no
// peer and no ratio: the absolute times are a regression guard. It opens the
// display: run it under an X server (xvfb-run -a).
#include <GL/gl.h>

#include <benchmark/benchmark.h>

#include <FL/Fl.H>

#include <functional>
#include <string>

#include "bench_report/bench_report.h"
#include "qd_base/core_log.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_gl_widget_dc.h"
#include "qd_gui/core/gui_window.h"
#include "qd_node_graph/testing/nodal_test_view.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_serial_options.h"

namespace {

constexpr int s_references = 50000;

class BenchWindow : public GuiWindow {
public:
    explicit BenchWindow(GuiApp& app) : GuiWindow(app, 0, 0, 1200, 900, "node graph sync") {}
};

class BenchView : public NodalTestView {
public:
    explicit BenchView(GuiWidget& parent) : NodalTestView(parent, 0, 0, 1200, 900) {}
    void draw(GuiDc& dc) override
    {
        NodalTestView::draw(dc);
        ++draws;
    }
    int draws = 0;
};

bool pump(const std::function<bool()>& done)
{
    for (int i = 0; i < 400 && !done(); ++i) Fl::wait(0.01);
    return done();
}

// Writes the project: count objects, the first half each referring to
// objects of the second half (one level deep: the scene's cycle check on each
// reference stays short).
bool write_project(OfObjectFactory& factory, const int& count, const std::string& path)
{
    OfContext& context = factory.get_default();  // what a project holds
    CoreVector<OfObject*> objects;
    for (int i = 0; i < count; ++i)
        objects.add(context.add_object(("shade" + std::to_string(i)).c_str(), "Shade", 0, OfContext::State(0)));
    const int half = count / 2;
    const int per_object = s_references / half;
    for (int i = 0; i < half; ++i) {
        CoreVector<OfObject*> inputs;
        for (int k = 0; k < per_object; ++k) inputs.add(objects[unsigned(half + (i + k) % (count - half))]);
        objects[unsigned(i)]->get_attribute("inputs")->set_object(inputs, nullptr);
    }
    const bool saved = factory.save_project(path.c_str());
    context.clear();
    return saved;
}

void load_to_first_drawn_links(benchmark::State& state)
{
    const int count = int(state.range(0));
    CoreLogHandler::s_main_log_handler.set_level(CoreLogHandler::LEVEL_ERROR);
    GuiApp app(0, nullptr);
    app.on_start();
    OfObjectFactory& factory = app.get_factory();
    OfClassFactory& classes = factory.get_classes();
    classes.add("Generic", "", 0);
    classes.add("ProjectItem", "", 0);  // what a project saves
    if (!classes.add_from_cid("class \"Shade\" \"ProjectItem\" { list<reference> \"inputs\" double \"value\" }")) {
        state.SkipWithError("no class");
        return;
    }
    CoreTempFolder folder("node_graph_sync_bench_");
    const std::string path = folder.get_file("scene.project");
    if (!write_project(factory, count, path)) {
        state.SkipWithError("the project was not saved");
        return;
    }
    BenchWindow* window = new BenchWindow(app);  // destroyed below
    BenchView* view = new BenchView(*window);    // a child of the window
    window->show();
    view->show();
    view->redraw();
    if (!pump([&] { return view->draws > 0; })) state.SkipWithError("the view never drew");
    unsigned links = 0, nodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        factory.get_default().clear();  // the view removes their nodes
        state.ResumeTiming();
        OfSerialOptions options(app, OfSerialOptions::MODE_DEFAULT);
        unsigned objects_added = 0, contexts_added = 0;
        if (!factory.load_project(path.c_str(), options, objects_added, contexts_added, nullptr)) {
            state.SkipWithError("the project did not load");
            break;
        }
        view->make_current();
        view->draw(view->get_gl_dc());
        glFinish();
        state.PauseTiming();
        links = view->get_links().get_count();
        nodes = view->get_nodes().get_count();
        state.ResumeTiming();
    }
    state.counters["nodes"] = double(nodes);
    state.counters["links"] = double(links);
    window->destroy();
    Fl::wait(0.0);
}

BENCHMARK(load_to_first_drawn_links)
    ->Name("node_graph_project_load_to_first_drawn_links")
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("node_graph_sync");
    return reporter.run(argc, argv);
}
