// Loading grids: the records a list of grids becomes (order, joined
// components, names), level sets made fog volumes, the functions of each
// value type and transform kind, singular placements, and files that
// vdb_tool writes.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <openvdb/tools/LevelSetSphere.h>
#include <openvdb/tools/LevelSetUtil.h>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_volume/private/volume_grid_load.h"
#include "qd_volume/volume_grids/volume_grid_raymarch.h"
#include "qd_volume/volume_grids/volume_openvdb_helpers.h"
#include "volume_test_files.h"

namespace {

// Feeds grids to the volume loader and checks the records that come out. Grids are either made in
// memory by grid_of and handed over through init_from, or written to a temporary file and read
// with load_file. records_of reduces a loaded volume to a list of names and kinds, so a whole
// result can be compared with a table in one step. OpenVDB must be initialised before grids are
// made or read, and a log capture has to exist before the call whose messages it checks.
enum GridKind { BOOL, FLOAT, DOUBLE, INT32, VEC3S, VEC3D, VEC3I, MASK };

// Makes an empty grid with background zero. Each kind needs its case here: without one, grid stays
// null and setName would be called through a null pointer.
std::shared_ptr<openvdb::GridBase> grid_of(const GridKind& kind, const std::string& name)
{
    init_openvdb_once();
    openvdb::GridBase::Ptr grid;
    switch (kind) {
    case BOOL: grid = openvdb::BoolGrid::create(false); break;
    case FLOAT: grid = openvdb::FloatGrid::create(0.0f); break;
    case DOUBLE: grid = openvdb::DoubleGrid::create(0.0); break;
    case INT32: grid = openvdb::Int32Grid::create(0); break;
    case VEC3S: grid = openvdb::Vec3SGrid::create(); break;
    case VEC3D: grid = openvdb::Vec3DGrid::create(); break;
    case VEC3I: grid = openvdb::Vec3IGrid::create(); break;
    case MASK: grid = openvdb::MaskGrid::create(false); break;
    }
    grid->setName(name);
    return grid;
}

// Tells the kind from the grid's exact type. MASK is also the answer for any type not tested above
// it, so an Int64Grid would read as MASK.
GridKind kind_of(const openvdb::GridBase& grid)
{
    if (grid.isType<openvdb::BoolGrid>()) return BOOL;
    if (grid.isType<openvdb::FloatGrid>()) return FLOAT;
    if (grid.isType<openvdb::DoubleGrid>()) return DOUBLE;
    if (grid.isType<openvdb::Int32Grid>()) return INT32;
    if (grid.isType<openvdb::Vec3SGrid>()) return VEC3S;
    if (grid.isType<openvdb::Vec3DGrid>()) return VEC3D;
    if (grid.isType<openvdb::Vec3IGrid>()) return VEC3I;
    return MASK;
}

void init_from(VolumeOpenvdb& vdb, const std::vector<std::shared_ptr<openvdb::GridBase>>& grids, const bool& join)
{
    // The loader takes untyped shared pointers. Each is converted from a GridBase pointer, so the
    // address inside is that of the GridBase. The copies share ownership, and a grid the loader
    // keeps lives on after this list is gone.
    std::vector<std::shared_ptr<void>> list(grids.begin(), grids.end());
    VolumeOpenVdbHelpers::init_volume_from_grids(list.data(), static_cast<unsigned>(list.size()), join, vdb);
}

typedef std::vector<std::pair<std::string, GridKind>> GridList;

// Lists the records in index order, duplicate names included. It stops at get_grid_count, because
// the companion slots behind that hold no grid and kind_of needs one.
GridList records_of(const VolumeOpenvdb& vdb)
{
    GridList out;
    for (unsigned i = 0; i < vdb.get_grid_count(); ++i)
        out.emplace_back(vdb.get_grid_name(i).get_data(), kind_of(*vdb.get_grid(i).grid));
    return out;
}

TEST(VolumeLoadGrids, RecordsFollowTheListWithJoinedVectorGridsLast)
{
    struct Case {
        const char* what;
        GridList input;
        bool join;
        GridList want;
    };
    // The expected order is: grids that are not joined, as listed, then joined float, double and
    // int32 groups. Hence {a.x double, a.x float} gives the float-based "a" first, and the two
    // stay separate grids of one name. One component is enough to make a vector grid.
    const std::vector<Case> cases = {
        {"components joined after the others",
         {{"density", FLOAT}, {"vel.x", FLOAT}, {"vel.y", FLOAT}, {"vel.z", FLOAT}},
         true,
         {{"density", FLOAT}, {"vel", VEC3S}}},
        {"without join, as listed",
         {{"density", FLOAT}, {"vel.x", FLOAT}, {"vel.y", FLOAT}, {"vel.z", FLOAT}},
         false,
         {{"density", FLOAT}, {"vel.x", FLOAT}, {"vel.y", FLOAT}, {"vel.z", FLOAT}}},
        {"float-based then double-based", {{"a.x", DOUBLE}, {"a.x", FLOAT}}, true, {{"a", VEC3S}, {"a", VEC3D}}},
        {"int32 components last", {{"i.y", INT32}, {"f.z", FLOAT}, {"s", VEC3S}}, true,
         {{"s", VEC3S}, {"f", VEC3S}, {"i", VEC3I}}},
        {"a bare suffix is no component", {{".x", FLOAT}}, true, {{".x", FLOAT}}},
        {"upper case is no component", {{"vel.X", FLOAT}}, true, {{"vel.X", FLOAT}}},
        {"bool grids are never grouped", {{"b.x", BOOL}}, true, {{"b.x", BOOL}}},
        {"vector grids are never grouped", {{"v.x", VEC3S}}, true, {{"v.x", VEC3S}}},
        {"base names in order of first appearance", {{"b.x", FLOAT}, {"a.y", FLOAT}, {"b.z", FLOAT}}, true,
         {{"b", VEC3S}, {"a", VEC3S}}},
        {"other value types left out", {{"m", MASK}, {"d", DOUBLE}}, true, {{"d", DOUBLE}}},
        {"no grids", {}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::shared_ptr<openvdb::GridBase>> grids;
        for (const auto& [name, kind] : c.input) grids.push_back(grid_of(kind, name));
        VolumeOpenvdb vdb(false, false, 0);
        init_from(vdb, grids, c.join);
        EXPECT_EQ(records_of(vdb), c.want);
        // One empty companion slot per grid, every grid registered.
        ASSERT_EQ(vdb.get_total_grid_count(), 2 * c.want.size());
        for (unsigned i = 0; i < c.want.size(); ++i) {
            // install_grid_functions alone leaves xform null, so a pointer here shows that the
            // load went further for this record.
            EXPECT_NE(vdb.get_grid(i).xform, nullptr);
            // The companion of grid i sits at count + i: with two grids, slots 2 and 3 belong to
            // grids 0 and 1.
            EXPECT_FALSE(vdb.get_grid(c.want.size() + i).grid);
        }
    }
}

TEST(VolumeLoadGrids, JoinedComponentsReadAtTheSameIndexWithMissingOnesZero)
{
    auto x = make_grid<openvdb::FloatGrid>(0.5f, "vel.x");
    auto z = make_grid<openvdb::FloatGrid>(-2.0f, "vel.z");
    // The two placements differ on purpose. Components are matched by voxel index and not by
    // position in space, and the joined grid must take over just one placement.
    x->setTransform(openvdb::math::Transform::createLinearTransform(0.25));
    z->setTransform(openvdb::math::Transform::createLinearTransform(4.0));
    x->tree().setValue(openvdb::Coord(1, 2, 3), 3.0f);
    z->tree().setValue(openvdb::Coord(1, 2, 3), 7.0f);
    z->tree().setValue(openvdb::Coord(-9, 0, 0), 5.0f);
    // An active tile of x, read at its origin.
    x->tree().addTile(1, openvdb::Coord(64, 0, 0), 11.0f, true);

    VolumeOpenvdb vdb(false, false, 0);
    init_from(vdb, {x, z}, true);
    ASSERT_EQ(vdb.get_grid_count(), 1u);
    auto vel = openvdb::gridPtrCast<openvdb::Vec3SGrid>(vdb.get_grid(0).grid);
    ASSERT_TRUE(vel);
    EXPECT_EQ(vel->getName(), "vel");
    // Each component brings its own background; y has no grid and gets 0.
    EXPECT_EQ(vel->background(), openvdb::Vec3s(0.5f, 0.0f, -2.0f));
    // x's placement (voxel 0.25), now held by the record's cached matrix.
    EXPECT_EQ(vdb.get_grid(0).xform->matrix.m[0][0], 0.25);
    // Two single voxels and one tile of 8^3 = 512. Voxel (1, 2, 3) is active in both inputs but
    // counts once.
    EXPECT_EQ(vel->activeVoxelCount(), 2u + 512u);
    EXPECT_EQ(vel->tree().getValue(openvdb::Coord(1, 2, 3)), openvdb::Vec3s(3.0f, 0.0f, 7.0f));
    // Active in z only, so x gives its background 0.5 here.
    EXPECT_EQ(vel->tree().getValue(openvdb::Coord(-9, 0, 0)), openvdb::Vec3s(0.5f, 0.0f, 5.0f));
    // A voxel inside the tile that begins at 64, away from its origin: x gives the tile value and
    // z its background.
    EXPECT_EQ(vel->tree().getValue(openvdb::Coord(70, 7, 7)), openvdb::Vec3s(11.0f, 0.0f, -2.0f));
    // The tile has stayed a tile and was not split into 512 voxels.
    EXPECT_EQ(vel->tree().activeTileCount(), 1u);
}

TEST(VolumeLoadGrids, LevelSetsBecomeFogVolumesAsOpenvdbConvertsThem)
{
    init_openvdb_once();
    auto sphere = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(1.0f, openvdb::Vec3f(0.0f), 0.1f);
    sphere->setName("ls");
    // The reference must be copied and converted before the load, since the loader changes the
    // sphere itself.
    auto want = sphere->deepCopy();
    openvdb::tools::sdfToFogVolume(*want, std::numeric_limits<float>::max());
    // A grid that is a fog volume already. A second conversion would change its active voxels or
    // add a message that names "fog".
    auto fog = want->deepCopy();
    fog->setName("fog");

    CoreLogCapture log(3);
    VolumeOpenvdb vdb(false, false, 0);
    init_from(vdb, {sphere, fog}, false);
    ASSERT_EQ(vdb.get_grid_count(), 2u);
    // The record holds the very grid that was passed in, so the caller's own pointer sees the
    // conversion.
    EXPECT_EQ(vdb.get_grid(0).grid, sphere);
    EXPECT_EQ(sphere->getGridClass(), openvdb::GRID_FOG_VOLUME);
    EXPECT_EQ(sphere->activeVoxelCount(), want->activeVoxelCount());
    // Goes through all values, inactive ones and tiles too, since equal counts of active voxels
    // would not show a wrong value.
    for (auto it = want->cbeginValueAll(); it; ++it)
        ASSERT_EQ(sphere->tree().getValue(it.getCoord()), *it) << it.getCoord();
    EXPECT_EQ(log.get_texts(3), std::vector<CoreString>{"VolumeOpenvdbGrid: ls: the level set has been converted into a fog volume\n"});
    // The fog volume is left as it was.
    EXPECT_EQ(fog->activeVoxelCount(), want->activeVoxelCount());
}

TEST(VolumeLoadGrids, EachValueTypeAndTransformKindGetsItsMarcher)
{
    struct Case {
        GridKind kind;
        VolumeOpenvdbGrid::RayMarch linear, frustum;
    };
    const Case cases[] = {
        {BOOL, &ray_march_linear_bool, &ray_march_frustum_bool},
        {FLOAT, &ray_march_linear_float, &ray_march_frustum_float},
        {DOUBLE, &ray_march_linear_double, &ray_march_frustum_double},
        {INT32, &ray_march_linear_int32, &ray_march_frustum_int32},
        {VEC3I, &ray_march_linear_vec3i, &ray_march_frustum_vec3i},
        {VEC3S, &ray_march_linear_vec3s, &ray_march_frustum_vec3s},
        {VEC3D, &ray_march_linear_vec3d, &ray_march_frustum_vec3d},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        for (const bool frustum : {false, true}) {
            auto grid = grid_of(c.kind, "g");
            // A new grid has a linear transform by default, so only the frustum case has to set
            // one.
            if (frustum)
                grid->setTransform(openvdb::math::Transform::createFrustumTransform(
                    openvdb::BBoxd(openvdb::Vec3d(0), openvdb::Vec3d(10)), 0.5, 2.0, 1.0));
            VolumeOpenvdbGrid record;
            ASSERT_TRUE(volume_grid::install_grid_functions(record, grid));
            EXPECT_EQ(record.ray_march, frustum ? c.frustum : c.linear);
            EXPECT_EQ(record.is_linear, !frustum);
            EXPECT_EQ(record.grid, grid);
            // install_grid_functions sets the functions, the grid and is_linear; the box and xform
            // stay as they were, for a later step to fill.
            EXPECT_TRUE(record.bbox.is_empty());
            EXPECT_EQ(record.xform, nullptr);
        }
    }
    // Tested apart from the table because GridKind has no entry for 64-bit integers.
    auto int64 = make_grid<openvdb::Int64Grid>(0);
    VolumeOpenvdbGrid record;
    ASSERT_TRUE(volume_grid::install_grid_functions(record, int64));
    EXPECT_EQ(record.ray_march, &ray_march_linear_int64);

    // An unsupported value type must be turned down before anything is written, so the record
    // stays as it was constructed.
    VolumeOpenvdbGrid untouched;
    EXPECT_FALSE(volume_grid::install_grid_functions(untouched, grid_of(MASK, "m")));
    EXPECT_FALSE(untouched.grid);
    EXPECT_EQ(untouched.ray_march, nullptr);
}

TEST(VolumeLoadGrids, TheCopyLimitReachesOpenvdbInBytes)
{
    init_openvdb_once();
    VolumeOpenvdb limited(true, true, 5000);
    openvdb::io::File file("unused.vdb");
    // The default depends on OpenVDB and its environment, so it is read from an untouched file
    // object and not written down here. Neither file is opened, and the name need not exist.
    const openvdb::Index64 before = file.copyMaxBytes();
    volume_grid::configure_file(file, limited);
    // The limit is given in units of a million bytes: 5000 becomes 5000000000, which no longer
    // fits 32 bits.
    EXPECT_EQ(file.copyMaxBytes(), 5000000000ull);

    // The second argument switches the limit on; when it is false the 5000 is ignored and the
    // default stays.
    VolumeOpenvdb unlimited(true, false, 5000);
    openvdb::io::File other("unused.vdb");
    volume_grid::configure_file(other, unlimited);
    EXPECT_EQ(other.copyMaxBytes(), before);
}

// Each test may run alone in its process: the grid types must be registered.
class VolumeLoadFiles : public CoreTempFolderTest {
protected:
    void SetUp() override
    {
        // The override replaces the base class's SetUp, so that one has to be called here or its
        // preparation would not take place.
        CoreTempFolderTest::SetUp();
        // May be called repeatedly. The first test reads a file through OpenVDB directly, before
        // any loader code could have registered the types.
        openvdb::initialize();
    }
};

TEST_F(VolumeLoadFiles, AVdbToolFileLoadsInItsListOrderWithTheLevelSetAsFog)
{
    QD_REQUIRE_VDB_TOOL();
    const std::string path = temp_path("a.vdb");
    ASSERT_TRUE(write_sphere_file(path));
    for (const bool delayed : {false, true}) {
        SCOPED_TRACE(delayed);
        // Reads the file without the loader, and again in each pass, because the level set of this
        // reference is converted in place further down.
        openvdb::io::File file(path);
        file.open(false);
        openvdb::GridPtrVecPtr direct = file.getGrids();
        file.close();
        ASSERT_EQ(direct->size(), 3u);

        VolumeOpenvdb vdb(delayed, delayed, 1);
        ASSERT_TRUE(vdb.load_file(path.c_str(), true));
        ASSERT_EQ(vdb.get_grid_count(), 3u);
        EXPECT_EQ(vdb.get_total_grid_count(), 6u);
        for (unsigned i = 0; i < 3; ++i) {
            const VolumeOpenvdbGrid& record = vdb.get_grid(i);
            EXPECT_EQ(record.get_name(), CoreString((*direct)[i]->getName().c_str()));
            // Looking up the name must lead back to the same index, which also shows that the
            // three names differ.
            EXPECT_EQ(vdb.get_grid_index(record.get_name()), i);
            EXPECT_EQ(record.grid->getGridClass() == openvdb::GRID_LEVEL_SET, false);
            EXPECT_NE(record.xform, nullptr);
            EXPECT_FALSE(vdb.get_grid(3 + i).grid);
        }
        // Index 3 is the first companion slot: a valid index, but without a grid there is no name.
        EXPECT_EQ(vdb.get_grid_name(3), CoreString());

        // The level set equals OpenVDB's fog conversion of the same grid.
        const unsigned ls = vdb.get_grid_index("sphere");
        ASSERT_NE(ls, VolumeOpenvdb::NO_GRID);
        auto loaded = openvdb::gridPtrCast<openvdb::FloatGrid>(vdb.get_grid(ls).grid);
        // One index serves both lists only because the loop above has shown that their order is
        // the same.
        auto want = openvdb::gridPtrCast<openvdb::FloatGrid>((*direct)[ls]);
        ASSERT_TRUE(loaded && want);
        // Makes sure that the file really holds a level set; otherwise the comparison below would
        // not test a conversion.
        ASSERT_EQ(want->getGridClass(), openvdb::GRID_LEVEL_SET);
        openvdb::tools::sdfToFogVolume(*want, std::numeric_limits<float>::max());
        EXPECT_EQ(loaded->activeVoxelCount(), want->activeVoxelCount());
        EXPECT_EQ(loaded->getGridClass(), openvdb::GRID_FOG_VOLUME);
        for (auto it = want->cbeginValueAll(); it; ++it)
            ASSERT_EQ(loaded->tree().getValue(it.getCoord()), *it) << it.getCoord();
        // Read whole: nothing waits on the file.
        for (unsigned i = 0; i < 3; ++i)
            EXPECT_EQ(vdb.get_grid(i).grid->baseTreePtr()->unallocatedLeafCount(), 0u);
        for (auto it = loaded->tree().cbeginLeaf(); it; ++it) ASSERT_FALSE(it->buffer().isOutOfCore());
    }
}

TEST_F(VolumeLoadFiles, ComponentFilesJoinOrKeepTheirFourGrids)
{
    QD_REQUIRE_VDB_TOOL();
    const std::string path = temp_path("c.vdb");
    // The components are written in reverse, z before y before x and density last, so the order
    // expected below cannot come from the order of writing.
    ASSERT_TRUE(run_vdb_tool({"-sphere", "d=16", "name=vel.z", "-sphere", "d=16", "name=vel.y", "-sphere", "d=16",
                              "name=vel.x", "-sphere", "d=16", "name=density", "-write", path}));
    VolumeOpenvdb vdb(false, false, 0);
    ASSERT_TRUE(vdb.load_file(path.c_str(), true));
    EXPECT_EQ(records_of(vdb), (GridList{{"density", FLOAT}, {"vel", VEC3S}}));
    // Loads into the same volume again: the result has to be the four grids alone, not four added
    // to the two from before.
    ASSERT_TRUE(vdb.load_file(path.c_str(), false));
    // The file's list is by name.
    EXPECT_EQ(records_of(vdb), (GridList{{"density", FLOAT}, {"vel.x", FLOAT}, {"vel.y", FLOAT}, {"vel.z", FLOAT}}));
}

TEST_F(VolumeLoadFiles, AFileWithoutGridsLoadsEmptyAndAFailedReloadLeavesNothing)
{
    QD_REQUIRE_VDB_TOOL();
    init_openvdb_once();
    const std::string empty = temp_path("empty.vdb"), sphere = temp_path("a.vdb");
    write_grids(empty, {});
    ASSERT_TRUE(write_sphere_file(sphere, 16));
    VolumeOpenvdb vdb(false, false, 0);
    ASSERT_TRUE(vdb.load_file(sphere.c_str(), false));
    ASSERT_EQ(vdb.get_grid_count(), 3u);
    // A file without grids is a success, and it still clears the three grids of the load before.
    EXPECT_TRUE(vdb.load_file(empty.c_str(), false));
    EXPECT_EQ(vdb.get_grid_count(), 0u);
    EXPECT_EQ(vdb.get_total_grid_count(), 0u);

    // Fills the volume again, so that the failed load below has something to clear.
    ASSERT_TRUE(vdb.load_file(sphere.c_str(), false));
    // Starts after the successful loads, so the one message counted below can only come from the
    // failed one.
    CoreLogCapture log(2);
    const std::string missing = temp_path("missing.vdb");
    EXPECT_FALSE(vdb.load_file(missing.c_str(), false));
    EXPECT_EQ(vdb.get_grid_count(), 0u);
    EXPECT_EQ(vdb.get_total_grid_count(), 0u);
    // No index is valid now; asking for a name must still give an empty string, and the lookup
    // below must give NO_GRID.
    EXPECT_EQ(vdb.get_grid_name(0), CoreString());
    EXPECT_EQ(vdb.get_grid_index(""), VolumeOpenvdb::NO_GRID);
    ASSERT_EQ(log.get_count(), 1u);
    // Only the beginning is compared, because the rest of the message is the reason for the
    // failure and may vary.
    EXPECT_TRUE(log.contains(CoreString(("Failed to open OpenVDB file '" + missing + "': ").c_str()), 2));
}

TEST_F(VolumeLoadFiles, AGridOfSingularPlacementIsSkippedWithAWarning)
{
    // OpenVDB makes no singular map in memory, but reads one from a file: a
    // scale of zero is patched into the map of "flat".
    const double voxel = 0.123456789;
    auto flat = make_grid<openvdb::FloatGrid>(0.0f, "flat");
    flat->setTransform(openvdb::math::Transform::createLinearTransform(voxel));
    // Gives "flat" content while "kept" stays empty, so the skipping cannot be put down to an
    // empty tree.
    flat->tree().setValue(openvdb::Coord(0), 1.0f);
    auto kept = make_grid<openvdb::FloatGrid>(0.0f, "kept");
    const std::string path = temp_path("singular.vdb");
    write_grids(path, {flat, kept});
    std::vector<char> bytes = read_bytes(path);
    const std::string map = "UniformScaleMap";
    const auto at = std::search(bytes.begin(), bytes.end(), map.begin(), map.end());
    ASSERT_NE(at, bytes.end());
    const char* pattern = reinterpret_cast<const char*>(&voxel);
    // Takes the first match after the map's name. The bytes are compared as this machine holds
    // them in memory, which works because the file was written on the same machine.
    const auto scale = std::search(at, bytes.end(), pattern, pattern + 8);
    ASSERT_NE(scale, bytes.end());
    // Overwrites in place: the file keeps its length, so the positions stored in it still hold.
    std::fill(scale, scale + 8, 0);
    write_bytes(path, bytes);

    CoreLogCapture log(2);
    VolumeOpenvdb vdb(false, false, 0);
    // The load succeeds although a grid is left out; the warning is the only sign of it.
    ASSERT_TRUE(vdb.load_file(path.c_str(), false));
    EXPECT_EQ(records_of(vdb), (GridList{{"kept", FLOAT}}));
    EXPECT_EQ(log.get_texts(2), std::vector<CoreString>{"VolumeOpenVdbHelpers.init_volume_from_grids: the grid 'flat' "
                                                        "has a singular transform and is skipped.\n"});
}

}  // namespace
