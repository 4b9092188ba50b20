// The spreadsheet model on 10^5 rows of two text cells (a name with a
// number, and a number) against Qt's QStandardItemModel holding the same
// texts behind a QSortFilterProxyModel, in one run:
// - fill: making the rows and adding them (ours: rows of text cells added
//   to a sheet; Qt: appendRow of two QStandardItems);
// - sort: sorting by the name column from the same shuffled order (ours:
//   sorting_rows_by_selected_column, a stable sort; Qt: the proxy's sort on
//   column 0, from its unsorted state);
// - tree: the visible rows of a tree of 1000 top-level rows of 100 children
//   each, every other one expanded (ours: compute_rows_visibility in tree
//   mode, which lays out offsets for all 101000 rows; Qt: the proxy
//   invalidated and its rows mapped again, for the top level and the
//   children of every expanded row).
// It opens the display: run it under an X server.
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/item_views/gui_spreadsheet.h"
#include "qd_gui/item_views/gui_spreadsheet_cell.h"

namespace {

constexpr int k_rows = 100000;
constexpr int k_top = 1000, k_children = 100;

struct Texts {
    std::vector<std::string> names, numbers;
};

const Texts& texts()
{
    static const Texts s = [] {
        Texts t;
        std::mt19937 rng(12345);
        const char* stems[] = {"light", "camera", "mesh", "group", "shader", "texture"};
        for (int i = 0; i < k_rows; ++i) {
            t.names.push_back(std::string(stems[rng() % 6]) + "_" + std::to_string(rng() % 100000));
            t.numbers.push_back(std::to_string(rng() % 1000));
        }
        return t;
    }();
    return s;
}

class BenchWindow : public GuiWindow {
public:
    explicit BenchWindow(GuiApp& app) : GuiWindow(app, 0, 0, 420, 320, "bench") {}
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

class Sheet : public GuiSpreadsheet {
public:
    explicit Sheet(GuiWidget& parent) : GuiSpreadsheet(parent, 0, 0, 400, 300, nullptr, nullptr) {}
};

struct Ours {
    Ours() : window(new BenchWindow(app())), sheet(new Sheet(*window))
    {
        sheet->add_column("Name", true);
        sheet->add_column("Number", true);
    }
    ~Ours() { window->destroy(); }
    void fill()
    {
        const Texts& t = texts();
        for (int i = 0; i < k_rows; ++i) {
            GuiSpreadsheetRow& row = *new GuiSpreadsheetRow(*sheet);  // the sheet takes it
            row.add_cell(new GuiSpreadsheetCellBasicText(row, t.names[i].c_str()));
            row.add_cell(new GuiSpreadsheetCellBasicText(row, t.numbers[i].c_str()));
            sheet->add_row(row, false);
        }
    }
    BenchWindow* window;
    Sheet* sheet;
};

struct Peer {
    // The proxy joins once the rows are in: following 10^5 single inserts
    // costs it minutes, which no caller of a bulk fill would pay.
    void fill()
    {
        const Texts& t = texts();
        for (int i = 0; i < k_rows; ++i)
            model.appendRow({new QStandardItem(QString::fromStdString(t.names[i])),
                             new QStandardItem(QString::fromStdString(t.numbers[i]))});
        proxy.setSourceModel(&model);
    }
    QStandardItemModel model;
    QSortFilterProxyModel proxy;
};

void ours_fill(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto t = std::make_unique<Ours>();
        state.ResumeTiming();
        t->fill();
        state.PauseTiming();
        if (t->sheet->get_row_count() != k_rows) state.SkipWithError("not filled");
        t.reset();
        state.ResumeTiming();
    }
}

void peer_fill(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto t = std::make_unique<Peer>();
        state.ResumeTiming();
        t->fill();
        state.PauseTiming();
        if (t->proxy.rowCount() != k_rows) state.SkipWithError("not filled");
        t.reset();
        state.ResumeTiming();
    }
}

