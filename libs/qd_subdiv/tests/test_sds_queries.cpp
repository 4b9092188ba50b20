// The read-only queries of the base mesh and the maps, and their copy
// assignments.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sds_maps_support.h"

using namespace sds_test;

namespace {

// Two quads side by side: quad 0 edge 1 and quad 1 edge 3 are shared.
Cage two_quads()
{
    // Vertices 1 and 4 belong to both quads. Quad 0 runs from 1 to 4 and quad 1 from 4 to 1,
    // opposite directions along the shared edge, as two consistently wound neighbours do.
    return cage_of(6, {{0, 1, 4, 3}, {1, 2, 5, 4}});
}

}  // namespace

// Border, crease and sharp edges: the import marks borders as creases, so
// the border without a crease mark and the visible bits are set by hand.
TEST(SdsMeshQueries, EdgeTests)
{
    SdsMeshBase mesh;
    set(mesh, two_quads());
    // One byte describes one quad: bit e is the crease mark of edge e and bit 4 + e its
    // visibility, so 0x5C is 0101 for visible and 1100 for crease. It has to be written after
    // set(), which fills in the imported flags.
    Probe::edge_flags(mesh)[0] = 0x5C;  // edges 2, 3 creases; 0 and 1 not; 4 + {0, 2} visible
    SdsMeshBase cube_mesh;
    set(cube_mesh, cube());
    Cage flipped = cube();
    // Swapping the second and fourth corner turns a, b, c, d into a, d, c, b. This reverses the
    // winding of quad 0 while it keeps the same four vertices.
    std::swap(flipped.indices[1], flipped.indices[3]);
    SdsMeshBase flipped_mesh;
    set(flipped_mesh, flipped);  // quad 0's edges become creases between two quads

    struct Case {
        const char* name;
        // A reference, so the meshes above must outlive the table.
        const SdsMeshBase& mesh;
        // Counted over the whole mesh as 4 * quad + edge: 7 is edge 3 of quad 1.
        unsigned int edge;
        bool border, crease, sharp;
    };
    // An edge is sharp when it is a border or a crease. The first row has just the border and the
    // fifth just the crease, so neither test can stand in for the other.
    const std::vector<Case> cases = {
        {"border without crease mark", mesh, 0, true, false, true},
        {"shared smooth edge", mesh, 1, false, false, false},
        {"border crease", mesh, 2, true, true, true},
        {"other side of the shared edge", mesh, 7, false, false, false},
        {"crease between two quads", flipped_mesh, 1, false, true, true},
        {"interior smooth edge", cube_mesh, 5, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.mesh.is_edge_border(c.edge), c.border);
        EXPECT_EQ(c.mesh.is_edge_crease(c.edge), c.crease);
        EXPECT_EQ(c.mesh.is_edge_sharp(c.edge), c.sharp);
    }

    // The low and the high four bits of 0x5C, read from edge 0 upward.
    const std::vector<bool> crease = {false, false, true, true}, visible = {true, false, true, false};
    for (unsigned int e = 0; e < 4; ++e) {
        EXPECT_EQ(mesh.is_primitive_edge_crease(0, e), crease[e]) << e;
        EXPECT_EQ(mesh.is_primitive_edge_visible(0, e), visible[e]) << e;
    }
    // Edge 4 is none of the quad's, whatever the flags (here all set).
    Probe::edge_flags(mesh)[1] = 0xFF;
    // Bit 4 of the byte is the visibility of edge 0. With it set, a crease test that shifted by
    // the edge number without checking the range would answer true here.
    EXPECT_FALSE(mesh.is_primitive_edge_crease(1, 4));
    EXPECT_FALSE(mesh.is_primitive_edge_visible(1, 4));
    // Edge 3 is the last valid one, so the range check must still let it through.
    EXPECT_TRUE(mesh.is_primitive_edge_crease(1, 3));
}

