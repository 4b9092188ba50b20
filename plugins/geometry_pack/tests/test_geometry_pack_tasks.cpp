// The build tasks' protocol (one build per key, an item holding data reused,
// progress steps, a null progress bar), the flags of a displaced shell
// (combined with OR), and a displaced item without displacement sharing the
// deformed tessellation's piece; every task reports the thread task class.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "geometry_pack/geometry_pack_tasks.h"
#include "piece_fixture.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_modules/module_displacement.h"
#include "qd_system/sys_thread_task.h"

namespace {

// A task whose build only counts and returns a fresh object. The rest of the protocol, such as
// looking up the key, storing the result and stepping the bar, stays with the base class, so the
// count tells whether run chose to build. The counter is atomic because tasks may run on several
// threads, and it must outlive them.
class CountingTask : public BuildGeometryTask {
public:
    CountingTask(const Common& common, std::atomic<unsigned int>& builds) : BuildGeometryTask(common), m_builds(builds) {}
protected:
    ResourceData* build(const unsigned int&) override
    {
        m_builds.fetch_add(1);
        return new ResourceData();
    }
private:
    std::atomic<unsigned int>& m_builds;
};

// The callback ignores the index and gives both entries the same key. The first build is stored
// under that key and the other entry takes it from there, so one build fills two entries.
TEST_F(GeometryPackPiecesTest, TwoEntriesOfOneKeyBuildOnePiece)
{
    OfObject& object = make("pack");
    std::atomic<unsigned int> builds{0};
    std::unique_ptr<GeometryObjectBundle> out(
        geometry_pack_build_entries(object, 2, "Twice of object '", [&](const unsigned int&) {
            GeometryPackEntry entry;
            entry.kind = GeometryPackEntry::BUILD;
            entry.key = "11:same";
            // The entry holds a function that makes the task, not a task. The builder calls it
            // with the common data it has filled in, and the counter is captured by reference.
            entry.task = [&](const BuildGeometryTask::Common& c) { return std::make_unique<CountingTask>(c, builds); };
            return entry;
        }));
    ASSERT_TRUE(out);
    EXPECT_EQ(builds.load(), 1u);
    EXPECT_EQ(out->get_geometry_hash_key(0), "11:same");
    EXPECT_EQ(out->get_geometry_hash_key(1), "11:same");
    EXPECT_EQ(geometry_pack_entry_data(out.get(), 0), geometry_pack_entry_data(out.get(), 1));
    // Without this check the comparison above would also pass if both entries were empty.
    EXPECT_NE(geometry_pack_entry_data(out.get(), 0), nullptr);
}

// The item is put in the manager before the task runs, so run has to find it by its key and place
// it in the output without calling build. The second pass repeats this with a null bar, which run
// must accept.
TEST_F(GeometryPackPiecesTest, ATaskReusesAnItemHoldingDataAndStepsItsProgressBar)
{
    std::atomic<unsigned int> builds{0};
    for (const bool with_bar : {true, false}) {
        SCOPED_TRACE(with_bar ? "progress bar" : "no progress bar");
        ResourceData* held = new ResourceData();
        ResourceBundleItem* mine = lite_manager().add_item("held", held);
        GeometryObjectBundle output(&lite_manager());
        output.init_arrays(2);
        std::mutex lock;
        AppProgressBar* bar = with_bar ? app.create_progress_bar("Steps of '", true, false) : nullptr;
        // Two steps are announced and one task runs, so the bar has to stand at 1 / 2 = 0.5
        // afterwards. The step is due for a reused item too, or the bar would never reach its end.
        if (bar) bar->set_step_count(2);
        BuildGeometryTask::Common common;
        common.manager = &lite_manager();
        common.index = 1;
        common.output = &output;
        common.key = "held";
        common.progress = bar;
        common.output_lock = &lock;
        CountingTask(common, builds).run(0);
        EXPECT_EQ(builds.load(), 0u);
        EXPECT_EQ(geometry_pack_entry_data(&output, 1), held);
        EXPECT_EQ(mine->get_ref_count(), 2u);  // mine and the bundle's
        if (bar) {
            EXPECT_FLOAT_EQ(bar->get_value(), 0.5f);
            bar->destroy();
        }
        // Gives back the reference taken when the item was added. The next pass adds new data
        // under the same key.
        lite_manager().release_item("held");
    }
}

// No task is run here, which is why empty common data and a null pointer will do. The class info
// is compared by address, so a task type with a class info of its own would fail even if the name
// were the same.
TEST(GeometryPackTaskClass, EveryBuildTaskReportsTheThreadTaskClass)
{
    const BuildGeometryTask::Common common;
    std::atomic<unsigned int> builds{0};
    std::vector<std::unique_ptr<BuildGeometryTask>> tasks;
    tasks.push_back(std::make_unique<CountingTask>(common, builds));
    tasks.push_back(std::make_unique<BuildSurfaceTopologyTask>(common));
    tasks.push_back(std::make_unique<BuildSmoothMeshTask>(common, 30.0, 0.0));
    tasks.push_back(std::make_unique<BuildTessMeshBaseTask>(common, 2u));
    tasks.push_back(std::make_unique<BuildDisplaceTopology>(common, nullptr, 4u, 0u));
    tasks.push_back(std::make_unique<BuildDisplaceGeometry>(common, BuildDisplaceGeometry::Settings()));
    tasks.push_back(std::make_unique<BuildGeometryWithTubeTask>(common, GeometryTubeSettings()));
    for (const std::unique_ptr<BuildGeometryTask>& task : tasks) {
        EXPECT_EQ(&task->get_class_info(), &SysThreadTask::class_info());
        EXPECT_EQ(task->get_class_name(), "SysThreadTask");
        EXPECT_TRUE(task->is_kindof(SysThreadTask::class_info()));
        EXPECT_TRUE(task->is_kindof(CoreBaseObject::class_info()));
    }
}

TEST(GeometryPackDisplacementFlags, FlagsCombineWithOr)
{
    // Read the rows against the first, where mode 1 and triangulation 2 give just 2. Stitching 1
    // adds 8 and stitching 2 adds 24, which is 8 and 16 together. Triangulation 1 adds 64 and 128,
    // 0 adds only 128, and 3 only 64. The last row sets everything: 6, 24, 32, 64, 128 and 1 make
    // 255.
    const struct {
        int32_t mode, stitching, storage, application_storage, triangulation, side;
        uint32_t flags;
    } cases[] = {
        {1, 0, 0, 0, 2, 0, 2},
        {2, 0, 0, 0, 2, 0, 6},
        {1, 1, 0, 0, 2, 0, 2 | 8},
        {1, 2, 0, 0, 2, 0, 2 | 24},
        {1, 0, 2, 0, 2, 0, 2 | 32},
        {1, 0, 1, 1, 2, 0, 2},           // an odd storage mode of its own: no bit
        {1, 0, 0, 1, 2, 0, 2 | 32},      // the application's favours speed
        {1, 0, 0, 0, 1, 0, 2 | 64 | 128},
        {1, 0, 0, 0, 0, 0, 2 | 128},
        {1, 0, 0, 0, 3, 0, 2 | 64},
        {1, 0, 0, 0, 2, 1, 2 | 1},
        // Mode 0 on the back: 6 already holds 4, so the flags are 7 (1 and 4), never 11.
        {0, 0, 0, 0, 2, 1, 7},
        {-1, 2, 2, 0, 1, 1, 6 | 24 | 32 | 64 | 128 | 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(geometry_pack_displacement_flags(c.mode, c.stitching, c.storage, c.application_storage,
                                                   c.triangulation, c.side),
                  c.flags)
            << "mode " << c.mode << " stitching " << c.stitching << " storage " << c.storage << " triangulation "
            << c.triangulation << " side " << c.side;
}

// All three entries ask for the key "23:shell", yet each must end with the key and data of its own
// scene entry. The task therefore replaces the key as well as the data; storing the result under
// the requested key would give all three the same piece.
TEST_F(GeometryPackPiecesTest, AShellWithoutDisplacementSharesTheDeformedTessellation)
{
    const std::unique_ptr<GeometrySceneInfo> info = scene("shells");
    OfObject& object = make("pack");
    CoreArray<ModuleDisplacement*> none(3);
    BuildDisplaceGeometry::Settings settings;
    // One scene serves as every input bundle, so the expected result can be read straight from it.
    settings.tessellation = info.get();
    settings.tessellation_deformed = info.get();
    settings.geometry = info.get();
    settings.geometry_deformed = info.get();
    settings.displacement_topology = info.get();
    settings.displacements = &none;
    settings.module = &module(object);
    std::unique_ptr<GeometryObjectBundle> out(
        geometry_pack_build_entries(object, 3, "Displacing '", [&](const unsigned int&) {
            GeometryPackEntry entry;
            entry.kind = GeometryPackEntry::BUILD;
            entry.key = "23:shell";
            entry.task = [&](const BuildGeometryTask::Common& c) {
                return std::make_unique<BuildDisplaceGeometry>(c, settings);
            };
            return entry;
        }));
    ASSERT_TRUE(out);
    for (unsigned int k = 0; k < 3; ++k) {
        EXPECT_EQ(out->get_geometry_hash_key(k), info->get_geometry_hash_key(k));
        EXPECT_EQ(out->get_geometries()[k], info->get_geometries()[k]);
    }
}

} // namespace
