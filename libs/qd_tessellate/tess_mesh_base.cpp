/*
 * Numbers the vertices and quads of a mesh whose patches are each cut into a regular grid, and
 * computes the matching positions. set copies the patch corners, gives ids to edges and valid
 * patches, checks that the counts fit and builds one slot table for all patches. The vertex array
 * holds the corners, then a run of inner vertices per edge, then a square of inner vertices per
 * valid patch. The index queries and compute_positions must agree on this layout and on the
 * direction of each edge run, so they have to be changed together.
 */
#include "qd_tessellate/tess_mesh_base.h"

#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_polymesh/poly_neighbourhood.h"
#include "qd_subdiv/sds_bezier_mesh.h"
#include "qd_subdiv/sds_mesh_base.h"

CORE_IMPLEMENT_CLASS(TessellationMeshBase, ResourceData)

namespace {

// Marks an edge entry or patch that got no id, and the vertex indices of primitives in such a
// patch.
constexpr unsigned int NONE = TessellationMeshBase::s_invalid_index;
typedef RUzuzVec3<float> F3;

// Steps to the next corner of the same quad, wrapping after the fourth: entry 5 gives 6, entry 7
// gives 4. Entry i thus also stands for the edge from its corner to the next.
unsigned int next_entry(const unsigned int& i) { return (i & ~3u) | ((i + 1) & 3u); }

// The opposite entry of i, none past the list.
unsigned int opposite_of(const CoreBasicArray<unsigned int>& opposite, const unsigned int& i)
{
    // An opposite list shorter than the corner list is thus read as edges without a neighbour.
    return i < opposite.get_count() ? opposite[i] : NONE;
}

}  // namespace

TessellationMeshBase::TessellationMeshBase() : m_sample_count(0), m_patch_primitive_count(0) {}

// The slot table is copied, not rebuilt. A new field has to be added here, in operator= and in
// clear_all.
TessellationMeshBase::TessellationMeshBase(const TessellationMeshBase& other)
    : ResourceData(other),
      m_sample_count(other.m_sample_count),
      m_patch_primitive_count(other.m_patch_primitive_count),
      m_topology(other.m_topology),
      m_patch_shading_group_indices(other.m_patch_shading_group_indices),
      m_shading_group_names(other.m_shading_group_names),
      m_patch_vertex_mapping(other.m_patch_vertex_mapping)
{}

TessellationMeshBase& TessellationMeshBase::operator=(const TessellationMeshBase& other)
{
    if (this == &other) return *this;
    ResourceData::operator=(other);
    m_sample_count = other.m_sample_count;
    m_patch_primitive_count = other.m_patch_primitive_count;
    m_topology = other.m_topology;
    m_patch_shading_group_indices = other.m_patch_shading_group_indices;
    m_shading_group_names = other.m_shading_group_names;
    m_patch_vertex_mapping = other.m_patch_vertex_mapping;
    return *this;
}

TessellationMeshBase::~TessellationMeshBase() = default;

unsigned long long TessellationMeshBase::get_memory_size() const
{
    unsigned long long size = sizeof(TessellationMeshBase);
    // The 0ull makes the sum 64-bit from the first addition, so large counts do not wrap before
    // they are multiplied by the four bytes of an index.
    size += 4ull * (m_topology.patch_corner_indices.get_count() + 0ull + m_topology.patch_edge_indices.get_count() +
                    m_topology.patch_inner_indices.get_count() + m_patch_shading_group_indices.get_count());
    for (const CoreString& name : m_shading_group_names) size += name.get_length();
    // The slot table grows as 4^L: it is held too.
    size += sizeof(PatchVertexSlot) * static_cast<unsigned long long>(m_patch_vertex_mapping.get_count());
    return size;
}

// Goes back to the state of a new object. set runs it first, and again when the counts do not fit,
// so a refused level leaves no half-built topology behind.
void TessellationMeshBase::clear_all()
{
    m_sample_count = 0;
    m_patch_primitive_count = 0;
    m_topology = PatchesTopology();
    m_patch_shading_group_indices.clear();
    m_shading_group_names.clear();
    m_patch_vertex_mapping.clear();
}

