// The set-up of vertex properties per time sample: the values carried over
// the subdivision step and their Bezier corner (limit) values, for typed
// items of several values. Every item is built in a buffer of the storage
// type and written whole; items that no rule writes hold zeros. A vertex
// index outside the values (a broken topology) keeps the vertex's own item
// or writes zeros, never reads past the items.

#include <cstring>
#include <memory>
#include <vector>

#include "qd_appcore/app_progress_bar.h"
#include "qd_subdiv/sds_mesh.h"
#include "qd_subdiv/sds_mesh_property.h"
#include "private/sds_property_values.h"

namespace {

using namespace sds_values;
// Marks a missing vertex, corner or opposite edge. Items::has is expected to reject it like any
// other index beyond the count.
constexpr unsigned int none = SdsMeshBase::s_invalid_index;

// Item addresses of one property from its data block, offsets and value
// size, for items below `count`.
struct Items {
    // Views the property's memory without owning it; the property must stay alive and must not be
    // initialised again while the view is in use.
    const unsigned char* data;
    const unsigned int* offsets;
    unsigned long long per_item, size;
    unsigned int count;
    // The count is given by the caller because it may be lower than the number of items, as in the
    // Bezier corner pass, where the vertex infos limit it too.
    Items(const ResourceProperty& p, const unsigned int& items)
        : data(static_cast<const unsigned char*>(p.get_values())), offsets(p.get_offsets()),
          per_item(p.get_values_per_item()), size(p.get_value_size()), count(items)
    {
    }
    bool has(const unsigned int& i) const { return i < count; }
    // Offsets count values, not bytes. Without offsets, item 2 of a property with 3 values of 4
    // bytes starts at byte 2 * 3 * 4 = 24. Call has(i) first.
    const void* at(const unsigned int& i) const { return data + (offsets ? offsets[i] : i * per_item) * size; }
};

// Writes whole items of m values into a homogeneous result the set-up owns.
struct ItemWriter {
    unsigned char* data;
    unsigned long long bytes;
    explicit ItemWriter(ResourceProperty& p)
        : data(static_cast<unsigned char*>(const_cast<void*>(p.get_values()))),
          bytes(p.get_values_per_item() * p.get_value_size())
    {
    }
    void write(const unsigned int& item, const void* values) const
    {
        // With no bytes per item the pointers may be null, and memcpy must not be given null
        // pointers even for a size of 0.
        if (bytes) std::memcpy(data + item * bytes, values, bytes);
    }
};

// Working buffers for one item at a time, reused for all items of a pass so that nothing is
// allocated inside the loops. Results end up in item, ready for ItemWriter.
template <class T>
struct ItemBuilder {
    unsigned int m;
    std::vector<T> item;
    // Stored values are added up in Sum<T> and converted to double only once, when they are
    // scaled. Weighted rules accumulate in reals instead.
    std::vector<Sum<T>> sums;
    std::vector<double> reals;

    explicit ItemBuilder(const unsigned int& values) : m(values), item(values), sums(values), reals(values) {}
    void clear_sums()
    {
        for (unsigned int j = 0; j < m; ++j) sums[j] = Sum<T>(0);
    }
    void add_stored(const void* run)
    {
        for (unsigned int j = 0; j < m; ++j) sums[j] += sum_term<T>(run, j);
    }
    void store_sums(const double& scale)
    {
        for (unsigned int j = 0; j < m; ++j) item[j] = to_storage<T>(sum_to_double(sums[j]) * scale);
    }
    void store_reals(const double& scale)
    {
        for (unsigned int j = 0; j < m; ++j) item[j] = to_storage<T>(reals[j] * scale);
    }
    void zeros()
    {
        for (unsigned int j = 0; j < m; ++j) item[j] = to_storage<T>(0.0);
    }
};

}  // namespace

