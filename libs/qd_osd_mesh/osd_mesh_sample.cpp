// The surface at a hit on the refined quads (sample, uvw, colour, edge uvw),
// boxes at a time and area estimates under a transform. A hit is read on
// the quad half that holds it, exactly as the intersection encodes it.
#include <cfloat>
#include <cmath>

#include "qd_math/ruzuz_math.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_osd_mesh/osd_mesh.h"
#include "qd_polymesh/poly_mesh_shared.h"
#include "qd_polymesh/poly_point_motion.h"
#include "qd_polymesh/poly_surface_sample.h"

namespace {

using namespace poly_surface_sample;

// An inverted box, with min above max, so that the first point added sets both bounds. It is also
// what callers get for a primitive or group out of range, so they must be ready for min > max.
RUzuzBbox3<float> empty_box() { return RUzuzBbox3<float>(F3(FLT_MAX), F3(-FLT_MAX)); }

RUzuzBbox3<double> widen(const RUzuzBbox3<float>& box)
{
    return RUzuzBbox3<double>(wide(box.min), wide(box.max));
}

// Both comparisons are made for each axis, without an else, because the first point put into an
// inverted box has to replace min and max alike. A NaN coordinate fails both and leaves the axis
// as it was; an infinite one is taken, which is why get_bbox_at filters with finite first.
void widen_by(RUzuzBbox3<float>& box, const F3& p)
{
    for (unsigned int a = 0; a < 3; ++a) {
        if (p[a] < box.min[a]) box.min[a] = p[a];
        if (p[a] > box.max[a]) box.max[a] = p[a];
    }
}

bool finite(const F3& p) { return ruzuz_isfinitef(p.x) && ruzuz_isfinitef(p.y) && ruzuz_isfinitef(p.z); }

unsigned int corner_count(const OsdRefinedTopology& t, const unsigned int& primitive)
{
    return (t.primitive_infos[primitive] & OsdMesh::INFO_QUAD) ? 4 : 3;
}

// The corner slots of a primitive (four, or three).
unsigned int slots_of(const OsdRefinedTopology& t, const unsigned int& primitive, unsigned int (&slots)[4])
{
    // Slots are positions in the corner arrays, not vertex numbers. A triangle repeats its first
    // slot as the fourth: with first = 8 a quad gives 8 9 10 11 and a triangle 8 9 10 8. The
    // returned count tells callers how many are distinct corners.
    const unsigned int first = t.primitive_index_offsets.get(primitive);
    const unsigned int n = corner_count(t, primitive);
    for (unsigned int k = 0; k < 4; ++k) slots[k] = first + (k < n ? k : 0);
    return n;
}

// False for a primitive out of range.
bool corners_of(const OsdMesh& mesh, const unsigned int& primitive, const double& u, const double& v,
                PolySampleCorners& c)
{
    // The range test comes before the offset lookup, and on false the corners are left unfilled,
    // so callers must not read c.
    if (primitive >= mesh.get_primitive_count()) return false;
    const OsdRefinedTopology& t = mesh.get_refined_topology();
    unsigned int slots[4];
    slots_of(t, primitive, slots);
    // set_quad must run before the loop, which reads the three slots it leaves in c.slots. After
    // that, points holds vertex numbers for positions and normals, while slots addresses the
    // per-corner map indices.
    c.set_quad(slots, u, v);
    for (unsigned int k = 0; k < 3; ++k) c.points[k] = t.polygon_vertex_indices.get(c.slots[k]);
    return true;
}

// An area record (Ax, Ay, Az, spread) under the absolute scales of the
// matrix: the projected areas scaled in double and kept in single, the
// estimate between their length and their sum.
double estimate(const RUzuzVec4<float>& record, const RUzuzMatrix4x4<double>& m)
{
    // Only the scale of the decomposition is used, by absolute value, so mirroring does not turn
    // areas negative; rotation, translation and shear have no effect on the result.
    RUzuzVec3<double> translation, x, y, z, shear, scale;
    decompose_matrix(m, translation, x, y, z, shear, scale);
    const double sx = std::fabs(scale.x), sy = std::fabs(scale.y), sz = std::fabs(scale.z);
    // An area projected along one axis grows with the scales of the other two, hence y with sz *
    // sx. For the record (3, 4, 0, 0.5) and unit scale, l is 5 and the sum 7, so the estimate is
    // (7 - 5) * 0.5 + 5 = 6. With scale.x = 2 the 4 becomes 8, l about 8.54, and the estimate
    // about 9.77.
    const float e = float(sz * sx * double(record.y));
    const float f = float(sz * sy * double(record.x));
    const float g = float(sy * sx * double(record.z));
    const float l = std::sqrt(e * e + f * f + g * g);
    return double((e + f + g - l) * record.w + l);
}

} // namespace

