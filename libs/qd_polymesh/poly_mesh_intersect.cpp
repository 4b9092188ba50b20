// Rays and frusta against one primitive of a polygon mesh. The ray kernels
// are the shared ones of poly_quad_kernels.h; quad hits are pushed as they
// come, unclamped.
#include <cmath>

#include "qd_geom/geometry_frustum.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_math/ruzuz_kernel_isa.h"
#include "qd_math/ruzuz_math.h"
#include "qd_polymesh/poly_mesh.h"
#include "qd_polymesh/poly_mesh_shared.h"
#include "qd_polymesh/poly_quad_batch.h"
#include "qd_polymesh/poly_quad_uv.h"
#include "qd_polymesh/poly_point_motion.h"
#include "qd_polymesh/private/poly_primitive_slots.h"

namespace {

typedef RUzuzVec3<float> F3;

using poly_quad_kernels::opaque_medium;

// The corners of a triangle (the first three, with the edges of half 0),
// or of a quad.
struct Corners {
    poly_quad_kernels::Quad quad;
    unsigned int count;
};

// Pushes the hits of one ray on the corners with either kernel.
template <bool Pluecker>
void test_ray(const CtxEval& eval, GeometryRaytraceCtx& ctx, const unsigned int& ray, const unsigned int& primitive,
              const Corners& corners)
{
    const poly_quad_kernels::Quad& q = corners.quad;
    poly_quad_kernels::test_float_ray(ctx.get_local_ray(ray), q.p[0], [&](const F3& o, const F3& d,
                                                                          const auto& distance) {
        auto push = [&](const float& u, const float& v, const float& t) {
            ctx.push_intersection(eval, ray, primitive, double(u), double(v), 0.0, distance(t), 0.0,
                                  opaque_medium(), nullptr);
        };
        if (corners.count == 3) {
            PolyTriangleHit hit;
            const bool found = Pluecker ? poly_quad_kernels::edge_function(q.p[0], q.p[1], q.p[2], o, d, hit)
                                        : poly_quad_kernels::moller_trumbore(q.p[0], q.e1[0], q.e2[0], o, d, hit);
            if (found) push(hit.b1, hit.b2, hit.t);
            return;
        }
        poly_quad_kernels::intersect_quad<Pluecker>(q, o, d, false, push);
    });
}

// A double-precision plane test of a float point; a NaN is outside.
bool inside(const RUzuzVec3<double>& normal, const double& offset, const F3& p)
{
    return normal.x * double(p.x) + normal.y * double(p.y) + normal.z * double(p.z) + offset >= 0.0;
}

unsigned int side_count(const RUzuzFrustumBox& frustum)
{
    return frustum.m_plane_count < RUzuzFrustum::MAX_PLANES ? frustum.m_plane_count : RUzuzFrustum::MAX_PLANES;
}

// Conservative: false only when a plane of the frustum has every corner
// outside it (or there are no corners).
bool polygon_overlaps_frustum(const RUzuzFrustumBox& frustum, const F3* corners, const unsigned int& count)
{
    const unsigned int sides = side_count(frustum);
    unsigned int inside_counts[RUzuzFrustum::MAX_PLANES] = {0, 0, 0, 0};
    bool one_inside_all = false;
    for (unsigned int c = 0; c < count && !one_inside_all; ++c) {
        bool all = true;
        for (unsigned int s = 0; s < sides; ++s) {
            const bool in = inside(frustum.m_normals[s], frustum.m_offsets[s], corners[c]);
            inside_counts[s] += in ? 1 : 0;
            all = all && in;
        }
        one_inside_all = all;
    }
    if (!one_inside_all)
        for (unsigned int s = 0; s < sides; ++s)
            if (inside_counts[s] == 0) return false;
    if (count == 0) return false;
    unsigned int near_count = 0, far_count = 0;
    for (unsigned int c = 0; c < count; ++c) {
        const bool in_near = inside(frustum.m_near_normal, frustum.m_near_offset, corners[c]);
        const bool in_far = inside(frustum.m_far_normal, frustum.m_far_offset, corners[c]);
        if (in_near && in_far) return true;
        near_count += in_near ? 1 : 0;
        far_count += in_far ? 1 : 0;
    }
    return near_count != 0 && far_count != 0;
}

} // namespace