void ours_sort(benchmark::State& state)
{
    Ours t;
    t.fill();
    const std::vector<GuiSpreadsheetRow*> unsorted(t.sheet->get_rows().begin(), t.sheet->get_rows().end());
    t.sheet->set_sort_type(0);
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(unsorted.begin(), unsorted.end(), t.sheet->get_rows().begin());
        state.ResumeTiming();
        t.sheet->sorting_rows_by_selected_column();
    }
    GuiSpreadsheetCell* first = t.sheet->get_row(0)->get_cell(0);
    if (first->compare(t.sheet->get_row(k_rows - 1)->get_cell(0)) > 0) state.SkipWithError("not sorted");
}

void peer_sort(benchmark::State& state)
{
    Peer t;
    t.fill();
    for (auto _ : state) {
        state.PauseTiming();
        t.proxy.sort(-1);
        state.ResumeTiming();
        t.proxy.sort(0, Qt::AscendingOrder);
    }
    if (t.proxy.index(0, 0).data().toString() > t.proxy.index(k_rows - 1, 0).data().toString())
        state.SkipWithError("not sorted");
}

void ours_tree(benchmark::State& state)
{
    Ours t;
    t.sheet->set_tree_mode(true);
    const Texts& x = texts();
    for (int p = 0; p < k_top; ++p) {
        GuiSpreadsheetRow& top = *new GuiSpreadsheetRow(*t.sheet);
        top.add_cell(new GuiSpreadsheetCellBasicText(top, x.names[p].c_str()));
        const unsigned index = static_cast<unsigned>(t.sheet->add_row(top, false));
        for (int c = 0; c < k_children; ++c) {
            GuiSpreadsheetRow& child = *new GuiSpreadsheetRow(*t.sheet);
            child.add_cell(new GuiSpreadsheetCellBasicText(child, x.names[k_top + c].c_str()));
            t.sheet->add_row(child, false);
        }
        top.set_children_count(k_children);
        top.set_show_children(p % 2 == 0);
        (void)index;
    }
    for (auto _ : state) {
        t.sheet->refresh_rows_visibility();
        t.sheet->compute_rows_visibility();
    }
    if (t.sheet->get_visible_row_count() != k_top + k_top / 2 * k_children) state.SkipWithError("wrong rows");
}

void peer_tree(benchmark::State& state)
{
    Peer t;
    const Texts& x = texts();
    std::vector<int> expanded;
    for (int p = 0; p < k_top; ++p) {
        auto* top = new QStandardItem(QString::fromStdString(x.names[p]));  // the model takes it
        for (int c = 0; c < k_children; ++c)
            top->appendRow(new QStandardItem(QString::fromStdString(x.names[k_top + c])));
        t.model.appendRow(top);
        if (p % 2 == 0) expanded.push_back(p);
    }
    t.proxy.setSourceModel(&t.model);
    int shown = 0;
    for (auto _ : state) {
        t.proxy.invalidate();
        shown = t.proxy.rowCount();
        for (const int& p : expanded) shown += t.proxy.rowCount(t.proxy.index(p, 0));
    }
    if (shown != k_top + k_top / 2 * k_children) state.SkipWithError("wrong rows");
}

BENCHMARK(ours_fill)->Name("ours_spreadsheet_fill/100000")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(peer_fill)->Name("qt_spreadsheet_fill/100000")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ours_sort)->Name("ours_spreadsheet_sort/100000")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(peer_sort)->Name("qt_spreadsheet_sort/100000")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ours_tree)->Name("ours_spreadsheet_tree/101000")->Unit(benchmark::kMillisecond);
BENCHMARK(peer_tree)->Name("qt_spreadsheet_tree/101000")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("spreadsheet");
    reporter.add_pair("fill", "ours_spreadsheet_fill/100000", "qt_spreadsheet_fill/100000");
    reporter.add_pair("sort", "ours_spreadsheet_sort/100000", "qt_spreadsheet_sort/100000");
    reporter.add_pair("tree", "ours_spreadsheet_tree/101000", "qt_spreadsheet_tree/101000");
    return reporter.run(argc, argv);
}
