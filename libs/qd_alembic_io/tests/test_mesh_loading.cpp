// Polygon and subdivision meshes read with their topology, velocities, UV
// and normal maps, shading groups from face sets, creases and property
// names; broken topology refused.
#include <algorithm>

#include "abc_mesh_test_support.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_appcore/testing/app_test_app.h"
#include "qd_polymesh/poly_mesh.h"

namespace {

using namespace abc_mesh_test;

// Fixture for the polygon and subdivision tests. A test writes a small archive with write, reads
// one object back from it into a Loaded, and compares the arrays with values worked out by hand
// from what was written.
class MeshLoadingTest : public AbcIoTest {
protected:
    // Runs build on the top object of a new archive at a temporary path and returns the list
    // holding just that path. Tests that write several archives in a loop put the case number in
    // the name, so each case reads its own file.
    AbcFileList write(const std::string& name, const std::function<void(Abc::OObject&)>& build)
    {
        const std::string path = temp_path(name);
        write_archive(path, build);
        return files_of({path});
    }
    // Gives the complete text expected when topology or creases are refused, including the
    // trailing newline, since the tests compare whole log messages. The file part comes from the
    // file list itself, so it follows wherever the temporary path lies.
    std::string corrupted(const AbcFileList& files)
    {
        return "The Alembic archive from file(s) '" + text_of(files.to_string()) + "' is corrupted\n";
    }
};

// Compares two meshes through their getters, stage by stage: points, polygons, shading groups,
// primitives, then UV and normal maps. Counts are asserted before the loops that index both meshes
// by the first one's count. A failed ASSERT returns from this helper only, so the calling test
// carries on after it.
void expect_same_mesh(const PolyMesh& a, const PolyMesh& b)
{
    ASSERT_EQ(a.get_vertex_count(), b.get_vertex_count());
    for (unsigned int k = 0; k < a.get_vertex_count(); ++k) {
        const RUzuzVec3<float> pa = a.get_point_cloud()->get_position(k), pb = b.get_point_cloud()->get_position(k);
        EXPECT_EQ(pa.x, pb.x);
        EXPECT_EQ(pa.y, pb.y);
        EXPECT_EQ(pa.z, pb.z);
    }
    // This one pair of arrays is used for counts, indices, groups and map indices in turn. Each
    // pair of getters has to be followed by its comparison before the next pair is called.
    CoreArray<unsigned int> ua, ub;
    a.get_polygon_vertex_count(ua);
    b.get_polygon_vertex_count(ub);
    EXPECT_EQ(to_vector(ua), to_vector(ub));
    a.get_polygon_vertex_indices(ua);
    b.get_polygon_vertex_indices(ub);
    EXPECT_EQ(to_vector(ua), to_vector(ub));
    a.get_polygon_shading_groups(ua);
    b.get_polygon_shading_groups(ub);
    EXPECT_EQ(to_vector(ua), to_vector(ub));
    EXPECT_EQ(to_vector(a.get_shading_group_names()), to_vector(b.get_shading_group_names()));
    ASSERT_EQ(a.get_primitive_count(), b.get_primitive_count());
    for (unsigned int p = 0; p < a.get_primitive_count(); ++p) {
        // A primitive has up to four slots, and the arrays start uninitialised. Only as many
        // entries as the primitive has edges are compared, so a triangle's fourth slot is never
        // looked at.
        unsigned int sa[4], sb[4];
        ASSERT_EQ(a.get_primitive_slots(p, sa), b.get_primitive_slots(p, sb));
        for (unsigned int c = 0; c < a.get_primitive_edge_count(p); ++c) EXPECT_EQ(sa[c], sb[c]);
    }
    ASSERT_EQ(a.get_uv_map_count(), b.get_uv_map_count());
    for (unsigned int m = 0; m < a.get_uv_map_count(); ++m) {
        // Maps are compared by position, so the two meshes must hold them in the same order as
        // well as under the same names.
        EXPECT_EQ(text_of(a.get_uv_map_name(m)), text_of(b.get_uv_map_name(m)));
        CoreArray<RUzuzVec3<float>> va, vb;
        a.get_uv_map_data(m, va, ua);
        b.get_uv_map_data(m, vb, ub);
        EXPECT_EQ(to_vector(va), to_vector(vb));
        EXPECT_EQ(to_vector(ua), to_vector(ub));
    }
    ASSERT_EQ(a.get_normal_map_count(), b.get_normal_map_count());
    for (unsigned int m = 0; m < a.get_normal_map_count(); ++m) {
        EXPECT_EQ(text_of(a.get_normal_map_name(m)), text_of(b.get_normal_map_name(m)));
        CoreArray<RUzuzVec3<float>> va, vb;
        a.get_normal_map_data(m, va, ua);
        b.get_normal_map_data(m, vb, ub);
        EXPECT_EQ(to_vector(va), to_vector(vb));
        EXPECT_EQ(to_vector(ua), to_vector(ub));
    }
}

// Polygons of one to six corners, each size its own way through the
// reversal: the face indices, the indexed UVs' indices and the normals'
// corners (one value each) come back reversed polygon by polygon, as the
// written arrays reversed by hand.
TEST_F(MeshLoadingTest, PolygonsOfEverySizeComeBackReversed)
{
    // Polygons of every size; runs of four triangles (read four at a time)
    // with every other size before, between and after them.
    const std::vector<std::vector<int32_t>> lists = {
        {3, 1, 4, 2, 5, 6, 3, 4},
        {3, 3, 3, 3, 3, 3, 3, 3, 3},
        {4, 3, 3, 3, 3, 5, 3, 3, 3, 3, 3, 3, 3, 2, 3, 3, 3, 3},
        {3, 3, 3, 4, 3, 3, 3, 3, 1, 3, 3, 3},
    };
    // Each list of counts gets an archive of its own, and the trace adds the list's position to
    // any failure message below.
    for (size_t l = 0; l < lists.size(); ++l) {
        SCOPED_TRACE(l);
        const std::vector<int32_t>& counts = lists[l];
        std::vector<int32_t> indices, uv_indices;
        for (const int32_t c : counts)
            for (int32_t k = 0; k < c; ++k) {
                // The steps 5 and 7 share no factor with 9, so nine corners in a row name nine
                // different values. The face indices run 3, 8, 4, 0, 5, 1, 6, 2, 7 and the UV
                // indices 1, 8, 6, 4, 2, 0, 7, 5, 3. No polygon of up to six corners repeats an
                // index, so a wrong order shows, and so does one array read in place of the other.
                indices.push_back(static_cast<int32_t>((indices.size() * 5 + 3) % 9));
                uv_indices.push_back(static_cast<int32_t>((uv_indices.size() * 7 + 1) % 9));
            }
        // What each array reads as: every polygon's run reversed.
        const auto reversed = [&counts](const std::vector<uint32_t>& in) {
            std::vector<unsigned int> out;
            size_t at = 0;
            for (const int32_t c : counts) {
                // The counter is signed because the loop ends when it reaches -1.
                for (int32_t k = c - 1; k >= 0; --k) out.push_back(in[at + size_t(k)]);
                at += size_t(c);
            }
            return out;
        };
        std::vector<uint32_t> corners(indices.size());
        // The normals are written without indices, one value per corner, so a corner's value index
        // is its own position. The expected result is therefore this plain numbering reversed
        // within each polygon.
        for (size_t k = 0; k < corners.size(); ++k) corners[k] = uint32_t(k);
        const AbcFileList files = write("sizes" + std::to_string(l) + ".abc", [&](Abc::OObject& top) {
            std::vector<G::V3f> points;
            // Nine points on a three by three grid, enough for the indices, which are taken modulo
            // 9.
            for (int p = 0; p < 9; ++p) points.push_back(G::V3f{float(p % 3), float(p / 3), 0});
            G::OV2fGeomParam::Sample uvs;
            for (int v = 0; v < 9; ++v) uvs.vals.push_back({float(v), 0});
            uvs.indices.assign(uv_indices.begin(), uv_indices.end());
            uvs.scope = G::kFacevaryingScope;
            G::ON3fGeomParam::Sample normals;
            // The normals are all alike because this test looks at their indices and not at their
            // values.
            normals.vals.assign(indices.size(), {0, 0, 1});
            normals.scope = G::kFacevaryingScope;
            G::OPolyMesh mesh(top, "sizes");
            mesh.getSchema().set(G::OPolyMeshSchema::Sample(points, indices, counts, uvs, normals));
        });
        Loaded mesh;
        // The name has a leading separator here, while other tests pass the bare name of a top
        // object; both forms find the mesh.
        mesh.load(files, "/sizes");
        ASSERT_TRUE(mesh.result);
        EXPECT_EQ(to_vector(mesh.counts), std::vector<unsigned int>(counts.begin(), counts.end()));
        EXPECT_EQ(to_vector(mesh.indices), reversed(std::vector<uint32_t>(indices.begin(), indices.end())));
        ASSERT_EQ(mesh.uv_maps.get_count(), 1u);
        EXPECT_EQ(to_vector(mesh.uv_maps[0].m_indices),
                  reversed(std::vector<uint32_t>(uv_indices.begin(), uv_indices.end())));
        ASSERT_EQ(mesh.normal_maps.get_count(), 1u);
        EXPECT_EQ(to_vector(mesh.normal_maps[0].m_indices), reversed(corners));
    }
}

// A mesh of points and no polygons: its arrays are empty, none of them is
// written through (an empty array has no storage to write to).
TEST_F(MeshLoadingTest, AMeshWithoutPolygonsLoadsEmpty)
{
    // The points are there, so the mesh has a real sample and only its polygon arrays are empty.
    // That differs from a mesh without any sample, which loads with success but leaves the
    // caller's arrays alone.
    const AbcFileList files = write("no_polygons.abc", [](Abc::OObject& top) {
        const std::vector<G::V3f> points = {{0, 0, 0}, {1, 0, 0}};
        G::OPolyMesh mesh(top, "points");
        mesh.getSchema().set(G::OPolyMeshSchema::Sample(points, std::vector<int32_t>{}, std::vector<int32_t>{}));
    });
    Loaded mesh;
    mesh.load(files, "/points");
    ASSERT_TRUE(mesh.result);
    EXPECT_TRUE(mesh.counts.is_empty());
    EXPECT_TRUE(mesh.indices.is_empty());
}

// Checks the reversal twice: on the raw arrays, and on a PolyMesh built from them and compared
// with one built from literal arrays. The second check shows that positions, UVs, normals and
// groups still belong together once the mesh has been set.
TEST_F(MeshLoadingTest, EveryPolygonIsReversedAndTheMeshMatchesOneBuiltFromTheSameArrays)
{
    const AbcFileList files = write("winding.abc", [](Abc::OObject& top) {
        const std::vector<G::V3f> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}};
        G::OPolyMesh tri(top, "tri");
        tri.getSchema().set(G::OPolyMeshSchema::Sample(points, std::vector<int32_t>{0, 1, 2}, std::vector<int32_t>{3}));
        G::OPolyMesh quad(top, "quad");
        quad.getSchema().set(
            G::OPolyMeshSchema::Sample(points, std::vector<int32_t>{0, 1, 2, 3}, std::vector<int32_t>{4}));
        // A quad and a triangle with face-varying UVs and normals.
        G::OPolyMesh both(top, "both");
        G::OV2fGeomParam::Sample uvs;
        uvs.vals = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 0}};
        // The UV indices repeat the face indices, so both must come back as the same sequence. The
        // seven normals have no indices and are numbered by corner instead.
        uvs.indices = {0, 1, 2, 3, 1, 4, 2};
        uvs.scope = G::kFacevaryingScope;
        G::ON3fGeomParam::Sample normals;
        normals.vals = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}, {0, -1, 0}, {-1, 0, 0}, {0, 0.5f, 0.5f}};
        normals.scope = G::kFacevaryingScope;
        both.getSchema().set(G::OPolyMeshSchema::Sample(points, std::vector<int32_t>{0, 1, 2, 3, 1, 4, 2},
                                                        std::vector<int32_t>{4, 3}, uvs, normals));
    });
    Loaded tri, quad;
    tri.load(files, "/tri");
    quad.load(files, "quad");
    ASSERT_TRUE(tri.result);
    ASSERT_TRUE(quad.result);
    EXPECT_EQ(to_vector(tri.indices), (std::vector<unsigned int>{2, 1, 0}));
    EXPECT_EQ(to_vector(tri.counts), (std::vector<unsigned int>{3}));
    EXPECT_EQ(to_vector(quad.indices), (std::vector<unsigned int>{3, 2, 1, 0}));
    EXPECT_EQ(to_vector(quad.counts), (std::vector<unsigned int>{4}));
    // All five points are kept, although the triangle uses three of them; loading does not drop
    // unused points.
    EXPECT_EQ(tri.positions.get_count(), 5u);

    Loaded both;
    both.load(files, "both");
    ASSERT_TRUE(both.result);
    // The quad 0 1 2 3 becomes 3 2 1 0 and the triangle 1 4 2 becomes 2 4 1. The reversal stays
    // within each polygon, so the order of the polygons and their counts do not change.
    EXPECT_EQ(to_vector(both.indices), (std::vector<unsigned int>{3, 2, 1, 0, 2, 4, 1}));
    ASSERT_EQ(both.uv_maps.get_count(), 1u);
    EXPECT_EQ(to_vector(both.uv_maps[0].m_indices), (std::vector<unsigned int>{3, 2, 1, 0, 2, 4, 1}));
    ASSERT_EQ(both.normal_maps.get_count(), 1u);
    EXPECT_EQ(text_of(both.normal_maps[0].m_name), "N");
    // Corners 0 to 3 belong to the quad and 4 to 6 to the triangle, which gives 3 2 1 0 and then 6
    // 5 4.
    EXPECT_EQ(to_vector(both.normal_maps[0].m_indices), (std::vector<unsigned int>{3, 2, 1, 0, 6, 5, 4}));

    // The mesh the exchange builds from what was read is the one built from
    // the arrays written, reversed by hand.
    PolyMesh read, expected;
    // The arrays go into the mesh exactly as loaded. There are no velocities and no colour maps,
    // matching the empty arrays given to the expected mesh below.
    read.set(both.positions, both.velocities, both.indices, both.counts, both.groups, both.group_names,
             both.uv_maps, both.normal_maps, CoreArray<GeometryColorMap>(), false, nullptr);
    CoreArray<GeometryUvMap> uv_maps(1);
    uv_maps[0].m_name = "uv";
    // The written UVs have two components and the map holds three, so the third is 0. The values
    // keep their written order, and only the indices carry the reversal.
    uv_maps[0].m_values = {RUzuzVec3<float>(0, 0, 0), RUzuzVec3<float>(1, 0, 0), RUzuzVec3<float>(1, 1, 0),
                           RUzuzVec3<float>(0, 1, 0), RUzuzVec3<float>(2, 0, 0)};
    uv_maps[0].m_indices = {3, 2, 1, 0, 2, 4, 1};
    CoreArray<GeometryNormalMap> normal_maps(1);
    normal_maps[0].m_name = "N";
    normal_maps[0].m_values = {RUzuzVec3<float>(0, 0, 1),  RUzuzVec3<float>(0, 1, 0),  RUzuzVec3<float>(1, 0, 0),
                               RUzuzVec3<float>(0, 0, -1), RUzuzVec3<float>(0, -1, 0), RUzuzVec3<float>(-1, 0, 0),
                               RUzuzVec3<float>(0, 0.5f, 0.5f)};
    normal_maps[0].m_indices = {3, 2, 1, 0, 6, 5, 4};
    const CoreArray<RUzuzVec3<float>> points = {RUzuzVec3<float>(0, 0, 0), RUzuzVec3<float>(1, 0, 0),
                                                RUzuzVec3<float>(1, 1, 0), RUzuzVec3<float>(0, 1, 0),
                                                RUzuzVec3<float>(2, 0, 0)};
    // The archive has no face sets, so the loader is expected to put both polygons into one group
    // named default, index 0.
    const CoreArray<CoreString> names = {CoreString("default")};
    expected.set(points, CoreArray<RUzuzVec3<float>>(), CoreArray<unsigned int>{3, 2, 1, 0, 2, 4, 1},
                 CoreArray<unsigned int>{4, 3}, CoreArray<unsigned int>{0, 0}, names, uv_maps, normal_maps,
                 CoreArray<GeometryColorMap>(), false, nullptr);
    expect_same_mesh(read, expected);
}

