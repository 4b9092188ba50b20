/*
 * Answers radius, box and map queries for tubes drawn along the curves of a mesh, leaving the cut
 * into pieces and the ray test to derived classes. A map query turns a primitive into a curve
 * index through the virtual get_curve_index, then evaluates the curve mesh's map at the fragment's
 * v. The mesh is reached through curves(), which puts an empty mesh in place of a null pointer, so
 * queries made before a mesh is set still have one to read. Each tube has its own settings record,
 * while copies share the curve mesh.
 */
#include "qd_curve/tube_mesh.h"

#include <cmath>

#include "qd_geom/geometry_fragment.h"

CORE_IMPLEMENT_CLASS(TubeMesh, GeometryObject)

namespace {

typedef RUzuzVec3<float> F3;
typedef RUzuzVec3<double> D3;

const CoreString& no_name()
{
    static const CoreString s_empty;
    return s_empty;
}

}  // namespace

TubeMesh::TubeMesh() : m_data(std::make_unique<TubeMeshData>()) {}

// The record is duplicated rather than shared, so later radius settings on one tube leave the
// other unchanged.
TubeMesh::TubeMesh(const TubeMesh& other)
    : GeometryObject(), m_curves(other.m_curves), m_data(std::make_unique<TubeMeshData>(*other.m_data))
{}

TubeMesh& TubeMesh::operator=(const TubeMesh& other)
{
    if (this == &other) return *this;
    GeometryObject::operator=(other);
    m_curves = other.m_curves;
    *m_data = *other.m_data;
    return *this;
}

TubeMesh::~TubeMesh() = default;

unsigned long long TubeMesh::get_memory_size() const
{
    // The index array's own size is part of the record's.
    return m_data->m_curve_indices.get_memory_size() - sizeof(CoreIndexArray) + sizeof(TubeMeshData);
}

const CurveMesh& TubeMesh::curves() const
{
    static const CurveMesh s_none;
    return m_curves ? *m_curves : s_none;
}

// ---- Radius ----------------------------------------------------------------------------------

void TubeMesh::set_radius_info(const bool& overriding, const float& base_radius, const float& tip_radius,
                               const float& radius_factor)
{
    m_data->m_overriding_radius = overriding;
    m_data->m_base_radius = base_radius;
    m_data->m_tip_radius = tip_radius;
    m_data->m_radius_factor = radius_factor;
    // Comes last because an override works the box out from the settings just stored.
    update_bbox();
}

// The blend is linear in the curve parameter and the factor comes after it: base 2, tip 1 and
// factor 0.5 give 1.5 * 0.5 = 0.75 at parameter 0.5. The finite test follows the multiplication so
// that it also catches a factor that is not finite.
void TubeMesh::compute_radii(const unsigned int& curve, const double& t0, const double& t1, double& r0,
                             double& r1) const
{
    const TubeMeshData& d = *m_data;
    const CurveMeshTopology& topology = curves().get_topology();
    if (d.m_overriding_radius) {
        const double base = d.m_base_radius, tip = d.m_tip_radius;
        r0 = (1.0 - t0) * base + t0 * tip;
        r1 = (1.0 - t1) * base + t1 * tip;
    } else if (topology.has_curve_radius()) {
        r0 = topology.get_curve_radius(curve, float(t0));
        r1 = topology.get_curve_radius(curve, float(t1));
    } else {
        r0 = r1 = 0.0;
    }
    const double factor = d.m_radius_factor;
    r0 *= factor;
    r1 *= factor;
    // A radius that is no finite number (from a file's radii, or infinite
    // settings blended) counts 0: boxes and hits stay numbers.
    if (!std::isfinite(r0)) r0 = 0.0;
    if (!std::isfinite(r1)) r1 = 0.0;
}

void TubeMesh::get_root_sample(const CtxEval&, const GeometrySampleDescriptor& descriptor, GeometryPointSample& sample,
                               float& radius) const
{
    const unsigned int c = get_curve_index(descriptor.primitive_id);
    const CurveMeshTopology& topology = curves().get_topology();
    // A curve without an entry in the index table uses its own number as the root index.
    const unsigned int r = c < topology.m_root_indices.get_count() ? topology.m_root_indices.get(c) : c;
    // A root index from outside data may name no root point.
    if (r < topology.m_roots.get_point_count())
        topology.m_roots.get_sample(r, sample);
    else
        sample = GeometryPointSample();
    const GeometryPointCloud& cloud = *curves().get_point_cloud();
    // The first vertex replaces the root point's position and velocity separately, so a cloud
    // without velocities leaves the root's velocity in place.
    if (c < topology.get_curve_count()) {
        const unsigned int first = topology.get_curve_vertex_offset(c);
        if (first < cloud.get_point_count()) {
            if (cloud.has_positions()) sample.position = cloud.get_position(first);
            if (cloud.has_velocities()) sample.velocity = cloud.get_velocity(first);
        }
    }
    // At parameter 0 a finite base and tip blend to the base alone, so it is taken directly
    // without compute_radii.
    radius = m_data->m_overriding_radius ? m_data->m_base_radius : topology.get_curve_radius(c, 0.0f);
    radius *= m_data->m_radius_factor;
    if (!std::isfinite(radius)) radius = 0.0f;
}

// ---- Geometry queries ------------------------------------------------------------------------

RUzuzBbox3<double> TubeMesh::get_bbox() const { return m_data->m_bbox; }

// get_primitive_shading_group_index puts every primitive in group 0, so the group's box is the
// object's box.
RUzuzBbox3<double> TubeMesh::get_shading_group_bbox(const unsigned int&) const { return m_data->m_bbox; }

