/*
 * Resamples the uv and colour maps of a subdivision mesh at the grid points of its tessellation,
 * then answers lookups by primitive. The set method drives the build: for each map it gets a patch
 * topology, sizes the value array from it, fills the array with zeros and then computes the
 * samples, so the topology has to exist before anything is sized or written. Values lie in three
 * consecutive ranges, corners first, then a run per edge, then a square block per tessellated
 * patch. The lookups turn a primitive id into four value indices through primitive_values and
 * blend those values linearly on one of the quad's two triangles.
 */
#include "qd_tessellate/tess_mesh_maps.h"

#include "qd_appcore/app_progress_bar.h"
#include "qd_geom/geometry_fragment.h"
#include "qd_subdiv/sds_bezier_mesh.h"
#include "qd_subdiv/sds_mesh_base.h"
#include "qd_subdiv/sds_mesh_maps.h"

CORE_IMPLEMENT_CLASS(TessellationMeshMaps, ResourceData)

namespace {

// Marks an untessellated patch in patch_inner_indices and a missing vertex among a primitive's
// four indices.
constexpr unsigned int NONE = TessellationMeshBase::s_invalid_index;
typedef RUzuzVec3<float> F3;
typedef RUzuzVec3<double> D3;
typedef RUzuzVec4<unsigned char> C4;

// The name getters return a reference, so the empty name for a map past the count needs static
// lifetime.
const CoreString s_no_name;

// The colour of entry i of an index list, (0, 0, 0, 0) for an entry or a
// colour past its array.
C4 color_at(const CoreBasicArray<unsigned int>& indices, const CoreBasicArray<C4>& colors, const unsigned int& i)
{
    if (i >= indices.get_count()) return C4(0, 0, 0, 0);
    const unsigned int c = indices[i];
    return c < colors.get_count() ? colors[c] : C4(0, 0, 0, 0);
}

// Truncated toward zero, within 0 ... 255.
unsigned char to_byte(const float& value)
{
    // Written as a negated comparison so that NaN also lands here; converting NaN, or a value
    // outside the byte range, to an integer is undefined.
    if (!(value > 0.0f)) return 0;
    if (value >= 255.0f) return 255;
    return static_cast<unsigned char>(value);
}

C4 to_color(const float (&value)[4])
{
    return C4(to_byte(value[0]), to_byte(value[1]), to_byte(value[2]), to_byte(value[3]));
}

void lerp(const float (&a)[4], const float (&b)[4], const float& t, float (&out)[4])
{
    for (unsigned int c = 0; c < 4; ++c) out[c] = a[c] * (1.0f - t) + b[c] * t;
}

void channels(const C4& color, float (&out)[4])
{
    out[0] = color.x;
    out[1] = color.y;
    out[2] = color.z;
    out[3] = color.w;
}

D3 widen(const F3& v) { return D3(v.x, v.y, v.z); }

// The weights of a quad point on its two triangles (0, 1, 2) for u > v,
// else (0, 2, 3); the unused corner's weight is 0.
bool quad_weights(const double& u, const double& v, double (&w)[4])
{
    // Example: u = 0.75, v = 0.25 gives weights 0.25, 0.5, 0.25, 0, and the mirrored point u =
    // 0.25, v = 0.75 gives 0.25, 0, 0.25, 0.5. The weights sum to 1. On the diagonal u = v the
    // second branch runs with w[3] = 0, where both formulas agree, so the two triangles meet
    // without a jump.
    if (u > v) {
        w[1] = u - v;
        w[2] = v;
        w[0] = 1.0 - (u - v) - v;
        w[3] = 0.0;
        return true;
    }
    w[2] = u;
    w[3] = v - u;
    w[0] = 1.0 - u - (v - u);
    w[1] = 0.0;
    return false;
}

unsigned long long topology_size(const TessellationMeshBase::PatchesTopology& t)
{
    // Four bytes per index. The 0ull term makes the sum of the 32-bit counts run in 64 bits, so it
    // can't wrap before the multiplication.
    return sizeof(t) + 4ull * (t.patch_corner_indices.get_count() + 0ull + t.patch_edge_indices.get_count() +
                               t.patch_inner_indices.get_count());
}

}  // namespace

TessellationMeshMaps::ColorMap::ColorMap(const ColorMap& other)
    : name(other.name), topology(other.topology), colors(other.colors)
{
    // The pointer taken over in the initialiser list still aims at the other map's owned topology
    // and would dangle once that map is gone, so it is redirected to the new copy. A pointer to
    // the base's topology stays as it is.
    if (other.owned_topology) {
        owned_topology = std::make_unique<PatchesTopology>(*other.owned_topology);
        topology = owned_topology.get();
    }
}

