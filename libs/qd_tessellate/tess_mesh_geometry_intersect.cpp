// Rays and frusta against one quad of the tessellation. The ray kernels are
// the shared quad kernels of the polygon meshes with the parameters clamped
// into the unit square; the edge-function kernel's exact edge signs keep
// rays from slipping between neighbouring quads.
#include "qd_geom/geometry_frustum.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_polymesh/poly_mesh_shared.h"
#include "qd_polymesh/poly_quad_batch.h"
#include "qd_tessellate/tess_mesh_geometry.h"

void TessellationMeshGeometry::intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                                                   GeometryRaytraceCtx& raytrace) const
{
    unsigned int q[4], grid[4], inner = 0;
    if (!primitive_quad(primitive, q, grid, inner)) return;
    poly_quad_kernels::intersect_quad_batch(m_point_cloud, q, ctx, primitive, true, raytrace,
                                            [&](const double& time, const RUzuzTimeSampling& shutter) {
                                                return get_positions_at_time(m_point_cloud, time, shutter);
                                            });
}

void TessellationMeshGeometry::intersect_primitive(const CtxEval&, const unsigned int& primitive,
                                                   GeometryFrustumCtx& frustum) const
{
    unsigned int q[4], grid[4], inner = 0;
    if (!primitive_quad(primitive, q, grid, inner)) return;
    RUzuzVec3<float> corners[4];
    for (unsigned int c = 0; c < 4; ++c) corners[c] = m_point_cloud.get_position(q[c]);
    gather_frustum_primitive(frustum, corners, q, 4, frustum_overlaps_points);
}
