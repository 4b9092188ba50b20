// One pass over the faces with a table of the half-edges still unpaired,
// chained by their start point: a half-edge that finds its partner is not
// registered, so chains stay short on manifold meshes.
#include "qd_polymesh/poly_neighbourhood.h"

#include <cstdint>
#include <vector>

#include "qd_appcore/app_progress_bar.h"

namespace {

// One value serves three purposes: the end of a chain, a corner without a point, and a half-edge
// without a neighbour in the results callers read.
constexpr uint32_t NONE = 0xFFFFFFFFu;

// Holds at most one record per pair of points, whichever way it runs, because both loops below add
// a half-edge only after looking it up in both directions. Further half-edges on the pair are
// linked through the result arrays instead.
template <class HalfEdge>
class HalfEdgeTable {
public:
    struct Record {
        HalfEdge half_edge;
        // The start point is not stored: it is the index of the chain the record hangs on.
        uint32_t end;
        uint32_t next;  // the next record that starts at the same point
    };

    // Points index m_heads unchecked, so faces must pass has_point on every corner before they
    // reach find or add.
    explicit HalfEdgeTable(const uint32_t& point_count) : m_heads(point_count, NONE) {}

    // The record of a half-edge from a to b, or null.
    const Record* find(const uint32_t& a, const uint32_t& b) const
    {
        for (uint32_t r = m_heads[a]; r != NONE; r = m_records[r].next)
            if (m_records[r].end == b) return &m_records[r];
        return nullptr;
    }

    // Registers a half-edge from a to b at the front of a's chain.
    void add(const uint32_t& a, const uint32_t& b, const HalfEdge& half_edge)
    {
        // Growth by doubling keeps the copying linear in the number of records. It also moves
        // them, so a pointer from find must not be used after an add.
        if (m_records.size() == m_records.capacity()) m_records.reserve(m_records.empty() ? 1 : 2 * m_records.size());
        // The old head becomes the new record's next, so it has to be read before the head is
        // replaced.
        m_records.push_back(Record{half_edge, b, m_heads[a]});
        m_heads[a] = uint32_t(m_records.size() - 1);
    }

private:
    std::vector<uint32_t> m_heads;
    std::vector<Record> m_records;
};

bool has_point(const uint32_t& point, const uint32_t& point_count) { return point != NONE && point < point_count; }

template <unsigned int K>
void fixed_size_neighbourhood(CoreArray<unsigned int>& neighbours, const CoreBasicArray<unsigned int>& corners,
                              const unsigned int& point_count, AppProgressBar* progress)
{
    const uint32_t total = corners.get_count();
    // Rounds down: 8 corners with K = 3 give 2 faces, and corners 6 and 7 keep NONE from the fill.
    const uint32_t faces = total / K;
    neighbours.clear();
    neighbours.set_count(total);
    neighbours.fill(NONE);
    HalfEdgeTable<uint32_t> table(point_count);
    if (progress) progress->set_step_count(faces);
    for (uint32_t f = 0; f < faces; ++f) {
        const uint32_t base = K * f;
        bool complete = true;
        // The whole face is checked before any edge is linked, so one bad corner leaves no
        // half-edge of it in the table.
        for (unsigned int k = 0; k < K; ++k) complete = complete && has_point(corners[base + k], point_count);
        for (unsigned int k = 0; complete && k < K; ++k) {
            const uint32_t j = base + k;
            const uint32_t a = corners[j], b = corners[base + (k + 1) % K];
            // Without this, two collapsed edges on the same point would pair up as neighbours.
            if (a == b) continue;
            const auto* record = table.find(b, a);
            if (!record) record = table.find(a, b);
            if (!record) {
                table.add(a, b, j);
                continue;
            }
            const uint32_t h = record->half_edge;
            // Inserts j into the cycle right after the registered half-edge h. With h = 2, then 9,
            // then 16 on one edge: 2 and 9 first point at each other, then 16 takes 9 and 2 takes
            // 16, giving 2, 16, 9 and back to 2.
            neighbours[j] = neighbours[h] == NONE ? h : neighbours[h];
            neighbours[h] = j;
        }
        if (progress) progress->step(f + 1);
    }
}

struct PolygonEdge {
    uint32_t polygon;
    uint32_t edge;
};

} // namespace

// A result h is edge h % 3 of triangle h / 3: 7 is edge 1 of triangle 2.
void compute_triangles_neighbourhood(CoreArray<unsigned int>& neighbours, const CoreBasicArray<unsigned int>& corners,
                                     const unsigned int& point_count, AppProgressBar* progress)
{
    fixed_size_neighbourhood<3>(neighbours, corners, point_count, progress);
}

// Here a result h is edge h % 4 of quad h / 4: 7 is edge 3 of quad 1.
void compute_quads_neighbourhood(CoreArray<unsigned int>& neighbours, const CoreBasicArray<unsigned int>& corners,
                                 const unsigned int& point_count, AppProgressBar* progress)
{
    fixed_size_neighbourhood<4>(neighbours, corners, point_count, progress);
}

