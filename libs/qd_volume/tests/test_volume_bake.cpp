// Baking meshes into fog volume grids: the unit cube against vdb_tool's bake
// of the same mesh, polygons kept and dropped, the frustum lattice, the
// record's placement, and the meshes and settings that are refused.

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_rerun.h"
#include "qd_volume/private/volume_grid_load.h"
#include "qd_volume/volume_grids/volume_grid_raymarch.h"
#include "qd_volume/volume_grids/volume_openvdb_helpers.h"
#include "volume_test_files.h"
#include "volume_test_mesh.h"

namespace {

typedef RUzuzVec3<float> F3;

// Looks a grid up by its slot in the container, not by name. gridPtrCast gives a null pointer when
// the stored grid isn't a FloatGrid, so the tests that dereference the result directly count on a
// float bake in that slot.
openvdb::FloatGrid::Ptr baked(const VolumeOpenvdb& vdb, const unsigned& index)
{
    return openvdb::gridPtrCast<openvdb::FloatGrid>(vdb.get_grid(index).grid);
}

// Every voxel of either grid, by index, within the tolerance.
void expect_same_voxels(const openvdb::FloatGrid& a, const openvdb::FloatGrid& b, const float& tolerance)
{
    // activeVoxelCount counts all the voxels under an active tile, while the loop below stops once
    // per tile, at its first coordinate. The two checks together therefore cover the size of
    // uniform regions as well as their values.
    EXPECT_EQ(a.activeVoxelCount(), b.activeVoxelCount());
    // Walking the active values of both grids matters: with one grid alone, a voxel active only in
    // the other would never be visited.
    for (const openvdb::FloatGrid* g : {&a, &b})
        for (auto it = g->cbeginValueOn(); it; ++it) {
            const openvdb::Coord xyz = it.getCoord();
            // ASSERT stops at the first mismatch, which avoids thousands of messages for one wrong
            // grid. It returns from this helper only, so the calling test carries on with its next
            // statement.
            ASSERT_NEAR(a.tree().getValue(xyz), b.tree().getValue(xyz), tolerance) << xyz;
            ASSERT_EQ(a.tree().isValueOn(xyz), b.tree().isValueOn(xyz)) << xyz;
        }
}

// Each test gets its own temp folder from the base class and a freshly built triangle cube, so a
// test may alter the cube without affecting another.
class VolumeBake : public CoreTempFolderTest {
protected:
    void SetUp() override
    {
        // This override replaces the base class's SetUp, so the base version has to be called by
        // hand, before anything relies on the temp folder.
        CoreTempFolderTest::SetUp();
        // OpenVDB must have its grid types registered before it can read grids from a file, so
        // this comes ahead of the test bodies.
        init_openvdb_once();
        VolumeTestMesh::make_unit_cube(cube);
    }
    VolumeTestMesh cube;
};

TEST_F(VolumeBake, TheUnitCubeEqualsVdbToolsBakeOfTheSameMesh)
{
    QD_REQUIRE_VDB_TOOL();
    const std::string obj = temp_path("cube.obj"), out = temp_path("cube.vdb");
    {
        // The enclosing block ends the stream's life here, which flushes and closes the file
        // before vdb_tool, a separate program, opens it.
        std::ofstream file(obj);
        for (unsigned i = 0; i < 8; ++i) {
            const F3 p = cube.get_point_cloud()->get_position(i);
            file << "v " << p.x << " " << p.y << " " << p.z << "\n";
        }
        // OBJ counts vertices from 1 while the mesh counts from 0, hence the +1 on all three
        // corners. The cube has 12 triangles, so 36 indices are read.
        for (unsigned t = 0; t < 12; ++t)
            file << "f " << cube.indices[3 * t] + 1 << " " << cube.indices[3 * t + 1] + 1 << " "
                 << cube.indices[3 * t + 2] + 1 << "\n";
    }
    // The voxel size 0.1 and width 3 here must stay equal to the arguments of bake_geometry below,
    // or the two grids stop being comparable.
    ASSERT_TRUE(run_vdb_tool({"-read", obj, "-mesh2ls", "voxel=0.1", "width=3", "-ls2fog", "-write", out}));
    openvdb::io::File file(out);
    // False turns delayed loading off: the voxels are read at once, so the grids don't depend on
    // the file after it is closed.
    file.open(false);
    openvdb::GridPtrVecPtr grids = file.getGrids();
    file.close();
    ASSERT_EQ(grids->size(), 1u);
    // The cast yields null if the tool wrote another value type, so the pointer is asserted before
    // it is dereferenced.
    auto peer = openvdb::gridPtrCast<openvdb::FloatGrid>((*grids)[0]);
    ASSERT_TRUE(peer);

    VolumeOpenvdb vdb(false, false, 0);
    ASSERT_TRUE(vdb.bake_geometry("cube", cube, 0.1, 3.0, nullptr, nullptr));
    ASSERT_EQ(vdb.get_total_grid_count(), 1u);
    expect_same_voxels(*baked(vdb, 0), *peer, 1e-6f);
}

TEST_F(VolumeBake, ACubeBecomesAFogVolumeWithARegisteredRecord)
{
    // A container of one file grid: its record, its companion slot, then the bake.
    VolumeOpenvdb vdb(false, false, 0);
    std::vector<std::shared_ptr<void>> file_grids{make_grid<openvdb::FloatGrid>(0.0f, "density")};
    VolumeOpenVdbHelpers::init_volume_from_grids(file_grids.data(), 1, false, vdb);
    ASSERT_TRUE(vdb.bake_geometry("cube", cube, 0.1, 3.0, nullptr, nullptr));
    // Slot 0 is the file's density grid, slot 1 its companion and slot 2 the bake: a bake is
    // appended behind the slots that exist already.
    ASSERT_EQ(vdb.get_total_grid_count(), 3u);
    const VolumeOpenvdbGrid& record = vdb.get_grid(2);
    auto grid = baked(vdb, 2);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->getName(), "cube");
    EXPECT_EQ(grid->getGridClass(), openvdb::GRID_FOG_VOLUME);
    // Placed through the cache like a loaded grid: the voxel size is in the
    // cached matrix, the grid's own transform is the identity.
    ASSERT_NE(record.xform, nullptr);
    EXPECT_DOUBLE_EQ(record.xform->matrix.m[0][0], 0.1);
    EXPECT_DOUBLE_EQ(record.xform->scale.x, 0.1);
    // Were the voxel size left in the grid's transform too, index 5 would land at 0.5 and the
    // scale would be applied twice, once here and once through the cached matrix.
    EXPECT_EQ(grid->transform().indexToWorld(openvdb::Vec3d(5, 5, 5)), openvdb::Vec3d(5, 5, 5));
    // The marching function and is_linear go together: a bake without a camera takes the linear
    // pair, a bake with one the frustum pair tested further down.
    EXPECT_EQ(record.ray_march, &ray_march_linear_float);
    EXPECT_TRUE(record.is_linear);
    // Dense inside, empty well outside, a ramp across the inner band.
    EXPECT_EQ(grid->tree().getValue(openvdb::Coord(5, 5, 5)), 1.0f);
    EXPECT_EQ(grid->tree().getValue(openvdb::Coord(30, 5, 5)), 0.0f);
    // Index 1 is 0.1 inside the x = 0 face and the band is 3 x 0.1 = 0.3 deep, so the ramp stands
    // at about a third. The test asks only for a value strictly between the ends.
    const float band = grid->tree().getValue(openvdb::Coord(1, 5, 5));
    EXPECT_GT(band, 0.0f);
    EXPECT_LT(band, 1.0f);
    // Names look up file grids only.
    EXPECT_EQ(vdb.get_grid_index("cube"), VolumeOpenvdb::NO_GRID);
    // The pointer is copied out before the next bake, so the comparison needs nothing from
    // `record`, a reference into a container that is about to grow.
    const VolumeOpenvdbGrid::XForm* placement = record.xform;
    // A second bake named 'cube' is accepted, since the name check doesn't see baked grids. The
    // same voxel size gives the same matrix, and the cache hands back the same XForm, shown by
    // comparing addresses.
    ASSERT_TRUE(vdb.bake_geometry("cube", cube, 0.1, 3.0, nullptr, nullptr));
    EXPECT_EQ(vdb.get_total_grid_count(), 4u);
    EXPECT_EQ(vdb.get_grid(3).xform, placement);

