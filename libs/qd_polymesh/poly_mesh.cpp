/*
 * Holds a polygon mesh as two records, topology and geometry, which a mesh either owns or borrows
 * from the mesh it was copied from. set() stores polygons and maps, then derives from them the
 * triangles and quads, normals, support data and boxes, in that order. Later edits go through
 * own_topology() or own_geometry(), which replace a borrowed record by a private copy before it is
 * written. Queries translate each primitive into corner slots, positions in the polygon corner
 * list that index vertices and surface maps alike.
 */
#include "qd_polymesh/poly_mesh.h"

#include <algorithm>
#include <cstring>

#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_polymesh/poly_mesh_shared.h"
#include "qd_polymesh/poly_triangulate.h"
#include "qd_polymesh/private/poly_primitive_slots.h"

CORE_IMPLEMENT_CLASS(PolyMesh, GeometryObject)

namespace {

// Runs one step of a rebuild as a task of the bar, when there is one.
template <typename Step>
void task(AppProgressBar* progress, const char* label, const float& weight, const Step& step)
{
    if (progress) progress->begin_task(CoreString(label), weight, false);
    step();
    if (progress) progress->end_task();
}

// The largest index a fresh array of count entries holds (count - 1), for
// arrays whose width follows their count.
uint32_t largest_below(const uint32_t& count) { return count ? count - 1 : 0; }

} // namespace

// ---- Records ---------------------------------------------------------------------

PolyMeshTopology::PolyMeshTopology() : uv_map_compression_mode(PolyMesh::COMPRESSION_MODE_ALWAYS) {}

// Written out because a map's own_indices is an owning pointer that needs a deep copy. A field
// added to the record has to be added here too, or private copies made by own_topology() lose it.
// The two map lists start with default entries that copy_maps fills.
PolyMeshTopology::PolyMeshTopology(const PolyMeshTopology& other)
    : polygon_vertex_count(other.polygon_vertex_count),
      polygon_vertex_indices(other.polygon_vertex_indices),
      polygon_shading_groups(other.polygon_shading_groups),
      triangle_indices(other.triangle_indices),
      primitive_polygon_indices(other.primitive_polygon_indices),
      primitive_index_offsets(other.primitive_index_offsets),
      primitive_shading_groups(other.primitive_shading_groups),
      primitive_infos(other.primitive_infos),
      primitive_index_count(other.primitive_index_count),
      triangle_count(other.triangle_count),
      quad_count(other.quad_count),
      shading_group_names(other.shading_group_names),
      uv_maps(other.uv_maps.size()),
      color_maps(other.color_maps.size()),
      uv_map_compression_mode(other.uv_map_compression_mode),
      crease_sharpnesses(other.crease_sharpnesses),
      crease_indices(other.crease_indices)
{
    auto copy_maps = [](auto& to, const auto& from) {
        for (size_t i = 0; i < from.size(); ++i) {
            to[i].values = from[i].values;
            to[i].name = from[i].name;
            // A null own_indices stays null: such a map is read through the polygon vertex
            // indices.
            if (from[i].own_indices) to[i].own_indices.reset(new CoreIndexArray(*from[i].own_indices));
        }
    };
    copy_maps(uv_maps, other.uv_maps);
    copy_maps(color_maps, other.color_maps);
}

void PolyMeshGeometry::resize_normal_maps(const unsigned int& n)
{
    // Clearing first makes all n entries fresh; resize alone would keep the old maps below n.
    normal_maps.clear();
    normal_maps.resize(n);
}

// ---- Construction and copies -------------------------------------------------------

PolyMesh::PolyMesh()
    : m_own_topology(new PolyMeshTopology()),
      m_own_geometry(new PolyMeshGeometry()),
      m_topology(m_own_topology.get()),
      m_geometry(m_own_geometry.get()),
      m_hash_key(CoreHash::null_key())
{
}

// Borrows both records: the owning pointers stay empty while m_topology and m_geometry point into
// the source's records. Copying is cheap in return, but the owner has to outlive the borrower or
// the borrower has to take its own copies first.
PolyMesh::PolyMesh(const PolyMesh& other)
    : GeometryObject(other),
      m_point_cloud(other.m_point_cloud, false),
      m_topology(other.m_topology),
      m_geometry(other.m_geometry),
      m_hash_key(other.m_hash_key),
      m_degenerate_count(other.m_degenerate_count)
{
}

