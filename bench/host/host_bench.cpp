// qd_host on a generated project of 100,000 objects (100 contexts of 1,000
// items with three set values each), run as a process: loading it, and
// loading and saving it, in wall time. The peer is the serial text reader's
// raw parse of the same file in this process (ParserFile::read). The ratio
// is our time over the parse's; the host's time includes its start (module
// scan, libraries) and, for load_save, the whole save.
//
// Beside it, the shapes of input that once loaded in quadratic time (see
// make_shape), each against the parse of its files, and the start-up: the
// host on a project without items, against a process that does nothing
// (/bin/true, started the same way), with the host's peak memory.
//
// The GUI opening generated projects of 1,000, 10,000 and 100,000 objects
// until its first screenshot (under scripts/with-xvfb), against the parse of
// the same files, with the child's peak memory.
//
// Big projects: contexts of 1,000 items, each with its four attributes set
// (the first item of a context is the target of the others) and six custom
// attributes (two double, two string, two long), at 10^5 and 10^6 objects,
// loaded, and loaded and saved, against the parse of the same file; beside
// them the 10^5 project with the class's attributes alone, and the 10^5
// objects in a single context, with and without the custom attributes (their
// ratio: what the customs cost where no cut splits the text's parse). Each
// prints the host's peak memory (from wait4) and, from one run with --stats,
// the bytes of an object and of an attribute as the host counts them, its
// memory once loaded and the part of it the statistics do not place.
//
// A chain of 10^3, 10^4 and 10^5 references in one context (each object's
// target the next), loaded, and loaded and saved, against the parse of its
// file, with the scaling from one length to the next.
//
// A chain of 400, 1,600 and 6,400 project files, each referring to the next
// (each file one level deeper), loaded, against the parse of its files, with
// the host's peak memory and the exponent of the load's growth from one
// length to the next (1 is linear).
//
// Peak resident memory comes from /proc: the host's own (VmHWM, which it
// prints with --stats, in a separate run so the statistics walk is not
// timed) and the parse's (VmHWM of this process, reset through clear_refs
// before each parse).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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
const char* const s_project_header = "#Kelvaran_Orvanta_Version 4.0\n#Kelvaran_Orvanta_Project_Version 0.94\n";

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
bool run_host_on(const std::string& project, const std::vector<std::string>& extra, std::string* output = nullptr)
{
    CoreVector<CoreString> args;
    for (const char* a : {"--modules", QD_HOST_FIXTURE_MODULES, "--log-level", "1"}) args.add(a);
    args.add(project.c_str());
    for (const std::string& a : extra) args.add(a.c_str());
    const std::string out = folder().get_file("host_output.txt");
    int code = -1;
    // A run that started but failed (exit code 1) is a failure too.
    const bool ok = sys_launch_process_and_capture(QD_HOST_PROGRAM, args, out.c_str(), out.c_str(), code);
    if (output) *output = read_file(out);
    return ok && code == 0;
}

bool run_host(const std::vector<std::string>& extra, std::string* output = nullptr)
{
    return run_host_on(project_file(), extra, output);
}

// Shapes that once loaded in quadratic time: one object with many entries
// that name no attribute, many objects or contexts given one name, and a
// chain of files each referencing the next. Each at two sizes, so that the
// ratios to the (linear) parse show how the load grows.
struct Shape {
    std::string name;
    std::vector<std::string> files;  // the project first
};


Shape make_shape(const std::string& kind, const int& n)
{
    Shape shape;
    shape.name = kind + "_" + std::to_string(n);
    const std::string base = folder().get_file(shape.name);
    std::string text = s_project_header;
    if (kind == "stray_entries") {
        text += "FixtureItem {\n  name \"o\"\n";
        for (int i = 0; i < n; ++i) text += "  junk" + std::to_string(i) + " 1\n";
        text += "}\n";
    } else if (kind == "same_name_objects") {
        for (int i = 0; i < n; ++i) text += "FixtureItem {\n  name \"o\"\n  size 1\n}\n";
    } else if (kind == "same_name_contexts") {
        for (int i = 0; i < n; ++i) text += "Context \"c\" {\n}\n";
    } else {  // chain
        for (int i = n - 1; i >= 0; --i) {
            std::string file = std::string(s_project_header) + "FixtureItem {\n  name \"o\"\n}\n";
            if (i + 1 < n)
                file += "Context \"next\" { reference_file(\"" + shape.name + "_" + std::to_string(i + 1) + ".project\") }\n";
            const std::string path = base + "_" + std::to_string(i) + ".project";
            write_file(path, file);
            shape.files.insert(shape.files.begin(), path);
        }
        return shape;
    }
    write_file(base + ".project", text);
    shape.files.push_back(base + ".project");
    return shape;
}

