// The item browser's trees and lists over 100,000 objects, against FLTK's
// own widgets given the same items, in one run:
// - explorer build: the item tree of a scene 6 levels deep (5 levels of
//   contexts, 3 sub-contexts each, the objects in the 243 deepest ones),
//   every row expanded, rebuilt whole as a change requests it (ours) against
//   Fl_Tree::add of every object's path into an emptied tree (its items open);
// - list build: the list view of one context of 100,000 objects rebuilt
//   from the pool, unsorted (ours), against Fl_Browser::add of the same
//   names into an emptied browser.
// It opens the display (FLTK): run it under an X server (xvfb-run -a).
#include <FL/Fl.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Tree.H>

#include <memory>
#include <string>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/browsers/gui_browser.h"
#include "qd_gui/browsers/gui_browser_spreadsheet.h"
#include "qd_gui/browsers/gui_explorer.h"
#include "qd_gui/core/gui_window.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

constexpr int k_objects = 100000;
constexpr int k_levels = 5;  // of contexts; the objects make the sixth
constexpr int k_fanout = 3;

class BenchWindow : public GuiWindow {
public:
    explicit BenchWindow(GuiApp& app) : GuiWindow(app, 0, 0, 620, 420, "bench") {}
};

GuiApp& app()
{
    static GuiApp* s_app = [] {
        GuiApp* a = new GuiApp(0, nullptr);  // lives to the end of the program
        a->on_start();
        OfClassFactory& classes = a->get_factory().get_classes();
        classes.add("ProjectItem", "", OfClass::FLAG_ABSTRACT);
        classes.add_from_cid("class \"Mesh\" \"ProjectItem\" { }");
        return a;
    }();
    return *s_app;
}

// The deep scene: its leaf contexts, every object and each object's path.
struct DeepScene {
    DeepScene()
    {
        OfContext& root = app().get_factory().get_root();
        top = root.add_context("deep", nullptr);
        contexts.push_back({-1, "deep"});
        std::vector<std::pair<OfContext*, int>> level = {{top, 0}};
        for (int l = 0; l < k_levels - 1; ++l) {
            std::vector<std::pair<OfContext*, int>> next;
            for (auto& [context, index] : level)
                for (int c = 0; c < k_fanout; ++c) {
                    const std::string name = "c" + std::to_string(c);
                    next.emplace_back(context->add_context(name.c_str(), nullptr), static_cast<int>(contexts.size()));
                    contexts.push_back({index, name});
                }
            level = std::move(next);
        }
        for (int i = 0; i < k_objects; ++i) {
            auto& [context, index] = level[static_cast<size_t>(i) % level.size()];
            const std::string name = "mesh" + std::to_string(i);
            if (OfObject* o = context->add_object(name.c_str(), "Mesh", 0, 0)) {
                objects.push_back(o);
                object_items.push_back({index, name});
            }
        }
        for (auto& entry : level) leaves.push_back(entry.first);
    }
    // The tree's shape as the peer is given it: each item's parent (an index
    // into `contexts`, -1 for the top) and its name.
    struct Item {
        int parent;
        std::string name;
    };
    OfContext* top = nullptr;
    std::vector<OfContext*> leaves;
    std::vector<OfObject*> objects;
    std::vector<Item> contexts;
    std::vector<Item> object_items;
};

DeepScene& deep()
{
    static DeepScene s;
    return s;
}

// One context of the same number of objects.
struct FlatScene {
    FlatScene()
    {
        context = app().get_factory().get_root().add_context("flat", nullptr);
        for (int i = 0; i < k_objects; ++i) {
            const std::string name = "mesh" + std::to_string(i);
            if (context->add_object(name.c_str(), "Mesh", 0, 0)) names.push_back(name);
        }
    }
    OfContext* context = nullptr;
    std::vector<std::string> names;
};

FlatScene& flat()
{
    static FlatScene s;
    return s;
}

