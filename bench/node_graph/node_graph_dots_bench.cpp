// conform_dot of a dot feeding 10,000 attributes (2,000 objects of 5
// references): the view's dot manager and the dot's item follow the dot's
// "attributes" list, then its "outputs" is rewritten. Two cases: the list
// unchanged (conform_dot called alone), and a write of the list that trades
// 1,000 of its names for 1,000 others at each step, which the dot's item
// hears and follows by conform_dot and its links. No installed library
// keeps node-graph relay points, so there is no peer and no ratio: the
// absolute time is a regression guard. It opens the display: run it under
// an X server (xvfb-run -a).
#include <benchmark/benchmark.h>

#include <FL/Fl.H>

#include <string>

#include "bench_report/bench_report.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_window.h"
#include "qd_node_graph/nodal_base_dot.h"
#include "qd_node_graph/nodal_dot_manager.h"
#include "qd_node_graph/testing/nodal_test_view.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

// The manager's entry points for the dot items.
struct NodalDotManagerAccess {
    static void add_dot(NodalDotManager& m, OfObject& dot) { m.add_dot(dot); }
    static void conform_dot(NodalDotManager& m, OfObject& dot) { m.conform_dot(dot); }
};

namespace {

class BenchWindow : public GuiWindow {
public:
    explicit BenchWindow(GuiApp& app) : GuiWindow(app, 0, 0, 800, 600, "node graph dots") {}
};

void conform(benchmark::State& state, bool trade)
{
    const unsigned fed = unsigned(state.range(0));
    const unsigned per_object = 5;
    GuiApp app(0, nullptr);
    app.on_start();
    OfObjectFactory& factory = app.get_factory();
    if (!factory.get_classes().add_from_cid("class \"Fed\" { reference \"r0\" reference \"r1\" reference \"r2\" "
                                            "reference \"r3\" reference \"r4\" }") ||
        !factory.get_classes().add_from_cid("class \"NodalItemDot\" { long \"size\" double[3] \"color\" reference "
                                            "\"input\" reference[] \"outputs\" string[] \"attributes\" }")) {
        state.SkipWithError("no class");
        return;
    }
    OfContext& root = factory.get_root();
    // The fed objects, and as many again for the traded names.
    CoreArray<CoreString> names(fed), traded(fed);
    for (unsigned i = 0; i < fed / per_object; ++i) {
        OfObject* object = root.add_object(("fed" + std::to_string(i)).c_str(), "Fed", 0, OfContext::State(0));
        OfObject* spare = root.add_object(("spare" + std::to_string(i)).c_str(), "Fed", 0, OfContext::State(0));
        for (unsigned a = 0; a < per_object; ++a) {
            const std::string attr = "r" + std::to_string(a);
            names[i * per_object + a] = object->get_attribute(attr.c_str())->get_full_name();
            traded[i * per_object + a] = (i * per_object + a) % 10 == 0
                                             ? spare->get_attribute(attr.c_str())->get_full_name()
                                             : names[i * per_object + a];
        }
    }
    OfObject* dot = root.add_object("relay", "NodalItemDot", 0, OfContext::State(0));
    BenchWindow* window = new BenchWindow(app);  // destroyed below
    window->show();
    auto* view = new NodalTestView(*window, 0, 0, 800, 600);  // a child of the window
    view->show();
    auto* item = new NodalBaseDot(*view, *dot, view->get_position_slot());  // the graph owns it once added
    view->add_dot(*item);
    view->register_graph_node(*item, *dot);
    NodalDotManager& manager = view->get_dot_manager();
    if (!manager.get_dot_attrs(*dot)) NodalDotManagerAccess::add_dot(manager, *dot);
    OfAttr& list = *dot->get_attribute("attributes");
    list.set_string(names, nullptr);
    NodalDotManagerAccess::conform_dot(manager, *dot);
    const bool fed_all = manager.get_dot_attr_count(*dot) == fed;
    if (!fed_all) state.SkipWithError("not fed");
    bool other = false;
    for (auto _ : state) {
        if (!fed_all) break;
        if (trade) {
            // The dot's item hears the write and conforms the dot (and redoes its links).
            other = !other;
            list.set_string(other ? traded : names, nullptr);
        } else {
            NodalDotManagerAccess::conform_dot(manager, *dot);
        }
    }
    state.counters["fed"] = double(manager.get_dot_attr_count(*dot));
    // The view goes before its window and the application (it frees its creation window).
    view->destroy();
    Fl::wait(0.0);
    window->destroy();
    Fl::wait(0.0);
}

void conform_unchanged(benchmark::State& state) { conform(state, false); }
void conform_traded(benchmark::State& state) { conform(state, true); }

BENCHMARK(conform_unchanged)->Name("node_graph_conform_dot_unchanged")->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(conform_traded)->Name("node_graph_conform_dot_1k_traded")->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("node_graph_dots");
    return reporter.run(argc, argv);
}
