// The maps' set-up: every uv map through the quad import or the one
// subdivision step on its own indices, classified by the interpolation mode
// with the uv-discontinuity rules, then its own subdivided values, patches
// and Bezier corners; colour maps averaged through the subdivision step.

#include "qd_subdiv/sds_mesh_maps.h"

#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"

CORE_IMPLEMENT_CLASS(SdsMeshMaps, ResourceData)

namespace {

// Registered when the library is loaded.
const CoreClassInfo& s_registered = SdsMeshMaps::class_info();

// Marks a missing value in index arrays and a missing partner in the opposite-edge arrays, so both
// must be compared with it before they are used as an index.
constexpr unsigned int none = SdsMeshBase::s_invalid_index;

// The indices of a map as the set-up steps may read them: an index past
// the values is none, and a map whose index count is not the corner count
// has every corner none. Returns in itself when nothing needs mending.
const CoreBasicArray<unsigned int>& safe_indices(const CoreBasicArray<unsigned int>& in, const unsigned int& value_count,
                                                 const unsigned int& corner_count, CoreArray<unsigned int>& mended)
{
    // The returned reference may be to mended, so the caller's array has to live as long as the
    // result is read. A map without indices ends up here too when the mesh has corners.
    if (in.get_count() != corner_count) {
        mended = CoreArray<unsigned int>(corner_count, none);
        return mended;
    }
    bool clean = true;
    // With 4 values the indices 0, 3 and none pass, while 4 forces a mended copy.
    for (const unsigned int& i : in) clean = clean && (i < value_count || i == none);
    if (clean) return in;
    mended.copy_from(in);
    for (unsigned int& i : mended)
        if (i >= value_count) i = none;
    return mended;
}

// An array as the core library counts it: 12 bytes for a buffer, plus the items.
template <class T>
unsigned long long array(const CoreArray<T>& a)
{
    // Three unsigned ints in a buffer count as 12 + 12 = 24 bytes; an array without a buffer and
    // items counts 0.
    return (a.get_data() ? 12ull : 0ull) + sizeof(T) * static_cast<unsigned long long>(a.get_count());
}

// The cap is tested before the cast, because converting a float beyond the range of unsigned char
// is undefined. 127.5 becomes 127 and 300 becomes 255.
unsigned char to_channel(const float& value)
{
    // Truncation toward zero, at most 255 (sums of bytes are never negative).
    return value >= 255.0f ? 255 : static_cast<unsigned char>(value);
}

void begin(AppProgressBar* progress, const char* name, const float& weight)
{
    if (progress) progress->begin_task(CoreString(name), weight, false);
}

void end(AppProgressBar* progress)
{
    if (progress) progress->end_task();
}

}  // namespace

// The Bezier mesh is left out of the copied members: the other record's view refers to the other
// record's arrays, so a new view is made over the copies.
SdsMeshMaps::SdsUvMap::SdsUvMap(const SdsUvMap& other)
    : m_name(other.m_name), m_vertices(other.m_vertices), m_indices(other.m_indices),
      m_patch_indices(other.m_patch_indices), m_bezier_patches(other.m_bezier_patches),
      m_bezier_corners(other.m_bezier_corners)
{
    rebuild_view();
}

// Both views are rebuilt. The moved-from record would otherwise keep a view of arrays that now
// belong to this one.
SdsMeshMaps::SdsUvMap::SdsUvMap(SdsUvMap&& other) noexcept
    : m_name(std::move(other.m_name)), m_vertices(std::move(other.m_vertices)), m_indices(std::move(other.m_indices)),
      m_patch_indices(std::move(other.m_patch_indices)), m_bezier_patches(std::move(other.m_bezier_patches)),
      m_bezier_corners(std::move(other.m_bezier_corners))
{
    rebuild_view();
    other.rebuild_view();
}