TessellationMeshMaps::ColorMap& TessellationMeshMaps::ColorMap::operator=(const ColorMap& other)
{
    if (this == &other) return *this;
    // The copy is complete before anything here changes. Moving it in is enough for the topology
    // pointer, because the owned topology lives on the heap and keeps its address when the
    // unique_ptr moves.
    ColorMap copy(other);
    *this = std::move(copy);
    return *this;
}

TessellationMeshMaps::TessellationMeshMaps() : m_base(nullptr) {}

TessellationMeshMaps::TessellationMeshMaps(const TessellationMeshMaps& other)
    : ResourceData(other), m_base(other.m_base), m_uv_maps(other.m_uv_maps), m_color_maps(other.m_color_maps)
{}

TessellationMeshMaps& TessellationMeshMaps::operator=(const TessellationMeshMaps& other)
{
    if (this == &other) return *this;
    ResourceData::operator=(other);
    m_base = other.m_base;
    m_uv_maps = other.m_uv_maps;
    m_color_maps = other.m_color_maps;
    return *this;
}

TessellationMeshMaps::~TessellationMeshMaps() = default;

unsigned long long TessellationMeshMaps::get_memory_size() const
{
    // A uv map holds its topology by value, so sizeof(UvMap) already covers the struct that
    // topology_size counts again; hence the subtraction. An owned colour topology is a separate
    // allocation and counts in full, while a shared one belongs to the base and is left out.
    unsigned long long size = sizeof(TessellationMeshMaps);
    for (const UvMap& map : m_uv_maps)
        size += sizeof(UvMap) + map.name.get_length() + topology_size(map.topology) - sizeof(PatchesTopology) +
                sizeof(F3) * static_cast<unsigned long long>(map.uvs.get_count());
    for (const ColorMap& map : m_color_maps) {
        size += sizeof(ColorMap) + map.name.get_length() +
                sizeof(C4) * static_cast<unsigned long long>(map.colors.get_count());
        if (map.owned_topology) size += topology_size(*map.owned_topology);
    }
    return size;
}

const CoreString& TessellationMeshMaps::get_uv_map_name(const unsigned int& map) const
{
    return map < m_uv_maps.get_count() ? m_uv_maps[map].name : s_no_name;
}

const CoreString& TessellationMeshMaps::get_color_map_name(const unsigned int& map) const
{
    return map < m_color_maps.get_count() ? m_color_maps[map].name : s_no_name;
}

