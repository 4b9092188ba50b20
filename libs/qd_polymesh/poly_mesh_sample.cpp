// The surface data of a hit on a polygon mesh: its sample, uvw, colour and
// edge uvw, and the position of one point at a shutter time.
//
// Every operation blends the same three corners with the same weights: a
// triangle's own, or the quad half that holds (u, v). All in single
// precision, on the stack.
#include <cmath>

#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_sample.h"
#include "qd_polymesh/poly_mesh.h"
#include "qd_polymesh/poly_mesh_smoothed.h"
#include "qd_polymesh/poly_quad_uv.h"
#include "qd_polymesh/poly_point_motion.h"

namespace {

typedef RUzuzVec3<float> F3;
typedef RUzuzVec3<double> D3;
constexpr uint32_t NONE = 0xFFFFFFFFu;

D3 wide(const F3& v) { return D3(v.x, v.y, v.z); }

// A time or time delta counts only above this magnitude.
bool counts(const double& time) { return std::fabs(time) > 1e-8; }

enum Half { TRIANGLE, QUAD_UPPER, QUAD_LOWER };

// The three corner slots of a hit and their weights.
struct Corners {
    unsigned int slots[3];
    unsigned int points[3];
    float w0, w1, w2;
    Half half;

    // The difference rule of the chosen triangle.
    template <class V>
    void derivatives(const V (&x)[3], V& du, V& dv) const
    {
        if (half == QUAD_UPPER) {
            du = x[1] - x[2];
            dv = x[2] - x[0];
        } else if (half == QUAD_LOWER) {
            du = x[1] - x[0];
            dv = x[2] - x[1];
        } else {
            du = x[1] - x[0];
            dv = x[2] - x[0];
        }
    }
    template <class V>
    V blend(const V (&x)[3]) const
    {
        return x[0] * w0 + x[1] * w1 + x[2] * w2;
    }
};

// False for a primitive out of range.
bool corners_of(const PolyMesh& mesh, const unsigned int& primitive, const double& u, const double& v, Corners& c)
{
    if (primitive >= mesh.get_primitive_count()) return false;
    unsigned int slots[4];
    const unsigned int n = mesh.get_primitive_slots(primitive, slots);
    if (n == 4) {
        const unsigned int half = PolyQuadUv::half_of(u, v);
        c.half = half == PolyQuadUv::HALF_UPPER ? QUAD_UPPER : QUAD_LOWER;
        for (unsigned int k = 0; k < 3; ++k) c.slots[k] = slots[PolyQuadUv::HALF_CORNERS[half][k]];
        PolyQuadUv::weights(half, u, v, c.w1, c.w2);
    } else {
        c.half = TRIANGLE;
        for (unsigned int k = 0; k < 3; ++k) c.slots[k] = slots[k];
        c.w1 = float(u);
        c.w2 = float(v);
    }
    c.w0 = 1.0f - c.w1 - c.w2;
    for (unsigned int k = 0; k < 3; ++k) c.points[k] = mesh.get_topology().polygon_vertex_indices.get(c.slots[k]);
    return true;
}

F3 blend_at(const GeometryPositionArray& positions, const Corners& c)
{
    const F3 p[3] = {positions[c.points[0]], positions[c.points[1]], positions[c.points[2]]};
    return c.blend(p);
}

// The point sample, the same for a mesh and a smoothed mesh.
void sample_point(const PolyMesh& mesh, const CtxEval& eval, const GeometryFragment& fragment, GeometrySample& sample)
{
    const GeometryPointCloud& cloud = *mesh.get_point_cloud();
    const unsigned int vertex = fragment.get_vertex_id();
    const double& time = fragment.get_time();
    const double& dt = fragment.get_time_delta();
    const RUzuzTimeSampling& shutter = poly_mesh_shutter_of(eval);
    const F3 p = counts(time) && cloud.is_animated() ? mesh.get_point_position_at(vertex, time, shutter)
                                                     : cloud.get_position(vertex);
    if (cloud.has_normals()) sample.init_point(p, cloud.get_normal(vertex), false);
    else sample.init_point(p);
    if (counts(dt) && cloud.is_animated()) sample.set_geometric_position_dt(mesh.get_point_position_at(vertex, time + dt, shutter));
}

// The surface or point sample of a hit; normal_of(corners, positions,
// normals) gives the corner normals.
template <class CornerNormals>
void sample_fragment(const PolyMesh& mesh, const CtxEval& eval, const GeometryFragment& fragment, GeometrySample& sample,
                     const CornerNormals& normal_of)
{
    Corners c;
    if (!corners_of(mesh, fragment.get_primitive_id(), fragment.get_u(), fragment.get_v(), c)) {
        if (fragment.get_vertex_id() < mesh.get_vertex_count()) sample_point(mesh, eval, fragment, sample);
        else sample.clear();
        return;
    }
    const GeometryPointCloud& cloud = *mesh.get_point_cloud();
    const double& time = fragment.get_time();
    const double& dt = fragment.get_time_delta();
    const RUzuzTimeSampling& shutter = poly_mesh_shutter_of(eval);
    const bool animated = counts(time) && cloud.is_animated();
    F3 p[3];
    if (animated) {
        const GeometryPositionArray positions = mesh.get_positions_at(time, shutter);
        for (unsigned int k = 0; k < 3; ++k) p[k] = positions[c.points[k]];
    } else {
        for (unsigned int k = 0; k < 3; ++k) p[k] = cloud.get_position(c.points[k]);
    }
    F3 n[3];
    normal_of(c, p, n);

    const F3 position = c.blend(p);
    F3 dpdu, dpdv;
    c.derivatives(p, dpdu, dpdv);
    const F3 zero(0.0f);
    sample.init_surface(position, dpdu, dpdv, zero, zero);

    const F3 normal = c.blend(n);
    F3 dndu, dndv;
    c.derivatives(n, dndu, dndv);
    // Pulled towards the corners' tangent planes; a corner without a normal
    // has no plane and adds nothing.
    const float w[3] = {c.w0, c.w1, c.w2};
    F3 smoothed = position;
    for (unsigned int k = 0; k < 3; ++k) {
        const float length2 = n[k].dot(n[k]);
        if (!(length2 > 0.0f)) continue;
        smoothed = smoothed + n[k] * (w[k] * ((p[k] - position).dot(n[k]) / length2));
    }
    sample.set_smoothing(smoothed, normal, dndu, dndv);

    if (counts(dt) && cloud.is_animated()) {
        const double later = animated ? time + dt : dt;
        sample.set_geometric_position_dt(blend_at(mesh.get_positions_at(later, shutter), c));
    }
}

// Scaled by the reciprocal of its length (zero for a zero length), the
// rounding the smoothed samples' face normals are made with.
F3 unit_by_reciprocal(const F3& v)
{
    const float length = std::sqrt(v.dot(v));
    return length > 0.0f ? v * (1.0f / length) : F3(0.0f);
}

} // namespace