    CoreLogCapture log(2);
    // 'density' is the name of a file grid, so this bake collides. The count of 4 afterwards shows
    // that a refusal leaves the container as it was.
    EXPECT_FALSE(vdb.bake_geometry("density", cube, 0.1, 3.0, nullptr, nullptr));
    EXPECT_EQ(log.get_texts(2), std::vector<CoreString>{"VolumeOpenvdb.bake_geometry: a grid named 'density' already exists.\n"});
    EXPECT_EQ(vdb.get_total_grid_count(), 4u);
}

TEST_F(VolumeBake, QuadsAreKeptAndOtherPolygonsDroppedInPlace)
{
    // The ninth point, at (9, 9, 9), is used by none of the cube's faces. Both meshes hold it, so
    // they differ in their polygons alone.
    const std::vector<F3> points = {F3(0, 0, 0), F3(1, 0, 0), F3(1, 1, 0), F3(0, 1, 0), F3(0, 0, 1),
                                    F3(1, 0, 1), F3(1, 1, 1), F3(0, 1, 1), F3(9, 9, 9)};
    VolumeTestMesh quads, mixed;
    quads.set_points(points);
    mixed.set_points(points);
    // The corners are wound so that the right-hand normals point outwards. For {4, 5, 6, 7} the
    // first two edges are +x and +y, whose cross product is +z, out of the top face.
    const std::vector<std::vector<unsigned>> faces = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                                      {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
    for (size_t f = 0; f < faces.size(); ++f) {
        quads.sizes.push_back(4);
        quads.indices.insert(quads.indices.end(), faces[f].begin(), faces[f].end());
        mixed.sizes.push_back(4);
        mixed.indices.insert(mixed.indices.end(), faces[f].begin(), faces[f].end());
        // The odd polygons go in after the third quad rather than at the end, so that three valid
        // quads still follow them. A bake that dropped the polygons without stepping over their
        // indices would read the fourth quad as 8, 8, 8, 8.
        if (f == 2) {
            // A pentagon and a segment in between, reaching the far point.
            mixed.sizes.insert(mixed.sizes.end(), {5, 2});
            // Seven indices, 5 for the pentagon and 2 for the segment; the sum has to match the
            // two sizes just added.
            mixed.indices.insert(mixed.indices.end(), {8, 8, 8, 8, 8, 8, 8});
        }
    }
    VolumeOpenvdb vdb(false, false, 0);
    ASSERT_TRUE(vdb.bake_geometry("quads", quads, 0.1, 3.0, nullptr, nullptr));
    ASSERT_TRUE(vdb.bake_geometry("mixed", mixed, 0.1, 3.0, nullptr, nullptr));
    ASSERT_TRUE(vdb.bake_geometry("cube", cube, 0.1, 3.0, nullptr, nullptr));
    // With the two polygons gone the conversion gets the same faces in the same order, so the
    // voxels must match exactly.
    expect_same_voxels(*baked(vdb, 0), *baked(vdb, 1), 0.0f);
    // The fixture's cube is made of triangles instead of quads, so its distances may differ in the
    // last bits and need a small tolerance.
    expect_same_voxels(*baked(vdb, 0), *baked(vdb, 2), 1e-6f);
}

TEST_F(VolumeBake, AnObjectMatrixPlacesTheGridInWorldSpace)
{
    // Only two entries are set; the rest rely on the default matrix being the identity.
    // Translation sits in the last column, so this moves the cube by 10 in x and stretches it by 2
    // in y.
    RUzuzMatrix4x4<double> object;
    object.m[0][3] = 10.0;
    object.m[1][1] = 2.0;
    VolumeOpenvdb vdb(false, false, 0);
    ASSERT_TRUE(vdb.bake_geometry("cube", cube, 0.1, 3.0, &object, nullptr));
    const VolumeOpenvdbGrid::XForm* xform = vdb.get_grid(0).xform;
    ASSERT_NE(xform, nullptr);
    // The voxel scale is applied first and the object matrix after it: y gets 2 x 0.1 = 0.2, while
    // the offset stays 10 rather than becoming 1.
    EXPECT_NEAR(xform->matrix.m[0][0], 0.1, 1e-12);
    EXPECT_NEAR(xform->matrix.m[1][1], 0.2, 1e-12);
    EXPECT_NEAR(xform->matrix.m[0][3], 10.0, 1e-12);
    // The voxels are those of the cube in its own space.
    VolumeOpenvdb plain(false, false, 0);
    ASSERT_TRUE(plain.bake_geometry("cube", cube, 0.1, 3.0, nullptr, nullptr));
    // The tolerance is 0 because the object matrix affects the placement alone. Voxel size and
    // band are thus measured in the object's own units, and a voxel here is 0.2 high in world
    // space.
    expect_same_voxels(*baked(vdb, 0), *baked(plain, 0), 0.0f);
}

TEST_F(VolumeBake, TheFrustumFitsTheMeshBox)
{
    struct Case {
        const char* what;
        RUzuzBbox3<double> box;
        double voxel;
        double near_distance, far_distance, x_count, z_count;
    };
    typedef RUzuzVec3<double> D3;
    // The expected figures agree with a margin of a tenth on both distances: 5 x 0.9 = 4.5 and 10
    // x 1.1 = 11. The box is 2 wide, giving 2 / 0.25 = 8 across, and the depth gives 2 x 6.5 /
    // 0.25 = 52. A box behind the camera gets the distances 0.1 and 1 instead.
    const Case cases[] = {
        {"in front", RUzuzBbox3<double>(D3(-1, -1, -10), D3(1, 1, -5)), 0.25, 4.5, 11.0, 8, 52},
        {"behind", RUzuzBbox3<double>(D3(-1, -1, 5), D3(1, 1, 10)), 0.25, 0.1, 1.0, 8, 7},
        {"coarse", RUzuzBbox3<double>(D3(-1, -1, -10), D3(1, 1, -5)), 0.5, 4.5, 11.0, 4, 26},
    };
    const RUzuzMatrix4x4<double> camera;  // at the origin, looking along -z
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const volume_grid::BakeFrustum f = volume_grid::fit_bake_frustum(camera, c.box, c.voxel);
        EXPECT_DOUBLE_EQ(f.near_distance, c.near_distance);
        EXPECT_DOUBLE_EQ(f.far_distance, c.far_distance);
        EXPECT_EQ(f.x_count, c.x_count);
        EXPECT_EQ(f.z_count, c.z_count);
        EXPECT_EQ(f.direction.z, -1.0);
        EXPECT_EQ(f.up.y, 1.0);
    }

    // A camera in front of the cube bakes on a frustum lattice.
    RUzuzMatrix4x4<double> front;
    front.m[0][3] = 0.5;
    front.m[1][3] = 0.5;
    front.m[2][3] = 4.0;
    VolumeOpenvdb vdb(false, false, 0);
    ASSERT_TRUE(vdb.bake_geometry("cube", cube, 0.05, 3.0, nullptr, &front));
    const VolumeOpenvdbGrid& record = vdb.get_grid(0);
    EXPECT_FALSE(record.is_linear);
    // A frustum lattice isn't a linear map from index to world, so it needs its own marching
    // function.
    EXPECT_EQ(record.ray_march, &ray_march_frustum_float);
    EXPECT_NE(record.xform, nullptr);
    EXPECT_GT(record.grid->activeVoxelCount(), 0u);
}