void shape_ours(benchmark::State& state, const Shape& shape)
{
    for (auto _ : state)
        if (!run_host_on(shape.files[0], {})) state.SkipWithError("qd_host failed");
}

void shape_peer(benchmark::State& state, const Shape& shape)
{
    for (auto _ : state)
        for (const std::string& path : shape.files) {
            ParserFile file;
            benchmark::DoNotOptimize(file.read(path.c_str(), CoreString(), nullptr));
        }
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

// The start-up: a project with its header alone.
const std::string& empty_project()
{
    static const std::string path = [] {
        const std::string file = folder().get_file("empty.project");
        write_file(file, s_project_header);
        return file;
    }();
    return path;
}

void BM_Startup_Ours(benchmark::State& state)
{
    CoreLogHandler::s_main_log_handler.set_level(CoreLogHandler::LEVEL_ERROR);
    for (auto _ : state)
        if (!run_host_on(empty_project(), {})) state.SkipWithError("qd_host failed");
    std::string output;
    if (run_host_on(empty_project(), {"--stats"}, &output))
        state.counters["peak_mib"] = digest_size_mib(output, "    peak                  = ");
}

void BM_Startup_Peer(benchmark::State& state)
{
    const std::string out = folder().get_file("true_output.txt");
    for (auto _ : state) {
        int code = -1;
        if (!sys_launch_process_and_capture("/bin/true", CoreVector<CoreString>(), out.c_str(), out.c_str(), code) ||
            code != 0)
            state.SkipWithError("/bin/true failed");
    }
}

void BM_Load_Ours(benchmark::State& state) { host_case(state, false); }
void BM_LoadSave_Ours(benchmark::State& state) { host_case(state, true); }

// The peer: the serial reader's parse of the project file alone, with this
// process's peak resident memory while it reads.
void parse_case(benchmark::State& state, const std::string& project, const int& objects)
{
    double peak = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        // "5" resets the peak to the current resident size.
        { std::ofstream("/proc/self/clear_refs") << "5"; }
        state.ResumeTiming();
        {
            ParserFile file;
            benchmark::DoNotOptimize(file.read(project.c_str(), CoreString(), nullptr));
            state.PauseTiming();
            peak = status_kib("VmHWM:") / 1024.0;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * objects);
    state.counters["peak_mib"] = peak;
}

void BM_Parse_Peer(benchmark::State& state)
{
    CoreLogHandler::s_main_log_handler.set_level(CoreLogHandler::LEVEL_ERROR);
    parse_case(state, project_file(), s_objects);
}

// The GUI: qd_host --gui opening a generated project of n objects (contexts
// of at most 1,000 items, as above) until its first screenshot is written,
// under the X server of the bench's run (scripts/with-xvfb). The child's own
// peak resident memory comes from wait4.
const std::string& gui_project(const int& objects)
{
    static std::vector<std::pair<int, std::string>> made;
    for (const auto& [n, path] : made)
        if (n == objects) return path;
    const int per = std::min(objects, s_per_context);
    std::string text = s_project_header;
    char line[256];
    for (int c = 0; c * per < objects; ++c) {
        text += "Context \"c" + std::to_string(c) + "\" {\n";
        for (int i = 0; i < per; ++i) {
            std::snprintf(line, sizeof(line),
                          "    FixtureItem {\n        name \"o%d\"\n        size %g\n        label \"item %d of %d\"\n"
                          "        count %d\n    }\n",
                          i, (i % 100) * 0.1, i, c, c * per + i);
            text += line;
        }
        text += "}\n";
    }
    const std::string file = folder().get_file("gui_" + std::to_string(objects) + ".project");
    write_file(file, text);
    made.emplace_back(objects, file);
    return made.back().second;
}

// The host with these arguments (after the module folder), its output in
// out: exit code 0 and the child's peak resident memory in MiB, or false.
bool spawn_host(const std::vector<std::string>& arguments, const std::string& out, double& peak_mib)
{
    std::vector<std::string> words{QD_HOST_PROGRAM, "--modules", QD_HOST_FIXTURE_MODULES, "--log-level", "1"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = -1;
    const int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return false;
    int status = 0;
    struct rusage usage {};
    while (wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR) return false;
    peak_mib = double(usage.ru_maxrss) / 1024.0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool run_gui_host(const std::string& project, double& peak_mib)
{
    const std::string shot = folder().get_file("gui_shot.png"), out = folder().get_file("gui_output.txt");
    return spawn_host({"--gui", "--screenshot", shot, project}, out, peak_mib);
}

void BM_Gui_Ours(benchmark::State& state)
{
    const int objects = static_cast<int>(state.range(0));
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("the GUI needs an X server: run the bench under scripts/with-xvfb");
        return;
    }
    const std::string& project = gui_project(objects);
    double peak = 0.0;
    for (auto _ : state)
        if (!run_gui_host(project, peak)) state.SkipWithError("qd_host --gui failed");
    state.SetItemsProcessed(state.iterations() * objects);
    state.counters["peak_mib"] = peak;
}

void BM_Gui_Peer(benchmark::State& state)
{
    const int objects = static_cast<int>(state.range(0));
    const std::string& project = gui_project(objects);
    for (auto _ : state) {
        ParserFile file;
        benchmark::DoNotOptimize(file.read(project.c_str(), CoreString(), nullptr));
    }
    state.SetItemsProcessed(state.iterations() * objects);
}

// The big projects' shape (see the top); custom: with the six custom
// attributes; per_context: the objects of a context (all in one: objects).
const std::string& big_project(const int& objects, const bool& custom, const int& per_context = s_per_context)
{
    static std::vector<std::pair<std::string, std::string>> made;
    const std::string name = "big_" + std::to_string(objects) + (custom ? "_custom" : "_plain") +
                             (per_context == s_per_context ? "" : "_by_" + std::to_string(per_context));
    for (const auto& [key, path] : made)
        if (key == name) return path;
    const std::string file = folder().get_file(name + ".project");
    std::FILE* out = std::fopen(file.c_str(), "w");
    if (!out) std::abort();
    std::fputs(s_project_header, out);
    for (int c = 0; c * per_context < objects; ++c) {
        std::fprintf(out, "Context \"c%d\" {\n", c);
        for (int i = 0; i < per_context; ++i) {
            std::fprintf(out,
                         "    FixtureItem {\n        name \"o%d\"\n        size %g\n        label \"item %d of %d\"\n"
                         "        count %d\n",
                         i, (i % 100) * 0.1, i, c, c * s_per_context + i);
            if (i) std::fputs("        target \"o0\"\n", out);
            if (custom)
                std::fprintf(out,
                             "        custom_attributes {\n            attribute_group \"extra\" {\n"
                             "                double \"d0\" { value %g }\n                double \"d1\" { value %g }\n"
                             "                string \"s0\" { value \"s%d\" }\n                string \"s1\" { value \"t%d\" }\n"
                             "                long \"l0\" { value %d }\n                long \"l1\" { value %d }\n"
                             "            }\n        }\n",
                             i * 0.5, c * 0.25, i, c, i, c);
            std::fputs("    }\n", out);
        }
        std::fputs("}\n", out);
    }
    if (std::fclose(out) != 0) std::abort();
    made.push_back({name, file});
    return made.back().second;
}

// A count ("= 12") after the key.
double digest_count(const std::string& text, const std::string& key)
{
    const size_t at = text.find(key);
    return at == std::string::npos ? -1.0 : std::atof(text.c_str() + at + key.size());
}

void big_case(benchmark::State& state, const bool& custom, const bool& save, const int& per_context = s_per_context)
{
    const int objects = static_cast<int>(state.range(0));
    const std::string& project = big_project(objects, custom, per_context);
    const std::string out = folder().get_file("big_output.txt"), target = folder().get_file("big_saved.project");
    std::vector<std::string> arguments{project};
    if (save) arguments.insert(arguments.end(), {"--save", target});
    double peak = 0.0, most = 0.0;
    for (auto _ : state) {
        if (!spawn_host(arguments, out, peak)) state.SkipWithError("qd_host failed");
        most = std::max(most, peak);
    }
    state.SetItemsProcessed(state.iterations() * objects);
    state.counters["peak_mib"] = most;
    if (save) return;
    arguments.push_back("--stats");
    if (!spawn_host(arguments, out, peak)) return;
    const std::string stats = read_file(out);
    const double mib = 1024.0 * 1024.0;
    state.counters["object_bytes"] = digest_size_mib(stats, "        objects           = ") * mib /
                                     digest_count(stats, "    object count          = ");
    state.counters["attribute_bytes"] = digest_size_mib(stats, "        attributes        = ") * mib /
                                        digest_count(stats, "    attribute count       = ");
    // The resident memory once loaded, and what of it the statistics do not place.
    state.counters["end_mib"] = digest_size_mib(stats, "    total                 = ");
    state.counters["unaccounted_mib"] = digest_size_mib(stats, "    unaccounted           = ");
}

void BM_Big_Load_Ours(benchmark::State& state) { big_case(state, true, false); }
void BM_Big_LoadSave_Ours(benchmark::State& state) { big_case(state, true, true); }
void BM_Big_ClassAttrs_Load_Ours(benchmark::State& state) { big_case(state, false, false); }
// The same objects in a single context, which should need no more memory.
void BM_Big_OneContext_Load_Ours(benchmark::State& state)
{
    big_case(state, true, false, static_cast<int>(state.range(0)));
}
// And with the class's attributes alone. The text of one context is parsed
// in one piece (no cut falls between top-level entries), with or without the
// customs.
void BM_Big_OneContext_ClassAttrs_Load_Ours(benchmark::State& state)
{
    big_case(state, false, false, static_cast<int>(state.range(0)));
}

void BM_Big_Parse_Peer(benchmark::State& state)
{
    const int objects = static_cast<int>(state.range(0));
    parse_case(state, big_project(objects, true), objects);
}

// A chain of references: N + 1 objects in one context, each one's "target"
// the next, loaded, and loaded and saved, against the parse of its file.
const std::string& chain_project(const int& links)
{
    static std::vector<std::pair<int, std::string>> made;
    for (const auto& [n, path] : made)
        if (n == links) return path;
    const std::string file = folder().get_file("chain_" + std::to_string(links) + ".project");
    std::FILE* out = std::fopen(file.c_str(), "w");
    if (!out) std::abort();
    std::fprintf(out, "%sContext \"lib\" {\n", s_project_header);
    for (int i = 0; i < links; ++i) std::fprintf(out, " FixtureItem { name \"o%d\" target \"project://lib/o%d\" }\n", i, i + 1);
    std::fprintf(out, " FixtureItem { name \"o%d\" }\n}\n", links);
    if (std::fclose(out) != 0) std::abort();
    made.emplace_back(links, file);
    return made.back().second;
}

void chain_case(benchmark::State& state, const bool& save)
{
    const int links = static_cast<int>(state.range(0));
    const std::string& project = chain_project(links);
    const std::string out = folder().get_file("chain_output.txt"), target = folder().get_file("chain_saved.project");
    std::vector<std::string> arguments{project};
    if (save) arguments.insert(arguments.end(), {"--save", target});
    double peak = 0.0, most = 0.0;
    for (auto _ : state) {
        if (!spawn_host(arguments, out, peak)) state.SkipWithError("qd_host failed");
        most = std::max(most, peak);
    }
    state.SetItemsProcessed(state.iterations() * links);
    state.counters["peak_mib"] = most;
}

void BM_Chain_Load_Ours(benchmark::State& state) { chain_case(state, false); }
void BM_Chain_LoadSave_Ours(benchmark::State& state) { chain_case(state, true); }

void BM_Chain_Parse_Peer(benchmark::State& state)
{
    const int links = static_cast<int>(state.range(0));
    parse_case(state, chain_project(links), links);
}

// N contexts of 25 objects, the line of each written by `item`, made once a
// shape and count.
typedef void (*ContextItem)(std::FILE* out, const int& context, const int& object, const int& contexts);
const std::string& contexts_project(const std::string& shape, const int& contexts, const ContextItem& item)
{
    static std::vector<std::pair<std::string, std::string>> made;
    const std::string name = shape + "_" + std::to_string(contexts);
    for (const auto& [n, path] : made)
        if (n == name) return path;
    const std::string file = folder().get_file(name + ".project");
    std::FILE* out = std::fopen(file.c_str(), "w");
    if (!out) std::abort();
    std::fprintf(out, "%s", s_project_header);
    for (int c = 0; c < contexts; ++c) {
        std::fprintf(out, "Context \"k%d\" {\n", c);
        for (int i = 0; i < 25; ++i) item(out, c, i, contexts);
        std::fprintf(out, "}\n");
    }
    if (std::fclose(out) != 0) std::abort();
    made.emplace_back(name, file);
    return made.back().second;
}

// Each object refers to the object of its name in the next context.
const std::string& context_chain_project(const int& contexts)
{
    return contexts_project("context_chain", contexts, [](std::FILE* out, const int& c, const int& i, const int& m) {
        if (c + 1 < m)
            std::fprintf(out, " FixtureItem { name \"o%d\" count %d target \"project://k%d/o%d\" }\n", i, i, c + 1, i);
        else
            std::fprintf(out, " FixtureItem { name \"o%d\" count %d }\n", i, i);
    });
}

// Every fifth object an instance of the object of its name in the context
// before, with a size of its own: chains of instances across the contexts,
// each read after its source.
const std::string& context_instances_project(const int& contexts)
{
    return contexts_project("context_instances", contexts, [](std::FILE* out, const int& c, const int& i, const int&) {
        if (c > 0 && i % 5 == 0)
            std::fprintf(out, " FixtureItem { name \"o%d\" source \"project://k%d/o%d\" size %d.0 }\n", i, c - 1, i,
                         c % 10);
        else
            std::fprintf(out, " FixtureItem { name \"o%d\" count %d }\n", i, i);
    });
}

// qd_host loading one of those projects, its peak memory.
void contexts_load_case(benchmark::State& state, const std::string& project, const int& contexts)
{
    const std::string out = folder().get_file("contexts_output.txt");
    double peak = 0.0, most = 0.0;
    for (auto _ : state) {
        if (!spawn_host({project}, out, peak)) state.SkipWithError("qd_host failed");
        most = std::max(most, peak);
    }
    state.SetItemsProcessed(state.iterations() * contexts * 25);
    state.counters["peak_mib"] = most;
}

void BM_ContextChain_Load_Ours(benchmark::State& state)
{
    const int contexts = static_cast<int>(state.range(0));
    contexts_load_case(state, context_chain_project(contexts), contexts);
}

void BM_ContextChain_Parse_Peer(benchmark::State& state)
{
    const int contexts = static_cast<int>(state.range(0));
    parse_case(state, context_chain_project(contexts), contexts * 25);
}

void BM_ContextInstances_Load_Ours(benchmark::State& state)
{
    const int contexts = static_cast<int>(state.range(0));
    contexts_load_case(state, context_instances_project(contexts), contexts);
}

void BM_ContextInstances_Parse_Peer(benchmark::State& state)
{
    const int contexts = static_cast<int>(state.range(0));
    parse_case(state, context_instances_project(contexts), contexts * 25);
}

// The chain of files: the shape's files, made once a length.
const Shape& file_chain(const int& files)
{
    static std::vector<std::pair<int, Shape>> made;
    for (const auto& [n, shape] : made)
        if (n == files) return shape;
    made.emplace_back(files, make_shape("chain", files));
    return made.back().second;
}

void BM_FileChain_Ours(benchmark::State& state)
{
    const int files = static_cast<int>(state.range(0));
    const Shape& shape = file_chain(files);
    const std::string out = folder().get_file("file_chain_output.txt");
    double peak = 0.0, most = 0.0;
    for (auto _ : state) {
        if (!spawn_host({shape.files[0]}, out, peak)) state.SkipWithError("qd_host failed");
        most = std::max(most, peak);
    }
    state.SetItemsProcessed(state.iterations() * files);
    state.counters["peak_mib"] = most;
}

void BM_FileChain_Peer(benchmark::State& state)
{
    const Shape& shape = file_chain(static_cast<int>(state.range(0)));
    shape_peer(state, shape);
}

// The GUI opening the same chain until its first screenshot.
void BM_GuiFileChain_Ours(benchmark::State& state)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("the GUI needs an X server: run the bench under scripts/with-xvfb");
        return;
    }
    const int files = static_cast<int>(state.range(0));
    const Shape& shape = file_chain(files);
    double peak = 0.0, most = 0.0;
    for (auto _ : state) {
        if (!run_gui_host(shape.files[0], peak)) state.SkipWithError("qd_host --gui failed");
        most = std::max(most, peak);
    }
    state.SetItemsProcessed(state.iterations() * files);
    state.counters["peak_mib"] = most;
}

