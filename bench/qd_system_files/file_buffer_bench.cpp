// Sequential read throughput of SysFileBuffer against fread on one 256 MiB
// file, read whole in requests of several sizes. The file lives in a fresh
// temporary folder that is removed at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qd_base/testing/core_temp_folder.h"
#include "qd_system/sys_file.h"

namespace {

constexpr long long s_file_size = 256ll << 20;
std::string s_path;

bool make_file(const CoreTempFolder& folder)
{
    if (!folder.is_valid()) return false;
    s_path = folder.get_file("data.bin");
    FILE* out = std::fopen(s_path.c_str(), "wb");
    if (!out) return false;
    std::vector<unsigned char> block(1 << 20);
    uint32_t x = 2463534242u;
    for (long long written = 0; written < s_file_size; written += static_cast<long long>(block.size())) {
        for (unsigned char& b : block) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<unsigned char>(x);
        }
        if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) {
            std::fclose(out);
            return false;
        }
    }
    return std::fclose(out) == 0;
}

unsigned long long sum(const char* data, const long long& count)
{
    unsigned long long total = 0;
    for (long long i = 0; i < count; i += 64) total += static_cast<unsigned char>(data[i]);
    return total;
}

void BM_SysFileBuffer(benchmark::State& state)
{
    const long long request = state.range(0);
    std::vector<char> out(static_cast<size_t>(request));
    for (auto _ : state) {
        SysFileBuffer file(s_path.c_str(), SysFile::FILE_MODE_READ, SysFile::FILE_TYPE_BINARY,
                           SysFileBuffer::DEFAULT_FILE_BUFFER_SIZE);
        long long total = 0, got;
        unsigned long long check = 0;
        while ((got = file.read(out.data(), 1, request)) > 0) {
            check += sum(out.data(), got);
            total += got;
        }
        benchmark::DoNotOptimize(check);
        if (total != s_file_size) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(state.iterations() * s_file_size);
}

void BM_fread(benchmark::State& state)
{
    const long long request = state.range(0);
    std::vector<char> out(static_cast<size_t>(request));
    for (auto _ : state) {
        FILE* file = std::fopen(s_path.c_str(), "rb");
        long long total = 0;
        size_t got;
        unsigned long long check = 0;
        while ((got = std::fread(out.data(), 1, static_cast<size_t>(request), file)) > 0) {
            check += sum(out.data(), static_cast<long long>(got));
            total += static_cast<long long>(got);
        }
        std::fclose(file);
        benchmark::DoNotOptimize(check);
        if (total != s_file_size) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(state.iterations() * s_file_size);
}

// Keeps the real time per iteration of every benchmark, by name.
class Recorder : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // The mean of repetitions when there are several, else the one run.
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
            if (mean || (run.run_type == Run::RT_Iteration && !m_means.count(run.run_name.str())))
                m_times[run.run_name.str()] = run.GetAdjustedRealTime();
            if (mean) m_means.insert(run.run_name.str());
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> m_times;
    std::set<std::string> m_means;
};

}  // namespace

BENCHMARK(BM_SysFileBuffer)->Arg(64)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_fread)->Arg(64)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Recorder recorder;
    {
        const CoreTempFolder folder("qd_file_bench_");
        if (!make_file(folder)) {
            std::fprintf(stderr, "cannot create the 256 MiB test file\n");
            return 1;
        }
        benchmark::RunSpecifiedBenchmarks(&recorder);
    }
    std::printf("\nSysFileBuffer / fread time ratio on the same 256 MiB file (below 1: SysFileBuffer faster)\n");
    for (const char* request : {"64", "4096", "1048576"}) {
        const auto ours = recorder.m_times.find(std::string("BM_SysFileBuffer/") + request + "/real_time");
        const auto peer = recorder.m_times.find(std::string("BM_fread/") + request + "/real_time");
        if (ours == recorder.m_times.end() || peer == recorder.m_times.end()) continue;
        std::printf("  request %8s bytes: %.3f (%.1f ms vs %.1f ms)\n", request, ours->second / peer->second,
                    ours->second, peer->second);
    }
    benchmark::Shutdown();
    return 0;
}