SdsMeshMaps::SdsUvMap& SdsMeshMaps::SdsUvMap::operator=(const SdsUvMap& other)
{
    if (this == &other) return *this;
    m_name = other.m_name;
    m_vertices = other.m_vertices;
    m_indices = other.m_indices;
    m_patch_indices = other.m_patch_indices;
    m_bezier_patches = other.m_bezier_patches;
    m_bezier_corners = other.m_bezier_corners;
    rebuild_view();
    return *this;
}

SdsMeshMaps::SdsUvMap& SdsMeshMaps::SdsUvMap::operator=(SdsUvMap&& other) noexcept
{
    if (this == &other) return *this;
    m_name = std::move(other.m_name);
    m_vertices = std::move(other.m_vertices);
    m_indices = std::move(other.m_indices);
    m_patch_indices = std::move(other.m_patch_indices);
    m_bezier_patches = std::move(other.m_bezier_patches);
    m_bezier_corners = std::move(other.m_bezier_corners);
    rebuild_view();
    other.rebuild_view();
    return *this;
}

void SdsMeshMaps::SdsUvMap::rebuild_view()
{
    // The view does not follow later changes of the arrays, so this has to run after whatever
    // fills, copies or moves them. SdsMeshMaps::set calls it as the last step of each uv map.
    m_bezier_mesh = SdsBezierMesh(m_indices, m_bezier_patches, m_vertices, m_bezier_corners, m_patch_indices);
}

SdsMeshMaps::SdsMeshMaps() : m_base_mesh(nullptr), m_interpolation_mode(INTERPOLATION_ALL_FIXED)
{
    (void)s_registered;
}

// The base mesh pointer is taken over as it is, so both objects refer to one mesh, while the maps
// are copied.
SdsMeshMaps::SdsMeshMaps(const SdsMeshMaps& other)
    : ResourceData(other), m_base_mesh(other.m_base_mesh), m_interpolation_mode(other.m_interpolation_mode),
      m_uv_maps(other.m_uv_maps), m_color_maps(other.m_color_maps)
{
}

SdsMeshMaps& SdsMeshMaps::operator=(const SdsMeshMaps& other)
{
    ResourceData::operator=(other);
    m_base_mesh = other.m_base_mesh;
    m_interpolation_mode = other.m_interpolation_mode;
    // Each uv record copies its arrays and views its own copies.
    m_uv_maps = other.m_uv_maps;
    m_color_maps = other.m_color_maps;
    return *this;
}

std::unique_ptr<CoreArray<RUzuzVec3<float>>> SdsMeshMaps::get_uv_map_vertices(unsigned int map) const
{
    // The caller gets a copy of its own, which a later set does not change. The map index is not
    // checked here and must be below the number of uv maps.
    return std::make_unique<CoreArray<RUzuzVec3<float>>>(m_uv_maps[map].m_vertices);
}

std::unique_ptr<CoreArray<CoreArray<RUzuzVec3<float>>>> SdsMeshMaps::get_uv_maps() const
{
    auto maps = std::make_unique<CoreArray<CoreArray<RUzuzVec3<float>>>>(m_uv_maps.get_count());
    for (unsigned int m = 0; m < m_uv_maps.get_count(); ++m) (*maps)[m] = m_uv_maps[m].m_vertices;
    return maps;
}

std::unique_ptr<CoreArray<RUzuzVec4<unsigned char>>> SdsMeshMaps::get_color_map_colors(unsigned int map) const
{
    return std::make_unique<CoreArray<RUzuzVec4<unsigned char>>>(m_color_maps[map].m_colors);
}

std::unique_ptr<CoreArray<CoreArray<RUzuzVec4<unsigned char>>>> SdsMeshMaps::get_color_maps() const
{
    auto maps = std::make_unique<CoreArray<CoreArray<RUzuzVec4<unsigned char>>>>(m_color_maps.get_count());
    for (unsigned int m = 0; m < m_color_maps.get_count(); ++m) (*maps)[m] = m_color_maps[m].m_colors;
    return maps;
}

