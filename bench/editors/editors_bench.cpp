// The attribute editor panel's build against a plain merge of the same
// attributes by definition key into std::unordered_map<std::string,
// std::vector<OfAttr*>>. Ours also makes the groups and the row widgets.
#include <benchmark/benchmark.h>

#include <FL/Fl.H>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_editors/framework/ae_attr_group.h"
#include "qd_editors/framework/ae_widget.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_window.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

struct Case {
    unsigned int objects, classes;
};
const Case k_cases[] = {{1, 1}, {500, 2}, {5000, 5}, {20000, 5}};

class BenchPanel : public AEWidget {
public:
    using AEWidget::AEWidget;
    using AEWidget::widget_update;
};

// A scene of objects spread over classes of 50 to 200 attributes in 4
// groups, made once per process and per case.
struct Scene {
    explicit Scene(GuiApp& app, const Case& c)
    {
        OfObjectFactory& factory = app.get_factory();
        for (unsigned int k = 0; k < c.classes; ++k) {
            const std::string name = "C" + std::to_string(c.objects) + "_" + std::to_string(k);
            const unsigned int count = 50 + (c.classes > 1 ? 150 * k / (c.classes - 1) : 0);
            std::string text = "class \"" + name + "\" {";
            for (unsigned int g = 0; g < 4; ++g) {
                text += " attribute_group \"g" + std::to_string(g) + "\" {";
                for (unsigned int a = g; a < count; a += 4) text += " double \"a" + std::to_string(a) + "\"";
                text += " }";
            }
            text += " }";
            factory.get_classes().add_from_cid(text.c_str());
            names.push_back(name);
        }
        for (unsigned int i = 0; i < c.objects; ++i)
            selection.add(factory.get_root().add_object(
                ("o" + std::to_string(c.objects) + "_" + std::to_string(i)).c_str(),
                names[i % c.classes].c_str(), 0, OfContext::State(0)));
    }
    std::vector<std::string> names;
    CoreVector<OfItem*> selection;
};

GuiApp* g_app = nullptr;
GuiWindow* g_window = nullptr;
std::vector<std::unique_ptr<Scene>> g_scenes;

Scene& scene(const unsigned int& index)
{
    if (!g_scenes[index]) g_scenes[index] = std::make_unique<Scene>(*g_app, k_cases[index]);
    return *g_scenes[index];
}

void ours(benchmark::State& state)
{
    Scene& s = scene(unsigned(state.range(0)));
    BenchPanel* panel = new BenchPanel(*g_window, 0, 0, 600, 500);
    for (auto _ : state) {
        panel->set_selection(s.selection);
        panel->widget_update();
    }
    if (panel->get_groups().get_count() != 4) state.SkipWithError("the build made no groups");
    panel->destroy();
    Fl::check();
}

void peer(benchmark::State& state)
{
    Scene& s = scene(unsigned(state.range(0)));
    size_t rows = 0;
    for (auto _ : state) {
        std::unordered_map<std::string, std::vector<OfAttr*>> merged;
        for (unsigned int i = 0; i < s.selection.get_count(); ++i) {
            OfObject& object = *static_cast<OfObject*>(s.selection[i]);
            for (unsigned int a = 0; a < object.get_attribute_count(); ++a) {
                OfAttr* attr = object.get_attribute(a);
                if (attr->is_hidden()) continue;
                const CoreString key = AEWidget::make_attr_definition_key(*attr);
                merged[std::string(key.get_data(), key.get_length())].push_back(attr);
            }
        }
        rows = merged.size();
        benchmark::DoNotOptimize(rows);
    }
    if (!rows) state.SkipWithError("nothing merged");
}

std::string case_name(const Case& c)
{
    return std::to_string(c.objects) + "x" + std::to_string(c.classes);
}

}  // namespace

int main(int argc, char** argv)
{
    GuiApp app(0, nullptr);
    app.on_start();
    g_app = &app;
    g_window = new GuiWindow(app, 0, 0, 640, 540, "bench");
    g_window->show();
    Fl::check();
    g_scenes.resize(std::size(k_cases));
    bench_report::RatioReporter reporter("editors");
    for (unsigned int i = 0; i < std::size(k_cases); ++i) {
        const std::string name = case_name(k_cases[i]);
        benchmark::RegisterBenchmark(("ours_build/" + name).c_str(), &ours)->Arg(i)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("map_merge/" + name).c_str(), &peer)->Arg(i)->Unit(benchmark::kMillisecond);
        reporter.add_pair("editors_build/" + name, "ours_build/" + name + "/" + std::to_string(i),
                          "map_merge/" + name + "/" + std::to_string(i), bench_report::Measure::PER_ITERATION);
    }
    const int result = reporter.run(argc, argv);
    g_scenes.clear();
    g_window->destroy();
    Fl::check();
    app.on_quit();
    return result;
}
