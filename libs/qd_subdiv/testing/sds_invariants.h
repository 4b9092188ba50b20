/*
 * Goes from array sizes to edges to corner ranges and source polygons, each stage leaning on what
 * the ones before it have established, so the order of the tests matters. Everything is read
 * through the probe and nothing in the mesh changes. A mesh without subdivision topology is
 * finished after the edges and a quad count; only a subdivided one has its corner lists and
 * polygon numbering examined.
 */
#pragma once
// The invariants of a built SdsMeshBase, checked by the tests and the fuzz
// target: opposite edges lie on the same two vertices and pair up (a
// smooth edge's opposite names it back; the edges of a crease chain come
// round), crease bits agree on both sides, the corner ranges are a prefix
// sum that lists every corner with a vertex once, and every quad names its
// source polygon. Returns the first broken one, or an empty text.

#include <string>
#include <vector>

#include "qd_subdiv/testing/sds_mesh_base_probe.h"

namespace sds_invariants {

inline std::string check(const SdsMeshBase& mesh, const unsigned int& vertex_count,
                         const std::vector<unsigned int>& polygon_counts)
{
    using Probe = SdsMeshBaseProbe;
    // One value marks both a corner without a vertex and an edge without an opposite.
    constexpr unsigned int none = SdsMeshBase::s_invalid_index;
    const CoreArray<unsigned int>& quads = Probe::quad_indices(mesh);
    const CoreArray<unsigned int>& opposite = Probe::edges(mesh).m_opposite_edges;
    const CoreArray<unsigned char>& flags = Probe::edges(mesh).m_edge_flags;
    const unsigned int edge_count = quads.get_count();
    const unsigned int quad_count = edge_count / 4;
    const SdsMeshBase::SubdivisionTopology* st = Probe::subdivision(mesh);
    const unsigned int vertices = Probe::vertex_infos(mesh).get_count();
    // Each quad has one flag byte, with a bit per edge: edge 6 is bit 2 of byte 1.
    auto crease = [&](const unsigned int& e) { return ((flags[e / 4] >> (e % 4)) & 1u) != 0; };
    // Stays inside the quad by wrapping the low two bits: 5 gives 6, while 7 gives 4.
    auto next = [](const unsigned int& e) { return (e & ~3u) | ((e + 1) & 3u); };
    auto at = [](const unsigned int& e) { return std::to_string(e); };

    // These sizes come first because the loops below index the opposites by edge and the flags by
    // edge / 4.
    if (edge_count % 4 || opposite.get_count() != edge_count || flags.get_count() != quad_count ||
        Probe::shading_group_indices(mesh).get_count() != quad_count)
        return "array counts";
    if (vertices != (st ? st->m_vertex_corner_ranges.get_count() : vertex_count)) return "vertex info count";
    for (unsigned int e = 0; e < edge_count; ++e) {
        if (quads[e] != none && quads[e] >= vertices) return "vertex index at " + at(e);
        const unsigned int o = opposite[e];
        // An edge without an opposite is accepted as it is, whatever its crease bit says.
        if (o == none) continue;
        if (o >= edge_count) return "opposite out of range at " + at(e);
        // Both directions count as a match, since neighbours wound against each other run the edge
        // the same way: 1 to 2 fits 2 to 1 and also 1 to 2.
        const unsigned int a = quads[e], b = quads[next(e)], c = quads[o], d = quads[next(o)];
        if (!((a == c && b == d) || (a == d && b == c))) return "opposite on other vertices at " + at(e);
        if (crease(e) != crease(o)) return "crease bits differ at " + at(e);
        if (!crease(e)) {
            if (opposite[o] != e) return "smooth opposite does not name back at " + at(e);
            continue;
        }
        // A crease edge may be shared by more than two quads, linked as a ring such as 0, 5, 9 and
        // back to 0. The step limit ends the walk when the chain falls into a loop without e, such
        // as 0, 5, 9, 5.
        unsigned int h = o, steps = 0;
        while (h != e && h != none && steps++ < edge_count) h = opposite[h];
        if (h != e) return "crease chain does not come round at " + at(e);
    }
    // Here each polygon is expected to be one quad, so only the number of polygons is compared.
    if (!st) {
        if (quad_count != polygon_counts.size()) return "quad count";
        return {};
    }
    if (st->m_base_vertex_count != vertex_count) return "base vertex count";
    // Face vertices take the last numbers, one per polygon: with 2 polygons and 15 vertices the
    // first is 13.
    if (st->m_first_face_vertex + polygon_counts.size() != vertices) return "face vertex numbering";
    unsigned int first = 0, listed = 0;
    std::vector<unsigned char> seen(edge_count, 0);
    for (unsigned int v = 0; v < vertices; ++v) {
        const SdsMeshBase::CornerRange& r = st->m_vertex_corner_ranges[v];
        // Vertices with 3, 4 and 2 corners must start at 0, 3 and 7, leaving no gap or overlap.
        if (r.m_first != first) return "corner ranges are no prefix sum at vertex " + at(v);
        first += r.m_count;
        // Tested before the inner loop, which reads the list up to this end.
        if (first > st->m_vertex_corners.get_count()) return "corner range past the list at vertex " + at(v);
        for (unsigned int j = 0; j < r.m_count; ++j) {
            const unsigned int c = st->m_vertex_corners[r.m_first + j];
            if (c >= edge_count || quads[c] != v) return "listed corner of another vertex at vertex " + at(v);
            if (j && c <= st->m_vertex_corners[r.m_first + j - 1]) return "corners not ascending at vertex " + at(v);
            if (seen[c]++) return "corner listed twice: " + at(c);
            ++listed;
        }
    }
    // Corners without a vertex belong to no range, so they are left out of the expected total.
    unsigned int with_vertex = 0;
    for (unsigned int c = 0; c < edge_count; ++c) with_vertex += quads[c] != none;
    if (listed != with_vertex || first != st->m_vertex_corners.get_count()) return "corners not all listed";
    if (st->m_quad_polygons.get_count() != quad_count) return "source polygon count";
    // A polygon of n corners gives n quads in a row: counts 4 and 3 put quads 0 to 3 in polygon 0
    // and quads 4 to 6 in polygon 1.
    unsigned int q = 0;
    for (unsigned int p = 0; p < polygon_counts.size(); ++p)
        for (unsigned int k = 0; k < polygon_counts[p]; ++k, ++q)
            if (st->m_quad_polygons[q] != p) return "source polygon of quad " + at(q);
    return {};
}

}  // namespace sds_invariants
