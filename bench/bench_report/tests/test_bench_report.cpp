/*
 * Checks the ratio lines by feeding hand-made runs to ReportRuns, with no benchmark executed. Each
 * test registers its pairs, reports the runs in one call and compares the printed lines with the
 * expected text. The fixture sends the console table to a string stream, while the ratios go
 * through a temporary file that ratio_lines reads back.
 */
#include "bench_report/bench_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using BenchRun = benchmark::BenchmarkReporter::Run;

BenchRun make_run(const std::string& function, const std::string& args, double seconds_per_iteration,
             benchmark::TimeUnit unit = benchmark::kNanosecond, double items_per_second = 0.0)
{
    BenchRun run;
    run.run_name.function_name = function;
    run.run_name.args = args;
    run.run_name.time_type = "real_time";
    run.iterations = 10;
    run.time_unit = unit;
    // The reporter divides accumulated time by the iterations, so the total over 10 iterations
    // yields the requested seconds per iteration.
    run.real_accumulated_time = seconds_per_iteration * 10;
    run.cpu_accumulated_time = run.real_accumulated_time;
    if (items_per_second > 0.0) run.counters["items_per_second"] = benchmark::Counter(items_per_second);
    return run;
}

// The ratio lines print_ratios writes.
std::vector<std::string> ratio_lines(bench_report::RatioReporter& reporter)
{
    std::FILE* file = std::tmpfile();
    reporter.print_ratios(file);
    std::rewind(file);
    std::vector<std::string> lines;
    char line[256];
    while (std::fgets(line, sizeof(line), file)) {
        std::string text(line);
        // The heading also starts with "ratio " but holds an '=', which tells it from the case
        // lines. Kept lines retain their newline, as the expected strings do.
        if (text.rfind("ratio ", 0) == 0 && text.find('=') == std::string::npos) lines.push_back(text);
    }
    std::fclose(file);
    return lines;
}

class RatioReporterTest : public ::testing::Test {
protected:
    RatioReporterTest() : reporter("area")
    {
        reporter.SetOutputStream(&console);
        reporter.SetErrorStream(&console);
    }
    // Declared before the reporter that writes to it, so it is built first and destroyed last.
    std::ostringstream console;
    bench_report::RatioReporter reporter;
};

}  // namespace

// Token pairs and explicit pairs; times in different units compare in
// seconds; a case whose peer did not run prints nothing.
TEST_F(RatioReporterTest, PairsRunsAndComparesTheirTimes)
{
    reporter.add_token_pairs("ours_", "peer_");
    reporter.add_pair("explicit", "ours_b", "other");
    reporter.ReportRuns({make_run("ours_a", "256", 2e-6, benchmark::kMicrosecond),
                         make_run("peer_a", "256", 4e-6, benchmark::kNanosecond),
                         make_run("ours_b", "", 3e-3, benchmark::kMillisecond),
                         make_run("other", "", 1e-3, benchmark::kMillisecond),
                         make_run("ours_lonely", "", 1e-3)});
    // Explicit pairs come before token pairs: 3e-3 / 1e-3 = 3, then 2e-6 / 4e-6 = 0.5. "ours_b"
    // matches the token rule too, but no "peer_b" was reported.
    const std::vector<std::string> expected = {"ratio area/explicit 3.000\n", "ratio area/a/256 0.500\n"};
    EXPECT_EQ(ratio_lines(reporter), expected);
}

// With repetitions the median stands for the case; failed runs are left out;
// per item compares the time of one item.
TEST_F(RatioReporterTest, MedianErrorsAndPerItem)
{
    reporter.add_pair("median", "ours", "peer");
    reporter.add_pair("per_item", "ours_items", "peer_items", bench_report::Measure::PER_ITEM);
    BenchRun median = make_run("ours", "", 5e-6);
    median.run_type = BenchRun::RT_Aggregate;
    median.aggregate_name = "median";
    BenchRun mean = make_run("ours", "", 9e-6);
    mean.run_type = BenchRun::RT_Aggregate;
    mean.aggregate_name = "mean";
    BenchRun failed = make_run("peer", "", 1e-9);
    failed.error_occurred = true;
    // The order matters: the median 5e-6 replaces 7e-6, then the mean 9e-6 and the later
    // repetition 8e-6 must not displace it, giving 5e-6 / 10e-6 = 0.5.
    reporter.ReportRuns({make_run("ours", "", 7e-6), median, mean, make_run("ours", "", 8e-6), failed,
                         make_run("peer", "", 10e-6),
                         // Ours does twice the items in the same time: half the time per item.
                         make_run("ours_items", "", 1e-3, benchmark::kNanosecond, 2000.0),
                         make_run("peer_items", "", 1e-3, benchmark::kNanosecond, 1000.0)});
    // Per item the times are 1/2000 s and 1/1000 s, hence 0.5; per iteration the ratio would be 1.
    const std::vector<std::string> expected = {"ratio area/median 0.500\n", "ratio area/per_item 0.500\n"};
    EXPECT_EQ(ratio_lines(reporter), expected);
}
