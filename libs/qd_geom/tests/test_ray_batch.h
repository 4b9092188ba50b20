// A ray batch for the ray-trace and deferred-shading tests: rays along +z
// from (i, 0, 0), each with its own window [1, 10), flags, seeds, ids and
// motion sample, traced through one instance frame.
#pragma once

#include "qd_geom/geometry_raytrace.h"
#include "test_geometries.h"
#include "test_paths.h"

#include <vector>

// Being inline, this is one object shared by all sources that include the header.
inline const CtxEval EVAL;

inline RUzuzMatrix4x4<double> translation(double x, double y, double z)
{
    RUzuzMatrix4x4<double> m;
    m.set_translation(RUzuzVec3<double>(x, y, z));
    return m;
}

// The ray-trace data and its context hold raw pointers to the members here, so a batch must stay
// where it was built, and its vectors must not be resized afterwards. A copied or moved batch
// would still point into the old one.
struct Batch {
    explicit Batch(unsigned int n = 4, bool with_map = true, unsigned int length = 1)
        : rays(n), tnear(n, 1.0), tfar(n, 10.0), flags(n, 0), seeds(n), ids(n), motion(n)
    {
        for (unsigned int i = 0; i < n; ++i) {
            rays[i] = RUzuzRay(RUzuzVec3<double>(i, 0, 0), RUzuzVec3<double>(0, 0, 1));
            // Differs from the 0.75 of the motion sample, so a test can tell which of the two
            // times was used.
            rays[i].set_time(0.25);
            seeds[i] = 100 + i;
            ids[i] = 200 + i;
            motion[i].m_time = 0.75;
        }
        frame.prepare(n, false, nullptr);
        // The local direction has length 2 and the world direction length 1, which makes it
        // visible which ray a result came from.
        for (unsigned int i = 0; i < n; ++i) frame.get_local_ray(i) = RUzuzBasicRay(RUzuzVec3<double>(i, 0, 0), RUzuzVec3<double>(0, 0, 2));
        desc.scene_objects.set_count(1);
        desc.scene_objects[0].index = 5;
        desc.geometry_index = 9;
        desc.base_geometry = desc.deformed_geometry = &sphere;
        data.m_world_rays = rays.data();
        data.m_tnear = tnear.data();
        data.m_tfar = tfar.data();
        data.m_flags = flags.data();
        data.m_seeds = seeds.data();
        data.m_ids = ids.data();
        data.m_ray_count = n;
        data.m_first_index = 0;
        data.m_last_index = static_cast<int32_t>(n) - 1;
        if (with_map) {
            map.set_limits(length, 1e-8f);
            map.init(n, tfar.data());
            data.m_intersection_map = &map;
        }
        GeometryRaytraceCtx& c = data.get_ctx();
        c.m_instance = &frame;
        c.m_object_desc = &desc;
        c.m_local_rays = frame.get_local_rays();
        c.m_motion_samples = motion.data();
    }
    GeometryRaytraceCtx& ctx() { return data.get_ctx(); }

    // Only the ray, distance, custom data and medium vary; the other hit values are the same for
    // each push, so tests can expect them as constants.
    bool push(unsigned int ray, double t, GeometryCustomData* custom = nullptr, const GeometryMediumDescriptor& medium = {})
    {
        return ctx().push_intersection(EVAL, ray, 3, 0.25, 0.5, 0.125, t, 0.0, medium, custom);
    }

    CountingSphere sphere;
    // Must be declared before the map, which is constructed from these pools. Members are
    // destroyed in reverse order, so the pools also outlive it.
    TestPools pools;
    GeometryIntersectionMap map{pools.records, pools.matrices, pools.custom_data};
    std::vector<RUzuzRay> rays;
    std::vector<double> tnear, tfar;
    std::vector<uint64_t> flags;
    std::vector<uint32_t> seeds, ids;
    std::vector<GeometryMotionBlurSample> motion;
    GasInstanceFrame frame;
    GeometryObjectDescriptor desc;
    GeometryRaytraceData data;
};

