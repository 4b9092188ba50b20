// Ray traversals over the same triangles and rays, ours against Embree 3 in
// one run. Ours: a GasTree over the triangle boxes (fast binned SAH) whose
// leaf callback is a triangle test here that pushes its hits into the
// query's intersection map; Embree: a committed scene of the triangles
// (medium quality). Cases: nearest hits (ray_hit_nearest, one ray per
// query) against rtcIntersect1, first hits (ray_hit, no map) against
// rtcOccluded1, for coherent camera rays (1024 x 1024) and incoherent rays
// (random directions from the camera rays' hit points); and the packet
// kernel on 16-ray packets (4 x 4 pixel tiles) against the same rays
// through rtcIntersect1. Rays go through both in batches of 1024, filled
// inside the timed loop on both sides. The same nearest hits through a
// GasCompressedTree, and through a GasGridTree: its first image (grid
// build and the cells the camera rays reach) against Embree's commit and
// trace, its second image against Embree's trace. After the runs, the
// share of rays whose nearest triangle agrees is printed per case.
//
// The like-for-like peer of the nearest and first hits is Embree's tree
// over user geometry (one primitive per triangle, its bounds the same
// boxes) whose callbacks do exactly our leaf work: the same triangle test
// and the same intersection-map push, so only the trees and their walks
// differ. Its figures are the plain case names; the figures against
// Embree's own triangles stay as the end-to-end anchor (embree_triangles).
// Leaf callbacks per ray are counted on both sides, with the nodes our walk
// visits (a counting pass through the same kernel, untimed).

#include <embree3/rtcore.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_report/bench_rays.h"
#include "gas_bench_scenes.h"
#include "qd_accel_base/gas_compressed_tree.h"
#include "qd_accel_base/gas_grid_tree.h"
#include "qd_accel_base/gas_object.h"
#include "qd_accel_base/gas_tree.h"
#include "qd_accel_base/gas_tree_traversal.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_raytrace.h"

namespace gas_bench {
namespace {

constexpr unsigned IMAGE = 1024;
using bench_rays::BATCH;
using bench_rays::Ray;
using bench_rays::embree_ray;
using bench_rays::embree_ray_hit;
const CtxEval EVAL;

typedef std::vector<Ray> RaySet;

// Camera rays through a 1024^2 image, ordered in 4 x 4 tiles so that 16
// consecutive rays make one packet.
RaySet camera_rays()
{
    const float eye[3] = {0.3f, 0.4f, 3.2f};
    return bench_rays::camera_rays(IMAGE, eye, 0.45f, 0.3f, 4);
}

// Embree's own scene of the triangles.
struct EmbreeScene {
    explicit EmbreeScene(const Scene& s) : scene(embree_scene(s, RTC_BUILD_QUALITY_MEDIUM)) {}
    ~EmbreeScene() { rtcReleaseScene(scene); }
    EmbreeScene(const EmbreeScene&) = delete;
    EmbreeScene& operator=(const EmbreeScene&) = delete;

    // The nearest triangle, or -1, and the distance.
    int intersect(const Ray& ray, float& t) const { return bench_rays::embree_nearest(scene, ray, t); }
    bool occluded(const Ray& ray) const
    {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRay r = embree_ray(ray);
        rtcOccluded1(scene, &context, &r);
        return r.tfar < 0.0f;
    }

    RTCScene scene;
};

// Random directions from the points where camera rays hit, leaving the
// surface a little.
RaySet incoherent_rays(const RaySet& camera, const EmbreeScene& embree)
{
    return bench_rays::rays_from_hits(camera, 11, [&](const Ray& r, float& t) { return embree.intersect(r, t) >= 0; });
}

// Ours: the tree, and the triangle test behind its leaves.
struct OurScene {
    explicit OurScene(const Scene& s) : scene(s)
    {
        tree.create(s.boxes.data(), s.count(), nullptr);
        tree.set_leaf_raytrace_callbacks(&OurScene::leaf, &OurScene::leaf, this);
        compressed.create(s.boxes.data(), s.count(), nullptr);
        compressed.set_leaf_raytrace_callbacks(&OurScene::leaf, &OurScene::leaf, this);
        setup_grid(grid);
        grid.create(s.boxes.data(), s.count(), GRID_CELLS, nullptr);
    }

