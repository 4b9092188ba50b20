// The tessellation against Embree 3 in one run, on a torus cage of 100 x 100
// quads (10^4 faces, closed, every vertex of valence four).
// - tess_build/level<L>: TessellationMeshBase::set and
//   TessellationMeshGeometry::set over the cage's subdivision geometry (made
//   once, untimed) on the calling thread, against a new Embree scene of the
//   cage as RTC_GEOMETRY_TYPE_SUBDIVISION at 2^L segments per edge committed
//   with rtcCommitScene on a one-thread device (scene made, committed and
//   released per iteration).
// - tess_trace/<mode>/<rays>: nearest hits on the level-2 tessellation
//   through a GasTree over its quads' boxes whose leaf callback is
//   TessellationMeshGeometry::intersect_primitive (mode 1: edge functions,
//   mode 0: Moller-Trumbore), one ray per query, against rtcIntersect1 on
//   the cage's subdivision scene at 4 segments per edge. Rays: 1024 x 1024
//   camera rays, and as many random directions from where they meet the
//   torus.
// A first untimed pass prints, per ray set, the share of rays that both hit
// and the mean distance gap between the two hits over those rays.
//
//     ratio tess_build/level<L>             ours / Embree's commit
//     ratio tess_trace/mode<m>/<rays>       ours / rtcIntersect1
//     both tess_trace/mode<m>/<rays> <share of rays hit by both>
//     gap tess_trace/mode<m>/<rays> <mean |t_ours - t_embree|>
// Embree is a benchmark peer only.

#include <embree3/rtcore.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_report/bench_rays.h"
#include "bench_report/bench_report.h"
#include "bench_report/bench_torus.h"
#include "qd_accel_base/gas_object.h"
#include "qd_accel_base/gas_tree.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_modules/ctx_eval.h"
#include "qd_subdiv/sds_mesh_base.h"
#include "qd_subdiv/sds_mesh_geometry.h"
#include "qd_tessellate/tess_mesh_base.h"
#include "qd_tessellate/tess_mesh_geometry.h"

namespace {

using bench_rays::BATCH;
using bench_rays::Ray;
constexpr unsigned IMAGE = 1024;
constexpr unsigned TRACE_LEVEL = 2;
const CtxEval EVAL;

typedef RUzuzVec3<float> F3;

template <class T>
CoreBasicArray<T> view(std::vector<T>& items)
{
    return CoreBasicArray<T>(items.data(), static_cast<unsigned int>(items.size()));
}

RTCDevice device(const bool& one_thread)
{
    static RTCDevice all = rtcNewDevice(nullptr);
    static RTCDevice one = rtcNewDevice("threads=1");
    return one_thread ? one : all;
}

// The torus cage and its subdivision geometry.
struct Cage {
    Cage()
    {
        bench_torus::torus_cage(positions, indices);
        counts.assign(indices.size() / 4, 4);
        groups.assign(counts.size(), 0);
        std::vector<CoreString> names{CoreString("default")};
        mesh.set(unsigned(positions.size()), view(indices), view(counts), view(groups), view(names), nullptr);
        CoreArray<F3> points(unsigned(positions.size()));
        for (unsigned i = 0; i < points.get_count(); ++i) points[i] = positions[i];
        sds.set(mesh, points, CoreArray<F3>(), SdsMeshGeometry::INTERPOLATION_SMOOTH, nullptr);
    }

