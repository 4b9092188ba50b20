/*
 * Stores the curve data in two records, topology and geometry, and answers geometry queries from
 * them. Setters write only to records the mesh owns, while queries go through the raw pointers and
 * so work the same on owned and shared records. Call init first, as it sets the curve layout
 * against which the radius and the maps are then fitted and drops the ones set before. For
 * shading, a fragment's primitive id picks the curve and its v the place along it; evaluation is
 * left to the topology, the maps and the point cloud.
 */
#include "qd_curve/curve_mesh.h"

#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_sample.h"
#include "qd_polymesh/poly_point_motion.h"

#include <cmath>
#include <cstdint>
#include <utility>

CORE_IMPLEMENT_CLASS(CurveMesh, GeometryObject)

namespace {

typedef RUzuzVec3<float> F3;
typedef RUzuzVec3<double> D3;

// A time or time delta counts only above this magnitude.
bool counts(const double& time) { return std::fabs(time) > 1e-8; }

// A static, because the name getters return a reference that must outlive the call.
const CoreString& no_name()
{
    static const CoreString s_empty;
    return s_empty;
}

// The maps of a kind made from their sources, in order, dropping those that
// fit no layout.
template <class Map, class Source>
CoreArray<Map> maps_from(const CurveMeshTopology& topology, const CoreBasicArray<Source>& sources)
{
    // Sized for the case that every source fits; kept never passes the number of sources seen, so
    // the slot being filled exists. With three sources of which the second fails, the third is
    // built in slot 1 and the array is cut to two.
    CoreArray<Map> maps(sources.get_count());
    unsigned int kept = 0;
    for (const Source& source : sources)
        if (maps[kept].init(topology, source)) ++kept;  // a failed init leaves the slot empty for the next
    maps.set_count(kept);
    return maps;
}

// Scales by 255 and truncates, so 0.5 gives 127.5 and then 127. The clamping comes before the cast
// because converting a float outside the range of the target type is undefined behaviour.
unsigned char color_byte(const float& c)
{
    float x = c * 255.0f;
    // Written as a negated comparison because NaN compares false with everything; x <= 0.0f would
    // let it through to the cast.
    if (!(x > 0.0f)) x = 0.0f;  // NaN too
    if (x > 255.0f) x = 255.0f;
    return static_cast<unsigned char>(x);
}

}  // namespace

CurveMesh::CurveMesh()
    : m_owned_topology(std::make_unique<CurveMeshTopology>()), m_owned_geometry(std::make_unique<CurveMeshGeometry>())
{
    // Set in the body and not in the initialiser list: the raw pointers are declared before the
    // owning ones, so they would be initialised first, from pointers not yet made.
    m_topology = m_owned_topology.get();
    m_geometry = m_owned_geometry.get();
}

// Both owning pointers stay null. Copying a copy passes on the same raw pointers, so the whole
// chain depends on the mesh that owns the records.
CurveMesh::CurveMesh(const CurveMesh& other)
    : GeometryObject(), m_topology(other.m_topology), m_geometry(other.m_geometry)
{}

CurveMesh& CurveMesh::operator=(const CurveMesh& other)
{
    if (this == &other) return *this;
    GeometryObject::operator=(other);
    // A record both meshes hold stays, with its ownership: releasing it would
    // leave both on freed memory.
    if (m_topology != other.m_topology) {
        // Frees the record if this mesh owned it, so no other mesh may still be using it. The
        // topology and the geometry are decided separately: a mesh can keep one and share the
        // other.
        m_owned_topology.reset();
        m_topology = other.m_topology;
    }
    if (m_geometry != other.m_geometry) {
        m_owned_geometry.reset();
        m_geometry = other.m_geometry;
    }
    return *this;
}

CurveMesh::~CurveMesh() = default;

// Shared records are left out, so adding up a mesh and its copies counts each record once, at its
// owner.
unsigned long long CurveMesh::get_memory_size() const
{
    unsigned long long size = sizeof(*this);
    if (m_owned_topology) size += m_owned_topology->get_memory_size();
    if (m_owned_geometry) size += m_owned_geometry->get_memory_size();
    return size;
}