// Assigning a borrower back to its owner finds equal pointers, so the owner keeps the record.
// Resetting without the comparison would free the very record both meshes use. Topology and
// geometry are compared separately because a mesh may borrow one and own the other.
PolyMesh& PolyMesh::operator=(const PolyMesh& other)
{
    if (this == &other) return *this;
    GeometryObject::operator=(other);
    m_point_cloud = other.m_point_cloud;
    // A record the source shares with this mesh stays where it is, with its
    // owner; only records that change hands are let go.
    if (m_topology != other.m_topology) {
        m_own_topology.reset();
        m_topology = other.m_topology;
    }
    if (m_geometry != other.m_geometry) {
        m_own_geometry.reset();
        m_geometry = other.m_geometry;
    }
    m_hash_key = other.m_hash_key;
    m_degenerate_count = other.m_degenerate_count;
    return *this;
}

PolyMesh::~PolyMesh() = default;

GeometryObject* PolyMesh::get_copy() const { return new PolyMesh(*this); }

// Gives set() records it may write. Unlike own_topology() it does not copy a borrowed record,
// since set() refills the contents anyway. A reused record still holds its old data, so set() has
// to overwrite or clear whatever must not survive.
void PolyMesh::restart_shared_records()
{
    // A shared record stays its owner's, untouched; an owned one is reused
    // (its compression mode and creases survive).
    if (!m_own_topology) {
        m_own_topology.reset(new PolyMeshTopology());
        m_topology = m_own_topology.get();
    }
    if (!m_own_geometry) {
        m_own_geometry.reset(new PolyMeshGeometry());
        m_geometry = m_own_geometry.get();
    }
}

// Copy on write: a borrowed record is duplicated and m_topology moved to the duplicate. References
// taken from m_topology before the call may still mean the lender's record, so use the returned
// one. An owner gets its record as it is, and meshes borrowing from it see the edit.
PolyMeshTopology& PolyMesh::own_topology()
{
    if (!m_own_topology) {
        m_own_topology.reset(new PolyMeshTopology(*m_topology));
        m_topology = m_own_topology.get();
    }
    return *m_topology;
}

// The same copy on write for the geometry record; the two are independent, so a mesh with new
// normals can go on borrowing its topology.
PolyMeshGeometry& PolyMesh::own_geometry()
{
    if (!m_own_geometry) {
        m_own_geometry.reset(new PolyMeshGeometry(*m_geometry));
        m_geometry = m_own_geometry.get();
    }
    return *m_geometry;
}

// ---- Setting -----------------------------------------------------------------------

void PolyMesh::set(const CoreBasicArray<RUzuzVec3<float>>& positions, const CoreBasicArray<RUzuzVec3<float>>& velocities,
                   const CoreBasicArray<unsigned int>& vertex_indices, const CoreBasicArray<unsigned int>& vertex_counts,
                   const CoreBasicArray<unsigned int>& shading_groups,
                   const CoreBasicArray<CoreString>& shading_group_names, const CoreBasicArray<GeometryUvMap>& uv_maps,
                   const CoreBasicArray<GeometryNormalMap>& normal_maps,
                   const CoreBasicArray<GeometryColorMap>& color_maps, const bool& quad_test,
                   AppProgressBar* progress)
{
    // The key covers points, velocities, polygons and shading groups. Uv, colour and normal maps,
    // group names and quad_test do not enter it.
    compute_hash_key(positions, velocities, vertex_indices, vertex_counts, shading_groups);
    restart_shared_records();
    // Velocities count only when there is one per point; otherwise the mesh is stored without
    // motion.
    const bool moving = velocities.get_count() == positions.get_count() && positions.get_count() > 0;
    m_point_cloud.init(positions.get_count(), positions.get_data(), nullptr, moving ? velocities.get_data() : nullptr);

    PolyMeshTopology& t = *m_topology;
    t.polygon_vertex_indices.copy_from(vertex_indices);
    t.polygon_vertex_count.copy_from(vertex_counts);
    t.polygon_shading_groups.copy_from(shading_groups);
    t.shading_group_names.copy_from(shading_group_names);
    // Maps are checked against the corner and point counts, and the automatic uv mode walks the
    // polygons, so points and polygon arrays have to be stored before this.
    store_uv_maps(uv_maps);
    store_color_maps(color_maps);

    // The weights add up to 1 either way: 0.4 + 0.15 + 0.15 + 0.1 + 0.2 with normal maps, 0.5 +
    // 0.2 + 0.1 + 0.2 without.
    const bool with_maps = normal_maps.get_count() > 0;
    task(progress, "build primitives", with_maps ? 0.4f : 0.5f, [&] { build_primitives(quad_test, progress); });
    task(progress, "update normals", with_maps ? 0.15f : 0.2f, [&] { update_normals(progress); });
    // Without given maps the list is emptied, because a reused geometry record may still hold
    // those of an earlier set().
    if (with_maps) task(progress, "set normal maps", 0.15f, [&] { set_normal_maps(normal_maps, progress); });
    else m_geometry->resize_normal_maps(0);
    task(progress, "build support info", 0.1f, [&] { build_support_info(progress); });
    task(progress, "update bbox", 0.2f, [&] { update_bbox(progress); });
}