// Discards earlier maps and rebuilds them all. The patches of each index list must come in the
// order of the base's patches, since a primitive id is later resolved to a patch number that is
// used in every map. The progress bar may be null.
void TessellationMeshMaps::set(const TessellationMeshBase& base, const SdsMeshMaps& source, AppProgressBar* progress)
{
    m_base = &base;
    if (progress) progress->set_value(0.0f);
    const unsigned int s = base.get_sample_count();
    // Samples strictly between the two ends of an edge: s = 5 gives m = 3, so 3 values per edge
    // and 9 inside a patch. Below 2 the subtraction would wrap, so m is 0.
    const unsigned int m = s > 2 ? s - 2 : 0u;

    if (progress) progress->begin_task(CoreString("UV maps"), 0.5f, false);
    const unsigned int uv_count = source.get_uv_map_count();
    m_uv_maps.clear();
    m_uv_maps.set_count(uv_count);
    // Each map passes this weight to two steps, topology and positions. With 2 maps it is 1/8,
    // used four times, which makes the 0.5 of the enclosing task. Without maps the division is
    // avoided.
    const float uv_weight = uv_count ? 1.0f / (4.0f * static_cast<float>(uv_count)) : 0.0f;
    for (unsigned int i = 0; i < uv_count; ++i) {
        UvMap& record = m_uv_maps[i];
        record.name = source.get_uv_map_name(i);
        const CoreArray<unsigned int>& indices = source.get_uv_map_indices(i);
        const unsigned int value_count = source.get_uv_map_vertices(i)->get_count();
        TessellationMeshBase::build_topology(indices, value_count, m, uv_weight, record.topology, progress);
        record.uvs.clear();
        // Corners, edge runs and patch interiors together, which is why the topology is built
        // first.
        record.uvs.set_count(base.get_vertex_count(record.topology));
        // Values that no patch writes stay zero, as do all of them when the base is empty.
        record.uvs.fill(F3(0.0f));
        if (progress) progress->begin_task(CoreString("compute positions"), uv_weight, false);
        // An empty base (s = 0) numbers corners only.
        if (s > 0)
            TessellationMeshBase::compute_positions(record.topology, source.get_uv_map_bezier_mesh(i), s,
                                                    record.uvs.get_data(), progress);
        if (progress) progress->end_task();
    }
    if (progress) progress->end_task();

    if (progress) progress->begin_task(CoreString("color maps"), 0.5f, false);
    const unsigned int color_count = source.get_color_map_count();
    m_color_maps.clear();
    m_color_maps.set_count(color_count);
    const float color_weight = color_count ? 1.0f / (4.0f * static_cast<float>(color_count)) : 0.0f;
    for (unsigned int i = 0; i < color_count; ++i) {
        ColorMap& record = m_color_maps[i];
        record.name = source.get_color_map_name(i);
        const CoreArray<unsigned int>& indices = source.get_color_map_indices(i);
        // The source hands over a new array; this local keeps it alive until compute_colors has
        // read it.
        const std::unique_ptr<CoreArray<C4>> colors = source.get_color_map_colors(i);
        if (indices.get_count() > 0) {
            // Kept on the heap so that record.topology stays valid when the record is moved.
            record.owned_topology = std::make_unique<PatchesTopology>();
            TessellationMeshBase::build_topology(indices, colors->get_count(), m, color_weight, *record.owned_topology, progress);
            record.topology = record.owned_topology.get();
            record.colors.clear();
            record.colors.set_count(base.get_vertex_count(*record.topology));
            record.colors.fill(C4(0, 0, 0, 0));
            if (progress) progress->begin_task(CoreString("compute colors"), color_weight, false);
            compute_colors(*record.topology, indices, *colors, s, record.colors, progress);
            if (progress) progress->end_task();
        } else {
            record.owned_topology.reset();
            // The colours are sized and numbered by the base's topology as it is now, so set has
            // to run again if the base is rebuilt.
            record.topology = &base.m_topology;
            record.colors.clear();
            record.colors.set_count(base.get_vertex_count());
            record.colors.fill(C4(0, 0, 0, 0));
            // The quads the colours were made for; the base's own corners
            // when the source has no mesh.
            const SdsMeshBase* mesh = source.get_base_mesh();
            const CoreBasicArray<unsigned int>& quads =
                mesh ? mesh->get_quad_indices()
                     : static_cast<const CoreBasicArray<unsigned int>&>(base.m_topology.patch_corner_indices);
            if (progress) progress->begin_task(CoreString("compute colors"), 3.0f * color_weight, false);
            // The two lists play different parts: quads picks the colour of each corner, and the
            // topology decides where the result is stored.
            compute_colors(*record.topology, quads, *colors, s, record.colors, progress);
            if (progress) progress->end_task();
        }
    }
    if (progress) progress->end_task();
    if (progress) progress->set_value(1.0f);
}

