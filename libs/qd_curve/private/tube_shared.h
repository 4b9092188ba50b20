// What the tubes and ribbons share: where the curves are at a time, the
// medium of their hits and the small vector steps their tests repeat.
#pragma once

#include "qd_geom/geometry_descriptors.h"
#include "qd_geom/geometry_frustum.h"
#include "qd_geom/geometry_point_cloud.h"
#include "qd_geom/geometry_positions.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_modules/ctx_eval.h"
#include "qd_polymesh/poly_point_motion.h"

#include <cmath>

namespace tube_shared {

typedef RUzuzVec3<float> F3;
typedef RUzuzVec3<double> D3;

// A time or time delta that is not the rest pose.
inline bool counts(const double& t) { return std::fabs(t) > 1e-8; }

// The rest positions, read like positions at a time (weight 1 is exact).
inline GeometryPositionArray rest_positions(const GeometryPointCloud& cloud)
{
    GeometryPositionArray positions(cloud.get_point_count());
    positions.add_source(cloud.get_geometry().m_positions.get(), 1.0f);
    return positions;
}

inline GeometryPositionArray positions_at(const GeometryPointCloud& cloud, const double& time, const CtxEval& ctx)
{
    return cloud.get_positions_at(time, poly_mesh_shutter_of(ctx));
}

// The positions of a fragment or a query at a time: at that time when it is
// not the rest pose and the cloud moves, else the rest positions.
inline GeometryPositionArray positions_for(const GeometryPointCloud& cloud, const double& time, const CtxEval& ctx)
{
    return counts(time) && cloud.is_animated() ? positions_at(cloud, time, ctx) : rest_positions(cloud);
}

// The vector divided by its length; zero when that is at most 1e-8.
inline D3 unit_or_zero(const D3& v)
{
    const double l = v.length();
    return l > 1e-8 ? v / l : D3(0.0);
}

// The vector divided by its length; a zero vector stays zero.
inline D3 unit(const D3& v)
{
    const double l = v.length();
    return l != 0.0 ? v / l : D3(0.0);
}

inline double clamp1(const double& x) { return x < -1.0 ? -1.0 : (x > 1.0 ? 1.0 : x); }

// An origin so far out that its rounding in double (about 2^-52 of it)
// reaches the widths of the curves, and beyond the float range ruins every
// difference to a piece: the tests take such a ray from near the piece. A
// NaN keeps the plain path (no hit on either).
constexpr double FAR_ORIGIN = 4294967296.0;  // 2^32
inline bool far_origin(const D3& o)
{
    const double ax = std::fabs(o.x), ay = std::fabs(o.y), az = std::fabs(o.z);
    const double largest = ax > ay ? (ax > az ? ax : az) : (ay > az ? ay : az);
    return largest >= FAR_ORIGIN;
}

// The origin moved along the ray, in double, to where it crosses the plane
// through point across the direction's main axis (that coordinate set
// exactly), and the ray's distance there: a distance t' from the moved
// origin is shift + t' from the ray's own. False when there is no such
// crossing (a zero or non-finite direction): the ray meets nothing then.
inline bool move_near(const D3& o, const D3& d, const D3& point, D3& moved, double& shift)
{
    const double ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    const unsigned int k = ax > ay ? (ax > az ? 0u : 2u) : (ay > az ? 1u : 2u);
    const double along = (point[k] - o[k]) / d[k];
    if (!std::isfinite(along)) return false;
    for (unsigned int a = 0; a < 3; ++a) moved[a] = a == k ? point[k] : o[a] + along * d[a];
    shift = along;
    return std::isfinite(moved.x) && std::isfinite(moved.y) && std::isfinite(moved.z);
}

// The box of two balls.
inline void ball_box(const D3& p0, const double& r0, const D3& p1, const double& r1, RUzuzBbox3<double>& box)
{
    for (unsigned int a = 0; a < 3; ++a) {
        const double lo0 = p0[a] - r0, hi0 = p0[a] + r0, lo1 = p1[a] - r1, hi1 = p1[a] + r1;
        box.min[a] = lo1 < lo0 ? lo1 : lo0;
        box.max[a] = hi1 > hi0 ? hi1 : hi0;
    }
}

// Opacity 1, no thickness, the densest medium, no gradient.
inline const GeometryMediumDescriptor& surface_medium()
{
    static const GeometryMediumDescriptor s_medium{1.0f, 0.0f, 3.40282347e38f, F3(0.0f, 0.0f, 0.0f)};
    return s_medium;
}

// The frustum test of a piece by its two end balls: overlap counts it when
// no plane has both balls wholly outside, contain when every plane has both
// wholly inside (else the flag is set); the points mode pushes the centres.
inline void frustum_two_balls(GeometryFrustumCtx& frustum, const D3& p0, const double& r0, const D3& p1,
                              const double& r1)
{
    const GeometryFrustumData* query = frustum.get_data();
    if (!query) return;
    const int32_t mode = query->m_gather_mode;
    if (mode == GeometryFrustumData::GATHER_MODE_POINTS) {
        frustum.push_point(p0);
        frustum.push_point(p1);
        return;
    }
    if (mode != GeometryFrustumData::GATHER_MODE_OVERLAP && mode != GeometryFrustumData::GATHER_MODE_CONTAIN) return;
    const RUzuzFrustumBox* local = frustum.get_local_frustum();
    if (!local) {
        frustum.m_missed = true;
        return;
    }
    // The side planes in use, then the near and far planes.
    D3 normals[RUzuzFrustum::MAX_PLANES + 2];
    double offsets[RUzuzFrustum::MAX_PLANES + 2];
    unsigned int count =
        local->m_plane_count < RUzuzFrustum::MAX_PLANES ? local->m_plane_count : RUzuzFrustum::MAX_PLANES;
    for (unsigned int i = 0; i < count; ++i) normals[i] = local->m_normals[i], offsets[i] = local->m_offsets[i];
    normals[count] = local->m_near_normal, offsets[count++] = local->m_near_offset;
    normals[count] = local->m_far_normal, offsets[count++] = local->m_far_offset;
    const bool contain = mode == GeometryFrustumData::GATHER_MODE_CONTAIN;
    for (unsigned int i = 0; i < count; ++i) {
        const double reach = normals[i].length();
        const double g0 = normals[i].dot(p0) + offsets[i], g1 = normals[i].dot(p1) + offsets[i];
        const bool fails = contain ? !(g0 >= reach * r0 && g1 >= reach * r1) : g0 < -reach * r0 && g1 < -reach * r1;
        if (fails) {
            frustum.m_missed = true;
            return;
        }
    }
    ++frustum.m_hit_count;
}

}  // namespace tube_shared