    // Cell trees are built on first use, over the boxes asked from here.
    void setup_grid(GasGridTree& g) const
    {
        g.set_leaf_bbox_callbacks(&OurScene::bboxes, const_cast<OurScene*>(this), true);
        g.set_leaf_raytrace_callbacks(&OurScene::leaf, &OurScene::leaf, const_cast<OurScene*>(this));
    }
    static void bboxes(void* user, const CtxEval&, const unsigned& count, const unsigned* ids, RUzuzBbox3<float>* out)
    {
        const OurScene& self = *static_cast<const OurScene*>(user);
        for (unsigned k = 0; k < count; ++k) out[k] = self.scene.boxes[ids[k]];
    }

    // The hit distance of the ray on triangle t, or a negative value.
    double hit(const RUzuzBasicRay& ray, const unsigned& t, double& u, double& v) const
    {
        const float* p0 = &scene.vertices[3 * scene.triangles[3 * t]];
        const float* p1 = &scene.vertices[3 * scene.triangles[3 * t + 1]];
        const float* p2 = &scene.vertices[3 * scene.triangles[3 * t + 2]];
        const RUzuzVec3<double> a(p0[0], p0[1], p0[2]);
        const RUzuzVec3<double> e1(p1[0] - a.x, p1[1] - a.y, p1[2] - a.z);
        const RUzuzVec3<double> e2(p2[0] - a.x, p2[1] - a.y, p2[2] - a.z);
        const RUzuzVec3<double>& d = ray.get_direction();
        const RUzuzVec3<double> p = d.cross(e2);
        const double det = e1.dot(p);
        if (det == 0.0) return -1.0;
        const double inv = 1.0 / det;
        const RUzuzVec3<double> s = ray.get_origin() - a;
        u = s.dot(p) * inv;
        if (u < 0.0 || u > 1.0) return -1.0;
        const RUzuzVec3<double> q = s.cross(e1);
        v = d.dot(q) * inv;
        if (v < 0.0 || u + v > 1.0) return -1.0;
        return e2.dot(q) * inv;
    }

    // The work of one leaf for one ray, on both sides of the comparison:
    // the triangle test and the push into the query's map.
    bool leaf_work(const unsigned& ray, const unsigned& triangle, const CtxEval& eval, GeometryRaytraceCtx& ctx) const
    {
        ++leaf_calls;
        double u = 0, v = 0;
        const double t = hit(ctx.get_local_ray(ray), triangle, u, v);
        if (t < 0.0) return false;
        if (!ctx.push_intersection(eval, ray, triangle, u, v, 0.0, t, 0.0, GeometryMediumDescriptor(), nullptr))
            return false;
        nearest[ray] = int(triangle);
        return true;
    }

    static void leaf(void* user, const unsigned& triangle, const CtxEval& eval, CtxShader&, GeometryRaytraceCtx& ctx)
    {
        const OurScene& self = *static_cast<const OurScene*>(user);
        const GeometryRaytraceData& data = *ctx.get_data();
        for (int32_t i = data.m_first_index; i <= data.m_last_index; ++i) self.leaf_work(unsigned(i), triangle, eval, ctx);
    }

    static constexpr unsigned GRID_CELLS = 256;
    const Scene& scene;
    GasTree tree;
    GasCompressedTree compressed;
    GasGridTree grid;  // its cells built by the second-image runs
    mutable int nearest[BATCH];
    mutable uint64_t leaf_calls = 0;
};

// The shared batch with a shading context of its own, its map taken off
// the data for first hits.
struct OurBatch : bench_rays::RayBatch {
    OurBatch()
    {
        data.get_ctx().m_shading_opacity = 1.0f;
        GasObject::create_ctx(shader);
    }
    ~OurBatch() { GasObject::destroy_ctx(shader); }

    // Rays [first, first + count) of the set, the query over all of them.
    void load(const RaySet& set, const size_t& first, const unsigned& count, const bool& with_map)
    {
        data.m_intersection_map = with_map ? &map : nullptr;
        RayBatch::load(set, first, count, 0);
        data.m_first_index = 0;
        data.m_last_index = int32_t(count) - 1;
    }
    GeometryRaytraceCtx& ctx() { return data.get_ctx(); }

