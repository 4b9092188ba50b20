// Relayout of a 20 x 20 grid holding 400 child widgets, resized back and
// forth between two widths (each resize places every cell), against an
// Fl_Group of 400 Fl_Boxes in the same cells resized the same way (FLTK
// scales the children). Nothing is drawn and the event loop does not run.
// The ratio is our time over FLTK's, per resize.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>

#include <memory>

#include "bench_report/bench_report.h"
#include "bench_report/bench_window.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/layout/gui_grid.h"

namespace {

constexpr unsigned k_tracks = 20;
constexpr int k_size = 400;
constexpr int k_resizes = 2;

class BenchWindow : public GuiWindow {
public:
    explicit BenchWindow(GuiApp& app) : GuiWindow(app, 0, 0, k_size + 40, k_size + 20, "bench") {}
    Fl_Window& fl() const { return *get_widget()->as_window(); }
};

void ours(benchmark::State& state)
{
    GuiApp app(0, nullptr);
    app.on_start();
    BenchWindow* window = new BenchWindow(app);
    GuiGrid* grid = new GuiGrid(*window, 0, 0, k_size, k_size, k_tracks, k_tracks);
    for (unsigned i = 0; i < k_tracks; ++i) {
        grid->set_column_ratio(i, 1.0 / k_tracks);
        grid->set_row_ratio(i, 1.0 / k_tracks);
    }
    GuiWidget* last = nullptr;
    for (unsigned r = 0; r < k_tracks; ++r)
        for (unsigned c = 0; c < k_tracks; ++c) {
            last = new GuiWidget(*grid, 0, 0, 1, 1);
            grid->set_widget(*last, c, r);
        }
    window->show();
    bench_report::wait_for_first_draw(window->fl());
    for (auto _ : state) {
        grid->resize(0, 0, k_size + 20, k_size);
        grid->resize(0, 0, k_size, k_size);
    }
    state.SetItemsProcessed(state.iterations() * k_resizes);
    if (last->get_x() < k_size / 2) state.SkipWithError("the cells were not placed");
    window->destroy();
    app.on_quit();
}

void peer(benchmark::State& state)
{
    Fl_Group::current(nullptr);
    auto window = std::make_unique<Fl_Double_Window>(0, 0, k_size + 40, k_size + 20, "peer");
    Fl_Group* group = new Fl_Group(0, 0, k_size, k_size);  // owned by the window
    const int cell = k_size / int(k_tracks);
    Fl_Box* last = nullptr;
    for (unsigned r = 0; r < k_tracks; ++r)
        for (unsigned c = 0; c < k_tracks; ++c) last = new Fl_Box(int(c) * cell, int(r) * cell, cell, cell);
    group->end();
    group->resizable(group);
    window->end();
    window->show();
    bench_report::wait_for_first_draw(*window);
    for (auto _ : state) {
        group->resize(0, 0, k_size + 20, k_size);
        group->resize(0, 0, k_size, k_size);
    }
    state.SetItemsProcessed(state.iterations() * k_resizes);
    if (last->x() < k_size / 2) state.SkipWithError("the cells were not placed");
    window->hide();
}

BENCHMARK(ours)->Name("ours_grid_relayout/400");
BENCHMARK(peer)->Name("fltk_group_resize/400");

} // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("gui_grid");
    reporter.add_pair("relayout_20x20", "ours_grid_relayout/400", "fltk_group_resize/400",
                      bench_report::Measure::PER_ITEM);
    return reporter.run(argc, argv);
}
