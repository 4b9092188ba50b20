// The application's batched redraws and its idle cost.
// - redraw_pass: 10^4 widgets, each queued for a redraw 10 times from 8
//   threads, then one redraw pass and one Fl::flush, against the same
//   number of plain FLTK widgets each told redraw() 10 times, in the order
//   the threads ask (FLTK's damage region grows by the order of the
//   calls), and one Fl::flush. Both draw a filled rectangle per widget.
// - idle_cpu: the process CPU time over 2 s of the application's run loop
//   with one window open and nothing to do, against 2 s of an idle Fl::run
//   with one window.
// - teardown: 10^3 and 10^4 child widgets of one window let go at once
//   (each queued for deletion, then the deletion pass), against Fl_Group's
//   clear of as many plain FLTK widgets; the ratio at both sizes shows how
//   our side scales.
// It shows windows: run it under an X server (xvfb-run -a).
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>

#include <time.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_gui/core/gui_window.h"

namespace {

constexpr int k_side = 100;  // 100 x 100 widgets
constexpr int k_cell = 8;
constexpr int k_queues = 10;
constexpr int k_threads = 8;

class Cell : public GuiWidget {
public:
    Cell(GuiWidget& parent, const int& x, const int& y) : GuiWidget(parent, x, y, k_cell, k_cell) {}
    void draw(GuiDc&) override
    {
        ++draws;
        fl_color(FL_RED);
        fl_rectf(get_x(), get_y(), get_width(), get_height());
    }
    long draws = 0;
};

class PeerCell : public Fl_Widget {
public:
    PeerCell(int x, int y) : Fl_Widget(x, y, k_cell, k_cell) {}
    void draw() override
    {
        ++draws;
        fl_color(FL_RED);
        fl_rectf(x(), y(), w(), h());
    }
    long draws = 0;
};

class BenchWindow : public GuiWindow {
public:
    BenchWindow(GuiApp& app, const char* title) : GuiWindow(app, 0, 0, k_side * k_cell, k_side * k_cell, title) {}
};

double process_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void ours_redraw_pass(benchmark::State& state)
{
    GuiApp app(0, nullptr);
    app.on_start();
    BenchWindow* window = new BenchWindow(app, "ours");
    std::vector<Cell*> cells;
    for (int i = 0; i < k_side * k_side; ++i)
        cells.push_back(new Cell(*window, (i % k_side) * k_cell, (i / k_side) * k_cell));
    window->show();
    for (int i = 0; i < 20; ++i) Fl::wait(0.01);
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int t = 0; t < k_threads; ++t) {
            threads.emplace_back([&cells, t] {
                // Each widget is queued k_queues times, by turns from every thread.
                for (int round = 0; round < k_queues; ++round)
                    for (size_t i = (t + round) % k_threads; i < cells.size(); i += k_threads) cells[i]->redraw();
            });
        }
        for (std::thread& t : threads) t.join();
        app.fire_pending_timers();  // the redraw pass (and an idle pass with nothing to delete)
        Fl::flush();
    }
    if (cells.back()->draws == 0) state.SkipWithError("nothing was drawn");
    window->destroy();
    app.on_quit();
}

void peer_redraw_pass(benchmark::State& state)
{
    Fl_Group::current(nullptr);
    auto window = std::make_unique<Fl_Double_Window>(0, 0, k_side * k_cell, k_side * k_cell, "peer");
    std::vector<PeerCell*> cells;
    for (int i = 0; i < k_side * k_side; ++i) {
        cells.push_back(new PeerCell((i % k_side) * k_cell, (i / k_side) * k_cell));  // owned by the window
        window->add(cells.back());
    }
    window->end();
    window->show();
    for (int i = 0; i < 20; ++i) Fl::wait(0.01);
    for (auto _ : state) {
        // The same calls as the threads make, one after the other.
        for (int round = 0; round < k_queues; ++round)
            for (int t = 0; t < k_threads; ++t)
                for (size_t i = (t + round) % k_threads; i < cells.size(); i += k_threads) cells[i]->redraw();
        Fl::flush();
    }
    if (cells.back()->draws == 0) state.SkipWithError("nothing was drawn");
    window->hide();
}

// A window whose children can be let go all at once.
class TeardownWindow : public GuiWindow {
public:
    explicit TeardownWindow(GuiApp& app) : GuiWindow(app, 0, 0, 400, 400, "teardown") {}
    using GuiWidget::clear_all_children;
};

void ours_teardown(benchmark::State& state)
{
    const int count = int(state.range(0));
    GuiApp app(0, nullptr);
    app.on_start();
    TeardownWindow* window = new TeardownWindow(app);
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < count; ++i) new GuiWidget(*window, i % 40 * 10, i / 40 % 40 * 10, 10, 10);
        state.ResumeTiming();
        window->clear_all_children();
        app.fire_pending_timers();  // the deletion pass
    }
    if (!window->get_children().is_empty()) state.SkipWithError("children left");
    window->destroy();
    app.fire_pending_timers();
    app.on_quit();
}

void peer_teardown(benchmark::State& state)
{
    const int count = int(state.range(0));
    Fl_Group::current(nullptr);
    auto window = std::make_unique<Fl_Double_Window>(0, 0, 400, 400, "teardown peer");
    window->end();
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < count; ++i) window->add(new PeerCell(i % 40 * 10, i / 40 % 40 * 10));
        state.ResumeTiming();
        window->clear();
    }
    if (window->children() != 0) state.SkipWithError("children left");
}

void stop_app(void* app) { static_cast<GuiApp*>(app)->set_stopping(true); }

void ours_idle_cpu(benchmark::State& state)
{
    for (auto _ : state) {
        GuiApp app(0, nullptr);
        BenchWindow* window = new BenchWindow(app, "idle");
        window->show();
        app.add_timer(2000, &stop_app, &app, true);
        const double start = process_cpu_seconds();
        app.run();
        state.SetIterationTime(process_cpu_seconds() - start);
        window->destroy();
    }
}

void close_window(void* window) { static_cast<Fl_Window*>(window)->hide(); }

void peer_idle_cpu(benchmark::State& state)
{
    for (auto _ : state) {
        Fl_Group::current(nullptr);
        auto window = std::make_unique<Fl_Double_Window>(0, 0, 200, 200, "idle peer");
        window->end();
        window->show();
        Fl::add_timeout(2.0, &close_window, window.get());
        const double start = process_cpu_seconds();
        Fl::run();
        state.SetIterationTime(process_cpu_seconds() - start);
    }
}

BENCHMARK(ours_redraw_pass)->Name("ours_redraw_pass")->Unit(benchmark::kMillisecond);
BENCHMARK(peer_redraw_pass)->Name("fltk_redraw_pass")->Unit(benchmark::kMillisecond);
BENCHMARK(ours_teardown)->Name("ours_teardown")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(peer_teardown)->Name("fltk_teardown")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(ours_idle_cpu)->Name("ours_idle_cpu")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(peer_idle_cpu)->Name("fltk_idle_cpu")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("gui_app");
    reporter.add_pair("redraw_pass", "ours_redraw_pass", "fltk_redraw_pass");
    for (const char* count : {"1000", "10000"})
        reporter.add_pair(std::string("teardown/") + count, std::string("ours_teardown/") + count,
                          std::string("fltk_teardown/") + count);
    reporter.add_pair("idle_cpu", "ours_idle_cpu", "fltk_idle_cpu");
    return reporter.run(argc, argv);
}