// Takes the topology as an argument because one from build_topology, with its own corners, can be
// counted with the same sample count. A cube with 8 corners, 12 edges and 6 patches at S = 5 has
// its patch block at 8 + 12 * 3 = 44 and 44 + 6 * 9 = 98 vertices.
unsigned int TessellationMeshBase::get_vertex_count(const PatchesTopology& topology) const
{
    // Within 32 bits for every topology that set accepted (fits_32_bits).
    const unsigned int m = m_sample_count > 2 ? m_sample_count - 2 : 0u;
    return topology.patch_vertices_offset + topology.valid_patch_count * m * m;
}

// The counts come in as 64-bit values because the products under test may pass 32 bits. At level
// 10 a patch has 4^10 = 1048576 quads: 1023 patches need 4290772992 indices and fit, while 1024
// need 2^32 and do not.
bool TessellationMeshBase::fits_32_bits(const unsigned long long& patch_count, const unsigned long long& vertex_count,
                                        const unsigned long long& edge_count,
                                        const unsigned long long& valid_patch_count, const unsigned int& level)
{
    // From L = 16 on, S x S alone passes 2^32.
    if (level >= 16) return false;
    const unsigned long long side = (1ull << level) + 1ull;
    const unsigned long long inner = side - 2ull;
    const unsigned long long primitives = patch_count << (2 * level);
    const unsigned long long vertices = vertex_count + edge_count * inner + valid_patch_count * inner * inner;
    // Four indices per primitive and S^2 normals per patch are 32-bit
    // counted arrays; ids and indices stay below the invalid index.
    return 4ull * primitives <= 0xFFFFFFFFull && vertices < 0xFFFFFFFFull &&
           valid_patch_count * side * side <= 0xFFFFFFFFull && side * side <= 0xFFFFFFFFull;
}

// Rebuilds everything from mesh. The mappings come before the size check because the check needs
// their edge and patch counts. A refusal is logged but not returned, so callers have to look at
// the counts.
void TessellationMeshBase::set(const SdsMeshBase& mesh, const unsigned int& level, AppProgressBar* progress)
{
    if (progress) progress->set_value(0.0f);
    const unsigned int base_level = mesh.get_base_tessellation_level() ? 1u : 0u;
    // Level 0 counts as 1, and one level is taken off when the mesh reports a base tessellation
    // level. Level 3 then gives 2, and levels 0 and 1 both give 0, a single quad per patch. The
    // left side is at least 1, so the subtraction cannot wrap.
    const unsigned int effective = (level == 0 ? 1u : level) - base_level;

    clear_all();
    const CoreBasicArray<unsigned int>& quads = mesh.get_quad_indices();
    // The division drops a trailing partial quad, and the copy below leaves it out too.
    const unsigned int patch_count = quads.get_count() / 4;
    m_topology.patch_corner_indices.copy_from(quads.get_data(), 4 * patch_count);
    const CoreBasicArray<unsigned int> opposite = mesh.get_edges_topology().m_opposite_edges;
    const unsigned int vertex_count = mesh.get_vertex_count();

    if (progress) progress->begin_task(CoreString("compute edge mapping"), 0.5f, false);
    m_topology.edge_count = compute_edge_mapping(m_topology.patch_corner_indices, opposite, vertex_count,
                                                 m_topology.patch_edge_indices, progress);
    if (progress) progress->end_task();
    if (progress) progress->begin_task(CoreString("compute patch mapping"), 0.5f, false);
    m_topology.valid_patch_count = compute_patch_mapping(m_topology.patch_corner_indices, opposite, vertex_count,
                                                         m_topology.patch_inner_indices, progress);
    if (progress) progress->end_task();

    // Has to come before the offsets below, which are computed in 32 bits.
    if (!fits_32_bits(patch_count, vertex_count, m_topology.edge_count, m_topology.valid_patch_count, effective)) {
        CORE_LOG_WARNING("TessellationMeshBase: level " << level << " of " << patch_count
                                                        << " patches does not fit 32-bit counts; nothing is "
                                                           "tessellated");
        clear_all();
        if (progress) progress->set_value(1.0f);
        return;
    }

    // An effective level of 2 gives 5 samples along a side and 16 quads per patch. The shifts stay
    // in range because levels from 16 on were refused above.
    m_sample_count = (1u << effective) + 1u;
    m_patch_primitive_count = (1u << effective) * (1u << effective);
    m_topology.edge_vertices_offset = vertex_count;
    // Each edge owns 2^L - 1 inner vertices, which is S - 2, so the patch squares start after the
    // last edge run.
    m_topology.patch_vertices_offset = m_topology.edge_count * ((1u << effective) - 1u) + vertex_count;
    // The slot table grows as 4^L: a base without patches needs none.
    if (patch_count > 0) compute_patch_vertex_mapping();

    m_shading_group_names = mesh.get_shading_group_names();
    const CoreBasicArray<unsigned int>& groups = mesh.get_shading_group_indices();
    m_patch_shading_group_indices.set_count(patch_count);
    // A patch past the end of the group list falls into group 0, so there is one entry per patch
    // whatever the mesh supplies.
    for (unsigned int p = 0; p < patch_count; ++p)
        m_patch_shading_group_indices[p] = p < groups.get_count() ? groups[p] : 0u;
    if (progress) progress->set_value(1.0f);
}