TEST(SdsMeshQueries, QuadsAndShadingGroups)
{
    Cage cage = two_quads();
    // The groups run opposite to the quads, so returning the quad number in place of its group
    // would fail.
    cage.groups = {1, 0};
    SdsMeshBase mesh;
    set(mesh, cage, {CoreString("a"), CoreString("b")});
    EXPECT_EQ(mesh.get_primitive_count(), 2u);
    EXPECT_EQ(items(mesh.get_quad_indices()), cage.indices);
    // The overload with a quad number points at that quad's four indices inside the flat array,
    // here starting at element 4.
    EXPECT_EQ(std::vector<unsigned int>(mesh.get_quad_indices(1), mesh.get_quad_indices(1) + 4),
              (std::vector<unsigned int>{1, 2, 5, 4}));
    EXPECT_EQ(mesh.get_primitive_shading_group_index(0), 1u);
    EXPECT_EQ(mesh.get_primitive_shading_group_index(1), 0u);
    EXPECT_EQ(items(mesh.get_shading_group_names()), (std::vector<CoreString>{CoreString("a"), CoreString("b")}));
    // A cage made purely of quads has no subdivision step. The mixed cage in the next test does
    // have one.
    EXPECT_FALSE(mesh.get_base_tessellation_level());

    // A mesh that was never set must still answer with zero quads.
    SdsMeshBase empty;
    EXPECT_EQ(empty.get_primitive_count(), 0u);
}

// Samples along a patch edge by level, without and with the subdivision
// step; levels past 15 count as 15.
TEST(SdsMeshQueries, TessellationSampleCount)
{
    // The same levels are asked of a mesh without the subdivision step and one with it. The
    // triangle in the second cage is what calls for the step.
    SdsMeshBase quads, subdivided;
    set(quads, two_quads());
    set(subdivided, cage_of(5, {{0, 1, 2}, {0, 2, 3, 4}}));
    ASSERT_TRUE(subdivided.get_base_tessellation_level());
    struct Case {
        unsigned int level, plain, with_step;
    };
    // A plain mesh has 2^level + 1 samples, with level 0 counted as 1: level 3 gives 9. The
    // subdivision step already halves the edges once, so one level is taken off: level 3 gives 2^2
    // + 1 = 5. The limit of 15 applies after that subtraction, which is why level 16 still reaches
    // 32769 with the step while 15 gives 16385. The huge levels would shift past the width of an
    // unsigned int without the limit.
    const std::vector<Case> cases = {{0, 3, 2},           {1, 3, 2},           {2, 5, 3},
                                     {3, 9, 5},           {15, 32769, 16385},  {16, 32769, 32769},
                                     {32, 32769, 32769},  {0xFFFFFFFFu, 32769, 32769}};
    for (const Case& c : cases) {
        EXPECT_EQ(quads.get_tessellation_sample_count(c.level), c.plain) << c.level;
        EXPECT_EQ(subdivided.get_tessellation_sample_count(c.level), c.with_step) << c.level;
    }
}

