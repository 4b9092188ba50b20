// Bezier patch topology (the vertices across each quad edge, the corner
// weights, the sharp edges) and the limit positions of the quad corners.

#include <memory>

#include "qd_appcore/app_progress_bar.h"
#include "qd_subdiv/sds_mesh_base.h"

// Works from quad corners, numbered 4 * quad + k, where edge k runs from corner k to the next one.
// The patch overloads look across each edge through m_opposite_edges and turn the local topology
// of each corner into weights. The corner overloads apply limit masks, walking the same opposite
// links round a closed vertex or using two border neighbours for an open one. The context must
// already hold quads, opposites, vertex infos and one VertexLocalTopology per corner.
void SdsMeshBase::compute_bezier_topology(const TopologyContext& context, const unsigned int& patch,
                                          BezierPatch& result)
{
    const unsigned int* quad = context.m_quad_indices->get_data();
    const EdgesTopology& edges = *context.m_edges_topology;
    result.m_sharp_edges = 0;
    for (unsigned int k = 0; k < 4; ++k) {
        const unsigned int c = 4 * patch + k;
        const unsigned int t = edges.m_opposite_edges[c];
        if (t == s_invalid_index) {
            result.m_neighbour_vertices[2 * k] = s_invalid_index;
            result.m_neighbour_vertices[2 * k + 1] = s_invalid_index;
        } else {
            // An opposite t packs the neighbour quad and its edge, so masking the low two bits
            // gives that quad's first corner. Edge t uses slots t and t + 1, so t + 2 and t + 3
            // are the far vertices. With t = 9, b is 8 and the far slots are 11 and 8.
            const unsigned int b = t & ~3u;
            result.m_neighbour_vertices[2 * k] = quad[b + ((t + 2) & 3u)];
            result.m_neighbour_vertices[2 * k + 1] = quad[b + ((t + 3) & 3u)];
        }
        const VertexLocalTopology& local = context.m_vertex_local_topologies[c];
        const float m = static_cast<float>(local.m_face_count);
        // A regular closed corner with 4 faces gets edge weight 8 and interior weight 4, and a
        // regular border corner with 2 faces gets the same pair. An open corner with 1 face gets 4
        // and 4, the lower bound of 4 holding the interior weight up.
        result.m_edge_weights[k] = local.m_is_closed ? m + m : m * 4.0f;
        result.m_interior_weights[k] = local.m_is_closed ? m : (4.0f > m + m ? 4.0f : m + m);
        if (is_crease(edges, c) || t == s_invalid_index) result.m_sharp_edges |= 1u << k;
    }
}

void SdsMeshBase::compute_bezier_topology(const TopologyContext& context, CoreArray<BezierPatch>& patches,
                                          AppProgressBar* progress)
{
    // The size of patches drives the loop, so the caller sizes it to the number of quads
    // beforehand.
    const unsigned int count = patches.get_count();
    if (progress) progress->set_step_count(count);
    for (unsigned int p = 0; p < count; ++p) {
        compute_bezier_topology(context, p, patches[p]);
        if (progress) progress->step(p + 1);
    }
}

void SdsMeshBase::compute_bezier_corner(const TopologyContext& context, const unsigned int& corner,
                                        const RUzuzVec3<float>* positions, RUzuzVec3<float>& result)
{
    const unsigned int* quad = context.m_quad_indices->get_data();
    const unsigned int v = quad[corner];
    // The source position is stored first, so each early return below leaves the vertex where it
    // was.
    result = positions[v];
    const VertexInfo& info = (*context.m_vertex_infos)[v];
    if (info.is_held() || info.m_sharp_edge_count == 3) return;
    const VertexLocalTopology& local = context.m_vertex_local_topologies[corner];
    const float n = static_cast<float>(local.m_face_count);
    if (local.m_is_closed) {
        const unsigned int* opposite = context.m_edges_topology->m_opposite_edges.get_data();
        // The mask is (n * n * V + 4 * edge ends + diagonals) / (n * n + 5 * n). For n = 4 the
        // weights are 16, 4 and 1 over 36.
        result = result * (n * n);
        unsigned int f = local.m_first_edge;
        // The ring takes m_face_count steps; the bound guards against
        // opposites that do not pair up.
        for (unsigned int step = 0; step < local.m_face_count; ++step) {
            const unsigned int b = f & ~3u;
            result = result + positions[quad[b + ((f + 1) & 3u)]] * 4.0f;
            result = result + positions[quad[b + ((f + 2) & 3u)]];
            // The opposite edge ends at the vertex when neighbours are wound alike, so the corner
            // after it is the vertex's corner in the next quad.
            f = next_corner(opposite[f]);
            if (f == local.m_first_edge) break;
        }
        result = result / (n * 5.0f + n * n);
    } else {
        // A quad with a missing vertex has no neighbours; next to the gap
        // the vertex keeps its place rather than read through it.
        const unsigned int before = quad[prev_corner(local.m_first_edge)];
        const unsigned int after = quad[next_corner(local.m_last_edge)];
        if (before == s_invalid_index || after == s_invalid_index) return;
        // The border limit is (4 * V + before + after) / 6, using only the two ends of the open
        // fan.
        result = result * 4.0f;
        result = result + positions[before];
        result = result + positions[after];
        result = result * 0.16666667f;
    }
}

void SdsMeshBase::compute_bezier_corners(const TopologyContext& context,
                                         const CoreBasicArray<RUzuzVec3<float>>& positions, RUzuzVec3<float>* corners,
                                         AppProgressBar* progress)
{
    const CoreBasicArray<unsigned int>& quad = *context.m_quad_indices;
    if (progress) progress->set_step_count(positions.get_count());
    CoreArray<unsigned char> done(positions.get_count());
    const unsigned int count = quad.get_count();
    for (unsigned int c = 0; c < count; ++c) {
        const unsigned int v = quad[c];
        // The first corner that names a vertex computes it. Vertices that no quad uses are never
        // written, and corners must not alias positions, since later vertices still read their
        // neighbours' source positions.
        if (v == s_invalid_index || done[v]) continue;
        compute_bezier_corner(context, c, positions.get_data(), corners[v]);
        done[v] = 1;
        if (progress) progress->step(v);
    }
}