// Gives the half-edges of one edge a common id, counting from 0 in order of first appearance, and
// returns the number of ids. For quads 0 1 2 3 and 1 4 5 2, with entries 1 and 7 opposite each
// other, both get id 1 and the eight entries make 7 edges. An entry with an end at or past
// corner_count keeps the invalid index.
unsigned int TessellationMeshBase::compute_edge_mapping(const CoreBasicArray<unsigned int>& corner_indices,
                                                        const CoreBasicArray<unsigned int>& opposite_entries,
                                                        const unsigned int& corner_count,
                                                        CoreArray<unsigned int>& edge_indices, AppProgressBar* progress)
{
    // Whole quads only: the next corner of an entry stays in the list.
    const unsigned int n = corner_indices.get_count() & ~3u;
    edge_indices.clear();
    edge_indices.set_count(n);
    edge_indices.fill(NONE);
    if (progress) progress->set_step_count(n);
    unsigned int id = 0;
    for (unsigned int i = 0; i < n; ++i) {
        if (edge_indices[i] == NONE && corner_indices[i] < corner_count &&
            corner_indices[next_entry(i)] < corner_count) {
            // The half-edges of one edge form a cycle through their opposite
            // entries; the walk stops at an entry already numbered (a list
            // that is no cycle) and after n steps, and numbers only entries
            // whose own ends are valid.
            unsigned int c = i;
            for (unsigned int steps = 0; steps < n; ++steps) {
                if (corner_indices[c] < corner_count && corner_indices[next_entry(c)] < corner_count)
                    edge_indices[c] = id;
                c = opposite_of(opposite_entries, c);
                // The range test comes first: it ends the walk at a border, where there is no
                // opposite, and guards the array read after it.
                if (c >= n || c == i || edge_indices[c] != NONE) break;
            }
            // Entry i itself was numbered in the first step of the walk, so no id goes unused.
            ++id;
        }
        if (progress) progress->step(i + 1);
    }
    return id;
}

// Ids are dense over the valid patches, so an invalid one takes no room in the vertex array:
// valid, invalid, valid gives 0, the invalid index, 1 and a count of 2.
unsigned int TessellationMeshBase::compute_patch_mapping(const CoreBasicArray<unsigned int>& corner_indices,
                                                         const CoreBasicArray<unsigned int>&,
                                                         const unsigned int& corner_count,
                                                         CoreArray<unsigned int>& inner_indices,
                                                         AppProgressBar* progress)
{
    const unsigned int patch_count = corner_indices.get_count() / 4;
    inner_indices.clear();
    inner_indices.set_count(patch_count);
    if (progress) progress->set_step_count(patch_count);
    unsigned int id = 0;
    for (unsigned int p = 0; p < patch_count; ++p) {
        bool valid = true;
        // A corner past the corner vertices would alias edge vertices.
        for (unsigned int k = 0; k < 4; ++k) valid = valid && corner_indices[4 * p + k] < corner_count;
        inner_indices[p] = valid ? id++ : NONE;
        if (progress) progress->step(p + 1);
    }
    return id;
}

