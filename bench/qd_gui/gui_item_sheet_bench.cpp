// The item spreadsheet on 10^4 and 10^5 objects whose names end in numbers,
// against Qt's QTreeView over a QStandardItemModel of the same names, in
// one run:
// - rebuild: the rows given back and taken again for every object (ours:
//   remove_all_data, then a pooled row per object initialised in place and
//   added in one row batch, as the browser's sheet builds, the visible rows
//   computed and the item-to-row map filled; Qt: the model cleared and one
//   item per name appended in one appendRows, the view attached). Both read
//   every object's name untimed just before (Qt makes its items from them):
//   each starts from the objects just read;
// - sort: the names ordered with their trailing numbers (ours: a pooled
//   name record per object split into lower-case text and number, then
//   the stable sort by compare_names; Qt: the view's sortByColumn through
//   a QSortFilterProxyModel that makes a numeric, case-blind QCollator's
//   sort key per row once a sort and compares the keys, from its unsorted
//   state).
// It opens the display (FLTK): run it under an X server. Qt draws off screen.
#include <QApplication>
#include <QCollator>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTreeView>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_base/core_name_server.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/item_views/gui_of_item_spreadsheet.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

using Record = GuiOfItemSpreadsheet::name_and_number_for_qsort;

std::vector<std::string> names(const int& count)
{
    std::mt19937 rng(147);
    const char* stems[] = {"light", "Camera", "mesh", "group", "shader_", "texture"};
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(std::string(stems[rng() % 6]) + std::to_string(rng() % 100000));
    return out;
}

class BenchWindow : public GuiWindow {
public:
    explicit BenchWindow(GuiApp& app) : GuiWindow(app, 0, 0, 420, 320, "bench") {}
};

class Sheet : public GuiOfItemSpreadsheet {
public:
    Sheet(GuiWidget& parent, const CoreVector<const OfClass*>& classes)
        : GuiOfItemSpreadsheet(parent, 0, 0, 400, 300, classes)
    {
    }
    using GuiOfItemSpreadsheet::begin_row_batch;
    using GuiOfItemSpreadsheet::end_row_batch;
};

GuiApp& app()
{
    static GuiApp* s_app = [] {
        GuiApp* a = new GuiApp(0, nullptr);  // lives to the end of the program
        a->on_start();
        OfClassFactory& classes = a->get_factory().get_classes();
        classes.add_from_cid("class \"ProjectItem\"");
        classes.add_from_cid("class \"Mesh\" \"ProjectItem\" { }");
        return a;
    }();
    return *s_app;
}

// A context of the given number of objects, made once per size.
struct Scene {
    explicit Scene(const int& count)
    {
        OfContext& root = app().get_factory().get_root();
        context = root.add_context(("scene" + std::to_string(count)).c_str(), nullptr);
        for (const std::string& name : names(count)) {
            // Free variants of taken names keep the count.
            if (OfObject* o = context->add_object(name.c_str(), "Mesh", 0, 0)) objects.push_back(o);
        }
        CoreVector<const OfClass*> classes;
        classes.add(app().get_factory().get_classes().get("Mesh"));
        window = new BenchWindow(app());
        sheet = new Sheet(*window, classes);
        sheet->set_context(context, false);
    }
    void rebuild()
    {
        sheet->remove_all_data(false);
        sheet->begin_row_batch();
        for (OfObject* object : objects) {
            bool reused = false;
            GuiOfItemSpreadsheetRow* row = sheet->get_new_row_from_pool(reused);
            row->init(*sheet, *object, reused);
            sheet->add_row(*row);
        }
        sheet->end_row_batch();
        sheet->compute_rows_visibility();
        if (sheet->get_index_row(objects.front()) != 0) std::abort();  // the item map filled too
    }
    OfContext* context = nullptr;
    std::vector<OfObject*> objects;
    BenchWindow* window = nullptr;
    Sheet* sheet = nullptr;
};

Scene& scene(const int& count)
{
    static std::vector<std::unique_ptr<Scene>> scenes;
    for (const std::unique_ptr<Scene>& s : scenes)
        if (static_cast<int>(s->objects.size()) == count) return *s;
    scenes.push_back(std::make_unique<Scene>(count));
    return *scenes.back();
}

QApplication& qt()
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QApplication* s_qt = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);  // lives to the end of the program
    }();
    return *s_qt;
}

class NumericProxy : public QSortFilterProxyModel {
public:
    NumericProxy()
    {
        m_collator.setNumericMode(true);
        m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    }

