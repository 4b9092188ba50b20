// Rays and frusta against one refined quad. The ray kernels are the shared
// quad kernels of the polygon meshes; hits are pushed unclamped, so a hit
// in the Moller-Trumbore band lies slightly outside the unit square.
#include <cmath>

#include "qd_geom/geometry_frustum.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_osd_mesh/osd_mesh.h"
#include "qd_polymesh/poly_mesh_shared.h"
#include "qd_polymesh/poly_quad_kernels.h"
#include "qd_polymesh/poly_point_motion.h"

namespace {

typedef RUzuzVec3<float> F3;
typedef RUzuzVec3<double> D3;

F3 to_float(const D3& v) { return F3(float(v.x), float(v.y), float(v.z)); }

const GeometryMediumDescriptor& opaque_medium()
{
    static const GeometryMediumDescriptor s_medium{1.0f, 0.0f, 3.40282347e38f, F3(0.0f, 0.0f, 0.0f)};
    return s_medium;
}

void corner_vertices(const OsdRefinedTopology& t, const unsigned int& primitive, uint32_t (&q)[4])
{
    t.polygon_vertex_indices.get_indices(t.primitive_index_offsets.get(primitive), 4, q);
}

// Runs the kernel over the batch: the corners once at rest, or per ray at
// its time when the query and the mesh both move.
template <bool EdgeFunction>
void run_batch(const OsdMesh& mesh, const CtxEval& eval, const unsigned int& primitive, GeometryRaytraceCtx& ctx)
{
    uint32_t q[4];
    corner_vertices(mesh.get_refined_topology(), primitive, q);
    const GeometryPointCloud& cloud = *mesh.get_point_cloud();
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
            const GeometryPositionArray positions = cloud.get_positions_at(ctx.get_world_ray(ray).get_time(), shutter);
            for (unsigned int c = 0; c < 4; ++c) quad.p[c] = positions[q[c]];
            if (!EdgeFunction) quad.set_edges();
        }
        const RUzuzBasicRay& local = ctx.get_local_ray(ray);
        const F3 o = to_float(local.get_origin()), d = to_float(local.get_direction());
        poly_quad_kernels::intersect_quad<EdgeFunction>(quad, o, d, false,
                                                        [&](const float& u, const float& v, const float& t) {
                                                            ctx.push_intersection(eval, ray, primitive, double(u),
                                                                                  double(v), 0.0, double(t), 0.0,
                                                                                  opaque_medium(), nullptr);
                                                        });
    }
}

} // namespace

void OsdMesh::intersect_primitive(const CtxEval& ctx, const unsigned int& primitive, GeometryRaytraceCtx& raytrace) const
{
    if (raytrace.m_owner_value == 1) run_batch<true>(*this, ctx, primitive, raytrace);
    else run_batch<false>(*this, ctx, primitive, raytrace);
}

void OsdMesh::intersect_primitive(const CtxEval&, const unsigned int& primitive, GeometryFrustumCtx& frustum) const
{
    uint32_t q[4];
    corner_vertices(*m_refined_topology, primitive, q);
    F3 corners[4];
    for (unsigned int c = 0; c < 4; ++c) corners[c] = m_point_cloud.get_position(q[c]);
    gather_frustum_primitive(frustum, corners, q, 4, frustum_overlaps_points);
}
