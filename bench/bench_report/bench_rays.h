#pragma once
// What the ray benchmarks against Embree 3 share: rays in single precision
// (the form both sides load), camera rays through a square image, random
// rays leaving the points where other rays hit, Embree's device and form of
// a ray, one batch of rays in the form our nearest queries take (with an
// intersection map), and the timed loops of a nearest-hit case on both
// sides. The including benchmark links Embree and the geometry libraries;
// Embree is a benchmark peer only.

#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <random>
#include <string>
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

// image x image rays from the eye towards -z, row by row in tiles of tile x
// tile pixels (tile divides image; with tile 4, 16 consecutive rays make
// one packet): direction (u spread - eye_x pull, v spread - eye_y pull, -1)
// for u, v in (-1, 1).
inline std::vector<Ray> camera_rays(const unsigned& image, const float (&eye)[3], const float& spread,
                                    const float& pull, const unsigned& tile = 1)
{
    std::vector<Ray> rays;
    rays.reserve(size_t(image) * image);
    for (unsigned ty = 0; ty < image; ty += tile)
        for (unsigned tx = 0; tx < image; tx += tile)
            for (unsigned y = ty; y < ty + tile; ++y)
                for (unsigned x = tx; x < tx + tile; ++x) {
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

// Embree's device of every hardware thread, made on first use.
inline RTCDevice device()
{
    static RTCDevice d = rtcNewDevice(nullptr);
    return d;
}

// Embree's ray for one of ours, its far distance at infinity.
inline RTCRay embree_ray(const Ray& ray)
{
    RTCRay r;
    r.org_x = ray.origin[0], r.org_y = ray.origin[1], r.org_z = ray.origin[2];
    r.dir_x = ray.direction[0], r.dir_y = ray.direction[1], r.dir_z = ray.direction[2];
    r.tnear = ray.tnear;
    r.tfar = std::numeric_limits<float>::infinity();
    r.time = 0.0f;
    r.mask = ~0u;
    r.id = 0;
    r.flags = 0;
    return r;
}

// The same with an empty hit record.
inline RTCRayHit embree_ray_hit(const Ray& ray)
{
    RTCRayHit hit;
    hit.ray = embree_ray(ray);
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

// One batch of up to BATCH rays with its intersection map (a user may take
// the map off the data for all-hits queries), for queries one ray at a time.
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
        if (data.m_intersection_map) map.init(count, tfar);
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

// The share of rays whose nearest hits agree, per case.
inline std::map<std::string, double>& agreement()
{
    static std::map<std::string, double> shares;
    return shares;
}
// The share of a case for a first pass to fill, or null once it has one.
inline double* unmeasured_share(const std::string& name)
{
    return agreement().count(name) ? nullptr : &agreement()[name];
}
// After the runs: "agree <prefix><case> <share>" per case.
inline void print_agreement(const char* prefix)
{
    for (const auto& [name, share] : agreement()) std::printf("agree %s%s %.5f\n", prefix, name.c_str(), share);
}

// fn(first, count) for each run of up to BATCH consecutive rays of the set.
template <class Fn>
void for_each_batch(const std::vector<Ray>& set, const Fn& fn)
{
    for (size_t first = 0; first < set.size(); first += BATCH)
        fn(first, unsigned(std::min<size_t>(BATCH, set.size() - first)));
}

// Our side of a nearest-hit case: trace(first, count) loads and traces one
// batch of the set. With a share to fill, an untimed first pass (which also
// builds what the rays reach) sets it to the share of rays for which
// same(index in the batch, ray) holds.
template <class Trace, class Same>
void run_ours_nearest(benchmark::State& state, const std::vector<Ray>& set, const Trace& trace, const Same& same,
                      double* share)
{
    if (share) {
        size_t agreeing = 0;
        for_each_batch(set, [&](const size_t& first, const unsigned& count) {
            trace(first, count);
            for (unsigned i = 0; i < count; ++i) agreeing += same(i, set[first + i]);
        });
        *share = double(agreeing) / double(set.size());
    }
    for (auto _ : state) for_each_batch(set, trace);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(set.size()));
}

// Embree's side: rtcIntersect1 on every ray of the set, in batches whose
// Embree rays are filled in the timed loop as ours are loaded.
inline void run_embree_nearest(benchmark::State& state, const RTCScene& scene, const std::vector<Ray>& set)
{
    static std::vector<RTCRayHit> batch(BATCH);
    for (auto _ : state) {
        for_each_batch(set, [&](const size_t& first, const unsigned& count) {
            for (unsigned i = 0; i < count; ++i) batch[i] = embree_ray_hit(set[first + i]);
            RTCIntersectContext context;
            rtcInitIntersectContext(&context);
            for (unsigned i = 0; i < count; ++i) rtcIntersect1(scene, &context, &batch[i]);
            benchmark::DoNotOptimize(batch[0].hit.primID);
        });
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(set.size()));
}

} // namespace bench_rays