void PolyMesh::compute_hash_key(const CoreBasicArray<RUzuzVec3<float>>& positions,
                                const CoreBasicArray<RUzuzVec3<float>>& velocities,
                                const CoreBasicArray<unsigned int>& vertex_indices,
                                const CoreBasicArray<unsigned int>& vertex_counts,
                                const CoreBasicArray<unsigned int>& shading_groups)
{
    m_hash_key = compute_mesh_hash_key(positions, velocities, vertex_indices, vertex_counts, shading_groups);
}

// Stores each accepted map in the precision its compression mode asks for. A map that
// accept_surface_map turns down is skipped, so later maps move up and an index into the stored
// list can differ from the index in the given one.
void PolyMesh::store_uv_maps(const CoreBasicArray<GeometryUvMap>& maps)
{
    PolyMeshTopology& t = *m_topology;
    const uint32_t corners = t.polygon_vertex_indices.get_count();
    const uint32_t points = m_point_cloud.get_point_count();
    t.uv_maps.clear();
    for (const GeometryUvMap& given : maps) {
        PolyMeshUvMap* stored = accept_surface_map(t.uv_maps, given, corners, points);
        if (!stored) continue;
        PolyMeshUvMap& map = *stored;
        const uint32_t value_count = given.m_values.get_count();
        const CoreIndexArray& indices = t.indices_of(map);
        const int32_t mode = t.uv_map_compression_mode;
        // Both fixed modes need no measuring, and without indices there are no edges to measure;
        // what remains is the automatic mode.
        if (mode == COMPRESSION_MODE_NONE || mode == COMPRESSION_MODE_ALWAYS || indices.is_empty()) {
            store_compressed_uv_values(map.values, given.m_values, indices, mode);
            continue;
        }
        const RUzuzBbox3<float> box = compute_referenced_uv_box(given.m_values, indices);
        // Auto: keep full precision when at least one uv edge in a hundred is
        // shorter than about two compression steps.
        float extent = 0.0f;
        for (unsigned int a = 0; a < 3; ++a) extent = std::max(extent, box.max[a] - box.min[a]);
        // Squared lengths are compared, which saves a root per edge: 2^-30 is the square of 2^-15,
        // so for an extent of 1 an edge counts as short below about 0.00003.
        const float threshold = extent * extent * 9.31322575e-10f;  // 2^-30
        unsigned long long walked = 0, short_edges = 0;
        uint32_t first = 0;
        for (uint32_t p = 0; p < t.polygon_vertex_count.get_count(); ++p) {
            const uint32_t n = t.polygon_vertex_count.get(p);
            for (uint32_t k = 0; k < n && first + k < indices.get_count(); ++k) {
                const uint32_t slot = first + k;
                // Corner 0 pairs with the polygon's last corner, which closes the outline: with
                // first = 8 and n = 4, slot 8 pairs with 11 and slot 9 with 8.
                const uint32_t before = k == 0 ? first + n - 1 : slot - 1;
                // Counted before the checks below, so an edge that cannot be measured still adds
                // to the total but never to the short ones.
                ++walked;
                if (before >= indices.get_count()) continue;
                const uint32_t i0 = indices.get(slot), i1 = indices.get(before);
                if (i0 >= value_count || i1 >= value_count) continue;
                const RUzuzVec3<float> d = given.m_values[i0] - given.m_values[i1];
                if (d.x * d.x + d.y * d.y + d.z * d.z < threshold) ++short_edges;
            }
            first += n;
        }
        // Of 400 edges, 3 short ones give 300 < 400 and the values are compressed; 4 give 400 <
        // 400, which fails and keeps full precision. With no edge walked 0 < 0 fails as well.
        map.values.copy_from(given.m_values, box, 100 * short_edges < walked);
    }
}