// ---- PolyMesh ------------------------------------------------------------------------------

void PolyMesh::compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment,
                                       GeometrySample& sample) const
{
    sample_fragment(*this, ctx, fragment, sample, [this](const Corners& c, const F3 (&)[3], F3 (&n)[3]) {
        // Without per-point normals the corners have none.
        for (unsigned int k = 0; k < 3; ++k)
            n[k] = m_point_cloud.has_normals() ? m_point_cloud.get_normal(c.points[k]) : F3(0.0f);
    });
}

void PolyMesh::compute_fragment_uvw(const CtxEval&, const GeometryFragment& fragment, const unsigned int& uv_map,
                                    RUzuzVec3<double>& uvw, RUzuzVec3<double>& duvw_du,
                                    RUzuzVec3<double>& duvw_dv) const
{
    uvw = duvw_du = duvw_dv = D3(0.0);
    Corners c;
    if (uv_map >= get_uv_map_count() ||
        !corners_of(*this, fragment.get_primitive_id(), fragment.get_u(), fragment.get_v(), c))
        return;
    const PolyMeshUvMap& map = m_topology->uv_maps[uv_map];
    const CoreIndexArray& indices = m_topology->indices_of(map);
    const unsigned int count = map.values.get_count();
    unsigned int i[3];
    bool all = true;
    for (unsigned int k = 0; k < 3; ++k) {
        i[k] = c.slots[k] < indices.get_count() ? indices.get(c.slots[k]) : NONE;
        all = all && i[k] < count;
    }
    F3 uv[3];
    if (all) {
        map.values.get(i[0], i[1], i[2], uv[0], uv[1], uv[2]);
    } else {
        for (unsigned int k = 0; k < 3; ++k) uv[k] = i[k] < count ? map.values.get(i[k]) : F3(0.0f);
    }
    F3 du, dv;
    c.derivatives(uv, du, dv);
    uvw = wide(c.blend(uv));
    duvw_du = wide(du);
    duvw_dv = wide(dv);
}