// The result shares this mesh's records and must not outlive their owner.
GeometryObject* CurveMesh::get_copy() const { return new CurveMesh(*this); }

// Every change to the geometry goes through here. The first call on a sharing mesh copies the
// record and redirects m_geometry to it, so the other meshes keep reading the old one unchanged;
// later calls return the same record. References taken from get_geometry before that first call
// still refer to the shared record.
CurveMeshGeometry& CurveMesh::own_geometry()
{
    if (!m_owned_geometry) {
        m_owned_geometry = std::make_unique<CurveMeshGeometry>(*m_geometry);
        m_geometry = m_owned_geometry.get();
    }
    return *m_owned_geometry;
}

// ---- Setting the data ------------------------------------------------------------------------

bool CurveMesh::init(const CoreBasicArray<unsigned int>& vertex_counts, const F3* positions, const F3* velocities,
                     const bool& padded)
{
    if (!m_owned_topology) return false;
    // Every curve needs a segment, and every vertex a 32-bit index.
    const unsigned int least = padded ? 4u : 2u;
    // Summed in 64 bits and checked after each addition, so the total cannot wrap before the test
    // sees it. All counts are checked before anything is written, which is what leaves the mesh
    // unchanged on failure.
    unsigned long long total = 0;
    for (const unsigned int& n : vertex_counts) {
        if (n < least) return false;
        total += n;
        if (total > 0xFFFFFFFFull) return false;
    }
    CurveMeshTopology& topology = *m_owned_topology;
    CurveMeshGeometry& geometry = own_geometry();

    // Each offset is the sum of the counts before it: counts 4, 5, 3 give offsets 0, 4, 9 and a
    // total of 12. The 32-bit sum cannot overflow after the check above.
    CoreArray<unsigned int> offsets(vertex_counts.get_count());
    unsigned int offset = 0;
    for (unsigned int c = 0; c < vertex_counts.get_count(); ++c) {
        offsets[c] = offset;
        offset += vertex_counts[c];
    }
    topology.m_vertex_count = static_cast<uint32_t>(total);
    topology.m_padded = padded;
    geometry.m_point_cloud.init(topology.m_vertex_count, positions, nullptr, velocities);
    topology.m_vertex_counts.copy_from(vertex_counts);
    topology.m_vertex_offsets.copy_from(offsets);
    // These were fitted to the previous curve layout, so they have to be set again after init.
    topology.m_uv_maps.clear();
    topology.m_color_maps.clear();
    topology.m_radius.clear();
    return true;
}

// The radius is fitted against the topology as it stands, so init has to come first.
bool CurveMesh::set_radius(const CoreBasicArray<float>& radii, const CoreBasicArray<unsigned int>& indices)
{
    if (!m_owned_topology) return false;
    return m_owned_topology->m_radius.init(*m_owned_topology, radii, indices);
}

bool CurveMesh::set_radius(const CoreBasicArray<RUzuzVec2<float>>& root_and_tip)
{
    if (!m_owned_topology) return false;
    return m_owned_topology->m_radius.init(*m_owned_topology, root_and_tip);
}

bool CurveMesh::set_uv_maps(const CoreBasicArray<GeometryUvMap>& maps)
{
    if (!m_owned_topology) return false;
    // The new array is complete before it replaces the old one, so maps from an earlier call are
    // dropped and not added to.
    m_owned_topology->m_uv_maps = maps_from<CurveMeshUvMap>(*m_owned_topology, maps);
    return true;
}

bool CurveMesh::set_color_maps(const CoreBasicArray<GeometryColorMap>& maps)
{
    if (!m_owned_topology) return false;
    m_owned_topology->m_color_maps = maps_from<CurveMeshColorMap>(*m_owned_topology, maps);
    return true;
}