TEST_F(VolumeBake, BadMeshesAndSettingsAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    RUzuzMatrix4x4<double> flat;
    // A zero z scale makes the determinant 0, so this matrix has no inverse.
    flat.m[2][2] = 0.0;
    RUzuzMatrix4x4<double> camera;
    camera.m[2][3] = 4.0;
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table can't capture: that is why one of
        // them spells out infinity instead of using `inf`. Null leaves the cube unchanged.
        void (*edit)(VolumeTestMesh&);
        double voxel, band;
        const RUzuzMatrix4x4<double>* object;
        const RUzuzMatrix4x4<double>* camera;
        const char* message;
    };
    // The messages contain the name 'g', which has to match the name passed to bake_geometry in
    // the loop.
    const char* const mesh = "VolumeOpenvdb.bake_geometry: geometry 'g' is not a valid mesh.\n";
    const char* const settings = "VolumeOpenvdb.bake_geometry: the voxel size and band width of 'g' must be positive and finite.\n";
    const char* const frustum = "VolumeOpenvdb.bake_geometry: the frustum of 'g' needs voxel counts beyond 1 to 1048576.\n";
    // The cube has 8 points and 36 indices, so index 8 is one too far and a thirteenth triangle
    // would need 39. The huge polygon starts at index 33, and 33 + 0xFFFFFFFF wraps to 32 in 32
    // bits, which a naive range check would accept. A band of 1e300 is finite as a double but not
    // as a float. For the frustum, 1e-7 asks for some ten million voxels across, and 3.0 for less
    // than one.
    const Case cases[] = {
        {"no point cloud", [](VolumeTestMesh& m) { m.clear_points(); }, 0.1, 3, nullptr, nullptr, mesh},
        {"no indices", [](VolumeTestMesh& m) { m.indices.clear(); }, 0.1, 3, nullptr, nullptr, mesh},
        {"an index past the points", [](VolumeTestMesh& m) { m.indices[7] = 8; }, 0.1, 3, nullptr, nullptr, mesh},
        {"polygons past the indices", [](VolumeTestMesh& m) { m.sizes.push_back(3); }, 0.1, 3, nullptr, nullptr, mesh},
        {"a huge polygon", [](VolumeTestMesh& m) { m.sizes[11] = 0xFFFFFFFFu; }, 0.1, 3, nullptr, nullptr, mesh},
        {"a point not finite", [](VolumeTestMesh& m) {
             // All 8 points are supplied, so the cube's indices remain valid and the infinite
             // coordinate is the one reason left for the refusal.
             std::vector<F3> p(8, F3(0, 0, 0));
             p[3].y = std::numeric_limits<float>::infinity();
             m.set_points(p);
         }, 0.1, 3, nullptr, nullptr, mesh},
        {"voxel 0", nullptr, 0.0, 3, nullptr, nullptr, settings},
        {"voxel negative", nullptr, -0.1, 3, nullptr, nullptr, settings},
        {"voxel NaN", nullptr, nan, 3, nullptr, nullptr, settings},
        {"voxel infinite", nullptr, inf, 3, nullptr, nullptr, settings},
        {"band 0", nullptr, 0.1, 0, nullptr, nullptr, settings},
        {"band NaN", nullptr, 0.1, nan, nullptr, nullptr, settings},
        {"band beyond float", nullptr, 0.1, 1e300, nullptr, nullptr, settings},
        {"singular object matrix", nullptr, 0.1, 3, &flat, nullptr,
         "VolumeOpenvdb.bake_geometry: the object matrix of 'g' is singular.\n"},
        {"frustum too fine", nullptr, 1e-7, 3, nullptr, &camera, frustum},
        {"frustum coarser than its width", nullptr, 3.0, 3, nullptr, &camera, frustum},
        {"beyond the index range", [](VolumeTestMesh& m) {
             // 1e30 is finite and passes the check on points, but divided by 0.1 it gives index
             // 1e31, far beyond a 32-bit coordinate.
             std::vector<F3> p(8, F3(0, 0, 0));
             p[3].y = 1e30f;
             m.set_points(p);
         }, 0.1, 3, nullptr, nullptr, "VolumeOpenvdb.bake_geometry: geometry 'g' reaches beyond the grid's index range.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VolumeTestMesh m;
        VolumeTestMesh::make_unit_cube(m);
        if (c.edit) c.edit(m);
        CoreLogCapture log(2);
        VolumeOpenvdb vdb(false, false, 0);
        EXPECT_FALSE(vdb.bake_geometry("g", m, c.voxel, c.band, c.object, c.camera));
        EXPECT_EQ(vdb.get_total_grid_count(), 0u);
        // Comparing the whole list also proves that a refusal logs exactly one message, so a
        // setting can't trip two checks in a row.
        EXPECT_EQ(log.get_texts(2), std::vector<CoreString>{c.message});
    }
}