BENCHMARK(BM_Startup_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_Startup_Peer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_Load_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoadSave_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Parse_Peer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Gui_Ours)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Gui_Peer)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Big_Load_Ours)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Big_LoadSave_Ours)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Big_ClassAttrs_Load_Ours)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Big_OneContext_Load_Ours)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Big_OneContext_ClassAttrs_Load_Ours)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Big_Parse_Peer)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Chain_Load_Ours)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Chain_LoadSave_Ours)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Chain_Parse_Peer)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ContextChain_Load_Ours)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ContextChain_Parse_Peer)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ContextInstances_Load_Ours)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ContextInstances_Parse_Peer)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_FileChain_Ours)->Arg(400)->Arg(1600)->Arg(6400)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_FileChain_Peer)->Arg(400)->Arg(1600)->Arg(6400)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_GuiFileChain_Ours)->Arg(1600)->Arg(6400)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("qd_host_bench");
    reporter.add_pair("startup", "BM_Startup_Ours", "BM_Startup_Peer");
    reporter.add_pair("load", "BM_Load_Ours", "BM_Parse_Peer");
    reporter.add_pair("load_save", "BM_LoadSave_Ours", "BM_Parse_Peer");
    for (const char* n : {"1000", "10000", "100000"})
        reporter.add_pair(std::string("gui_") + n, std::string("BM_Gui_Ours/") + n, std::string("BM_Gui_Peer/") + n);
    for (const char* n : {"100000", "1000000"}) {
        reporter.add_pair(std::string("big_load_") + n, std::string("BM_Big_Load_Ours/") + n,
                          std::string("BM_Big_Parse_Peer/") + n);
        reporter.add_pair(std::string("big_load_save_") + n, std::string("BM_Big_LoadSave_Ours/") + n,
                          std::string("BM_Big_Parse_Peer/") + n);
    }
    for (const char* n : {"1000", "10000", "100000"}) {
        reporter.add_pair(std::string("chain_load_") + n, std::string("BM_Chain_Load_Ours/") + n,
                          std::string("BM_Chain_Parse_Peer/") + n);
        reporter.add_pair(std::string("chain_load_save_") + n, std::string("BM_Chain_LoadSave_Ours/") + n,
                          std::string("BM_Chain_Parse_Peer/") + n);
    }
    // The chain's scaling: ten times the links in about ten times the time is linear.
    reporter.add_pair("chain_load_10000_over_1000", "BM_Chain_Load_Ours/10000", "BM_Chain_Load_Ours/1000");
    reporter.add_pair("chain_load_100000_over_10000", "BM_Chain_Load_Ours/100000", "BM_Chain_Load_Ours/10000");
    for (const char* n : {"250", "1000", "4000"})
        reporter.add_pair(std::string("context_chain_load_") + n, std::string("BM_ContextChain_Load_Ours/") + n,
                          std::string("BM_ContextChain_Parse_Peer/") + n);
    // Four times the contexts in about four times the time is linear.
    reporter.add_pair("context_chain_load_4000_over_1000", "BM_ContextChain_Load_Ours/4000",
                      "BM_ContextChain_Load_Ours/1000");
    for (const char* n : {"250", "1000", "4000"})
        reporter.add_pair(std::string("context_instances_load_") + n, std::string("BM_ContextInstances_Load_Ours/") + n,
                          std::string("BM_ContextInstances_Parse_Peer/") + n);
    reporter.add_pair("context_instances_load_4000_over_1000", "BM_ContextInstances_Load_Ours/4000",
                      "BM_ContextInstances_Load_Ours/1000");
    // The custom attributes' cost: their load over the same load with the class's attributes only.
    reporter.add_pair("big_custom_over_class_100000", "BM_Big_Load_Ours/100000", "BM_Big_ClassAttrs_Load_Ours/100000");
    reporter.add_pair("big_one_context_custom_over_class_100000", "BM_Big_OneContext_Load_Ours/100000",
                      "BM_Big_OneContext_ClassAttrs_Load_Ours/100000");
    // One context of 10^5 objects over 100 contexts of 1,000, in time (their memory in the counters).
    reporter.add_pair("big_one_context_over_contexts_100000", "BM_Big_OneContext_Load_Ours/100000",
                      "BM_Big_Load_Ours/100000");
    CoreLogHandler::s_main_log_handler.set_level(CoreLogHandler::LEVEL_ERROR);
    static std::vector<Shape> shapes;
    for (const auto& [kind, n] : std::vector<std::pair<std::string, int>>{{"stray_entries", 20000},
                                                                         {"stray_entries", 40000},
                                                                         {"same_name_objects", 10000},
                                                                         {"same_name_objects", 20000},
                                                                         {"same_name_contexts", 10000},
                                                                         {"same_name_contexts", 20000},
                                                                         {"chain", 200},
                                                                         {"chain", 400}})
        shapes.push_back(make_shape(kind, n));
    for (const Shape& shape : shapes) {
        const std::string ours = "BM_Shape_" + shape.name + "_Ours";
        const std::string peer = "BM_Shape_" + shape.name + "_Peer";
        benchmark::RegisterBenchmark(ours.c_str(), [&shape](benchmark::State& st) { shape_ours(st, shape); })
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
        benchmark::RegisterBenchmark(peer.c_str(), [&shape](benchmark::State& st) { shape_peer(st, shape); })
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
        reporter.add_pair("load_" + shape.name, ours, peer);
    }
    for (const char* n : {"400", "1600", "6400"})
        reporter.add_pair(std::string("file_chain_") + n, std::string("BM_FileChain_Ours/") + n,
                          std::string("BM_FileChain_Peer/") + n);
    for (const char* n : {"1600", "6400"})
        reporter.add_pair(std::string("gui_file_chain_") + n, std::string("BM_GuiFileChain_Ours/") + n,
                          std::string("BM_FileChain_Peer/") + n);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    // The file chain's growth: t ~ n^k, k from each length to the next (four times the files).
    for (const auto& [from, to] : std::vector<std::pair<int, int>>{{400, 1600}, {1600, 6400}}) {
        const double a = reporter.get_seconds("BM_FileChain_Ours/" + std::to_string(from), bench_report::Measure::PER_ITERATION);
        const double b = reporter.get_seconds("BM_FileChain_Ours/" + std::to_string(to), bench_report::Measure::PER_ITERATION);
        if (a > 0.0 && b > 0.0)
            std::printf("scaling qd_host_bench/file_chain_%d_to_%d exponent %.3f\n", from, to,
                        std::log(b / a) / std::log(double(to) / from));
    }
    {
        const double a = reporter.get_seconds("BM_GuiFileChain_Ours/1600", bench_report::Measure::PER_ITERATION);
        const double b = reporter.get_seconds("BM_GuiFileChain_Ours/6400", bench_report::Measure::PER_ITERATION);
        if (a > 0.0 && b > 0.0)
            std::printf("scaling qd_host_bench/gui_file_chain_1600_to_6400 exponent %.3f\n", std::log(b / a) / std::log(4.0));
    }
    benchmark::Shutdown();
    return 0;
}
