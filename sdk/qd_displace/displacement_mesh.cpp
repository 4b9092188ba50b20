/*
 * Turns a tessellation into a displaced shell in two steps. The topology first takes a plain copy
 * of the polygons, and the mesh then copies that, moves the vertices and sets itself from the
 * result. Both go through the Polygons helper, which reads a mesh into arrays and writes them into
 * another. The topology therefore has to be set before the mesh, and it is left unchanged, so one
 * topology can serve both a front and a back shell.
 */
#include "qd_displace/displacement_mesh.h"

#include <algorithm>
#include <cmath>

#include "qd_base/core_log.h"
#include "qd_modules/module_displacement.h"
#include "qd_polymesh/poly_mesh_smoothed.h"

CORE_IMPLEMENT_CLASS(DisplacementMeshTopology, PolyMesh)
CORE_IMPLEMENT_CLASS(DisplacementMesh, PolyMesh)

namespace {

typedef RUzuzVec3<float> F3;

// The mesh's polygons and positions, set again into target with positions
// moved (or not).
struct Polygons {
    CoreArray<F3> positions;
    CoreArray<unsigned int> indices;
    CoreArray<unsigned int> counts;
    CoreArray<unsigned int> groups;
    CoreArray<CoreString> names;

    explicit Polygons(const PolyMesh& mesh)
    {
        mesh.get_point_cloud()->get_positions(positions);
        mesh.get_polygon_vertex_indices(indices);
        mesh.get_polygon_vertex_count(counts);
        mesh.get_polygon_shading_groups(groups);
        names = mesh.get_shading_group_names();
    }
    // The uv, normal and colour maps are passed empty, so the target has none of the source's
    // maps.
    void set_into(PolyMesh& target) const
    {
        target.set(positions, CoreArray<F3>(), indices, counts, groups, names, CoreArray<GeometryUvMap>(),
                   CoreArray<GeometryNormalMap>(), CoreArray<GeometryColorMap>(), true, nullptr);
    }
};

// A null pointer is a normal entry here: it stands for a group without a displacement.
bool is_displacing(const ModuleDisplacement* displacement)
{
    return displacement && !displacement->is_off();
}

} // namespace

void DisplacementMeshTopology::set(CtxEval&, const GeometryObject& tessellation, const unsigned int& span_count,
                                   const bool& adaptive, AppProgressBar*)
{
    m_span_count = span_count;
    m_adaptive = adaptive;
    const PolyMesh* mesh = dynamic_cast<const PolyMesh*>(&tessellation);
    // A smoothed mesh (the tessellation of a mesh that is not subdivided)
    // displaces the polygons it stands for.
    if (const PolyMeshSmoothed* smoothed = dynamic_cast<const PolyMeshSmoothed*>(&tessellation))
        mesh = smoothed->get_poly_mesh();
    // Null for a geometry that is no polygon mesh, and also for a smoothed mesh that has no
    // polygon mesh behind it, since its result replaces the first cast.
    if (!mesh) {
        CORE_LOG_ERROR("DisplacementMeshTopology.set: the tessellation is not a polygon mesh: the topology is empty.\n");
        // Set to empty arrays instead of just returning, so an object that is used again does not
        // keep its earlier polygons.
        PolyMesh::set(CoreArray<F3>(), CoreArray<F3>(), CoreArray<unsigned int>(), CoreArray<unsigned int>(),
                      CoreArray<unsigned int>(), CoreArray<CoreString>(), CoreArray<GeometryUvMap>(),
                      CoreArray<GeometryNormalMap>(), CoreArray<GeometryColorMap>(), true, nullptr);
        return;
    }
    Polygons(*mesh).set_into(*this);
}