void PolyMesh::store_color_maps(const CoreBasicArray<GeometryColorMap>& maps)
{
    PolyMeshTopology& t = *m_topology;
    const uint32_t corners = t.polygon_vertex_indices.get_count();
    const uint32_t points = m_point_cloud.get_point_count();
    t.color_maps.clear();
    // Colour indices beyond the values become no index too, so that no
    // reader of the colours reads past them.
    for (const GeometryColorMap& given : maps) {
        PolyMeshColorMap* map = accept_surface_map(t.color_maps, given, corners, points);
        if (map) map->values.copy_from(given.m_values);
    }
}

// Works in two passes. The first sorts polygons into kept whole, cut or dropped and counts the
// primitives, so the arrays can be sized once; the second fills them in polygon order. Both passes
// must agree on the number of primitives per polygon, or j would run past the arrays.
void PolyMesh::build_primitives(const bool& quad_test, AppProgressBar* progress)
{
    PolyMeshTopology& t = *m_topology;
    const uint32_t polygons = t.polygon_vertex_count.get_count();
    const uint32_t corners = t.polygon_vertex_indices.get_count();
    const uint32_t points = m_point_cloud.get_point_count();
    // Null for a mesh without points, and never followed then: read() refuses each polygon that
    // has a corner, as no vertex is below 0.
    const RUzuzVec3<float>* positions = points ? m_point_cloud.get_positions().get_data() : nullptr;

    // The corners of polygon p, or none when the polygon runs past the
    // corner list or names a vertex beyond the positions.
    std::vector<unsigned int> vertices;
    // Leaves the polygon's vertices in the shared buffer, which stays_quad and the triangulation
    // then read. first is 64 bits wide so that large vertex counts cannot wrap the sum past the
    // check.
    auto read = [&](const unsigned long long& first, const uint32_t& n) {
        if (first + n > corners) return false;
        vertices.resize(n);
        t.polygon_vertex_indices.get_indices(uint32_t(first), n, vertices.data());
        for (const unsigned int& v : vertices)
            if (v >= points) return false;
        return true;
    };
    // Needs read() to have just filled the buffer. A quad stays whole if each diagonal has the
    // other two corners on opposite sides, which makes both products negative. A unit square gives
    // a = b = -1. Pulling p2 in to (0.25, 0.25) makes a = 0.5, so that quad is cut. Zero, as from
    // corners on one line, also means cut.
    auto stays_quad = [&]() {
        if (!quad_test) return true;
        const RUzuzVec3<float>& p0 = positions[vertices[0]];
        const RUzuzVec3<float>& p1 = positions[vertices[1]];
        const RUzuzVec3<float>& p2 = positions[vertices[2]];
        const RUzuzVec3<float>& p3 = positions[vertices[3]];
        const RUzuzVec3<float> d31 = p3 - p1, d20 = p2 - p0;
        const float a = d31.cross(p0 - p1).dot(d31.cross(p2 - p1));
        const float b = d20.cross(p1 - p0).dot(d20.cross(p3 - p0));
        return a < 0.0f && b < 0.0f;
    };

    // First pass: which polygons give what.
    enum Kind : uint8_t { NONE, DIRECT, CUT };
    std::vector<uint8_t> kinds(polygons, NONE);
    uint32_t primitive_total = 0, cut_total = 0;
    unsigned long long first = 0;
    for (uint32_t p = 0; p < polygons; ++p) {
        const uint32_t n = t.polygon_vertex_count.get(p);
        if (n >= 3 && read(first, n)) {
            if (n == 3 || (n == 4 && stays_quad())) {
                kinds[p] = DIRECT;
                ++primitive_total;
            } else {
                kinds[p] = CUT;
                // A polygon of n corners gives n - 2 triangles, so a pentagon adds 3.
                primitive_total += n - 2;
                cut_total += n - 2;
            }
        }
        // Dropped polygons still use up their corners; without this the polygons after them would
        // read the wrong ones.
        first += n;
    }

    t.primitive_polygon_indices.init(primitive_total, largest_below(polygons));
    t.primitive_shading_groups.init(primitive_total, t.polygon_shading_groups.get_mask() - 1);
    t.primitive_infos.clear();
    t.primitive_infos.set_count(primitive_total);
    std::vector<unsigned int> slots;
    slots.reserve(size_t(3) * cut_total);
    std::vector<unsigned int> offsets(primitive_total);
    // These totals are built up by addition below, so a rebuild has to start them from zero.
    t.primitive_index_count = t.triangle_count = t.quad_count = 0;
    m_degenerate_count = 0;
    if (progress) progress->set_step_count(polygons);

    std::vector<unsigned int> cut;
    uint32_t j = 0;
    first = 0;
    for (uint32_t p = 0; p < polygons; ++p) {
        const uint32_t n = t.polygon_vertex_count.get(p);
        // The narrowing loses nothing for polygons that give primitives: read() accepted them, so
        // first lies within the 32-bit corner count.
        const uint32_t f = uint32_t(first);
        const uint32_t group = t.polygon_shading_groups.get(p);
        if (kinds[p] == DIRECT) {
            t.primitive_infos[j] = uint8_t((n == 4 ? INFO_QUAD : 0) | INFO_DIRECT | 0x3C);
            // A whole polygon points at its first corner in the polygon corner list, a cut
            // triangle at its entry in triangle_indices; INFO_DIRECT tells the two kinds of offset
            // apart.
            offsets[j] = f;
            t.primitive_polygon_indices.set(j, p);
            t.primitive_shading_groups.set(j, group);
            t.primitive_index_count += n;
            if (n == 3) ++t.triangle_count;
            else ++t.quad_count;
            ++j;
        } else if (kinds[p] == CUT) {
            // Refills the vertex buffer, which still holds another polygon's corners. The result
            // needs no check, since the first pass accepted this polygon.
            read(first, n);
            cut.resize(size_t(3) * (n - 2));
            const unsigned int written = triangulate_polygon(positions, vertices.data(), n, cut.data());
            // When the triangulation comes up short, its result is replaced by a fan from corner
            // 0, which keeps the count promised by the first pass. For n = 5 and written = 6, one
            // triangle is counted as degenerate and the fan is 0 1 2, 0 2 3, 0 3 4.
            if (written / 3 < n - 2) {
                m_degenerate_count += n - 2 - written / 3;
                for (uint32_t k = 2; k < n; ++k) {
                    cut[3 * (k - 2)] = 0;
                    cut[3 * (k - 2) + 1] = k - 1;
                    cut[3 * (k - 2) + 2] = k;
                }
            }
            for (uint32_t c = 0; c + 2 < cut.size(); c += 3) {
                const unsigned int a = cut[c], b = cut[c + 1], d = cut[c + 2];
                offsets[j] = uint32_t(slots.size());
                // The cut numbers corners within the polygon; adding f makes them slots in the
                // whole corner list. Slots are stored instead of vertices so that the same
                // triangle can look up uv and colour indices.
                slots.push_back(f + a);
                slots.push_back(f + b);
                slots.push_back(f + d);
                uint8_t info = 0;
                // An edge gets its bit if it joins neighbouring corners of the polygon, and none
                // if the cut made it. In a pentagon, triangle 0 3 4 has two outline edges, 3 to 4
                // and 4 to 0, the latter found by the modulo; 0 2 3 has just 2 to 3.
                if ((a + 1) % n == b) info |= INFO_EDGE_0;
                if ((b + 1) % n == d) info |= INFO_EDGE_0 << 1;
                if ((d + 1) % n == a) info |= INFO_EDGE_0 << 2;
                t.primitive_infos[j] = info;
                t.primitive_polygon_indices.set(j, p);
                t.primitive_shading_groups.set(j, group);
                t.primitive_index_count += 3;
                ++t.triangle_count;
                ++j;
            }
        }
        first += n;
        if (progress) progress->step(p + 1);
    }
    t.triangle_indices.copy_from(slots.data(), uint32_t(slots.size()));
    t.primitive_index_offsets.copy_from(offsets.data(), uint32_t(offsets.size()));

    if (m_degenerate_count && CoreLogHandler::s_main_log_handler.get_level() > 1) {
        CoreLogStream message;
        if (progress) message << progress->get_text();
        else message << "PolyMesh";
        message << ": the triangulation has detected " << m_degenerate_count << " degenerated triangles\n";
        CoreLogHandler::s_main_log_handler.log(2, message);
    }
    PolyMeshGeometry& g = *m_geometry;
    const unsigned int groups = t.shading_group_names.get_count();
    // One box and one area entry per shading group name, whether or not a polygon uses the group.
    g.shading_group_bbox.clear();
    g.shading_group_bbox.set_count(groups);
    g.shading_group_bbox.fill(RUzuzBbox3<float>(RUzuzVec3<float>(0.0f), RUzuzVec3<float>(0.0f)));
    g.shading_group_area_estimates.clear();
    g.shading_group_area_estimates.set_count(groups);
}