    CtxShader shader{0, 0};
};

// Embree's tree over user geometry: one primitive per triangle with our
// boxes as its bounds, and callbacks that run our leaf work on the ray of
// our batch that Embree's ray stands for.
struct EmbreeUserScene {
    // What the callbacks reach through Embree's intersect context.
    struct Context {
        RTCIntersectContext embree;
        const OurScene* ours;
        OurBatch* batch;
        unsigned ray;
    };

    explicit EmbreeUserScene(const OurScene& ours) : scene(rtcNewScene(device()))
    {
        rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_MEDIUM);
        RTCGeometry g = rtcNewGeometry(device(), RTC_GEOMETRY_TYPE_USER);
        rtcSetGeometryBuildQuality(g, RTC_BUILD_QUALITY_MEDIUM);
        rtcSetGeometryUserPrimitiveCount(g, ours.scene.count());
        rtcSetGeometryUserData(g, const_cast<OurScene*>(&ours));
        rtcSetGeometryBoundsFunction(g, &EmbreeUserScene::bounds, nullptr);
        rtcSetGeometryIntersectFunction(g, &EmbreeUserScene::intersect);
        rtcSetGeometryOccludedFunction(g, &EmbreeUserScene::occluded);
        rtcCommitGeometry(g);
        rtcAttachGeometry(scene, g);
        rtcReleaseGeometry(g);
        rtcCommitScene(scene);
    }
    ~EmbreeUserScene() { rtcReleaseScene(scene); }
    EmbreeUserScene(const EmbreeUserScene&) = delete;
    EmbreeUserScene& operator=(const EmbreeUserScene&) = delete;

    static void bounds(const RTCBoundsFunctionArguments* args)
    {
        const OurScene& ours = *static_cast<const OurScene*>(args->geometryUserPtr);
        const RUzuzBbox3<float>& b = ours.scene.boxes[args->primID];
        RTCBounds& out = *args->bounds_o;
        out.lower_x = b.min.x, out.lower_y = b.min.y, out.lower_z = b.min.z;
        out.upper_x = b.max.x, out.upper_y = b.max.y, out.upper_z = b.max.z;
    }
    static void intersect(const RTCIntersectFunctionNArguments* args)
    {
        if (!args->valid[0]) return;
        Context& c = *reinterpret_cast<Context*>(args->context);
        GeometryRaytraceCtx& ctx = c.batch->ctx();
        if (!c.ours->leaf_work(c.ray, args->primID, EVAL, ctx)) return;
        // The nearest distance so far, rounded up: no nearer box is dropped.
        RTCRayHit& hit = *reinterpret_cast<RTCRayHit*>(args->rayhit);
        hit.ray.tfar = gas_traversal::round_up(ctx.get_tfar(c.ray));
        hit.hit.geomID = args->geomID;
        hit.hit.primID = args->primID;
    }
    static void occluded(const RTCOccludedFunctionNArguments* args)
    {
        if (!args->valid[0]) return;
        Context& c = *reinterpret_cast<Context*>(args->context);
        c.ours->leaf_work(c.ray, args->primID, EVAL, c.batch->ctx());
        if (c.batch->flags[c.ray] & GeometryRaytraceData::FLAG_HIT)
            reinterpret_cast<RTCRay*>(args->ray)->tfar = -std::numeric_limits<float>::infinity();
    }

    // The ray's nearest hit through the batch's map, as our nearest query.
    void intersect(const Ray& ray, Context& c) const
    {
        RTCRayHit hit = embree_ray_hit(ray);
        rtcIntersect1(scene, &c.embree, &hit);
    }
    void occluded(const Ray& ray, Context& c) const
    {
        RTCRay r = embree_ray(ray);
        rtcOccluded1(scene, &c.embree, &r);
    }

    RTCScene scene;
};

// Our nodes visited per ray: the same kernels walked through a view that
// counts the inner nodes it opens (untimed).
struct CountingView {
    static constexpr bool PACKED_NODES = true;
    const GasTree::Node* nodes;
    mutable uint64_t* opened;