// Runs the same steps as set for another quad list, computing its neighbourhood first. m must be
// the S - 2 of the base that will read the result, because the index queries multiply the ids by
// their own S - 2. Each of the three steps takes weight as its share of the progress.
void TessellationMeshBase::build_topology(const CoreBasicArray<unsigned int>& indices, const unsigned int& corner_count,
                                          const unsigned int& m, const float& weight, PatchesTopology& topology,
                                          AppProgressBar* progress)
{
    CoreArray<unsigned int> opposite;
    if (progress) progress->begin_task(CoreString("compute quads neighbourhood"), weight, false);
    compute_quads_neighbourhood(opposite, indices, corner_count, progress);
    if (progress) progress->end_task();
    topology.patch_corner_indices.copy_from(indices.get_data(), indices.get_count());
    if (progress) progress->begin_task(CoreString("compute edge mapping"), weight, false);
    topology.edge_count = compute_edge_mapping(
        topology.patch_corner_indices, opposite, corner_count, topology.patch_edge_indices, progress);
    if (progress) progress->end_task();
    if (progress) progress->begin_task(CoreString("compute patch mapping"), weight, false);
    topology.valid_patch_count = compute_patch_mapping(
        topology.patch_corner_indices, opposite, corner_count, topology.patch_inner_indices, progress);
    if (progress) progress->end_task();
    topology.edge_vertices_offset = corner_count;
    topology.patch_vertices_offset = topology.edge_count * m + corner_count;
}

// Records for each grid point which of nine runs holds it, and where: slots 0 to 3 are the
// corners, 4 to 7 the edges and 8 the interior. All patches have the same grid, so one table
// serves them all. It needs S of at least 2, and at S = 2 only the corners are written.
void TessellationMeshBase::compute_patch_vertex_mapping()
{
    const unsigned int s = m_sample_count;
    const unsigned int m = s - 2;
    m_patch_vertex_mapping.clear();
    m_patch_vertex_mapping.set_count(s * s);
    PatchVertexSlot* map = m_patch_vertex_mapping.get_data();
    map[0] = PatchVertexSlot{0, 0};
    map[s - 1] = PatchVertexSlot{1, 0};
    map[s * s - 1] = PatchVertexSlot{2, 0};
    map[s * (s - 1)] = PatchVertexSlot{3, 0};
    // The edges go round the grid, each from corner k to the next. At S = 5 they cover 1 2 3, then
    // 9 14 19, then 23 22 21, then 15 10 5. The values are signed because two of the steps are
    // negative.
    const long long starts[4] = {1, 2ll * s - 1, 1ll * s * s - 2, 1ll * s * (s - 2)};
    const long long steps[4] = {1, s, -1, -static_cast<long long>(s)};
    for (unsigned int k = 0; k < 4; ++k)
        for (unsigned int j = 0; j < m; ++j) map[starts[k] + j * steps[k]] = PatchVertexSlot{4 + k, j};
    // Interior points are numbered row by row, the order in which compute_positions writes them.
    // At S = 5, row 2 and column 3 is grid point 13 with index 5.
    if (s > 2) {
        unsigned int index = 0;
        for (unsigned int row = 1; row + 1 < s; ++row)
            for (unsigned int col = 1; col + 1 < s; ++col) map[row * s + col] = PatchVertexSlot{8, index++};
    }
}

