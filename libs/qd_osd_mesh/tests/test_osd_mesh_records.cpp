// The input records: code tables, invalid uv faces and copies.
#include "osd_fixture.h"

using namespace osd_fixture;

// Each code is set on an otherwise unchanged cube, so a wrong result points at the translation and
// not at the shape of the cage.
TEST(OsdMeshRecords, CodesAreTranslated)
{
    struct Case {
        uint32_t boundary_code, creases_code;
        VtxBoundaryInterpolation boundary;
        CreasingMethod creases;
    };
    // The last row uses codes that no other row knows. They fall back to edge-only boundaries and
    // uniform creases, the same result as code 0, instead of being refused.
    const Case cases[] = {
        {0, 0, VTX_BOUNDARY_EDGE_ONLY, CREASING_UNIFORM},
        {1, 1, VTX_BOUNDARY_EDGE_AND_CORNER, CREASING_CHAIKIN},
        {2, 2, VTX_BOUNDARY_NONE, CREASING_UNIFORM},
        {7, 9, VTX_BOUNDARY_EDGE_ONLY, CREASING_UNIFORM},
    };
    for (const Case& c : cases) {
        Cage cage = cube();
        cage.boundary_code = c.boundary_code;
        cage.creases_code = c.creases_code;
        Records records(cage);
        EXPECT_EQ(records.topology.get_boundary_interpolation(), c.boundary) << c.boundary_code;
        EXPECT_EQ(records.topology.get_creases_mode(), c.creases) << c.creases_code;
    }
    // Pairs of input code and expected enum value. 1, 3 and 5 pass through unchanged, while 6 and
    // 0xFFFFFFFF lie past the range and become 0.
    const uint32_t interpolation[][2] = {{0, 0}, {1, 1}, {3, 3}, {5, 5}, {6, 0}, {0xFFFFFFFFu, 0}};
    for (const auto& c : interpolation) {
        Cage cage = cube();
        cage.interpolation_code = c[0];
        EXPECT_EQ(uint32_t(Records(cage).maps.get_property_interpolation()), c[1]) << c[0];
    }
    // A default-constructed topology is not the same as one built from code 0: it reports no
    // boundary interpolation, where code 0 gives edge-only.
    const OsdMeshTopology fresh;
    EXPECT_EQ(fresh.get_boundary_interpolation(), VTX_BOUNDARY_NONE);
    EXPECT_EQ(fresh.get_shading_groups_name(), nullptr);
}

TEST(OsdMeshRecords, InvalidUvFaces)
{
    Cage cage = grid(3, 2);  // six quads
    std::vector<F3> values(12, F3(0.5f, 0.5f, 0.0f));
    std::vector<unsigned int> plain(24);
    // The indices run 0 to 11 twice, so each of the 24 corners stays within the 12 values and this
    // map is valid throughout.
    for (unsigned int i = 0; i < 24; ++i) plain[i] = i % 12;
    std::vector<unsigned int> missing = plain, past = plain;
    missing[4 * 4 + 2] = 0xFFFFFFFFu;  // third index of polygon 4
    past[4 * 1 + 0] = 12;              // one past the values of polygon 1
    // The "short" map has 5 indices where the six quads need 24. The "none" map has no indices,
    // which is a case of its own and not a short list.
    cage.uv_maps = {uv_map("plain", values, plain), uv_map("missing", values, missing), uv_map("past", values, past),
                    uv_map("short", values, std::vector<unsigned int>(5, 0)), uv_map("none", values, {})};
    const Records records(cage);
    const CoreVector<CoreVector<bool>>& invalid = records.maps.get_invalid_uv_faces();
    ASSERT_EQ(invalid.get_count(), 5u);
    // A map without a bad face stores an empty list, not six false flags, so a reader must check
    // the count before indexing by polygon.
    EXPECT_EQ(invalid[0].get_count(), 0u);
    const std::vector<bool> expected[] = {{false, false, false, false, true, false},
                                          {false, true, false, false, false, false},
                                          {true, true, true, true, true, true}};
    // The offset of 1 skips the "plain" map. For "short" even polygon 0 is flagged, although its
    // four indices are present: a wrong index count condemns the whole map.
    for (int m = 0; m < 3; ++m) {
        ASSERT_EQ(invalid[m + 1].get_count(), 6u) << m;
        for (unsigned int p = 0; p < 6; ++p) EXPECT_EQ(invalid[m + 1][p], expected[m][p]) << m << " " << p;
    }
    // A map without indices is judged against the vertices at refinement.
    EXPECT_EQ(invalid[4].get_count(), 0u);
}