void PolyMesh::compute_fragment_color(const CtxEval&, const GeometryFragment& fragment, const unsigned int& color_map,
                                      RUzuzVec4<float>& color) const
{
    color = RUzuzVec4<float>(0.0f, 0.0f, 0.0f, 0.0f);
    Corners c;
    if (color_map >= get_color_map_count() ||
        !corners_of(*this, fragment.get_primitive_id(), fragment.get_u(), fragment.get_v(), c))
        return;
    const PolyMeshColorMap& map = m_topology->color_maps[color_map];
    const CoreIndexArray& indices = m_topology->indices_of(map);
    const float weights[3] = {c.w0, c.w1, c.w2};
    for (unsigned int k = 0; k < 3; ++k) {
        const unsigned int i = c.slots[k] < indices.get_count() ? indices.get(c.slots[k]) : NONE;
        if (i >= map.values.get_count()) continue;  // no colour: zero
        const RUzuzVec4<unsigned char>& bytes = map.values[i];
        const RUzuzVec4<float> value(float(bytes.x) * 0.003921569f, float(bytes.y) * 0.003921569f,
                                     float(bytes.z) * 0.003921569f, float(bytes.w) * 0.003921569f);
        color = color + value * weights[k];
    }
}

void PolyMesh::compute_edge_uvw(const CtxEval&, const unsigned int& primitive, const unsigned int& edge,
                                const unsigned int& uv_map, const double& t, RUzuzVec3<double>& uvw) const
{
    uvw = D3(0.0);
    if (uv_map >= get_uv_map_count() || primitive >= get_primitive_count()) return;
    unsigned int slots[4];
    const unsigned int n = get_primitive_slots(primitive, slots);
    const PolyMeshUvMap& map = m_topology->uv_maps[uv_map];
    const CoreIndexArray& indices = m_topology->indices_of(map);
    const unsigned int count = map.values.get_count();
    const unsigned int a = slots[edge % n], b = slots[(edge + 1) % n];
    const unsigned int ia = a < indices.get_count() ? indices.get(a) : NONE;
    const unsigned int ib = b < indices.get_count() ? indices.get(b) : NONE;
    F3 uv_a(0.0f), uv_b(0.0f);
    if (ia < count && ib < count) {
        map.values.get(ia, ib, uv_a, uv_b);
    } else {
        if (ia < count) uv_a = map.values.get(ia);
        if (ib < count) uv_b = map.values.get(ib);
    }
    uvw = wide(uv_a * float(1.0 - t)) + wide(uv_b) * t;
}

RUzuzVec3<float> PolyMesh::get_stored_point_position(const unsigned int& point, const double& time) const
{
    return point_stored_position(m_point_cloud, point, time);
}

RUzuzVec3<float> PolyMesh::get_point_position_at(const unsigned int& point, const double& time,
                                                 const RUzuzTimeSampling& shutter) const
{
    return point_position_at(m_point_cloud, point, time, shutter);
}

// ---- PolyMeshSmoothed ------------------------------------------------------------------------

RUzuzVec3<float> PolyMeshSmoothed::get_polygon_vertex_normal(const unsigned int& slot,
                                                             const RUzuzVec3<float>& face_normal) const
{
    const PolyMeshNormalMap& map = active_map();
    const unsigned int entry = slot < map.indices.get_count() ? map.indices.get(slot) : NONE;
    const GeometryPointCloud& cloud = *m_mesh->get_point_cloud();
    const unsigned int points = cloud.get_point_count();
    if (entry == NONE) return face_normal;
    if (entry < points) return cloud.has_normals() ? cloud.get_normal(entry) : F3(0.0f);
    if (entry - points >= map.normals.get_count()) return face_normal;
    const RUzuzShortNormal& code = map.normals[entry - points];
    const uint16_t codes[3] = {code.x, code.y, code.z};
    return GeometryPointCloud::decode_normal(codes);
}

void PolyMeshSmoothed::compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment,
                                               GeometrySample& sample) const
{
    if (!m_mesh) {
        sample.clear();
        return;
    }
    sample_fragment(*m_mesh, ctx, fragment, sample, [this](const Corners& c, const F3 (&p)[3], F3 (&n)[3]) {
        const F3 face = unit_by_reciprocal((p[1] - p[0]).cross(p[2] - p[0]));
        for (unsigned int k = 0; k < 3; ++k) n[k] = get_polygon_vertex_normal(c.slots[k], face);
    });
}