// Result items are ordered as source vertices, edge vertices, face vertices, but computed in
// reverse: edge vertices read finished face vertices, and source vertices read both. Changing the
// order of the passes would read items not yet computed. The caller takes ownership of the
// returned property.
template <class T>
ResourceProperty* SdsMeshProperty::compute_property_subdivision_values(const ResourceProperty& values,
                                                                      const bool& linear,
                                                                      AppProgressBar* progress) const
{
    const SdsMeshBase& base = *m_mesh->get_base_mesh();
    const IndexTopology* topology = index_topology();
    const CoreBasicArray<unsigned int>& quads = topology ? m_index_space.m_indices : base.m_quad_indices;
    const CoreBasicArray<SdsMeshBase::VertexInfo>& infos =
        topology ? topology->m_vertex_infos : base.m_vertex_infos;
    const SdsMeshBase::EdgesTopology& edges = topology ? topology->m_edges_topology : base.m_edges_topology;
    const SdsMeshBase::SubdivisionTopology& st =
        topology ? topology->m_subdivision_topology : *base.m_subdivision_topology;

    unsigned int m = values.get_values_per_item();
    if (!values.is_homogeneous()) {
        // Items of different length are cut to the shortest, so that each one can supply m values:
        // lengths 3, 2 and 4 give m = 2.
        m = 0;
        for (unsigned int i = 0; i < values.get_item_count(); ++i) {
            const unsigned int extent = values.get_item_value_count(i);
            if (i == 0 || extent < m) m = extent;
        }
    }
    const unsigned int total = st.m_vertex_corner_ranges.get_count();
    auto result = std::make_unique<ResourceProperty>(values.get_name());
    result->init(values.get_value_type(), m, total);

    const unsigned int* quad = quads.get_data();
    // Counts corners, four per quad, and not quads.
    const unsigned int quad_count = quads.get_count();
    const unsigned int* opposite = edges.m_opposite_edges.get_data();
    const unsigned char* flags = edges.m_edge_flags.get_data();
    const SdsMeshBase::CornerRange* ranges = st.m_vertex_corner_ranges.get_data();
    const unsigned int* corners = st.m_vertex_corners.get_data();
    const unsigned int vertex_count = st.m_base_vertex_count;
    const unsigned int first_face = st.m_first_face_vertex;
    // Each byte holds the flags of one quad's four edges in its low bits: edge 6 is bit 2 of byte
    // 1.
    auto crease = [flags](const unsigned int& e) { return ((flags[e >> 2] >> (e & 3u)) & 1u) != 0; };
    // Turns a corner beyond the index array into none, so that a broken link is caught by the
    // has() test that follows.
    auto vertex = [&](const unsigned int& c) { return c < quad_count ? quad[c] : none; };
    const Items in(values, values.get_item_count());
    // A view of the result while it is being filled; later passes read the items of earlier ones
    // through it.
    const Items out(*result, total);
    const ItemWriter writer(*result);
    ItemBuilder<T> b(m);
    auto write = [&](const unsigned int& i) { writer.write(i, b.item.data()); };
    // Copies the first m values of the input item unchanged, without a round trip through double.
    auto keep = [&](const unsigned int& i) { writer.write(i, in.at(i)); };
    auto add_read = [&](const void* run, const double& w) {
        for (unsigned int j = 0; j < m; ++j) b.reals[j] += read<T>(run, j) * w;
    };

    if (progress) progress->set_step_count(total);

    // Face vertices: the mean of the polygon's vertex values.
    for (unsigned int i = first_face; i < total; ++i) {
        const SdsMeshBase::CornerRange& range = ranges[i];
        b.clear_sums();
        unsigned int count = 0;
        for (unsigned int j = 0; j < range.m_count; ++j) {
            const unsigned int x = corners[range.m_first + j];
            // In a subdivided quad, corner 0 is a source vertex, corners 1 and 3 are edge vertices
            // and corner 2 is the face vertex. Going back 2 from the face vertex reaches the
            // source vertex: corner 10 leads to corner 8. The test for x >= 2 keeps the
            // subtraction from wrapping.
            const unsigned int v = x >= 2 ? vertex(x - 2) : none;
            if (!in.has(v)) continue;
            b.add_stored(in.at(v));
            ++count;
        }
        // Only vertices that were found count in the mean. A single one is stored from its sum
        // without scaling, and none at all gives zeros.
        if (count > 1) b.store_sums(1.0 / static_cast<double>(count));
        else if (count == 1)
            for (unsigned int j = 0; j < m; ++j) b.item[j] = sum_to_storage<T>(b.sums[j]);
        else b.zeros();
        write(i);
        if (progress) progress->step(i + 1);
    }

    // Edge vertices: (a + b + F1 + F2) / 4 on a smooth shared edge, else the midpoint.
    for (unsigned int i = vertex_count; i < first_face; ++i) {
        const SdsMeshBase::CornerRange& range = ranges[i];
        if (progress) progress->step(i + 1);
        // Zeros are prepared first because the early exits below write the buffer as it stands.
        b.zeros();
        unsigned int x = range.m_count ? corners[range.m_first] : none;
        // Of the first two listed corners, the one at position 1 of its quad is wanted, since the
        // steps below start from there.
        if (x != none && (x & 3u) != 1) x = range.m_count >= 2 ? corners[range.m_first + 1] : none;
        // Edge x runs from the edge vertex to the face vertex, so its opposite lies in the next
        // quad of the same polygon. The position test below guarantees that t - 2 stays inside
        // that quad.
        const unsigned int t = x != none && (x & 3u) == 1 ? opposite[x] : none;
        if (t == none || (t & 3u) < 2) {
            write(i);
            continue;
        }
        // The two ends of the source edge: corner 0 of this quad and corner 0 of the quad across
        // edge x.
        const unsigned int va = vertex(x - 1), vb = vertex(t - 2);
        // Edge x - 1 is half of the source edge, so its opposite lies in the neighbouring polygon.
        // If there is none, the edge is a boundary and takes the midpoint.
        const unsigned int u = opposite[x - 1];
        const bool smooth = !linear && !crease(x - 1) && u != none && (u & 3u) >= 1;
        const unsigned int f1 = smooth ? vertex(x + 1) : none, f2 = smooth ? vertex(u - 1) : none;
        // The ends are looked up in the input, the face vertices in the result. If one is missing,
        // the item is written as zeros rather than as a partial sum.
        if (!in.has(va) || !in.has(vb) || (smooth && (!out.has(f1) || !out.has(f2)))) {
            write(i);
            continue;
        }
        b.clear_sums();
        b.add_stored(in.at(va));
        b.add_stored(in.at(vb));
        if (smooth) {
            b.add_stored(out.at(f1));
            b.add_stored(out.at(f2));
        }
        // With ends 0 and 4 and face values 2 and 6, a smooth edge gives 12 / 4 = 3, while a sharp
        // one gives 4 / 2 = 2.
        b.store_sums(smooth ? 0.25 : 0.5);
        write(i);
    }

    // Source vertices: the vertex, crease and corner rules on input and result values.
    for (unsigned int i = 0; i < vertex_count && i < in.count; ++i) {
        const SdsMeshBase::CornerRange& range = ranges[i];
        const SdsMeshBase::VertexInfo& info = infos[i];
        const unsigned int n = range.m_count;
        const unsigned int s = info.m_sharp_edge_count;
        const unsigned int* listed = corners + range.m_first;
        const void* v = in.at(i);
        // Stays true unless one of the rules below produces a value, in which case the input item
        // is not copied.
        bool kept = true;
        if (info.is_held()) {
        } else if (n > 2 && s < 2) {
            bool ok = true;
            for (unsigned int j = 0; j < n && ok; ++j) {
                const unsigned int x = listed[j];
                const unsigned int t = opposite[x + 1];
                ok = t != none && out.has(vertex(x + 2)) && in.has(vertex(t - 2));
            }
            if (ok) {
                // The weight is applied twice, to the neighbours here and to the whole sum at the
                // end. For n = 4, vertex 8, face values 4 and far ends 0: 8 * 2 + 4 * (4 + 0) / 4
                // = 20, and 20 / 4 = 5.
                const double w = 1.0 / static_cast<double>(n);
                for (unsigned int j = 0; j < m; ++j) b.reals[j] = read<T>(v, j) * static_cast<double>(n - 2);
                for (unsigned int j = 0; j < n; ++j) {
                    const unsigned int x = listed[j];
                    const void* face = out.at(vertex(x + 2));
                    // The far end of the source edge, taken from the input and not from the
                    // result, where source vertices are being overwritten in this pass.
                    const void* far = in.at(vertex(opposite[x + 1] - 2));
                    for (unsigned int k = 0; k < m; ++k) b.reals[k] += (read<T>(face, k) + read<T>(far, k)) * w;
                }
                b.store_reals(w);
                kept = false;
            }
        } else if (n == 2 && s < 2) {
            const unsigned int e0 = vertex(listed[0] + 1), e1 = vertex(listed[1] + 1);
            if (out.has(e0) && out.has(e1)) {
                const void* a = out.at(e0);
                const void* c = out.at(e1);
                for (unsigned int j = 0; j < m; ++j)
                    b.item[j] = to_storage<T>((read<T>(a, j) + read<T>(c, j)) * 0.25 + read<T>(v, j) * 0.5);
                kept = false;
            }
        } else if (s == 2) {
            for (unsigned int j = 0; j < m; ++j) b.reals[j] = read<T>(v, j) + read<T>(v, j);
            double weight = 2.0;
            for (unsigned int j = 0; j < n; ++j) {
                const unsigned int x = listed[j];
                if (crease(x) || opposite[x] == none) {
                    const unsigned int e = vertex(x + 1);
                    if (out.has(e)) {
                        add_read(out.at(e), 1.0);
                        weight += 1.0;
                    }
                }
                // The incoming edge counts only on a boundary. An interior one is the outgoing
                // edge of the adjacent quad and is handled there, so a crease is not added twice.
                if (opposite[x + 3] == none) {
                    const unsigned int e = vertex(x + 3);
                    if (out.has(e)) {
                        add_read(out.at(e), 1.0);
                        weight += 1.0;
                    }
                }
            }
            b.store_reals(1.0 / weight);
            kept = false;
        }
        // The input value is kept for held vertices, for more than two sharp edges, for fewer than
        // two quads without a crease, and where a link was broken.
        if (kept) keep(i);
        else write(i);
        if (progress) progress->step(i + 1);
    }
    // Releases ownership to the caller. Until this point the unique_ptr frees the result if an
    // exception is thrown.
    return result.release();
}