SdsMeshMaps::~SdsMeshMaps()
{
    m_color_maps.clear();
    m_uv_maps.clear();
}

unsigned long long SdsMeshMaps::get_memory_size() const
{
    // The records themselves, with their Bezier views, are counted through the two outer arrays;
    // the loops add what the records hold on the heap. The base mesh is not counted.
    unsigned long long size = sizeof(SdsMeshMaps) + array(m_uv_maps) + array(m_color_maps);
    for (const SdsUvMap& map : m_uv_maps) {
        size += map.m_name.get_length() + array(map.m_vertices) + array(map.m_indices) + array(map.m_patch_indices);
        size += array(map.m_bezier_patches) + array(map.m_bezier_corners);
    }
    for (const SdsColorMap& map : m_color_maps)
        size += map.m_name.get_length() + array(map.m_colors) + array(map.m_indices);
    return size;
}

// Rebuilds all maps against a base mesh, whose address is kept. Uv maps go through topology,
// vertex classification, values and Bezier controls in that order, because each stage reads what
// the earlier ones wrote. Colour maps need just topology and averaging. Input that does not fit
// the mesh is logged, not thrown, and leaves maps with names but no values.
void SdsMeshMaps::set(const SdsMeshBase& base_mesh, const CoreArray<unsigned int>& polygon_vertex_counts,
                      const CoreArray<GeometryUvMap>& uv_maps, const CoreArray<GeometryColorMap>& color_maps,
                      const InterpolationMode& mode, AppProgressBar* progress)
{
    using TopologyContext = SdsMeshBase::TopologyContext;
    if (progress) progress->set_value(0.0f);
    m_base_mesh = &base_mesh;
    m_interpolation_mode = mode;
    // With all vertices fixed the maps are linear, so the Bezier patches and corners are skipped
    // further down.
    const bool linear = mode == INTERPOLATION_ALL_FIXED;
    // Null when the base mesh holds imported quads without a subdivision step. This choice decides
    // the path of every map below, so that their quads match those of the mesh.
    const SdsMeshBase::SubdivisionTopology* base_st = base_mesh.m_subdivision_topology.get();
    const CoreArray<unsigned int>& base_quads = base_mesh.m_quad_indices;

    const unsigned int polygon_count = polygon_vertex_counts.get_count();
    CoreArray<unsigned int> offsets(polygon_count);
    unsigned long long corner_sum = 0;
    bool all_quads = true;
    for (unsigned int p = 0; p < polygon_count; ++p) {
        // Position of the polygon's first corner in the index arrays: counts 3, 4, 5 give offsets
        // 0, 3, 7.
        offsets[p] = static_cast<unsigned int>(corner_sum);
        corner_sum += polygon_vertex_counts[p];
        all_quads = all_quads && polygon_vertex_counts[p] == 4;
        // Past this point neither form of the test below can hold, so the offsets left unfilled
        // are not read. The 64-bit sum and this early exit also keep huge counts from wrapping
        // round to a matching total.
        if (corner_sum > base_quads.get_count()) break;
    }
    // The maps' quads are the base mesh's: the corner counts must be those
    // the base mesh was set from, or no map can be laid on it.
    const bool agree = base_st ? 4 * corner_sum == base_quads.get_count() &&
                                     polygon_count == base_st->m_vertex_corner_ranges.get_count() -
                                                          base_st->m_first_face_vertex
                               : all_quads && corner_sum == base_quads.get_count();
    // Subdivision makes one quad per polygon corner. A triangle and a quad have 7 corners, so the
    // base mesh must hold 28 quad indices and two face vertices. Without subdivision the polygons
    // must be quads already and the sums must be equal.
    if (!agree)
        CORE_LOG_ERROR("SdsMeshMaps.set: the " << polygon_count
                                               << " polygon corner counts are not those of the base mesh; every map "
                                                  "is left without values.\n");
    const unsigned int corner_count = agree ? static_cast<unsigned int>(corner_sum) : 0;
    // Source vertices of the mesh: a map without indices may hold one value each.
    const unsigned int source_count = base_st ? base_st->m_base_vertex_count : base_mesh.m_vertex_infos.get_count();

    const unsigned int uv_count = uv_maps.get_count();
    const unsigned int color_count = color_maps.get_count();
    // Each map's share of its half of the progress; the test avoids a division by zero when there
    // are no maps.
    const float s = uv_count ? 1.0f / static_cast<float>(uv_count) : 0.0f;
    const float t = color_count ? 1.0f / static_cast<float>(color_count) : 0.0f;

    begin(progress, "UV maps", 0.5f);
    m_uv_maps.clear();
    m_uv_maps.set_count(uv_count);
    for (unsigned int m = 0; m < uv_count; ++m) {
        const GeometryUvMap& input = uv_maps[m];
        SdsUvMap& M = m_uv_maps[m];
        M.m_name = input.m_name;
        if (!agree) {
            // One entry per corner of the base mesh is kept even here, so a lookup by base quad
            // stays within the array and finds none. The empty context is enough because the
            // linear path returns before reading it.
            M.m_indices = CoreArray<unsigned int>(base_quads.get_count(), none);
            compute_uv_map_controls(TopologyContext{}, M, true, nullptr);
            M.rebuild_view();
            continue;
        }
        const unsigned int value_count = input.m_values.get_count();
        CoreArray<SdsMeshBase::VertexInfo> infos;
        SdsMeshBase::EdgesTopology own_edges;
        SdsMeshBase::SubdivisionTopology own_st;
        CoreArray<SdsMeshBase::VertexLocalTopology> locals;
        const SdsMeshBase::EdgesTopology* edges = &own_edges;
        const SdsMeshBase::SubdivisionTopology* st = base_st ? &own_st : nullptr;
        // Without indices and with a value per source vertex the map's
        // topology is the mesh's own: the set-up steps would rebuild it.
        const bool per_vertex = input.m_indices.is_empty() && value_count == source_count;
        // The shares add up to the whole map: four steps of 0.25 with subdivision, or 0.34 + 0.33
        // + 0.33 without, where the position step is absent.
        const float w_topology = (base_st ? 0.25f : 0.34f) * s;
        const float w_step = (base_st ? 0.25f : 0.33f) * s;
        begin(progress, base_st ? "subdivide" : "import quads", w_topology);
        if (per_vertex) {
            // Indices and vertex infos are copied because they belong to this map and the
            // classification below writes to the infos. Edges and subdivision topology are only
            // read, so pointers to the mesh's own will do.
            M.m_indices.copy_from(base_quads);
            infos.copy_from(base_mesh.m_vertex_infos);
            edges = &base_mesh.m_edges_topology;
            st = base_st;
        } else {
            CoreArray<unsigned int> mended;
            const CoreBasicArray<unsigned int>& indices = safe_indices(input.m_indices, value_count, corner_count, mended);
            if (base_st)
                SdsMeshBase::subdivide(indices, polygon_vertex_counts, offsets, value_count, M.m_indices, infos,
                                       own_edges, own_st, progress);
            else
                SdsMeshBase::import_quads(indices, polygon_vertex_counts, offsets, value_count, M.m_indices, infos,
                                          own_edges, progress);
        }
        end(progress);
        // Takes the edges of both map and mesh, as a uv seam shows only in the comparison. It must
        // come before the context is used, since positions and controls depend on which vertices
        // are fixed.
        set_vertices_interpolation(M.m_indices, *edges, base_mesh.m_edges_topology, mode, infos);
        if (base_st) {
            M.m_vertices.clear();
            // One value per subdivided vertex; the array must have its full size now, because the
            // position step writes through a bare pointer.
            M.m_vertices.set_count(infos.get_count());
        } else {
            // Imported quads add no vertices, so the input values are used as they are.
            M.m_vertices.copy_from(input.m_values);
        }
        locals.set_count(M.m_indices.get_count());

        begin(progress, "analyse vertices topology", w_step);
        SdsMeshBase::analyse_vertices_local_topology(*edges, locals, linear, progress);
        end(progress);
        // Holds pointers to arrays of this loop pass, so it must not be kept beyond it. The local
        // topologies are filled just above, before anything reads them through the context.
        const TopologyContext context{&M.m_indices, &infos, locals.get_data(), nullptr, edges, st};
        if (base_st) {
            begin(progress, "compute subdivision positions", w_step);
            SdsMeshBase::compute_subdivision_positions(input.m_values, context, M.m_vertices.get_data(), linear,
                                                       progress);
            end(progress);
        }
        begin(progress, "compute UV map controls", w_step);
        // Comes after the positions, from which the Bezier corners are computed.
        compute_uv_map_controls(context, M, linear, progress);
        end(progress);
        M.rebuild_view();
    }
    end(progress);

    begin(progress, "color maps", 0.5f);
    m_color_maps.clear();
    m_color_maps.set_count(color_count);
    for (unsigned int m = 0; m < color_count; ++m) {
        const GeometryColorMap& input = color_maps[m];
        SdsColorMap& C = m_color_maps[m];
        C.m_name = input.m_name;
        if (!agree) {
            C.m_indices = CoreArray<unsigned int>(base_quads.get_count(), none);
            continue;
        }
        const unsigned int value_count = input.m_values.get_count();
        if (!base_st) {
            C.m_colors.copy_from(input.m_values);
            // A map without indices keeps m_indices empty.
            if (!input.m_indices.is_empty()) {
                CoreArray<unsigned int> mended;
                C.m_indices.copy_from(safe_indices(input.m_indices, value_count, corner_count, mended));
            }
            continue;
        }
        if (input.m_indices.is_empty()) continue;  // below, after the maps with indices
        CoreArray<SdsMeshBase::VertexInfo> infos;
        SdsMeshBase::EdgesTopology edges;
        SdsMeshBase::SubdivisionTopology st;
        CoreArray<unsigned int> mended;
        const CoreBasicArray<unsigned int>& indices = safe_indices(input.m_indices, value_count, corner_count, mended);
        begin(progress, "subdivide", 0.5f * t);
        // The map gets a topology of its own: where its indices split a mesh vertex, the two sides
        // keep separate colours.
        SdsMeshBase::subdivide(indices, polygon_vertex_counts, offsets, value_count, C.m_indices, infos, edges, st,
                               progress);
        end(progress);
        C.m_colors.clear();
        C.m_colors.set_count(infos.get_count());
        begin(progress, "compute subdivision colors", 0.5f * t);
        // The two null members are the local data that only the uv steps fill; the colour
        // averaging reads quads, opposite edges and the subdivision topology.
        compute_subdivision_colors(input.m_values, TopologyContext{&C.m_indices, &infos, nullptr, nullptr, &edges, &st},
                                   C.m_colors, progress);
        end(progress);
    }
    // Maps without indices share the base mesh's topology, so the averaging is their one step and
    // takes the whole share t. Their m_indices stays empty: the colours are numbered like the
    // vertices of the base mesh.
    for (unsigned int m = 0; base_st && agree && m < color_count; ++m) {
        const GeometryColorMap& input = color_maps[m];
        if (!input.m_indices.is_empty()) continue;
        SdsColorMap& C = m_color_maps[m];
        // Source vertices beyond the colours read as (0, 0, 0, 0).
        CoreArray<RUzuzVec4<unsigned char>> padded;
        const CoreBasicArray<RUzuzVec4<unsigned char>>* colors = &input.m_values;
        // The averaging reads a colour for every source vertex, so a shorter array would be read
        // past its end.
        if (input.m_values.get_count() < source_count) {
            padded.copy_from(input.m_values);
            padded.set_count(source_count);
            colors = &padded;
        }
        C.m_colors.clear();
        C.m_colors.set_count(base_mesh.m_vertex_infos.get_count());
        begin(progress, "compute subdivision colors", t);
        compute_subdivision_colors(*colors,
                                   TopologyContext{&base_quads, &base_mesh.m_vertex_infos, nullptr, nullptr,
                                                   &base_mesh.m_edges_topology, base_st},
                                   C.m_colors, progress);
        end(progress);
    }
    end(progress);
    if (progress) progress->set_value(1.0f);
}

