// qd_subdiv benchmarks, each against OpenSubdiv on the same cage in the same
// run: SdsMeshBase::set against TopologyRefinerFactory::Create plus
// RefineUniform(1) (ratio sds_topology/<case>), and the subdivided positions
// against PrimvarRefiner::Interpolate at level 1 (ratio sds_positions/<case>).
// Cages: "mixed", a grid of about 10^6 faces, alternately a quad and two
// triangles; "grid1024", 1024 x 1024 quads. An all-quad cage is taken quad
// for quad by set; its positions case runs the subdivision step on it
// first, as maps and properties over it do.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_subdiv/sds_mesh_base.h"
#include "qd_subdiv/testing/sds_cages.h"
#include "qd_subdiv/testing/sds_mesh_base_probe.h"
#include "qd_subdiv/testing/sds_osd_peer.h"

namespace {

using sds_cages::Cage;
using sds_cages::view;
using Probe = SdsMeshBaseProbe;

// Both cages are built on the first call, whichever is asked for, and live until the program ends,
// so the references handed out stay valid. A value other than 0 selects the grid.
const Cage& cage(const int& which)
{
    // 816 x 816 is 665856 cells; half stay quads and half give two triangles, so 332928 + 665856 =
    // 998784 faces.
    static const Cage mixed = sds_cages::regular_grid(816, true);
    static const Cage grid = sds_cages::regular_grid(1024, false);
    return which == 0 ? mixed : grid;
}
const char* cage_name(const int& which) { return which == 0 ? "mixed" : "grid1024"; }

// The mesh is constructed inside the loop, so each iteration sets up an empty object and its
// destruction is timed too. The group and name arrays are made beforehand and stay out of the
// measurement.
void sds_topology(benchmark::State& state)
{
    const Cage& c = cage(static_cast<int>(state.range(0)));
    // One entry per face, all 0, to go with the single name below.
    std::vector<unsigned int> groups(c.counts.size(), 0);
    std::vector<CoreString> names{CoreString("default")};
    for (auto _ : state) {
        SdsMeshBase mesh;
        mesh.set(c.vertex_count, view(c.indices), view(c.counts), view(groups), view(names), nullptr);
        benchmark::DoNotOptimize(Probe::quad_indices(mesh).get_data());
    }
    state.SetLabel(cage_name(static_cast<int>(state.range(0))));
}

void osd_topology(benchmark::State& state)
{
    const Cage& c = cage(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto refiner = sds_osd::refine(c);
        benchmark::DoNotOptimize(refiner->GetNumVerticesTotal());
    }
    state.SetLabel(cage_name(static_cast<int>(state.range(0))));
}

// The subdivided mesh of a cage: set, or the step itself for an all-quad cage.
struct Subdivided {
    // The constructor runs the subdivision step for either cage and fills quads, infos, edges and
    // topology from it.
    SdsMeshBase mesh;
    CoreArray<unsigned int> quads;
    CoreArray<SdsMeshBase::VertexInfo> infos;
    SdsMeshBase::EdgesTopology edges;
    SdsMeshBase::SubdivisionTopology topology;

    explicit Subdivided(const Cage& c)
    {
        // Running sum of the face sizes, giving the first corner of each face in the index array:
        // counts 4, 3, 3 give offsets 0, 4, 7.
        CoreArray<unsigned int> offsets(static_cast<unsigned int>(c.counts.size()));
        unsigned int o = 0;
        for (unsigned int p = 0; p < c.counts.size(); ++p) {
            offsets[p] = o;
            o += c.counts[p];
        }
        Probe::subdivide(view(c.indices), view(c.counts), offsets, c.vertex_count, quads, infos, edges, topology,
                         nullptr);
    }
    // The context points into this object, so the object must outlive it and stay where it is.
    SdsMeshBase::TopologyContext context() const
    {
        return SdsMeshBase::TopologyContext{&quads, &infos, nullptr, nullptr, &edges, &topology};
    }
};

void sds_positions(benchmark::State& state)
{
    const Cage& c = cage(static_cast<int>(state.range(0)));
    // Subdivided once before the loop, so the timing covers the position step alone.
    const Subdivided s(c);
    const SdsMeshBase::TopologyContext context = s.context();
    // Sized by infos, which has an entry per vertex of the subdivided mesh, not of the cage.
    std::vector<RUzuzVec3<float>> out(s.infos.get_count());
    for (auto _ : state) {
        Probe::compute_subdivision_positions(view(c.positions), context, out.data(), false, nullptr);
        benchmark::DoNotOptimize(out.data());
        // Makes the writes to out count as observed, so the compiler can't drop them between
        // iterations.
        benchmark::ClobberMemory();
    }
    state.SetLabel(cage_name(static_cast<int>(state.range(0))));
}

void osd_positions(benchmark::State& state)
{
    const Cage& c = cage(static_cast<int>(state.range(0)));
    const auto refiner = sds_osd::refine(c);
    const std::vector<sds_osd::Vertex> level0 = sds_osd::vertices_of(c.positions);
    std::vector<sds_osd::Vertex> level1(static_cast<size_t>(refiner->GetLevel(1).GetNumVertices()));
    const OpenSubdiv::Far::PrimvarRefiner primvars(*refiner);
    for (auto _ : state) {
        // Interpolate takes its target by non-const reference, so the pointers need to be named
        // variables.
        const sds_osd::Vertex* source = level0.data();
        sds_osd::Vertex* target = level1.data();
        primvars.Interpolate(1, source, target);
        benchmark::DoNotOptimize(level1.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(cage_name(static_cast<int>(state.range(0))));
}

// The argument becomes part of the benchmark's name, as in sds_topology/0, and main looks the
// results up by that name.
BENCHMARK(sds_topology)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(osd_topology)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(sds_positions)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(osd_positions)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The reporter carries one prefix, used for the topology pairs. The position ratios are
    // therefore formed by hand from the recorded times, after the run.
    bench_report::RatioReporter reporter("sds_topology");
    for (const int which : {0, 1}) {
        const std::string arg = "/" + std::to_string(which);
        reporter.add_pair(cage_name(which), "sds_topology" + arg, "osd_topology" + arg);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    for (const int which : {0, 1}) {
        const std::string arg = "/" + std::to_string(which);
        const double ours = reporter.get_seconds("sds_positions" + arg, bench_report::Measure::PER_ITERATION);
        const double peer = reporter.get_seconds("osd_positions" + arg, bench_report::Measure::PER_ITERATION);
        // Without two positive times no line is printed, which also rules out a division by zero.
        if (ours > 0.0 && peer > 0.0) std::printf("ratio sds_positions/%s %.3f\n", cage_name(which), ours / peer);
    }
    benchmark::Shutdown();
    return 0;
}
