#pragma once
// What the ray benchmarks against Embree 3 share: rays in single precision
// (the form both sides load), camera rays through a square image, random
// rays leaving the points where other rays hit, Embree's form of a ray, and
// one batch of rays in the form our nearest queries take (with an
// intersection map). The including benchmark links Embree and the geometry
// libraries; Embree is a benchmark peer only.

#include <embree3/rtcore.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "qd_base/core_pool.h"
#include "qd_geom/geometry_custom_data.h"
#include "qd_geom/geometry_intersection_map.h"
#include "qd_geom/geometry_intersection_pool.h"
#include "qd_geom/geometry_raytrace.h"

namespace bench_rays {

constexpr unsigned BATCH = 1024;

struct Ray {
    float origin[3];
    float direction[3];
    float tnear;
};

// image x image rays from the eye towards -z, row by row: direction
// (u spread - eye_x pull, v spread - eye_y pull, -1) for u, v in (-1, 1).
inline std::vector<Ray> camera_rays(const unsigned& image, const float (&eye)[3], const float& spread,
                                    const float& pull)
{
    std::vector<Ray> rays;
    rays.reserve(size_t(image) * image);
    for (unsigned y = 0; y < image; ++y)
        for (unsigned x = 0; x < image; ++x) {
            Ray r;
            const float u = (float(x) + 0.5f) / float(image) * 2.0f - 1.0f;
            const float v = (float(y) + 0.5f) / float(image) * 2.0f - 1.0f;
            r.origin[0] = eye[0], r.origin[1] = eye[1], r.origin[2] = eye[2];
            r.direction[0] = u * spread - eye[0] * pull;
            r.direction[1] = v * spread - eye[1] * pull;
            r.direction[2] = -1.0f;
            r.tnear = 0.0f;
            rays.push_back(r);
        }
    return rays;
}

// A random unit direction from each point where a ray hits, leaving it by
// 1e-4; hit(ray, t) is false for a miss.
template <class Hit>
std::vector<Ray> rays_from_hits(const std::vector<Ray>& from, const unsigned& seed, const Hit& hit)
{
    std::vector<Ray> rays;
    std::mt19937 rng(seed);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    for (const Ray& c : from) {
        float t = 0.0f;
        if (!hit(c, t)) continue;
        Ray r;
        float length = 0.0f;
        for (unsigned a = 0; a < 3; ++a) {
            r.origin[a] = c.origin[a] + c.direction[a] * t;
            r.direction[a] = normal(rng);
            length += r.direction[a] * r.direction[a];
        }
        length = std::sqrt(length);
        for (unsigned a = 0; a < 3; ++a) r.direction[a] /= length;
        r.tnear = 1e-4f;
        rays.push_back(r);
    }
    return rays;
}

// Embree's ray and hit record for one of ours, its far distance at infinity.
inline RTCRayHit embree_ray_hit(const Ray& ray)
{
    RTCRayHit hit;
    hit.ray.org_x = ray.origin[0], hit.ray.org_y = ray.origin[1], hit.ray.org_z = ray.origin[2];
    hit.ray.dir_x = ray.direction[0], hit.ray.dir_y = ray.direction[1], hit.ray.dir_z = ray.direction[2];
    hit.ray.tnear = ray.tnear;
    hit.ray.tfar = std::numeric_limits<float>::infinity();
    hit.ray.time = 0.0f;
    hit.ray.mask = ~0u;
    hit.ray.id = 0;
    hit.ray.flags = 0;
    hit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    hit.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    return hit;
}

// The nearest primitive of rtcIntersect1 in the scene, or -1, and the distance.
inline int embree_nearest(const RTCScene& scene, const Ray& ray, float& t)
{
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRayHit hit = embree_ray_hit(ray);
    rtcIntersect1(scene, &context, &hit);
    t = hit.ray.tfar;
    return hit.hit.geomID == RTC_INVALID_GEOMETRY_ID ? -1 : int(hit.hit.primID);
}

// One batch of up to BATCH rays with its intersection map, for nearest
// queries one ray at a time.
struct RayBatch {
    RayBatch() : records(1024), matrices(64), map(records, matrices, custom_data)
    {
        data.m_world_rays = world;
        data.m_tnear = tnear;
        data.m_tfar = tfar;
        data.m_flags = flags;
        data.m_seeds = seeds;
        data.m_ids = ids;
        data.m_intersection_map = &map;
        map.set_limits(1, 1e-6f);
        desc.scene_objects.set_count(1);
        GeometryRaytraceCtx& c = data.get_ctx();
        c.m_object_desc = &desc;
        c.m_local_rays = local;
        c.m_motion_samples = motion;
    }
    RayBatch(const RayBatch&) = delete;
    RayBatch& operator=(const RayBatch&) = delete;

    // Rays [first, first + count) of the set, in triangle-test mode `mode`.
    void load(const std::vector<Ray>& set, const size_t& first, const unsigned& count, const unsigned& mode)
    {
        for (unsigned i = 0; i < count; ++i) {
            const Ray& r = set[first + i];
            const RUzuzVec3<double> o(r.origin[0], r.origin[1], r.origin[2]);
            const RUzuzVec3<double> d(r.direction[0], r.direction[1], r.direction[2]);
            world[i] = RUzuzRay(o, d);
            local[i] = RUzuzBasicRay(o, d);
            tnear[i] = r.tnear;
            tfar[i] = 1e308;
            flags[i] = 0;
        }
        data.m_ray_count = count;
        data.get_ctx().m_owner_value = mode;
        map.init(count, tfar);
    }
    // The query over ray i alone.
    GeometryRaytraceCtx& ray(const unsigned& i)
    {
        data.m_first_index = data.m_last_index = int32_t(i);
        return data.get_ctx();
    }
    // The primitive of ray i's nearest hit, or -1.
    int primitive(const unsigned& i) const
    {
        const GeometryIntersection* first = map.get_path(i).m_first;
        return first ? int(first->get_primitive_id()) : -1;
    }

    GeometryIntersectionPool records;
    CorePool<RUzuzMatrix4x4<double>> matrices;
    GeometryCustomDataPool custom_data;
    GeometryIntersectionMap map;
    GeometryObjectDescriptor desc;
    RUzuzRay world[BATCH];
    RUzuzBasicRay local[BATCH];
    double tnear[BATCH], tfar[BATCH];
    uint64_t flags[BATCH];
    uint32_t seeds[BATCH] = {}, ids[BATCH] = {};
    GeometryMotionBlurSample motion[BATCH];
    GeometryRaytraceData data;
};

} // namespace bench_rays
