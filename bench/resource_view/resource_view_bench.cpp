// The resource view with 100 000 resources of one module: the rebuild of
// the list (unsorted, and sorted by size, which measures every resource
// during the rebuild), and the longest slice of the memory and highlight
// passes, each slice timed as the GUI thread runs it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>

#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_window.h"
#include "qd_modules/module_object.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_resources/resource_manager.h"
#include "qd_resources/resource_object.h"
#include "resource_view_panel/resource_spreadsheet.h"
#include "resource_view_panel/resource_view.h"

namespace {

constexpr unsigned s_count = 100000;

class SizedData : public ResourceData {
public:
    unsigned long long get_memory_size() const override { return 4096; }
};

class ModuleTable : public ModuleObjectCallbacks {
public:
    ModuleTable()
    {
        create_module = &ModuleObjectCallbacks::create_module_of<ModuleObject>;
        destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    }
};

// An application whose manager holds s_count resources of one object's module.
struct Scene {
    Scene()
    {
        OfClass* cls = app.get_factory().get_classes().add_from_cid("class \"Thing\" { }");
        cls->set_callbacks(table);
        ResourceManager& manager = app.get_resources();
        owner = app.get_factory().add_object("owner", "Thing");
        for (unsigned i = 0; i < s_count; ++i) {
            CoreString key("r");
            key += i;
            connections.push_back(manager.link(*owner->get_module(), key, CoreBasicArray<CoreString>()));
            connections.back().get_resource()->set_data(new SizedData());
        }
        window = new GuiWindow(app, 0, 0, 900, 600, "resources");  // destroyed below
        view = new ResourceView(*window, 0, 0, 900, 600);           // the window owns it
    }
    ~Scene()
    {
        window->destroy();
        for (ResourceConnection& connection : connections) app.get_resources().unlink(connection, false);
    }
    GuiApp app{0, nullptr};
    ModuleTable table;
    OfObject* owner = nullptr;
    std::deque<ResourceConnection> connections;
    GuiWindow* window = nullptr;
    ResourceView* view = nullptr;
};

Scene& scene()
{
    static Scene s_scene;
    return s_scene;
}

double milliseconds_since(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_Rebuild100k(benchmark::State& state)
{
    ResourceView& view = *scene().view;
    GuiResourceSpreadsheet& sheet = view.get_spreadsheet();
    if (state.range(0)) {
        sheet.GuiSpreadsheet::set_sort_type(3);  // by size, ascending
    }
    for (auto _ : state) {
        view.rebuild();
        benchmark::DoNotOptimize(sheet.get_row_count());
    }
    state.SetItemsProcessed(state.iterations() * s_count);
    if (state.range(0)) sheet.GuiSpreadsheet::set_sort_order(0);
}
BENCHMARK(BM_Rebuild100k)->Arg(0)->Arg(1)->ArgName("by_size")->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs the memory pass to its end and the highlight pass of the owner's
// selection to its end, slice by slice, and reports the longest slice.
void BM_LongestSlice100k(benchmark::State& state)
{
    Scene& s = scene();
    ResourceView& view = *s.view;
    double longest = 0.0;
    unsigned slices = 0;
    for (auto _ : state) {
        state.PauseTiming();
        view.rebuild();
        state.ResumeTiming();
        while (s.app.is_timer_pending(&ResourceView::on_memory_timer, &view)) {
            s.app.remove_timer(&ResourceView::on_memory_timer, &view);
            const auto start = std::chrono::steady_clock::now();
            ResourceView::on_memory_timer(&view);
            longest = std::max(longest, milliseconds_since(start));
            ++slices;
        }
        CoreVector<OfItem*> items;
        items.add(s.owner);
        view.set_selection(items);
        do {
            s.app.remove_timer(&ResourceView::on_highlight_timer, &view);
            const auto start = std::chrono::steady_clock::now();
            ResourceView::on_highlight_timer(&view);
            longest = std::max(longest, milliseconds_since(start));
            ++slices;
        } while (s.app.is_timer_pending(&ResourceView::on_highlight_timer, &view));
    }
    state.counters["longest_slice_ms"] = longest;
    state.counters["slices"] = benchmark::Counter(double(slices), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LongestSlice100k)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
