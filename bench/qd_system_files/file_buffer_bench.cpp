// Sequential read throughput of SysFileBuffer against fread on one 256 MiB
// file, read whole in requests of several sizes. The file lives in a fresh
// temporary folder that is removed at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qd_base/testing/core_temp_folder.h"
#include "qd_system/sys_file.h"

#include "bench_report/bench_report.h"

namespace {

// Writes one file of pseudo-random bytes, then times two ways of reading it from start to end.
// Both benchmarks get the file through the shared path, so main must create it before running
// them, and each compares the bytes it received with the size set here. Main then pairs the
// timings by request size and prints the ratios once the temporary folder has gone out of scope.
constexpr long long s_file_size = 256ll << 20;
std::string s_path;

// Fills the file with 256 blocks of 1 MiB. Returns false on an invalid folder, a failed open, a
// short write or a failed close.
bool make_file(const CoreTempFolder& folder)
{
    if (!folder.is_valid()) return false;
    s_path = folder.get_file("data.bin");
    FILE* out = std::fopen(s_path.c_str(), "wb");
    if (!out) return false;
    std::vector<unsigned char> block(1 << 20);
    // The xorshift state must start nonzero, since zero would map to itself and fill the file with
    // zeros.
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
    // Buffered data may reach the disk only on close, so a late write error shows up here.
    return std::fclose(out) == 0;
}

// Reads one byte in 64, enough to make the data used while costing little. A 64-byte request
// touches one byte, a 4096-byte request 64.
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
        // Opened anew in each iteration, so every pass starts at the file's beginning and the cost
        // of opening is timed, as it is for fread.
        SysFileBuffer file(s_path.c_str(), SysFile::FILE_MODE_READ, SysFile::FILE_TYPE_BINARY,
                           SysFileBuffer::DEFAULT_FILE_BUFFER_SIZE);
        long long total = 0, got;
        unsigned long long check = 0;
        // Zero ends the loop, and so does a negative result; the total tells a full read from an
        // early stop.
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

}  // namespace

BENCHMARK(BM_SysFileBuffer)->Arg(64)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_fread)->Arg(64)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench_report::RatioReporter reporter("qd_system_files");
    // These strings must equal the registered arguments; 1 << 20 appears in a benchmark name as
    // 1048576.
    for (const char* request : {"64", "4096", "1048576"})
        reporter.add_pair(std::string("read/") + request, std::string("BM_SysFileBuffer/") + request,
                          std::string("BM_fread/") + request);
    {
        // The folder object has to outlive the benchmark run, because they reopen the file in
        // every iteration.
        const CoreTempFolder folder("qd_file_bench_");
        if (!make_file(folder)) {
            std::fprintf(stderr, "cannot create the 256 MiB test file\n");
            return 1;
        }
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
