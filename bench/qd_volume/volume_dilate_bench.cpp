// One dilation pass of a fog shell (volume_fog_shell.h) against OpenVDB's:
//
//   dilate/<workers>  qd_dilate on 1, 4 and 8 running workers against
//                     tools::dilateActiveValues(tree, 1, NN_FACE_EDGE_VERTEX,
//                     IGNORE_TILES) with oneTBB held to as many threads. The
//                     peer grows the topology only (new voxels take the
//                     background); ours averages the values that touch each
//                     new voxel. Each run dilates a fresh copy (not timed).
//
// The ratios are ours over the peer's.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <oneapi/tbb/global_control.h>
#include <openvdb/tools/Morphology.h>

#include "bench_report/bench_report.h"
#include "qd_volume/volume_geometry/volume_openvdb_tools.h"
#include "volume_fog_shell.h"

namespace {

void ours_dilate(benchmark::State& state)
{
    const unsigned workers = static_cast<unsigned>(state.range(0));
    application().set_thread_count(workers);
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<openvdb::GridBase> copy = fog_shell().deepCopy();
        state.ResumeTiming();
        VolumeOpenvdbTools::qd_dilate(copy, application(), 1);
        benchmark::DoNotOptimize(copy->activeVoxelCount());
        state.PauseTiming();
        copy.reset();
        state.ResumeTiming();
    }
}

void peer_dilate(benchmark::State& state)
{
    oneapi::tbb::global_control limit(oneapi::tbb::global_control::max_allowed_parallelism,
                                      static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        openvdb::FloatGrid::Ptr copy = fog_shell().deepCopy();
        state.ResumeTiming();
        openvdb::tools::dilateActiveValues(copy->tree(), 1, openvdb::tools::NN_FACE_EDGE_VERTEX,
                                           openvdb::tools::IGNORE_TILES);
        benchmark::DoNotOptimize(copy->activeVoxelCount());
        state.PauseTiming();
        copy.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(ours_dilate)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(peer_dilate)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    fog_shell();
    bench_report::RatioReporter reporter("dilate");
    for (const char* w : {"1", "4", "8"}) reporter.add_pair(w, std::string("ours_dilate/") + w, std::string("peer_dilate/") + w);
    return reporter.run(argc, argv);
}
