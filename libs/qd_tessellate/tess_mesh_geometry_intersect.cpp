// Rays and frusta against one quad of the tessellation. The ray kernels are
// the shared quad kernels of the polygon meshes with the parameters clamped
// into the unit square; the edge-function kernel's exact edge signs keep
// rays from slipping between neighbouring quads.
#include "qd_geom/geometry_frustum.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_polymesh/poly_mesh_shared.h"
#include "qd_polymesh/poly_point_motion.h"
#include "qd_polymesh/poly_quad_kernels.h"
#include "qd_tessellate/tess_mesh_geometry.h"

namespace {

typedef RUzuzVec3<float> F3;
typedef RUzuzVec3<double> D3;

F3 to_float(const D3& v) { return F3(float(v.x), float(v.y), float(v.z)); }

const GeometryMediumDescriptor& opaque_medium()
{
    static const GeometryMediumDescriptor s_medium{1.0f, 0.0f, 3.40282347e38f, F3(0.0f, 0.0f, 0.0f)};
    return s_medium;
}

// The corners once at rest, or per ray at its time when both the query
// and the cloud move.
template <bool EdgeFunction>
void run_batch(const GeometryPointCloud& cloud, const unsigned int (&q)[4], const CtxEval& eval,
               const unsigned int& primitive, GeometryRaytraceCtx& ctx)
{
    poly_quad_kernels::Quad quad;
    const bool moving = ctx.m_motion_mode != 0 && cloud.is_animated();
    if (!moving) {
        for (unsigned int c = 0; c < 4; ++c) quad.p[c] = cloud.get_position(q[c]);
        if (!EdgeFunction) quad.set_edges();
    }
    const RUzuzTimeSampling& shutter = poly_mesh_shutter_of(eval);
    for (int32_t i = ctx.get_first_index(); i <= ctx.get_last_index(); ++i) {
        const unsigned int ray = unsigned(i);
        if (moving) {
            const GeometryPositionArray positions =
                TessellationMeshGeometry::get_positions_at_time(cloud, ctx.get_world_ray(ray).get_time(), shutter);
            for (unsigned int c = 0; c < 4; ++c) quad.p[c] = positions[q[c]];
            if (!EdgeFunction) quad.set_edges();
        }
        const RUzuzBasicRay& local = ctx.get_local_ray(ray);
        poly_quad_kernels::intersect_quad<EdgeFunction>(
            quad, to_float(local.get_origin()), to_float(local.get_direction()), true,
            [&](const float& u, const float& v, const float& t) {
                ctx.push_intersection(eval, ray, primitive, double(u), double(v), 0.0, double(t), 0.0, opaque_medium(),
                                      nullptr);
            });
    }
}

}  // namespace

void TessellationMeshGeometry::intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                                                   GeometryRaytraceCtx& raytrace) const
{
    unsigned int q[4], grid[4], inner = 0;
    if (!primitive_quad(primitive, q, grid, inner)) return;
    if (raytrace.m_owner_value == 1)
        run_batch<true>(m_point_cloud, q, ctx, primitive, raytrace);
    else
        run_batch<false>(m_point_cloud, q, ctx, primitive, raytrace);
}

void TessellationMeshGeometry::intersect_primitive(const CtxEval&, const unsigned int& primitive,
                                                   GeometryFrustumCtx& frustum) const
{
    unsigned int q[4], grid[4], inner = 0;
    if (!primitive_quad(primitive, q, grid, inner)) return;
    F3 corners[4];
    for (unsigned int c = 0; c < 4; ++c) corners[c] = m_point_cloud.get_position(q[c]);
    gather_frustum_primitive(frustum, corners, q, 4, frustum_overlaps_points);
}
