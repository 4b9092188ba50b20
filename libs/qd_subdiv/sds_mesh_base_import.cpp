// Quad import, the mesh's set-up from a polygon mesh, and the vertex
// classifiers of the interpolation modes.

#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_polymesh/poly_neighbourhood.h"
#include "qd_subdiv/sds_mesh_base.h"

namespace {

// The arrays of one polygon mesh agree with each other and fit the quad
// mesh's 32-bit indices; otherwise logs why, naming the first bad entry.
bool check_polygons(const unsigned int& vertex_count, const CoreBasicArray<unsigned int>& indices,
                    const CoreBasicArray<unsigned int>& counts, const CoreBasicArray<unsigned int>& groups)
{
    const unsigned int index_count = indices.get_count();
    const unsigned int polygon_count = counts.get_count();
    // The sum is 64 bits wide so that large corner counts cannot wrap round to a value that passes
    // the tests.
    unsigned long long sum = 0;
    for (unsigned int p = 0; p < polygon_count; ++p) {
        sum += counts[p];
        if (sum > index_count) {
            CORE_LOG_ERROR("SdsMeshBase.set: the corners of polygon " << p << " run past the " << index_count
                                                                      << " vertex indices; the mesh is left empty.\n");
            return false;
        }
    }
    // The loop has already ruled out a sum above index_count, so a mismatch here means leftover
    // indices, and the cast to 32 bits in the message loses nothing.
    if (sum != index_count) {
        CORE_LOG_ERROR("SdsMeshBase.set: the corner counts add up to " << static_cast<unsigned int>(sum) << " of the "
                                                                        << index_count
                                                                        << " vertex indices; the mesh is left empty.\n");
        return false;
    }
    // Four indices per corner, and a subdivided vertex per vertex, edge and
    // polygon, all below 0xFFFFFFFF.
    if (4ull * index_count >= 0xFFFFFFFFull ||
        static_cast<unsigned long long>(vertex_count) + index_count + polygon_count >= 0xFFFFFFFFull) {
        CORE_LOG_ERROR("SdsMeshBase.set: " << index_count << " corners over " << vertex_count
                                           << " vertices are more than a quad mesh indexes; the mesh is left empty.\n");
        return false;
    }
    for (unsigned int c = 0; c < index_count; ++c) {
        const unsigned int v = indices[c];
        // s_invalid_index is accepted as the mark of a missing vertex. With 8 vertices, 0 to 7 and
        // 0xFFFFFFFF pass, while 8 is rejected. Later loops index per-vertex arrays after testing
        // only for that mark, so they depend on this check.
        if (v >= vertex_count && v != SdsMeshBase::s_invalid_index) {
            CORE_LOG_ERROR("SdsMeshBase.set: vertex index " << v << " at corner " << c << " is not below the vertex count "
                                                            << vertex_count << "; the mesh is left empty.\n");
            return false;
        }
    }
    if (groups.get_count() != polygon_count) {
        CORE_LOG_ERROR("SdsMeshBase.set: " << groups.get_count() << " shading groups for " << polygon_count
                                           << " polygons; the mesh is left empty.\n");
        return false;
    }
    return true;
}

}  // namespace

