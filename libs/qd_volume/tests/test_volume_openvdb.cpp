// The grid container: cached placements and their keys, look-ups by name,
// the record list and its memory, record copies and mip levels, and the
// per-thread accessors and march contexts.

#include <cstdio>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include "qd_base/testing/core_temp_folder.h"
#include "qd_volume/volume_geometry/volume_geometry_march_ctx.h"
#include "volume_test_grids.h"

namespace {

// The translation is added after the scaling, so an index point p lands at voxel * p + translation
// and the offset is in world units. The one active voxel keeps the tree from being empty.
std::shared_ptr<openvdb::FloatGrid> placed_grid(const double& voxel, const openvdb::Vec3d& translation,
                                                const char* name = "density")
{
    auto grid = make_grid<openvdb::FloatGrid>(0.0f, name);
    openvdb::math::Transform::Ptr transform = openvdb::math::Transform::createLinearTransform(voxel);
    transform->postTranslate(translation);
    grid->setTransform(transform);
    grid->tree().setValue(openvdb::Coord(1, 2, 3), 1.0f);
    return grid;
}

// Adds a record of the grid, registered, to the container.
unsigned add_registered(VolumeOpenvdb& vdb, std::shared_ptr<openvdb::GridBase> grid)
{
    // The cached placement is put into the record before the record goes into the container.
    // Registering also changes the grid's own transform, so a grid passed in here does not keep
    // its old placement.
    VolumeOpenvdbGrid record = record_of(grid);
    record.xform = vdb.register_transform(grid);
    return vdb.add_grid(record);
}

// The MD5 digest of the bytes, as md5sum writes it.
std::string md5sum_of(const void* data, const size_t& size)
{
    // The bytes go through a file and an outside program, so the expected digest does not depend
    // on the hash code under test. The folder object must live until the pipe has been read.
    CoreTempFolder folder;
    const std::string path = folder.get_file("bytes");
    {
        // The block closes the stream, and so flushes it, before md5sum opens the file.
        std::ofstream out(path, std::ios::binary);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::string text;
    if (FILE* pipe = popen(("md5sum '" + path + "'").c_str(), "r")) {
        char buffer[128] = {};
        if (fgets(buffer, sizeof(buffer), pipe)) text = buffer;
        pclose(pipe);
    }
    // The digest is the first 32 characters, with the file name after it. If the command gives no
    // output the text is empty, substr(0, 32) is empty too, and the caller's comparison fails
    // without an exception.
    return text.substr(0, 32);
}

std::string hex_of(const Core128BitHashKey& key)
{
    unsigned char bytes[16];
    // Copies the key in memory order, so the comparison with md5sum also covers the byte order in
    // which the digest is stored.
    std::memcpy(bytes, &key, 16);
    std::string out;
    char two[3];
    // The bytes are unsigned so that values from 0x80 up print as two digits. A signed char would
    // be widened to a negative int and overflow the two places.
    for (unsigned char b : bytes) {
        std::snprintf(two, sizeof(two), "%02x", b);
        out += two;
    }
    return out;
}

// Registering splits a placement in two: the scale and offset go into a cached record, and the
// grid is left with an identity transform. Equal placements share one record.
TEST(VolumeOpenvdb, RegisteringMovesThePlacementIntoTheSharedCache)
{
    VolumeOpenvdb vdb(false, false, 0);
    auto grid = placed_grid(0.5, openvdb::Vec3d(1, 2, 3));
    auto twin = placed_grid(0.5, openvdb::Vec3d(1, 2, 3), "twin");
    auto other = placed_grid(0.25, openvdb::Vec3d(1, 2, 3), "other");
    // The record is compared by address from here on: the twin must get this very pointer, and the
    // grid with the other voxel size a different one.
    const VolumeOpenvdbGrid::XForm* xform = vdb.register_transform(grid);
    ASSERT_TRUE(xform);
    EXPECT_EQ(vdb.register_transform(twin), xform);
    EXPECT_NE(vdb.register_transform(other), xform);

    // The grid's own transform now maps index space to local space.
    for (auto* g : {grid.get(), twin.get()}) {
        // Before registering, index x = 2 mapped to 0.5 * 2 + 1 = 2, the same as now. The y and z
        // offsets of 2 and 3 are what show that the old transform is gone.
        const openvdb::Vec3d local = g->transform().indexToWorld(openvdb::Vec3d(2, 0, 0));
        EXPECT_EQ(local, openvdb::Vec3d(2, 0, 0));
    }
    // The cached matrix maps local space to world space, column vectors.
    const RUzuzMatrix4x4<double>& m = xform->matrix;
    const double p[4] = {2, 0, 0, 1};
    double world[3];
    // The translation sits in the fourth column. For p = (2, 0, 0): x = 0.5 * 2 + 1 = 2, and y and
    // z are the bare offsets 2 and 3. Exact comparison works because these numbers have exact
    // binary forms.
    for (unsigned r = 0; r < 3; ++r) world[r] = m.m[r][0] * p[0] + m.m[r][1] * p[1] + m.m[r][2] * p[2] + m.m[r][3] * p[3];
    EXPECT_EQ(world[0], 2.0);
    EXPECT_EQ(world[1], 2.0);
    EXPECT_EQ(world[2], 3.0);
    EXPECT_EQ(xform->scale.x, 0.5);
    EXPECT_EQ(xform->scale.y, 0.5);
    EXPECT_EQ(xform->scale.z, 0.5);
    // The inverse scales by 1 / 0.5 = 2 and moves by -offset / 0.5, so -1 / 0.5 = -2 for x and -3
    // / 0.5 = -6 for z. The float copies checked below hold the same numbers.
    EXPECT_EQ(xform->inverse.m[0][3], -2.0);
    EXPECT_EQ(xform->inverse.m[0][0], 2.0);
    EXPECT_EQ(xform->matrix_f.m[1][3], 2.0f);
    EXPECT_EQ(xform->inverse_f.m[2][3], -6.0f);
    // Looking up an equal matrix directly finds the record that registering made, so both ways
    // share one cache.
    EXPECT_EQ(vdb.get_xform(m), xform);
}

TEST(VolumeOpenvdb, TheCacheKeyIsTheMd5DigestOfTheMatrix)
{
    RUzuzMatrix4x4<double> m;
    m.m[0][0] = 0.5;
    m.m[1][3] = 2.0;
    // Flattened row by row into 16 doubles without gaps, so that the digest covers 128 known bytes
    // in a known order.
    double values[16];
    for (unsigned i = 0; i < 16; ++i) values[i] = m.m[i / 4][i % 4];
    Core128BitHashKey key;
    CoreHash::generate_md5(values, sizeof(values), key);
    EXPECT_EQ(hex_of(key), md5sum_of(values, sizeof(values)));
    // Two matrices apart in one bit get two records.
    VolumeOpenvdb vdb(false, false, 0);
    RUzuzMatrix4x4<double> near = m;
    // nextafter gives the double right above 1.0. The change is in the last of the 16 elements, so
    // a key made from just part of the matrix, or a comparison with a tolerance, would join the
    // two.
    near.m[3][3] = std::nextafter(1.0, 2.0);
    EXPECT_NE(vdb.get_xform(m), vdb.get_xform(near));
}

// The list has three parts here: the named grids at 0 to 2, their companion slots at 3 to 5, and a
// baked grid at 6. Look-ups by name cover the first part alone.
TEST(VolumeOpenvdb, NamesIndicesAndTheRecordLayout)
{
    VolumeOpenvdb vdb(true, true, 5000);
    EXPECT_TRUE(vdb.is_delayed_loading());
    EXPECT_TRUE(vdb.is_limit_copy());
    EXPECT_EQ(vdb.get_copy_limit_mb(), 5000u);
    add_registered(vdb, placed_grid(1.0, openvdb::Vec3d(0), "density"));
    add_registered(vdb, placed_grid(1.0, openvdb::Vec3d(0), "vel"));
    add_registered(vdb, placed_grid(1.0, openvdb::Vec3d(0), "density"));
    // Fixes how many records count as named grids. It is called before the companions are added,
    // so the later records raise the total to 7 but leave this count at 3.
    vdb.set_grid_count(3);
    for (int i = 0; i < 3; ++i) vdb.add_grid(VolumeOpenvdbGrid());  // the companion slots
    add_registered(vdb, placed_grid(1.0, openvdb::Vec3d(0), "baked"));

    EXPECT_EQ(vdb.get_grid_count(), 3u);
    EXPECT_EQ(vdb.get_total_grid_count(), 7u);
    EXPECT_EQ(vdb.get_grid_index("density"), 0u);  // the first of two
    EXPECT_EQ(vdb.get_grid_index("vel"), 1u);
    EXPECT_EQ(vdb.get_grid_index("baked"), VolumeOpenvdb::NO_GRID);  // baked grids are not found
    EXPECT_EQ(vdb.get_grid_index("none"), VolumeOpenvdb::NO_GRID);
    EXPECT_EQ(vdb.get_grid_name(1), "vel");
    // Slot 3 has no grid at all, while slot 6 has one called "baked". Both give an empty name,
    // because an index past the named grids is answered without the record's own name.
    EXPECT_TRUE(vdb.get_grid_name(3).is_empty());
    EXPECT_TRUE(vdb.get_grid_name(6).is_empty());
    EXPECT_FALSE(vdb.get_grid(3).grid);
    EXPECT_TRUE(vdb.get_grid(3).get_name().is_empty());

    // Clearing the placements empties the record list as well, since the records point into that
    // cache. Name look-ups afterwards must find nothing and not run on the old count.
    vdb.clear_xforms();
    EXPECT_EQ(vdb.get_total_grid_count(), 0u);
    EXPECT_EQ(vdb.get_grid_index("density"), VolumeOpenvdb::NO_GRID);
}

// The size is counted from the slots the list has reserved, not from the records in it, plus the
// memory of the grids they refer to.
TEST(VolumeOpenvdb, MemoryGrowsWithTheListCapacityAndTheGrids)
{
    VolumeOpenvdb vdb(false, false, 0);
    const unsigned long long empty = vdb.get_memory_size();
    vdb.add_grid(VolumeOpenvdbGrid());
    const unsigned long long one_slot = vdb.get_memory_size();
    EXPECT_EQ(one_slot, empty + sizeof(VolumeOpenvdbGrid));
    vdb.add_grid(VolumeOpenvdbGrid());
    // The third record makes the list grow from 2 slots to 4, so four records' worth is counted
    // for three records.
    vdb.add_grid(VolumeOpenvdbGrid());  // capacity 4
    EXPECT_EQ(vdb.get_memory_size(), empty + 4 * sizeof(VolumeOpenvdbGrid));
    auto grid = placed_grid(1.0, openvdb::Vec3d(0));
    const VolumeOpenvdbGrid record = record_of(grid);
    // Assigning into an existing slot leaves the capacity alone, and the grid was never
    // registered, so the size must rise by exactly the grid's own memory.
    vdb.get_grid(0) = record;
    EXPECT_EQ(vdb.get_memory_size(), empty + 4 * sizeof(VolumeOpenvdbGrid) + grid->memUsage());
}

// Records hold plain pointers to their mip levels, and copying a record copies those pointers. The
// container owns the levels, so a copy's end must not free them.
TEST(VolumeOpenvdb, RecordCopiesShareMipLevelsThatTheContainerFreesOnce)
{
    // Held by a pointer so that the test can end the container at a chosen point and have its
    // clean-up run there.
    auto vdb = std::make_unique<VolumeOpenvdb>(false, false, 0);
    const unsigned index = add_registered(*vdb, placed_grid(1.0, openvdb::Vec3d(0)));
    VolumeOpenvdbGrid* level = vdb->add_mip_level(index, record_of(placed_grid(2.0, openvdb::Vec3d(0), "level_1")));
    ASSERT_TRUE(level);
    // An index without a record gives null, and nothing is added.
    EXPECT_EQ(vdb->add_mip_level(99, VolumeOpenvdbGrid()), nullptr);
    {
        // Both ways of copying, construction and assignment, are tried in an inner block, so that
        // the copies are destroyed while the container still lives.
        VolumeOpenvdbGrid copy(vdb->get_grid(index));
        ASSERT_EQ(copy.mip_levels.get_count(), 1u);
        EXPECT_EQ(copy.mip_levels[0], level);
        VolumeOpenvdbGrid assigned;
        assigned = copy;
        EXPECT_EQ(assigned.mip_levels.get_count(), 1u);
    }
    // The copies are gone; the level is intact (AddressSanitizer checks it).
    EXPECT_EQ(vdb->get_grid(index).mip_levels[0]->get_name(), "level_1");
    // Growing the list copies its records; their levels stay the same.
    for (int i = 0; i < 9; ++i) vdb->add_grid(VolumeOpenvdbGrid());
    EXPECT_EQ(vdb->get_grid(index).mip_levels[0], level);
    vdb.reset();  // frees the level once
}

// Accessors are made for the records that exist when the thread data is created, and on demand for
// those added later. A thread can thus go on using its data while the list grows between its
// calls.
TEST(VolumeOpenvdb, ThreadDataMakesAccessorsOfLaterRecordsAndLevelsOnFirstUse)
{
    VolumeOpenvdb vdb(false, false, 0);
    const unsigned first = add_registered(vdb, placed_grid(1.0, openvdb::Vec3d(0)));
    vdb.add_grid(VolumeOpenvdbGrid());  // no grid
    VolumeOpenvdbThreadData* data = vdb.create_thread_data();
    // There is one slot per record, with null where the record has no grid, so a record's index is
    // also its accessor's index.
    ASSERT_EQ(data->accessors.get_count(), 2u);
    EXPECT_TRUE(data->accessors[first]);
    EXPECT_FALSE(data->accessors[1]);
    EXPECT_EQ(data->get_accessor(vdb, first), data->accessors[first]);
    EXPECT_EQ(data->get_accessor(vdb, 1), nullptr);
    // Index 2 has no record yet and gives null. The late grid added next takes this very index, so
    // the null answer must not be remembered.
    EXPECT_EQ(data->get_accessor(vdb, 2), nullptr);

    // A record and a level added after the thread data was made.
    auto late_grid = placed_grid(1.0, openvdb::Vec3d(0), "late");
    // The base grid and its level get different values, 3 and 7, at different voxels, so an
    // accessor that belongs to the wrong tree shows in the value read.
    late_grid->tree().setValue(openvdb::Coord(4, 4, 4), 3.0f);
    const unsigned late = add_registered(vdb, late_grid);
    auto level_grid = placed_grid(2.0, openvdb::Vec3d(0), "level");
    level_grid->tree().setValue(openvdb::Coord(5, 5, 5), 7.0f);
    vdb.add_mip_level(late, record_of(level_grid));
    EXPECT_EQ(vdb.get_grid(late).mip_levels.get_count(), 1u);

    // The record and its accessor travel as a pair, since an accessor caches nodes of one tree and
    // is of no use with another.
    VolumeOpenvdbGridAccessor access{&vdb.get_grid(late), data->get_accessor(vdb, late)};
    ASSERT_TRUE(access.accessor);
    EXPECT_EQ(data->get_accessor(vdb, late), access.accessor);  // made once
    float value = 0;
    access.grid->get_scalar_value(access, openvdb::Coord(4, 4, 4), value);
    EXPECT_EQ(value, 3.0f);
    const VolumeOpenvdbGrid* level = vdb.get_grid(late).mip_levels[0];
    VolumeOpenvdbGridAccessor level_access{level, data->get_mip_accessor(vdb, late, 0)};
    ASSERT_TRUE(level_access.accessor);
    level->get_scalar_value(level_access, openvdb::Coord(5, 5, 5), value);
    EXPECT_EQ(value, 7.0f);
    // Level 0 is the late grid's one level, so level 1 is out of range, and the first grid has
    // none at all. Both give null.
    EXPECT_EQ(data->get_mip_accessor(vdb, late, 1), nullptr);
    EXPECT_EQ(data->get_mip_accessor(vdb, first, 0), nullptr);

    // A second init neither keeps nor loses the accessors of the first.
    data->init(vdb);
    // The late record has one level, so a rebuild that appended to the old accessors would count
    // two here.
    EXPECT_EQ(data->mip_accessors[late].get_count(), 1u);
    vdb.destroy_thread_data(data);
    vdb.destroy_thread_data(nullptr);
}

// The contexts form a stack: giving one back keeps its grown buffers for the next march, and
// taking one gives the most recently returned.
TEST(VolumeOpenvdb, PooledMarchContextsAreReusedLastFirstAndDestroyedWithTheirBuffers)
{
    VolumeOpenvdb vdb(false, false, 0);
    VolumeOpenvdbThreadData* data = vdb.create_thread_data();
    std::unique_ptr<VolumeGeometryMarchCtx> a = data->take_context();
    std::unique_ptr<VolumeGeometryMarchCtx> b = data->take_context();
    ASSERT_TRUE(a && b);
    // A new context already has its crossings laid out and zeroed. One entry and one corner are
    // sampled to show that no field starts with leftover memory.
    EXPECT_EQ(a->crossings.get_count(), VolumeGeometryMarchCtx::INITIAL_CROSSINGS);
    EXPECT_EQ(a->crossings[11].t_in, 0.0f);
    EXPECT_FALSE(a->crossings[11].prepared);
    EXPECT_EQ(a->density.accessor, nullptr);
    EXPECT_EQ(a->cursor.m_velocity_accessor, nullptr);
    EXPECT_EQ(a->moved_corner[7].get(3), 0.0f);
    // Pushes the buffers far past a small starting size. remove_all then drops the entries but
    // keeps the storage, which is what makes reuse worthwhile.
    for (int i = 0; i < 1000; ++i) a->leaf_hits.add(GasLeafHit{unsigned(i), 0.0f, 1.0f});
    for (int i = 0; i < 300; ++i) a->hit_order.add(uint32_t(i));
    a->leaf_hits.remove_all();
    // Taken as a plain pointer because the owning one is moved away below and would then be null.
    const VolumeGeometryMarchCtx* grown = a.get();
    const unsigned capacity = a->leaf_hits.get_capacity();
    // The order matters: a goes back last, so it lies on top and is the one taken next.
    data->give_back_context(std::move(b));
    data->give_back_context(std::move(a));
    EXPECT_EQ(data->free_contexts.get_count(), 2u);
    std::unique_ptr<VolumeGeometryMarchCtx> again = data->take_context();
    EXPECT_EQ(again.get(), grown);  // the last one given back
    EXPECT_EQ(again->leaf_hits.get_capacity(), capacity);
    EXPECT_GE(capacity, 1000u);
    // Parked while a build uses it: destroyed with the thread data too.
    data->used_contexts.add(std::move(again));
    // A null is ignored and not stored. Only b is still free here, as a was taken again and then
    // parked, so the count must be 1.
    data->give_back_context(nullptr);
    EXPECT_EQ(data->free_contexts.get_count(), 1u);
    vdb.destroy_thread_data(data);  // AddressSanitizer checks that nothing leaks
}

}  // namespace