// Numbers the quads that have all four values and, unless linear, builds a Bezier patch for each
// of them and a Bezier corner for each vertex in use. The vertices must be final before the call,
// and the view has to be rebuilt after it.
void SdsMeshMaps::compute_uv_map_controls(const SdsMeshBase::TopologyContext& context, SdsUvMap& uv_map,
                                          const bool& linear, AppProgressBar*)
{
    const unsigned int n = uv_map.m_indices.get_count() / 4;
    const unsigned int* quads = uv_map.m_indices.get_data();
    uv_map.m_patch_indices.clear();
    uv_map.m_patch_indices.set_count(n);
    unsigned int p = 0;
    for (unsigned int q = 0; q < n; ++q) {
        // The number of complete quads before this one. For complete, incomplete, complete the
        // indices are 0, 1, 1 and p ends at 2. An incomplete quad thus carries the index of the
        // next patch, so its corners must be tested before the index is trusted.
        uv_map.m_patch_indices[q] = p;
        const unsigned int* quad = quads + 4 * q;
        if (quad[0] != none && quad[1] != none && quad[2] != none && quad[3] != none) ++p;
    }
    uv_map.m_bezier_patches.clear();
    uv_map.m_bezier_corners.clear();
    if (linear) return;

    uv_map.m_bezier_patches.set_count(p);
    uv_map.m_bezier_corners.set_count(uv_map.m_vertices.get_count());
    for (unsigned int q = 0; q < n; ++q) {
        const unsigned int* quad = quads + 4 * q;
        // The same test as in the counting loop, which keeps the patch index below p.
        if (quad[0] != none && quad[1] != none && quad[2] != none && quad[3] != none)
            SdsMeshBase::compute_bezier_topology(context, q, uv_map.m_bezier_patches[uv_map.m_patch_indices[q]]);
    }
    // Corners that share a vertex share its Bezier corner, so the first one met computes it and
    // the rest are skipped. Vertices of incomplete quads are included, while those no corner
    // refers to are not computed.
    CoreArray<unsigned char> done(uv_map.m_vertices.get_count());
    for (unsigned int c = 0; c < 4 * n; ++c) {
        const unsigned int v = quads[c];
        if (v == none || done[v]) continue;
        SdsMeshBase::compute_bezier_corner(context, c, uv_map.m_vertices.get_data(), uv_map.m_bezier_corners[v]);
        done[v] = 1;
    }
}

