// A tree of 10^5 named items (1000 collapsed top-level items of 100 children
// each, 101000 in all) in our tree view against FLTK's Fl_Tree holding the
// same labels, in one run:
// - build: making the items (ours: basic items, whose label widgets are
//   made as their rows come into view; Fl_Tree: Fl_Tree_Item::add with the
//   tree's preferences);
// - expand: opening every top-level item (ours: expand, which keeps the
//   totals and lays out the rows that fit; Fl_Tree: open, then the one draw
//   in which it lays out its items);
// - scroll: 100 scroll positions spread over the 101000 rows (ours:
//   set_offset, which gathers and lays out the rows that fit; Fl_Tree:
//   vposition and the draw that walks its items to the view).
// Heap in use after building (mallinfo2) is reported for both as the
// counter heap_mb. It opens the display: run it under an X server.
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Tree.H>
#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_report/bench_report.h"
#include "bench_report/bench_window.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/item_views/gui_tree.h"
#include "qd_gui/item_views/gui_tree_item_basic.h"

namespace {

constexpr int k_top = 1000, k_children = 100;
constexpr int k_rows = k_top * (k_children + 1);
constexpr int k_offsets = 100;
constexpr int k_w = 300, k_h = 400;

const std::vector<std::string>& labels()
{
    static const std::vector<std::string> s = [] {
        std::vector<std::string> v;
        for (int i = 0; i < k_children; ++i) v.push_back("item " + std::to_string(i));
        return v;
    }();
    return s;
}

double heap_mb() { return double(mallinfo2().uordblks) / (1024.0 * 1024.0); }

class BenchWindow : public GuiWindow {
public:
    explicit BenchWindow(GuiApp& app) : GuiWindow(app, 0, 0, k_w + 20, k_h + 20, "bench") {}
    Fl_Window& fl() const { return *get_widget()->as_window(); }
};

struct Ours {
    explicit Ours(GuiApp& app) : window(new BenchWindow(app))
    {
        tree = new GuiTree(*window, 10, 10, k_w, k_h);
        window->show();
        bench_report::wait_for_first_draw(window->fl());
        tree->show();
        // The font table is built once a process, at the first text measured
        // (a row's label as it comes into view): built here, untimed, as the
        // peer's is by its first draw.
        int w = 0, h = 0;
        GuiFont().get_text_size("item", w, h);
    }
    ~Ours() { window->destroy(); }
    void build()
    {
        for (int t = 0; t < k_top; ++t) {
            GuiTreeItemBasic* top = new GuiTreeItemBasic(*tree->get_root(), labels()[t % k_children].c_str(), nullptr);
            top->set_expandable(true);
            for (int c = 0; c < k_children; ++c) new GuiTreeItemBasic(*top, labels()[c].c_str(), nullptr);
            tops.push_back(top);
        }
    }
    void expand_all()
    {
        for (GuiTreeItem* top : tops) top->expand();
    }
    BenchWindow* window;
    GuiTree* tree = nullptr;
    std::vector<GuiTreeItem*> tops;
};

struct Peer {
    Peer()
    {
        Fl_Group::current(nullptr);
        window = std::make_unique<Fl_Double_Window>(0, 0, k_w + 20, k_h + 20, "peer");
        tree = new bench_report::DrawCounted<Fl_Tree>(10, 10, k_w, k_h);  // owned by the window
        tree->showroot(0);
        window->end();
        window->show();
        bench_report::wait_for_first_draw(*window);
    }
    ~Peer() { window->hide(); }
    void build()
    {
        Fl_Tree_Item* root = tree->root();
        for (int t = 0; t < k_top; ++t) {
            Fl_Tree_Item* top = root->add(tree->prefs(), labels()[t % k_children].c_str());
            for (int c = 0; c < k_children; ++c) top->add(tree->prefs(), labels()[c].c_str());
            top->close();
            tops.push_back(top);
        }
    }
    void expand_all()
    {
        for (Fl_Tree_Item* top : tops) tree->open(top, 0);
        tree->redraw();
        Fl::flush();
    }
    std::unique_ptr<Fl_Double_Window> window;
    bench_report::DrawCounted<Fl_Tree>* tree = nullptr;
    std::vector<Fl_Tree_Item*> tops;
};

GuiApp& app()
{
    static GuiApp* s_app = [] {
        GuiApp* a = new GuiApp(0, nullptr);  // lives to the end of the program
        a->on_start();
        return a;
    }();
    return *s_app;
}

void ours_build(benchmark::State& state)
{
    double mb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto t = std::make_unique<Ours>(app());
        const double before = heap_mb();
        state.ResumeTiming();
        t->build();
        state.PauseTiming();
        mb = heap_mb() - before;
        if (t->tree->get_root()->get_children_items().get_count() != k_top) state.SkipWithError("not built");
        t.reset();
        state.ResumeTiming();
    }
    state.counters["heap_mb"] = mb;
}