    std::vector<F3> positions;
    std::vector<uint32_t> counts, indices, groups;
    SdsMeshBase mesh;
    SdsMeshGeometry sds;
};
const Cage& cage()
{
    static const Cage c;
    return c;
}

// The cage as Embree's subdivision geometry at a number of segments.
RTCScene embree_scene(const bool& one_thread, const float& segments, std::vector<float>& vertices)
{
    const Cage& c = cage();
    return bench_torus::embree_scene(device(one_thread), RTC_GEOMETRY_TYPE_SUBDIVISION, [&](RTCGeometry g) {
        bench_torus::set_subdivision(g, c.positions, c.counts, c.indices, segments, vertices);
    });
}

void ours_build(benchmark::State& state)
{
    const unsigned level = unsigned(state.range(0));
    const Cage& c = cage();
    for (auto _ : state) {
        TessellationMeshBase base;
        base.set(c.mesh, level, nullptr);
        TessellationMeshGeometry geometry;
        geometry.set(base, c.sds, nullptr);
        benchmark::DoNotOptimize(geometry.get_bbox());
    }
}

void embree_build(benchmark::State& state)
{
    const float segments = float(1u << unsigned(state.range(0)));
    std::vector<float> vertices;
    for (auto _ : state) {
        RTCScene scene = embree_scene(true, segments, vertices);
        benchmark::DoNotOptimize(scene);
        rtcReleaseScene(scene);
    }
}

// The level-2 tessellation and the tree over its quads.
struct Traced {
    Traced()
    {
        base.set(cage().mesh, TRACE_LEVEL, nullptr);
        geometry.set(base, cage().sds, nullptr);
        std::vector<RUzuzBbox3<double>> boxes(geometry.get_primitive_count());
        for (unsigned p = 0; p < boxes.size(); ++p) geometry.compute_primitive_bbox(EVAL, p, boxes[p]);
        CoreArray<RUzuzBbox3<double>> array(unsigned(boxes.size()));
        for (unsigned p = 0; p < boxes.size(); ++p) array[p] = boxes[p];
        tree.create(array, nullptr);
        tree.set_leaf_raytrace_callbacks(&Traced::leaf, &Traced::leaf, this);
        peer = embree_scene(false, float(1u << TRACE_LEVEL), vertices);
    }
    ~Traced() { rtcReleaseScene(peer); }
    Traced(const Traced&) = delete;
    Traced& operator=(const Traced&) = delete;

    static void leaf(void* user, const unsigned& primitive, const CtxEval& eval, CtxShader&, GeometryRaytraceCtx& ctx)
    {
        static_cast<const Traced*>(user)->geometry.intersect_primitive(eval, primitive, ctx);
    }

    TessellationMeshBase base;
    TessellationMeshGeometry geometry;
    GasTree tree;
    std::vector<float> vertices;
    RTCScene peer;
};
Traced& traced()
{
    static Traced t;
    return t;
}

const std::vector<Ray>& rays(const int& which)
{
    static const float eye[3] = {0.3f, 0.4f, 4.0f};
    static const std::vector<Ray> camera = bench_rays::camera_rays(IMAGE, eye, 0.4f, 0.25f);
    static const std::vector<Ray> random = bench_rays::rays_from_hits(
        camera, 73, [](const Ray& r, float& t) { return bench_rays::embree_nearest(traced().peer, r, t) >= 0; });
    return which == 0 ? camera : random;
}

struct OurBatch : bench_rays::RayBatch {
    OurBatch()
    {
        data.get_ctx().m_shading_opacity = 1.0f;
        GasObject::create_ctx(shader);
    }
    ~OurBatch() { GasObject::destroy_ctx(shader); }
    void nearest(const unsigned& count)
    {
        for (unsigned i = 0; i < count; ++i) traced().tree.ray_hit_nearest(EVAL, shader, ray(i), false);
    }
    // The distance of ray i's nearest hit, or a negative value.
    double distance(const unsigned& i) const
    {
        const GeometryIntersection* first = map.get_path(i).m_first;
        return first ? first->m_t : -1.0;
    }