// Each case breaks one rule of the topology: the counts must add up to the number of indices, no
// count may be negative, and every index must lie from 0 to the point count less one. A load that
// fails here must return false and log one message.
TEST_F(MeshLoadingTest, BrokenTopologyIsRefusedAsCorrupted)
{
    struct Case {
        const char* what;
        std::vector<int32_t> counts, indices;
    };
    // With four points the valid indices are 0 to 3. Two counts of 0x7FFFFFFF plus 5 make 2^32 +
    // 3, which in 32 bits is 3, the number of indices, so the sum has to be taken in a wider type.
    // The counts -1 and 4 also add up to 3, so the sum alone cannot find a negative count. The
    // later cases put the bad index at different places in and after a run of four triangles, and
    // in a quad.
    const std::vector<Case> cases = {
        {"counts (3, 3) on five indices", {3, 3}, {0, 1, 2, 0, 1}},
        {"an index equal to the point count", {3}, {0, 1, 4}},
        {"a negative index", {3}, {0, -1, 2}},
        {"counts whose 32-bit sum wraps to the index count", {0x7FFFFFFF, 0x7FFFFFFF, 5}, {0, 1, 2}},
        {"a negative count", {-1, 4}, {0, 1, 2}},
        {"an index past the points in a run of four triangles", {3, 3, 3, 3}, {0, 1, 2, 0, 4, 2, 0, 1, 2, 0, 1, 2}},
        {"an index past the points first in a run's third triangle", {3, 3, 3, 3}, {0, 1, 2, 0, 1, 2, 4, 1, 2, 0, 1, 2}},
        {"an index past the points last in a quad", {4}, {0, 1, 2, 4}},
        {"an index past the points after a run of four triangles", {3, 3, 3, 3, 3},
         {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 4}},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        // The same broken arrays are written as a polygon mesh and as a subdivision mesh, because
        // both kinds have to refuse them with the same message.
        const AbcFileList files = write("broken" + std::to_string(c) + ".abc", [&](Abc::OObject& top) {
            const std::vector<G::V3f> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
            G::OPolyMesh mesh(top, "mesh");
            mesh.getSchema().set(G::OPolyMeshSchema::Sample(points, cases[c].indices, cases[c].counts));
            G::OSubD subdiv(top, "subdiv");
            subdiv.getSchema().set(G::OSubDSchema::Sample(points, cases[c].indices, cases[c].counts));
        });
        for (const char* name : {"mesh", "subdiv"}) {
            // The capture is made anew for each load, and the whole list is compared, so a second
            // message would fail the test just as a missing one would.
            CoreLogCapture log(2);
            Loaded loaded;
            loaded.load(files, name);
            EXPECT_FALSE(loaded.result) << cases[c].what << ", " << name;
            EXPECT_EQ(log.get_texts(2), std::vector<CoreString>{CoreString(corrupted(files).c_str())})
                << cases[c].what << ", " << name;
        }
    }
    // Below Warning nothing is said.
    const AbcFileList files = write("quiet.abc", [&](Abc::OObject& top) {
        // One point and an index of 1, so this mesh is refused too. The result is still false
        // although the log stays empty: callers have to go by the return value.
        G::OPolyMesh mesh(top, "mesh");
        mesh.getSchema().set(G::OPolyMeshSchema::Sample(std::vector<G::V3f>{{0, 0, 0}}, std::vector<int32_t>{0, 0, 1},
                                                        std::vector<int32_t>{3}));
    });
    CoreLogCapture log(1);
    Loaded loaded;
    loaded.load(files, "mesh");
    EXPECT_FALSE(loaded.result);
    EXPECT_EQ(log.get_count(), 0u);
}