void OsdMesh::compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment,
                                      GeometrySample& sample) const
{
    const RUzuzTimeSampling& shutter = poly_mesh_shutter_of(ctx);
    PolySampleCorners c;
    // A hit whose primitive is out of range may still name a vertex: a vertex id below the point
    // count is sampled as a point, and any other hit clears the sample.
    if (!corners_of(*this, fragment.get_primitive_id(), fragment.get_u(), fragment.get_v(), c)) {
        if (fragment.get_vertex_id() < m_point_cloud.get_point_count())
            sample_point(m_point_cloud, shutter, fragment, sample);
        else sample.clear();
        return;
    }
    sample_surface(m_point_cloud, shutter, fragment, c, sample,
                   [this](const PolySampleCorners& corners, const F3 (&)[3], F3 (&n)[3]) {
                       // The callback supplies the stored normals of the three chosen corners, or
                       // zero vectors when the cloud has none; the positions it is offered are not
                       // needed.
                       for (unsigned int k = 0; k < 3; ++k)
                           n[k] = m_point_cloud.has_normals() ? m_point_cloud.get_normal(corners.points[k]) : F3(0.0f);
                   });
}

void OsdMesh::compute_fragment_uvw(const CtxEval&, const GeometryFragment& fragment, const unsigned int& uv_map,
                                   RUzuzVec3<double>& uvw, RUzuzVec3<double>& duvw_du,
                                   RUzuzVec3<double>& duvw_dv) const
{
    // The outputs are zeroed before any test, so a bad map number or primitive yields zeros
    // instead of the caller's old values.
    uvw = duvw_du = duvw_dv = D3(0.0);
    PolySampleCorners c;
    if (uv_map >= get_uv_map_count() ||
        !corners_of(*this, fragment.get_primitive_id(), fragment.get_u(), fragment.get_v(), c))
        return;
    // Map values are reached through corner slots rather than vertex numbers, which lets one
    // vertex carry different uvs in neighbouring faces.
    const OsdRefinedUvMap& map = m_refined_topology->uv_maps[uv_map];
    blend_uvw(map.values, m_refined_topology->indices_of(map), c, uvw, duvw_du, duvw_dv);
}

void OsdMesh::compute_edge_uvw(const CtxEval&, const unsigned int& primitive, const unsigned int& edge,
                               const unsigned int& uv_map, const double& s, RUzuzVec3<double>& uvw) const
{
    uvw = D3(0.0);
    if (uv_map >= get_uv_map_count() || primitive >= get_primitive_count()) return;
    const unsigned int first = m_refined_topology->primitive_index_offsets.get(primitive);
    const OsdRefinedUvMap& map = m_refined_topology->uv_maps[uv_map];
    // Masking with 3 wraps the edge number: on a quad, edge 3 runs from the fourth corner back to
    // the first, and edge 5 reads as edge 1.
    uvw = edge_uvw(map.values, m_refined_topology->indices_of(map), first + (edge & 3), first + ((edge + 1) & 3), s);
}

void OsdMesh::compute_fragment_color(const CtxEval&, const GeometryFragment& fragment, const unsigned int& color_map,
                                     RUzuzVec4<float>& color) const
{
    color = RUzuzVec4<float>(0.0f, 0.0f, 0.0f, 0.0f);
    PolySampleCorners c;
    if (color_map >= get_color_map_count() ||
        !corners_of(*this, fragment.get_primitive_id(), fragment.get_u(), fragment.get_v(), c))
        return;
    const OsdRefinedColorMap& map = m_refined_topology->color_maps[color_map];
    color = blend_color(map.values, m_refined_topology->indices_of(map), c);
}