// Ties each point to one primitive and to its place in that primitive's own 0 to 1 coordinates.
// Points shared by several primitives keep the last one visited; points no primitive uses keep
// NO_INDEX. It needs finished primitives, so it runs after build_primitives.
void PolyMesh::build_support_info(AppProgressBar* progress)
{
    const uint32_t points = m_point_cloud.get_point_count();
    std::vector<unsigned int> primitives(points, NO_INDEX);
    std::vector<RUzuzVec2<float>> uvs(points, RUzuzVec2<float>(0.0f, 0.0f));
    static const RUzuzVec2<float> QUAD[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    static const RUzuzVec2<float> TRIANGLE[3] = {{0, 0}, {1, 0}, {0, 1}};
    const uint32_t count = get_primitive_count();
    if (progress) progress->set_step_count(count);
    unsigned int slots[4];
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned int corners = get_primitive_slots(i, slots);
        for (unsigned int c = 0; c < corners; ++c) {
            // Safe as an index into the point arrays because build_primitives dropped polygons
            // that name a vertex beyond the points.
            const unsigned int vertex = corner_vertex(slots[c]);
            primitives[vertex] = i;
            uvs[vertex] = corners == 4 ? QUAD[c] : TRIANGLE[c];
        }
        if (progress) progress->step(i + 1);
    }
    GeometryDescriptor support;
    support.base_geometry = this;
    support.deformed_geometry = this;
    m_point_cloud.init_support(support, primitives.data(), uvs.data());
}

