/*
 * Collects the time of each reported benchmark run and prints, for each pair of runs, how our time
 * compares with the peer's. The library hands finished runs to ReportRuns, which stores them in
 * seconds under a name key and passes them on to the console table. Pairs may be registered before
 * or after the runs, because get_pairs matches token rules against the stored names only when
 * print_ratios asks.
 */
#include "bench_report/bench_report.h"

#include <utility>

namespace bench_report {

namespace {

// Joins only function, args and threads, so "ours_a" with args "256" gives "ours_a/256"; runs that
// differ in another name part share a key. Names given to add_pair must have this form.
std::string run_key(const benchmark::BenchmarkName& name)
{
    std::string key = name.function_name;
    for (const std::string* part : {&name.args, &name.threads})
        if (!part->empty()) key += "/" + *part;
    return key;
}

}  // namespace

RatioReporter::RatioReporter(std::string bench) : m_bench(std::move(bench)) {}

void RatioReporter::add_pair(std::string case_name, std::string ours, std::string peer, Measure measure)
{
    m_pairs.push_back({std::move(case_name), std::move(ours), std::move(peer), measure});
}

void RatioReporter::add_token_pairs(std::string ours_token, std::string peer_token, std::string suffix,
                                    Measure measure)
{
    m_token_pairs.push_back({std::move(ours_token), std::move(peer_token), std::move(suffix), measure});
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs)
{
    for (const Run& run : runs) {
        if (run.error_occurred || run.iterations <= 0) continue;
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.run_type == Run::RT_Aggregate && !median) continue;
        const std::string key = run_key(run.run_name);
        auto found = m_times.find(key);
        if (found == m_times.end()) {
            m_order.push_back(key);
            found = m_times.emplace(key, Times{}).first;
        }
        Times& times = found->second;
        // A stored median is kept against later plain repetitions, while a plain time is
        // overwritten by the next one.
        if (times.median && !median) continue;
        times.median = median;
        // The adjusted time is per iteration in the run's own unit; dividing by the multiplier
        // gives seconds, so 2 us becomes 2e-6.
        times.per_iteration = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        // Clears the rate of an earlier repetition; 0 marks a run without a usable counter, which
        // print_ratios leaves out.
        times.per_item = 0.0;
        for (const char* counter : {"items_per_second", "bytes_per_second"}) {
            const auto rate = run.counters.find(counter);
            if (rate != run.counters.end() && rate->second.value > 0.0) {
                times.per_item = 1.0 / rate->second.value;
                break;
            }
        }
    }
    ConsoleReporter::ReportRuns(runs);
}

double RatioReporter::get_seconds(const std::string& run, Measure measure) const
{
    const auto found = m_times.find(run);
    if (found == m_times.end()) return 0.0;
    return measure == Measure::PER_ITEM ? found->second.per_item : found->second.per_iteration;
}

std::vector<RatioReporter::Pair> RatioReporter::get_pairs() const
{
    std::vector<Pair> pairs = m_pairs;
    for (const TokenPairs& rule : m_token_pairs) {
        for (const std::string& name : m_order) {
            // With tokens "ours_" and "peer_", "ours_a/256" looks for "peer_a/256" as case
            // "a/256". Only the first occurrence is replaced.
            const size_t at = name.find(rule.ours_token);
            if (at == std::string::npos) continue;
            std::string peer = name;
            peer.replace(at, rule.ours_token.size(), rule.peer_token);
            std::string case_name = name;
            case_name.erase(at, rule.ours_token.size());
            pairs.push_back({case_name + rule.suffix, name, peer, rule.measure});
        }
    }
    return pairs;
}

void RatioReporter::print_ratios(std::FILE* out) const
{
    std::fprintf(out, "\nratio = our time / peer time on the same input (below 1: ours faster)\n");
    for (const Pair& pair : get_pairs()) {
        const double ours = get_seconds(pair.ours, pair.measure);
        const double peer = get_seconds(pair.peer, pair.measure);
        // Zero stands for an unknown run or a missing rate, so this also guards the division.
        if (ours <= 0.0 || peer <= 0.0) continue;
        std::fprintf(out, "ratio %s/%s %.3f\n", m_bench.c_str(), pair.case_name.c_str(), ours / peer);
    }
    std::fflush(out);
}

int RatioReporter::run(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks(this);
    print_ratios();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench_report