void DisplacementMesh::set(CtxEval&, const DisplacementMeshTopology& topology, const ModuleSceneObject&,
                           const GeometryObject*, const GeometryObject*,
                           const CoreArray<ModuleDisplacement*>& displacements, const uint32_t& flags,
                           const unsigned int& geometry_index, AppProgressBar*)
{
    m_flags = flags;
    m_geometry_index = geometry_index;
    Polygons polygons(topology);
    const unsigned int group_count = polygons.names.get_count();
    m_displaced.assign(group_count, false);
    std::vector<double> distances(group_count, 0.0);
    // Stops at the shorter of the two lists. Groups past the displacements keep false and a
    // distance of 0.
    for (unsigned int s = 0; s < group_count && s < displacements.get_count(); ++s) {
        if (!is_displacing(displacements[s])) continue;
        // Marked by the displacement being on, whatever its bound: a bound of zero length still
        // counts as displaced although no vertex moves.
        m_displaced[s] = true;
        const RUzuzVec3<double>& bound = displacements[s]->get_bound();
        distances[s] = std::sqrt(bound.x * bound.x + bound.y * bound.y + bound.z * bound.z);
    }
    // Per vertex: the sum of its polygons' normals (Newell's), the largest
    // distance of their groups.
    const unsigned int point_count = polygons.positions.get_count();
    std::vector<RUzuzVec3<double>> normals(point_count, RUzuzVec3<double>(0.0, 0.0, 0.0));
    std::vector<double> reach(point_count, 0.0);
    // Index of the current polygon's first corner in the flat index list: counts of 4 and 4 give
    // 0, then 4.
    unsigned int corner = 0;
    for (unsigned int p = 0; p < polygons.counts.get_count(); ++p) {
        // With corner 4 and a count of 0xFFFFFFFE a 32-bit sum would be 2 and pass the test. The
        // loop ends at such a polygon because the start of the later ones depends on its count;
        // those before it still move their vertices.
        const unsigned int count = polygons.counts[p];
        // In 64 bits: a count near 2^32 would wrap the sum back inside the
        // corner list and the loop below would read far past it.
        if (static_cast<uint64_t>(corner) + count > polygons.indices.get_count()) break;
        RUzuzVec3<double> normal(0.0, 0.0, 0.0);
        bool inside = true;
        for (unsigned int k = 0; k < count; ++k) {
            // The modulo closes the polygon from its last corner to its first. A count of 0 never
            // gets here, so there is no division by zero.
            const unsigned int a = polygons.indices[corner + k], b = polygons.indices[corner + (k + 1) % count];
            if (a >= point_count || b >= point_count) {
                inside = false;
                break;
            }
            const F3& pa = polygons.positions[a];
            const F3& pb = polygons.positions[b];
            // The sum is not normalised, and its length is twice the polygon's area, so larger
            // polygons weigh more at a shared vertex. A unit quad in z = 0 facing +z gives (0, 0,
            // 2).
            normal.x += (double(pa.y) - pb.y) * (double(pa.z) + pb.z);
            normal.y += (double(pa.z) - pb.z) * (double(pa.x) + pb.x);
            normal.z += (double(pa.x) - pb.x) * (double(pa.y) + pb.y);
        }
        // A polygon without a group entry falls into group 0, and a group without a name has
        // distance 0.
        const unsigned int group = p < polygons.groups.get_count() ? polygons.groups[p] : 0;
        const double distance = group < group_count ? distances[group] : 0.0;
        if (inside)
            for (unsigned int k = 0; k < count; ++k) {
                const unsigned int v = polygons.indices[corner + k];
                normals[v] = normals[v] + normal;
                // The largest distance wins, so a vertex shared by a displaced and an undisplaced
                // group moves the full way and the undisplaced polygon is tilted with it. This
                // keeps the shell joined at the border.
                reach[v] = std::max(reach[v], distance);
            }
        // Advances for a polygon with a bad index too, or all later polygons would read the wrong
        // corners.
        corner += count;
    }
    const double side = (flags & FLAG_BACK) ? -1.0 : 1.0;
    for (unsigned int v = 0; v < point_count; ++v) {
        const RUzuzVec3<double>& n = normals[v];
        const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // The length is 0 for a vertex that no polygon uses or whose normals cancel out; it has no
        // direction to move in, and the division below would fail.
        if (length == 0.0 || reach[v] == 0.0) continue;
        // Dividing by the length makes the normal a unit one: (0, 0, 2) with a reach of 0.5 gives
        // a scale of 0.25 and a move of 0.5 along z.
        const double scale = side * reach[v] / length;
        F3& p = polygons.positions[v];
        p = F3(float(p.x + n.x * scale), float(p.y + n.y * scale), float(p.z + n.z * scale));
    }
    polygons.set_into(*this);
}

bool DisplacementMesh::is_shading_group_displaced(const unsigned int& shading_group) const
{
    // The range test comes first, so a group past the end, or any group before set was called,
    // gives false.
    return shading_group < m_displaced.size() && m_displaced[shading_group];
}