// Normal maps live in the geometry record, so this also works on a mesh that shares its topology;
// the layout is only read from there.
bool CurveMesh::set_normal_maps(const CoreBasicArray<GeometryNormalMap>& maps)
{
    CoreArray<CurveMeshNormalMap> normal_maps = maps_from<CurveMeshNormalMap>(*m_topology, maps);
    own_geometry().m_normal_maps = std::move(normal_maps);
    return true;
}

bool CurveMesh::set_colors(const CoreBasicArray<RUzuzVec4<float>>& colors)
{
    if (!m_owned_topology) return false;
    CoreArray<CurveMeshColorMap>& maps = m_owned_topology->m_color_maps;
    if (colors.is_empty()) {
        maps.clear();
        return true;
    }
    GeometryColorMap source;
    source.m_name = "color_map";
    // Colours go through the same byte format as set_color_maps, so they keep 8 bits per channel.
    source.m_values.set_count(colors.get_count());
    for (unsigned int i = 0; i < colors.get_count(); ++i) {
        const RUzuzVec4<float>& c = colors[i];
        source.m_values[i] =
            RUzuzVec4<unsigned char>(color_byte(c.x), color_byte(c.y), color_byte(c.z), color_byte(c.w));
    }
    // Built aside and moved in only on success. When the colours fit no layout, the previous maps
    // are removed all the same, so false means that the mesh has no colour maps.
    CoreArray<CurveMeshColorMap> one(1);
    if (!one[0].init(*m_owned_topology, source)) {
        maps.clear();
        return false;
    }
    maps = std::move(one);
    return true;
}

bool CurveMesh::set_roots(const GeometryPointCloud& roots, const CoreBasicArray<unsigned int>& indices)
{
    if (!m_owned_topology) return false;
    // Without indices the points are matched to the curves one to one, so their number has to
    // equal the curve count; with indices, it is the number of indices that must match.
    const unsigned int count = indices.is_empty() ? roots.get_point_count() : indices.get_count();
    if (count != m_owned_topology->get_curve_count()) return false;
    m_owned_topology->m_roots = roots;
    m_owned_topology->m_root_indices.copy_from(indices);
    return true;
}

bool CurveMesh::set_point_cloud(const GeometryPointCloud& cloud, AppProgressBar*)
{
    // Tested before own_geometry, so a refused cloud does not cost a sharing mesh a copy of the
    // record.
    if (!cloud.is_compatible_with(m_geometry->m_point_cloud)) return false;
    own_geometry().m_point_cloud = cloud;
    return true;
}

// ---- Queries ---------------------------------------------------------------------------------

bool CurveMesh::get_radius(CoreArray<float>& radii, CoreArray<unsigned int>& indices) const
{
    return m_topology->m_radius.get_values(radii, indices);
}

CoreArray<unsigned int> CurveMesh::get_curves_vertex_count() const
{
    CoreArray<unsigned int> counts;
    m_topology->m_vertex_counts.get_array(counts);
    return counts;
}

CoreArray<unsigned int> CurveMesh::get_curves_vertex_offset() const
{
    CoreArray<unsigned int> offsets;
    m_topology->m_vertex_offsets.get_array(offsets);
    return offsets;
}

RUzuzBbox3<double> CurveMesh::get_bbox() const { return RUzuzBbox3<double>(D3(0.0), D3(0.0)); }

const CoreBasicArray<CoreString>& CurveMesh::get_shading_group_names() const
{
    return m_topology->m_shading_group_names;
}

bool CurveMesh::is_animated() const { return m_geometry->m_point_cloud.is_animated(); }

const GeometryPointCloud* CurveMesh::get_point_cloud() const { return &m_geometry->m_point_cloud; }

// Counts the points of the cloud, whereas the primitive count below comes from the topology's
// curves.
unsigned int CurveMesh::get_vertex_count() const { return m_geometry->m_point_cloud.get_point_count(); }

unsigned int CurveMesh::get_primitive_count() const { return m_topology->get_curve_count(); }

