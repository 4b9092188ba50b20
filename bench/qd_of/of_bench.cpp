// The class registry: 1,000 classes registered from class-definition text
// (classes per second, no peer), then looked up by name and by alias, side by
// side with std::unordered_map finding the same names.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_base/core_log.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/testing/of_test_app.h"

namespace {

// Counts the base class too: one BenchBase and 999 classes derived from it.
constexpr int s_class_count = 1000;

// Class texts like a plug-in's: a base, a category, an alias, a few attributes.
const std::vector<CoreString>& class_texts()
{
    static const std::vector<CoreString> texts = [] {
        std::vector<CoreString> out;
        // The base comes first because the other texts name it as their parent and are registered
        // in this order.
        out.push_back("class \"BenchBase\" { double \"weight\" }");
        for (int i = 0; i < s_class_count - 1; ++i) {
            // For i = 42 the text defines BenchClass42 in category Bench/Group2 with the alias
            // BenchAlias42.
            const std::string n = std::to_string(i);
            out.push_back(CoreString(("class \"BenchClass" + n + "\" \"BenchBase\" { category \"Bench/Group" +
                                      std::to_string(i % 10) + "\" aliases \"BenchAlias" + n +
                                      "\" double \"size\" { numeric_range yes 0 10 } color \"tint\" "
                                      "long[4] \"ids\" string \"label\" { preset \"a\" \"1\" } }")
                                         .c_str()));
        }
        return out;
    }();
    return texts;
}

// Covers the same 0 to 998 as class_texts(), so with the prefix BenchClass or BenchAlias every
// name is registered. BenchBase is not among them.
std::vector<CoreString> names(const char* prefix)
{
    std::vector<CoreString> out;
    for (int i = 0; i < s_class_count - 1; ++i) out.push_back(CoreString((prefix + std::to_string(i)).c_str()));
    return out;
}

void quiet() { CoreLogHandler::s_main_log_handler.set_level(CoreLogHandler::LEVEL_ERROR); }

void BM_RegisterFromText(benchmark::State& state)
{
    quiet();
    const std::vector<CoreString>& texts = class_texts();
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration needs a registry without these classes, so a new app is made while the
        // clock is stopped.
        auto app = std::make_unique<OfTestApp>();
        state.ResumeTiming();
        OfClassFactory& classes = app->get_factory().get_classes();
        for (const CoreString& text : texts) benchmark::DoNotOptimize(classes.add_from_cid(text));
        state.PauseTiming();
        // The exact count guards the timing: texts that failed to register would make the run look
        // faster.
        if (classes.get_count() != static_cast<unsigned int>(s_class_count)) state.SkipWithError("classes missing");
        // Destroyed while timing is paused, so teardown isn't charged to registration.
        app.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * s_class_count);
    // This flag multiplies the value by the iterations and divides by the time: 10 iterations in
    // 0.5 s show as 20,000 classes per second.
    state.counters["classes_per_second"] =
        benchmark::Counter(static_cast<double>(s_class_count), benchmark::Counter::kIsIterationInvariantRate);
}

// One registry for the lookups.
OfClassFactory& lookup_registry()
{
    // Filled once and never destroyed, so the class pointers stored in the peer's table stay
    // usable across the lookup cases.
    static OfTestApp* app = [] {
        quiet();
        auto* made = new OfTestApp();
        for (const CoreString& text : class_texts()) made->get_factory().get_classes().add_from_cid(text);
        return made;
    }();
    return app->get_factory().get_classes();
}

void lookup_ours(benchmark::State& state, const char* prefix)
{
    OfClassFactory& classes = lookup_registry();
    // Built before the loop, so only exists() is timed. It is given class names or aliases,
    // depending on the prefix.
    const std::vector<CoreString> keys = names(prefix);
    for (auto _ : state)
        for (const CoreString& key : keys) benchmark::DoNotOptimize(classes.exists(key));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

void lookup_peer(benchmark::State& state, const char* prefix)
{
    OfClassFactory& classes = lookup_registry();
    std::unordered_map<std::string, OfClass*> table;
    // Maps each name or alias straight to the class our registry finds for it, so an alias costs
    // the peer no extra step.
    for (const CoreString& key : names(prefix)) table.emplace(key.get_data(), classes.exists(key));
    // Separate std::string keys match the table's key type, so find() makes no temporary string in
    // the timed loop.
    std::vector<std::string> keys;
    for (const CoreString& key : names(prefix)) keys.emplace_back(key.get_data());
    for (auto _ : state)
        for (const std::string& key : keys) benchmark::DoNotOptimize(table.find(key));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

void BM_LookupName_Ours(benchmark::State& state) { lookup_ours(state, "BenchClass"); }
void BM_LookupName_Peer(benchmark::State& state) { lookup_peer(state, "BenchClass"); }
void BM_LookupAlias_Ours(benchmark::State& state) { lookup_ours(state, "BenchAlias"); }
void BM_LookupAlias_Peer(benchmark::State& state) { lookup_peer(state, "BenchAlias"); }

// Has neither suffix, so it stands alone without a ratio.
BENCHMARK(BM_RegisterFromText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupName_Ours);
BENCHMARK(BM_LookupName_Peer);
BENCHMARK(BM_LookupAlias_Ours);
BENCHMARK(BM_LookupAlias_Peer);

} // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("qd_of_bench");
    // Each lookup case is registered under both suffixes with the rest of the name equal, which is
    // what pairs them.
    reporter.add_token_pairs("_Ours", "_Peer");
    return reporter.run(argc, argv);
}