    const float* halves(const unsigned& node) const { return reinterpret_cast<const float*>(&nodes[node]); }
    bool is_leaf(const unsigned& node) const { return nodes[node].is_leaf(); }
    unsigned first_child(const unsigned& node) const
    {
        ++*opened;
        return nodes[node].value;
    }
    unsigned leaf_number(const unsigned& node) const { return nodes[node].value; }
    void box(const unsigned& node, SimdF& min, SimdF& max) const
    {
        const float* half = reinterpret_cast<const float*>(&nodes[node]);
        min = SimdF::load(half) & SimdF::s_mask_xyz;
        max = SimdF::load(half + 4) & SimdF::s_mask_xyz;
    }
};

struct World {
    explicit World(const int& which)
        : scene(gas_bench::scene(which)),
          embree(scene),
          ours(scene),
          user(ours),
          camera(camera_rays()),
          incoherent(incoherent_rays(camera, embree))
    {}
    const RaySet& rays(const int& kind) const { return kind == 0 ? camera : incoherent; }

    const Scene& scene;
    EmbreeScene embree;
    OurScene ours;
    EmbreeUserScene user;
    RaySet camera, incoherent;
    std::vector<int> embree_nearest[2], user_nearest[2], ours_nearest[2], ours_packet, compressed_nearest[2],
        grid_nearest;
};

// Made on first use, so that a filtered run builds only what it needs.
std::unique_ptr<World>& world_slot(const int& which)
{
    static std::unique_ptr<World> worlds[2];
    return worlds[which];
}
World& world(const int& which)
{
    std::unique_ptr<World>& w = world_slot(which);
    if (!w) w = std::make_unique<World>(which);
    return *w;
}

OurBatch& batch()
{
    static OurBatch b;
    return b;
}

// Leaf callbacks per ray of each run, by run name.
std::map<std::string, double>& leaves_per_ray()
{
    static std::map<std::string, double> counts;
    return counts;
}
// Keyed "run/scene/rays" (packets: "run/scene").
void count_leaves(benchmark::State& state, const char* run, const World& w, const uint64_t& before,
                  const size_t& rays, const bool& two_args = true)
{
    const double per_ray = double(w.ours.leaf_calls - before) / (double(state.iterations()) * double(rays));
    state.counters["leaves_per_ray"] = per_ray;
    std::string key = run;
    key += '/';
    key += std::to_string(state.range(0));
    if (two_args) {
        key += '/';
        key += std::to_string(state.range(1));
    }
    leaves_per_ray()[key] = per_ray;
}

// One nearest query per ray through query(shader, ctx), in batches.
template <class Query>
void run_nearest(benchmark::State& state, World& w, const RaySet& set, std::vector<int>& out, const Query& query)
{
    OurBatch& b = batch();
    out.assign(set.size(), -1);
    for (size_t first = 0; first < set.size(); first += BATCH) {
        const unsigned count = unsigned(std::min<size_t>(BATCH, set.size() - first));
        b.load(set, first, count, true);
        std::fill(w.ours.nearest, w.ours.nearest + count, -1);
        for (unsigned i = 0; i < count; ++i) {
            b.data.m_first_index = b.data.m_last_index = int32_t(i);
            query(b.shader, b.ctx());
        }
        std::copy(w.ours.nearest, w.ours.nearest + count, out.begin() + first);
    }
    benchmark::DoNotOptimize(out.data());
    (void)state;
}

// Arguments: scene (0 sphere, 1 soup), rays (0 coherent, 1 incoherent).
void ours_nearest(benchmark::State& state)
{
    World& w = world(int(state.range(0)));
    const int kind = int(state.range(1));
    const RaySet& set = w.rays(kind);
    const uint64_t before = w.ours.leaf_calls;
    for (auto _ : state)
        run_nearest(state, w, set, w.ours_nearest[kind], [&](CtxShader& shader, GeometryRaytraceCtx& ctx) {
            w.ours.tree.ray_hit_nearest(EVAL, shader, ctx, true);
        });
    count_leaves(state, "ours_nearest", w, before, set.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(set.size()));
}

void ours_compressed_nearest(benchmark::State& state)
{
    World& w = world(int(state.range(0)));
    const int kind = int(state.range(1));
    const RaySet& set = w.rays(kind);
    const uint64_t before = w.ours.leaf_calls;
    for (auto _ : state)
        run_nearest(state, w, set, w.compressed_nearest[kind], [&](CtxShader& shader, GeometryRaytraceCtx& ctx) {
            w.ours.compressed.ray_hit_nearest(EVAL, shader, ctx);
        });
    count_leaves(state, "ours_compressed_nearest", w, before, set.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(set.size()));
}

// The first image of a grid: its build and the camera rays, which build
// every cell they reach.
void ours_grid_first_image(benchmark::State& state)
{
    World& w = world(int(state.range(0)));
    std::vector<int> out;
    for (auto _ : state) {
        GasGridTree grid;
        w.ours.setup_grid(grid);
        grid.create(w.scene.boxes.data(), w.scene.count(), OurScene::GRID_CELLS, nullptr);
        run_nearest(state, w, w.camera, out,
                    [&](CtxShader& shader, GeometryRaytraceCtx& ctx) { grid.ray_hit_nearest(EVAL, shader, ctx); });
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(w.camera.size()));
}

// Embree's first image: the scene commit and the camera rays.
void embree_first_image(benchmark::State& state)
{
    World& w = world(int(state.range(0)));
    std::vector<int> out(w.camera.size());
    for (auto _ : state) {
        const EmbreeScene embree(w.scene);
        for (size_t i = 0; i < w.camera.size(); ++i) {
            float t = 0.0f;
            out[i] = embree.intersect(w.camera[i], t);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(w.camera.size()));
}

// A second image: the cells the camera reaches are built.
void ours_grid_second_image(benchmark::State& state)
{
    World& w = world(int(state.range(0)));
    run_nearest(state, w, w.camera, w.grid_nearest,
                [&](CtxShader& shader, GeometryRaytraceCtx& ctx) { w.ours.grid.ray_hit_nearest(EVAL, shader, ctx); });
    for (auto _ : state)
        run_nearest(state, w, w.camera, w.grid_nearest, [&](CtxShader& shader, GeometryRaytraceCtx& ctx) {
            w.ours.grid.ray_hit_nearest(EVAL, shader, ctx);
        });
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(w.camera.size()));
}

void embree_nearest(benchmark::State& state)
{
    World& w = world(int(state.range(0)));
    const int kind = int(state.range(1));
    const RaySet& set = w.rays(kind);
    std::vector<int>& out = w.embree_nearest[kind];
    out.assign(set.size(), -1);
    for (auto _ : state) {
        for (size_t i = 0; i < set.size(); ++i) {
            float t = 0.0f;
            out[i] = w.embree.intersect(set[i], t);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(set.size()));
}

void ours_first(benchmark::State& state)
{
    World& w = world(int(state.range(0)));
    const RaySet& set = w.rays(int(state.range(1)));
    OurBatch& b = batch();
    size_t hits = 0;
    const uint64_t before = w.ours.leaf_calls;
    for (auto _ : state) {
        hits = 0;
        for (size_t first = 0; first < set.size(); first += BATCH) {
            const unsigned count = unsigned(std::min<size_t>(BATCH, set.size() - first));
            b.load(set, first, count, false);
            for (unsigned i = 0; i < count; ++i) {
                b.data.m_first_index = b.data.m_last_index = int32_t(i);
                w.ours.tree.ray_hit(EVAL, b.shader, b.ctx(), true);
                hits += b.flags[i] & 1;
            }
        }
    }
    benchmark::DoNotOptimize(hits);
    count_leaves(state, "ours_first", w, before, set.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(set.size()));
}

void embree_first(benchmark::State& state)
{
    World& w = world(int(state.range(0)));
    const RaySet& set = w.rays(int(state.range(1)));
    size_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const Ray& r : set) hits += w.embree.occluded(r);
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(set.size()));
}