// Separates two outcomes that both leave the outputs alone. An archive, object or kind that does
// not match gives false, while a mesh that was found but holds no sample gives true.
TEST_F(MeshLoadingTest, MissingArchivesObjectsAndOtherKindsGiveFalseWithOutputsUntouched)
{
    const AbcFileList files = write("kinds.abc", [](Abc::OObject& top) {
        G::OXform xform(top, "xform");
        xform.getSchema().set(G::XformSample());
        G::OPolyMesh empty(top, "empty");  // no sample
        // The schemas named without their compounds.
        for (const char* title : {G::kPolyMeshSchemaTitle, G::kSubDSchemaTitle}) {
            Abc::MetaData meta;
            meta.set("schema", title);
            // These objects carry the schema's title in their metadata and nothing else. They are
            // expected to count as meshes by that title and to load without trying to read
            // properties that are not there. The comparison goes through std::string so that it
            // compares the text and not the pointers.
            Abc::OObject(top, title == std::string(G::kSubDSchemaTitle) ? "hollow_subdiv" : "hollow", meta);
        }
    });
    struct Case {
        AbcFileList files;
        const char* name;
        bool result;
    };
    // The first archive was never written. An empty name does not stand for the top object or for
    // the first mesh; it gives false like an unknown name.
    const std::vector<Case> cases = {{files_of({temp_path("none.abc")}), "mesh", false},
                                     {files, "missing", false},
                                     {files, "xform", false},
                                     {files, "", false},
                                     {files, "empty", true},
                                     {files, "hollow", true},
                                     {files, "hollow_subdiv", true}};
    for (const Case& c : cases) {
        Loaded loaded;
        // Each output gets a value of its own before the load, so an array that was cleared,
        // resized or overwritten is noticed. A true result therefore does not tell a caller that
        // the arrays were filled.
        loaded.positions = {RUzuzVec3<float>(7, 7, 7)};
        loaded.velocities = {RUzuzVec3<float>(8, 8, 8)};
        loaded.indices = {9};
        loaded.counts = {1};
        loaded.groups = {5};
        loaded.group_names = {CoreString("passed")};
        loaded.property_names.add("passed");
        loaded.load(c.files, c.name);
        EXPECT_EQ(loaded.result, c.result) << c.name;
        EXPECT_EQ(to_vector(loaded.positions), (std::vector<std::array<float, 3>>{{7, 7, 7}})) << c.name;
        EXPECT_EQ(to_vector(loaded.velocities), (std::vector<std::array<float, 3>>{{8, 8, 8}})) << c.name;
        EXPECT_EQ(to_vector(loaded.indices), std::vector<unsigned int>{9}) << c.name;
        EXPECT_EQ(to_vector(loaded.counts), std::vector<unsigned int>{1}) << c.name;
        EXPECT_EQ(to_vector(loaded.groups), std::vector<unsigned int>{5}) << c.name;
        EXPECT_EQ(to_vector(loaded.group_names), std::vector<std::string>{"passed"}) << c.name;
        // Not even property names are added for a mesh without samples, though the load succeeds.
        EXPECT_EQ(loaded.property_names.get_count(), 1u) << c.name;
    }
}