// An assigned copy keeps its own subdivision topology and arrays after its
// source is gone; assigning over a subdivided mesh with a plain one drops
// the topology; self-assignment keeps every buffer.
TEST(SdsMeshQueries, BaseAssignment)
{
    const Cage cage = cage_of(5, {{0, 1, 2}, {0, 2, 3, 4}});
    // Held by pointer so that the source can be destroyed while the copy is still in use.
    std::unique_ptr<SdsMeshBase> source(new SdsMeshBase());
    set(*source, cage);
    // Snapshots taken before the assignment, since the source no longer exists when the copy is
    // compared with them.
    const std::vector<unsigned int> quads = items(Probe::quad_indices(*source));
    const std::vector<unsigned int> polygons = items(Probe::subdivision(*source)->m_quad_polygons);
    const std::vector<unsigned char> flags = items(Probe::edges(*source).m_edge_flags);
    const std::vector<unsigned int> opposite = items(Probe::edges(*source).m_opposite_edges);

    SdsMeshBase copy;
    set(copy, two_quads());
    // The target already holds another mesh, so the assignment has to replace old contents and not
    // merely fill an empty object.
    copy = *source;
    ASSERT_NE(Probe::subdivision(copy), nullptr);
    // Different addresses show a deep copy. A shared topology or index buffer would be left
    // dangling by the reset below.
    EXPECT_NE(Probe::subdivision(copy), Probe::subdivision(*source));
    EXPECT_NE(Probe::quad_indices(copy).get_data(), Probe::quad_indices(*source).get_data());
    source.reset();
    EXPECT_EQ(items(Probe::quad_indices(copy)), quads);
    EXPECT_EQ(items(Probe::subdivision(copy)->m_quad_polygons), polygons);
    EXPECT_EQ(items(Probe::edges(copy).m_edge_flags), flags);
    EXPECT_EQ(items(Probe::edges(copy).m_opposite_edges), opposite);
    // 5 is the count with the subdivision step; a plain mesh would give 9 at level 3. The copy
    // therefore answers from the topology it now owns.
    EXPECT_EQ(copy.get_tessellation_sample_count(3), 5u);

    const unsigned int* data = Probe::quad_indices(copy).get_data();
    const SdsMeshBase::SubdivisionTopology* topology = Probe::subdivision(copy);
    SdsMeshBase& alias = copy;
    // Assignment through a reference to the same object. Freeing the old buffers before copying
    // would read released memory, and reallocating them would change the addresses compared below.
    copy = alias;
    EXPECT_EQ(Probe::quad_indices(copy).get_data(), data);
    EXPECT_EQ(Probe::subdivision(copy), topology);
    EXPECT_EQ(items(Probe::quad_indices(copy)), quads);

    SdsMeshBase plain;
    set(plain, two_quads());
    // The opposite direction: a topology left behind would make the plain quads count as
    // subdivided.
    copy = plain;
    EXPECT_EQ(Probe::subdivision(copy), nullptr);
    EXPECT_EQ(copy.get_primitive_count(), 2u);
}

// Names, indices and copies of the values, and the uv controls, which
// are the map's own patch controls.
TEST(SdsMeshQueries, MapQueries)
{
    const SeamGrid g;
    // The grid has 9 quads and so 36 corner indices. The second uv map has neither values nor
    // indices, which covers the empty case next to a filled one.
    const MappedCage m(g.cage, {g.map(), uv_map({}, {}, "empty")},
                       {color_map({C4(1, 2, 3, 4), C4(5, 6, 7, 8)}, std::vector<unsigned int>(36, 1), "tint")}, 2);
    ASSERT_EQ(m.maps.get_uv_map_count(), 2u);
    EXPECT_EQ(m.maps.get_uv_map_name(0), CoreString("uv"));
    EXPECT_EQ(m.maps.get_uv_map_name(1), CoreString("empty"));
    // Indices are handed out by reference to the map's own array, so the addresses are compared.
    // The values come back as a new array owned by the caller.
    EXPECT_EQ(&m.maps.get_uv_map_indices(0), &m.uv(0).m_indices);
    const std::unique_ptr<CoreArray<F3>> values = m.maps.get_uv_map_vertices(0);
    EXPECT_NE(values->get_data(), m.uv(0).m_vertices.get_data());
    EXPECT_EQ(items(*values), items(m.uv(0).m_vertices));
    EXPECT_EQ(m.maps.get_uv_map_vertices(1)->get_count(), 0u);
    // An empty map still yields an array object, with a count of zero and a null data pointer.
    EXPECT_EQ(m.maps.get_uv_map_vertices(1)->get_data(), nullptr);
    const auto all_uvs = m.maps.get_uv_maps();
    ASSERT_EQ(all_uvs->get_count(), 2u);
    EXPECT_EQ(items((*all_uvs)[0]), items(m.uv(0).m_vertices));
    EXPECT_EQ((*all_uvs)[1].get_count(), 0u);

    ASSERT_EQ(m.maps.get_color_map_count(), 1u);
    EXPECT_EQ(m.maps.get_color_map_name(0), CoreString("tint"));
    EXPECT_EQ(&m.maps.get_color_map_indices(0), &m.color(0).m_indices);
    EXPECT_EQ(items(*m.maps.get_color_map_colors(0)), items(m.color(0).m_colors));
    const auto all_colors = m.maps.get_color_maps();
    ASSERT_EQ(all_colors->get_count(), 1u);
    EXPECT_EQ(items((*all_colors)[0]), items(m.color(0).m_colors));

    for (unsigned int q = 0; q < 9; ++q) {
        // The caller provides room for the 16 control points of one patch; the call writes into
        // that buffer.
        std::vector<F3> controls(16);
        m.maps.get_bezier_controls(q, 0, controls.data());
        EXPECT_EQ(controls, controls_of(m.uv(0), q)) << q;
    }

    // Maps that were never set return empty arrays and not null pointers, so callers can read the
    // count without a check.
    SdsMeshMaps none_set;
    EXPECT_EQ(none_set.get_uv_map_count(), 0u);
    EXPECT_EQ(none_set.get_uv_maps()->get_count(), 0u);
    EXPECT_EQ(none_set.get_color_maps()->get_count(), 0u);
}

