// Rays and frusta against one refined quad. The ray kernels are the shared
// quad kernels of the polygon meshes; hits are pushed unclamped, so a hit
// in the Moller-Trumbore band lies slightly outside the unit square.
#include "qd_geom/geometry_frustum.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_osd_mesh/osd_mesh.h"
#include "qd_polymesh/poly_mesh_shared.h"
#include "qd_polymesh/poly_quad_batch.h"

namespace {

typedef RUzuzVec3<float> F3;

void corner_vertices(const OsdRefinedTopology& t, const unsigned int& primitive, uint32_t (&q)[4])
{
    t.polygon_vertex_indices.get_indices(t.primitive_index_offsets.get(primitive), 4, q);
}

} // namespace

void OsdMesh::intersect_primitive(const CtxEval& ctx, const unsigned int& primitive, GeometryRaytraceCtx& raytrace) const
{
    uint32_t q[4];
    corner_vertices(*m_refined_topology, primitive, q);
    poly_quad_kernels::intersect_quad_batch(m_point_cloud, q, ctx, primitive, false, raytrace,
                                            [&](const double& time, const RUzuzTimeSampling& shutter) {
                                                return m_point_cloud.get_positions_at(time, shutter);
                                            });
}

void OsdMesh::intersect_primitive(const CtxEval&, const unsigned int& primitive, GeometryFrustumCtx& frustum) const
{
    uint32_t q[4];
    corner_vertices(*m_refined_topology, primitive, q);
    F3 corners[4];
    for (unsigned int c = 0; c < 4; ++c) corners[c] = m_point_cloud.get_position(q[c]);
    gather_frustum_primitive(frustum, corners, q, 4, frustum_overlaps_points);
}