unsigned int CurveMesh::get_primitive_edge_count(const unsigned int&) const { return 1; }

void CurveMesh::compute_primitive_bbox(const CtxEval&, const unsigned int&, RUzuzBbox3<double>& box) const
{
    box = get_bbox();
}

double CurveMesh::estimate_primitive_area(const CtxEval&, const unsigned int&, const RUzuzMatrix4x4<double>&) const
{
    return 0.0;
}

unsigned int CurveMesh::get_primitive_shading_group_index(const unsigned int&) const { return 0; }

// One more than the stored maps, as index 0 stands for the base class's own mapping. With two
// stored maps the valid indices are 0 to 2.
unsigned int CurveMesh::get_uv_map_count() const { return m_topology->m_uv_maps.get_count() + 1; }

const CoreString& CurveMesh::get_uv_map_name(const unsigned int& uv_map) const
{
    if (uv_map == 0) return GeometryObject::get_uv_map_name(0);
    // Index 0 has returned already, so the unsigned subtraction cannot wrap.
    if (uv_map - 1 >= m_topology->m_uv_maps.get_count()) return no_name();
    return m_topology->m_uv_maps[uv_map - 1].m_name;
}

void CurveMesh::compute_fragment_uvw(const CtxEval& ctx, const GeometryFragment& fragment, const unsigned int& uv_map,
                                     D3& uvw, D3& duvw_du, D3& duvw_dv) const
{
    if (uv_map == 0) {
        GeometryObject::compute_fragment_uvw(ctx, fragment, uv_map, uvw, duvw_du, duvw_dv);
        return;
    }
    // Stored maps are evaluated by curve and v alone, so there is no change across the curve; only
    // duvw_dv comes from the map.
    duvw_du = D3(0.0);
    if (uv_map - 1 >= m_topology->m_uv_maps.get_count()) {
        uvw = D3(0.0);
        duvw_dv = D3(0.0);
        return;
    }
    m_topology->m_uv_maps[uv_map - 1].compute_uvw(*m_topology, fragment.get_primitive_id(), float(fragment.get_v()),
                                                  uvw, duvw_dv);
}

void CurveMesh::compute_edge_uvw(const CtxEval& ctx, const unsigned int& primitive, const unsigned int& edge,
                                 const unsigned int& uv_map, const double& t, D3& uvw) const
{
    if (uv_map == 0) {
        GeometryObject::compute_edge_uvw(ctx, primitive, edge, uv_map, t, uvw);
        return;
    }
    if (uv_map - 1 >= m_topology->m_uv_maps.get_count()) {
        uvw = D3(0.0);
        return;
    }
    // compute_uvw also delivers a derivative, which has no use here.
    D3 duvw;
    m_topology->m_uv_maps[uv_map - 1].compute_uvw(*m_topology, primitive, float(t), uvw, duvw);
}

unsigned int CurveMesh::get_color_map_count() const { return m_topology->m_color_maps.get_count(); }

const CoreString& CurveMesh::get_color_map_name(const unsigned int& color_map) const
{
    if (color_map >= m_topology->m_color_maps.get_count()) return no_name();
    return m_topology->m_color_maps[color_map].m_name;
}