// The patch must be in range and have an inner id. Neither is tested here;
// get_primitive_vertex_indices does that before it calls. Both outputs need room for four entries.
void TessellationMeshBase::get_patch_quad_vertex_indices(const PatchesTopology& topology, const unsigned int& patch,
                                                         const unsigned int& quad, unsigned int* vertex_indices,
                                                         unsigned int* grid_indices) const
{
    const unsigned int s = m_sample_count;
    const unsigned int m = s - 2;
    // Quads are numbered row by row, S - 1 to a row. At S = 5, quad 6 is row 1, column 2, so g is
    // 7 and the grid corners are 7, 8, 13 and 12.
    const unsigned int row = quad / (s - 1), col = quad % (s - 1);
    const unsigned int g = row * s + col;
    grid_indices[0] = g;
    grid_indices[1] = g + 1;
    grid_indices[2] = g + s + 1;
    grid_indices[3] = g + s;
    const unsigned int* corners = topology.patch_corner_indices.get_data() + 4 * patch;
    const unsigned int* edges = topology.patch_edge_indices.get_data() + 4 * patch;
    unsigned int base[9];
    bool reversed[9] = {false, false, false, false, false, false, false, false, false};
    for (unsigned int k = 0; k < 4; ++k) {
        base[k] = corners[k];
        base[4 + k] = edges[k] * m + topology.edge_vertices_offset;
        // As compute_positions stores them: upward only from the smaller
        // corner, so a degenerate edge (equal corners) reads downward.
        reversed[4 + k] = !(corners[k] < corners[(k + 1) & 3u]);
    }
    // Uses the dense inner id, not the patch number: at S = 5 with the patch block at 44, inner id
    // 2 starts at 2 * 9 + 44 = 62.
    base[8] = topology.patch_inner_indices[patch] * m * m + topology.patch_vertices_offset;
    for (unsigned int c = 0; c < 4; ++c) {
        const PatchVertexSlot& slot = m_patch_vertex_mapping[grid_indices[c]];
        // A shared run is stored once, so patches that cross it in opposite directions read it
        // from opposite ends. With m = 3 and a run at 20, going from corner 2 to 7 reads 20 21 22,
        // and from 7 to 2 reads 22 21 20.
        vertex_indices[c] = base[slot.slot] + (reversed[slot.slot] ? m - 1 - slot.index : slot.index);
    }
}

// Writes S * S entries, row by row. The results must equal those of the single-quad version, so a
// change to the bases or the reversal there has to be made here too.
void TessellationMeshBase::get_patch_grid_vertex_indices(const PatchesTopology& topology, const unsigned int& patch,
                                                         unsigned int* vertex_indices) const
{
    // The nine bases and reversal flags of get_patch_quad_vertex_indices,
    // once for the whole grid.
    const unsigned int m = m_sample_count - 2;
    const unsigned int* corners = topology.patch_corner_indices.get_data() + 4 * patch;
    const unsigned int* edges = topology.patch_edge_indices.get_data() + 4 * patch;
    unsigned int base[9];
    bool reversed[9] = {false, false, false, false, false, false, false, false, false};
    for (unsigned int k = 0; k < 4; ++k) {
        base[k] = corners[k];
        base[4 + k] = edges[k] * m + topology.edge_vertices_offset;
        reversed[4 + k] = !(corners[k] < corners[(k + 1) & 3u]);
    }
    base[8] = topology.patch_inner_indices[patch] * m * m + topology.patch_vertices_offset;
    const unsigned int count = m_sample_count * m_sample_count;
    for (unsigned int g = 0; g < count; ++g) {
        const PatchVertexSlot& slot = m_patch_vertex_mapping[g];
        vertex_indices[g] = base[slot.slot] + (reversed[slot.slot] ? m - 1 - slot.index : slot.index);
    }
}

