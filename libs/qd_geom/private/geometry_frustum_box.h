// Whether a box lies wholly inside a frustum, for the containment queries.
#pragma once

#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_frustum.h"

namespace geometry_frustum_box {

// The box lies wholly on the inner side of the plane: its corner farthest
// against the normal passes (a NaN value fails).
inline bool box_passes(const RUzuzBbox3<double>& box, const RUzuzVec3<double>& normal, const double& offset)
{
    RUzuzVec3<double> corner;
    for (unsigned int i = 0; i < 3; ++i) corner[i] = normal[i] >= 0.0 ? box.min[i] : box.max[i];
    return normal.dot(corner) + offset >= 0.0;
}

// The side planes in use, then the near and far planes.
inline bool box_inside(const RUzuzBbox3<double>& box, const RUzuzFrustumBox& frustum)
{
    const unsigned int sides =
        frustum.m_plane_count < RUzuzFrustum::MAX_PLANES ? frustum.m_plane_count : RUzuzFrustum::MAX_PLANES;
    for (unsigned int i = 0; i < sides; ++i)
        if (!box_passes(box, frustum.m_normals[i], frustum.m_offsets[i])) return false;
    return box_passes(box, frustum.m_near_normal, frustum.m_near_offset) &&
           box_passes(box, frustum.m_far_normal, frustum.m_far_offset);
}

}  // namespace geometry_frustum_box