bool OsdMesh::is_primitive_uv_mapped(const unsigned int& primitive, const unsigned int& uv_map) const
{
    const OsdRefinedTopology& t = *m_refined_topology;
    if (uv_map >= get_uv_map_count() || primitive >= t.primitive_index_offsets.get_count() ||
        primitive >= get_primitive_count())
        return false;
    const CoreIndexArray& indices = t.indices_of(t.uv_maps[uv_map]);
    unsigned int slots[4];
    const unsigned int n = slots_of(t, primitive, slots);
    // One missing corner is enough for false. A slot past the end of the index array counts as
    // missing too, so a map with no indices maps no primitive. Only the n real corners are tested,
    // not a triangle's repeated slot.
    for (unsigned int k = 0; k < n; ++k)
        if (slots[k] >= indices.get_count() || indices.get(slots[k]) == NO_INDEX) return false;
    return true;
}

void OsdMesh::compute_primitive_bbox(const CtxEval&, const unsigned int& primitive, RUzuzBbox3<double>& box) const
{
    if (primitive >= get_primitive_count()) {
        box = widen(empty_box());
        return;
    }
    unsigned int slots[4];
    const unsigned int n = slots_of(*m_refined_topology, primitive, slots);
    RUzuzBbox3<float> corners = empty_box();
    for (unsigned int k = 0; k < n; ++k)
        widen_by(corners, m_point_cloud.get_position(m_refined_topology->polygon_vertex_indices.get(slots[k])));
    box = widen(corners);
}

void OsdMesh::compute_primitive_bbox_at(const CtxEval& ctx, const unsigned int& primitive, const double& time,
                                        RUzuzBbox3<double>& box) const
{
    // Without animation the stored positions hold for all times, so the untimed box is used; that
    // path also handles a primitive out of range.
    if (primitive >= get_primitive_count() || !m_point_cloud.is_animated()) {
        compute_primitive_bbox(ctx, primitive, box);
        return;
    }
    const GeometryPositionArray positions = m_point_cloud.get_positions_at(time, poly_mesh_shutter_of(ctx));
    unsigned int slots[4];
    const unsigned int n = slots_of(*m_refined_topology, primitive, slots);
    RUzuzBbox3<float> corners = empty_box();
    for (unsigned int k = 0; k < n; ++k)
        widen_by(corners, positions[m_refined_topology->polygon_vertex_indices.get(slots[k])]);
    box = widen(corners);
}

RUzuzBbox3<double> OsdMesh::get_bbox_at(const CtxEval& ctx, const double& time) const
{
    const unsigned int points = m_point_cloud.get_point_count();
    // Falls back to the stored box when there are no points, when counts rejects the time, or when
    // nothing moves. Otherwise every point is visited, so the cost of a call grows with the mesh.
    if (points == 0 || !counts(time) || !m_point_cloud.is_animated()) return get_bbox();
    const GeometryPositionArray positions = m_point_cloud.get_positions_at(time, poly_mesh_shutter_of(ctx));
    RUzuzBbox3<float> box = empty_box();
    for (unsigned int i = 0; i < points; ++i) {
        const F3 p = positions[i];
        if (finite(p)) widen_by(box, p);
    }
    return widen(box);
}

RUzuzBbox3<double> OsdMesh::get_shading_group_bbox(const unsigned int& group) const
{
    const CoreArray<RUzuzBbox3<float>>& boxes = m_shading_group_bounds->group_bboxes;
    return widen(group < boxes.get_count() ? boxes[group] : empty_box());
}

double OsdMesh::estimate_area(const CtxEval&, const RUzuzMatrix4x4<double>& matrix) const
{
    // The record must already have been through update_normals, which turns its fourth component
    // from a summed area into the spread that estimate expects.
    return estimate(m_shading_group_bounds->area, matrix);
}

double OsdMesh::estimate_shading_group_area(const CtxEval&, const unsigned int& group,
                                            const RUzuzMatrix4x4<double>& matrix) const
{
    const CoreArray<RUzuzVec4<float>>& areas = m_shading_group_bounds->group_areas;
    return group < areas.get_count() ? estimate(areas[group], matrix) : 0.0;
}

double OsdMesh::estimate_primitive_area(const CtxEval&, const unsigned int& primitive,
                                        const RUzuzMatrix4x4<double>& matrix) const
{
    if (primitive >= get_primitive_count()) return 0.0;
    unsigned int slots[4];
    const unsigned int n = slots_of(*m_refined_topology, primitive, slots);
    F3 corners[4];
    // Only the first n corners are filled, and n is passed on so that a triangle's unset fourth
    // corner is not used.
    for (unsigned int k = 0; k < n; ++k)
        corners[k] = m_point_cloud.get_position(m_refined_topology->polygon_vertex_indices.get(slots[k]));
    return estimate_fan_area(matrix, corners, n);
}
