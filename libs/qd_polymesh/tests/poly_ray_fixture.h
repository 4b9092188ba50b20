#pragma once
// A batch of rays for the intersection tests, with an intersection filter
// that records every hit the window lets through; a frustum query over a
// box; the exact hit of a ray on a triangle.

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "qd_geom/geometry_frustum.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_math/ruzuz_float_rounding.h"

namespace poly_fixture {

typedef RUzuzVec3<double> D3;

struct RecordedHit {
    unsigned int ray;
    unsigned int primitive;
    double u, v, w, t;
    GeometryMediumDescriptor medium;
};

struct HitRecorder : GeometryRaytraceCtx::FilterData {
    std::vector<RecordedHit> hits;

    static bool record(const CtxEval&, const GeometryRaytraceCtx&, const unsigned int& ray,
                       GeometryIntersection& hit, GeometryRaytraceCtx::FilterData& data)
    {
        static_cast<HitRecorder&>(data).hits.push_back(
            {ray, hit.get_primitive_id(), hit.get_u(), hit.get_v(), hit.get_w(), hit.m_t, hit.get_medium_desc()});
        return true;
    }
};

// Local rays equal to the world rays; every window [tnear, +inf).
struct RayBatch {
    // kernel: the triangle-test mode (1: edge functions).
    explicit RayBatch(const unsigned int& kernel, const bool& recording = true,
                      const double& tnear = -std::numeric_limits<double>::infinity())
        : m_kernel(kernel), m_recording(recording), m_tnear(tnear)
    {
    }

    void add(const D3& origin, const D3& direction, const double& time = 0.0)
    {
        world.push_back(RUzuzRay(origin, direction));
        world.back().set_time(time);
        local.push_back(RUzuzBasicRay(origin, direction));
    }
    void clear_rays()
    {
        world.clear();
        local.clear();
        recorder.hits.clear();
    }

    // The context over the rays added so far.
    GeometryRaytraceCtx& ctx(const unsigned int& motion_mode = 0)
    {
        const unsigned int n = unsigned(world.size());
        tnear.assign(n, m_tnear);
        tfar.assign(n, std::numeric_limits<double>::infinity());
        flags.assign(n, 0);
        motion.assign(n, GeometryMotionBlurSample());
        data.m_world_rays = world.data();
        data.m_tnear = tnear.data();
        data.m_tfar = tfar.data();
        data.m_flags = flags.data();
        data.m_ray_count = n;
        data.m_first_index = 0;
        data.m_last_index = int32_t(n) - 1;
        GeometryRaytraceCtx& c = data.get_ctx();
        c.m_object_desc = &desc;
        c.m_local_rays = local.data();
        c.m_motion_samples = motion.data();
        c.m_owner_value = m_kernel;
        c.m_motion_mode = motion_mode;
        c.m_tnear_bound = m_tnear;  // the window starts no later than the rays'
        if (m_recording && !c.has_intersection_filters()) c.push_intersection_filter(&HitRecorder::record, recorder);
        return c;
    }
    bool hit(const unsigned int& ray) const { return flags[ray] & GeometryRaytraceData::FLAG_HIT; }

    unsigned int m_kernel;
    bool m_recording;
    double m_tnear;
    std::vector<RUzuzRay> world;
    std::vector<RUzuzBasicRay> local;
    std::vector<double> tnear, tfar;
    std::vector<uint64_t> flags;
    std::vector<GeometryMotionBlurSample> motion;
    GeometryObjectDescriptor desc;
    GeometryRaytraceData data;
    HitRecorder recorder;
};

// A frustum query of a gather mode over a box.
struct FrustumQuery {
    // The box x, y in [0, 1] seen along z, z in [-1, 1] between the end planes.
    explicit FrustumQuery(const int32_t& mode, const bool& sides = true)
    {
        if (sides) {
            box.m_plane_count = 4;
            box.set_plane(0, D3(0, 0, 0), D3(1, 0, 0));
            box.set_plane(1, D3(1, 0, 0), D3(-1, 0, 0));
            box.set_plane(2, D3(0, 0, 0), D3(0, 1, 0));
            box.set_plane(3, D3(0, 1, 0), D3(0, -1, 0));
        }
        box.set_near_plane(D3(0, 0, 1), 1.0);
        box.set_far_plane(D3(0, 0, -1), 1.0);
        data.m_gather_mode = GeometryFrustumData::GatherMode(mode);
        data.get_ctx().m_local_frustum = &box;
    }
    GeometryFrustumCtx& ctx() { return data.get_ctx(); }

    RUzuzFrustumBox box;
    GeometryFrustumData data;
};

// The exact hit of a ray on a triangle, in double.
struct Oracle {
    bool hit;
    double b1, b2, t;
    double margin;  // the smallest barycentric weight: distance from the edges
    double cosine;  // between the ray and the plane's normal
};

inline Oracle exact(const D3& a, const D3& b, const D3& c, const D3& o, const D3& d)
{
    const D3 e1 = b - a, e2 = c - a, n = e1.cross(e2);
    const double den = n.dot(d);
    Oracle r{false, 0, 0, 0, 0, 0};
    r.cosine = std::fabs(den) / std::sqrt(n.dot(n) * d.dot(d));
    if (den == 0.0) return r;
    r.t = n.dot(a - o) / den;
    const D3 p = o + d * r.t;
    // Weights by sub-areas along the normal.
    r.b1 = (p - a).cross(e2).dot(n) / n.dot(n);
    r.b2 = e1.cross(p - a).dot(n) / n.dot(n);
    r.margin = std::min({r.b1, r.b2, 1.0 - r.b1 - r.b2});
    r.hit = r.margin >= 0.0;
    r.margin = std::fabs(r.margin);
    return r;
}

inline D3 wide(const RUzuzVec3<float>& p) { return D3(p.x, p.y, p.z); }
inline D3 rounded(const D3& p)
{
    return D3(ruzuz_float_round_trip(p.x), ruzuz_float_round_trip(p.y), ruzuz_float_round_trip(p.z));
}

} // namespace poly_fixture
