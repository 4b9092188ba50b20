// One dilation pass of a fog shell (volume_fog_shell.h) against OpenVDB's:
//
//   dilate_fair/<workers>  qd_dilate on 1, 4 and 8 running workers against
//                          the same result the OpenVDB way, with oneTBB held
//                          to as many threads: the topology grown on a mask
//                          copy (tools::dilateActiveValues, NN_FACE_EDGE_VERTEX,
//                          IGNORE_TILES), the grid's own voxels taken out,
//                          each new voxel's mean read through a ValueAccessor
//                          per thread in a parallel loop over the new voxels'
//                          leaves, and the new voxels merged into the grid.
//   dilate/<workers>       against the topology growth alone
//                          (tools::dilateActiveValues on the grid's tree; the
//                          new voxels take the background): information.
//
// Each run dilates a fresh copy (not timed). The agreement line counts the
// new voxels of both ways and those whose values are equal. The ratios are
// ours over the peer's.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "qd_volume/private/volume_openvdb_grids.h"
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>
#include <openvdb/tools/Morphology.h>
#include <openvdb/tree/LeafManager.h>
#include <openvdb/tree/ValueAccessor.h>

#include "bench_report/bench_report.h"
#include "qd_volume/volume_geometry/volume_openvdb_tools.h"
#include "volume_fog_shell.h"

namespace {

void ours_dilate_once(std::shared_ptr<openvdb::GridBase>& grid) { VolumeOpenvdbTools::qd_dilate(grid, application(), 1); }

// The fair peer: OpenVDB's topology dilation, then the averaging pass with
// OpenVDB's own accessors, leaf manager and merge.
void openvdb_dilate_once(openvdb::FloatTree& tree)
{
    openvdb::MaskTree grown(tree, false, openvdb::TopologyCopy());
    openvdb::tools::dilateActiveValues(grown, 1, openvdb::tools::NN_FACE_EDGE_VERTEX, openvdb::tools::IGNORE_TILES);
    grown.topologyDifference(tree);
    openvdb::FloatTree fresh(grown, 0.0f, openvdb::TopologyCopy());
    openvdb::tree::LeafManager<openvdb::FloatTree> leaves(fresh);
    oneapi::tbb::parallel_for(leaves.leafRange(), [&tree](const openvdb::tree::LeafManager<openvdb::FloatTree>::LeafRange& range) {
        openvdb::tree::ValueAccessor<const openvdb::FloatTree> accessor(tree);
        for (auto leaf = range.begin(); leaf; ++leaf)
            for (auto it = leaf->beginValueOn(); it; ++it) {
                const openvdb::Coord xyz = it.getCoord();
                float sum = 0.0f;
                unsigned count = 0;
                for (int dx = -1; dx <= 1; ++dx)
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dz = -1; dz <= 1; ++dz) {
                            float v;
                            if ((dx != 0 || dy != 0 || dz != 0) && accessor.probeValue(xyz.offsetBy(dx, dy, dz), v)) {
                                sum += v;
                                ++count;
                            }
                        }
                it.setValue(sum / static_cast<float>(count));
            }
    });
    tree.merge(fresh, openvdb::MERGE_ACTIVE_STATES);
}

void ours_dilate(benchmark::State& state)
{
    const unsigned workers = static_cast<unsigned>(state.range(0));
    application().set_thread_count(workers);
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<openvdb::GridBase> copy = fog_shell().deepCopy();
        state.ResumeTiming();
        ours_dilate_once(copy);
        benchmark::DoNotOptimize(copy->activeVoxelCount());
        state.PauseTiming();
        copy.reset();
        state.ResumeTiming();
    }
}

void fair_dilate(benchmark::State& state)
{
    oneapi::tbb::global_control limit(oneapi::tbb::global_control::max_allowed_parallelism,
                                      static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        openvdb::FloatGrid::Ptr copy = fog_shell().deepCopy();
        state.ResumeTiming();
        openvdb_dilate_once(copy->tree());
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
BENCHMARK(fair_dilate)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(peer_dilate)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both ways once: the voxels each made active and how many hold equal values.
void print_agreement()
{
    std::shared_ptr<openvdb::GridBase> ours = fog_shell().deepCopy();
    ours_dilate_once(ours);
    openvdb::FloatGrid::Ptr peer = fog_shell().deepCopy();
    openvdb_dilate_once(peer->tree());
    const openvdb::FloatTree& ours_tree = openvdb::gridConstPtrCast<openvdb::FloatGrid>(ours)->constTree();
    openvdb::tree::ValueAccessor<const openvdb::FloatTree> ours_values(ours_tree);
    size_t equal = 0;
    for (auto it = peer->constTree().cbeginValueOn(); it; ++it) {
        float v;
        if (ours_values.probeValue(it.getCoord(), v) && v == *it) ++equal;
    }
    const size_t before = fog_shell().activeVoxelCount();
    std::printf("agreement dilate new voxels %zu ours, %zu peer; %zu of %zu active values equal\n",
                size_t(ours_tree.activeVoxelCount()) - before, size_t(peer->activeVoxelCount()) - before, equal,
                size_t(peer->activeVoxelCount()));
}

}  // namespace

int main(int argc, char** argv)
{
    fog_shell();
    print_agreement();
    bench_report::RatioReporter reporter("dilate");
    for (const char* w : {"1", "4", "8"}) {
        reporter.add_pair(std::string("fair/") + w, std::string("ours_dilate/") + w, std::string("fair_dilate/") + w);
        reporter.add_pair(w, std::string("ours_dilate/") + w, std::string("peer_dilate/") + w);
    }
    return reporter.run(argc, argv);
}