// Links half-edges in the same cycles as the fixed-size version, but as polygon and edge pairs,
// since polygon sizes vary. The shared flag is set only when a first partner runs the opposite
// way, and cleared as soon as another half-edge joins.
void compute_polygons_neighbourhood(CoreArray<unsigned int>& neighbour_faces, CoreArray<unsigned int>& neighbour_edges,
                                    CoreArray<unsigned char>& shared, const CoreBasicArray<unsigned int>& corners,
                                    const CoreBasicArray<unsigned int>& corner_counts,
                                    const CoreBasicArray<unsigned int>& first_slots, const unsigned int& point_count,
                                    AppProgressBar* progress)
{
    const uint32_t polygons = corner_counts.get_count();
    const uint32_t slots = corners.get_count();
    if (progress) progress->set_step_count(polygons);
    neighbour_faces.clear();
    neighbour_faces.set_count(slots);
    neighbour_faces.fill(NONE);
    neighbour_edges.clear();
    neighbour_edges.set_count(slots);
    neighbour_edges.fill(NONE);
    shared.clear();
    shared.set_count(slots);
    HalfEdgeTable<PolygonEdge> table(point_count);
    // The slot of edge e of a registered polygon g (checked when registered).
    auto slot_of = [&](const uint32_t& g, const uint32_t& e) { return first_slots[g] + e; };

    for (uint32_t i = 0; i < polygons; ++i) {
        const uint32_t n = corner_counts[i];
        // A polygon without a first slot or running past the corners is skipped.
        const bool placed = i < first_slots.get_count() && uint64_t(first_slots[i]) + n <= slots;
        // The sum above is formed in 64 bits because a first slot of 0xFFFFFFFF with 2 corners
        // would wrap to 1 and pass. The 0 is never used as a slot, as both loops are off for an
        // unplaced polygon.
        const uint32_t m = placed ? first_slots[i] : 0;
        bool complete = placed;
        // Runs on past a bad corner so that every slot of the polygon is reset, even when its
        // edges are then left out.
        for (uint32_t k = 0; placed && k < n; ++k) {
            neighbour_faces[m + k] = NONE;
            neighbour_edges[m + k] = NONE;
            shared[m + k] = 0;
            complete = complete && has_point(corners[m + k], point_count);
        }
        for (uint32_t v = 0; complete && v < n; ++v) {
            const uint32_t here = m + v;
            const uint32_t a = corners[here], b = corners[m + (v + 1) % n];
            if (a == b) continue;
            if (const auto* opposite = table.find(b, a)) {
                const uint32_t s = slot_of(opposite->half_edge.polygon, opposite->half_edge.edge);
                // No neighbour yet means the registered half-edge is still alone, so this one
                // makes the pair.
                if (neighbour_faces[s] == NONE) {
                    neighbour_faces[here] = opposite->half_edge.polygon;
                    neighbour_edges[here] = opposite->half_edge.edge;
                    shared[here] = 1;
                    shared[s] = 1;
                } else {
                    // A third polygon on the edge: nobody shares it cleanly any more.
                    neighbour_faces[here] = neighbour_faces[s];
                    neighbour_edges[here] = neighbour_edges[s];
                    shared[s] = 0;
                    // The earlier partner's flag is cleared through s, so this must come before s
                    // is pointed at polygon i. If polygons 0 and 1 share an edge and polygon 2
                    // joins, 2 takes 1 as its neighbour, both old flags drop to 0, and 0 then
                    // points at 2.
                    shared[slot_of(neighbour_faces[s], neighbour_edges[s])] = 0;
                }
                neighbour_faces[s] = i;
                neighbour_edges[s] = v;
            } else if (const auto* same = table.find(a, b)) {
                // Both polygons run along the edge in the same direction, so their windings
                // disagree: they become neighbours, but the flag of this slot stays at the 0 set
                // above.
                const uint32_t s = slot_of(same->half_edge.polygon, same->half_edge.edge);
                if (neighbour_faces[s] == NONE) {
                    neighbour_faces[here] = same->half_edge.polygon;
                    neighbour_edges[here] = same->half_edge.edge;
                } else {
                    neighbour_faces[here] = neighbour_faces[s];
                    neighbour_edges[here] = neighbour_edges[s];
                    shared[slot_of(neighbour_faces[s], neighbour_edges[s])] = 0;
                }
                neighbour_faces[s] = i;
                neighbour_edges[s] = v;
                // Needed when s was already paired cleanly with an opposite half-edge before this
                // one arrived.
                shared[s] = 0;
            } else {
                table.add(a, b, PolygonEdge{i, v});
            }
        }
        if (progress) progress->step(i + 1);
    }
}