// Coherent camera rays, 16 per query.
void ours_packet(benchmark::State& state)
{
    World& w = world(int(state.range(0)));
    const RaySet& set = w.camera;
    OurBatch& b = batch();
    w.ours_packet.assign(set.size(), -1);
    const uint64_t before = w.ours.leaf_calls;
    for (auto _ : state) {
        for (size_t first = 0; first < set.size(); first += BATCH) {
            const unsigned count = unsigned(std::min<size_t>(BATCH, set.size() - first));
            b.load(set, first, count, true);
            std::fill(w.ours.nearest, w.ours.nearest + count, -1);
            for (unsigned p = 0; p < count; p += 16) {
                b.data.m_first_index = int32_t(p);
                b.data.m_last_index = int32_t(std::min(p + 15, count - 1));
                w.ours.tree.ray_hit_nearest(EVAL, b.shader, b.ctx(), true);
            }
            std::copy(w.ours.nearest, w.ours.nearest + count, w.ours_packet.begin() + first);
        }
    }
    count_leaves(state, "ours_packet", w, before, set.size(), false);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(set.size()));
}

void embree_packet_rays(benchmark::State& state)
{
    World& w = world(int(state.range(0)));
    const RaySet& set = w.camera;
    std::vector<int> out(set.size());
    for (auto _ : state) {
        for (size_t i = 0; i < set.size(); ++i) {
            float t = 0.0f;
            out[i] = w.embree.intersect(set[i], t);
        }
    }
    benchmark::DoNotOptimize(out.data());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(set.size()));
}

