// The text editor on a 100,000-line (5 MB) text: setting the text, one
// character inserted at its end (and undone), both against FLTK's
// Fl_Text_Buffer (a gap buffer) doing the same in the same run; and, ours
// alone, the insert with a real redraw after it, scrolling to the end and
// back with a redraw each, and the whole block-comment pass. The ratios are
// our time over FLTK's. It opens the display: run it under an X server
// (xvfb-run -a).
#include <FL/Fl.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Window.H>

#include <memory>
#include <string>

#include "bench_report/bench_report.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_scrollbar.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/text_editor/gui_text_edit.h"

namespace {

// 100,000 lines of 50 bytes with a block comment every 1,000 lines.
const std::string& big_text()
{
    static const std::string text = [] {
        std::string t;
        t.reserve(5100000);
        for (int i = 0; i < 100000; ++i) {
            std::string line = "value_" + std::to_string(i) + " = compute(" + std::to_string(i % 97) + ") + 1;";
            if (i % 1000 == 0) line += " /*";
            if (i % 1000 == 3) line += " */";
            line.resize(49, ' ');
            t += line;
            t += '\n';
        }
        t.pop_back();
        return t;
    }();
    return text;
}

class BenchWindow : public GuiWindow {
public:
    explicit BenchWindow(GuiApp& app) : GuiWindow(app, 0, 0, 800, 600, "bench") {}
    Fl_Window* fl_window() const { return get_widget()->as_window(); }
};

class BenchEdit : public GuiTextEdit {
public:
    using GuiTextEdit::GuiTextEdit;
    void paint(BenchWindow& window)
    {
        window.fl_window()->make_current();
        draw(get_dc());
    }
    int last_line() const { return get_lines_count() - 1; }
    int last_length() const { return static_cast<int>(line_at(last_line()).get_length()); }
    GuiScrollbar& vbar() { return *m_vscroll; }
    void run_block_pass()
    {
        m_comment_blocks_dirty = true;
        do widget_update();
        while (m_comment_blocks_running);
    }
};

struct Scene {
    GuiApp app{0, nullptr};
    BenchWindow* window = nullptr;
    BenchEdit* edit = nullptr;
    Scene()
    {
        app.on_start();
        window = new BenchWindow(app);
        edit = new BenchEdit(*window, 10, 10, 760, 560);
        edit->set_show_line_number_column(true);
        edit->set_show_syntax_color(true);
        CoreVector<CoreString> blocks;
        blocks.add("/*");
        blocks.add("*/");
        edit->set_block_comments(blocks);
        window->show();
        Fl::check();
    }
    ~Scene()
    {
        window->destroy();
        app.on_quit();
    }
};

void ours_set_text(benchmark::State& state)
{
    Scene scene;
    const CoreString text(big_text().c_str());
    for (auto _ : state) scene.edit->set_text(text);
    benchmark::DoNotOptimize(scene.edit->get_lines_count());
    if (scene.edit->get_lines_count() != 100000) state.SkipWithError("wrong line count");
}

void peer_set_text(benchmark::State& state)
{
    Fl_Text_Buffer buffer;
    for (auto _ : state) buffer.text(big_text().c_str());
    benchmark::DoNotOptimize(buffer.length());
    if (buffer.count_lines(0, buffer.length()) != 99999) state.SkipWithError("wrong line count");
}

void ours_insert_end(benchmark::State& state)
{
    Scene scene;
    scene.edit->set_text(CoreString(big_text().c_str()));
    scene.edit->paint(*scene.window);
    for (auto _ : state) {
        scene.edit->insert("x", scene.edit->last_line(), scene.edit->last_length());
        scene.edit->on_edit_undo();
    }
    if (scene.edit->get_lines_count() != 100000) state.SkipWithError("wrong line count");
}

void peer_insert_end(benchmark::State& state)
{
    Fl_Text_Buffer buffer;
    buffer.text(big_text().c_str());
    for (auto _ : state) {
        buffer.insert(buffer.length(), "x");
        buffer.remove(buffer.length() - 1, buffer.length());
    }
    benchmark::DoNotOptimize(buffer.length());
}

void ours_type_end_redraw(benchmark::State& state)
{
    Scene scene;
    scene.edit->set_text(CoreString(big_text().c_str()));
    scene.edit->paint(*scene.window);
    for (auto _ : state) {
        scene.edit->insert("x", scene.edit->last_line(), scene.edit->last_length());
        scene.edit->paint(*scene.window);
        scene.edit->on_edit_undo();
        scene.edit->paint(*scene.window);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

void ours_scroll_end_redraw(benchmark::State& state)
{
    Scene scene;
    scene.edit->set_text(CoreString(big_text().c_str()));
    scene.edit->paint(*scene.window);
    for (auto _ : state) {
        scene.edit->vbar().set_offset(static_cast<int>(scene.edit->vbar().get_range()));
        scene.edit->paint(*scene.window);
        scene.edit->vbar().set_offset(0);
        scene.edit->paint(*scene.window);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

void ours_block_pass(benchmark::State& state)
{
    Scene scene;
    scene.edit->set_text(CoreString(big_text().c_str()));
    for (auto _ : state) scene.edit->run_block_pass();
}

BENCHMARK(ours_set_text)->Name("ours_text_edit/set_text")->Unit(benchmark::kMillisecond);
BENCHMARK(peer_set_text)->Name("fltk_text_buffer/set_text")->Unit(benchmark::kMillisecond);
BENCHMARK(ours_insert_end)->Name("ours_text_edit/insert_end");
BENCHMARK(peer_insert_end)->Name("fltk_text_buffer/insert_end");
BENCHMARK(ours_type_end_redraw)->Name("ours_text_edit/type_end_redraw")->Unit(benchmark::kMicrosecond);
BENCHMARK(ours_scroll_end_redraw)->Name("ours_text_edit/scroll_end_redraw")->Unit(benchmark::kMicrosecond);
BENCHMARK(ours_block_pass)->Name("ours_text_edit/block_comment_pass")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("text_edit");
    reporter.add_pair("set_text", "ours_text_edit/set_text", "fltk_text_buffer/set_text");
    reporter.add_pair("insert_end", "ours_text_edit/insert_end", "fltk_text_buffer/insert_end");
    return reporter.run(argc, argv);
}