// Writes the corners first, then the interior and the edges of each tessellated patch. Entries it
// doesn't reach keep what the caller put there, so the array must arrive filled. Entry 4p + k of
// the index list is the colour of corner k of patch p, in step with the topology's corner list.
void TessellationMeshMaps::compute_colors(const PatchesTopology& topology, const CoreBasicArray<unsigned int>& indices,
                                          const CoreBasicArray<C4>& colors, const unsigned int& sample_count,
                                          CoreBasicArray<C4>& values, AppProgressBar* progress)
{
    const unsigned int value_count = values.get_count();
    const unsigned int entries = topology.patch_corner_indices.get_count();
    for (unsigned int i = 0; i < entries; ++i) {
        const unsigned int c = topology.patch_corner_indices[i];
        // The bounds drop invalid corner indices. Where several patch corners share one value, the
        // last entry decides its colour.
        if (c < topology.edge_vertices_offset && c < value_count) values[c] = color_at(indices, colors, i);
    }
    const unsigned int s = sample_count;
    // With fewer than three samples per edge there is nothing between the corners, and s - 2 could
    // wrap below.
    if (s < 3) {
        if (progress) progress->set_value(1.0f);
        return;
    }
    const unsigned int m = s - 2;
    const unsigned int patch_count = topology.patch_inner_indices.get_count();
    if (progress) progress->set_step_count(patch_count);
    // One flag per edge: an edge shared by two patches is written once, by the first patch that
    // reaches it.
    CoreArray<unsigned char> done(topology.edge_count, 0);
    const float d = static_cast<float>(1.0 / static_cast<double>(s - 1));
    CoreArray<float> params(m + 1);
    float t = 0.0f;
    // Slot i holds the parameter of inner sample i, with slot 0 unused: s = 5 gives 0.25, 0.5,
    // 0.75. It is a running sum, so the last bits can differ from i * d, and these decide a byte
    // when the result is truncated.
    for (unsigned int i = 1; i <= m; ++i) params[i] = (t = t + d);

    for (unsigned int p = 0; p < patch_count; ++p) {
        // The rank of this patch among the tessellated ones, which locates its block of m * m
        // interior values.
        const unsigned int b = topology.patch_inner_indices[p];
        // A tessellated patch has four corners below the corner count, so
        // its runs lie inside the values.
        if (b != NONE) {
            float corner[4][4];
            // Read through the index list and not from the stored corner values, which another
            // patch may have overwritten with a different colour.
            for (unsigned int k = 0; k < 4; ++k) channels(color_at(indices, colors, 4 * p + k), corner[k]);
            C4* interior = values.get_data() + topology.patch_vertices_offset + b * m * m;
            for (unsigned int j = 1; j <= m; ++j) {
                const float sj = params[j];
                float a[4], bb[4];
                // Row j runs between two side points: a lies between corners 0 and 3, bb between
                // corners 1 and 2. Crossing from a to bb then follows u, while j follows v, the
                // same corner layout that quad_weights uses.
                lerp(corner[0], corner[3], sj, a);
                lerp(corner[1], corner[2], sj, bb);
                for (unsigned int i = 1; i <= m; ++i) {
                    float value[4];
                    lerp(a, bb, params[i], value);
                    // Row by row: with m = 3, the sample i = 2, j = 3 goes to slot 2 * 3 + 1 = 7.
                    interior[(j - 1) * m + (i - 1)] = to_color(value);
                }
            }
            const unsigned int* corners = topology.patch_corner_indices.get_data() + 4 * p;
            for (unsigned int k = 0; k < 4; ++k) {
                const unsigned int e = topology.patch_edge_indices[4 * p + k];
                // The range test also rejects an invalid edge index before it can be used on the
                // flags.
                if (e >= topology.edge_count || done[e]) continue;
                const unsigned int k1 = (k + 1) & 3u;
                C4* run = values.get_data() + topology.edge_vertices_offset + e * m;
                // A run is stored from the lower corner index to the higher, whichever way a patch
                // walks it, so its two neighbours agree on the order. Example: m = 3 and corners 9
                // to 4, where the sample nearest corner 9 (i = 1) goes to slot 2, the last.
                const bool upward = corners[k] < corners[k1];
                for (unsigned int i = 1; i <= m; ++i) {
                    float value[4];
                    lerp(corner[k], corner[k1], params[i], value);
                    run[upward ? i - 1 : m - i] = to_color(value);
                }
                done[e] = 1;
            }
        }
        if (progress) progress->step(p + 1);
    }
    if (progress) progress->set_value(1.0f);
}

bool TessellationMeshMaps::primitive_values(const PatchesTopology& topology, const unsigned int& primitive,
                                            unsigned int (&indices)[4]) const
{
    // The primitive count per patch is checked before the base resolves the id, and the outputs
    // are set even on failure so that a caller never copies unset indices.
    if (!m_base || m_base->get_patch_primitive_count() == 0) {
        for (unsigned int& i : indices) i = NONE;
        return false;
    }
    return m_base->get_primitive_vertex_indices(topology, primitive, indices);
}

void TessellationMeshMaps::compute_fragment_uvw(const CtxEval&, const GeometryFragment& fragment,
                                                const unsigned int& map, D3& uvw, D3& duvw_du, D3& duvw_dv) const
{
    unsigned int q[4];
    // The map number is tested first, because the second operand already indexes the array with
    // it.
    if (map >= m_uv_maps.get_count() || !primitive_values(m_uv_maps[map].topology, fragment.get_primitive_id(), q)) {
        uvw = D3(0.0, 0.0, 0.0);
        return;
    }
    const F3* uvs = m_uv_maps[map].uvs.get_data();
    double w[4];
    if (quad_weights(fragment.get_u(), fragment.get_v(), w)) {
        uvw = widen(uvs[q[0]]) * w[0] + widen(uvs[q[1]]) * w[1] + widen(uvs[q[2]]) * w[2];
        // Derivatives of the blend w0, w1, w2 = 1 - u, u - v, v, by the quad's own u and v and not
        // the patch's. They are constant over the triangle. In the other one the weights are 1 -
        // v, u, v - u, which gives the differences below.
        duvw_du = widen(uvs[q[1]] - uvs[q[0]]);
        duvw_dv = widen(uvs[q[2]] - uvs[q[1]]);
    } else {
        uvw = widen(uvs[q[0]]) * w[0] + widen(uvs[q[2]]) * w[2] + widen(uvs[q[3]]) * w[3];
        duvw_du = widen(uvs[q[2]] - uvs[q[3]]);
        duvw_dv = widen(uvs[q[3]] - uvs[q[0]]);
    }
}