const CoreBasicArray<CoreString>& TubeMesh::get_shading_group_names() const
{
    return curves().get_topology().m_shading_group_names;
}

bool TubeMesh::is_animated() const { return curves().is_animated(); }

unsigned int TubeMesh::get_primitive_edge_count(const unsigned int&) const { return 4; }

unsigned int TubeMesh::get_primitive_shading_group_index(const unsigned int&) const { return 0; }

// The extra one is map 0, which the base class answers: a mesh with two uv maps reports 3, and
// index 2 reads its map 1.
unsigned int TubeMesh::get_uv_map_count() const { return curves().get_topology().m_uv_maps.get_count() + 1; }

const CoreString& TubeMesh::get_uv_map_name(const unsigned int& uv_map) const
{
    if (uv_map == 0) return GeometryObject::get_uv_map_name(0);
    const CoreArray<CurveMeshUvMap>& maps = curves().get_topology().m_uv_maps;
    // Map 0 has returned above, so the unsigned uv_map - 1 cannot wrap round.
    return uv_map - 1 < maps.get_count() ? maps[uv_map - 1].m_name : no_name();
}

void TubeMesh::compute_fragment_uvw(const CtxEval& ctx, const GeometryFragment& fragment, const unsigned int& uv_map,
                                    D3& uvw, D3& duvw_du, D3& duvw_dv) const
{
    if (uv_map == 0) {
        GeometryObject::compute_fragment_uvw(ctx, fragment, uv_map, uvw, duvw_du, duvw_dv);
        return;
    }
    const CurveMeshTopology& topology = curves().get_topology();
    // The curve maps are evaluated along the strand only, so nothing changes round it.
    duvw_du = D3(0.0);
    if (uv_map - 1 >= topology.m_uv_maps.get_count()) {
        uvw = duvw_dv = D3(0.0);
        return;
    }
    const unsigned int c = get_curve_index(fragment.get_primitive_id());
    topology.m_uv_maps[uv_map - 1].compute_uvw(topology, c, float(fragment.get_v()), uvw, duvw_dv);
    // An unknown curve keeps n at 0, which avoids asking the derived class about it and skips the
    // division.
    const unsigned int n = c < topology.get_curve_count() ? get_segment_count(c) : 0;
    // Turns change per whole curve into change per piece: a derivative of 2 on a curve of 4 pieces
    // becomes 0.5.
    if (n != 0) duvw_dv = duvw_dv / double(n);
}

void TubeMesh::compute_edge_uvw(const CtxEval& ctx, const unsigned int& primitive, const unsigned int& edge,
                                const unsigned int& uv_map, const double& p, D3& uvw) const
{
    if (uv_map == 0) {
        GeometryObject::compute_edge_uvw(ctx, primitive, edge, uv_map, p, uvw);
        return;
    }
    const CurveMeshTopology& topology = curves().get_topology();
    if (edge > 3 || uv_map - 1 >= topology.m_uv_maps.get_count()) {
        uvw = D3(0.0);
        return;
    }
    const unsigned int c = get_curve_index(primitive);
    if (c >= topology.get_curve_count()) {
        uvw = D3(0.0);
        return;
    }
    // The piece s of n covers the curve parameters s / n to (s + 1) / n.
    const double n = get_segment_count(c), s = get_segment_index(primitive);
    // One entry for each edge: for piece 1 of 4 and p 0.25, edge 0 reads parameter 1.25 / 4 =
    // 0.3125, edge 1 reads 0.5, edge 2 runs backwards and reads 0.4375, and edge 3 reads 0.25. The
    // segment count must not be 0 for a curve that exists.
    const double along[4] = {s + p, s + 1.0, s + 1.0 - p, s};
    D3 duvw;
    topology.m_uv_maps[uv_map - 1].compute_uvw(topology, c, float(along[edge] / n), uvw, duvw);
}

unsigned int TubeMesh::get_color_map_count() const { return curves().get_color_map_count(); }

const CoreString& TubeMesh::get_color_map_name(const unsigned int& color_map) const
{
    return curves().get_color_map_name(color_map);
}

void TubeMesh::compute_fragment_color(const CtxEval&, const GeometryFragment& fragment, const unsigned int& color_map,
                                      RUzuzVec4<float>& color) const
{
    const CurveMeshTopology& topology = curves().get_topology();
    if (color_map >= topology.m_color_maps.get_count()) {
        color = RUzuzVec4<float>(0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    topology.m_color_maps[color_map].compute_color(topology, get_curve_index(fragment.get_primitive_id()),
                                                   float(fragment.get_v()), color);
}

unsigned int TubeMesh::get_normal_map_count() const { return curves().get_normal_map_count(); }

const CoreString& TubeMesh::get_normal_map_name(const unsigned int& normal_map) const
{
    return curves().get_normal_map_name(normal_map);
}

void TubeMesh::compute_fragment_normal(const CtxEval&, const GeometryFragment& fragment, const unsigned int& normal_map,
                                       F3& normal) const
{
    // Unlike the uv and color maps, normal maps are kept in the mesh's geometry; the topology is
    // still passed in to evaluate them.
    const CurveMeshGeometry& geometry = curves().get_geometry();
    if (normal_map >= geometry.m_normal_maps.get_count()) {
        normal = F3(0.0f);
        return;
    }
    geometry.m_normal_maps[normal_map].compute_normal(
        curves().get_topology(), get_curve_index(fragment.get_primitive_id()), float(fragment.get_v()), normal);
}