// Vertices are numbered in three runs: base, then edge, then face vertices. A single quad has base
// 0 to 3, edges 4 to 7 and face 8. Sub-quads list their corners as base, edge, face, edge, which
// is what the offsets -1 and -2 below rely on. All three passes read the source colours and not
// the output, so none depends on another.
void SdsMeshMaps::compute_subdivision_colors(const CoreBasicArray<RUzuzVec4<unsigned char>>& colors,
                                             const SdsMeshBase::TopologyContext& context,
                                             CoreArray<RUzuzVec4<unsigned char>>& subdivided_colors,
                                             AppProgressBar* progress)
{
    using Color = RUzuzVec4<unsigned char>;
    const unsigned int* Q = context.m_quad_indices->get_data();
    const unsigned int* opposite = context.m_edges_topology->m_opposite_edges.get_data();
    const SdsMeshBase::SubdivisionTopology& S = *context.m_subdivision_topology;
    const SdsMeshBase::CornerRange* ranges = S.m_vertex_corner_ranges.get_data();
    const unsigned int* corners = S.m_vertex_corners.get_data();
    const unsigned int total = S.m_vertex_corner_ranges.get_count();
    Color* out = subdivided_colors.get_data();
    // Sums are kept in floats because two bytes can already exceed 255.
    auto add = [](float* sum, const Color& c) {
        sum[0] += static_cast<float>(c.x);
        sum[1] += static_cast<float>(c.y);
        sum[2] += static_cast<float>(c.z);
        sum[3] += static_cast<float>(c.w);
    };
    auto scaled = [](const float* sum, const float& factor, const bool& divide) {
        float v[4];
        for (unsigned int k = 0; k < 4; ++k) v[k] = divide ? sum[k] / factor : sum[k] * factor;
        return Color(to_channel(v[0]), to_channel(v[1]), to_channel(v[2]), to_channel(v[3]));
    };

    if (progress) progress->set_step_count(total);
    for (unsigned int i = S.m_first_face_vertex; i < total; ++i) {
        float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        unsigned int count = 0;
        for (unsigned int j = 0; j < ranges[i].m_count; ++j) {
            // Two places before the face vertex in a sub-quad stands the polygon's own base
            // vertex, so the loop visits each corner of the polygon once.
            const unsigned int v = Q[corners[ranges[i].m_first + j] - 2];
            if (v == none) continue;
            add(sum, colors[v]);
            ++count;
        }
        // The mean is over coloured corners alone: 10, 20 and a missing one give 30 / 2 = 15. With
        // no coloured corner the entry is left as the caller sized it.
        if (count) out[i] = scaled(sum, static_cast<float>(count), true);
        if (progress) progress->step(i + 1);
    }
    for (unsigned int i = S.m_base_vertex_count; i < S.m_first_face_vertex; ++i) {
        const SdsMeshBase::CornerRange& range = ranges[i];
        out[i] = Color(0, 0, 0, 0);
        unsigned int c = range.m_count ? corners[range.m_first] : none;
        // The edge vertex stands at place 1 in one sub-quad and at place 3 in its neighbour. The
        // steps below need place 1, so it must be among the first two corners listed.
        if (c != none && (c & 3u) != 1) c = range.m_count > 1 ? corners[range.m_first + 1] : none;
        // The neighbour across this edge is the next sub-quad of the same polygon, met at its face
        // vertex. With c = 1 and o = 6, the ends of the source edge are Q[0] and Q[4].
        const unsigned int o = c == none ? none : opposite[c];
        // An end without a colour, as a missing opposite, gives (0, 0, 0, 0).
        if (o != none && Q[c - 1] != none && Q[o - 2] != none) {
            float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            add(sum, colors[Q[c - 1]]);
            add(sum, colors[Q[o - 2]]);
            // Halved and cut to a whole number: 10 and 21 give 15.
            out[i] = scaled(sum, 0.5f, false);
        }
        if (progress) progress->step(i + 1);
    }
    // Source colours are passed on without smoothing in any interpolation mode. The colour array
    // must hold at least m_base_vertex_count entries.
    for (unsigned int i = 0; i < S.m_base_vertex_count; ++i) {
        out[i] = colors[i];
        if (progress) progress->step(i + 1);
    }
}