    CtxShader shader{0, 0};
};
OurBatch& batch()
{
    static OurBatch b;
    return b;
}

const char* const RAY_NAMES[2] = {"camera", "random"};

struct Agreement {
    double both = 0.0, gap = 0.0;
};
std::map<std::string, Agreement>& agreement()
{
    static std::map<std::string, Agreement> shares;
    return shares;
}

void ours_trace(benchmark::State& state)
{
    const unsigned mode = unsigned(state.range(0));
    const int which = int(state.range(1));
    const std::vector<Ray>& set = rays(which);
    OurBatch& b = batch();
    const std::string name = "mode" + std::to_string(mode) + "/" + RAY_NAMES[which];
    if (!agreement().count(name)) {
        size_t both = 0;
        double gap = 0.0;
        for (size_t first = 0; first < set.size(); first += BATCH) {
            const unsigned count = unsigned(std::min<size_t>(BATCH, set.size() - first));
            b.load(set, first, count, mode);
            b.nearest(count);
            for (unsigned i = 0; i < count; ++i) {
                float t = 0.0f;
                const bool peer = bench_rays::embree_nearest(traced().peer, set[first + i], t) >= 0;
                if (!peer || b.primitive(i) < 0) continue;
                ++both;
                gap += std::fabs(b.distance(i) - double(t));
            }
        }
        agreement()[name] = Agreement{double(both) / double(set.size()), both ? gap / double(both) : 0.0};
    }
    for (auto _ : state) {
        for (size_t first = 0; first < set.size(); first += BATCH) {
            const unsigned count = unsigned(std::min<size_t>(BATCH, set.size() - first));
            b.load(set, first, count, mode);
            b.nearest(count);
            benchmark::DoNotOptimize(b.primitive(0));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(set.size()));
}

void embree_trace(benchmark::State& state)
{
    const std::vector<Ray>& set = rays(int(state.range(0)));
    const RTCScene scene = traced().peer;
    static std::vector<RTCRayHit> hits(BATCH);
    for (auto _ : state) {
        for (size_t first = 0; first < set.size(); first += BATCH) {
            const unsigned count = unsigned(std::min<size_t>(BATCH, set.size() - first));
            for (unsigned i = 0; i < count; ++i) hits[i] = bench_rays::embree_ray_hit(set[first + i]);
            RTCIntersectContext context;
            rtcInitIntersectContext(&context);
            for (unsigned i = 0; i < count; ++i) rtcIntersect1(scene, &context, &hits[i]);
            benchmark::DoNotOptimize(hits[0].hit.primID);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(set.size()));
}

BENCHMARK(ours_build)->DenseRange(1, 4)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(embree_build)->DenseRange(1, 4)->Unit(benchmark::kMillisecond)->Iterations(5);
// Intersection mode, rays (0 camera, 1 random).
BENCHMARK(ours_trace)->ArgsProduct({{1, 0}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(embree_trace)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    // One run; the trace ratios are printed under their own name from the
    // same measurements.
    bench_report::RatioReporter reporter("tess_build");
    for (int level = 1; level <= 4; ++level)
        reporter.add_pair("level" + std::to_string(level), "ours_build/" + std::to_string(level),
                          "embree_build/" + std::to_string(level));
    const int result = reporter.run(argc, argv);
    for (const int mode : {1, 0})
        for (int r = 0; r < 2; ++r) {
            const double ours = reporter.get_seconds("ours_trace/" + std::to_string(mode) + "/" + std::to_string(r),
                                                     bench_report::Measure::PER_ITERATION);
            const double peer =
                reporter.get_seconds("embree_trace/" + std::to_string(r), bench_report::Measure::PER_ITERATION);
            if (ours > 0.0 && peer > 0.0)
                std::printf("ratio tess_trace/mode%d/%s %.3f\n", mode, RAY_NAMES[r], ours / peer);
        }
    for (const auto& [name, a] : agreement()) {
        std::printf("both tess_trace/%s %.5f\n", name.c_str(), a.both);
        std::printf("gap tess_trace/%s %.3g\n", name.c_str(), a.gap);
    }
    rtcReleaseDevice(device(true));
    rtcReleaseDevice(device(false));
    return result;
}
