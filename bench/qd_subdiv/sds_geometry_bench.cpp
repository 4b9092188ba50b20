// The subdivision geometry against OpenSubdiv 3.5 on the same cage in the
// same run (ratio sds_geometry/<case>):
// - build: SdsMeshGeometry::set over a built base mesh against
//   TopologyRefinerFactory::Create, RefineAdaptive and PatchTableFactory
//   (the peer builds its topology too: build_with_topology adds
//   SdsMeshBase::set to ours);
// - evaluate: 10^6 random (patch, u, v), position and first derivatives,
//   SdsMeshGeometry::compute_fragment_sample against
//   Bfr::Surface<float>::Evaluate over surfaces prepared once per face.
// Cage: a 316 x 316 quad grid over a wave (about 10^5 quads) with pairs of
// cells cut the other way, so that valences 3 and 5 occur.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include <opensubdiv/bfr/refinerSurfaceFactory.h>
#include <opensubdiv/bfr/surface.h>

#include "bench_report/bench_report.h"
#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_sample.h"
#include "qd_modules/ctx_eval.h"
#include "qd_subdiv/sds_mesh_base.h"
#include "qd_subdiv/sds_mesh_geometry.h"
#include "qd_subdiv/testing/sds_cages.h"
#include "qd_subdiv/testing/sds_osd_peer.h"

