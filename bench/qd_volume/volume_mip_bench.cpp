// Mip-map levels of a fog shell (volume_fog_shell.h) against OpenVDB's:
//
//   mip/<levels>  1, 2 and 3 levels of qd_create_mipmap (no dilation) on all
//                 workers against tools::MultiResGrid<FloatTree> made with
//                 one level more (its level 0 is the input, handed over as a
//                 fresh copy, not timed).
//
// The ratios are ours over the peer's.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <openvdb/tools/MultiResGrid.h>

#include "bench_report/bench_report.h"
#include "qd_volume/volume_geometry/volume_openvdb_tools.h"
#include "volume_fog_shell.h"

namespace {

void ours_mip(benchmark::State& state)
{
    application().set_thread_count(application().get_max_thread_count());
    const uint32_t levels = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<openvdb::GridBase> copy = fog_shell().deepCopy();
        state.ResumeTiming();
        VolumeOpenvdbTools::GridList list = VolumeOpenvdbTools::qd_create_mipmap(
            copy, openvdb::math::Mat4d::identity(), application(), levels, false, false);
        benchmark::DoNotOptimize(list.back().get());
        state.PauseTiming();
        list.clear();
        copy.reset();
        state.ResumeTiming();
    }
}

void peer_mip(benchmark::State& state)
{
    const size_t levels = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        openvdb::FloatGrid::Ptr copy = fog_shell().deepCopy();
        state.ResumeTiming();
        auto multi = std::make_unique<openvdb::tools::MultiResGrid<openvdb::FloatTree>>(levels + 1, copy);
        benchmark::DoNotOptimize(&multi->coarsestTree());
        state.PauseTiming();
        multi.reset();
        copy.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(ours_mip)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(peer_mip)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    fog_shell();
    bench_report::RatioReporter reporter("mip");
    for (const char* l : {"1", "2", "3"}) reporter.add_pair(l, std::string("ours_mip/") + l, std::string("peer_mip/") + l);
    return reporter.run(argc, argv);
}