// Embree's walk over the user geometry: the same batches, filled in the
// timed loop as ours are, one ray per query.
void embree_user_nearest(benchmark::State& state)
{
    World& w = world(int(state.range(0)));
    const int kind = int(state.range(1));
    const RaySet& set = w.rays(kind);
    OurBatch& b = batch();
    EmbreeUserScene::Context c;
    rtcInitIntersectContext(&c.embree);
    c.ours = &w.ours;
    c.batch = &b;
    std::vector<int>& out = w.user_nearest[kind];
    out.assign(set.size(), -1);
    const uint64_t before = w.ours.leaf_calls;
    for (auto _ : state) {
        for (size_t first = 0; first < set.size(); first += BATCH) {
            const unsigned count = unsigned(std::min<size_t>(BATCH, set.size() - first));
            b.load(set, first, count, true);
            std::fill(w.ours.nearest, w.ours.nearest + count, -1);
            for (unsigned i = 0; i < count; ++i) {
                b.data.m_first_index = b.data.m_last_index = int32_t(i);
                c.ray = i;
                w.user.intersect(set[first + i], c);
            }
            std::copy(w.ours.nearest, w.ours.nearest + count, out.begin() + first);
        }
    }
    count_leaves(state, "embree_user_nearest", w, before, set.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(set.size()));
}

void embree_user_first(benchmark::State& state)
{
    World& w = world(int(state.range(0)));
    const RaySet& set = w.rays(int(state.range(1)));
    OurBatch& b = batch();
    EmbreeUserScene::Context c;
    rtcInitIntersectContext(&c.embree);
    c.ours = &w.ours;
    c.batch = &b;
    size_t hits = 0;
    const uint64_t before = w.ours.leaf_calls;
    for (auto _ : state) {
        hits = 0;
        for (size_t first = 0; first < set.size(); first += BATCH) {
            const unsigned count = unsigned(std::min<size_t>(BATCH, set.size() - first));
            b.load(set, first, count, false);
            for (unsigned i = 0; i < count; ++i) {
                b.data.m_first_index = b.data.m_last_index = int32_t(i);
                c.ray = i;
                w.user.occluded(set[first + i], c);
                hits += b.flags[i] & 1;
            }
        }
    }
    benchmark::DoNotOptimize(hits);
    count_leaves(state, "embree_user_first", w, before, set.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(set.size()));
}