namespace {

using sds_cages::Cage;
using sds_cages::view;
namespace Bfr = OpenSubdiv::Bfr;
namespace Far = OpenSubdiv::Far;
typedef RUzuzVec3<float> F3;

// 316 x 316 gives 99856 faces. Built once and shared by all the benchmarks here, so both sides
// work on identical input.
const Cage& cage()
{
    static const Cage c = sds_cages::flipped_grid(316, 8);
    return c;
}

// A point on a cage face; face serves as the primitive id on our side and as the surface index on
// the peer's.
struct Query {
    unsigned int face;
    float u, v;
};

// The seed is fixed and the list is kept, so both evaluate benchmarks visit the same points in the
// same order.
const std::vector<Query>& queries()
{
    static const std::vector<Query> q = [] {
        std::mt19937 rng(66);
        // The upper bound of this distribution is inclusive, hence the - 1; the cage must have at
        // least one face.
        std::uniform_int_distribution<unsigned int> face(0, static_cast<unsigned int>(cage().counts.size()) - 1);
        std::uniform_real_distribution<float> param(0.0f, 1.0f);
        std::vector<Query> out(1000000);
        // Braces evaluate their entries from left to right, so the face, u and v are drawn in a
        // defined order.
        for (Query& x : out) x = Query{face(rng), param(rng), param(rng)};
        return out;
    }();
    return q;
}

// Puts all faces in group 0 under a single name. The cage is all quads, which set takes quad for
// quad, so primitive ids match cage faces.
void set_base(SdsMeshBase& base, const Cage& c)
{
    std::vector<unsigned int> groups(c.counts.size(), 0);
    std::vector<CoreString> names{CoreString("default")};
    base.set(c.vertex_count, view(c.indices), view(c.counts), view(groups), view(names), nullptr);
}

CoreArray<F3> positions_of(const Cage& c)
{
    CoreArray<F3> p(static_cast<unsigned int>(c.positions.size()));
    for (unsigned int i = 0; i < p.get_count(); ++i) p[i] = c.positions[i];
    return p;
}

// The base mesh and the position array are made before the loop; what is timed is the
// construction, set and destruction of the geometry.
void sds_build(benchmark::State& state)
{
    SdsMeshBase base;
    set_base(base, cage());
    const CoreArray<F3> positions = positions_of(cage());
    const CoreArray<F3> none;
    for (auto _ : state) {
        SdsMeshGeometry g;
        g.set(base, positions, none, SdsMeshGeometry::INTERPOLATION_SMOOTH, nullptr);
        benchmark::DoNotOptimize(g.get_bbox());
    }
}

// The same work as sds_build with set_base moved into the loop, so the time also includes its
// small group and name arrays.
void sds_build_with_topology(benchmark::State& state)
{
    const CoreArray<F3> positions = positions_of(cage());
    const CoreArray<F3> none;
    for (auto _ : state) {
        SdsMeshBase base;
        set_base(base, cage());
        SdsMeshGeometry g;
        g.set(base, positions, none, SdsMeshGeometry::INTERPOLATION_SMOOTH, nullptr);
        benchmark::DoNotOptimize(g.get_bbox());
    }
}

// Each iteration starts from a fresh refiner, since a refiner is refined once. RefineAdaptive has
// to come before the table is made, because the table is built from the refined levels. No
// positions are interpolated here.
void osd_build(benchmark::State& state)
{
    for (auto _ : state) {
        std::unique_ptr<Far::TopologyRefiner> refiner = sds_osd::create(cage());
        refiner->RefineAdaptive(Far::TopologyRefiner::AdaptiveOptions(2));
        std::unique_ptr<Far::PatchTable> table(Far::PatchTableFactory::Create(*refiner));
        benchmark::DoNotOptimize(table->GetNumPatchesTotal());
    }
}

// Base and geometry are built before the loop. The fragment and sample are reused between queries,
// and the fragment's primitive id and uv are overwritten each time.
void sds_evaluate(benchmark::State& state)
{
    SdsMeshBase base;
    set_base(base, cage());
    SdsMeshGeometry g;
    g.set(base, positions_of(cage()), CoreArray<F3>(), SdsMeshGeometry::INTERPOLATION_SMOOTH, nullptr);
    const CtxEval ctx;
    GeometryFragment fragment;
    GeometrySample sample;
    for (auto _ : state) {
        for (const Query& q : queries()) {
            fragment.set_primitive_id(q.face);
            fragment.set_uv(q.u, q.v);
            g.compute_fragment_sample(ctx, fragment, sample);
            // The v derivative is handed to the optimizer barrier, as Dv is in osd_evaluate, to
            // keep the evaluation from being removed.
            benchmark::DoNotOptimize(sample.get_geometric_dpdv());
        }
    }
    // One iteration is 10^6 evaluations, so the reported item rate is evaluations per second.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(queries().size()));
}

void osd_evaluate(benchmark::State& state)
{
    const Cage& c = cage();
    std::unique_ptr<Far::TopologyRefiner> refiner = sds_osd::create(c);
    Bfr::RefinerSurfaceFactory<> factory(*refiner);
    std::vector<float> points;
    // Positions are flattened to tightly packed x, y, z, which is the stride of 3 passed to the
    // calls below.
    for (const F3& p : c.positions) points.insert(points.end(), {p.x, p.y, p.z});
    std::vector<Bfr::Surface<float>> surfaces(c.counts.size());
    std::vector<std::vector<float>> patch_points(c.counts.size());
    // Each face gets its own surface and its own patch points, three floats per point. Preparing
    // them gathers the control points around the face and computes the further points that the
    // patch needs, so the timed loop has nothing left to do but Evaluate.
    for (size_t f = 0; f < c.counts.size(); ++f) {
        factory.InitVertexSurface<float>(static_cast<int>(f), &surfaces[f]);
        patch_points[f].resize(static_cast<size_t>(surfaces[f].GetNumPatchPoints()) * 3);
        surfaces[f].PreparePatchPoints(points.data(), 3, patch_points[f].data(), 3);
    }
    float P[3], Du[3], Dv[3];
    for (auto _ : state) {
        for (const Query& q : queries()) {
            const float uv[2] = {q.u, q.v};
            surfaces[q.face].Evaluate(uv, patch_points[q.face].data(), 3, P, Du, Dv);
            benchmark::DoNotOptimize(Dv);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(queries().size()));
}

// The function names are the keys that main pairs up, so renaming a benchmark means changing its
// add_pair call too.
BENCHMARK(sds_build)->Unit(benchmark::kMillisecond);
BENCHMARK(sds_build_with_topology)->Unit(benchmark::kMillisecond);
BENCHMARK(osd_build)->Unit(benchmark::kMillisecond);
BENCHMARK(sds_evaluate)->Unit(benchmark::kMillisecond);
BENCHMARK(osd_evaluate)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("sds_geometry");
    reporter.add_pair("build", "sds_build", "osd_build");
    // osd_build is the peer of both build cases, so the two ratios share one denominator and
    // differ by the cost of our topology.
    reporter.add_pair("build_with_topology", "sds_build_with_topology", "osd_build");
    reporter.add_pair("evaluate", "sds_evaluate", "osd_evaluate");
    return reporter.run(argc, argv);
}
