// qd_subdiv patch benchmarks, each against its peer on the same cage in the
// same run. The cage: 1000 x 1000 quads in which 2500 pairs of quads are cut
// the other way, so that about 1% of the vertices are irregular.
//
// - ratio sds_patch_setup/flipped1000: the Bezier set-up of the positions
//   (SdsMeshBase::set, classification, local topology, tangent records,
//   patch records, corners, tangents), against OpenSubdiv's topology
//   refiner, adaptive refinement (isolation level 2), PatchTableFactory::
//   Create with Gregory end caps, the refined vertices and the local points.
// - ratio sds_patch_eval/flipped1000: 10^6 points at random (patch, u, v)
//   from get_patch_controls and the Bernstein sums, against PatchMap::
//   FindPatch, PatchTable::EvaluateBasis and the control sums.
// - ratio sds_uv_eval/flipped1000: uvw with both derivatives at 10^6 random
//   hits of a uv map with a seam (SdsMeshMaps::compute_fragment_uvw),
//   against Embree 3's rtcInterpolate of the same face-varying uvs on the
//   cage as subdivision geometry.

#include <benchmark/benchmark.h>

#include <embree3/rtcore.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_report/bench_report.h"
#include "sds_bench_hits.h"
#include "sds_embree_cage.h"
#include "qd_geom/geometry_fragment.h"
#include "qd_subdiv/sds_bezier_mesh.h"
#include "qd_subdiv/sds_mesh_maps.h"
#include "qd_subdiv/testing/sds_cages.h"
#include "qd_subdiv/testing/sds_mesh_base_probe.h"
#include "qd_subdiv/testing/sds_osd_peer.h"

namespace {

using sds_cages::Cage;
using sds_cages::view;
using Probe = SdsMeshBaseProbe;
using F3 = RUzuzVec3<float>;
namespace Far = OpenSubdiv::Far;

// 1000 x 1000 quads make 10^6 patches over 1001 x 1001 vertices. SeamUvs relies on that row
// length.
constexpr unsigned int s_n = 1000;
constexpr unsigned int s_hits = 1000000;

const Cage& cage()
{
    // One flipped pair per 20 x 20 block gives 50 x 50 = 2500 pairs. Moving the shared edge of a
    // pair changes the valence of four vertices, so about 10000 are irregular.
    static const Cage c = sds_cages::flipped_grid(s_n, 20);
    return c;
}

// The cage's uvs: (i, j) / n per vertex, with the vertices of column n / 2
// split into a second copy for the quads on its right.
struct SeamUvs {
    // One value per cage vertex first, then one copy per vertex of the seam column; indices runs
    // parallel to the cage's corner indices.
    std::vector<F3> values;
    std::vector<unsigned int> indices;
    SeamUvs()
    {
        const Cage& c = cage();
        const unsigned int row = s_n + 1, seam = s_n / 2;
        // Vertices are numbered row by row, so v % row is the column and v / row the row: v = 1503
        // is column 502 of row 1 and gets (0.502, 0.001, 0).
        for (unsigned int v = 0; v < c.vertex_count; ++v)
            values.push_back(F3(float(v % row) / float(s_n), float(v / row) / float(s_n), 0.0f));
        // The copy for row j lands at index c.vertex_count + j. It has the same u and v as the
        // original but z = 1, so the map really jumps across the seam.
        for (unsigned int j = 0; j <= s_n; ++j) values.push_back(F3(0.5f, float(j) / float(s_n), 1.0f));
        indices = c.indices;
        for (unsigned int q = 0; q < c.counts.size(); ++q) {
            // A quad right of the seam: its corners on the seam take the copies.
            unsigned int min_i = s_n;
            // The leftmost column among the corners decides the side. A plain cell left of the
            // seam reaches column 500 but starts at 499 and keeps the originals; one that starts
            // at 500 takes the copies.
            for (unsigned int k = 0; k < 4; ++k) min_i = std::min(min_i, c.indices[4 * q + k] % row);
            if (min_i != seam) continue;
            // Corners off the seam keep their index. Vertex 2502 is column 500 of row 2, so it
            // becomes c.vertex_count + 2.
            for (unsigned int k = 0; k < 4; ++k)
                if (c.indices[4 * q + k] % row == seam) indices[4 * q + k] = c.vertex_count + c.indices[4 * q + k] / row;
        }
    }
};

const SeamUvs& uvs()
{
    static const SeamUvs u;
    return u;
}

typedef SdsBenchHit Hit;

// The fixed seed 5 gives the same 10^6 hits to the Bezier, OpenSubdiv and Embree loops. The patch
// numbers cover all s_n * s_n faces of the cage.
const std::vector<Hit>& hits()
{
    static const std::vector<Hit> h = sds_random_hits(s_n * s_n, s_hits, 5);
    return h;
}

// The Bezier set-up of the positions as their owner runs it, serially.
struct SdsPatches {
    // The members are the outputs of successive steps, and the later steps read the earlier ones.
    // The constructor passes nullptr as the last argument of the steps that take one.
    SdsMeshBase mesh;
    CoreArray<SdsMeshBase::VertexInfo> infos;
    CoreArray<SdsMeshBase::VertexLocalTopology> locals;
    CoreArray<SdsMeshBase::PatchTangentInfo> tangent_infos;
    CoreArray<SdsMeshBase::BezierPatch> patches;
    CoreArray<F3> corners;
    CoreArray<F3> tangents;
    SdsBezierMesh bezier;