void register_all()
{
    for (const auto& f :
         {std::make_pair("ours_nearest", &ours_nearest), std::make_pair("embree_user_nearest", &embree_user_nearest),
          std::make_pair("embree_nearest", &embree_nearest), std::make_pair("ours_first", &ours_first),
          std::make_pair("embree_user_first", &embree_user_first), std::make_pair("embree_first", &embree_first)})
        benchmark::RegisterBenchmark(f.first, f.second)
            ->Args({0, 0})
            ->Args({0, 1})
            ->Args({1, 0})
            ->Args({1, 1})
            ->Iterations(2)
            ->Unit(benchmark::kMillisecond);
    for (const auto& f : {std::make_pair("ours_compressed_nearest", &ours_compressed_nearest)})
        benchmark::RegisterBenchmark(f.first, f.second)
            ->Args({0, 0})
            ->Args({0, 1})
            ->Args({1, 0})
            ->Args({1, 1})
            ->Iterations(2)
            ->Unit(benchmark::kMillisecond);
    for (const auto& f :
         {std::make_pair("ours_packet", &ours_packet), std::make_pair("embree_packet_rays", &embree_packet_rays),
          std::make_pair("ours_grid_first_image", &ours_grid_first_image),
          std::make_pair("embree_first_image", &embree_first_image),
          std::make_pair("ours_grid_second_image", &ours_grid_second_image)})
        benchmark::RegisterBenchmark(f.first, f.second)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);
}

const char* scene_name(const int& which) { return which == 0 ? "sphere_1m" : "soup_100k"; }
const char* rays_name(const int& kind) { return kind == 0 ? "coherent" : "incoherent"; }

double share(const std::vector<int>& a, const std::vector<int>& b)
{
    if (a.empty() || a.size() != b.size()) return 0.0;
    size_t same = 0;
    for (size_t i = 0; i < a.size(); ++i) same += a[i] == b[i];
    return double(same) / double(a.size());
}

}  // namespace

void add_traversal_pairs(bench_report::RatioReporter& reporter)
{
    register_all();
    for (int s = 0; s < 2; ++s) {
        for (int k = 0; k < 2; ++k) {
            // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on chained '+' at -O3.
            std::string args = "/";
            args += std::to_string(s);
            args += '/';
            args += std::to_string(k);
            const std::string name = std::string(scene_name(s)) + "/" + rays_name(k);
            // Against Embree's walk doing our leaf work, then against its
            // own triangles end to end.
            reporter.add_pair("nearest/" + name, "ours_nearest" + args, "embree_user_nearest" + args);
            reporter.add_pair("first/" + name, "ours_first" + args, "embree_user_first" + args);
            reporter.add_pair("compressed_nearest/" + name, "ours_compressed_nearest" + args,
                              "embree_user_nearest" + args);
            reporter.add_pair("nearest/" + name + "/embree_triangles", "ours_nearest" + args, "embree_nearest" + args);
            reporter.add_pair("first/" + name + "/embree_triangles", "ours_first" + args, "embree_first" + args);
            reporter.add_pair("compressed_nearest/" + name + "/embree_triangles", "ours_compressed_nearest" + args,
                              "embree_nearest" + args);
            // The compressed tree against the plain one.
            reporter.add_pair("compressed_nearest/" + name + "/gas_tree", "ours_compressed_nearest" + args,
                              "ours_nearest" + args);
        }
        std::string arg = "/";
        arg += std::to_string(s);
        const std::string coherent = arg + "/0";
        reporter.add_pair(std::string("packet16/") + scene_name(s) + "/coherent", "ours_packet" + arg,
                          "embree_user_nearest" + coherent);
        reporter.add_pair(std::string("packet16/") + scene_name(s) + "/coherent/embree_triangles", "ours_packet" + arg,
                          "embree_packet_rays" + arg);
        // Packets against our own single rays on the same camera rays.
        reporter.add_pair(std::string("packet16/") + scene_name(s) + "/coherent/single_rays", "ours_packet" + arg,
                          "ours_nearest" + coherent);
        reporter.add_pair(std::string("grid_first_image/") + scene_name(s) + "/coherent", "ours_grid_first_image" + arg,
                          "embree_first_image" + arg);
        reporter.add_pair(std::string("grid_second_image/") + scene_name(s) + "/coherent",
                          "ours_grid_second_image" + arg, "embree_nearest" + arg + "/0");
    }
}

