#pragma once
// Test support for the tree queries: adversarial boxes and rays, a ray
// batch over a real intersection map, a shading context with its scratch
// chains, leaf callbacks whose items are the leaf boxes themselves, and the
// brute-force answers the trees must agree with. Any tree form that keeps
// the leaf-callback protocol can be checked with it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <random>
#include <vector>

#include "qd_accel_base/gas_object.h"
#include "qd_accel_base/gas_tree_ctx.h"
#include "qd_base/core_pool.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_custom_data.h"
#include "qd_geom/geometry_intersection_map.h"
#include "qd_geom/geometry_intersection_pool.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_math/ruzuz_kernel_isa.h"
#include "qd_modules/ctx_eval.h"

inline const CtxEval ORACLE_EVAL;

struct OracleRay {
    RUzuzVec3<double> origin;
    RUzuzVec3<double> direction;
    double tnear = 0.0;
    double tfar = 1e308;
};

// The closed box against the ray's segment [tnear, tfar], in double. A ray
// lying in a face plane (0 x infinity) is held by that slab. entry is where
// the segment enters (tnear when it starts inside).
inline bool oracle_meets(const OracleRay& ray, const RUzuzBbox3<float>& box, double& entry)
{
    double lo = ray.tnear, hi = ray.tfar;
    for (unsigned a = 0; a < 3; ++a) {
        const double inv = 1.0 / ray.direction[a];
        const double t0 = (double(box.min[a]) - ray.origin[a]) * inv;
        const double t1 = (double(box.max[a]) - ray.origin[a]) * inv;
        if (t0 != t0 || t1 != t1) continue;
        lo = std::max(lo, std::min(t0, t1));
        hi = std::min(hi, std::max(t0, t1));
    }
    entry = lo;
    return lo <= hi;
}

// Random boxes mixed with flat ones, ones far from the origin, and runs of
// boxes that touch face to face.
inline std::vector<RUzuzBbox3<float>> oracle_boxes(const unsigned& count, const unsigned& seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<RUzuzBbox3<float>> boxes;
    boxes.reserve(count);
    while (boxes.size() < count) {
        const unsigned kind = boxes.size() % 10;
        const float offset = kind == 7 ? 2e5f : 0.0f;
        RUzuzVec3<float> lo, hi;
        for (unsigned a = 0; a < 3; ++a) {
            lo[a] = offset + 100.0f * unit(rng);
            hi[a] = lo[a] + 3.0f * std::fabs(unit(rng));
        }
        if (kind == 3) hi[boxes.size() % 3] = lo[boxes.size() % 3];  // flat
        if (kind == 5 && !boxes.empty()) {
            // Touching the previous box on its +x face.
            const RUzuzBbox3<float>& prev = boxes.back();
            lo = prev.min;
            hi = prev.max;
            const float w = hi.x - lo.x;
            lo.x = prev.max.x;
            hi.x = prev.max.x + (w > 0 ? w : 1.0f);
        }
        boxes.emplace_back(lo, hi);
    }
    return boxes;
}

