// The tessellated maps: a uv seam keeps its own edge samples on each side,
// untessellated uv and colour patches, missing maps and maps past the count,
// the diagonal, indexless colour maps (also with fewer colours than
// vertices), S = 2, byte truncation, copies, and the uvs at grid points
// against the subdivision maps' own evaluation.
#include <gtest/gtest.h>

#include <cmath>

#include "tess_maps_fixture.h"

// Builds small cages with uv and colour maps, tessellates them through Mapped, and compares what
// the maps answer with samples worked out by hand or with the subdivision source. The probe
// reaches the per-map topologies and value arrays directly, so a test can tell a shared topology
// from an owned one by its pointer; the other checks use the public queries. Primitives are
// numbered patch by patch and row by row inside a patch, with four map indices each, and the index
// arithmetic in the tests depends on that order.
struct TessellationMeshMapsProbe {
    static const TessellationMeshBase::PatchesTopology& uv_topology(const TessellationMeshMaps& m, unsigned int i)
    {
        return m.m_uv_maps[i].topology;
    }
    static const CoreArray<RUzuzVec3<float>>& uvs(const TessellationMeshMaps& m, unsigned int i)
    {
        return m.m_uv_maps[i].uvs;
    }
    static const TessellationMeshMaps::ColorMap& color(const TessellationMeshMaps& m, unsigned int i)
    {
        return m.m_color_maps[i];
    }
};

