// The volume march context.

#include "qd_volume/volume_geometry/volume_geometry_march_ctx.h"

// Zeroes the SIMD scratch lanes, which get no initial value in the class, and gives the crossing
// list its twelve starting entries.
VolumeGeometryMarchCtx::VolumeGeometryMarchCtx()
    : crossings(INITIAL_CROSSINGS), shift(0.0f), triangle_t(0.0f), triangle_a(0.0f), triangle_b(0.0f)
{
    for (SimdF& corner : moved_corner) corner = SimdF(0.0f);
    for (SimdF& lane : ray_lanes) lane = SimdF(0.0f);
    for (auto& corner : triangle_corners)
        for (SimdF& axis : corner) axis = SimdF(0.0f);
}