void SdsMeshMaps::set_vertices_interpolation(const CoreArray<unsigned int>& indices,
                                             const SdsMeshBase::EdgesTopology& map_edges,
                                             const SdsMeshBase::EdgesTopology& mesh_edges,
                                             const InterpolationMode& mode,
                                             CoreArray<SdsMeshBase::VertexInfo>& vertex_infos)
{
    // The discontinuity passes only set m_fixed and never clear it, so the pass that gives the
    // starting state has to come first. A mode not listed leaves the infos as they are.
    switch (mode) {
    case INTERPOLATION_ALL_FIXED: SdsMeshBase::set_all_vertices_as_fixed(indices, map_edges, vertex_infos); break;
    case INTERPOLATION_CORNERS_FIXED:
        SdsMeshBase::set_corner_vertices_as_fixed(indices, map_edges, vertex_infos);
        break;
    case INTERPOLATION_ALL_SMOOTHED: SdsMeshBase::set_all_vertices_as_smoothed(indices, map_edges, vertex_infos); break;
    case INTERPOLATION_BORDERS_FIXED:
        SdsMeshBase::set_border_vertices_as_fixed(indices, map_edges, vertex_infos);
        break;
    case INTERPOLATION_DISCONTINUITY_CORNERS_FIXED:
        SdsMeshBase::set_all_vertices_as_smoothed(indices, map_edges, vertex_infos);
        set_discontinuities_corner_vertices_as_fixed(indices, map_edges, mesh_edges, vertex_infos);
        break;
    case INTERPOLATION_DISCONTINUITY_BORDERS_FIXED:
        SdsMeshBase::set_all_vertices_as_smoothed(indices, map_edges, vertex_infos);
        set_discontinuities_border_vertices_as_fixed(indices, map_edges, mesh_edges, vertex_infos);
        break;
    case INTERPOLATION_CORNERS_AND_DISCONTINUITY_BORDERS_FIXED:
        SdsMeshBase::set_corner_vertices_as_fixed(indices, map_edges, vertex_infos);
        set_discontinuities_border_vertices_as_fixed(indices, map_edges, mesh_edges, vertex_infos);
        break;
    default: break;
    }
}