// Walks the quad corners and computes the limit value of each vertex at the first corner that
// refers to it. A closed ring of quads, an open fan and a fixed vertex each have their own rule.
// The caller takes ownership of the result.
template <class T>
ResourceProperty* SdsMeshProperty::compute_property_bezier_corners(const SdsMeshBase::TopologyContext& context,
                                                                  const ResourceProperty& values)
{
    const unsigned int m = values.is_homogeneous() ? values.get_values_per_item()
                                                   : (values.get_item_count() ? values.get_item_value_count(0) : 0);
    const unsigned int count = values.get_item_count();
    auto result = std::make_unique<ResourceProperty>(values.get_name());
    result->init(values.get_value_type(), m, count);
    // A vertex appears at several corners but needs only one value. The marks also show afterwards
    // which items were never reached.
    std::vector<unsigned char> done(count, 0);

    const CoreBasicArray<unsigned int>& quads = *context.m_quad_indices;
    const unsigned int* quad = quads.get_data();
    const unsigned int corner_count = quads.get_count();
    const unsigned int* opposite = context.m_edges_topology->m_opposite_edges.get_data();
    const CoreBasicArray<SdsMeshBase::VertexInfo>& infos = *context.m_vertex_infos;
    // Limited to the smaller count, so that has(v) also guards the access to infos[v].
    const Items in(values, count < infos.get_count() ? count : infos.get_count());
    const ItemWriter writer(*result);
    ItemBuilder<T> b(m);

    for (unsigned int c = 0; c < corner_count; ++c) {
        const unsigned int v = quad[c];
        if (!in.has(v) || done[v]) continue;
        done[v] = 1;
        const SdsMeshBase::VertexInfo& info = infos[v];
        const SdsMeshBase::VertexLocalTopology& local = context.m_vertex_local_topologies[c];
        const double n = static_cast<double>(local.m_face_count);
        const void* item = in.at(v);
        bool kept = info.is_held() || info.m_sharp_edge_count == 3;
        if (!kept && local.m_is_closed) {
            // The weights are n * n for the vertex, 4 for each edge neighbour and 1 for each
            // diagonal. For n = 4 they add up to 16 + 16 + 4 = 36, which equals the divisor n * 5
            // + n * n used below.
            for (unsigned int j = 0; j < m; ++j) b.reals[j] = read<T>(item, j) * (n * n);
            unsigned int f = local.m_first_edge;
            // The face count bounds the walk, so it ends even if the opposite links do not lead
            // back to the first edge.
            for (unsigned int step = 0; step < local.m_face_count && f < corner_count; ++step) {
                const unsigned int q = f & ~3u;
                // The mask makes the corners wrap inside the quad: f = 7 has q = 4, its neighbour
                // at corner 4 and its diagonal at corner 5.
                const unsigned int a = quad[q + ((f + 1) & 3u)], d = quad[q + ((f + 2) & 3u)];
                if (!in.has(a) || !in.has(d)) {
                    kept = true;
                    break;
                }
                const void* next = in.at(a);
                const void* diagonal = in.at(d);
                for (unsigned int j = 0; j < m; ++j) b.reals[j] += 4.0 * read<T>(next, j) + read<T>(diagonal, j);
                if (opposite[f] == none) break;
                // Crosses the edge into the adjacent quad and moves on to the corner from which
                // the walk continues around the vertex.
                f = SdsMeshBase::next_corner(opposite[f]);
                if (f == local.m_first_edge) break;
            }
            if (!kept) b.store_reals(1.0 / (n * 5.0 + n * n));
        } else if (!kept) {
            const bool inside = local.m_first_edge < corner_count && local.m_last_edge < corner_count;
            // On an open fan only the outer neighbours at its two ends count; the quads between
            // them have no influence.
            const unsigned int before = inside ? quad[SdsMeshBase::prev_corner(local.m_first_edge)] : none;
            const unsigned int after = inside ? quad[SdsMeshBase::next_corner(local.m_last_edge)] : none;
            if (!in.has(before) || !in.has(after)) {
                kept = true;
            } else {
                const void* p = in.at(before);
                const void* q = in.at(after);
                // The weights are 4, 1 and 1 over 6, the constant being 1/6 in single precision.
                // Vertex 6 with neighbours 0 and 6 gives 30 / 6 = 5, up to rounding.
                for (unsigned int j = 0; j < m; ++j)
                    b.item[j] = to_storage<T>((4.0 * read<T>(item, j) + read<T>(p, j) + read<T>(q, j)) *
                                              0.1666666716337204);
            }
        }
        // A kept vertex uses its input item, so whatever a stopped walk left in the buffers is not
        // written.
        writer.write(v, kept ? item : b.item.data());
    }
    // Items that no quad corner refers to.
    b.zeros();
    // This also covers items at or beyond the number of vertex infos, which the loop above skips.
    for (unsigned int v = 0; v < count; ++v)
        if (!done[v]) writer.write(v, b.item.data());
    return result.release();
}

#define SDS_PROPERTY_SETUP(T)                                                                                      \
    template ResourceProperty* SdsMeshProperty::compute_property_subdivision_values<T>(                           \
        const ResourceProperty&, const bool&, AppProgressBar*) const;                                              \
    template ResourceProperty* SdsMeshProperty::compute_property_bezier_corners<T>(                               \
        const SdsMeshBase::TopologyContext&, const ResourceProperty&);
// The template bodies exist only in this file, so a storage type has to be listed here before
// other files can link against it.
SDS_PROPERTY_SETUP(int8_t)
SDS_PROPERTY_SETUP(uint8_t)
SDS_PROPERTY_SETUP(int16_t)
SDS_PROPERTY_SETUP(uint16_t)
SDS_PROPERTY_SETUP(int32_t)
SDS_PROPERTY_SETUP(uint32_t)
SDS_PROPERTY_SETUP(int64_t)
SDS_PROPERTY_SETUP(uint64_t)
SDS_PROPERTY_SETUP(PropertyElement::Half)
SDS_PROPERTY_SETUP(float)
SDS_PROPERTY_SETUP(double)
#undef SDS_PROPERTY_SETUP