// The names a load adds are the property discovery's for the same name:
// nested, below an instance, written with empty separators.
TEST_F(MeshLoadingTest, PropertyNamesAreTheDiscoverysOwn)
{
    const TwoTriangles triangles;
    const AbcFileList files = write("named.abc", [&](Abc::OObject& top) {
        // The mesh lies inside group, and group is also an instance child of place under the name
        // copy, so one mesh can be reached by two paths.
        G::OXform group(top, "group");
        group.getSchema().set(G::XformSample());
        G::OPolyMesh mesh(group, "mesh");
        mesh.getSchema().set(triangles.sample());
        Abc::OCompoundProperty arb = mesh.getSchema().getArbGeomParams();
        // The parameter is created with an empty sample; what matters here is that its name exists
        // among the arbitrary parameters.
        G::OFloatGeomParam(arb, "width", false, G::kVertexScope, 1).set(G::OFloatGeomParam::Sample());
        Abc::OCompoundProperty user = mesh.getSchema().getUserProperties();
        // A property inside a compound inside the user properties, so the names being compared
        // include some from below the first level.
        Abc::OCompoundProperty inner(user, "inner");
        const int32_t count = 3;
        Abc::OScalarProperty(inner, "count", Abc::DataType(Alembic::Util::kInt32POD)).set(&count);
        G::OXform place(top, "place");
        place.getSchema().set(G::XformSample());
        place.addChildInstance(group, "copy");
    });
    // The third name is the first one with doubled and trailing separators, and it must lead to
    // the same mesh.
    for (const char* name : {"/group/mesh", "/place/copy/mesh", "//group//mesh/"}) {
        SCOPED_TRACE(name);
        Loaded loaded;
        // Both lists start with the same entry, so they can only match if the load appends to the
        // list, as the discovery does, and does not replace it.
        loaded.property_names.add("before");
        loaded.load(files, name);
        ASSERT_TRUE(loaded.result);
        CoreVector<CoreString> discovered;
        discovered.add("before");
        const std::unique_ptr<AbcInputArchiveHandle> handle(AbcInput::get_archive(files));
        ASSERT_TRUE(handle);
        EXPECT_TRUE(AbcInput::get_property_names(*handle, CoreString(name), discovered));
        // The archive is released while the unique_ptr still owns the handle, because the call
        // needs a handle that exists. The pointer deletes it at the end of the loop body.
        AbcInput::release_archive(handle.get());
        // The discovery must have found at least three names of its own after the starting entry.
        // Without this the comparison below could succeed on two lists that found next to nothing.
        ASSERT_GT(discovered.get_count(), 3u);
        ASSERT_EQ(loaded.property_names.get_count(), discovered.get_count());
        for (unsigned int i = 0; i < discovered.get_count(); ++i)
            EXPECT_EQ(loaded.property_names[i], discovered[i]) << i;
    }
}

// Velocities of a mesh that has a sample belong to that sample: they are copied if present and
// emptied if not. This differs from a mesh without samples, where the passed velocities stay.
TEST_F(MeshLoadingTest, VelocitiesAreCopiedOrEmptied)
{
    const AbcFileList files = write("velocities.abc", [](Abc::OObject& top) {
        const TwoTriangles t;
        G::OPolyMesh still(top, "still");
        still.getSchema().set(t.sample());
        G::OPolyMesh moving(top, "moving");
        G::OPolyMeshSchema::Sample s = t.sample();
        const std::vector<G::V3f> v = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
        s.setVelocities(v);
        moving.getSchema().set(s);
    });
    Loaded still;
    // A leftover value from the caller. It has to be gone after the load, or the mesh would take
    // on motion that the archive does not contain.
    still.velocities = {RUzuzVec3<float>(8, 8, 8)};
    still.load(files, "still");
    ASSERT_TRUE(still.result);
    EXPECT_TRUE(still.velocities.is_empty());
    EXPECT_EQ(to_vector(still.positions), (std::vector<std::array<float, 3>>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}));
    Loaded moving;
    moving.load(files, "moving");
    ASSERT_TRUE(moving.result);
    // Velocities go with the points and not with the corners, so they come back in written order
    // while the face indices are reversed.
    EXPECT_EQ(to_vector(moving.velocities),
              (std::vector<std::array<float, 3>>{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}}));
}

// A successful load takes the bar to 1. For the broken mesh, whose index 9 lies past its four
// points, the bar stays at 0.3 and is not moved to the end.
TEST_F(MeshLoadingTest, ProgressEndsAtOneOrWhereTheTopologyWasRefused)
{
    const AbcFileList files = write("progress.abc", [](Abc::OObject& top) {
        const TwoTriangles t;
        G::OPolyMesh sound(top, "sound");
        sound.getSchema().set(t.sample());
        G::OPolyMesh broken(top, "broken");
        broken.getSchema().set(G::OPolyMeshSchema::Sample(t.points, std::vector<int32_t>{0, 1, 9}, std::vector<int32_t>{3}));
    });
    AppTestApp app;
    for (const auto& [name, value] : {std::pair<const char*, float>{"sound", 1.0f}, {"broken", 0.3f}}) {
        AppProgressBar* bar = app.create_progress_bar("load", false, false);
        CoreLogCapture log(1);
        Loaded loaded;
        loaded.load(files, name, 0.0, bar);
        // The expected bar value also serves as the expected result: 1 goes with success, 0.3 with
        // refusal. Comparing floats exactly is fine because both sides come from the same literal.
        EXPECT_EQ(loaded.result, value == 1.0f) << name;
        EXPECT_NEAR(bar->get_value(), value, 1e-6f) << name;
        bar->destroy();
    }
}

