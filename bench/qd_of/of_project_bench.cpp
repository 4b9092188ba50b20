// Project files: a generated project of 100,000 objects of a class with ten
// attributes, saved and loaded into a fresh factory, in objects per second.
// The peer is the serial text reader's raw parse of the same file; the ratio
// is our load time over that parse (the goal is at most 3). Peak resident
// memory per object after the load is printed beside.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench_report/bench_report.h"
#include "qd_base/core_log.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_text_parser/parser_file.h"

namespace {

constexpr int s_objects = 100000;

void quiet() { CoreLogHandler::s_main_log_handler.set_level(CoreLogHandler::LEVEL_ERROR); }

// Each app that writes or loads the project calls this first, so both sides know the same classes.
// "ProjectItem" is added before the "Item" declaration that names it.
void declare_classes(OfObjectFactory& factory)
{
    OfClassFactory& classes = factory.get_classes();
    classes.add("Generic", "", 0);
    classes.add("ProjectItem", "", 0);
    std::string cid = "class \"Item\" \"ProjectItem\" {";
    // Appends ten attributes, "a0" to "a9", each declared as a double.
    for (int i = 0; i < 10; ++i) cid += " double \"a" + std::to_string(i) + "\"";
    cid += " }";
    classes.add_from_cid(cid.c_str());
}

// Writes the project once: 100 contexts of 1,000 objects with ten set values.
const std::string& project_file()
{
    // Static, so the folder lasts until the program ends and every benchmark can read the file. It
    // is declared before `path` because the initialiser below already uses it.
    static CoreTempFolder folder("qd_of_project_bench_");
    // The initialiser runs once, on the first call; later calls only return the stored path.
    static const std::string path = [] {
        quiet();
        OfTestApp app;
        declare_classes(app.get_factory());
        OfContext& root = app.get_factory().get_root();
        for (int c = 0; c < s_objects / 1000; ++c) {
            OfContext* context = root.add_context(CoreString("c") + c, nullptr);
            for (int i = 0; i < 1000; ++i) {
                OfObject* object = context->add_object(CoreString("o") + i, "Item", 0, 0);
                // The value depends on all three indices: attribute 1 of object 3 in context 2
                // gets 2 + 3 * 0.5 + 1 = 4.5.
                for (unsigned int a = 0; a < object->get_attribute_count(); ++a)
                    object->get_attribute(a)->set_double(c + i * 0.5 + a, 0, nullptr);
            }
        }
        const std::string file = folder.get_file("generated.project");
        app.get_factory().save_project(file.c_str());
        return file;
    }();
    return path;
}

void BM_Save_Ours(benchmark::State& state)
{
    quiet();
    OfTestApp app;
    declare_classes(app.get_factory());
    ParserFile file;
    // The project to save comes from loading the generated file. Reading and loading happen before
    // the loop, so only save_project() is timed.
    file.read(project_file().c_str(), CoreString(), nullptr);
    OfSerialOptions options(app, OfSerialOptions::MODE_DEFAULT);
    unsigned int objects = 0;
    unsigned int contexts = 0;
    app.get_factory().load_project(file, options, objects, contexts, nullptr);
    // Saves beside the generated file and not over it, as the load benchmarks read that one.
    const std::string target = project_file() + ".saved";
    for (auto _ : state) benchmark::DoNotOptimize(app.get_factory().save_project(target.c_str()));
    state.SetItemsProcessed(state.iterations() * s_objects);
}

void BM_Load_Ours(benchmark::State& state)
{
    quiet();
    long peak = 0;
    for (auto _ : state) {
        // A fresh app for each iteration, so no load meets objects left by an earlier one. Making
        // it and declaring the classes is not timed.
        state.PauseTiming();
        auto app = std::make_unique<OfTestApp>();
        declare_classes(app->get_factory());
        state.ResumeTiming();
        // The parse is part of the load time. BM_Load_Peer times this same read alone, so the
        // ratio shows what building the objects adds to it.
        ParserFile file;
        file.read(project_file().c_str(), CoreString(), nullptr);
        OfSerialOptions options(*app, OfSerialOptions::MODE_DEFAULT);
        unsigned int objects = 0;
        unsigned int contexts = 0;
        app->get_factory().load_project(file, options, objects, contexts, nullptr);
        benchmark::DoNotOptimize(objects);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        // On Linux ru_maxrss is in KiB and is the peak of the whole process so far. It never
        // falls, so the last iteration's reading is also the highest.
        peak = usage.ru_maxrss;
        state.PauseTiming();
        app.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * s_objects);
    state.counters["peak_kib_per_object"] = static_cast<double>(peak) / s_objects;
}

void BM_Load_Peer(benchmark::State& state)
{
    quiet();
    for (auto _ : state) {
        ParserFile file;
        benchmark::DoNotOptimize(file.read(project_file().c_str(), CoreString(), nullptr));
    }
    // The parser makes no objects; counting those in the file gives both load benchmarks the same
    // unit.
    state.SetItemsProcessed(state.iterations() * s_objects);
}

BENCHMARK(BM_Save_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Load_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Load_Peer)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("qd_of_project_bench");
    reporter.add_token_pairs("_Ours", "_Peer");
    return reporter.run(argc, argv);
}
