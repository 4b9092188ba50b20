// The volume library's statics and the shared grid data of a volume: the
// class descriptors, the forwarded queries, and copies sharing one container.

#include <memory>
#include <string>

#include "qd_base/testing/core_temp_folder.h"
#include "qd_volume/volume_geometry/volume.h"
#include "qd_volume/volume_grids/volume_openvdb.h"
#include "volume_test_files.h"
#include "volume_test_mesh.h"

namespace {

class VolumeData : public CoreTempFolderTest {
protected:
    // A file of three float grids a, b and c.
    std::string three_grid_file()
    {
        Volume::init();
        openvdb::GridPtrVec grids;
        // The order fixes the indices the tests rely on: a is 0, b is 1, c is 2.
        for (const char* name : {"a", "b", "c"}) grids.push_back(make_grid<openvdb::FloatGrid>(0.0f, name));
        const std::string path = temp_path("three.vdb");
        write_grids(path, grids);
        return path;
    }
};

TEST_F(VolumeData, ClassDescriptorsNameTheClassesAndTheirBases)
{
    EXPECT_EQ(Volume::class_info().get_name(), CoreString("Volume"));
    // Bases are compared by address, so a class must hand out the same descriptor object on each
    // call.
    EXPECT_EQ(Volume::class_info().get_base(), &CoreBaseType::class_info());
    EXPECT_EQ(&Volume().get_class_info(), &Volume::class_info());
    VolumeGeometryData data(false, false, 0);
    EXPECT_EQ(data.get_class_info().get_name(), CoreString("VolumeGeometryData"));
    EXPECT_EQ(VolumeGeometryData::class_info().get_base(), &ResourceData::class_info());
}

TEST_F(VolumeData, QueriesForwardToTheContainer)
{
    const std::string path = three_grid_file();
    VolumeGeometryData data(false, true, 7);
    // The container exists from construction on, with the copy limit already set, before a file is
    // loaded.
    ASSERT_NE(data.get_vdb(), nullptr);
    EXPECT_TRUE(data.get_vdb()->is_limit_copy());
    EXPECT_EQ(data.get_vdb()->get_copy_limit_mb(), 7u);
    ASSERT_TRUE(data.init(path.c_str(), false));
    EXPECT_EQ(data.get_grid_count(), 3u);
    // Three file grids plus one reserved slot for each, at indices 3 to 5.
    EXPECT_EQ(data.get_total_grid_count(), 6u);
    EXPECT_EQ(data.get_grid_index("b"), 1u);
    EXPECT_EQ(data.get_grid_index("d"), VolumeOpenvdb::NO_GRID);
    EXPECT_EQ(data.get_grid_name(2), CoreString("c"));
    // Index 3 is a valid record but an empty slot, and 0xFFFFFFFF is past the end; both give an
    // empty name.
    EXPECT_EQ(data.get_grid_name(3), CoreString());
    EXPECT_EQ(data.get_grid_name(0xFFFFFFFFu), CoreString());
    EXPECT_EQ(data.get_memory_size(), data.get_vdb()->get_memory_size() + sizeof(VolumeGeometryData));

    VolumeTestMesh cube;
    VolumeTestMesh::make_unit_cube(cube);
    // The baked grid is appended behind the reserved slots, so the total goes from 6 to 7 while
    // the count of file grids stays 3.
    ASSERT_TRUE(data.bake_geometry("cube", cube, 0.1, 3.0, nullptr, nullptr));
    EXPECT_EQ(data.get_total_grid_count(), 7u);
    EXPECT_EQ(data.get_grid_count(), 3u);

    void* thread = data.create_thread_data();
    ASSERT_NE(thread, nullptr);
    // One accessor entry per record, empty slots included, counted when the thread data is made;
    // hence it is created after the bake.
    EXPECT_EQ(static_cast<VolumeOpenvdbThreadData*>(thread)->accessors.get_count(), 7u);
    data.destroy_thread_data(thread);
    data.destroy_thread_data(nullptr);

    // A failed load does not keep the former content: file grids, reserved slots and the baked
    // grid are all gone afterwards.
    EXPECT_FALSE(data.init(temp_path("missing.vdb").c_str(), false));
    EXPECT_EQ(data.get_grid_count(), 0u);
    EXPECT_EQ(data.get_total_grid_count(), 0u);
}

TEST_F(VolumeData, CopiesShareOneContainerDestroyedInEitherOrder)
{
    const std::string path = three_grid_file();
    for (const bool original_first : {true, false}) {
        SCOPED_TRACE(original_first);
        auto original = std::make_unique<VolumeGeometryData>(false, false, 0);
        ASSERT_TRUE(original->init(path.c_str(), false));
        auto copy = std::make_unique<VolumeGeometryData>(*original);
        // Built with other settings and so with a container of its own, which the assignment must
        // replace by the shared one.
        auto assigned = std::make_unique<VolumeGeometryData>(true, true, 1);
        *assigned = *copy;
        EXPECT_EQ(copy->get_vdb(), original->get_vdb());
        EXPECT_EQ(assigned->get_vdb(), original->get_vdb());
        // One pass leaves the two copies alive, the other only the original, so neither side may
        // depend on the other's lifetime.
        if (original_first) original.reset();
        else {
            copy.reset();
            assigned.reset();
        }
        // Reads through a survivor: had the first destruction freed the container, these queries
        // would touch released memory.
        VolumeGeometryData& left = original ? *original : *copy;
        EXPECT_EQ(left.get_grid_count(), 3u);
        EXPECT_EQ(left.get_grid_name(1), CoreString("b"));
    }
}

}  // namespace