// The ways a UV set is stored and how each is read.
TEST_F(MeshLoadingTest, UvSetsOfEverySourceAndLayout)
{
    const TwoTriangles t;
    // Builds a UV sample that always has face-varying scope, even for the sets below with one
    // value per point. The UV layout is thus recognised by the number of entries: the two
    // triangles have four points and six corners.
    const auto uv = [](std::vector<Abc::V2fTPTraits::value_type> vals, std::vector<uint32_t> indices) {
        G::OV2fGeomParam::Sample s;
        s.vals = std::move(vals);
        s.indices = std::move(indices);
        s.scope = G::kFacevaryingScope;
        return s;
    };
    const AbcFileList files = write("uvs.abc", [&](Abc::OObject& top) {
        G::OPolyMesh per_vertex(top, "per_vertex");
        G::OPolyMeshSchema::Sample s = t.sample();
        // Six indices, one per corner, into three values. Reversed by triangle they become 2 1 0
        // and 0 1 2.
        s.setUVs(uv({{0, 0}, {1, 0}, {0.5f, 1}}, {0, 1, 2, 2, 1, 0}));
        per_vertex.getSchema().set(s);

        G::OPolyMesh per_point(top, "per_point");
        s = t.sample();
        // Four values without indices, as many as there are points. Each corner takes the value of
        // its point, so the result has the indices of the reversed faces.
        s.setUVs(uv({{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {}));
        per_point.getSchema().set(s);

        G::OPolyMesh per_polygon(top, "per_polygon");
        s = t.sample();
        // Two values, one for each polygon, which match neither the four points nor the six
        // corners.
        s.setUVs(uv({{0, 0}, {1, 1}}, {}));
        per_polygon.getSchema().set(s);

        G::OPolyMesh fewer(top, "fewer");
        s = t.sample();
        // Four indices, as many as there are points, into only two values. This differs from the
        // set before it: the map is expected to be there under its name, but with no values and no
        // indices.
        s.setUVs(uv({{0, 0}, {1, 1}}, {0, 1, 0, 1}));
        fewer.getSchema().set(s);

        // Source names, an arbitrary set and a further set of the schema.
        G::OPolyMesh named(top, "named");
        named.getSchema().set(t.sample());
        Abc::MetaData meta;
        G::SetSourceName(meta, "map1");
        // The mesh sample is set without UVs and the parameter is created directly in the schema's
        // compound, which lets it carry metadata with a source name. The map must then be called
        // map1 and not uv.
        G::OV2fGeomParam(named.getSchema().getPtr(), "uv", true, G::kFacevaryingScope, 1, 0, meta)
            .set(uv({{0, 0}}, {0, 0, 0, 0, 0, 0}));
        G::OV2fGeomParam(named.getSchema().getArbGeomParams(), "st", false, G::kVertexScope)
            .set(uv({{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {}));
        G::OV2fGeomParam(named.getSchema().getArbGeomParams(), "skipped", false, G::kUniformScope)
            .set(uv({{0, 0}, {1, 1}}, {}));
        // This set lies in the schema's own compound beside uv, not among the arbitrary
        // parameters. It has six values and no indices, one for each corner.
        G::OV2fGeomParam(named.getSchema().getPtr(), "uv2", false, G::kFacevaryingScope)
            .set(uv({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}, {}));

        G::OPolyMesh unnamed(top, "unnamed");
        s = t.sample();
        s.setUVs(uv({{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {}));
        unnamed.getSchema().set(s);
        // A single value used by all six corners, in a set that is declared as indexed. The uv set
        // of this mesh has no source name and keeps its property name.
        G::OV2fGeomParam(unnamed.getSchema().getArbGeomParams(), "st", true, G::kFacevaryingScope)
            .set(uv({{0.25f, 0.75f}}, {0, 0, 0, 0, 0, 0}));
    });
    Loaded per_vertex;
    per_vertex.load(files, "per_vertex");
    ASSERT_TRUE(per_vertex.result);
    ASSERT_EQ(per_vertex.uv_maps.get_count(), 1u);
    EXPECT_EQ(text_of(per_vertex.uv_maps[0].m_name), "uv");
    // Values come back in the order written, each with a third component of 0.
    EXPECT_EQ(to_vector(per_vertex.uv_maps[0].m_values),
              (std::vector<std::array<float, 3>>{{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}}));
    EXPECT_EQ(to_vector(per_vertex.uv_maps[0].m_indices), (std::vector<unsigned int>{2, 1, 0, 0, 1, 2}));

    Loaded per_point;
    per_point.load(files, "per_point");
    ASSERT_EQ(per_point.uv_maps.get_count(), 1u);
    EXPECT_EQ(to_vector(per_point.uv_maps[0].m_values),
              (std::vector<std::array<float, 3>>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}));
    // The triangles 0 1 2 and 2 1 3 reverse to 2 1 0 and 3 1 2, and without UV indices those point
    // numbers are the value indices.
    EXPECT_EQ(to_vector(per_point.uv_maps[0].m_indices), (std::vector<unsigned int>{2, 1, 0, 3, 1, 2}));

    // A set that fits no layout leaves what the caller passed.
    Loaded per_polygon;
    per_polygon.uv_maps.set_count(1);
    per_polygon.uv_maps[0].m_name = "passed";
    per_polygon.load(files, "per_polygon");
    ASSERT_TRUE(per_polygon.result);
    ASSERT_EQ(per_polygon.uv_maps.get_count(), 1u);
    EXPECT_EQ(text_of(per_polygon.uv_maps[0].m_name), "passed");

    Loaded fewer;
    fewer.load(files, "fewer");
    ASSERT_EQ(fewer.uv_maps.get_count(), 1u);
    EXPECT_EQ(text_of(fewer.uv_maps[0].m_name), "uv");
    EXPECT_TRUE(fewer.uv_maps[0].m_values.is_empty());
    EXPECT_TRUE(fewer.uv_maps[0].m_indices.is_empty());

    // The primary set first (by its source name, read once), then the
    // arbitrary sets, then the schema's further sets; what fits no layout
    // is left out.
    Loaded named;
    named.load(files, "named");
    ASSERT_TRUE(named.result);
    std::vector<std::string> names;
    for (unsigned int m = 0; m < named.uv_maps.get_count(); ++m) names.push_back(text_of(named.uv_maps[m].m_name));
    // The set skipped is missing because its two values fit no layout. The uv property also does
    // not turn up a second time among the schema's further sets.
    EXPECT_EQ(names, (std::vector<std::string>{"map1", "st", "uv2"}));
    EXPECT_EQ(to_vector(named.uv_maps[1].m_indices), (std::vector<unsigned int>{2, 1, 0, 3, 1, 2}));
    // Here the corners are numbered 0 to 5 and reversed by triangle, unlike st above, which is
    // indexed by point.
    EXPECT_EQ(to_vector(named.uv_maps[2].m_indices), (std::vector<unsigned int>{2, 1, 0, 5, 4, 3}));

    Loaded unnamed;
    unnamed.load(files, "unnamed");
    ASSERT_EQ(unnamed.uv_maps.get_count(), 2u);
    EXPECT_EQ(text_of(unnamed.uv_maps[0].m_name), "uv");
    EXPECT_EQ(text_of(unnamed.uv_maps[1].m_name), "st");
    EXPECT_EQ(to_vector(unnamed.uv_maps[1].m_values), (std::vector<std::array<float, 3>>{{0.25f, 0.75f, 0}}));
}

// Normals are read more strictly than UVs. Four values marked as face-varying are skipped here,
// though a UV set with that count and scope is read per point, and a subdivision mesh gives no
// normals even when it has a parameter that would fit.
TEST_F(MeshLoadingTest, NormalsPerVertexOnlyAndNoneForSubdivisionMeshes)
{
    const TwoTriangles t;
    const auto normals = [](std::vector<Abc::N3fTPTraits::value_type> vals, std::vector<uint32_t> indices) {
        G::ON3fGeomParam::Sample s;
        s.vals = std::move(vals);
        s.indices = std::move(indices);
        s.scope = G::kFacevaryingScope;
        return s;
    };
    const AbcFileList files = write("normals.abc", [&](Abc::OObject& top) {
        G::OPolyMesh per_vertex(top, "per_vertex");
        G::OPolyMeshSchema::Sample s = t.sample();
        // Each triangle uses one normal for its three corners, so the indices look the same before
        // and after the reversal.
        s.setNormals(normals({{0, 0, 1}, {0, 1, 0}}, {0, 0, 0, 1, 1, 1}));
        per_vertex.getSchema().set(s);
        G::OPolyMesh per_point(top, "per_point");
        s = t.sample();
        s.setNormals(normals({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}}, {}));
        per_point.getSchema().set(s);
        G::OSubD subdiv(top, "subdiv");
        subdiv.getSchema().set(G::OSubDSchema::Sample(t.points, t.indices, t.counts));
        // Six values, one for each corner, would be a valid layout on a polygon mesh. The
        // parameter is left unread because of the kind of object, not because of its size.
        G::ON3fGeomParam(subdiv.getSchema().getPtr(), "N", false, G::kFacevaryingScope)
            .set(normals({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}}, {}));
    });
    Loaded per_vertex;
    per_vertex.load(files, "per_vertex");
    ASSERT_TRUE(per_vertex.result);
    ASSERT_EQ(per_vertex.normal_maps.get_count(), 1u);
    EXPECT_EQ(text_of(per_vertex.normal_maps[0].m_name), "N");
    EXPECT_EQ(to_vector(per_vertex.normal_maps[0].m_values), (std::vector<std::array<float, 3>>{{0, 0, 1}, {0, 1, 0}}));
    EXPECT_EQ(to_vector(per_vertex.normal_maps[0].m_indices), (std::vector<unsigned int>{0, 0, 0, 1, 1, 1}));
    for (const char* name : {"per_point", "subdiv"}) {
        Loaded loaded;
        // The marker map shows that a load without usable normals still succeeds and leaves the
        // caller's maps as they were, rather than emptying them.
        loaded.normal_maps.set_count(1);
        loaded.normal_maps[0].m_name = "passed";
        loaded.load(files, name);
        ASSERT_TRUE(loaded.result) << name;
        ASSERT_EQ(loaded.normal_maps.get_count(), 1u) << name;
        EXPECT_EQ(text_of(loaded.normal_maps[0].m_name), "passed") << name;
    }
}

// With vertex or varying scope, normals are expected per point and are spread over the corners
// through the reversed faces. The number of entries must equal the point count.
TEST_F(MeshLoadingTest, NormalsPerPointComeBackPerPolygonVertex)
{
    const TwoTriangles t;  // the reversed polygons: 2 1 0, 3 1 2
    // In vertex_indexed the points 0 to 3 use values 1, 0, 0, 1, so the corners 2 1 0 and 3 1 2
    // give 0 0 1 and 1 0 0. The last two cases are not read: one has three values for four points,
    // the other has six indices, which fits the corners but not the scope it declares.
    const struct {
        const char* name;
        G::GeometryScope scope;
        std::vector<Abc::N3fTPTraits::value_type> vals;
        std::vector<uint32_t> indices;  // per point
        std::vector<unsigned int> corners;  // empty: not read
    } cases[] = {
        {"vertex", G::kVertexScope, {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {}, {2, 1, 0, 3, 1, 2}},
        {"varying", G::kVaryingScope, {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {}, {2, 1, 0, 3, 1, 2}},
        {"vertex_indexed", G::kVertexScope, {{0, 0, 1}, {0, 1, 0}}, {1, 0, 0, 1}, {0, 0, 1, 1, 0, 0}},
        {"vertex_short", G::kVertexScope, {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}, {}, {}},
        {"vertex_per_corner", G::kVertexScope, {{0, 0, 1}}, {0, 0, 0, 0, 0, 0}, {}},
    };
    const AbcFileList files = write("point_normals.abc", [&](Abc::OObject& top) {
        for (const auto& c : cases) {
            G::OPolyMesh mesh(top, c.name);
            G::OPolyMeshSchema::Sample s = t.sample();
            G::ON3fGeomParam::Sample normals;
            normals.vals = c.vals;
            normals.indices = c.indices;
            normals.scope = c.scope;
            s.setNormals(normals);
            mesh.getSchema().set(s);
        }
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded loaded;
        loaded.normal_maps.set_count(1);
        loaded.normal_maps[0].m_name = "passed";
        loaded.load(files, c.name);
        ASSERT_TRUE(loaded.result);
        ASSERT_EQ(loaded.normal_maps.get_count(), 1u);
        if (c.corners.empty()) {
            EXPECT_EQ(text_of(loaded.normal_maps[0].m_name), "passed");
            // For a layout that is not read, the check ends with the marker still in place; the
            // separate evaluation below is made just for the layouts that are read.
            continue;
        }
        EXPECT_EQ(text_of(loaded.normal_maps[0].m_name), "N");
        EXPECT_EQ(to_vector(loaded.normal_maps[0].m_values),
                  (std::vector<std::array<float, 3>>(c.vals.begin(), c.vals.end())));
        EXPECT_EQ(to_vector(loaded.normal_maps[0].m_indices), c.corners);
        // The normals evaluated alone read them the same way.
        CoreArray<GeometryNormalMap> evaluated;
        // load_mesh_normals is a second way to the same data. It must reverse and expand the
        // indices as the full load does, or normals evaluated separately would land on the wrong
        // corners.
        ASSERT_TRUE(AbcInput::load_mesh_normals(files, c.name, 0.0, evaluated));
        ASSERT_EQ(evaluated.get_count(), 1u);
        EXPECT_EQ(to_vector(evaluated[0].m_values), to_vector(loaded.normal_maps[0].m_values));
        EXPECT_EQ(to_vector(evaluated[0].m_indices), c.corners);
    }
}

// A bad index in a UV or normal set costs that set alone: the mesh still loads, the other sets are
// still read, and one warning names the parameter. Broken face indices, by contrast, refuse the
// whole mesh.
TEST_F(MeshLoadingTest, UvAndNormalIndicesPastTheirValuesSkipTheSetWithOneWarning)
{
    const TwoTriangles t;
    const AbcFileList files = write("ranges.abc", [&](Abc::OObject& top) {
        G::OPolyMesh mesh(top, "mesh");
        G::OPolyMeshSchema::Sample s = t.sample();
        G::OV2fGeomParam::Sample uvs;
        uvs.vals = {{0, 0}, {1, 0}, {0, 1}};
        // The last index is 3 and there are three values, so it is the first index out of range.
        // The message gives it as 3/3, the index and then the number of values.
        uvs.indices = {0, 1, 2, 2, 1, 3};
        uvs.scope = G::kFacevaryingScope;
        s.setUVs(uvs);
        G::ON3fGeomParam::Sample normals;
        normals.vals = {{0, 0, 1}};
        normals.indices = {0, 0, 0, 0, 7, 0};
        normals.scope = G::kFacevaryingScope;
        s.setNormals(normals);
        mesh.getSchema().set(s);
        G::OV2fGeomParam::Sample st = uvs;
        // The same values with indices that are all in range. With uv skipped, this set moves up
        // to the first place in the result.
        st.indices = {0, 1, 2, 0, 1, 2};
        G::OV2fGeomParam(mesh.getSchema().getArbGeomParams(), "st", true, G::kFacevaryingScope).set(st);
    });
    CoreLogCapture log(2);
    Loaded loaded;
    loaded.normal_maps.set_count(1);
    loaded.normal_maps[0].m_name = "passed";
    loaded.load(files, "mesh");
    ASSERT_TRUE(loaded.result);
    ASSERT_EQ(loaded.uv_maps.get_count(), 1u);
    EXPECT_EQ(text_of(loaded.uv_maps[0].m_name), "st");
    ASSERT_EQ(loaded.normal_maps.get_count(), 1u);
    EXPECT_EQ(text_of(loaded.normal_maps[0].m_name), "passed");
    // The messages are compared in order: the warning for N is expected before the one for uv.
    EXPECT_EQ(log.get_texts(2),
              (std::vector<CoreString>{"The object mesh's parameter N has an index out of range: 7/1.\n",
                                       "The object mesh's parameter uv has an index out of range: 3/3.\n"}));
}

// A group's index is its face set's position in the file, and a polygon in no set goes to a group
// named default. Each case is written as both kinds of mesh, because both share these rules.
TEST_F(MeshLoadingTest, FaceSetsBecomeShadingGroupsAndUncoveredPolygonsTakeDefault)
{
    struct Set {
        const char* name;
        std::vector<int32_t> faces;
    };
    struct Case {
        const char* what;
        unsigned int polygons;
        std::vector<Set> sets;
        std::vector<std::string> names;
        std::vector<unsigned int> groups;
        const char* warning;
    };
    // In the first case polygon 1 is in no set, so default is added as index 2 and the groups are
    // 0, 2, 1. It is not added when the sets cover all polygons, and a set already called default
    // is used again, as in 1, 0, 0. An empty set keeps its name and index. Face indices below 0 or
    // past the polygons are passed over, and a warning comes only when a set lists more faces than
    // there are polygons, as with 3/2.
    const std::vector<Case> cases = {
        {"a polygon in no set", 3, {{"a", {0}}, {"b", {2}}}, {"a", "b", "default"}, {0, 2, 1}, nullptr},
        {"overlapping sets: the last wins", 2, {{"a", {0, 1}}, {"b", {1}}}, {"a", "b"}, {0, 1}, nullptr},
        {"an index past the polygons", 2, {{"s", {0, 5}}}, {"s", "default"}, {0, 1}, nullptr},
        {"more faces than polygons", 2, {{"s", {0, 1, 5}}}, {"s"}, {0, 0},
         "The object mesh's shading group s has an incorrect face count: 3/2.\n"},
        {"no sets", 3, {}, {"default"}, {0, 0, 0}, nullptr},
        {"an empty set", 2, {{"a", {}}, {"b", {0, 1}}}, {"a", "b"}, {1, 1}, nullptr},
        {"a set named default takes the rest", 3, {{"default", {1}}, {"a", {0}}}, {"default", "a"}, {1, 0, 0},
         nullptr},
        {"a negative index", 2, {{"a", {-1, 1}}, {"b", {0}}}, {"a", "b"}, {1, 0}, nullptr},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        const Case& k = cases[c];
        const AbcFileList files = write("sets" + std::to_string(c) + ".abc", [&](Abc::OObject& top) {
            std::vector<G::V3f> points;
            std::vector<int32_t> indices, counts;
            // Each polygon gets three points of its own, so the topology is valid for any number
            // of polygons and only the face sets differ between cases.
            for (unsigned int p = 0; p < k.polygons; ++p) {
                for (int v = 0; v < 3; ++v) {
                    indices.push_back(int32_t(points.size()));
                    points.push_back({float(p), float(v), 0});
                }
                counts.push_back(3);
            }
            for (const char* kind : {"mesh", "subdiv"}) {
                // The parameter is generic because the polygon and the subdivision schema are
                // different types that both offer createFaceSet.
                const auto add_sets = [&](auto& schema) {
                    for (const Set& set : k.sets)
                        schema.createFaceSet(set.name).getSchema().set(G::OFaceSetSchema::Sample(set.faces));
                };
                if (std::string(kind) == "mesh") {
                    G::OPolyMesh mesh(top, kind);
                    mesh.getSchema().set(G::OPolyMeshSchema::Sample(points, indices, counts));
                    add_sets(mesh.getSchema());
                } else {
                    G::OSubD subdiv(top, kind);
                    subdiv.getSchema().set(G::OSubDSchema::Sample(points, indices, counts));
                    add_sets(subdiv.getSchema());
                }
            }
        });
        for (const char* kind : {"mesh", "subdiv"}) {
            CoreLogCapture log(2);
            Loaded loaded;
            loaded.load(files, kind);
            ASSERT_TRUE(loaded.result) << k.what;
            EXPECT_EQ(to_vector(loaded.group_names), k.names) << k.what << ", " << kind;
            EXPECT_EQ(to_vector(loaded.groups), k.groups) << k.what << ", " << kind;
            std::vector<CoreString> warnings;
            if (k.warning) {
                std::string text = k.warning;
                // The expected text is written for the object called mesh. Its first occurrence of
                // that word is the object's name, so replacing it gives the message for subdiv.
                if (std::string(kind) == "subdiv") text.replace(text.find("mesh"), 4, "subdiv");
                warnings.emplace_back(text.c_str());
            }
            // Where a case expects no warning this list is empty, so any message at that level
            // fails the test, including one about a skipped face index.
            EXPECT_EQ(log.get_texts(2), warnings) << k.what << ", " << kind;
        }
    }
}

// Adds the crease calls to the mesh fixture. Creases are read by load_mesh_subdiv, separately from
// the mesh itself, and its two overloads differ in whether they give the length of each crease.
class SubdivisionTest : public MeshLoadingTest {
protected:
    // Holds what one call returned. The arrays start from marker values, so a test can tell an
    // output that was never written from one that was emptied.
    struct Creases {
        bool result = false;
        CoreVector<CoreString> property_names;
        CoreArray<int> indices, lengths;
        CoreArray<float> sharpnesses;
        // Fills the arrays with negative markers. The indices and lengths of a valid crease cannot
        // be negative, so a marker is not mistaken for data that was read.
        void passed()
        {
            indices = {-5};
            lengths = {-6};
            sharpnesses = {-7.0f};
        }
        // True while the indices and sharpnesses hold exactly their markers, so an array that was
        // cleared counts as changed.
        bool untouched() const
        {
            return to_vector(indices) == std::vector<int>{-5} && to_vector(sharpnesses) == std::vector<float>{-7.0f};
        }
    };
    // Sets the markers and then calls one of the two overloads at time 0. Without lengths that
    // array is not passed at all and keeps its marker, and the property names start out empty in
    // both cases.
    static Creases load(const AbcFileList& files, const char* name, bool with_lengths)
    {
        Creases c;
        c.passed();
        c.result = with_lengths ? AbcInput::load_mesh_subdiv(files, name, 0.0, c.property_names, c.indices, c.lengths,
                                                             c.sharpnesses)
                                : AbcInput::load_mesh_subdiv(files, name, 0.0, c.property_names, c.indices,
                                                             c.sharpnesses);
        return c;
    }
};

TEST_F(SubdivisionTest, CreasesAreReadWithTheirLengthsBesideCornersAndHoles)
{
    const TwoTriangles t;
    const AbcFileList files = write("creases.abc", [&](Abc::OObject& top) {
        G::OSubD subdiv(top, "subdiv");
        G::OSubDSchema::Sample s(t.points, t.indices, t.counts);
        // The first crease runs over points 0 and 1, the second over 1, 2 and 3, so the lengths 2
        // and 3 add up to the five indices. There is one sharpness per crease. The corner and the
        // hole are written too, and their values must not appear in the crease arrays.
        const std::vector<int32_t> indices = {0, 1, 1, 2, 3}, lengths = {2, 3}, corners = {3}, holes = {1};
        const std::vector<float> sharpnesses = {1.5f, 2.5f}, corner_sharpnesses = {4.0f};
        s.setCreases(indices, lengths, sharpnesses);
        s.setCorners(corners, corner_sharpnesses);
        s.setHoles(holes);
        subdiv.getSchema().set(s);
        G::OSubD plain(top, "plain");
        plain.getSchema().set(G::OSubDSchema::Sample(t.points, t.indices, t.counts));
        G::OSubD unsampled(top, "unsampled");
        Abc::MetaData meta;
        meta.set("schema", G::kSubDSchemaTitle);
        Abc::OObject(top, "hollow", meta);
        G::OPolyMesh mesh(top, "mesh");
        mesh.getSchema().set(t.sample());
    });
    // Both overloads go through the same checks, so they have to agree on what is read, what is
    // refused and what is left alone.
    for (const bool with_lengths : {false, true}) {
        Creases c = load(files, "subdiv", with_lengths);
        ASSERT_TRUE(c.result) << with_lengths;
        // Crease indices keep their written order; the reversal applies to the polygons and not to
        // creases.
        EXPECT_EQ(to_vector(c.indices), (std::vector<int>{0, 1, 1, 2, 3}));
        EXPECT_EQ(to_vector(c.sharpnesses), (std::vector<float>{1.5f, 2.5f}));
        // The overload without lengths must leave the marker -6 in place.
        EXPECT_EQ(to_vector(c.lengths), (with_lengths ? std::vector<int>{2, 3} : std::vector<int>{-6}));
        EXPECT_FALSE(c.property_names.is_empty());

        // No creases, a polygon mesh and a missing name are refused; a mesh
        // without samples has nothing to give.
        for (const char* name : {"plain", "mesh", "missing"}) {
            c = load(files, name, with_lengths);
            EXPECT_FALSE(c.result) << name;
            EXPECT_TRUE(c.untouched()) << name;
        }
        for (const char* name : {"unsampled", "hollow"}) {
            c = load(files, name, with_lengths);
            EXPECT_TRUE(c.result) << name;
            EXPECT_TRUE(c.untouched()) << name;
            // Success with nothing read: no creases and no property names. A caller has to look at
            // the arrays, since the result alone does not tell this case from a mesh with creases.
            EXPECT_TRUE(c.property_names.is_empty()) << name;
        }
    }
    // The crease arrays go to set_creases as they are.
    Creases c = load(files, "subdiv", false);
    PolyMesh mesh;
    // The mesh has no topology at this point. The check is only that the index array passes
    // through set_creases and its getter unchanged.
    mesh.set_creases(c.indices, c.sharpnesses);
    CoreArray<int> indices;
    mesh.get_polygon_creases_indice(indices);
    EXPECT_EQ(to_vector(indices), (std::vector<int>{0, 1, 1, 2, 3}));
}

// Creases follow the same rules as polygons: no negative length, lengths that add up to the number
// of indices, and indices from 0 to the point count less one. A breach gives false and the message
// for a corrupted archive, and the crease arrays are not written.
TEST_F(SubdivisionTest, CreasesThatDoNotAddUpOrNameNoPointAreCorrupted)
{
    const TwoTriangles t;
    struct Case {
        const char* what;
        std::vector<int32_t> indices, lengths;
    };
    // The lengths 2 and 1 cover three of four indices, and 2 and 2 would read one past the three
    // there are. The lengths 4 and -1 add up to 3, which equals the number of indices, so each
    // length needs its own check. With four points, index 4 is the first out of range.
    const std::vector<Case> cases = {
        {"lengths short of the indices", {0, 1, 2, 3}, {2, 1}},
        {"lengths past the indices", {0, 1, 2}, {2, 2}},
        {"a negative length", {0, 1, 2}, {4, -1}},
        {"an index equal to the point count", {0, 4}, {2}},
        {"a negative index", {0, -1}, {2}},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const AbcFileList files = write("badcreases" + std::to_string(k) + ".abc", [&](Abc::OObject& top) {
            G::OSubD subdiv(top, "subdiv");
            G::OSubDSchema::Sample s(t.points, t.indices, t.counts);
            // There is one sharpness per length, so the sharpness count always fits and the
            // refusal comes from the indices or lengths alone.
            const std::vector<float> sharpnesses(cases[k].lengths.size(), 1.0f);
            s.setCreases(cases[k].indices, cases[k].lengths, sharpnesses);
            subdiv.getSchema().set(s);
        });
        for (const bool with_lengths : {false, true}) {
            CoreLogCapture log(2);
            const Creases c = load(files, "subdiv", with_lengths);
            EXPECT_FALSE(c.result) << cases[k].what;
            EXPECT_TRUE(c.untouched()) << cases[k].what;
            // Both overloads must log this single message, whether or not the caller asked for
            // lengths.
            EXPECT_EQ(log.get_texts(2), std::vector<CoreString>{CoreString(corrupted(files).c_str())})
                << cases[k].what;
        }
    }
}

// Checks the names with fixed expectations as well as against the discovery. Equality alone would
// still hold if both sides lost the same name.
TEST_F(MeshLoadingTest, PropertyNamesAreAppendedAfterThePassedOnes)
{
    const TwoTriangles t;
    const AbcFileList files = write("names.abc", [&](Abc::OObject& top) {
        G::OPolyMesh mesh(top, "mesh");
        mesh.getSchema().set(t.sample());
        G::OFloatGeomParam::Sample w;
        w.vals = {1, 2, 3, 4};
        G::OFloatGeomParam(mesh.getSchema().getArbGeomParams(), "weight", false, G::kVertexScope).set(w);
    });
    Loaded loaded;
    loaded.property_names.add("passed");
    loaded.load(files, "mesh");
    ASSERT_TRUE(loaded.result);
    CoreVector<CoreString> expected;
    // The expected list begins with the same entry and is filled by get_property_names, so the
    // order and the number of names have to match too.
    expected.add("passed");
    Handle handle = get(files);
    ASSERT_TRUE(AbcInput::get_property_names(*handle, "mesh", expected));
    EXPECT_EQ(to_vector(loaded.property_names), to_vector(expected));
    const std::vector<std::string> names = to_vector(loaded.property_names);
    // The first three names belong to the mesh schema, and weight is the arbitrary parameter
    // written above, so names from both places have to be present.
    for (const char* name : {"P", ".faceIndices", ".faceCounts", "weight"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

}  // namespace