// Stores the creases without rebuilding anything; a later set() on this mesh keeps them, as the
// record is owned from here on.
void PolyMesh::set_creases(const CoreArray<int>& indices, const CoreArray<float>& sharpnesses)
{
    PolyMeshTopology& t = own_topology();
    t.crease_indices = indices;
    t.crease_sharpnesses = sharpnesses;
}

void PolyMesh::set_primitive_edge_visibility(const unsigned int& primitive, const unsigned int& edge,
                                             const bool& visible)
{
    // Checked before own_topology(), so a request out of range does not cost a copy of a borrowed
    // record. Edge 3 is accepted for triangles too.
    if (primitive >= get_primitive_count() || edge > 3) return;
    PolyMeshTopology& t = own_topology();
    const uint8_t bit = uint8_t(INFO_EDGE_0 << edge);
    if (visible) t.primitive_infos[primitive] |= bit;
    else t.primitive_infos[primitive] &= uint8_t(~bit);
}

// Takes effect at the next set(): maps already stored are not converted. Taking ownership here
// also makes the mode survive that set(), which would replace a borrowed record by a fresh one
// with the default mode.
void PolyMesh::set_uv_map_compression_mode(const int32_t& mode) { own_topology().uv_map_compression_mode = mode; }

// Moves the mesh to new points while the topology stays as it is, borrowed or owned. An
// incompatible cloud is refused before anything changes.
bool PolyMesh::set_point_cloud(const GeometryPointCloud& point_cloud, AppProgressBar* progress)
{
    if (!m_point_cloud.is_compatible_with(point_cloud)) return false;
    // Has to come before the geometry is written: emptying the normal maps below would otherwise
    // empty those of the mesh that lent the record.
    own_geometry();
    m_point_cloud = point_cloud;
    task(progress, "update normals", 0.5f, [&] { update_normals(progress); });
    task(progress, "update bbox", 0.5f, [&] { update_bbox(progress); });
    m_geometry->resize_normal_maps(0);
    return true;
}

// ---- Queries -------------------------------------------------------------------------

unsigned int PolyMesh::get_primitive_slots(const unsigned int& primitive, unsigned int* slots) const
{
    return poly_primitive_slots(*m_topology, primitive, slots);
}