// Assigned maps own their arrays and keep valid controls after the source
// is gone; self-assignment keeps every buffer.
TEST(SdsMeshQueries, MapsAssignment)
{
    const SeamGrid g;
    std::unique_ptr<MappedCage> source(
        new MappedCage(g.cage, {g.map()}, {color_map({C4(1, 2, 3, 4)}, std::vector<unsigned int>(36, 0))}, 2));
    // Computed while the source exists, because its controls cannot be evaluated after the reset.
    std::vector<std::vector<F3>> expected;
    for (unsigned int q = 0; q < 9; ++q) expected.push_back(controls_of(source->uv(), q));

    // Filled with a different cage and a one-value uv map, so leftovers from the old contents
    // would show up in the comparisons.
    MappedCage other(two_quads(), {uv_map({F3(0, 0, 0)}, {0, 0, 0, 0, 0, 0, 0, 0})}, {}, 0);
    other.maps = source->maps;
    // The base mesh is referred to, not copied: the assigned maps hold the same pointer as the
    // source. They do not own that mesh and must not reach through it once the source is
    // destroyed.
    EXPECT_EQ(MapsProbe::base_mesh(other.maps), &source->mesh);
    EXPECT_EQ(MapsProbe::mode(other.maps), MapsProbe::mode(source->maps));
    EXPECT_NE(MapsProbe::uv_maps(other.maps)[0].m_vertices.get_data(), source->uv().m_vertices.get_data());
    source.reset();
    ASSERT_EQ(other.maps.get_uv_map_count(), 1u);
    for (unsigned int q = 0; q < 9; ++q) {
        std::vector<F3> controls(16);
        // Evaluated after the source is gone, so the controls have to come from arrays that the
        // assigned maps own.
        other.maps.get_bezier_controls(q, 0, controls.data());
        EXPECT_EQ(controls, expected[q]) << q;
    }
    EXPECT_EQ(items(*other.maps.get_color_map_colors(0)), (std::vector<C4>{C4(1, 2, 3, 4)}));

    const F3* values = other.uv().m_vertices.get_data();
    SdsMeshMaps& alias = other.maps;
    other.maps = alias;
    EXPECT_EQ(other.uv().m_vertices.get_data(), values);
    // The patch mesh keeps a raw pointer to the index array of its map. After an assignment it
    // must point at the map's own array; a pointer carried over from the source would dangle.
    EXPECT_EQ(other.uv().m_bezier_mesh.get_vertex_indices(), other.uv().m_indices.get_data());
    for (unsigned int q = 0; q < 9; ++q) EXPECT_EQ(controls_of(other.uv(), q), expected[q]) << q;
}
