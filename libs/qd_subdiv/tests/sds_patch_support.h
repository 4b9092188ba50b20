#pragma once
// Test support for the patch traversals: a shading context with its scratch
// chains, a batch of rays with or without an intersection map whose
// intersection filter notes every hit pushed, and patches in double.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "qd_accel_base/gas_object.h"
#include "qd_base/core_pool.h"
#include "qd_evalctx/testing/ctx_eval_shaders.h"
#include "qd_geom/geometry_custom_data.h"
#include "qd_geom/geometry_frustum.h"
#include "qd_geom/geometry_intersection_map.h"
#include "qd_geom/geometry_intersection_pool.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_subdiv/sds_patch_intersection.h"

namespace sds_patch_test {

using F3 = RUzuzVec3<float>;
using D3 = RUzuzVec3<double>;
using Controls = std::array<F3, 16>;

// One thread whose shading context has the traversal pools.
struct PatchShader {
    PatchShader() : eval(1) { GasObject::create_ctx(eval.get_shader(0)); }
    ~PatchShader() { GasObject::destroy_ctx(eval.get_shader(0)); }
    const CtxEval& ctx() const { return eval.get_ctx(0); }
    CtxEvalShaders eval;
};

struct Hit {
    unsigned int ray;
    double u, v, t, tolerance;
};

struct Ray {
    D3 origin, direction;
    double tnear = 0.0, tfar = 1e308;
};

// The rays as their own local rays. The filter notes every hit that the
// window lets through and accepts it when accept is set; a rejected hit
// leaves the far distances and the hit bits alone.
struct PatchBatch {
    explicit PatchBatch(const std::vector<Ray>& rays, const bool& with_map)
        : records(256),
          matrices(64),
          map(records, matrices, custom_data),
          count(unsigned(rays.size())),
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
            world[i] = RUzuzRay(rays[i].origin, rays[i].direction);
            local[i] = RUzuzBasicRay(rays[i].origin, rays[i].direction);
            tnear[i] = rays[i].tnear;
            tfar[i] = rays[i].tfar;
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
        if (with_map) {
            map.set_limits(1000, 1e-6f);
            map.init(count, tfar.data());
            data.m_intersection_map = &map;
        }
        GeometryRaytraceCtx& c = data.get_ctx();
        c.m_object_desc = &desc;
        c.m_local_rays = local.data();
        c.m_motion_samples = motion.data();
        c.m_shading_opacity = 1.0f;
        c.m_tnear_bound = -1e308;
        filter.owner = this;
        c.push_intersection_filter(&PatchBatch::note, filter);
    }
    PatchBatch(const PatchBatch&) = delete;

    GeometryRaytraceCtx& ctx() { return data.get_ctx(); }
    void set_range(const int32_t& first, const int32_t& last)
    {
        data.m_first_index = first;
        data.m_last_index = last;
    }
    void reset()
    {
        hits.clear();
        std::fill(flags.begin(), flags.end(), 0);
        if (data.m_intersection_map) map.init(count, tfar.data());
    }
    // The hits of one ray, sorted by distance.
    std::vector<Hit> hits_of(const unsigned int& ray) const
    {
        std::vector<Hit> out;
        for (const Hit& h : hits)
            if (h.ray == ray) out.push_back(h);
        std::sort(out.begin(), out.end(), [](const Hit& a, const Hit& b) { return a.t < b.t; });
        return out;
    }

    struct Filter : GeometryRaytraceCtx::FilterData {
        PatchBatch* owner = nullptr;
    };
    static bool note(const CtxEval&, const GeometryRaytraceCtx&, const unsigned int& ray, GeometryIntersection& record,
                     GeometryRaytraceCtx::FilterData& data)
    {
        PatchBatch& b = *static_cast<Filter&>(data).owner;
        b.hits.push_back(Hit{ray, record.get_u(), record.get_v(), record.m_t, record.m_hit_radius});
        return b.accept;
    }

    GeometryIntersectionPool records;
    CorePool<RUzuzMatrix4x4<double>> matrices;
    GeometryCustomDataPool custom_data;
    GeometryIntersectionMap map;
    GeometryObjectDescriptor desc;
    unsigned count;
    std::vector<RUzuzRay> world;
    std::vector<RUzuzBasicRay> local;
    std::vector<double> tnear, tfar;
    std::vector<uint64_t> flags;
    std::vector<uint32_t> seeds, ids;
    std::vector<GeometryMotionBlurSample> motion;
    GeometryRaytraceData data;
    Filter filter;
    std::vector<Hit> hits;
    bool accept = false;
};

// The corner-major controls of the grid P[j][i] (i along u, j along v).
inline Controls from_grid(const F3 (&grid)[4][4])
{
    static const unsigned int order[4][4] = {{0, 1, 7, 4}, {3, 2, 6, 5}, {13, 14, 10, 11}, {12, 15, 9, 8}};
    Controls c;
    for (unsigned int j = 0; j < 4; ++j)
        for (unsigned int i = 0; i < 4; ++i) c[order[j][i]] = grid[j][i];
    return c;
}

// A height field over [0, 1]^2 with random heights of the given spread.
inline Controls height_patch(std::mt19937& rng, const float& spread)
{
    std::uniform_real_distribution<float> h(-spread, spread);
    F3 grid[4][4];
    for (unsigned int j = 0; j < 4; ++j)
        for (unsigned int i = 0; i < 4; ++i) grid[j][i] = F3(float(i) / 3.0f, float(j) / 3.0f, h(rng));
    return from_grid(grid);
}

// Any 16 controls in a unit box.
inline Controls random_patch(std::mt19937& rng)
{
    std::uniform_real_distribution<float> c(-1.0f, 1.0f);
    F3 grid[4][4];
    for (unsigned int j = 0; j < 4; ++j)
        for (unsigned int i = 0; i < 4; ++i)
            grid[j][i] = F3(float(i) / 1.5f - 1.0f + 0.3f * c(rng), float(j) / 1.5f - 1.0f + 0.3f * c(rng), c(rng));
    return from_grid(grid);
}

inline void bernstein(const double& t, double* b, double* db)
{
    const double s = 1.0 - t;
    b[0] = s * s * s;
    b[1] = 3.0 * t * s * s;
    b[2] = 3.0 * t * t * s;
    b[3] = t * t * t;
    db[0] = -3.0 * s * s;
    db[1] = 3.0 * s * s - 6.0 * t * s;
    db[2] = 6.0 * t * s - 3.0 * t * t;
    db[3] = 3.0 * t * t;
}

// The patch and its derivatives at (u, v), in double.
inline D3 patch_point(const Controls& c, const double& u, const double& v, D3* du = nullptr, D3* dv = nullptr)
{
    static const unsigned int order[4][4] = {{0, 1, 7, 4}, {3, 2, 6, 5}, {13, 14, 10, 11}, {12, 15, 9, 8}};
    double bu[4], dbu[4], bv[4], dbv[4];
    bernstein(u, bu, dbu);
    bernstein(v, bv, dbv);
    D3 p, pu, pv;
    for (unsigned int j = 0; j < 4; ++j)
        for (unsigned int i = 0; i < 4; ++i) {
            const F3& q = c[order[j][i]];
            const D3 d(q.x, q.y, q.z);
            p = p + d * (bu[i] * bv[j]);
            pu = pu + d * (dbu[i] * bv[j]);
            pv = pv + d * (bu[i] * dbv[j]);
        }
    if (du) *du = pu;
    if (dv) *dv = pv;
    return p;
}

}  // namespace sds_patch_test