void TessellationMeshMaps::compute_edge_uvw(const CtxEval&, const unsigned int& primitive, const unsigned int& edge,
                                            const unsigned int& map, const double& t, D3& uvw) const
{
    unsigned int q[4];
    if (edge > 3 || map >= m_uv_maps.get_count() || !primitive_values(m_uv_maps[map].topology, primitive, q)) {
        uvw = D3(0.0, 0.0, 0.0);
        return;
    }
    const F3* uvs = m_uv_maps[map].uvs.get_data();
    // Edge 3 wraps round to corner 0: t = 0.25 there gives 0.75 of corner 3 and 0.25 of corner 0.
    // The parameter isn't clamped, so values outside 0 ... 1 extrapolate.
    uvw = widen(uvs[q[edge]]) * (1.0 - t) + widen(uvs[q[(edge + 1) & 3u]]) * t;
}

void TessellationMeshMaps::compute_fragment_color(const CtxEval&, const GeometryFragment& fragment,
                                                  const unsigned int& map, RUzuzVec4<float>& color) const
{
    unsigned int q[4];
    if (map >= m_color_maps.get_count() ||
        !primitive_values(*m_color_maps[map].topology, fragment.get_primitive_id(), q)) {
        color = RUzuzVec4<float>(0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    const C4* colors = m_color_maps[map].colors.get_data();
    double w[4];
    const bool lower = quad_weights(fragment.get_u(), fragment.get_v(), w);
    // The three corners of the triangle hit; the fourth has weight 0 and isn't read.
    const unsigned int corners[3] = {0, lower ? 1u : 2u, lower ? 2u : 3u};
    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (unsigned int k : corners) {
        const C4& c = colors[q[k]];
        const double channel[4] = {double(c.x), double(c.y), double(c.z), double(c.w)};
        // The product is formed in double and rounded to float before it is added, so the order of
        // the corners can affect the last bits.
        for (unsigned int i = 0; i < 4; ++i) sum[i] = sum[i] + static_cast<float>(w[k] * channel[i]);
    }
    // Brings bytes to about 0 ... 1: 255 * 0.003921569 is about 1.
    const float scale = 0.003921569f;
    color = RUzuzVec4<float>(sum[0] * scale, sum[1] * scale, sum[2] * scale, sum[3] * scale);
}

bool TessellationMeshMaps::is_primitive_uv_mapped(const unsigned int& primitive, const unsigned int& map) const
{
    if (map >= m_uv_maps.get_count() || !m_base || m_base->get_patch_primitive_count() == 0) return false;
    // Primitives are numbered patch by patch: with 9 per patch, primitive 20 belongs to patch 2.
    // The zero test above protects this division.
    const unsigned int p = primitive / m_base->get_patch_primitive_count();
    const CoreArray<unsigned int>& inner = m_uv_maps[map].topology.patch_inner_indices;
    // The map's own patch list is checked besides the base's, as the two can differ in length.
    return p < m_base->get_patch_count() && p < inner.get_count() && inner[p] != NONE;
}

template <class Value>
void TessellationMeshMaps::map_data(const PatchesTopology& topology, const CoreArray<Value>& source,
                                    CoreArray<Value>& values, CoreArray<unsigned int>& indices) const
{
    values = source;
    const unsigned int count = m_base ? m_base->get_primitive_count() : 0u;
    indices.clear();
    indices.set_count(4 * count);
    for (unsigned int primitive = 0; primitive < count; ++primitive) {
        unsigned int q[4];
        // The result isn't tested: an untessellated patch keeps its slots, so the quad of a
        // primitive is found at 4 * primitive whatever came before it.
        primitive_values(topology, primitive, q);
        for (unsigned int k = 0; k < 4; ++k) indices[4 * primitive + k] = q[k];
    }
}

bool TessellationMeshMaps::get_uv_map_data(const unsigned int& map, CoreArray<F3>& values,
                                           CoreArray<unsigned int>& indices) const
{
    if (map >= m_uv_maps.get_count()) return false;
    map_data(m_uv_maps[map].topology, m_uv_maps[map].uvs, values, indices);
    return true;
}

bool TessellationMeshMaps::get_color_map_data(const unsigned int& map, CoreArray<C4>& values,
                                              CoreArray<unsigned int>& indices) const
{
    if (map >= m_color_maps.get_count()) return false;
    map_data(*m_color_maps[map].topology, m_color_maps[map].colors, values, indices);
    return true;
}