namespace {

using namespace tess_fixture;
using namespace tess_maps_fixture;
typedef TessellationMeshMapsProbe MProbe;

// The tolerance is absolute and applies to each component separately, so a failure names the
// component that is off.
void expect_near(const D3& a, const D3& b, const double& tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(TessellationMeshMaps, SeamKeepsOwnEdgeSamplesPerSide)
{
    const Cage cage = grid2_positions();
    std::vector<F3> uvs = planar_uvs(cage);
    // The right column of quads has its own values at 1, 4 and 7 (9, 10, 11).
    for (unsigned int v : {1u, 4u, 7u}) uvs.push_back(uvs[v] + F3(0.5f, 0.0f, 0.0f));
    // Quads 1 and 3 form the right column. Quad 1 reads 9 and 10 where the positions have 1 and 4,
    // and quad 3 reads 10 and 11 where they have 4 and 7. The left column keeps the original
    // numbers, so the uv mesh is cut along the middle line while the positions stay whole.
    const std::vector<unsigned int> indices = {0, 1, 4, 3, 9, 2, 5, 10, 3, 4, 7, 6, 10, 5, 8, 11};
    Mapped m(cage, 2, {uv_map("st", uvs, indices)}, {});
    ASSERT_EQ(m.maps.get_uv_map_count(), 1u);
    EXPECT_EQ(m.maps.get_uv_map_name(0), CoreString("st"));
    const TessellationMeshBase::PatchesTopology& t = MProbe::uv_topology(m.maps, 0);
    // Edges 1-4 and 4-7 are split in the map, not in the positions.
    EXPECT_EQ(Probe::topology(m.built.base).edge_count, 12u);
    EXPECT_EQ(t.edge_count, 14u);
    // The edge samples start right after the corner values: the nine planar uvs plus the three
    // pushed copies.
    EXPECT_EQ(t.edge_vertices_offset, 12u);
    // Compared with the positions, the map holds three more corner values and two more edges. At
    // level 2 a side has five samples, so each extra edge adds the three between its ends. The
    // patch interiors add nothing, as both sides have the same patches.
    EXPECT_EQ(MProbe::uvs(m.maps, 0).get_count(), m.built.base.get_vertex_count() + 3 + 2 * 3);
    // The split belongs to the map alone and must not open a crack in the positions.
    EXPECT_GT(expect_watertight(m.built.base), 0u);

    // Along the seam (patch 0's edge 1, patch 1's edge 3) the positions share
    // their samples and the uvs do not; each side's uvs lie on its own values.
    CoreArray<F3> values;
    CoreArray<unsigned int> map_indices;
    ASSERT_TRUE(m.maps.get_uv_map_data(0, values, map_indices));
    CoreArray<unsigned int> position_indices;
    m.built.base.get_primitive_indices(position_indices);
    const unsigned int per_patch = m.built.base.get_patch_primitive_count();
    // Quad (row 0, last column) of patch 0 and (row 0, column 0) of patch 1
    // meet at their corners 1 / 0 and 2 / 3.
    const unsigned int a = 4 * (per_patch * 0 + 3), b = 4 * (per_patch * 1 + 0);
    // Both corners sit a quarter of the way up the seam, so this compares a true edge sample and
    // not a patch corner, which would be shared or split by the cage's indices alone.
    EXPECT_EQ(position_indices[a + 2], position_indices[b + 3]);
    EXPECT_NE(map_indices[a + 2], map_indices[b + 3]);
    const F3 left = values[map_indices[a + 2]], right = values[map_indices[b + 3]];
    // The copies were shifted by 0.5 in x at both ends of the seam, so a sample between them must
    // carry the same shift and no change in y.
    EXPECT_NEAR(right.x - left.x, 0.5f, 1e-5f);
    EXPECT_NEAR(right.y, left.y, 1e-6f);
    // Inside one column the shared edge keeps one set of samples.
    const unsigned int c = 4 * (per_patch * 2 + 0);  // patch 2, row 0, column 0
    const unsigned int s = m.built.base.get_sample_count();
    // With s = 5 this is quad 3 * 4 = 12, the first of the top row. Its corner 2 lies at (1/4, 1)
    // of patch 0, the same point as (1/4, 0) of patch 2. Patch 0 runs that edge from 4 to 3 and
    // patch 2 from 3 to 4, so equal indices also show that the direction is taken into account.
    const unsigned int d = 4 * (per_patch * 0 + (s - 2) * (s - 1));  // patch 0, last row, column 0
    EXPECT_EQ(map_indices[c + 1], map_indices[d + 2]);
}

TEST(TessellationMeshMaps, UntessellatedUvPatchAndMissingMaps)
{
    const Cage cage = grid2_positions();
    std::vector<unsigned int> indices = cage.indices;
    // Entry 13 is corner 1 of quad 3, since 4 * 3 + 1 = 13. One missing corner is enough to leave
    // the whole patch out of the map.
    indices[13] = NONE;  // quad 3 loses a uv value
    Mapped m(cage, 2, {uv_map("st", planar_uvs(cage), indices)}, {});
    const unsigned int per_patch = m.built.base.get_patch_primitive_count();
    CoreArray<F3> values;
    CoreArray<unsigned int> map_indices;
    ASSERT_TRUE(m.maps.get_uv_map_data(0, values, map_indices));
    // The index array keeps four entries for every primitive even where a patch is unmapped, so
    // primitive numbers can still be used to address it.
    ASSERT_EQ(map_indices.get_count(), 4 * m.built.base.get_primitive_count());
    for (unsigned int q = 0; q < per_patch; ++q) {
        const unsigned int primitive = 3 * per_patch + q;
        EXPECT_FALSE(m.maps.is_primitive_uv_mapped(primitive, 0));
        // Patch 0 is the control: a gap in one patch must not unmap another.
        EXPECT_TRUE(m.maps.is_primitive_uv_mapped(q, 0));
        for (unsigned int k = 0; k < 4; ++k) EXPECT_EQ(map_indices[4 * primitive + k], NONE);
        // The start values differ from zero and from each other, so that a write can be told from
        // an untouched argument. An unmapped fragment sets the uvw to zero but leaves both
        // derivatives as the caller passed them.
        D3 uvw(7.0, 7.0, 7.0), du(1.0, 2.0, 3.0), dv(4.0, 5.0, 6.0);
        m.maps.compute_fragment_uvw(NO_SHADER, fragment(primitive, 0.3, 0.6), 0, uvw, du, dv);
        EXPECT_EQ(uvw, D3(0.0, 0.0, 0.0));
        EXPECT_EQ(du, D3(1.0, 2.0, 3.0));
        EXPECT_EQ(dv, D3(4.0, 5.0, 6.0));
        m.maps.compute_edge_uvw(NO_SHADER, primitive, 1, 0, 0.5, uvw);
        EXPECT_EQ(uvw, D3(0.0, 0.0, 0.0));
    }
    // The cage has four patches, so this is the first number after the last primitive. The query
    // has to answer false for it.
    EXPECT_FALSE(m.maps.is_primitive_uv_mapped(4 * per_patch, 0));  // past the patches

    // No uv maps, and maps past the counts.
    Mapped none(cage, 2, {}, {});
    EXPECT_EQ(none.maps.get_uv_map_count(), 0u);
    EXPECT_EQ(none.maps.get_color_map_count(), 0u);
    // A step of 5 does not divide the 16 quads of a patch, so the samples fall on different rows
    // and columns in each patch.
    for (unsigned int primitive = 0; primitive < none.built.base.get_primitive_count(); primitive += 5)
        EXPECT_FALSE(none.maps.is_primitive_uv_mapped(primitive, 0));
    EXPECT_EQ(none.maps.get_uv_map_name(0), CoreString());
    EXPECT_EQ(none.maps.get_color_map_name(3), CoreString());
    EXPECT_FALSE(none.maps.get_uv_map_data(0, values, map_indices));
    CoreArray<C4> colors;
    EXPECT_FALSE(none.maps.get_color_map_data(0, colors, map_indices));
    // Starting from 7 shows that the zero is written and not simply left over. The colour below
    // starts from 1 for the same reason.
    D3 uvw(7.0, 7.0, 7.0), du, dv;
    none.maps.compute_fragment_uvw(NO_SHADER, fragment(0, 0.3, 0.6), 0, uvw, du, dv);
    EXPECT_EQ(uvw, D3(0.0, 0.0, 0.0));
    F4 color(1.0f, 1.0f, 1.0f, 1.0f);
    none.maps.compute_fragment_color(NO_SHADER, fragment(0, 0.3, 0.6), 2, color);
    EXPECT_EQ(color, F4(0.0f, 0.0f, 0.0f, 0.0f));
    // Maps that were never set answer empty.
    TessellationMeshMaps empty;
    EXPECT_EQ(empty.get_base_mesh(), nullptr);
    EXPECT_EQ(empty.get_primitive_count(), 0u);
    EXPECT_FALSE(empty.is_primitive_uv_mapped(0, 0));
}

TEST(TessellationMeshMaps, DiagonalAndDerivativesTable)
{
    const Cage cage = grid2_positions();
    Mapped m(cage, 2, {uv_map("st", planar_uvs(cage), cage.indices)}, {});
    CoreArray<F3> values;
    CoreArray<unsigned int> map_indices;
    ASSERT_TRUE(m.maps.get_uv_map_data(0, values, map_indices));
    // Primitive 5 is row 1, column 1 of patch 0, whose four corners are all interior samples of
    // the patch.
    const unsigned int primitive = 5;
    D3 corner[4];
    for (unsigned int k = 0; k < 4; ++k) {
        const F3& v = values[map_indices[4 * primitive + k]];
        corner[k] = D3(v.x, v.y, v.z);
    }
    // The quad is split along the diagonal from corner 0 to corner 2. Where u > v the triangle 0,
    // 1, 2 answers, otherwise 0, 2, 3, so points on the diagonal take their derivatives from the
    // second one. For (0.75, 0.25) the weights are 1 - u = 0.25, u - v = 0.5 and v = 0.25. The
    // derivatives are plain corner differences over one quad, not scaled to the patch.
    struct Case {
        double u, v;
        D3 expected;
        D3 du, dv;
    } cases[] = {
        {0.0, 0.0, corner[0], corner[2] - corner[3], corner[3] - corner[0]},
        {1.0, 1.0, corner[2], corner[2] - corner[3], corner[3] - corner[0]},
        {0.5, 0.5, corner[0] * 0.5 + corner[2] * 0.5, corner[2] - corner[3], corner[3] - corner[0]},
        {1.0, 0.0, corner[1], corner[1] - corner[0], corner[2] - corner[1]},
        {0.0, 1.0, corner[3], corner[2] - corner[3], corner[3] - corner[0]},
        {0.75, 0.25, corner[0] * 0.25 + corner[1] * 0.5 + corner[2] * 0.25, corner[1] - corner[0],
         corner[2] - corner[1]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "u " << c.u << " v " << c.v);
        D3 uvw, du, dv;
        m.maps.compute_fragment_uvw(NO_SHADER, fragment(primitive, c.u, c.v), 0, uvw, du, dv);
        expect_near(uvw, c.expected, 1e-12);
        expect_near(du, c.du, 1e-7);
        expect_near(dv, c.dv, 1e-7);
    }
    // Edge k runs from corner k to corner k + 1.
    for (unsigned int k = 0; k < 4; ++k) {
        D3 uvw;
        m.maps.compute_edge_uvw(NO_SHADER, primitive, k, 0, 0.25, uvw);
        // The mask wraps the last edge, so edge 3 runs from corner 3 back to corner 0.
        expect_near(uvw, corner[k] * 0.75 + corner[(k + 1) & 3u] * 0.25, 1e-12);
    }
}

TEST(TessellationMeshMaps, UvsAtGridPointsMatchSubdivisionMaps)
{
    const Cage cage = sds_cages::regular_grid(3, true);
    std::vector<F3> uvs;
    // The squared y term keeps the uvs from being an affine function of the positions, so the
    // patches are curved in uv and a wrong weight would show.
    for (const F3& p : cage.positions) uvs.push_back(F3(p.x * 0.3f + 0.1f * p.y * p.y, p.y * 0.5f, p.z));
    for (unsigned int level : {2u, 3u}) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        Mapped m(cage, level, {uv_map("st", uvs, cage.indices)}, {});
        const unsigned int s = m.built.base.get_sample_count();
        const unsigned int per_patch = m.built.base.get_patch_primitive_count();
        const double corner_uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        unsigned int compared = 0;
        for (unsigned int p = 0; p < m.built.base.get_patch_count(); ++p)
            for (unsigned int q = 0; q < per_patch; ++q) {
                ASSERT_TRUE(m.maps.is_primitive_uv_mapped(p * per_patch + q, 0));
                // Recovers the quad's place in its patch. With s = 5, q = 6 gives row 1 and column
                // 2.
                const unsigned int row = q / (s - 1), col = q % (s - 1);
                for (unsigned int k = 0; k < 4; ++k) {
                    const double u = corner_uv[k][0], v = corner_uv[k][1];
                    D3 ours, du, dv, theirs, tdu, tdv;
                    m.maps.compute_fragment_uvw(NO_SHADER, fragment(p * per_patch + q, u, v), 0, ours, du, dv);
                    // Maps a quad corner to patch coordinates: row 1, column 2 and corner 2 give
                    // (3/4, 2/4). Only corners are compared, because between them the tessellation
                    // interpolates linearly and may leave the curved source.
                    const double pu = (col + u) / double(s - 1), pv = (row + v) / double(s - 1);
                    m.source.compute_fragment_uvw(NO_SHADER, fragment(p, pu, pv), 0, theirs, tdu, tdv);
                    expect_near(ours, theirs, 1e-6);
                    // Two zeros would agree without proving anything, so the far corner of each
                    // quad must also have a value.
                    if (k == 2) {
                        EXPECT_GT(std::fabs(ours.x) + std::fabs(ours.y), 0.0);
                    }
                    ++compared;
                }
            }
        EXPECT_GT(compared, 0u);
    }
}

TEST(TessellationMeshMaps, ColorsTable)
{
    const Cage cage = grid2_positions();
    std::vector<C4> per_vertex;
    for (unsigned int i = 0; i < 9; ++i) per_vertex.push_back(C4((unsigned char)(i * 25), 255, 0, 255));
    // Own indices: quad 0 spreads 0, 100, 200, 50 over its corners; quad 3
    // has a missing colour and one past the colours.
    const std::vector<C4> own = {C4(0, 255, 10, 255), C4(100, 255, 10, 255), C4(200, 255, 10, 255),
                                 C4(50, 255, 10, 255)};
    // Sixteen entries, four per quad. The NONE at the start of the last group leaves quad 3
    // without a colour at its corner 0.
    const std::vector<unsigned int> own_indices = {0, 1, 2, 3, 1, 1, 2, 2, 3, 2, 2, 3, NONE, 0, 1, 2};
    // Fewer colours than the mesh's vertices.
    const std::vector<C4> short_colors = {C4(9, 9, 9, 9), C4(9, 9, 9, 9)};
    for (unsigned int level : {1u, 2u, 3u}) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        Mapped m(cage, level, {},
                 {color_map("vertex", per_vertex, {}), color_map("own", own, own_indices),
                  color_map("short", short_colors, {})});
        ASSERT_EQ(m.maps.get_color_map_count(), 3u);
        EXPECT_EQ(m.maps.get_color_map_name(1), CoreString("own"));
        const TessellationMeshBase& base = m.built.base;
        // Indexless maps share the base's topology and count.
        EXPECT_EQ(MProbe::color(m.maps, 0).topology, &Probe::topology(base));
        EXPECT_EQ(MProbe::color(m.maps, 0).colors.get_count(), base.get_vertex_count());
        EXPECT_NE(MProbe::color(m.maps, 1).topology, &Probe::topology(base));
        CoreArray<C4> values;
        CoreArray<unsigned int> indices;
        ASSERT_TRUE(m.maps.get_color_map_data(0, values, indices));
        // 255 at every corner stays 255 everywhere.
        for (const C4& c : values) {
            // Bytes are stored by truncation, so weights that summed to slightly less than one
            // would turn 255 into 254.
            EXPECT_EQ(c.y, 255);
            EXPECT_EQ(c.w, 255);
        }
        const unsigned int per_patch = base.get_patch_primitive_count();
        const unsigned int s = base.get_sample_count();
        if (s == 3) {
            // The centre of quad 0: (0 + 50) / 2 and (100 + 200) / 2 at 1/2.
            ASSERT_TRUE(m.maps.get_color_map_data(1, values, indices));
            // The average of 25 and 150 is 87.5, which truncates to 87. Corner 2 of primitive 0 is
            // the patch centre because each side has only two quads.
            EXPECT_EQ(values[indices[4 * 0 + 2]].x, 87);
            EXPECT_EQ(values[indices[4 * 0 + 1]].x, 50);  // edge 0 midpoint
        }
        // Quad 3 of the own map is untessellated.
        F4 color(1.0f, 1.0f, 1.0f, 1.0f);
        // The first primitive of quad 3, whose corner 0 is the NONE entry.
        m.maps.compute_fragment_color(NO_SHADER, fragment(3 * per_patch, 0.5, 0.25), 1, color);
        EXPECT_EQ(color, F4(0.0f, 0.0f, 0.0f, 0.0f));
        // Corner 0 of quad 0: colour 0 of the own map.
        m.maps.compute_fragment_color(NO_SHADER, fragment(0, 0.0, 0.0), 1, color);
        EXPECT_FLOAT_EQ(color.y, 1.0f);
        // Bytes become floats by division by 255, so the stored 10 reads as 10 / 255 and the 255
        // above as exactly one.
        EXPECT_NEAR(color.z, 10.0f / 255.0f, 1e-6f);
        // Vertices past the short map's colours read as (0, 0, 0, 0).
        ASSERT_TRUE(m.maps.get_color_map_data(2, values, indices));
        EXPECT_EQ(values[0], C4(9, 9, 9, 9));
        // Only vertices 0 and 1 have a colour in this map, so vertex 8 must not read past the two
        // entries.
        EXPECT_EQ(values[8], C4(0, 0, 0, 0));
        if (s == 2) {
            EXPECT_EQ(values.get_count(), 9u);  // corners only
        }
    }
}

