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
#include "qd_polymesh/poly_point_motion.h"
#include "qd_polymesh/poly_surface_sample.h"

namespace {

using namespace poly_surface_sample;
typedef PolySampleCorners Corners;

// False for a primitive out of range.
bool corners_of(const PolyMesh& mesh, const unsigned int& primitive, const double& u, const double& v, Corners& c)
{
    // The range test comes before the slots are read, so c is left unfilled on false and the
    // caller must return without using it.
    if (primitive >= mesh.get_primitive_count()) return false;
    unsigned int slots[4];
    // Yields 3 or 4 corners; the fourth slot is only looked at through set_quad.
    const unsigned int n = mesh.get_primitive_slots(primitive, slots);
    if (n == 4) {
        c.set_quad(slots, u, v);
    } else {
        c.half = Corners::TRIANGLE;
        for (unsigned int k = 0; k < 3; ++k) c.slots[k] = slots[k];
        // For a triangle u weighs corner 1, v corner 2, and corner 0 takes the rest: u = 0.25 and
        // v = 0.5 give w0 = 0.25. Both are narrowed to float before the subtraction, so w0 is made
        // from the very weights the blend uses.
        c.w1 = float(u);
        c.w2 = float(v);
        c.w0 = 1.0f - c.w1 - c.w2;
    }
    // A slot addresses data kept per polygon corner, a point the data kept per mesh point. Later
    // steps need both, so the points are looked up once here.
    for (unsigned int k = 0; k < 3; ++k) c.points[k] = mesh.get_topology().polygon_vertex_indices.get(c.slots[k]);
    return true;
}

// The surface or point sample of a hit; normal_of(corners, positions,
// normals) gives the corner normals.
template <class CornerNormals>
void sample_fragment(const PolyMesh& mesh, const CtxEval& eval, const GeometryFragment& fragment, GeometrySample& sample,
                     const CornerNormals& normal_of)
{
    const GeometryPointCloud& cloud = *mesh.get_point_cloud();
    const RUzuzTimeSampling& shutter = poly_mesh_shutter_of(eval);
    Corners c;
    if (!corners_of(mesh, fragment.get_primitive_id(), fragment.get_u(), fragment.get_v(), c)) {
        // A hit on no valid primitive may still name a point. If that is out of range as well, the
        // sample is cleared, so it never keeps values from an earlier hit.
        if (fragment.get_vertex_id() < mesh.get_vertex_count()) sample_point(cloud, shutter, fragment, sample);
        else sample.clear();
        return;
    }
    // Only the source of the corner normals differs between the two mesh classes, hence the
    // functor: PolyMesh reads them by point, PolyMeshSmoothed by slot.
    sample_surface(cloud, shutter, fragment, c, sample, normal_of);
}

// Scaled by the reciprocal of its length (zero for a zero length), the
// rounding the smoothed samples' face normals are made with.
F3 unit_by_reciprocal(const F3& v)
{
    // (3, 0, 4) has length 5 and is multiplied by 0.2. Dividing each component instead could
    // change the last bit. The comparison is also false for a NaN length, which then gives zero as
    // well.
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
    // Zeroed before any test, so an unknown map or primitive leaves defined values in all three
    // outputs.
    uvw = duvw_du = duvw_dv = D3(0.0);
    Corners c;
    if (uv_map >= get_uv_map_count() ||
        !corners_of(*this, fragment.get_primitive_id(), fragment.get_u(), fragment.get_v(), c))
        return;
    // indices_of supplies the indices that belong to this map, so the same corner slots serve maps
    // with values per corner and per point.
    const PolyMeshUvMap& map = m_topology->uv_maps[uv_map];
    blend_uvw(map.values, m_topology->indices_of(map), c, uvw, duvw_du, duvw_dv);
}

void PolyMesh::compute_fragment_color(const CtxEval&, const GeometryFragment& fragment, const unsigned int& color_map,
                                      RUzuzVec4<float>& color) const
{
    // All four channels, the last included, stay zero when the map or the primitive is out of
    // range.
    color = RUzuzVec4<float>(0.0f, 0.0f, 0.0f, 0.0f);
    Corners c;
    if (color_map >= get_color_map_count() ||
        !corners_of(*this, fragment.get_primitive_id(), fragment.get_u(), fragment.get_v(), c))
        return;
    const PolyMeshColorMap& map = m_topology->color_maps[color_map];
    color = blend_color(map.values, m_topology->indices_of(map), c);
}

void PolyMesh::compute_edge_uvw(const CtxEval&, const unsigned int& primitive, const unsigned int& edge,
                                const unsigned int& uv_map, const double& t, RUzuzVec3<double>& uvw) const
{
    uvw = D3(0.0);
    if (uv_map >= get_uv_map_count() || primitive >= get_primitive_count()) return;
    unsigned int slots[4];
    const unsigned int n = get_primitive_slots(primitive, slots);
    const PolyMeshUvMap& map = m_topology->uv_maps[uv_map];
    // The modulo wraps both ends round the outline: edge 3 of a quad runs from corner 3 to corner
    // 0, and edge 5 of a triangle is its edge 2. A quad's diagonal is never an edge here.
    uvw = edge_uvw(map.values, m_topology->indices_of(map), slots[edge % n], slots[(edge + 1) % n], t);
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
    // A slot past the indices is treated like one without an entry. An entry below the point count
    // names a point's own normal, a higher one a normal of the map: with 8 points, entry 3 reads
    // point 3 and entry 10 reads map.normals[2].
    const unsigned int entry = slot < map.indices.get_count() ? map.indices.get(slot) : NONE;
    const GeometryPointCloud& cloud = *m_mesh->get_point_cloud();
    const unsigned int points = cloud.get_point_count();
    if (entry == NONE) return face_normal;
    // Without point normals the result is zero, not the face normal.
    if (entry < points) return cloud.has_normals() ? cloud.get_normal(entry) : F3(0.0f);
    // An entry past the map's own normals falls back to the face normal instead of reading beyond
    // the array.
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
        // The face normal comes from the three corners of the triangle that was hit, so the two
        // halves of a bent quad have different ones.
        const F3 face = unit_by_reciprocal((p[1] - p[0]).cross(p[2] - p[0]));
        // Looked up by slot and not by point, since polygons that meet at a point may have
        // different normals there across a hard edge.
        for (unsigned int k = 0; k < 3; ++k) n[k] = get_polygon_vertex_normal(c.slots[k], face);
    });
}