void ours_explorer_build(benchmark::State& state)
{
    DeepScene& s = deep();
    BenchWindow* window = new BenchWindow(app());
    auto* explorer = new GuiExplorer(*window, 0, 0, 600, 400, true, CoreVector<const OfClass*>());
    // Every context opened: one object of each leaf revealed, then built once.
    CoreVector<OfItem*> reveal;
    reveal.add(&app().get_factory().get_root());
    for (OfContext* leaf : s.leaves) {
        CoreArray<OfObject*> objects;
        leaf->get_objects(objects, OfItem::empty_flags_mask);
        if (objects.get_count()) reveal.add(objects[0]);
    }
    explorer->opened_rows_with_ofitem(reveal);
    explorer->widget_update();
    for (auto _ : state) {
        explorer->set_display_only_contexts(false);  // requests the rebuild
        explorer->widget_update();
    }
    if (explorer->get_row_count() < s.objects.size()) state.SkipWithError("not all expanded");
    window->destroy();
}

void peer_explorer_build(benchmark::State& state)
{
    DeepScene& s = deep();
    Fl_Group::current(nullptr);
    auto window = std::make_unique<Fl_Double_Window>(0, 0, 620, 420, "peer");
    auto* tree = new Fl_Tree(10, 10, 600, 400);  // owned by the window
    window->end();
    // Built as a user of the widget builds a tree it already holds: each item
    // added under its parent's item, so nothing parses a path or searches
    // the siblings by name.
    std::vector<Fl_Tree_Item*> items(s.contexts.size());
    Fl_Tree_Item* last = nullptr;
    for (auto _ : state) {
        tree->clear_children(tree->root());
        for (size_t i = 0; i < s.contexts.size(); ++i) {
            const DeepScene::Item& c = s.contexts[i];
            items[i] = tree->add(c.parent < 0 ? tree->root() : items[static_cast<size_t>(c.parent)], c.name.c_str());
        }
        for (const DeepScene::Item& o : s.object_items) last = tree->add(items[static_cast<size_t>(o.parent)], o.name.c_str());
    }
    if (!last || last->label() != s.object_items.back().name) state.SkipWithError("not built");
}

void ours_list_build(benchmark::State& state)
{
    FlatScene& s = flat();
    BenchWindow* window = new BenchWindow(app());
    auto* browser = new GuiBrowser(*window, 0, 0, 600, 400);
    GuiBrowserSpreadsheet& view = *browser->get_spreadsheet();
    view.set_sort_order(0);
    view.set_context(s.context, false);
    view.widget_update();  // the pool holds its rows from here on
    for (auto _ : state) {
        view.set_sort_type(view.get_sort_type());  // requests the rebuild
        view.widget_update();
    }
    if (view.get_row_count() != s.names.size()) state.SkipWithError("not built");
    window->destroy();
}

void peer_list_build(benchmark::State& state)
{
    FlatScene& s = flat();
    Fl_Group::current(nullptr);
    auto window = std::make_unique<Fl_Double_Window>(0, 0, 620, 420, "peer");
    auto* list = new Fl_Browser(10, 10, 600, 400);  // owned by the window
    window->end();
    for (auto _ : state) {
        list->clear();
        for (const std::string& name : s.names) list->add(name.c_str());
    }
    if (list->size() != static_cast<int>(s.names.size())) state.SkipWithError("not built");
}

BENCHMARK(ours_explorer_build)->Name("ours_explorer_build/100000")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(peer_explorer_build)->Name("fltk_tree_build/100000")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ours_list_build)->Name("ours_browser_list_build/100000")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(peer_list_build)->Name("fltk_browser_add/100000")->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("gui_browser");
    reporter.add_pair("explorer/build_100k", "ours_explorer_build/100000", "fltk_tree_build/100000");
    reporter.add_pair("browser_list/build_100k", "ours_browser_list_build/100000", "fltk_browser_add/100000");
    return reporter.run(argc, argv);
}