void peer_build(benchmark::State& state)
{
    double mb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto t = std::make_unique<Peer>();
        const double before = heap_mb();
        state.ResumeTiming();
        t->build();
        state.PauseTiming();
        mb = heap_mb() - before;
        t.reset();
        state.ResumeTiming();
    }
    state.counters["heap_mb"] = mb;
}

void ours_expand(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto t = std::make_unique<Ours>(app());
        t->build();
        state.ResumeTiming();
        t->expand_all();
        state.PauseTiming();
        if (t->tree->get_root()->get_total() != k_rows + 1) state.SkipWithError("not expanded");
        t.reset();
        state.ResumeTiming();
    }
}

void peer_expand(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto t = std::make_unique<Peer>();
        t->build();
        Fl::flush();
        const long draws = t->tree->draws;
        state.ResumeTiming();
        t->expand_all();
        state.PauseTiming();
        if (t->tree->draws == draws) state.SkipWithError("the tree was not drawn");
        t.reset();
        state.ResumeTiming();
    }
}

void ours_scroll(benchmark::State& state)
{
    Ours t(app());
    t.build();
    t.expand_all();
    for (auto _ : state) {
        for (int k = 0; k < k_offsets; ++k) t.tree->set_offset(k * (k_rows / k_offsets));
    }
    state.SetItemsProcessed(state.iterations() * k_offsets);
    if (t.tree->get_offset() != (k_offsets - 1) * (k_rows / k_offsets)) state.SkipWithError("did not scroll");
}

void peer_scroll(benchmark::State& state)
{
    Peer t;
    t.build();
    t.expand_all();
    const int line = t.tree->first()->h();
    // From the last offset: each step moves (the tree draws only then).
    t.tree->vposition((k_offsets - 1) * (k_rows / k_offsets) * line);
    Fl::flush();
    const long draws = t.tree->draws;
    for (auto _ : state) {
        for (int k = 0; k < k_offsets; ++k) {
            t.tree->vposition(k * (k_rows / k_offsets) * line);
            Fl::flush();
        }
    }
    const long steps = long(state.iterations()) * k_offsets;
    state.SetItemsProcessed(steps);
    state.counters["draws_a_step"] = double(t.tree->draws - draws) / double(steps);
    if (t.tree->draws - draws < steps) state.SkipWithError("a step was not drawn");
}

BENCHMARK(ours_build)->Name("ours_tree_build/101000")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(peer_build)->Name("fltk_tree_build/101000")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ours_expand)->Name("ours_tree_expand/101000")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(peer_expand)->Name("fltk_tree_expand/101000")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ours_scroll)->Name("ours_tree_scroll/101000");
BENCHMARK(peer_scroll)->Name("fltk_tree_scroll/101000");

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("tree");
    reporter.add_pair("build", "ours_tree_build/101000", "fltk_tree_build/101000");
    reporter.add_pair("expand", "ours_tree_expand/101000", "fltk_tree_expand/101000");
    reporter.add_pair("scroll", "ours_tree_scroll/101000", "fltk_tree_scroll/101000",
                      bench_report::Measure::PER_ITEM);
    return reporter.run(argc, argv);
}