// Turns an array with one entry per polygon corner into one entry per primitive corner, in
// primitive order. The output size is the total build_primitives counted, 3 per triangle and 4 per
// quad: a pentagon cut into three triangles yields 9 entries from 5.
void PolyMesh::expand(const CoreIndexArray& values, CoreArray<unsigned int>& out) const
{
    out.set_count(m_topology->primitive_index_count);
    unsigned int slots[4];
    unsigned int w = 0;
    for (uint32_t i = 0; i < get_primitive_count(); ++i) {
        const unsigned int n = get_primitive_slots(i, slots);
        for (unsigned int c = 0; c < n; ++c) out[w++] = values.get(slots[c]);
    }
}

void PolyMesh::get_polygon_vertex_count(CoreArray<unsigned int>& counts) const
{
    m_topology->polygon_vertex_count.get_array(counts);
}

void PolyMesh::get_polygon_vertex_indices(CoreArray<unsigned int>& indices) const
{
    m_topology->polygon_vertex_indices.get_array(indices);
}

void PolyMesh::get_polygon_shading_groups(CoreArray<unsigned int>& groups) const
{
    m_topology->polygon_shading_groups.get_array(groups);
}

const CoreBasicArray<CoreString>& PolyMesh::get_shading_group_names() const { return m_topology->shading_group_names; }

// Lists vertices per primitive corner, so polygons that gave no primitive are missing here, while
// get_polygon_vertex_indices still has them.
void PolyMesh::get_primitive_indices(CoreArray<unsigned int>& indices) const
{
    expand(m_topology->polygon_vertex_indices, indices);
}

// Unlike the data getters, the name getters for uv, colour and normal maps do not check the index;
// the caller must keep it below the map count.
const CoreString& PolyMesh::get_uv_map_name(const unsigned int& uv_map) const { return m_topology->uv_maps[uv_map].name; }

bool PolyMesh::get_uv_map_data(const unsigned int& uv_map, CoreArray<RUzuzVec3<float>>& values,
                               CoreArray<unsigned int>& indices) const
{
    if (uv_map >= get_uv_map_count()) return false;
    const PolyMeshUvMap& map = m_topology->uv_maps[uv_map];
    map.values.get_array(values);
    expand(m_topology->indices_of(map), indices);
    return true;
}

const CoreString& PolyMesh::get_color_map_name(const unsigned int& color_map) const
{
    return m_topology->color_maps[color_map].name;
}

bool PolyMesh::get_color_map_data(const unsigned int& color_map, CoreArray<RUzuzVec4<unsigned char>>& values,
                                  CoreArray<unsigned int>& indices) const
{
    if (color_map >= get_color_map_count()) return false;
    const PolyMeshColorMap& map = m_topology->color_maps[color_map];
    values = map.values;
    expand(m_topology->indices_of(map), indices);
    return true;
}

// Gives indices per polygon corner, not per primitive corner as get_uv_map_data does. A map
// without its own indices returns the polygon vertex indices if shared_indices is set, and an
// empty array otherwise, which tells the caller that the map follows the vertices.
bool PolyMesh::get_polygon_uv_map_data(const unsigned int& index, CoreArray<RUzuzVec3<float>>& values,
                                       CoreArray<unsigned int>& indices, const bool& shared_indices) const
{
    if (index >= get_uv_map_count()) return false;
    const PolyMeshUvMap& map = m_topology->uv_maps[index];
    map.values.get_array(values);
    if (map.own_indices) map.own_indices->get_array(indices);
    else if (shared_indices) m_topology->polygon_vertex_indices.get_array(indices);
    else indices.clear();
    return true;
}

bool PolyMesh::get_polygon_uv_map(const unsigned int& index, GeometryUvMap& map, const bool& shared_indices) const
{
    if (!get_polygon_uv_map_data(index, map.m_values, map.m_indices, shared_indices)) return false;
    map.m_name = m_topology->uv_maps[index].name;
    return true;
}

void PolyMesh::get_polygon_uv_maps(CoreArray<GeometryUvMap>& maps, const bool& shared_indices) const
{
    maps.clear();
    maps.set_count(get_uv_map_count());
    // The results can be ignored, as each index is below the map count.
    for (unsigned int i = 0; i < maps.get_count(); ++i) get_polygon_uv_map(i, maps[i], shared_indices);
}

// Colour counterpart of get_polygon_uv_map_data, with the same three outcomes for the indices; on
// a bad index both outputs stay as they were.
bool PolyMesh::get_polygon_color_map_data(const unsigned int& index, CoreArray<RUzuzVec4<unsigned char>>& values,
                                          CoreArray<unsigned int>& indices, const bool& shared_indices) const
{
    if (index >= get_color_map_count()) return false;
    const PolyMeshColorMap& map = m_topology->color_maps[index];
    values = map.values;
    if (map.own_indices) map.own_indices->get_array(indices);
    else if (shared_indices) m_topology->polygon_vertex_indices.get_array(indices);
    else indices.clear();
    return true;
}