TEST(OsdMeshRecords, CopiesKeepEveryMember)
{
    Cage cage = cube();
    cage.groups = {0, 1, 2, 0, 1, 2};
    cage.names = {CoreString("a"), CoreString("b"), CoreString("c")};
    cage.boundary_code = 1;
    cage.creases_code = 1;
    cage.interpolation_code = 4;
    std::vector<unsigned int> indices(24, 0);
    // Corner 7 belongs to polygon 7 / 4 = 1, so the copied flags must read true at 1 and false at
    // 0.
    indices[7] = 0xFFFFFFFFu;
    cage.uv_maps = {uv_map("uv", {F3(0.0f)}, indices)};
    Records records(cage);

    const OsdMeshTopology topology(records.topology);
    EXPECT_EQ(vec(topology.get_shading_groups()), vec(records.topology.get_shading_groups()));
    // The names are held by address, so a copy points at the same array as its source, and that
    // array must outlive both.
    EXPECT_EQ(topology.get_shading_groups_name(), &records.names);
    EXPECT_EQ(topology.get_boundary_interpolation(), VTX_BOUNDARY_EDGE_AND_CORNER);
    EXPECT_EQ(topology.get_creases_mode(), CREASING_CHAIKIN);
    EXPECT_EQ(vec(topology.get_polygon_vertex_indices()), vec(records.topology.get_polygon_vertex_indices()));
    // Assignment is checked apart from the copy constructor, since a member can be forgotten in
    // one of them alone.
    OsdMeshTopology assigned;
    assigned = records.topology;
    EXPECT_EQ(assigned.get_shading_groups_name(), &records.names);

    OsdMeshMaps maps(records.maps);
    EXPECT_EQ(maps.get_property_interpolation(), FVAR_LINEAR_BOUNDARIES);
    ASSERT_EQ(maps.get_invalid_uv_faces().get_count(), 1u);
    ASSERT_EQ(maps.get_invalid_uv_faces()[0].get_count(), 6u);
    EXPECT_TRUE(maps.get_invalid_uv_faces()[0][1]);
    EXPECT_FALSE(maps.get_invalid_uv_faces()[0][0]);
    EXPECT_EQ(maps.get_uv_maps()[0].m_name, CoreString("uv"));

    const OsdMeshGeometry geometry(records.geometry);
    EXPECT_EQ(geometry.get_vertices().get_count(), 8u);
    EXPECT_EQ(geometry.get_vertices()[7], F3(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(geometry.get_velocities().get_count(), 0u);
    EXPECT_EQ(OsdMeshGeometry().get_point_cloud().get_point_count(), 0u);
}

TEST(OsdMeshRecords, ClassesAreRegisteredAtLoad)
{
    for (const char* name : {"OsdMeshTopology", "OsdMeshGeometry", "OsdMeshMaps", "OsdMesh"})
        EXPECT_NE(CoreClassInfo::get_class(CoreString(name)), nullptr) << name;
    // The class info obtained through an instance must be the very object that the static accessor
    // returns, hence the comparison of addresses.
    EXPECT_EQ(&OsdMesh().get_class_info(), &OsdMesh::class_info());
    EXPECT_EQ(OsdMesh::class_info().get_base(), &GeometryObject::class_info());
    EXPECT_EQ(OsdMeshMaps::class_info().get_base(), &ResourceData::class_info());
}
