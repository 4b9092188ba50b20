// Layout of a toolbar of 50 items (push buttons and the caller's widgets at
// both ends) through 100 widths, from wide enough for all to narrow enough
// to overflow into the add-on menu, against an Fl_Group of 50 Fl_Boxes in a
// row resized through the same widths (FLTK scales the children). Nothing
// is drawn and the event loop does not run. The ratio is our time over
// FLTK's, per width.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>

#include <memory>
#include <string>

#include "bench_report/bench_report.h"
#include "bench_report/bench_window.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/toolbars/gui_toolbar.h"

namespace {

constexpr int k_items = 50;
constexpr int k_widths = 100;
constexpr int k_item_width = 24;
constexpr int k_full = k_items * (k_item_width + 2) + 20;

int width_at(int i) { return k_full - i * (k_full - 100) / (k_widths - 1); }

class BenchWindow : public GuiWindow {
public:
    explicit BenchWindow(GuiApp& app) : GuiWindow(app, 0, 0, k_full + 20, 60, "bench") {}
    Fl_Window& fl() const { return *get_widget()->as_window(); }
};

void ours(benchmark::State& state)
{
    GuiApp app(0, nullptr);
    app.on_start();
    BenchWindow* window = new BenchWindow(app);
    GuiToolbar* toolbar = new GuiToolbar(*window, 0, 0, k_full, "bench");
    for (int i = 0; i < k_items; ++i) {
        const GuiToolbar::Anchor anchor = i % 5 == 4 ? GuiToolbar::ANCHOR_RIGHT : GuiToolbar::ANCHOR_LEFT;
        if (i % 2) {
            toolbar->add_widget(*new GuiWidget(*toolbar, 0, 0, k_item_width, 18), anchor, false, 0);
        } else {
            toolbar->create_button(("b" + std::to_string(i)).c_str(), "", anchor);
        }
    }
    window->show();
    bench_report::wait_for_first_draw(window->fl());
    toolbar->show();
    Fl::check();
    for (auto _ : state) {
        for (int i = 0; i < k_widths; ++i) toolbar->resize(0, 0, width_at(i), 22);
    }
    state.SetItemsProcessed(state.iterations() * k_widths);
    if (!toolbar->get_widget(0)) state.SkipWithError("no items");
    window->destroy();
    app.on_quit();
}

void peer(benchmark::State& state)
{
    Fl_Group::current(nullptr);
    auto window = std::make_unique<Fl_Double_Window>(0, 0, k_full + 20, 60, "peer");
    Fl_Group* group = new Fl_Group(0, 0, k_full, 22);  // owned by the window
    for (int i = 0; i < k_items; ++i) new Fl_Box(10 + i * (k_item_width + 2), 2, k_item_width, 18);
    group->end();
    group->resizable(group);
    window->end();
    window->show();
    bench_report::wait_for_first_draw(*window);
    for (auto _ : state) {
        for (int i = 0; i < k_widths; ++i) group->resize(0, 0, width_at(i), 22);
    }
    state.SetItemsProcessed(state.iterations() * k_widths);
    window->hide();
}

BENCHMARK(ours)->Name("ours_toolbar_layout/50");
BENCHMARK(peer)->Name("fltk_group_resize/50");

} // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("toolbar");
    reporter.add_pair("layout_50_items_100_widths", "ours_toolbar_layout/50", "fltk_group_resize/50",
                      bench_report::Measure::PER_ITEM);
    return reporter.run(argc, argv);
}