void SdsMeshMaps::set_discontinuities_border_vertices_as_fixed(const CoreArray<unsigned int>& indices,
                                                               const SdsMeshBase::EdgesTopology& map_edges,
                                                               const SdsMeshBase::EdgesTopology& mesh_edges,
                                                               CoreArray<SdsMeshBase::VertexInfo>& vertex_infos)
{
    const unsigned int* map_opposite = map_edges.m_opposite_edges.get_data();
    const unsigned int* mesh_opposite = mesh_edges.m_opposite_edges.get_data();
    // A seam is an edge that is open in the map but joined in the mesh. A border of the mesh is
    // open in both and does not count. Both arrays are read with one corner number, so map and
    // mesh must have the same quads in the same order.
    auto seam = [&](const unsigned int& e) { return map_opposite[e] == none && mesh_opposite[e] != none; };
    const unsigned int count = indices.get_count();
    for (unsigned int c = 0; c < count; ++c) {
        const unsigned int v = indices[c];
        if (v == none) continue;
        // Two edges of the quad meet at this corner: the one that starts here and the one that
        // starts at the previous corner. One seam among them is enough, and other corners of the
        // vertex cannot undo it.
        if (seam(c) || seam(SdsMeshBase::prev_corner(c))) vertex_infos[v].m_fixed = 1;
    }
}

void SdsMeshMaps::set_discontinuities_corner_vertices_as_fixed(const CoreArray<unsigned int>& indices,
                                                               const SdsMeshBase::EdgesTopology& map_edges,
                                                               const SdsMeshBase::EdgesTopology& mesh_edges,
                                                               CoreArray<SdsMeshBase::VertexInfo>& vertex_infos)
{
    const unsigned int* map_opposite = map_edges.m_opposite_edges.get_data();
    const unsigned int* mesh_opposite = mesh_edges.m_opposite_edges.get_data();
    const unsigned int count = indices.get_count();
    for (unsigned int c = 0; c < count; ++c) {
        const unsigned int v = indices[c];
        if (v == none) continue;
        const unsigned int p = SdsMeshBase::prev_corner(c);
        // Both edges must be open in the map, so that the corner is a tip of its uv piece, and at
        // least one must be a seam. In a strip of two quads cut out along its outline, the four
        // outer vertices are fixed; the two in the middle are not, as each quad there has a joined
        // edge.
        if (map_opposite[c] == none && map_opposite[p] == none && (mesh_opposite[c] != none || mesh_opposite[p] != none))
            vertex_infos[v].m_fixed = 1;
    }
}