void CurveMesh::compute_fragment_color(const CtxEval&, const GeometryFragment& fragment, const unsigned int& color_map,
                                       RUzuzVec4<float>& color) const
{
    // Colour maps have no built-in entry 0, so the index is used without the offset that uv maps
    // need.
    if (color_map >= m_topology->m_color_maps.get_count()) {
        color = RUzuzVec4<float>(0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    m_topology->m_color_maps[color_map].compute_color(*m_topology, fragment.get_primitive_id(), float(fragment.get_v()),
                                                      color);
}

unsigned int CurveMesh::get_normal_map_count() const { return m_geometry->m_normal_maps.get_count(); }

const CoreString& CurveMesh::get_normal_map_name(const unsigned int& normal_map) const
{
    if (normal_map >= m_geometry->m_normal_maps.get_count()) return no_name();
    return m_geometry->m_normal_maps[normal_map].m_name;
}

void CurveMesh::compute_fragment_normal(const CtxEval&, const GeometryFragment& fragment,
                                        const unsigned int& normal_map, F3& normal) const
{
    // An unknown map gives the zero vector, which is not a unit normal; callers that normalise
    // must allow for it.
    if (normal_map >= m_geometry->m_normal_maps.get_count()) {
        normal = F3(0.0f);
        return;
    }
    m_geometry->m_normal_maps[normal_map].compute_normal(*m_topology, fragment.get_primitive_id(),
                                                         float(fragment.get_v()), normal);
}

void CurveMesh::compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment,
                                        GeometrySample& sample) const
{
    const GeometryPointCloud& cloud = m_geometry->m_point_cloud;
    const unsigned int points = cloud.get_point_count();
    const bool animated = cloud.is_animated();
    const double& time = fragment.get_time();
    const double& dt = fragment.get_time_delta();
    const RUzuzTimeSampling& shutter = poly_mesh_shutter_of(ctx);
    const unsigned int& vertex = fragment.get_vertex_id();
    // Without positions there is nothing to place a sample on.
    if (!cloud.has_positions()) {
        sample.clear();
        return;
    }

    const unsigned int& curve = fragment.get_primitive_id();
    // The primitive id decides the kind of sample: an id below the curve count means a point on a
    // curve, anything else falls through to the vertex below.
    if (curve < m_topology->get_curve_count()) {
        const double& t = fragment.get_v();
        // p is the position and d the derivative along the curve. Positions for another time are
        // fetched only for an animated cloud and a time above the threshold; otherwise the stored
        // geometry is used.
        D3 p, d;
        if (counts(time) && animated)
            m_topology->evaluate_curve(cloud.get_positions_at(time, shutter), curve, t, p, d);
        else
            m_topology->evaluate_curve(cloud.get_geometry(), curve, t, p, d);
        D3 dpdu(0.0);
        // The vertex id is checked apart from the curve, since it indexes the normals and a valid
        // curve does not imply a valid vertex.
        if (cloud.has_normals() && vertex < points) {
            // The cross product gives a direction across the curve, perpendicular to both tangent
            // and normal. A tangent (0, 0, 2) with normal (1, 0, 0) gives (0, 2, 0), and dpdu
            // becomes (0, 1, 0).
            const D3 b = d.cross(D3(cloud.get_normal(vertex)));
            const double length = b.length();
            // A tangent parallel to the normal, or of zero length, has no such direction; dpdu
            // then stays zero instead of being divided by almost nothing.
            if (length > 1e-8) dpdu = b / length;
        }
        sample.init_surface(p, dpdu, d, D3(0.0), D3(0.0));
        // Evaluates the same t on the curve as it stands at time + dt, so the sample follows its
        // place on the moving curve. Must come after init_surface, which sets up the sample this
        // adds to.
        if (counts(dt) && animated) {
            D3 later, unused;
            m_topology->evaluate_curve(cloud.get_positions_at(time + dt, shutter), curve, t, later, unused);
            sample.set_geometric_position_dt(later);
        }
        return;
    }

    // Neither a curve nor a point: the sample is cleared so that no values from earlier use remain
    // in it.
    if (vertex >= points) {
        sample.clear();
        return;
    }
    const F3 p =
        counts(time) && animated ? point_position_at(cloud, vertex, time, shutter) : cloud.get_position(vertex);
    if (cloud.has_normals())
        sample.init_point(D3(p), D3(cloud.get_normal(vertex)), false);
    else
        sample.init_point(D3(p));
    // As for curves, the later position is given only when the cloud moves and the time step
    // exceeds the threshold.
    if (counts(dt) && animated) sample.set_geometric_position_dt(point_position_at(cloud, vertex, time + dt, shutter));
}

void CurveMesh::intersect_primitive(const CtxEval&, const unsigned int&, GeometryRaytraceCtx&) const {}