TEST_F(VolumeBake, SettingsOfMoreVoxelsThanTheLimitAreRefusedBeforeAnythingIsAllocated)
{
    // Without the limit these asked for billions of voxels, and running out
    // of memory inside the conversion ended the process: run bounded.
    const char* const child = "QD_VOLUME_BAKE_CHILD";
    // The first run lacks the variable, so it starts this same test again in a bounded process and
    // judges it by the result. The second run finds the variable set and goes on to the cases
    // below.
    if (!std::getenv(child)) {
        EXPECT_TRUE(core_rerun_current_test_bounded({std::string(child) + "=1"}, 120, 3072));
        return;
    }
    EXPECT_EQ(VolumeOpenvdb::get_bake_voxel_limit(), 1ull << 28);
    RUzuzMatrix4x4<double> camera;
    camera.m[2][3] = 4.0;
    struct Case {
        const char* what;
        double voxel, band;
        const RUzuzMatrix4x4<double>* camera;
        unsigned long long limit;
        bool baked;
    };
    // At voxel 0.5 the cube spans 2 voxels, 9 with the band of 3 on each side.
    const Case cases[] = {
        {"voxel 1e-4", 1e-4, 3.0, nullptr, 1ull << 28, false},
        {"band 1e6", 0.5, 1e6, nullptr, 1ull << 28, false},
        {"a fine frustum", 1e-3, 3.0, &camera, 1ull << 28, false},
        {"as many voxels as the limit", 0.5, 3.0, nullptr, 729, true},
        {"one voxel more than the limit", 0.5, 3.0, nullptr, 728, false},
        {"the usual settings", 0.1, 3.0, nullptr, 1ull << 28, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The limit is static and holds for every container in the process, so each row sets its
        // own before baking.
        VolumeOpenvdb::set_bake_voxel_limit(c.limit);
        CoreLogCapture log(2);
        VolumeOpenvdb vdb(false, false, 0);
        EXPECT_EQ(vdb.bake_geometry("g", cube, c.voxel, c.band, nullptr, c.camera), c.baked);
        EXPECT_EQ(vdb.get_total_grid_count(), c.baked ? 1u : 0u);
        if (c.baked) {
            EXPECT_EQ(log.get_count(), 0u);
        } else {
            // The message quotes the limit in force, so it is built from the row: 728 in the row
            // just below the cube's count.
            EXPECT_EQ(log.get_texts(2), std::vector<CoreString>{CoreString(
                                            ("VolumeOpenvdb.bake_geometry: the voxel size and band width of 'g' give "
                                             "more than " + std::to_string(c.limit) + " voxels.\n")
                                                .c_str())});
        }
    }
    // The static limit would outlive this test, so the default is put back.
    VolumeOpenvdb::set_bake_voxel_limit(VolumeOpenvdb::DEFAULT_BAKE_VOXEL_LIMIT);
}

}  // namespace