// Rays aimed at the boxes: through corners and along edges and faces,
// axis-parallel, starting inside, with tnear or tfar exactly at the box,
// and random rays that may miss everything.
inline std::vector<OracleRay> oracle_rays(const std::vector<RUzuzBbox3<float>>& boxes, const unsigned& count,
                                          const unsigned& seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<size_t> pick(0, boxes.size() - 1);
    std::vector<OracleRay> rays(count);
    for (unsigned i = 0; i < count; ++i) {
        OracleRay& r = rays[i];
        const RUzuzBbox3<float>& b = boxes[pick(rng)];
        RUzuzVec3<double> p;
        for (unsigned a = 0; a < 3; ++a) p[a] = b.min[a] + (0.5 + 0.5 * unit(rng)) * (double(b.max[a]) - b.min[a]);
        const unsigned kind = i % 8;
        if (kind == 0)
            for (unsigned a = 0; a < 3; ++a) p[a] = unit(rng) < 0 ? b.min[a] : b.max[a];  // a corner
        if (kind == 1) p[0] = b.min[0], p[1] = b.max[1];                                  // an edge
        const double scale = 40.0 * (1.0 + std::fabs(unit(rng)));
        for (unsigned a = 0; a < 3; ++a) r.origin[a] = p[a] + scale * unit(rng);
        if (kind == 2) r.origin[i % 3] = p[i % 3];  // along a face plane or axis-parallel
        if (kind == 3) {
            // Axis-parallel through the box.
            r.origin = p;
            r.origin[i % 3] -= scale;
        }
        for (unsigned a = 0; a < 3; ++a) r.direction[a] = p[a] - r.origin[a];
        switch (i % 5) {
            case 0:
                r.tnear = 0.0, r.tfar = 1.0;
                break;  // ends on the point
            case 1:
                r.tnear = 1.0, r.tfar = 1e308;
                break;  // starts on the point
            case 2:
                r.tnear = 0.0, r.tfar = 1e308;
                break;
            case 3:
                r.tnear = -0.5, r.tfar = 2.0;
                break;
            default:
                r.tnear = 0.9999, r.tfar = 1.5;
                break;  // starts inside or just before
        }
        if (kind == 7) {
            for (unsigned a = 0; a < 3; ++a) r.direction[a] = unit(rng);
            r.tnear = 0.0;
            r.tfar = 300.0 * std::fabs(unit(rng));
        }
    }
    return rays;
}

// Oracle rays where every fifth breaks one condition of closed slabs (a
// walk's tests leave out opening undefined ones, 0 x infinity, only where
// none can occur): a direction component whose float inverse is infinite,
// one whose float inverse is 0, an origin beyond the float range, a ray
// lying in the lowest face plane of the boxes across a box on it.
inline std::vector<OracleRay> oracle_slab_edge_rays(const std::vector<RUzuzBbox3<float>>& boxes,
                                                    const unsigned& count, const unsigned& seed)
{
    std::vector<OracleRay> rays = oracle_rays(boxes, count, seed);
    unsigned lowest[3] = {0, 0, 0};
    for (unsigned k = 0; k < boxes.size(); ++k)
        for (unsigned a = 0; a < 3; ++a)
            if (boxes[k].min[a] < boxes[lowest[a]].min[a]) lowest[a] = k;
    for (unsigned i = 0; i < rays.size(); ++i) {
        OracleRay& r = rays[i];
        const unsigned a = i % 3;
        switch (i % 5) {
            case 0: r.direction[a] = 1e-50; break;
            case 1: r.direction[a] = r.direction[a] < 0 ? -1e50 : 1e50; break;
            case 2: r.origin[a] = r.origin[a] < 0 ? -1e39 : 1e39; break;
            case 3: {
                const RUzuzBbox3<float>& b = boxes[lowest[a]];
                for (unsigned c = 0; c < 3; ++c) {
                    const double centre = 0.5 * (double(b.min[c]) + double(b.max[c]));
                    r.origin[c] = centre - (c == a ? 0.0 : 50.0 + double(i % 7));
                    r.direction[c] = centre - r.origin[c];
                }
                r.origin[a] = b.min[a];
                r.direction[a] = 0.0;
                break;
            }
            default: break;
        }
    }
    return rays;
}

// A shading context with its scratch chains for the life of the fixture.
struct OracleShader {
    OracleShader() { GasObject::create_ctx(shader); }
    ~OracleShader() { GasObject::destroy_ctx(shader); }
    CtxShader shader{0, 0};
};