// Our inner nodes opened per ray, single rays through the same kernels as
// the timed runs, untimed.
double nodes_per_ray(World& w, const RaySet& set, const bool& nearest_hits)
{
    OurBatch& b = batch();
    const GasTree& tree = w.ours.tree;
    uint64_t opened = 0;
    const CountingView view{tree.get_nodes(), &opened};
    GasTreeCtx tc;
    tc.reserve_stack(2 * tree.get_depth());
    for (size_t first = 0; first < set.size(); first += BATCH) {
        const unsigned count = unsigned(std::min<size_t>(BATCH, set.size() - first));
        b.load(set, first, count, nearest_hits);
        for (unsigned i = 0; i < count; ++i) {
            b.data.m_first_index = b.data.m_last_index = int32_t(i);
            GeometryRaytraceCtx& ctx = b.ctx();
            const auto leaf = [&](const unsigned& number) { w.ours.leaf_work(i, number, EVAL, ctx); };
            if (nearest_hits)
                gas_traversal::nearest(view, &view, tree.get_leaf_count(), tc, ctx, i, leaf);
            else
                gas_traversal::all_hits<false>(view, &view, tree.get_leaf_count(), tc, ctx, i, leaf);
        }
    }
    return double(opened) / double(set.size());
}

void print_leaves(const char* what, const std::string& ours, const std::string& peer)
{
    const auto& counts = leaves_per_ray();
    const auto a = counts.find(ours), b = counts.find(peer);
    if (a == counts.end() || b == counts.end() || b->second <= 0.0) return;
    std::printf("leaves per ray %s: ours %.3f, embree_user %.3f, ratio %.3f\n", what, a->second, b->second,
                a->second / b->second);
}

void print_agreement()
{
    for (int s = 0; s < 2; ++s) {
        World* w = world_slot(s).get();
        if (!w) continue;  // its cases did not run
        for (int k = 0; k < 2; ++k) {
            const std::string args = "/" + std::to_string(s) + "/" + std::to_string(k);
            const std::string name = std::string(scene_name(s)) + "/" + rays_name(k);
            print_leaves(("nearest/" + name).c_str(), "ours_nearest" + args, "embree_user_nearest" + args);
            print_leaves(("first/" + name).c_str(), "ours_first" + args, "embree_user_first" + args);
            print_leaves(("compressed_nearest/" + name).c_str(), "ours_compressed_nearest" + args,
                         "embree_user_nearest" + args);
            if (k == 0)
                print_leaves(("packet16/" + name).c_str(), "ours_packet/" + std::to_string(s),
                             "embree_user_nearest" + args);
            if (!w->ours_nearest[k].empty() || !w->user_nearest[k].empty())
                std::printf("nodes per ray %s: nearest %.3f, first %.3f\n", name.c_str(),
                            nodes_per_ray(*w, w->rays(k), true), nodes_per_ray(*w, w->rays(k), false));
            if (!w->ours_nearest[k].empty() && !w->user_nearest[k].empty())
                std::printf("agree nearest/%s/embree_user %.6f\n", name.c_str(),
                            share(w->ours_nearest[k], w->user_nearest[k]));
        }
        for (int k = 0; k < 2; ++k) {
            if (w->ours_nearest[k].empty() || w->embree_nearest[k].empty()) continue;
            std::printf("agree nearest/%s/%s %.6f\n", scene_name(s), rays_name(k),
                        share(w->ours_nearest[k], w->embree_nearest[k]));
        }
        for (int k = 0; k < 2; ++k)
            if (!w->compressed_nearest[k].empty() && !w->embree_nearest[k].empty())
                std::printf("agree compressed_nearest/%s/%s %.6f\n", scene_name(s), rays_name(k),
                            share(w->compressed_nearest[k], w->embree_nearest[k]));
        if (!w->grid_nearest.empty() && !w->embree_nearest[0].empty())
            std::printf("agree grid_second_image/%s/coherent %.6f\n", scene_name(s),
                        share(w->grid_nearest, w->embree_nearest[0]));
        if (!w->ours_packet.empty() && !w->embree_nearest[0].empty())
            std::printf("agree packet16/%s/coherent %.6f\n", scene_name(s),
                        share(w->ours_packet, w->embree_nearest[0]));
    }
}

}  // namespace gas_bench