bool PolyMesh::get_polygon_color_map(const unsigned int& index, GeometryColorMap& map,
                                     const bool& shared_indices) const
{
    if (!get_polygon_color_map_data(index, map.m_values, map.m_indices, shared_indices)) return false;
    map.m_name = m_topology->color_maps[index].name;
    return true;
}

void PolyMesh::get_polygon_color_maps(CoreArray<GeometryColorMap>& maps, const bool& shared_indices) const
{
    maps.clear();
    maps.set_count(get_color_map_count());
    for (unsigned int i = 0; i < maps.get_count(); ++i) get_polygon_color_map(i, maps[i], shared_indices);
}

const CoreString& PolyMesh::get_normal_map_name(const unsigned int& normal_map) const
{
    return m_geometry->normal_maps[normal_map].name;
}

bool PolyMesh::get_normal_map_data(const unsigned int& normal_map, CoreArray<RUzuzVec3<float>>& values,
                                   CoreArray<unsigned int>& indices) const
{
    if (normal_map >= get_normal_map_count()) return false;
    m_geometry->normal_maps[normal_map].get_data(*this, values, indices);
    return true;
}

// A single corner without an index is enough for false, and so is a primitive or map out of range.
bool PolyMesh::is_primitive_uv_mapped(const unsigned int& primitive, const unsigned int& uv_map) const
{
    if (uv_map >= get_uv_map_count() || primitive >= get_primitive_count()) return false;
    const CoreIndexArray& indices = m_topology->indices_of(m_topology->uv_maps[uv_map]);
    unsigned int slots[4];
    const unsigned int n = get_primitive_slots(primitive, slots);
    for (unsigned int c = 0; c < n; ++c)
        if (indices.get(slots[c]) == NO_INDEX) return false;
    return true;
}

// Counts a record only in the mesh that owns it, so adding up a mesh and its borrowers does not
// count shared data twice. The fixed sizes are bookkeeping figures, not sizeof results.
unsigned long long PolyMesh::get_memory_size() const
{
    // A plain array: 16 bytes, 12 more when it holds storage, and its elements.
    auto plain = [](const unsigned long long& elements, const bool& stored) {
        // Ten creases of 4 bytes come to 16 + 12 + 40 = 68 bytes, an empty array to 16.
        return 16ull + (stored ? 12ull : 0ull) + elements;
    };
    unsigned long long size = m_point_cloud.get_memory_size() + 128;
    if (m_own_topology) {
        const PolyMeshTopology& t = *m_topology;
        for (const CoreIndexArray* a : {&t.polygon_vertex_count, &t.polygon_vertex_indices, &t.polygon_shading_groups,
                                        &t.triangle_indices, &t.primitive_polygon_indices, &t.primitive_index_offsets,
                                        &t.primitive_shading_groups})
            size += a->get_memory_size();
        size += plain(t.primitive_infos.get_count(), t.primitive_infos.get_count() != 0);
        for (const CoreString& name : t.shading_group_names) size += sizeof(CoreString) + name.get_capacity();
        for (const PolyMeshUvMap& map : t.uv_maps) {
            size += map.values.get_memory_size() + 24 + map.name.get_capacity();
            if (map.own_indices) size += map.own_indices->get_memory_size();
        }
        for (const PolyMeshColorMap& map : t.color_maps) {
            size += plain(4ull * map.values.get_count(), map.values.get_count() != 0) + map.name.get_capacity();
            if (map.own_indices) size += map.own_indices->get_memory_size();
        }
        size += plain(4ull * t.crease_indices.get_count(), t.crease_indices.get_count() != 0);
        size += plain(4ull * t.crease_sharpnesses.get_count(), t.crease_sharpnesses.get_count() != 0);
    }
    if (m_own_geometry) {
        const PolyMeshGeometry& g = *m_geometry;
        size += 24;
        for (const PolyMeshNormalMap& map : g.normal_maps)
            size += map.indices.get_memory_size() + 6ull * map.normals.get_count() + map.name.get_capacity();
        size += 24ull * g.shading_group_bbox.get_count() + 16ull * g.shading_group_area_estimates.get_count();
    }
    return size;
}