// A query over the rays with an intersection map that keeps the nearest
// opaque hit of each ray; the rays are their own local rays.
struct OracleBatch {
    explicit OracleBatch(const std::vector<OracleRay>& source, const RUzuzRay::Type& type = RUzuzRay::TYPE_CAMERA)
        : records(256),
          matrices(64),
          map(records, matrices, custom_data),
          count(unsigned(source.size())),
          rays(source),
          world(count),
          local(count),
          tnear(count),
          tfar(count),
          flags(count, 0),
          seeds(count, 0),
          ids(count, 0),
          motion(count)
    {
        for (unsigned i = 0; i < count; ++i) {
            world[i] = RUzuzRay(source[i].origin, source[i].direction);
            world[i].set_type(type);
            local[i] = RUzuzBasicRay(source[i].origin, source[i].direction);
            tnear[i] = source[i].tnear;
            tfar[i] = source[i].tfar;
        }
        desc.scene_objects.set_count(1);
        data.m_world_rays = world.data();
        data.m_tnear = tnear.data();
        data.m_tfar = tfar.data();
        data.m_flags = flags.data();
        data.m_seeds = seeds.data();
        data.m_ids = ids.data();
        data.m_ray_count = count;
        set_range(0, int32_t(count) - 1);
        map.set_limits(1, 1e-6f);
        map.init(count, tfar.data());
        data.m_intersection_map = &map;
        GeometryRaytraceCtx& c = data.get_ctx();
        c.m_object_desc = &desc;
        c.m_local_rays = local.data();
        c.m_motion_samples = motion.data();
        c.m_shading_opacity = 1.0f;
        c.m_tnear_bound = -1e308;  // negative near distances stay as given
    }
    GeometryRaytraceCtx& ctx() { return data.get_ctx(); }
    void set_range(const int32_t& first, const int32_t& last)
    {
        data.m_first_index = first;
        data.m_last_index = last;
    }
    // Forgets every hit and flag.
    void reset()
    {
        map.init(count, tfar.data());
        std::fill(flags.begin(), flags.end(), 0);
    }
    double nearest(const unsigned& ray) const { return map.get_path(ray).m_tfar; }

    GeometryIntersectionPool records;
    CorePool<RUzuzMatrix4x4<double>> matrices;
    GeometryCustomDataPool custom_data;
    GeometryIntersectionMap map;
    GeometryObjectDescriptor desc;
    unsigned count;
    std::vector<OracleRay> rays;
    std::vector<RUzuzRay> world;
    std::vector<RUzuzBasicRay> local;
    std::vector<double> tnear, tfar;
    std::vector<uint64_t> flags;
    std::vector<uint32_t> seeds, ids;
    std::vector<GeometryMotionBlurSample> motion;
    GeometryRaytraceData data;
};

// The items behind the leaves: the leaf value names its box. The callbacks
// note every (ray, leaf) they are called for over the context's range and,
// when hits are wanted, push a hit where the ray enters the box.
struct OracleItems {
    explicit OracleItems(const std::vector<RUzuzBbox3<float>>& item_boxes, const unsigned& ray_count)
        : boxes(item_boxes), visited(ray_count)
    {}
    void clear()
    {
        for (auto& v : visited) v.clear();
        calls = 0;
    }
    // Marks the leaf for each ray of the range; pushes its hit when asked.
    void visit(const unsigned& leaf, GeometryRaytraceCtx& ctx, const RUzuzBbox3<float>& box)
    {
        ++calls;
        const GeometryRaytraceData& data = *ctx.get_data();
        for (int32_t i = data.m_first_index; i <= data.m_last_index; ++i) {
            const unsigned ray = unsigned(i);
            visited[ray].push_back(leaf);
            OracleRay r;
            const RUzuzBasicRay& local = ctx.get_local_ray(ray);
            r.origin = local.get_origin();
            r.direction = local.get_direction();
            r.tnear = ctx.get_tnear(ray);
            r.tfar = data.m_tfar[ray];
            double t = 0;
            if (push_hits && oracle_meets(r, box, t))
                ctx.push_intersection(ORACLE_EVAL, ray, leaf, 0.0, 0.0, 0.0, t, 0.0, GeometryMediumDescriptor(),
                                      nullptr);
        }
    }
    static void callback(void* user, const unsigned& leaf, const CtxEval&, CtxShader&, GeometryRaytraceCtx& ctx)
    {
        OracleItems& items = *static_cast<OracleItems*>(user);
        items.visit(leaf, ctx, items.boxes[leaf]);
    }
    bool visited_leaf(const unsigned& ray, const unsigned& leaf) const
    {
        return std::find(visited[ray].begin(), visited[ray].end(), leaf) != visited[ray].end();
    }

