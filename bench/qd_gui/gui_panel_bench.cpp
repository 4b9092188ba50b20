// Scrolling a panel of 1000 child buttons through 100 offsets: each offset
// goes to the panel's vertical bar, whose change event moves and clips every
// child (the layout and clip pass; nothing is drawn, the event loop does
// not run), against FLTK's Fl_Scroll holding 1000 Fl_Buttons in the same
// grid, scrolled to the same offsets with scroll_to. The ratio is our time
// over FLTK's, per offset.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Scroll.H>

#include <memory>

#include "bench_report/bench_report.h"
#include "bench_report/bench_window.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_scrollbar.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/toolbars/gui_panel.h"

namespace {

constexpr int k_columns = 10;
constexpr int k_rows = 100;
constexpr int k_offsets = 100;
constexpr int k_size = 400;
constexpr int k_cell_w = 36, k_cell_h = 22;  // a 34 x 20 button and its gap
constexpr int k_step = 20;

class BenchWindow : public GuiWindow {
public:
    explicit BenchWindow(GuiApp& app) : GuiWindow(app, 0, 0, k_size + 20, k_size + 20, "bench") {}
    Fl_Window& fl() const { return *get_widget()->as_window(); }
};

class BenchPanel : public GuiPanel {
public:
    using GuiPanel::GuiPanel;
    using GuiPanel::set_vertical_bar_offset;
};

void ours(benchmark::State& state)
{
    GuiApp app(0, nullptr);
    app.on_start();
    BenchWindow* window = new BenchWindow(app);
    BenchPanel* panel = new BenchPanel(*window, 10, 10, k_size, k_size);
    GuiPushButton* last = nullptr;
    for (int r = 0; r < k_rows; ++r)
        for (int c = 0; c < k_columns; ++c)
            last = new GuiPushButton(*panel, 10 + c * k_cell_w, 10 + r * k_cell_h, k_cell_w - 2, k_cell_h - 2, "B");
    panel->set_virtual_size(k_columns * k_cell_w, k_rows * k_cell_h);
    window->show();
    bench_report::wait_for_first_draw(window->fl());
    for (auto _ : state) {
        for (int k = 0; k < k_offsets; ++k) panel->set_vertical_bar_offset(k * k_step);
    }
    state.SetItemsProcessed(state.iterations() * k_offsets);
    if (panel->get_scroll_y() == 0 || last->get_y() >= 10 + (k_rows - 1) * k_cell_h)
        state.SkipWithError("the content did not scroll");
    window->destroy();
    app.on_quit();
}

void peer(benchmark::State& state)
{
    Fl_Group::current(nullptr);
    auto window = std::make_unique<Fl_Double_Window>(0, 0, k_size + 20, k_size + 20, "peer");
    Fl_Scroll* scroll = new Fl_Scroll(10, 10, k_size, k_size);  // owned by the window
    scroll->type(Fl_Scroll::BOTH);
    Fl_Button* last = nullptr;
    for (int r = 0; r < k_rows; ++r)
        for (int c = 0; c < k_columns; ++c)
            last = new Fl_Button(10 + c * k_cell_w, 10 + r * k_cell_h, k_cell_w - 2, k_cell_h - 2, "B");
    scroll->end();
    window->end();
    window->show();
    bench_report::wait_for_first_draw(*window);
    for (auto _ : state) {
        for (int k = 0; k < k_offsets; ++k) scroll->scroll_to(0, k * k_step);
    }
    state.SetItemsProcessed(state.iterations() * k_offsets);
    if (scroll->yposition() == 0 || last->y() >= 10 + (k_rows - 1) * k_cell_h)
        state.SkipWithError("the content did not scroll");
    window->hide();
}

BENCHMARK(ours)->Name("ours_panel_scroll/1000");
BENCHMARK(peer)->Name("fltk_scroll/1000");

} // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("gui_panel");
    reporter.add_pair("scroll_1000_buttons", "ours_panel_scroll/1000", "fltk_scroll/1000",
                      bench_report::Measure::PER_ITEM);
    return reporter.run(argc, argv);
}
