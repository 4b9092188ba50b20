// One topological subdivision step: every polygon of n corners becomes n
// quads (corner vertex, edge vertex, face vertex, edge vertex), with the edge
// topology, crease and visibility bits, sharp-edge counts and the per-vertex
// corner lists that the positions step reads.

#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_polymesh/poly_neighbourhood.h"
#include "qd_subdiv/sds_mesh_base.h"

// Builds the refined mesh in index form only; positions are computed later from the corner lists
// made here. Polygon corner c becomes quad c, so arrays per quad have one entry per source corner.
// Edge vertices are numbered first by walking the neighbour links, then each polygon writes its
// quads with their opposites and flags. Sharp edges and corners per vertex are counted last,
// because that pass reads the finished opposites and flags of the whole mesh. Polygon offsets must
// be the running sums of the counts.
void SdsMeshBase::subdivide(const CoreBasicArray<unsigned int>& polygon_vertex_indices,
                            const CoreBasicArray<unsigned int>& polygon_vertex_counts,
                            const CoreBasicArray<unsigned int>& polygon_offsets, const unsigned int& vertex_count,
                            CoreArray<unsigned int>& quad_indices, CoreArray<VertexInfo>& vertex_infos,
                            EdgesTopology& edges_topology, SubdivisionTopology& subdivision_topology,
                            AppProgressBar* progress)
{
    constexpr unsigned int none = s_invalid_index;
    const CoreBasicArray<unsigned int>& indices = polygon_vertex_indices;
    const unsigned int corner_count = indices.get_count();
    const unsigned int polygon_count = polygon_vertex_counts.get_count();
    SubdivisionTopology& st = subdivision_topology;

    st.m_base_vertex_count = vertex_count;
    quad_indices.clear();
    quad_indices.set_count(4 * corner_count);
    CoreArray<unsigned int>& opposite = edges_topology.m_opposite_edges;
    opposite.clear();
    opposite.set_count(4 * corner_count);
    CoreArray<unsigned char>& flags = edges_topology.m_edge_flags;
    flags.clear();
    flags.set_count(corner_count);

    if (progress) progress->begin_task(CoreString("compute polygons neighbourhood"), 0.2f, false);
    CoreArray<unsigned int> neighbour_polygons;
    CoreArray<unsigned int> neighbour_edges;
    CoreArray<unsigned char> shared_flags;
    compute_polygons_neighbourhood(neighbour_polygons, neighbour_edges, shared_flags, polygon_vertex_indices,
                                   polygon_vertex_counts, polygon_offsets, vertex_count, progress);
    if (progress) {
        progress->end_task();
        progress->begin_task(CoreString("prepare subdivision"), 0.2f, false);
        progress->set_step_count(polygon_count);
    }

    // The edge vertex of every polygon edge; the polygons on one edge share it.
    CoreArray<unsigned int> edge_vertices(corner_count, none);
    // New numbers follow the source vertices: edge vertices first, then one face vertex per
    // polygon.
    unsigned int next_vertex = vertex_count;
    for (unsigned int p = 0; p < polygon_count; ++p) {
        const unsigned int first = polygon_offsets[p];
        const unsigned int end = first + polygon_vertex_counts[p];
        for (unsigned int c = first; c < end; ++c) {
            if (edge_vertices[c] != none) continue;
            edge_vertices[c] = next_vertex;
            // Round the chain of polygons on the edge; a link to an edge
            // already numbered closes it.
            unsigned int h = c;
            // Following the links gives one number to all polygons chained on the edge, including
            // where more than two meet. The test for a number already given also ends the walk
            // when the chain returns to c.
            while (neighbour_polygons[h] != none) {
                const unsigned int g = polygon_offsets[neighbour_polygons[h]] + neighbour_edges[h];
                if (edge_vertices[g] != none) break;
                edge_vertices[g] = next_vertex;
                h = g;
            }
            ++next_vertex;
        }
        if (progress) progress->step(p + 1);
    }
    if (progress) progress->end_task();

    // A quad and a triangle sharing an edge have 5 vertices, 6 edges and 7 corners. Their edge
    // vertices are 5 to 10, the face vertices 11 and 12, so first_face_vertex is 11 and
    // subdivided_count 13.
    const unsigned int first_face_vertex = next_vertex;
    const unsigned int subdivided_count = first_face_vertex + polygon_count;
    st.m_first_face_vertex = first_face_vertex;
    st.m_vertex_corner_ranges.clear();
    st.m_vertex_corner_ranges.set_count(subdivided_count);
    vertex_infos.clear();
    vertex_infos.set_count(subdivided_count);
    st.m_quad_polygons.clear();
    st.m_quad_polygons.set_count(corner_count);

    if (progress) {
        progress->begin_task(CoreString("create subdivision topology"), 0.4f, false);
        progress->set_step_count(polygon_count);
    }
    for (unsigned int p = 0; p < polygon_count; ++p) {
        const unsigned int o = polygon_offsets[p];
        const unsigned int n = polygon_vertex_counts[p];
        const unsigned int f = first_face_vertex + p;
        bool complete = true;
        // One missing vertex drops the whole polygon, since its face vertex and edges could not be
        // formed consistently.
        for (unsigned int k = 0; k < n; ++k) complete = complete && indices[o + k] != none;
        for (unsigned int k = 0; k < n; ++k) {
            const unsigned int c = o + k;
            // The previous and next corners wrap inside the polygon, so for a triangle at offset 4
            // the corner after 6 is 4.
            const unsigned int cp = k == 0 ? o + n - 1 : c - 1;
            const unsigned int cn = k + 1 == n ? o : c + 1;
            st.m_quad_polygons[c] = p;
            unsigned int* quad = quad_indices.get_data() + 4 * c;
            if (complete) {
                quad[0] = indices[c];
                quad[1] = edge_vertices[c];
                quad[2] = f;
                quad[3] = edge_vertices[cp];
                // Inner edges pair up within the polygon: edge 1 of a quad is edge 2 of the next.
                // For a polygon at offset 0, edge 1 of quad 0 gets 6, and quad 1 writes 1 into
                // entry 6 in its own turn.
                opposite[4 * c + 1] = 4 * cn + 2;
                opposite[4 * c + 2] = 4 * cp + 1;
                // A polygon edge is split into edge 0 of quad c and edge 3 of quad cn. Each step
                // writes edge 3 for the next quad rather than its own, so all entries are set once
                // the loop has gone round the polygon.
                opposite[4 * c] = none;
                opposite[4 * cn + 3] = none;
                const unsigned int q = neighbour_polygons[c];
                if (q != none) {
                    const unsigned int qo = polygon_offsets[q];
                    const unsigned int position = neighbour_edges[c];
                    const unsigned int d = qo + position;
                    const unsigned int dn = position + 1 == polygon_vertex_counts[q] ? qo : d + 1;
                    // The neighbour runs along the edge the other way, as with consistent winding,
                    // so the half at indices[c] meets edge 3 of the neighbour's quad dn.
                    if (indices[d] == indices[cn] && indices[dn] == indices[c]) {
                        opposite[4 * c] = 4 * dn + 3;
                        opposite[4 * cn + 3] = 4 * d;
                    } else if (indices[d] == indices[c] && indices[dn] == indices[cn]) {
                        // Here both polygons run the same way along the edge, so each half meets
                        // the quad of the same end: edge 0 meets edge 0 and edge 3 meets edge 3.
                        opposite[4 * c] = 4 * d;
                        opposite[4 * cn + 3] = 4 * dn + 3;
                    } else {
                        CORE_LOG_ERROR("SdsMesh.subdivide: topological error while computing neighbourhood of quad "
                                       << c << "!\n");
                    }
                }
            } else {
                // The quads of an incomplete polygon stay in place as empty entries, which keeps
                // quad numbers equal to corner numbers. Its face vertex ends up with an empty
                // corner range, and the positions step writes nothing for it.
                quad[0] = quad[1] = quad[2] = quad[3] = none;
                opposite[4 * c] = opposite[4 * c + 1] = opposite[4 * c + 2] = none;
                opposite[4 * cn + 3] = none;
            }
            // Only edges 0 and 3 lie on the source polygon, so 0x90 sets just their visibility
            // bits, and only they can be creases. With both creased the byte is 0x99.
            unsigned char byte = 0x90;
            if (shared_flags[c] == 0) byte |= 0x01;
            if (shared_flags[cp] == 0) byte |= 0x08;
            flags[c] = byte;
        }
        if (progress) progress->step(p + 1);
    }
    if (progress) progress->end_task();

    CoreArray<CornerRange>& ranges = st.m_vertex_corner_ranges;
    const unsigned int quad_corner_count = 4 * corner_count;
    for (unsigned int i = 0; i < quad_corner_count; ++i) {
        const unsigned int v = quad_indices[i];
        if (v == none) continue;
        // Borders count for both ends at once, creases once from each side, the same scheme as in
        // import_quads.
        if (opposite[i] == none) {
            vertex_infos[v].add_sharp_edge();
            const unsigned int w = quad_indices[next_corner(i)];
            if (w != none) vertex_infos[w].add_sharp_edge();
        } else if (is_crease(edges_topology, i)) {
            vertex_infos[v].add_sharp_edge();
        }
        ++ranges[v].m_count;
    }
    // The two increments of 0.1 complete the 0.2, 0.2 and 0.4 of the tasks above to 1.
    if (progress) progress->increment(0.1f);

    unsigned int total = 0;
    for (CornerRange& range : ranges) {
        // Counts 2, 0, 3 give first entries 0, 2, 2 and a total of 5; a vertex without corners
        // gets an empty range.
        range.m_first = total;
        total += range.m_count;
    }
    st.m_vertex_corners.clear();
    st.m_vertex_corners.set_count(total);
    // m_count is rebuilt as the fill position, ending where it began.
    for (CornerRange& range : ranges) range.m_count = 0;
    // Corners are filled in ascending order, and the positions step depends on it. For an edge
    // vertex it looks for a corner in slot 1 among the first two entries only; ascending order
    // puts both corners of the lowest polygon there, one in slot 1 and the other in slot 3.
    for (unsigned int i = 0; i < quad_corner_count; ++i) {
        const unsigned int v = quad_indices[i];
        if (v == none) continue;
        CornerRange& range = ranges[v];
        st.m_vertex_corners[range.m_first + range.m_count++] = i;
    }
    if (progress) progress->increment(0.1f);
}
