// A 200-key editing sequence (typing, arrows, word steps, selections,
// backspace and delete, Home and End) fed to our line edit through its
// router, against FLTK's Fl_Input fed the same key events, both focused in
// a shown window and starting from the same text each time. Neither draws
// during the sequence (both only mark themselves for redrawing). The ratio
// is our time over FLTK's. It opens the display: run it under an X server
// (xvfb-run -a).
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>

#include <memory>
#include <string>
#include <vector>

#include "bench_report/bench_report.h"
#include "bench_report/bench_window.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/fields/gui_line_edit.h"

namespace {

struct Key {
    int key;
    int state;
    std::string text;
};

// Twenty keys, ten times.
std::vector<Key> sequence()
{
    std::vector<Key> pattern;
    for (const char* t : {"t", "y", "p", "e", " "}) pattern.push_back({t[0], 0, t});
    pattern.push_back({FL_Left, 0, ""});
    pattern.push_back({FL_Left, 0, ""});
    pattern.push_back({'x', 0, "x"});
    pattern.push_back({FL_BackSpace, 0, ""});
    pattern.push_back({FL_End, 0, ""});
    pattern.push_back({FL_Left, FL_CTRL, ""});
    pattern.push_back({FL_Right, 0, ""});
    pattern.push_back({FL_Delete, 0, ""});
    pattern.push_back({'q', 0, "q"});
    pattern.push_back({FL_Home, 0, ""});
    pattern.push_back({FL_Right, 0, ""});
    pattern.push_back({FL_Right, 0, ""});
    pattern.push_back({FL_Right, FL_SHIFT, ""});
    pattern.push_back({FL_Right, FL_SHIFT, ""});
    pattern.push_back({'z', 0, "z"});
    std::vector<Key> keys;
    for (int i = 0; i < 10; ++i) keys.insert(keys.end(), pattern.begin(), pattern.end());
    return keys;
}

const char* const k_start = "hello world, the start of the text";

void send(Fl_Widget& widget, const Key& k)
{
    Fl::e_number = FL_KEYDOWN;
    Fl::e_keysym = k.key;
    Fl::e_state = k.state;
    Fl::e_text = const_cast<char*>(k.text.c_str());
    Fl::e_length = static_cast<int>(k.text.size());
    widget.handle(FL_KEYDOWN);
}

class BenchWindow : public GuiWindow {
public:
    explicit BenchWindow(GuiApp& app) : GuiWindow(app, 0, 0, 600, 100, "bench") {}
    Fl_Window& fl() const { return *get_widget()->as_window(); }
};

class BenchEdit : public GuiLineEdit {
public:
    using GuiLineEdit::GuiLineEdit;
    Fl_Widget& router() const { return *get_widget(); }
};

void ours(benchmark::State& state)
{
    GuiApp app(0, nullptr);
    app.on_start();
    BenchWindow* window = new BenchWindow(app);
    BenchEdit* edit = new BenchEdit(*window, 10, 10, 500, 20, "");
    window->show();
    bench_report::wait_for_first_draw(window->fl());
    edit->set_focus();
    const std::vector<Key> keys = sequence();
    size_t length = 0;
    for (auto _ : state) {
        edit->set_text(k_start, false);
        for (const Key& k : keys) send(edit->router(), k);
        length += edit->get_text().get_length();
    }
    benchmark::DoNotOptimize(length);
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(keys.size()));
    if (edit->get_text().get_length() < 40) state.SkipWithError("the sequence typed nothing");
    window->destroy();
    app.on_quit();
}

void peer(benchmark::State& state)
{
    Fl_Group::current(nullptr);
    auto window = std::make_unique<Fl_Double_Window>(0, 0, 600, 100, "peer");
    Fl_Input* input = new Fl_Input(10, 10, 500, 20);  // owned by the window
    window->end();
    window->show();
    bench_report::wait_for_first_draw(*window);
    Fl::focus(input);
    const std::vector<Key> keys = sequence();
    size_t length = 0;
    for (auto _ : state) {
        input->value(k_start);
        input->position(input->size());
        for (const Key& k : keys) send(*input, k);
        length += static_cast<size_t>(input->size());
    }
    benchmark::DoNotOptimize(length);
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(keys.size()));
    if (input->size() < 40) state.SkipWithError("the sequence typed nothing");
    window->hide();
}

BENCHMARK(ours)->Name("ours_line_edit/200_keys");
BENCHMARK(peer)->Name("fltk_line_edit/200_keys");

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("gui_line_edit");
    reporter.add_pair("200_keys", "ours_line_edit/200_keys", "fltk_line_edit/200_keys", bench_report::Measure::PER_ITEM);
    return reporter.run(argc, argv);
}
