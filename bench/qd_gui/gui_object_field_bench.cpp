// Five keystrokes into an object field over a scene of 10^5 objects: each
// collects the candidates by path prefix and fills the popup's list. The
// peer is Qt's QCompleter over a QStringListModel of the same full paths,
// given the same prefixes, its matches read out as its popup reads them.
// The ratio is our time over Qt's per keystroke. It opens the display: run
// it under an X server (xvfb-run -a).
#include <FL/Fl.H>

#include <QApplication>
#include <QCompleter>
#include <QStringList>
#include <QStringListModel>

#include <string>
#include <vector>

#include "bench_report/bench_report.h"
#include "bench_report/bench_window.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/fields/gui_object_field.h"
#include "qd_gui/item_views/gui_list_view.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object_factory.h"

namespace {

constexpr int k_objects = 100000;
const std::vector<std::string> k_typed = {"project://o", "project://o1", "project://o12", "project://o123",
                                          "project://O1234"};

class BenchWindow : public GuiWindow {
public:
    explicit BenchWindow(GuiApp& app) : GuiWindow(app, 0, 0, 400, 100, "bench") {}
    Fl_Window& fl() const { return *get_widget()->as_window(); }
};

struct Run {
    benchmark::State* state = nullptr;
    GuiObjectField* field = nullptr;
    size_t rows = 0;
};

void type(GuiObjectField& field, const std::string& text)
{
    field.get_edit().set_text(text.c_str(), false);
    Fl::e_keysym = 'o';
    field.get_edit().raise_event(GuiEvents::s_key_down);
}

// Runs inside the popup's modal loop, opened by the first keystroke.
void measure(void* data)
{
    Run& run = *static_cast<Run*>(data);
    for (auto _ : *run.state) {
        for (const std::string& text : k_typed) {
            type(*run.field, text);
            run.rows += run.field->get_popup().get_list().get_item_count();
        }
    }
    run.field->get_popup().hide();
}

void ours(benchmark::State& state)
{
    GuiApp app(0, nullptr);
    app.on_start();
    OfClassFactory& classes = app.get_factory().get_classes();
    classes.add_from_cid("class \"ProjectItem\"");
    classes.add_from_cid("class \"Mesh\" \"ProjectItem\" { }");
    OfContext& root = app.get_factory().get_root();
    for (int i = 0; i < k_objects; ++i) root.add_object(("o" + std::to_string(i)).c_str(), "Mesh", 0, 0);
    BenchWindow* window = new BenchWindow(app);
    GuiObjectField* field = new GuiObjectField(*window, 10, 10, 300, 20);
    window->show();
    bench_report::wait_for_first_draw(window->fl());
    Run run{&state, field, 0};
    app.add_timer(0.0, &measure, &run, true);
    type(*field, k_typed[0]);  // opens the popup; measure() runs in its loop
    app.remove_timer(&measure, &run);
    benchmark::DoNotOptimize(run.rows);
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(k_typed.size()));
    if (run.rows == 0) state.SkipWithError("nothing listed");
    window->destroy();
    app.on_quit();
}

void peer(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    QStringList paths;
    paths.reserve(k_objects);
    for (int i = 0; i < k_objects; ++i) paths << QString::fromStdString("project://o" + std::to_string(i));
    QStringListModel model(paths);
    QCompleter completer(&model);
    completer.setCaseSensitivity(Qt::CaseInsensitive);
    completer.setCompletionMode(QCompleter::PopupCompletion);
    size_t rows = 0;
    for (auto _ : state) {
        for (const std::string& text : k_typed) {
            completer.setCompletionPrefix(QString::fromStdString(text));
            QAbstractItemModel* matches = completer.completionModel();
            QStringList shown;
            const int count = matches->rowCount();
            shown.reserve(count);
            for (int i = 0; i < count; ++i) shown << matches->index(i, 0).data().toString();
            rows += static_cast<size_t>(shown.size());
        }
    }
    benchmark::DoNotOptimize(rows);
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(k_typed.size()));
    if (rows == 0) state.SkipWithError("nothing listed");
}

BENCHMARK(ours)->Name("ours_object_field/keystroke_1e5")->Unit(benchmark::kMillisecond);
BENCHMARK(peer)->Name("qt_completer/keystroke_1e5")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("object_field");
    reporter.add_pair("keystroke_1e5", "ours_object_field/keystroke_1e5", "qt_completer/keystroke_1e5",
                      bench_report::Measure::PER_ITEM);
    return reporter.run(argc, argv);
}
