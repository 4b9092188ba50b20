// qd_host on a generated project of 100,000 objects (100 contexts of 1,000
// items with three set values each), run as a process: loading it, and
// loading and saving it, in wall time. The peer is the serial text reader's
// raw parse of the same file in this process (ParserFile::read). The ratio
// is our time over the parse's; the host's time includes its start (module
// scan, libraries) and, for load_save, the whole save.
//
// Peak resident memory comes from /proc: the host's own (VmHWM, which it
// prints with --stats, in a separate run so the statistics walk is not
// timed) and the parse's (VmHWM of this process, reset through clear_refs
// before each parse).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_report/bench_report.h"
#include "qd_base/core_log.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_system/sys_process.h"
#include "qd_text_parser/parser_file.h"

namespace {

constexpr int s_contexts = 100;
constexpr int s_per_context = 1000;
constexpr int s_objects = s_contexts * s_per_context;

CoreTempFolder& folder()
{
    static CoreTempFolder s_folder("qd_host_bench_");
    return s_folder;
}

const std::string& project_file()
{
    static const std::string path = [] {
        std::string text = "#Kelvaran_Orvanta_Version 4.0\n#Kelvaran_Orvanta_Project_Version 0.94\n";
        text.reserve(200u * s_objects);
        char line[256];
        for (int c = 0; c < s_contexts; ++c) {
            text += "Context \"c" + std::to_string(c) + "\" {\n";
            for (int i = 0; i < s_per_context; ++i) {
                std::snprintf(line, sizeof(line),
                              "    FixtureItem {\n        name \"o%d\"\n        size %g\n        label \"item %d of %d\"\n"
                              "        count %d\n    }\n",
                              i, (i % 100) * 0.1, i, c, c * s_per_context + i);
                text += line;
            }
            text += "}\n";
        }
        const std::string file = folder().get_file("generated.project");
        write_file(file, text);
        return file;
    }();
    return path;
}

// Runs the host quietly; false when it failed.
bool run_host(const std::vector<std::string>& extra, std::string* output = nullptr)
{
    CoreVector<CoreString> args;
    for (const char* a : {"--modules", QD_HOST_FIXTURE_MODULES, "--log-level", "1"}) args.add(a);
    args.add(project_file().c_str());
    for (const std::string& a : extra) args.add(a.c_str());
    const std::string out = folder().get_file("host_output.txt");
    int code = -1;
    const bool ok = sys_launch_process_and_capture(QD_HOST_PROGRAM, args, out.c_str(), out.c_str(), code);
    if (output) *output = read_file(out);
    return ok;
}

// "12.3 MiB" after the key, in MiB.
double digest_size_mib(const std::string& text, const std::string& key)
{
    const size_t at = text.find(key);
    if (at == std::string::npos) return -1.0;
    std::istringstream in(text.substr(at + key.size()));
    double value = 0.0;
    std::string unit;
    in >> value >> unit;
    if (unit == "B") return value / (1024.0 * 1024.0);
    if (unit == "KiB") return value / 1024.0;
    if (unit == "MiB") return value;
    if (unit == "GiB") return value * 1024.0;
    return -1.0;
}

double status_kib(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::string(key).size());
    return 0.0;
}

void host_case(benchmark::State& state, const bool& save)
{
    CoreLogHandler::s_main_log_handler.set_level(CoreLogHandler::LEVEL_ERROR);
    project_file();
    const std::string target = folder().get_file("saved.project");
    std::vector<std::string> extra;
    if (save) extra = {"--save", target};
    for (auto _ : state)
        if (!run_host(extra)) state.SkipWithError("qd_host failed");
    state.SetItemsProcessed(state.iterations() * s_objects);
    extra.push_back("--stats");
    std::string output;
    if (run_host(extra, &output)) state.counters["peak_mib"] = digest_size_mib(output, "    peak                  = ");
}

void BM_Load_Ours(benchmark::State& state) { host_case(state, false); }
void BM_LoadSave_Ours(benchmark::State& state) { host_case(state, true); }

void BM_Parse_Peer(benchmark::State& state)
{
    CoreLogHandler::s_main_log_handler.set_level(CoreLogHandler::LEVEL_ERROR);
    project_file();
    double peak = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        // "5" resets the peak to the current resident size.
        { std::ofstream("/proc/self/clear_refs") << "5"; }
        state.ResumeTiming();
        {
            ParserFile file;
            benchmark::DoNotOptimize(file.read(project_file().c_str(), CoreString(), nullptr));
            state.PauseTiming();
            peak = status_kib("VmHWM:") / 1024.0;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * s_objects);
    state.counters["peak_mib"] = peak;
}

BENCHMARK(BM_Load_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoadSave_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Parse_Peer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("qd_host_bench");
    reporter.add_pair("load", "BM_Load_Ours", "BM_Parse_Peer");
    reporter.add_pair("load_save", "BM_LoadSave_Ours", "BM_Parse_Peer");
    return reporter.run(argc, argv);
}