    explicit SdsPatches(const Cage& c)
    {
        std::vector<unsigned int> groups(c.counts.size(), 0);
        std::vector<CoreString> names{CoreString("default")};
        mesh.set(c.vertex_count, sds_cages::view(c.indices), sds_cages::view(c.counts), sds_cages::view(groups),
                 sds_cages::view(names), nullptr);
        // A reference into mesh, not a copy; the context below points at it as well, so mesh must
        // stay alive throughout the set-up.
        const CoreArray<unsigned int>& quads = Probe::quad_indices(mesh);
        const unsigned int patch_count = quads.get_count() / 4;
        // Starts from the mesh's own vertex infos, which then go through classify together with
        // the quads and edges before other steps use them.
        infos = Probe::vertex_infos(mesh);
        Probe::classify(2, quads, Probe::edges(mesh), infos);
        // One local topology per quad corner, four for each patch.
        locals.set_count(quads.get_count());
        Probe::analyse_vertices_local_topology(Probe::edges(mesh), locals, false, nullptr);
        tangent_infos.set_count(patch_count);
        // Besides filling one record per patch, this returns the total number of tangents, which
        // sizes the tangents array further down.
        const unsigned int total =
            Probe::compute_tangent_infos(patch_count, locals.get_data(), tangent_infos.get_data(), false, nullptr);
        patches.set_count(patch_count);
        SdsMeshBase::TopologyContext context{&quads, &infos, locals.get_data(), nullptr, &Probe::edges(mesh), nullptr};
        Probe::compute_bezier_topology(context, patches, nullptr);
        // The patch records go into the context after compute_bezier_topology has filled them, and
        // before the corner step is given the context.
        context.m_bezier_patches = patches.get_data();
        corners.set_count(c.vertex_count);
        Probe::compute_bezier_corners(context, view(c.positions), corners.get_data(), nullptr);
        // The tangent step takes the Bezier mesh as input, so it is built first, from the corners
        // just computed.
        bezier = SdsBezierMesh(quads, patches, view(c.positions), corners, CoreBasicArray<unsigned int>());
        tangents.set_count(total);
        Probe::compute_bezier_tangents(bezier, Probe::edges(mesh), tangent_infos, locals, tangents.get_data(), nullptr);
    }
};

// OpenSubdiv's patches of the cage, as its tutorials build them.
struct OsdPatches {
    // The constructor makes refiner, then table, then vertices, each from the one before. The
    // patches index one array holding all levels followed by the local points.
    std::unique_ptr<Far::TopologyRefiner> refiner;
    std::unique_ptr<Far::PatchTable> table;
    std::vector<sds_osd::Vertex> vertices;  // every level, then the local points

