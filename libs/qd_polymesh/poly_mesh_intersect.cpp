// Rays and frusta against one primitive of a polygon mesh.
//
// Both ray kernels work in single precision on the ray rounded once. The
// edge-function kernel forms every corner relative to the ray origin from
// the stored corner itself, so a corner shared by two triangles (the two
// halves of a quad, or neighbouring primitives) gives the same numbers in
// each, and a ray on a shared edge cannot slip between them.
#include <cmath>

#include "qd_geom/geometry_frustum.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_math/ruzuz_math.h"
#include "qd_polymesh/poly_mesh.h"
#include "qd_polymesh/poly_quad_uv.h"
#include "qd_polymesh/poly_point_motion.h"

namespace {

typedef RUzuzVec3<float> F3;

F3 to_float(const RUzuzVec3<double>& v) { return F3(float(v.x), float(v.y), float(v.z)); }

const GeometryMediumDescriptor& opaque_medium()
{
    static const GeometryMediumDescriptor s_medium{1.0f, 0.0f, 3.40282347e38f, F3(0.0f, 0.0f, 0.0f)};
    return s_medium;
}

// A triangle hit: the weights of its second and third corners, the distance.
struct Hit {
    float b1, b2, t;
};

bool pluecker(const F3& a, const F3& b, const F3& c, const F3& o, const F3& d, Hit& hit)
{
    const F3 q0 = a - o, q1 = b - o, q2 = c - o;
    const F3 e0 = q2 - q0, e1 = q0 - q1, e2 = q1 - q2;
    const F3 n = e1.cross(e0);
    const F3 n2 = n + n;
    const float den = n2.dot(d);
    if (den == 0.0f || std::isnan(den)) return false;
    const float r = 1.0f / den;
    const float u = r * (q2 + q0).cross(e0).dot(d);
    const float v = r * (q0 + q1).cross(e1).dot(d);
    const float w = r * (q1 + q2).cross(e2).dot(d);
    if (!(u >= 0.0f && v >= 0.0f && w >= 0.0f)) return false;
    hit = Hit{u, v, r * n2.dot(q0)};
    return true;
}

// Edges e1 = b - a and e2 = c - a of the triangle (a, b, c).
bool moller_trumbore(const F3& a, const F3& e1, const F3& e2, const F3& o, const F3& d, Hit& hit)
{
    constexpr float low = -RUzuz<float>::s_epsilon, high = 1.0f + RUzuz<float>::s_epsilon;
    const F3 q = d.cross(e2);
    const float det = e1.dot(q);
    if (det == 0.0f || std::isnan(det)) return false;
    const float r = 1.0f / det;
    const F3 s = o - a;
    const float b1 = r * s.dot(q);
    if (!(b1 >= low) || !(b1 <= high)) return false;
    const F3 m = s.cross(e1);
    const float b2 = r * d.dot(m);
    if (!(b2 >= low) || !(b1 + b2 <= high)) return false;
    hit = Hit{b1, b2, r * e2.dot(m)};
    return true;
}

// The corners of a triangle, or of a quad's two halves.
struct Corners {
    F3 p[4];
    unsigned int count;
};

// Pushes the hits of one ray on the corners with either kernel.
template <bool Pluecker>
void test_ray(const CtxEval& eval, GeometryRaytraceCtx& ctx, const unsigned int& ray, const unsigned int& primitive,
              const Corners& corners, const F3 (&e1)[2], const F3 (&e2)[2])
{
    const RUzuzBasicRay& local = ctx.get_local_ray(ray);
    const F3 o = to_float(local.get_origin()), d = to_float(local.get_direction());
    auto push = [&](const float& u, const float& v, const float& t) {
        ctx.push_intersection(eval, ray, primitive, double(u), double(v), 0.0, double(t), 0.0, opaque_medium(),
                              nullptr);
    };
    const F3* p = corners.p;
    Hit hit;
    if (corners.count == 3) {
        const bool found = Pluecker ? pluecker(p[0], p[1], p[2], o, d, hit) : moller_trumbore(p[0], e1[0], e2[0], o, d, hit);
        if (found) push(hit.b1, hit.b2, hit.t);
        return;
    }
    for (unsigned int half = 0; half < 2; ++half) {
        const unsigned int* k = PolyQuadUv::HALF_CORNERS[half];
        const bool found = Pluecker ? pluecker(p[k[0]], p[k[1]], p[k[2]], o, d, hit)
                                    : moller_trumbore(p[k[0]], e1[half], e2[half], o, d, hit);
        if (!found) continue;
        float u, v;
        PolyQuadUv::encode(half, hit.b1, hit.b2, u, v);
        push(u, v, hit.t);
    }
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

void PolyMesh::intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                                   GeometryRaytraceCtx& raytrace) const
{
    if (raytrace.m_owner_value == 1) intersect_primitive_pluecker(ctx, primitive, raytrace);
    else intersect_primitive_moller_trumbore(ctx, primitive, raytrace);
}

namespace {

// Runs the kernel over the batch: the corners once at rest, or per ray at
// its time when the query and the mesh both move.
template <bool Pluecker>
void run_batch(const PolyMesh& mesh, const CtxEval& eval, const unsigned int& primitive, GeometryRaytraceCtx& ctx)
{
    unsigned int slots[4], vertices[4];
    const unsigned int count = mesh.get_primitive_slots(primitive, slots);
    for (unsigned int c = 0; c < count; ++c) vertices[c] = mesh.get_topology().polygon_vertex_indices.get(slots[c]);
    Corners corners;
    corners.count = count;
    F3 e1[2], e2[2];
    auto edges = [&]() {
        if (Pluecker) return;
        for (unsigned int half = 0; half < (count == 4 ? 2u : 1u); ++half) {
            const unsigned int* k = PolyQuadUv::HALF_CORNERS[half];
            e1[half] = corners.p[k[1]] - corners.p[k[0]];
            e2[half] = corners.p[k[2]] - corners.p[k[0]];
        }
    };
    const bool animated = ctx.m_motion_mode != 0 && mesh.is_animated();
    if (!animated) {
        for (unsigned int c = 0; c < count; ++c) corners.p[c] = mesh.get_point_cloud()->get_position(vertices[c]);
        edges();
    }
    const RUzuzTimeSampling& shutter = poly_mesh_shutter_of(eval);
    for (int32_t i = ctx.get_first_index(); i <= ctx.get_last_index(); ++i) {
        const unsigned int ray = unsigned(i);
        if (animated) {
            const GeometryPositionArray positions = mesh.get_positions_at(ctx.get_world_ray(ray).get_time(), shutter);
            for (unsigned int c = 0; c < count; ++c) corners.p[c] = positions[vertices[c]];
            edges();
        }
        test_ray<Pluecker>(eval, ctx, ray, primitive, corners, e1, e2);
    }
}

} // namespace

void PolyMesh::intersect_primitive_pluecker(const CtxEval& ctx, const unsigned int& primitive,
                                            GeometryRaytraceCtx& raytrace) const
{
    run_batch<true>(*this, ctx, primitive, raytrace);
}

void PolyMesh::intersect_primitive_moller_trumbore(const CtxEval& ctx, const unsigned int& primitive,
                                                   GeometryRaytraceCtx& raytrace) const
{
    run_batch<false>(*this, ctx, primitive, raytrace);
}

void PolyMesh::intersect_primitive(const CtxEval&, const unsigned int& primitive, GeometryFrustumCtx& frustum) const
{
    const RUzuzFrustumBox* box = frustum.get_local_frustum();
    if (!box || !frustum.get_data()) return;
    unsigned int slots[4], vertices[4];
    F3 corners[4];
    const unsigned int n = get_primitive_slots(primitive, slots);
    for (unsigned int c = 0; c < n; ++c) {
        vertices[c] = corner_vertex(slots[c]);
        corners[c] = position(vertices[c]);
    }
    switch (frustum.get_data()->m_gather_mode) {
    case GeometryFrustumData::GATHER_MODE_OVERLAP:
        if (polygon_overlaps_frustum(*box, corners, n)) ++frustum.m_hit_count;
        else frustum.m_missed = true;
        return;
    case GeometryFrustumData::GATHER_MODE_CONTAIN: {
        const unsigned int sides = side_count(*box);
        for (unsigned int c = 0; c < n; ++c)
            for (unsigned int s = 0; s < sides; ++s)
                if (!inside(box->m_normals[s], box->m_offsets[s], corners[c])) {
                    frustum.m_missed = true;
                    return;
                }
        for (unsigned int c = 0; c < n; ++c)
            if (!inside(box->m_near_normal, box->m_near_offset, corners[c]) ||
                !inside(box->m_far_normal, box->m_far_offset, corners[c])) {
                frustum.m_missed = true;
                return;
            }
        ++frustum.m_hit_count;
        return;
    }
    case GeometryFrustumData::GATHER_MODE_POINTS:
    case GeometryFrustumData::GATHER_MODE_POINT_CLOUD_VERTICES:
        // Only the points the query's marks have room for.
        for (unsigned int c = 0; c < n; ++c)
            if (vertices[c] < frustum.m_point_marks.get_count()) frustum.m_point_marks[vertices[c]] = 1;
        return;
    default:
        return;
    }
}