    // As ours, a sort makes each row's key once and the compares read keys.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override
    {
        m_keys.clear();
        if (column >= 0 && sourceModel()) {
            const int rows = sourceModel()->rowCount();
            m_keys.reserve(static_cast<size_t>(rows));
            for (int r = 0; r < rows; ++r)
                m_keys.push_back(m_collator.sortKey(sourceModel()->index(r, column).data().toString()));
        }
        QSortFilterProxyModel::sort(column, order);
    }

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override
    {
        return m_keys[static_cast<size_t>(left.row())].compare(m_keys[static_cast<size_t>(right.row())]) < 0;
    }

private:
    QCollator m_collator;
    std::vector<QCollatorSortKey> m_keys;
};

// Every object's name read, as the peer's items are made from them.
unsigned read_names(const Scene& s)
{
    unsigned sum = 0;
    for (const OfObject* object : s.objects) {
        const CoreString& name = object->get_name();
        for (unsigned i = 0; i < name.get_length(); ++i) sum += static_cast<unsigned char>(name.get_data()[i]);
    }
    return sum;
}

// The same names as the scene's objects, in the same order.
QList<QStandardItem*> peer_items(const Scene& s)
{
    QList<QStandardItem*> items;
    items.reserve(static_cast<int>(s.objects.size()));
    for (const OfObject* object : s.objects) items.append(new QStandardItem(QString(object->get_name().get_data())));
    return items;
}

void ours_rebuild(benchmark::State& state)
{
    Scene& s = scene(static_cast<int>(state.range(0)));
    s.rebuild();  // the pool holds its rows from here on
    for (auto _ : state) {
        state.PauseTiming();
        benchmark::DoNotOptimize(read_names(s));
        state.ResumeTiming();
        s.rebuild();
    }
    if (s.sheet->get_row_count() != s.objects.size()) state.SkipWithError("not rebuilt");
}

void peer_rebuild(benchmark::State& state)
{
    qt();
    const Scene& s = scene(static_cast<int>(state.range(0)));
    QStandardItemModel model;
    QTreeView view;
    view.setModel(&model);
    for (auto _ : state) {
        state.PauseTiming();
        QList<QStandardItem*> items = peer_items(s);
        state.ResumeTiming();
        model.clear();
        model.invisibleRootItem()->appendRows(items);
    }
    if (model.rowCount() != static_cast<int>(s.objects.size())) state.SkipWithError("not rebuilt");
}

void ours_sort(benchmark::State& state)
{
    Scene& s = scene(static_cast<int>(state.range(0)));
    std::vector<Record*> records;
    for (auto _ : state) {
        for (Record* r : records) s.sheet->free_name_and_number_from_pool(r);
        records.clear();
        for (OfObject* object : s.objects) {
            bool reused = false;
            Record* r = s.sheet->get_new_name_and_number_from_pool(reused);
            CoreNameServer::split_name(object->get_name().get_lower_case(), r->m_name, r->m_number);
            r->m_item = object;
            records.push_back(r);
        }
        GuiOfItemSpreadsheet::sort_records(records.data(), static_cast<unsigned>(records.size()),
                                           &GuiOfItemSpreadsheet::qsort_order_by_name_compare);
    }
    for (size_t i = 1; i < records.size(); ++i)
        if (GuiOfItemSpreadsheet::compare_names(*records[i - 1], *records[i]) > 0) {
            state.SkipWithError("not sorted");
            break;
        }
}

void peer_sort(benchmark::State& state)
{
    qt();
    const Scene& s = scene(static_cast<int>(state.range(0)));
    QStandardItemModel model;
    model.invisibleRootItem()->appendRows(peer_items(s));
    NumericProxy proxy;
    proxy.setSourceModel(&model);
    QTreeView view;
    view.setModel(&proxy);
    for (auto _ : state) {
        state.PauseTiming();
        proxy.sort(-1);
        state.ResumeTiming();
        view.sortByColumn(0, Qt::AscendingOrder);
    }
    if (proxy.rowCount() != static_cast<int>(s.objects.size())) state.SkipWithError("not sorted");
}

BENCHMARK(ours_rebuild)->Name("ours_item_sheet_rebuild")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(peer_rebuild)->Name("qt_item_sheet_rebuild")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(ours_sort)->Name("ours_item_sheet_sort")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(peer_sort)->Name("qt_item_sheet_sort")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("item_sheet");
    for (const char* n : {"10000", "100000"}) {
        reporter.add_pair(std::string("rebuild/") + n, std::string("ours_item_sheet_rebuild/") + n,
                          std::string("qt_item_sheet_rebuild/") + n);
        reporter.add_pair(std::string("name_sort/") + n, std::string("ours_item_sheet_sort/") + n,
                          std::string("qt_item_sheet_sort/") + n);
    }
    return reporter.run(argc, argv);
}
