// One frame of a 10^5-row, 8-column spreadsheet showing 50 rows (titles,
// row numbers, grid and 400 text cells) against FLTK's Fl_Table drawing the
// same visible cells, titles and row numbers, in one run. Both draw straight
// into a shown, single-buffered window made current, at the top of the rows
// and from row 50000. It opens the display: run it under an X server.
#include <FL/Fl.H>
#include <FL/Fl_Table.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <memory>
#include <string>
#include <vector>

#include "bench_report/bench_report.h"
#include "bench_report/bench_window.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/item_views/gui_spreadsheet.h"
#include "qd_gui/item_views/gui_spreadsheet_cell.h"

namespace {

constexpr int k_rows = 100000, k_columns = 8, k_shown = 50;
constexpr int k_pitch = 23;  // our row: 18 high, 2 pixels of padding above and below, one grid line
// The height adds up to 22 + 20 + 50 * 23 + 1 = 1193. The peer leaves the first 22 pixels empty by
// starting its table that much lower, and 20 is the height of its title row, so both sides have
// the same space for rows.
constexpr int k_w = 820, k_h = 22 + 20 + k_shown * k_pitch + 1;

// One string for each cell, row by row: cell (r, c) is at r * 8 + c, so row 50000, column 3 is
// entry 400003 and reads "cell 50000:3". Both sides take their text from here, so they draw the
// same strings.
const std::vector<std::string>& texts()
{
    static const std::vector<std::string> s = [] {
        std::vector<std::string> v;
        v.reserve(size_t(k_rows) * k_columns);
        for (int r = 0; r < k_rows; ++r)
            for (int c = 0; c < k_columns; ++c) v.push_back("cell " + std::to_string(r) + ":" + std::to_string(c));
        return v;
    }();
    return s;
}

GuiApp& app()
{
    // Held by pointer and never deleted, so the static Ours objects, which destroy their windows
    // at program exit, still find the application alive. on_start() runs once, before the first
    // window is built on it.
    static GuiApp* s_app = [] {
        GuiApp* a = new GuiApp(0, nullptr);  // lives to the end of the program
        a->on_start();
        return a;
    }();
    return *s_app;
}

class BenchWindow : public GuiWindow {
public:
    explicit BenchWindow(GuiApp& a) : GuiWindow(a, 0, 0, k_w + 20, k_h + 20, "bench") {}
    Fl_Window* fl_window() const { return get_widget()->as_window(); }
};

// Text cells drawn, ours or the peer's: each frame must draw every shown cell.
long g_cells_drawn = 0;

class CountedCell : public GuiSpreadsheetCellBasicText {
public:
    using GuiSpreadsheetCellBasicText::GuiSpreadsheetCellBasicText;
    // Counts calls, not pixels: a cell adds one each time the sheet asks it to draw.
    void draw(GuiSpreadsheetDrawContext& ctx) override
    {
        ++g_cells_drawn;
        GuiSpreadsheetCellBasicText::draw(ctx);
    }
};

class Sheet : public GuiSpreadsheet {
public:
    explicit Sheet(GuiWidget& parent) : GuiSpreadsheet(parent, 10, 10, k_w, k_h, nullptr, nullptr) {}
    using GuiSpreadsheet::set_row_offset_index;
    // Draws at once, without waiting for the event loop to ask for it. The window must already be
    // current, which Ours::frame() sees to.
    void paint() { draw(get_dc()); }
};

struct Ours {
    Ours() : window(new BenchWindow(app())), sheet(new Sheet(*window))
    {
        for (int c = 0; c < k_columns; ++c) sheet->add_column(("column " + std::to_string(c)).c_str(), 1.0, true, true);
        const std::vector<std::string>& t = texts();
        for (int r = 0; r < k_rows; ++r) {
            GuiSpreadsheetRow& row = *new GuiSpreadsheetRow(*sheet);  // the sheet takes it
            for (int c = 0; c < k_columns; ++c)
                row.add_cell(new CountedCell(row, t[size_t(r) * k_columns + c].c_str()));
            sheet->add_row(row, false);
        }
        // The window has to be on screen before frame() can make it current and draw into it, so
        // the constructor shows it and waits for a first draw.
        window->show();
        bench_report::wait_for_first_draw(*window->fl_window());
        sheet->widget_update();
    }
    ~Ours() { window->destroy(); }
    void frame()
    {
        // Needed on every frame: the windows of the other benchmarks stay open in the same
        // process, and one of them may have been drawn into last.
        window->fl_window()->make_current();
        sheet->paint();
    }
    // Must stay declared before the sheet: members are initialised in order of declaration, and
    // the sheet is built on *window.
    BenchWindow* window;
    Sheet* sheet;
};

class Table : public Fl_Table {
public:
    Table(int x, int y, int w, int h) : Fl_Table(x, y, w, h)
    {
        rows(k_rows);
        cols(k_columns);
        row_header(1);
        row_header_width(30);
        col_header(1);
        col_header_height(20);
        row_height_all(k_pitch);
        // (820 - 30 - 16) / 8 is 96 in whole pixels. Eight columns take 768 of the 774 left beside
        // the row numbers and the vertical scrollbar, so no horizontal scrollbar is needed.
        col_width_all((w - 30 - 16) / k_columns);
        // Closes the group that the table opened when built; widgets made later would otherwise
        // become its children.
        end();
    }
    void frame()
    {
        // A table draws only what is marked as damaged, so marking everything makes each frame a
        // full one.
        damage(FL_DAMAGE_ALL);
        draw();
    }

protected:
    // The table calls this once to start a page, then for each visible title, row number and cell.
    // Each case that pushes a clip has to pop it before returning.
    void draw_cell(TableContext context, int r, int c, int x, int y, int w, int h) override
    {
        switch (context) {
        case CONTEXT_STARTPAGE:
            // Set once a page; no other case changes the font, so it holds for the whole frame.
            fl_font(FL_HELVETICA, 12);
            return;
        case CONTEXT_COL_HEADER: {
            const std::string title = "column " + std::to_string(c);
            fl_push_clip(x, y, w, h);
            fl_color(FL_BACKGROUND_COLOR);
            fl_rectf(x, y, w, h);
            fl_color(FL_FOREGROUND_COLOR);
            fl_draw(title.c_str(), x, y, w, h, FL_ALIGN_CENTER);
            fl_pop_clip();
            return;
        }
        case CONTEXT_ROW_HEADER: {
            const std::string number = std::to_string(r + 1);
            fl_push_clip(x, y, w, h);
            fl_color(FL_BACKGROUND_COLOR);
            fl_rectf(x, y, w, h);
            fl_color(FL_FOREGROUND_COLOR);
            fl_draw(number.c_str(), x, y, w, h, FL_ALIGN_CENTER);
            fl_pop_clip();
            return;
        }
        case CONTEXT_CELL:
            // Only text cells are counted, so titles and row numbers cannot hide a missing cell.
            ++g_cells_drawn;
            fl_push_clip(x, y, w, h);
            fl_color(FL_WHITE);
            fl_rectf(x, y, w, h);
            fl_color(FL_BLACK);
            fl_draw(texts()[size_t(r) * k_columns + c].c_str(), x + 4, y, w - 8, h, FL_ALIGN_LEFT);
            fl_color(FL_LIGHT2);
            // The grid lines lie on the cell's last pixel row and column. Their far ends reach one
            // pixel past the cell, where the clip cuts them off.
            fl_line(x, y + h - 1, x + w, y + h - 1);
            fl_line(x + w - 1, y, x + w - 1, y + h);
            fl_pop_clip();
            return;
        default:
            return;
        }
    }
};

struct Peer {
    Peer()
    {
        // A window built while a group is open becomes a child of that group, so any open group is
        // closed first.
        Fl_Group::current(nullptr);
        window = std::make_unique<Fl_Window>(0, 0, k_w + 20, k_h + 20, "peer");
        table = new Table(10, 10 + 22, k_w, k_h - 22);  // owned by the window; no toolbar above it
        window->end();
        window->show();
        bench_report::wait_for_first_draw(*window);
    }
    ~Peer() { window->hide(); }
    void frame()
    {
        window->make_current();
        table->frame();
    }
    std::unique_ptr<Fl_Window> window;
    Table* table = nullptr;
};

// Compares the average a frame with 50 * 8 = 400. Ten frames that drew 4000 cells pass; 3992 would
// give 399.2 and fail the run.
void check_cells(benchmark::State& state, const long& before)
{
    const double a_frame = double(g_cells_drawn - before) / double(state.iterations());
    state.counters["cells_a_frame"] = a_frame;
    if (a_frame < k_shown * k_columns) state.SkipWithError("a frame did not draw every shown cell");
}

template <int First>
void ours_draw(benchmark::State& state)
{
    // Each value of First has its own window and its own 100,000 rows, built on the first call and
    // kept when the library calls again with more iterations.
    static Ours t;
    t.sheet->set_row_offset_index(First);
    const long cells = g_cells_drawn;
    for (auto _ : state) t.frame();
    // Comes before Fl::check(), which may draw the window again and add cells that belong to no
    // timed frame.
    check_cells(state, cells);
    Fl::check();
}

template <int First>
void peer_draw(benchmark::State& state)
{
    static Peer t;
    t.table->row_position(First);
    // Lets the redraw caused by scrolling happen now, before the count is read and the timing
    // starts.
    Fl::check();
    const long cells = g_cells_drawn;
    for (auto _ : state) t.frame();
    check_cells(state, cells);
    Fl::check();
}

BENCHMARK(ours_draw<0>)->Name("ours_spreadsheet_draw/top")->Unit(benchmark::kMicrosecond);
BENCHMARK(peer_draw<0>)->Name("fltk_table_draw/top")->Unit(benchmark::kMicrosecond);
BENCHMARK(ours_draw<50000>)->Name("ours_spreadsheet_draw/middle")->Unit(benchmark::kMicrosecond);
BENCHMARK(peer_draw<50000>)->Name("fltk_table_draw/middle")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("spreadsheet_draw");
    // The names must match the registered ones exactly, as they tie each of our runs to its peer.
    reporter.add_pair("top", "ours_spreadsheet_draw/top", "fltk_table_draw/top");
    reporter.add_pair("middle", "ours_spreadsheet_draw/middle", "fltk_table_draw/middle");
    return reporter.run(argc, argv);
}