    std::vector<RUzuzBbox3<float>> boxes;
    std::vector<std::vector<unsigned>> visited;
    bool push_hits = false;
    unsigned calls = 0;
};

// The leaves a ray's segment must reach, and its nearest entry (1e308 for none).
inline std::vector<unsigned> oracle_reached(const OracleRay& ray, const std::vector<RUzuzBbox3<float>>& boxes,
                                            double& nearest)
{
    std::vector<unsigned> out;
    nearest = ray.tfar;
    for (unsigned k = 0; k < boxes.size(); ++k) {
        double t = 0;
        if (oracle_meets(ray, boxes[k], t)) {
            out.push_back(k);
            if (t < nearest && t >= ray.tnear) nearest = t;
        }
    }
    return out;
}

// Every leaf a ray's segment meets was visited for it.
inline void expect_reaches(const OracleItems& items, const OracleBatch& batch,
                           const std::vector<RUzuzBbox3<float>>& boxes, const char* what)
{
    unsigned missed = 0;
    for (unsigned i = 0; i < batch.count && missed < 5; ++i) {
        double nearest = 0;
        for (const unsigned leaf : oracle_reached(batch.rays[i], boxes, nearest)) {
            if (!items.visited_leaf(i, leaf)) {
                const OracleRay& r = batch.rays[i];
                const RUzuzBbox3<float>& b = boxes[leaf];
                ADD_FAILURE() << what << ": ray " << i << " never reached leaf " << leaf << std::setprecision(17)
                              << " o " << r.origin.x << " " << r.origin.y << " " << r.origin.z << " d " << r.direction.x
                              << " " << r.direction.y << " " << r.direction.z << " t " << r.tnear << " " << r.tfar
                              << " box " << b.min.x << " " << b.min.y << " " << b.min.z << " " << b.max.x << " "
                              << b.max.y << " " << b.max.z;
                ++missed;
            }
        }
    }
}

inline void expect_nearest(const OracleBatch& batch, const std::vector<RUzuzBbox3<float>>& boxes, const char* what)
{
    unsigned wrong = 0;
    for (unsigned i = 0; i < batch.count && wrong < 5; ++i) {
        double nearest = 0;
        oracle_reached(batch.rays[i], boxes, nearest);
        if (batch.nearest(i) != nearest) {
            ADD_FAILURE() << what << ": ray " << i << " nearest " << batch.nearest(i) << ", expected " << nearest;
            ++wrong;
        }
    }
}

// Two single-ray walks of one tree, ray by ray on each kernel set: the
// tree's own (ours(i) walks ray i) and the shared kernel's (shared(i)) must
// visit the same leaves in the same order and find the same nearest hits,
// with more than min_visits leaf visits in all.
template <class Ours, class Shared>
void expect_same_walks(OracleItems& items, OracleBatch& batch, const size_t& min_visits, Ours&& ours, Shared&& shared)
{
    struct Run {
        std::vector<std::vector<unsigned>> visited;
        std::vector<double> nearest;
    };
    const auto walk = [&](Run& run, auto&& ray) {
        for (unsigned i = 0; i < batch.count; ++i) {
            batch.set_range(int32_t(i), int32_t(i));
            ray(i);
        }
        run.visited.insert(run.visited.end(), items.visited.begin(), items.visited.end());
        for (unsigned i = 0; i < batch.count; ++i) run.nearest.push_back(batch.nearest(i));
        items.clear();
        batch.reset();
    };
    for (const RUzuzKernelIsa isa : {RUzuzKernelIsa::SSE2, RUzuzKernelIsa::AVX2}) {
        RUzuzKernelIsaScope scope(isa);
        if (!scope.is_set()) continue;
        Run a, b;
        walk(a, ours);
        walk(b, shared);
        size_t visits = 0;
        for (const auto& v : a.visited) visits += v.size();
        EXPECT_GT(visits, min_visits);
        EXPECT_TRUE(a.visited == b.visited) << int(isa);
        EXPECT_TRUE(a.nearest == b.nearest) << int(isa);
    }
}
