#pragma once

// The one way every benchmark prints its comparisons: after Google
// Benchmark's own table, one line per case
//
//     ratio <bench>/<case> <value>
//
// where value is our time over the peer's time on the same input in the same
// run (below 1: ours faster), so that a script can read them.
//
// Runs are named as Google Benchmark names them without the time type:
// "function", "function/arg" or "function/arg/threads:4". With repetitions
// the median is used when it is reported, otherwise the last repetition.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench_report {

enum class Measure {
    PER_ITERATION,  // time of one iteration
    PER_ITEM,       // time per item or byte (items_per_second / bytes_per_second)
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::string bench);

    // One case: the time of run `ours` over the time of run `peer`.
    void add_pair(std::string case_name, std::string ours, std::string peer,
                  Measure measure = Measure::PER_ITERATION);

    // Every run whose name holds `ours_token` is compared with the run named
    // the same with `peer_token` in its place; the case is the name without
    // the token, followed by `suffix` (to tell several peers apart).
    void add_token_pairs(std::string ours_token, std::string peer_token, std::string suffix = "",
                         Measure measure = Measure::PER_ITERATION);

    void ReportRuns(const std::vector<Run>& runs) override;

    // The ratio lines of every case whose two runs were reported.
    void print_ratios(std::FILE* out = stdout) const;

    // Initialize, run what the command line selects, print the ratios, shut
    // down. Returns main's exit code.
    int run(int argc, char** argv);

    // Seconds per iteration and per item of a reported run (0 if none).
    double get_seconds(const std::string& run, Measure measure) const;

private:
    struct Pair {
        std::string case_name, ours, peer;
        Measure measure;
    };
    struct TokenPairs {
        std::string ours_token, peer_token, suffix;
        Measure measure;
    };
    struct Times {
        double per_iteration = 0.0;
        double per_item = 0.0;
        bool median = false;
    };
    std::vector<Pair> get_pairs() const;

    std::string m_bench;
    std::vector<Pair> m_pairs;
    std::vector<TokenPairs> m_token_pairs;
    std::map<std::string, Times> m_times;
    std::vector<std::string> m_order;  // run names as first reported
};

}  // namespace bench_report