TEST(TessellationMeshMaps, SampleCountTwoHoldsCornersOnly)
{
    // A triangle has a base tessellation level: level 1 gives S = 2.
    Cage cage = cage_of(3, {{0, 1, 2}});
    cage.positions = {F3(0, 0, 0), F3(1, 0, 0), F3(0, 1, 0)};
    const std::vector<F3> uvs = {F3(0, 0, 0), F3(1, 0, 0), F3(0, 1, 0)};
    Mapped m(cage, 1, {uv_map("st", uvs, {0, 1, 2})},
             {color_map("c", {C4(1, 2, 3, 4), C4(5, 6, 7, 8), C4(9, 9, 9, 9)}, {})});
    ASSERT_EQ(m.built.base.get_sample_count(), 2u);
    // With two samples per side there are none between the ends of an edge and none inside a
    // patch, so each array ends where the edge samples would begin.
    const unsigned int corners = MProbe::uv_topology(m.maps, 0).edge_vertices_offset;
    EXPECT_EQ(MProbe::uvs(m.maps, 0).get_count(), corners);
    EXPECT_EQ(MProbe::color(m.maps, 0).colors.get_count(), m.built.base.get_vertex_count());
    EXPECT_EQ(m.built.base.get_vertex_count(), m.built.base.get_edge_vertices_offset());
}

