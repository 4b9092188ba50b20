// The text editor on a 100,000-line (5 MB) text: setting the text, one
// character inserted at its end (and undone), replace-all of 10,000
// matches, 1,000 characters typed at the end with a redraw each, all
// against FLTK's Fl_Text_Buffer (a gap buffer; behind an Fl_Text_Display
// for the typing) doing the same in the same run; and, ours
// alone, the insert with a real redraw after it, scrolling to the end and
// back with a redraw each, and the whole block-comment pass. The ratios are
// our time over FLTK's. It opens the display: run it under an X server
// (xvfb-run -a).
#include <FL/Fl.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>

#include <memory>
#include <string>

#include "bench_report/bench_report.h"
#include "bench_report/bench_window.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_scrollbar.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/text_editor/gui_text_edit.h"

namespace {

// 100,000 lines of 50 bytes with a block comment every 1,000 lines.
const std::string& big_text()
{
    // Each line is 49 characters and a newline, so the text has 100,000 * 50 - 1 = 4,999,999
    // bytes.
    static const std::string text = [] {
        std::string t;
        t.reserve(5100000);
        for (int i = 0; i < 100000; ++i) {
            std::string line = "value_" + std::to_string(i) + " = compute(" + std::to_string(i % 97) + ") + 1;";
            if (i % 1000 == 0) line += " /*";
            if (i % 1000 == 3) line += " */";
            // Pads with spaces and cuts nothing: the longest line, with a five-digit number and a
            // comment mark, has 33 characters.
            line.resize(49, ' ');
            t += line;
            t += '\n';
        }
        t.pop_back();
        return t;
    }();
    return text;
}

// 100,000 lines, every tenth holding "needle": 10,000 matches.
const std::string& needle_text()
{
    static const std::string text = [] {
        std::string t;
        for (int i = 0; i < 100000; ++i) {
            std::string line = "item_" + std::to_string(i) + (i % 10 == 0 ? " = needle(" : " = other(") + std::to_string(i % 97) + ");";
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

// Gives the benchmarks a way to the editor's inherited state, so that they can place the cursor,
// send keys and run the comment pass without the event loop.
class BenchEdit : public GuiTextEdit {
public:
    using GuiTextEdit::GuiTextEdit;
    // Draws before returning, so the cost of a redraw falls inside the iteration that asked for
    // it.
    void paint(BenchWindow& window)
    {
        window.fl_window()->make_current();
        draw(get_dc());
    }
    int last_line() const { return get_lines_count() - 1; }
    // One key press as the router hands it over.
    void type(const char* text)
    {
        // process_event() is handed only the kind of event, so the key and its text are put where
        // FLTK keeps those of the current event. Only the first byte is used, so the text must be
        // a single one-byte character.
        Fl::e_keysym = static_cast<unsigned char>(text[0]);
        // No modifier keys, so that a state left by an earlier event cannot turn the character
        // into a shortcut.
        Fl::e_state = 0;
        Fl::e_text = const_cast<char*>(text);
        Fl::e_length = 1;
        process_event(GuiEvents::s_key_down);
    }
    void cursor_to_end()
    {
        m_cursor_line = last_line();
        m_cursor_column = last_length();
        m_selection_column = -1;
    }
    int last_length() const { return static_cast<int>(line_at(last_line()).get_length()); }
    GuiScrollbar& vbar() { return *m_vscroll; }
    // The pass is spread over several updates. The loop tests its condition last because the first
    // update has to see the dirty flag before the running flag tells anything about this pass.
    void run_block_pass()
    {
        m_comment_blocks_dirty = true;
        do widget_update();
        while (m_comment_blocks_running);
    }
};

// A new application, window and editor for each call of a benchmark function, so no text or undo
// history carries over from one to the next.
struct Scene {
    // Declared first, so it is built before the window that refers to it and is destroyed last,
    // after the destructor body has closed that window.
    GuiApp app{0, nullptr};
    BenchWindow* window = nullptr;
    BenchEdit* edit = nullptr;
    Scene()
    {
        app.on_start();
        window = new BenchWindow(app);
        edit = new BenchEdit(*window, 10, 10, 760, 560);
        edit->set_show_line_number_column(true);
        // Syntax colours are on for every benchmark of ours, while the FLTK display in
        // peer_type_1000() is given none, so our redraws carry that extra work.
        edit->set_show_syntax_color(true);
        // The same marks that big_text() plants, the opening one first.
        CoreVector<CoreString> blocks;
        blocks.add("/*");
        blocks.add("*/");
        edit->set_block_comments(blocks);
        window->show();
        bench_report::wait_for_first_draw(*window->fl_window());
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
    // Converted once, outside the loop, so that only set_text() is timed.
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
    // count_lines() counts newlines, so 100,000 lines with no newline at the end give 99,999.
    if (buffer.count_lines(0, buffer.length()) != 99999) state.SkipWithError("wrong line count");
}

void ours_insert_end(benchmark::State& state)
{
    Scene scene;
    scene.edit->set_text(CoreString(big_text().c_str()));
    // Work left over for the first draw of a new text is done here, before the timing starts.
    scene.edit->paint(*scene.window);
    for (auto _ : state) {
        scene.edit->insert("x", scene.edit->last_line(), scene.edit->last_length());
        // Takes the character out again, so every iteration starts from the same text and the last
        // line does not grow.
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
        // The end of the range is exclusive: this removes just the last byte, the "x" inserted
        // above.
        buffer.remove(buffer.length() - 1, buffer.length());
    }
    benchmark::DoNotOptimize(buffer.length());
}

// Inserts through insert() rather than through key events; ours_type_1000() covers the key path.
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
    // Each iteration has two edits, the insert and its undo, each with its own redraw.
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
    // One item is a single jump, to the end or back to the top, with its redraw.
    state.SetItemsProcessed(state.iterations() * 2);
}

void ours_block_pass(benchmark::State& state)
{
    Scene scene;
    scene.edit->set_text(CoreString(big_text().c_str()));
    for (auto _ : state) scene.edit->run_block_pass();
}

void ours_replace_all(benchmark::State& state)
{
    Scene scene;
    const CoreString text(needle_text().c_str());
    unsigned replaced = 0;
    for (auto _ : state) {
        // Replacing uses up the matches, so each iteration needs the text set afresh, and that is
        // kept out of the time.
        state.PauseTiming();
        scene.edit->set_text(text);
        scene.edit->goto_line(0);
        state.ResumeTiming();
        replaced = scene.edit->replace_all_text("needle", "pin", true);
    }
    if (replaced != 10000) state.SkipWithError("wrong count");
}

void peer_replace_all(benchmark::State& state)
{
    Fl_Text_Buffer buffer;
    int replaced = 0;
    for (auto _ : state) {
        state.PauseTiming();
        buffer.text(needle_text().c_str());
        state.ResumeTiming();
        replaced = 0;
        int at = 0, found = 0;
        // Each search starts behind the last replacement. The first match is at offset 9, after
        // "item_0 = "; bytes 9 to 14 become "pin" and the search goes on from 12, at the bracket.
        // The last argument makes the search case-sensitive.
        while (buffer.search_forward(at, "needle", &found, 1)) {
            buffer.replace(found, found + 6, "pin");
            at = found + 3;
            ++replaced;
        }
    }
    if (replaced != 10000) state.SkipWithError("wrong count");
}

void ours_type_1000(benchmark::State& state)
{
    Scene scene;
    const CoreString text(big_text().c_str());
    scene.edit->set_focus();
    for (auto _ : state) {
        state.PauseTiming();
        scene.edit->set_text(text);
        // The order matters: the end can be found only once the new text is in, and the draw that
        // follows takes the first full redraw out of the timed keys.
        scene.edit->cursor_to_end();
        scene.edit->paint(*scene.window);
        state.ResumeTiming();
        for (int i = 0; i < 1000; ++i) {
            scene.edit->type("k");
            scene.edit->paint(*scene.window);
        }
    }
    // The last line starts at 49 characters and should end at 1049. Keys that never reach the
    // editor leave it at 49, and the run fails.
    if (scene.edit->last_length() < 1000) state.SkipWithError("nothing typed");
    state.SetItemsProcessed(state.iterations() * 1000);
}

void peer_type_1000(benchmark::State& state)
{
    Fl_Group::current(nullptr);
    auto window = std::make_unique<Fl_Window>(0, 0, 800, 600, "peer");
    Fl_Text_Buffer buffer;
    auto* display = new bench_report::DrawCounted<Fl_Text_Display>(10, 10, 760, 560);  // owned by the window
    display->buffer(&buffer);
    display->linenumber_width(45);
    window->end();
    window->show();
    bench_report::wait_for_first_draw(*window);
    // Taken after the window's first draw, so that one is not counted as a key's.
    const long draws = display->draws;
    for (auto _ : state) {
        state.PauseTiming();
        buffer.text(big_text().c_str());
        display->insert_position(buffer.length());
        // Scrolls the end of the text into view, so the typed characters are among what is drawn.
        display->show_insert_position();
        Fl::flush();
        state.ResumeTiming();
        for (int i = 0; i < 1000; ++i) {
            buffer.insert(buffer.length(), "k");
            display->insert_position(buffer.length());
            display->show_insert_position();
            // Draws the damage right away. Without it the changes of several keys could merge into
            // one draw, and the peer would do less work than ours.
            Fl::flush();
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    // With the untimed draw before each run of keys.
    state.counters["draws_a_key"] = double(display->draws - draws) / double(state.iterations() * 1000);
    // A full run gives 1001 draws an iteration: one for each key and the untimed one before them.
    if (display->draws - draws < long(state.iterations()) * 1000) state.SkipWithError("a key was not drawn");
    // The buffer is declared after the window and so dies first; the display must let go of it
    // before that.
    display->buffer(nullptr);
    window->hide();
}

BENCHMARK(ours_set_text)->Name("ours_text_edit/set_text")->Unit(benchmark::kMillisecond);
BENCHMARK(peer_set_text)->Name("fltk_text_buffer/set_text")->Unit(benchmark::kMillisecond);
BENCHMARK(ours_insert_end)->Name("ours_text_edit/insert_end");
BENCHMARK(peer_insert_end)->Name("fltk_text_buffer/insert_end");
// This one, the scrolling and the block-comment pass have no FLTK counterpart, so main() gives
// them no pair and no ratio.
BENCHMARK(ours_type_end_redraw)->Name("ours_text_edit/type_end_redraw")->Unit(benchmark::kMicrosecond);
BENCHMARK(ours_scroll_end_redraw)->Name("ours_text_edit/scroll_end_redraw")->Unit(benchmark::kMicrosecond);
BENCHMARK(ours_replace_all)->Name("ours_text_edit/replace_all")->Unit(benchmark::kMillisecond);
BENCHMARK(peer_replace_all)->Name("fltk_text_buffer/replace_all")->Unit(benchmark::kMillisecond);
BENCHMARK(ours_type_1000)->Name("ours_text_edit/type_1000_redraw")->Unit(benchmark::kMillisecond);
BENCHMARK(peer_type_1000)->Name("fltk_text_buffer/type_1000_redraw")->Unit(benchmark::kMillisecond);
BENCHMARK(ours_block_pass)->Name("ours_text_edit/block_comment_pass")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("text_edit");
    reporter.add_pair("set_text", "ours_text_edit/set_text", "fltk_text_buffer/set_text");
    reporter.add_pair("insert_end", "ours_text_edit/insert_end", "fltk_text_buffer/insert_end");
    reporter.add_pair("replace_all", "ours_text_edit/replace_all", "fltk_text_buffer/replace_all");
    reporter.add_pair("type_1000_redraw", "ours_text_edit/type_1000_redraw", "fltk_text_buffer/type_1000_redraw");
    return reporter.run(argc, argv);
}