    explicit OsdPatches(const Cage& c) : refiner(sds_osd::create(c))
    {
        // Isolation stops at level 2. The same options object drives the refinement and the table,
        // so the two agree on the levels.
        Far::PatchTableFactory::Options options(2);
        options.SetEndCapType(Far::PatchTableFactory::Options::ENDCAP_GREGORY_BASIS);
        refiner->RefineAdaptive(options.GetRefineAdaptiveOptions());
        table.reset(Far::PatchTableFactory::Create(*refiner, options));
        const int refined = refiner->GetNumVerticesTotal();
        // Room for the vertices of all levels, level 0 included, plus the extra points of the
        // Gregory end caps.
        vertices.resize(static_cast<size_t>(refined + table->GetNumLocalPoints()));
        for (unsigned int v = 0; v < c.vertex_count; ++v)
            vertices[v] = sds_osd::Vertex{c.positions[v].x, c.positions[v].y, c.positions[v].z};
        const Far::PrimvarRefiner primvars(*refiner);
        sds_osd::Vertex* source = vertices.data();
        // Each level is computed from the one before it and stored right behind it: level 1 starts
        // after the cage's vertices, level 2 after those of level 1. Moving source to target at
        // the end keeps this chain going.
        for (int level = 1; level <= refiner->GetMaxLevel(); ++level) {
            sds_osd::Vertex* target = source + refiner->GetLevel(level - 1).GetNumVertices();
            primvars.Interpolate(level, source, target);
            source = target;
        }
        // Local points are combinations of the refined vertices, so they come last, and they are
        // written from index refined on, where the patch indices expect them.
        if (table->GetNumLocalPoints()) table->ComputeLocalPointValues(vertices.data(), vertices.data() + refined);
    }
};

// The whole constructor is timed, SdsMeshBase::set included, as well as the release of all arrays.
void sds_patch_setup(benchmark::State& state)
{
    const Cage& c = cage();
    for (auto _ : state) {
        SdsPatches p(c);
        benchmark::DoNotOptimize(p.tangents.get_data());
    }
    state.SetLabel("flipped1000");
}

// Likewise takes in the peer's topology, refinement, table and points, and their destruction.
void osd_patch_setup(benchmark::State& state)
{
    const Cage& c = cage();
    for (auto _ : state) {
        OsdPatches p(c);
        benchmark::DoNotOptimize(p.vertices.data());
    }
    state.SetLabel("flipped1000");
}

// The four cubic Bernstein weights at x. They sum to 1: x = 0.5 gives 0.125, 0.375, 0.375, 0.125,
// and x = 0 gives 1, 0, 0, 0.
void bernstein(const float& x, float* b)
{
    const float s = 1.0f - x;
    b[0] = s * s * s;
    b[1] = 3.0f * x * s * s;
    b[2] = 3.0f * x * x * s;
    b[3] = x * x * x;
}

void sds_patch_eval(benchmark::State& state)
{
    // Maps column i of row j, at 4 * j + i, to the place of that control point in the order of
    // get_patch_controls. Row 0 reads controls 0, 1, 7, 4, so u = 1, v = 0 yields controls[4].
    static const unsigned int grid[16] = {0, 1, 7, 4, 3, 2, 6, 5, 13, 14, 10, 11, 12, 15, 9, 8};
    const SdsPatches p(cage());
    const std::vector<Hit>& h = hits();
    for (auto _ : state) {
        F3 sum(0.0f);
        for (const Hit& hit : h) {
            F3 controls[16];
            // The controls are fetched anew for each hit, so their cost is part of the evaluation
            // time.
            p.bezier.get_patch_controls(hit.patch, controls);
            float bu[4], bv[4];
            bernstein(hit.u, bu);
            bernstein(hit.v, bv);
            F3 point(0.0f);
            // Sums along u within a row first, then weights the row by its v weight, so that bv is
            // applied four times and not sixteen.
            for (unsigned int j = 0; j < 4; ++j) {
                F3 row = controls[grid[4 * j]] * bu[0];
                for (unsigned int i = 1; i < 4; ++i) row = row + controls[grid[4 * j + i]] * bu[i];
                point = point + row * bv[j];
            }
            // Adding up all points makes each evaluation contribute to the value that is kept
            // after the loop.
            sum = sum + point;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * s_hits);
    state.SetLabel("flipped1000");
}

void osd_patch_eval(benchmark::State& state)
{
    const OsdPatches p(cage());
    const Far::PatchMap map(*p.table);
    const std::vector<Hit>& h = hits();
    for (auto _ : state) {
        sds_osd::Vertex sum{0.0f, 0.0f, 0.0f};
        for (const Hit& hit : h) {
            // FindPatch wants a ptex face index. In an all-quad cage each face is one ptex face,
            // so the hit's patch number can be passed as it is.
            const Far::PatchTable::PatchHandle* handle = map.FindPatch(static_cast<int>(hit.patch), hit.u, hit.v);
            // Twenty weights are enough for the Gregory basis patch, the largest here; a regular
            // bicubic patch uses sixteen. The loop below runs over the patch's own vertex count.
            float w[20];
            p.table->EvaluateBasis(*handle, hit.u, hit.v, w);
            const Far::ConstIndexArray cvs = p.table->GetPatchVertices(*handle);
            sds_osd::Vertex point{0.0f, 0.0f, 0.0f};
            for (int i = 0; i < cvs.size(); ++i) point.AddWithWeight(p.vertices[static_cast<size_t>(cvs[i])], w[i]);
            sum.AddWithWeight(point, 1.0f);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * s_hits);
    state.SetLabel("flipped1000");
}

// Times the uvw lookup with both derivatives; the base mesh and the maps are set up before the
// loop.
void sds_uv_eval(benchmark::State& state)
{
    const Cage& c = cage();
    SdsMeshBase mesh;
    std::vector<unsigned int> groups(c.counts.size(), 0);
    std::vector<CoreString> names{CoreString("default")};
    mesh.set(c.vertex_count, view(c.indices), view(c.counts), view(groups), view(names), nullptr);
    CoreArray<GeometryUvMap> maps(1);
    // Views of the static SeamUvs, which live until the program ends, so the map's data stays
    // valid for the whole benchmark.
    maps[0].m_values = view(uvs().values);
    maps[0].m_indices = view(uvs().indices);
    SdsMeshMaps sds_maps;
    sds_maps.set(mesh, CoreArray<unsigned int>(view(c.counts)), maps, CoreArray<GeometryColorMap>(),
                 SdsMeshMaps::INTERPOLATION_ALL_SMOOTHED, nullptr);
    const CtxEval ctx;
    GeometryFragment fragment;
    const std::vector<Hit>& h = hits();
    for (auto _ : state) {
        RUzuzVec3<double> sum(0.0, 0.0, 0.0);
        for (const Hit& hit : h) {
            fragment.set_primitive_id(hit.patch);
            fragment.set_uv(hit.u, hit.v);
            RUzuzVec3<double> uvw, du, dv;
            sds_maps.compute_fragment_uvw(ctx, fragment, 0, uvw, du, dv);
            // All three results enter the sum, so neither the value nor a derivative can be
            // optimized away.
            sum = sum + uvw + du + dv;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * s_hits);
    state.SetLabel("flipped1000");
}

// Sets up the seam uvs as a vertex attribute with its own index buffer, beside the cage's position
// topology, and then interpolates that attribute at the shared hits.
void embree_uv_eval(benchmark::State& state)
{
    const Cage& c = cage();
    RTCDevice device = rtcNewDevice(nullptr);
    RTCScene scene = rtcNewScene(device);
    RTCGeometry geometry = sds_embree_cage(device, c);
    const unsigned int corners = static_cast<unsigned int>(c.indices.size());
    // The second topology has to be declared before index buffer slot 1 can be filled. It shares
    // the face counts of topology 0, so it needs the same number of corners.
    rtcSetGeometryTopologyCount(geometry, 2);
    auto* uv_indices = static_cast<unsigned int*>(rtcSetNewGeometryBuffer(
        geometry, RTC_BUFFER_TYPE_INDEX, 1, RTC_FORMAT_UINT, sizeof(unsigned int), corners));
    std::copy(uvs().indices.begin(), uvs().indices.end(), uv_indices);
    rtcSetGeometryVertexAttributeCount(geometry, 1);
    const unsigned int uv_count = static_cast<unsigned int>(uvs().values.size());
    auto* uv_values = static_cast<float*>(rtcSetNewGeometryBuffer(
        geometry, RTC_BUFFER_TYPE_VERTEX_ATTRIBUTE, 0, RTC_FORMAT_FLOAT3, 4 * sizeof(float), uv_count));
    for (unsigned int v = 0; v < uv_count; ++v) {
        uv_values[4 * v] = uvs().values[v].x;
        uv_values[4 * v + 1] = uvs().values[v].y;
        uv_values[4 * v + 2] = uvs().values[v].z;
        uv_values[4 * v + 3] = 0.0f;
    }
    // Ties attribute 0 to topology 1. Otherwise it would be looked up through the position
    // indices, which know nothing of the seam copies.
    rtcSetGeometryVertexAttributeTopology(geometry, 0, 1);
    rtcSetGeometryTessellationRate(geometry, 1.0f);
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(scene, geometry);
    // The scene keeps its own reference after the attach, so the handle remains usable in the loop
    // until the scene is released.
    rtcReleaseGeometry(geometry);
    rtcCommitScene(scene);
    // Reading the error also clears it, so the check after the loop reports what happened since.
    // Once skipped, the timed loop runs no iterations.
    if (rtcGetDeviceError(device) != RTC_ERROR_NONE) state.SkipWithError("Embree refused the subdivision geometry");

    const std::vector<Hit>& h = hits();
    for (auto _ : state) {
        float sum = 0.0f;
        for (const Hit& hit : h) {
            float uvw[3], du[3], dv[3];
            // The final 3 is the number of floats per result; value and both derivatives are
            // computed in one call.
            rtcInterpolate1(geometry, hit.patch, hit.u, hit.v, RTC_BUFFER_TYPE_VERTEX_ATTRIBUTE, 0, uvw, du, dv, 3);
            sum += uvw[0] + uvw[1] + du[0] + dv[1];
        }
        benchmark::DoNotOptimize(sum);
    }
    if (rtcGetDeviceError(device) != RTC_ERROR_NONE) state.SkipWithError("Embree failed to interpolate");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * s_hits);
    state.SetLabel("flipped1000");
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
}

// These benchmarks take no arguments, so they are recorded under the bare function names that main
// looks up.
BENCHMARK(sds_patch_setup)->Unit(benchmark::kMillisecond);
BENCHMARK(osd_patch_setup)->Unit(benchmark::kMillisecond);
BENCHMARK(sds_patch_eval)->Unit(benchmark::kMillisecond);
BENCHMARK(osd_patch_eval)->Unit(benchmark::kMillisecond);
BENCHMARK(sds_uv_eval)->Unit(benchmark::kMillisecond);
BENCHMARK(embree_uv_eval)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("sds_patch");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The ratio names have no common prefix followed by a case, so no pairs are registered with
    // the reporter; the lines are printed here from its recorded times.
    const struct {
        const char* bench;
        const char* ours;
        const char* peer;
    } pairs[] = {{"sds_patch_setup", "sds_patch_setup", "osd_patch_setup"},
                 {"sds_patch_eval", "sds_patch_eval", "osd_patch_eval"},
                 {"sds_uv_eval", "sds_uv_eval", "embree_uv_eval"}};
    for (const auto& p : pairs) {
        const double ours = reporter.get_seconds(p.ours, bench_report::Measure::PER_ITERATION);
        const double peer = reporter.get_seconds(p.peer, bench_report::Measure::PER_ITERATION);
        // A pair is left out unless both times are positive, so the division never has a zero
        // below it.
        if (ours > 0.0 && peer > 0.0) std::printf("ratio %s/flipped1000 %.3f\n", p.bench, ours / peer);
    }
    benchmark::Shutdown();
    return 0;
}