namespace {

// The corner vertices of a primitive, from its slots read in place (the
// slots of poly_primitive_slots), written out for three corners and a
// fourth: loops over the count cost a triangle test more than their loads.
unsigned int primitive_vertices(const PolyMeshTopology& t, const unsigned int& primitive, unsigned int* vertices)
{
    const uint8_t info = t.primitive_infos[primitive];
    const uint32_t offset = t.primitive_index_offsets.get(primitive);
    const CoreIndexArray& corner_vertices = t.polygon_vertex_indices;
    if (info & PolyMesh::INFO_DIRECT) {
        vertices[0] = corner_vertices.get(offset);
        vertices[1] = corner_vertices.get(offset + 1);
        vertices[2] = corner_vertices.get(offset + 2);
        if (!(info & PolyMesh::INFO_QUAD)) return 3;
        vertices[3] = corner_vertices.get(offset + 3);
        return 4;
    }
    const CoreIndexArray& slots = t.triangle_indices;
    vertices[0] = corner_vertices.get(slots.get(offset));
    vertices[1] = corner_vertices.get(slots.get(offset + 1));
    vertices[2] = corner_vertices.get(slots.get(offset + 2));
    return 3;
}

// Runs the kernel over the batch: the corners once at rest, or per ray at
// its time when the query and the mesh both move.
template <bool Pluecker>
void run_batch(const PolyMesh& mesh, const CtxEval& eval, const unsigned int& primitive, GeometryRaytraceCtx& ctx)
{
    unsigned int vertices[4];
    const unsigned int count = primitive_vertices(mesh.get_topology(), primitive, vertices);
    Corners corners;
    corners.count = count;
    auto edges = [&]() {
        if (Pluecker) return;
        poly_quad_kernels::Quad& q = corners.quad;
        for (unsigned int half = 0; half < (count == 4 ? 2u : 1u); ++half) {
            const unsigned int* k = PolyQuadUv::HALF_CORNERS[half];
            q.e1[half] = q.p[k[1]] - q.p[k[0]];
            q.e2[half] = q.p[k[2]] - q.p[k[0]];
        }
    };
    const bool animated = ctx.m_motion_mode != 0 && mesh.is_animated();
    if (!animated) {
        const GeometryPointCloud& cloud = *mesh.get_point_cloud();
        corners.quad.p[0] = cloud.get_position(vertices[0]);
        corners.quad.p[1] = cloud.get_position(vertices[1]);
        corners.quad.p[2] = cloud.get_position(vertices[2]);
        if (count == 4) corners.quad.p[3] = cloud.get_position(vertices[3]);
        edges();
        for (int32_t i = ctx.get_first_index(); i <= ctx.get_last_index(); ++i)
            test_ray<Pluecker>(eval, ctx, unsigned(i), primitive, corners);
        return;
    }
    const RUzuzTimeSampling& shutter = poly_mesh_shutter_of(eval);
    for (int32_t i = ctx.get_first_index(); i <= ctx.get_last_index(); ++i) {
        const unsigned int ray = unsigned(i);
        const GeometryPositionArray positions = mesh.get_positions_at(ctx.get_world_ray(ray).get_time(), shutter);
        for (unsigned int c = 0; c < count; ++c) corners.quad.p[c] = positions[vertices[c]];
        edges();
        test_ray<Pluecker>(eval, ctx, ray, primitive, corners);
    }
}

} // namespace

// The kernels are called here rather than through the two members: with
// position-independent code each member call goes through the PLT.
void PolyMesh::intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                                   GeometryRaytraceCtx& raytrace) const
{
    if (raytrace.m_owner_value == 1) ruzuz_kernel_call([&] { run_batch<true>(*this, ctx, primitive, raytrace); });
    else ruzuz_kernel_call([&] { run_batch<false>(*this, ctx, primitive, raytrace); });
}

void PolyMesh::intersect_primitive_pluecker(const CtxEval& ctx, const unsigned int& primitive,
                                            GeometryRaytraceCtx& raytrace) const
{
    ruzuz_kernel_call([&] { run_batch<true>(*this, ctx, primitive, raytrace); });
}

void PolyMesh::intersect_primitive_moller_trumbore(const CtxEval& ctx, const unsigned int& primitive,
                                                   GeometryRaytraceCtx& raytrace) const
{
    ruzuz_kernel_call([&] { run_batch<false>(*this, ctx, primitive, raytrace); });
}

void PolyMesh::intersect_primitive(const CtxEval&, const unsigned int& primitive, GeometryFrustumCtx& frustum) const
{
    unsigned int slots[4], vertices[4];
    F3 corners[4];
    const unsigned int n = get_primitive_slots(primitive, slots);
    for (unsigned int c = 0; c < n; ++c) {
        vertices[c] = corner_vertex(slots[c]);
        corners[c] = position(vertices[c]);
    }
    gather_frustum_primitive(frustum, corners, vertices, n, polygon_overlaps_frustum);
}
