#pragma once
// Test support for the frustum queries: the brute-force plane test, a view
// frustum, a leaf recorder and a one-ray ray-frustum query.

#include <vector>

#include "gas_oracle.h"
#include "qd_geom/geometry_frustum.h"
#include "qd_math/ruzuz_frustum.h"

// Outside a plane: the box's corner farthest along the normal lies below it.
inline bool outside(const RUzuzVec3<double>& n, const double& d, const RUzuzBbox3<float>& box)
{
    double v = d;
    for (unsigned a = 0; a < 3; ++a) v += n[a] * (n[a] > 0 ? double(box.max[a]) : double(box.min[a]));
    return v < 0.0;
}

inline bool outside_box(const RUzuzFrustumBox& f, const RUzuzBbox3<float>& box)
{
    for (unsigned i = 0; i < f.m_plane_count; ++i)
        if (outside(f.m_normals[i], f.m_offsets[i], box)) return true;
    return outside(f.m_near_normal, f.m_near_offset, box) || outside(f.m_far_normal, f.m_far_offset, box);
}

// A view frustum from the origin looking down +z, with a near and a far plane.
inline RUzuzFrustumBox view(const double& near, const double& far, const double& half_angle)
{
    RUzuzFrustumBox f;
    f.m_plane_count = 4;
    const double s = half_angle;
    f.set_plane(0, RUzuzVec3<double>(0, 0, 0), RUzuzVec3<double>(1, 0, s));
    f.set_plane(1, RUzuzVec3<double>(0, 0, 0), RUzuzVec3<double>(-1, 0, s));
    f.set_plane(2, RUzuzVec3<double>(0, 0, 0), RUzuzVec3<double>(0, 1, s));
    f.set_plane(3, RUzuzVec3<double>(0, 0, 0), RUzuzVec3<double>(0, -1, s));
    f.set_near_plane(RUzuzVec3<double>(0, 0, 1), -near);
    f.set_far_plane(RUzuzVec3<double>(0, 0, -1), far);
    return f;
}

struct FrustumRecorder {
    std::vector<unsigned> leaves;
    bool set_missed = false;
    bool count_hits = false;
    static void callback(void* user, const unsigned& leaf, const CtxEval&, CtxShader&, GeometryFrustumCtx& ctx)
    {
        FrustumRecorder& r = *static_cast<FrustumRecorder*>(user);
        r.leaves.push_back(leaf);
        if (r.set_missed) ctx.m_missed = true;
        if (r.count_hits) ++ctx.m_hit_count;
    }
};

// A ray-frustum query of one ray and its own side planes.
struct OneRayFrustum {
    OneRayFrustum(const RUzuzFrustum& planes, const RUzuzRay& world_ray, const double& near, const double& far)
        : side(planes), ray(world_ray), tnear(near), tfar(far)
    {
        data.m_world_frustums = &side;
        data.m_world_rays = &ray;
        data.m_tnear = &tnear;
        data.m_tfar = &tfar;
        data.m_intersections = &hit;
        data.m_nb_rays = 1;
        data.get_ctx().init(0);
    }
    OneRayFrustum(const OneRayFrustum&) = delete;
    OneRayFrustum& operator=(const OneRayFrustum&) = delete;
    GeometryRayFrustumCtx& ctx() { return data.get_ctx(); }

    RUzuzFrustum side;
    RUzuzRay ray;
    double tnear, tfar;
    GeometryRayFrustumIntersection hit;
    GeometryRayFrustumData data;
};