// Splits a primitive number into patch and quad: with 16 quads per patch, primitive 38 is patch 2,
// quad 6. A number past the last patch, or a patch without an inner id, gives false and four
// invalid indices, and grid_indices is then not written.
bool TessellationMeshBase::get_primitive_vertex_indices(const PatchesTopology& topology, const unsigned int& primitive,
                                                        unsigned int* vertex_indices, unsigned int* grid_indices) const
{
    const unsigned int per_patch = m_patch_primitive_count;
    // The test avoids a division by zero on an empty base, where the invalid index then fails the
    // range check below.
    const unsigned int patch = per_patch ? primitive / per_patch : NONE;
    if (patch >= topology.patch_inner_indices.get_count() || topology.patch_inner_indices[patch] == NONE) {
        for (unsigned int c = 0; c < 4; ++c) vertex_indices[c] = NONE;
        return false;
    }
    get_patch_quad_vertex_indices(topology, patch, primitive % per_patch, vertex_indices, grid_indices);
    return true;
}

bool TessellationMeshBase::get_primitive_vertex_indices(const PatchesTopology& topology, const unsigned int& primitive,
                                                        unsigned int* vertex_indices) const
{
    unsigned int grid[4];
    return get_primitive_vertex_indices(topology, primitive, vertex_indices, grid);
}

void TessellationMeshBase::get_primitive_indices(CoreArray<unsigned int>& indices) const
{
    const unsigned int patch_count = get_patch_count();
    indices.clear();
    indices.set_count(4 * patch_count * m_patch_primitive_count);
    unsigned int* out = indices.get_data();
    const unsigned int s = m_sample_count;
    // One buffer is reused for all patches. Resolving the grid once per patch saves looking up an
    // inner point again for each of the four quads around it.
    CoreArray<unsigned int> grid(patch_count ? s * s : 0u);
    for (unsigned int p = 0; p < patch_count; ++p) {
        // A patch without an id keeps its place in the list, so that primitive p still starts at
        // entry 4 * p for the patches after it.
        if (m_topology.patch_inner_indices[p] == NONE) {
            for (unsigned int i = 0; i < 4 * m_patch_primitive_count; ++i) out[i] = NONE;
            out += 4 * m_patch_primitive_count;
            continue;
        }
        get_patch_grid_vertex_indices(m_topology, p, grid.get_data());
        // Quads row by row, counter-clockwise from their (col, row) corner.
        for (unsigned int row = 0; row + 1 < s; ++row)
            for (unsigned int col = 0; col + 1 < s; ++col, out += 4) {
                const unsigned int g = row * s + col;
                out[0] = grid[g];
                out[1] = grid[g + 1];
                out[2] = grid[g + s + 1];
                out[3] = grid[g + s];
            }
    }
}