// Validates the input before touching the mesh, then takes one of two routes: a mesh made purely
// of quads is imported as it stands, and any other polygon mix is subdivided once so that the
// result is all quads. Input that fails the check leaves the mesh cleared, with progress still
// brought to 1.
void SdsMeshBase::set(const unsigned int& vertex_count, const CoreBasicArray<unsigned int>& polygon_vertex_indices,
                      const CoreBasicArray<unsigned int>& polygon_vertex_counts,
                      const CoreBasicArray<unsigned int>& polygon_shading_groups,
                      const CoreBasicArray<CoreString>& shading_group_names, AppProgressBar* progress)
{
    if (progress) progress->set_value(0.0f);
    if (!check_polygons(vertex_count, polygon_vertex_indices, polygon_vertex_counts, polygon_shading_groups)) {
        clear_mesh();
        if (progress) progress->set_value(1.0f);
        return;
    }

    const unsigned int polygon_count = polygon_vertex_counts.get_count();
    CoreArray<unsigned int> offsets(polygon_count);
    // This stays true for a mesh without polygons, which therefore goes through import_quads with
    // empty arrays.
    bool all_quads = true;
    unsigned int offset = 0;
    for (unsigned int p = 0; p < polygon_count; ++p) {
        // Each offset is the running sum of the counts before it, so counts 4, 3, 5 give offsets
        // 0, 4, 7. The 32-bit sum cannot overflow because check_polygons has matched the total to
        // the index count.
        offsets[p] = offset;
        offset += polygon_vertex_counts[p];
        all_quads = all_quads && polygon_vertex_counts[p] == 4;
    }

    m_shading_group_names.copy_from(shading_group_names);

    if (all_quads) {
        // No subdivision step lies behind imported quads, so topology left from an earlier set
        // must go.
        m_subdivision_topology.reset();
        import_quads(polygon_vertex_indices, polygon_vertex_counts, offsets, vertex_count, m_quad_indices,
                     m_vertex_infos, m_edges_topology, progress);
        m_shading_group_indices.copy_from(polygon_shading_groups);
    } else {
        if (!m_subdivision_topology) m_subdivision_topology = std::make_unique<SubdivisionTopology>();
        subdivide(polygon_vertex_indices, polygon_vertex_counts, offsets, vertex_count, m_quad_indices, m_vertex_infos,
                  m_edges_topology, *m_subdivision_topology, progress);
        m_shading_group_indices.clear();
        // Subdivision makes one quad per polygon corner, numbered like the corner, so a polygon's
        // group is repeated over its corner range. With counts 4 and 3, quads 0 to 3 take the
        // group of polygon 0 and quads 4 to 6 that of polygon 1.
        m_shading_group_indices.set_count(polygon_vertex_indices.get_count());
        for (unsigned int p = 0; p < polygon_count; ++p) {
            const unsigned int first = offsets[p];
            const unsigned int end = first + polygon_vertex_counts[p];
            for (unsigned int q = first; q < end; ++q) m_shading_group_indices[q] = polygon_shading_groups[p];
        }
    }
    if (progress) progress->set_value(1.0f);
}

// Keeps the polygon corners as quad corners, so quad q owns entries 4 * q to 4 * q + 3. Neighbour
// polygons and edges are merged into single opposite indices first, because the crease pass after
// it tells borders from inner edges by them.
void SdsMeshBase::import_quads(const CoreBasicArray<unsigned int>& polygon_vertex_indices,
                               const CoreBasicArray<unsigned int>& polygon_vertex_counts,
                               const CoreBasicArray<unsigned int>& polygon_offsets, const unsigned int& vertex_count,
                               CoreArray<unsigned int>& quad_indices, CoreArray<VertexInfo>& vertex_infos,
                               EdgesTopology& edges_topology, AppProgressBar* progress)
{
    quad_indices.copy_from(polygon_vertex_indices);

    if (progress) progress->begin_task(CoreString("compute polygons neighbourhood"), 0.5f, false);
    CoreArray<unsigned int> neighbour_edges;
    CoreArray<unsigned char> shared_flags;
    CoreArray<unsigned int>& opposite = edges_topology.m_opposite_edges;
    compute_polygons_neighbourhood(opposite, neighbour_edges, shared_flags, quad_indices, polygon_vertex_counts,
                                   polygon_offsets, vertex_count, progress);
    if (progress) progress->end_task();

    const unsigned int edge_count = opposite.get_count();
    // Until here the array holds neighbour polygon numbers; now it holds 4 * quad + edge.
    // Neighbour 3 across its edge 2 becomes 14, from which 14 >> 2 gives the quad and 14 & 3 the
    // edge. Border entries keep s_invalid_index.
    for (unsigned int e = 0; e < edge_count; ++e)
        if (opposite[e] != s_invalid_index) opposite[e] = 4 * opposite[e] + neighbour_edges[e];

    const unsigned int quad_count = polygon_vertex_counts.get_count();
    CoreArray<unsigned char>& flags = edges_topology.m_edge_flags;
    flags.clear();
    flags.set_count(quad_count);
    vertex_infos.clear();
    // The sharp edge counters are only added to below, so they have to start from zero on each
    // import.
    vertex_infos.set_count(vertex_count);

    if (progress) {
        progress->begin_task(CoreString("compute creases"), 0.5f, false);
        progress->set_step_count(quad_count);
    }
    for (unsigned int q = 0; q < quad_count; ++q) {
        // The low four bits mark creases and the high four visibility, one bit per edge. Each side
        // of an imported quad is a real polygon edge, so all four visibility bits are set.
        unsigned char byte = 0xF0;
        for (unsigned int k = 0; k < 4; ++k) {
            const unsigned int i = 4 * q + k;
            const bool crease = shared_flags[i] == 0;
            if (crease) byte = static_cast<unsigned char>(byte | (1u << k));
            const unsigned int v = quad_indices[i];
            // The crease bit is recorded before this test, so a missing vertex skips only the
            // vertex counting.
            if (v == s_invalid_index) continue;
            // A border edge is met from one quad only, so that quad counts it for both ends. A
            // crease between two quads is met twice, and each quad adds it to the vertex where its
            // own edge starts. For a crease between vertices 5 and 9 with neighbours wound alike,
            // one quad counts it at 5 and the other at 9.
            if (opposite[i] == s_invalid_index) {
                vertex_infos[v].add_sharp_edge();
                const unsigned int w = quad_indices[next_corner(i)];
                if (w != s_invalid_index) vertex_infos[w].add_sharp_edge();
            } else if (crease) {
                vertex_infos[v].add_sharp_edge();
            }
        }
        flags[q] = byte;
        if (progress) progress->step(q + 1);
    }
    if (progress) progress->end_task();
}

