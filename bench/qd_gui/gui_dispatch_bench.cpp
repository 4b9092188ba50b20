// Events per second through a 10-deep hierarchy to a leaf: the toolkit's
// window router, ten widgets (an FLTK group and a box router each) and the
// leaf's process_event, against FLTK's own dispatch of the same events
// through ten Fl_Group levels to an Fl_Box subclass. The events are a
// motion, a press, a drag and a release at the leaf's centre; both leaves
// consume all four. The ratio is our time over FLTK's.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>

#include <memory>
#include <vector>

#include "bench_report/bench_report.h"
#include "bench_report/bench_window.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_gui/core/gui_window.h"

namespace {

constexpr int k_depth = 10;
const int k_events[] = {FL_MOVE, FL_PUSH, FL_DRAG, FL_RELEASE};

void send(Fl_Window& window, const int& event, const int& x, const int& y)
{
    Fl::e_number = event;
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_x_root = x + window.x();
    Fl::e_y_root = y + window.y();
    Fl::e_state = event == FL_PUSH || event == FL_DRAG ? FL_BUTTON1 : 0;
    Fl::e_keysym = FL_Button + 1;
    window.handle(event);
}

class Leaf : public GuiWidget {
public:
    Leaf(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h) : GuiWidget(parent, x, y, w, h) {}
    int process_event(const CoreString& event) override
    {
        ++seen;
        GuiWidget::process_event(event);
        return 1;
    }
    long seen = 0;
};

class PeerBox : public Fl_Box {
public:
    PeerBox(int x, int y, int w, int h) : Fl_Box(x, y, w, h) {}
    int handle(int event) override
    {
        ++seen;
        Fl_Box::handle(event);
        return 1;
    }
    long seen = 0;
};

class TestWindow : public GuiWindow {
public:
    TestWindow(GuiApp& app) : GuiWindow(app, 0, 0, 400, 400, "bench") {}
    Fl_Window& fl() const { return *get_widget()->as_window(); }
};

void ours(benchmark::State& state)
{
    GuiApp app(0, nullptr);
    app.on_start();
    TestWindow* window = new TestWindow(app);
    GuiWidget* parent = window;
    Leaf* leaf = nullptr;
    for (int level = 0; level < k_depth; ++level) {
        const int inset = 10 * level;
        if (level + 1 == k_depth) leaf = new Leaf(*parent, inset, inset, 400 - 2 * inset, 400 - 2 * inset);
        else parent = new GuiWidget(*parent, inset, inset, 400 - 2 * inset, 400 - 2 * inset);
    }
    window->show();
    bench_report::wait_for_first_draw(window->fl());
    for (auto _ : state) {
        for (const int e : k_events) send(window->fl(), e, 200, 200);
    }
    state.SetItemsProcessed(state.iterations() * 4);
    if (leaf->seen == 0) state.SkipWithError("the leaf saw nothing");
    window->destroy();
    app.on_quit();
}

void peer(benchmark::State& state)
{
    Fl_Group::current(nullptr);
    auto window = std::make_unique<Fl_Double_Window>(0, 0, 400, 400, "peer");
    Fl_Group* parent = window.get();
    PeerBox* leaf = nullptr;
    for (int level = 0; level < k_depth; ++level) {
        const int inset = 10 * level;
        Fl_Group* group = new Fl_Group(inset, inset, 400 - 2 * inset, 400 - 2 * inset);  // owned by its parent
        group->end();
        parent->add(group);
        parent = group;
        if (level + 1 == k_depth) {
            leaf = new PeerBox(inset, inset, 400 - 2 * inset, 400 - 2 * inset);
            group->add(leaf);
        }
    }
    window->end();
    window->show();
    bench_report::wait_for_first_draw(*window);
    for (auto _ : state) {
        for (const int e : k_events) send(*window, e, 200, 200);
    }
    state.SetItemsProcessed(state.iterations() * 4);
    if (leaf->seen == 0) state.SkipWithError("the leaf saw nothing");
    window->hide();
}

BENCHMARK(ours)->Name("ours_dispatch/10");
BENCHMARK(peer)->Name("fltk_dispatch/10");

} // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("gui_dispatch");
    reporter.add_pair("10", "ours_dispatch/10", "fltk_dispatch/10", bench_report::Measure::PER_ITEM);
    return reporter.run(argc, argv);
}