// values needs room for every vertex of topology, and sample_count must be the S its offsets were
// made with. The corners are written first, then for each valid patch its interior and those of
// its edges not yet done.
void TessellationMeshBase::compute_positions(const PatchesTopology& topology, const SdsBezierMesh& mesh,
                                             const unsigned int& sample_count, F3* values, AppProgressBar* progress)
{
    // Corners: the patch vertices of the mesh (one source copied as it is).
    const unsigned int corner_count = topology.edge_vertices_offset;
    const unsigned int mesh_vertices = mesh.get_vertex_count();
    if (mesh.get_source_count() == 1) {
        const F3* source = mesh.get_patch_vertices(0);
        for (unsigned int i = 0; i < corner_count; ++i) values[i] = i < mesh_vertices ? source[i] : F3(0.0f);
    } else if (mesh.get_source_count() == 0) {
        for (unsigned int i = 0; i < corner_count; ++i) values[i] = F3(0.0f);
    } else {
        const GeometryPositionArray blended = mesh.get_patch_vertices();
        for (unsigned int i = 0; i < corner_count; ++i) values[i] = i < mesh_vertices ? blended[i] : F3(0.0f);
    }
    const unsigned int s = sample_count;
    // Below three samples a side has no inner vertices, so the corners are the whole result.
    if (s < 3) {
        if (progress) progress->set_value(1.0f);
        return;
    }
    const unsigned int m = s - 2;

    // Bernstein weights at t accumulated in single precision.
    CoreArray<RUzuzVec4<float>> table(s);
    float t = 0.0f;
    const float d = 1.0f / static_cast<float>(s - 1);
    for (unsigned int i = 0; i < s; ++i) {
        const float a = 1.0f - t;
        // At S = 5 the step is 0.25, and the middle sample, t = 0.5, gets the weights 0.125,
        // 0.375, 0.375 and 0.125.
        table[i] = RUzuzVec4<float>((a * a) * a, (3.0f * t) * (a * a), (3.0f * (t * t)) * a, (t * t) * t);
        t = t + d;
    }
    // One flag per edge: the first patch to reach a shared edge evaluates it and the others read
    // the same vertices, so rounding cannot open a gap between them.
    CoreArray<unsigned char> done(topology.edge_count, 0);
    const unsigned int patch_count = topology.patch_inner_indices.get_count();
    if (progress) progress->set_step_count(patch_count);
    // Puts the controls into the rows of a 4 x 4 net. Corner k is control 4k, with 4k + 1 and 4k +
    // 3 beside it on the border and 4k + 2 inside. Row 0 is 0, 1, 7, 4, running from corner 0 to
    // corner 1.
    static constexpr unsigned int NET[4][4] = {{0, 1, 7, 4}, {3, 2, 6, 5}, {13, 14, 10, 11}, {12, 15, 9, 8}};
    for (unsigned int p = 0; p < patch_count; ++p) {
        const unsigned int b = topology.patch_inner_indices[p];
        if (b != NONE) {
            F3 controls[16];
            // Patches of the topology past those of the mesh get zero controls, which puts their
            // inner vertices at the origin.
            if (p < mesh.get_patch_count())
                mesh.get_patch_controls(p, controls);
            else
                for (F3& c : controls) c = F3(0.0f);
            F3* interior = values + topology.patch_vertices_offset + b * m * m;
            for (unsigned int j = 1; j <= m; ++j) {
                const RUzuzVec4<float>& wj = table[j];
                for (unsigned int i = 1; i <= m; ++i) {
                    const RUzuzVec4<float>& wi = table[i];
                    F3 r[4];
                    // Each row of the net is reduced with the column weights, then the four
                    // results are combined with the row weights. Samples 0 and S - 1 are left out
                    // because they lie on the corners and edges.
                    for (unsigned int row = 0; row < 4; ++row) {
                        const unsigned int* n = NET[row];
                        r[row] = ((controls[n[0]] * wi.x + controls[n[1]] * wi.y) + controls[n[2]] * wi.z) +
                                 controls[n[3]] * wi.w;
                    }
                    interior[(j - 1) * m + (i - 1)] = ((r[0] * wj.x + r[1] * wj.y) + r[2] * wj.z) + r[3] * wj.w;
                }
            }
            const unsigned int* corners = topology.patch_corner_indices.get_data() + 4 * p;
            for (unsigned int k = 0; k < 4; ++k) {
                const unsigned int e = topology.patch_edge_indices[4 * p + k];
                // The range test also catches the invalid index before done is read.
                if (e >= topology.edge_count || done[e]) continue;
                const unsigned int k1 = (k + 1) & 3u;
                // Takes the border curve of edge k in the patch's own direction: controls 0, 1, 7,
                // 4 for k = 0, and 12, 13, 3, 0 for k = 3.
                const F3 c0 = controls[4 * k], c1 = controls[4 * k + 1], c2 = controls[4 * k1 + 3],
                         c3 = controls[4 * k1];
                F3* run = values + topology.edge_vertices_offset + e * m;
                // Stores the run from the smaller corner index to the larger, whichever patch
                // comes first, as the index queries expect. With m = 3, a downward edge puts its
                // first sample at run[2].
                const bool upward = corners[k] < corners[k1];
                for (unsigned int i = 1; i <= m; ++i) {
                    const RUzuzVec4<float>& w = table[i];
                    run[upward ? i - 1 : m - i] = ((c0 * w.x + c1 * w.y) + c2 * w.z) + c3 * w.w;
                }
                done[e] = 1;
            }
        }
        if (progress) progress->step(p + 1);
    }
    if (progress) progress->set_value(1.0f);
}