void SdsMeshBase::set_all_vertices_as_fixed(const CoreBasicArray<unsigned int>& quad_indices, const EdgesTopology&,
                                            CoreArray<VertexInfo>& vertex_infos)
{
    // Only vertices named by a quad are written; an unused vertex keeps its flag. The flag is
    // separate from the sharp edge count, which stays as the import or subdivision left it.
    for (const unsigned int& v : quad_indices)
        if (v != s_invalid_index) vertex_infos[v].m_fixed = 1;
}

void SdsMeshBase::set_all_vertices_as_smoothed(const CoreBasicArray<unsigned int>& quad_indices, const EdgesTopology&,
                                               CoreArray<VertexInfo>& vertex_infos)
{
    for (const unsigned int& v : quad_indices)
        if (v != s_invalid_index) vertex_infos[v].m_fixed = 0;
}

void SdsMeshBase::set_border_vertices_as_fixed(const CoreBasicArray<unsigned int>& quad_indices,
                                               const EdgesTopology& edges_topology, CoreArray<VertexInfo>& vertex_infos)
{
    const CoreArray<unsigned int>& opposite = edges_topology.m_opposite_edges;
    // Clearing is a pass of its own because a vertex is visited once per corner. If the loop below
    // also wrote 0, a later corner without a border edge would undo the mark set by an earlier
    // one.
    for (const unsigned int& v : quad_indices)
        if (v != s_invalid_index) vertex_infos[v].m_fixed = 0;
    const unsigned int count = quad_indices.get_count();
    for (unsigned int i = 0; i < count; ++i) {
        const unsigned int v = quad_indices[i];
        if (v == s_invalid_index) continue;
        // Edge i leaves the vertex and the previous edge arrives at it, so testing both finds a
        // border on either side of the corner.
        if (opposite[i] == s_invalid_index || opposite[prev_corner(i)] == s_invalid_index) vertex_infos[v].m_fixed = 1;
    }
}

void SdsMeshBase::set_corner_vertices_as_fixed(const CoreBasicArray<unsigned int>& quad_indices,
                                               const EdgesTopology& edges_topology, CoreArray<VertexInfo>& vertex_infos)
{
    const CoreArray<unsigned int>& opposite = edges_topology.m_opposite_edges;
    const unsigned int count = quad_indices.get_count();
    for (unsigned int i = 0; i < count; ++i) {
        const unsigned int v = quad_indices[i];
        if (v == s_invalid_index) continue;
        // Both edges at the corner must be open, which singles out a vertex held by one quad. On a
        // 2 by 2 grid of quads this fixes the 4 outermost vertices, where
        // set_border_vertices_as_fixed fixes all 8 on the rim. A vertex along the rim has one open
        // edge in each of its two quads and stays free.
        vertex_infos[v].m_fixed =
            (opposite[i] == s_invalid_index && opposite[prev_corner(i)] == s_invalid_index) ? 1 : 0;
    }
}