TEST(TessellationMeshMaps, CopiesOwnTheirTopologies)
{
    const Cage cage = grid2_positions();
    const std::vector<C4> own = {C4(0, 0, 0, 0), C4(100, 0, 0, 0), C4(200, 0, 0, 0), C4(50, 0, 0, 0)};
    // Map 0 has indices and owns a topology, map 1 has none and refers to the base's. Copying has
    // to treat the two differently.
    auto original = std::make_unique<Mapped>(
        cage, 2, std::vector<GeometryUvMap>{uv_map("st", planar_uvs(cage), cage.indices)},
        std::vector<GeometryColorMap>{color_map("own", own, {0, 1, 2, 3, 1, 1, 2, 2, 3, 2, 2, 3, 0, 0, 1, 2}),
                                      color_map("vertex", std::vector<C4>(9, C4(7, 7, 7, 7)), {})});
    TessellationMeshMaps copy(original->maps);
    TessellationMeshMaps assigned;
    assigned = original->maps;
    for (const TessellationMeshMaps* maps : {&copy, &assigned}) {
        // The owned topology must be duplicated, while the shared pointer is carried over because
        // the base outlives both.
        EXPECT_NE(MProbe::color(*maps, 0).topology, MProbe::color(original->maps, 0).topology);
        EXPECT_EQ(MProbe::color(*maps, 1).topology, MProbe::color(original->maps, 1).topology);
        EXPECT_GT(maps->get_memory_size(), sizeof(TessellationMeshMaps));
    }
    CoreArray<C4> expected, values;
    CoreArray<unsigned int> expected_indices, indices;
    ASSERT_TRUE(original->maps.get_color_map_data(0, expected, expected_indices));
    // The copy's own topology outlives the original maps (the base stays).
    TessellationMeshMaps moved_out(original->maps);
    // Replacing the maps drops the original's topology while the Mapped object, and with it the
    // base, stays alive. A copy that still pointed at the old topology would now read freed
    // memory.
    original->maps = TessellationMeshMaps();
    ASSERT_TRUE(moved_out.get_color_map_data(0, values, indices));
    EXPECT_EQ(indices.get_count(), expected_indices.get_count());
    for (unsigned int i = 0; i < indices.get_count(); ++i) EXPECT_EQ(indices[i], expected_indices[i]);
    EXPECT_EQ(TessellationMeshMaps::class_info().get_name(), CoreString("TessellationMeshMaps"));
}

}  // namespace
