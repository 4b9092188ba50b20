// Matrices and visibilities of a loaded bundle at another time: the world
// matrices through each item's transform chain, how the work is split over
// threads, and the visibility range that decides whether visibilities are
// refreshed.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "abc_bundle_test_support.h"
#include "qd_system/sys_thread_manager.h"
#include "qd_system/sys_thread_task.h"

namespace {

using namespace abc_scene_test;

// Runs work on a worker of a pool of that many threads and waits for it.
void run_on(const unsigned int& threads, const std::function<void()>& work)
{
    SysThreadManager pool(threads);
    struct Task : SysThreadTask {
        const std::function<void()>* work = nullptr;
        void run(const unsigned int&) override { (*work)(); }
    } task;
    task.work = &work;
    SysThreadTaskManager tasks(&pool);
    tasks.add_task(task, false, true);
    tasks.wait_until_completed();
}

class BundleMatricesTest : public AbcBundleTest {
protected:
    // n quads under a transform moving along x from 0 (t = 1) to 10 (t = 2),
    // itself under a fixed one at y = 5; a free quad at the top, whose
    // visibility turns off at t = 2 and on again at t = 3.
    void write_scene(const std::string& name, const int& n)
    {
        write_archive(path(name), [n](Abc::OObject& top) {
            const uint32_t frames = uniform(top, 1.0, 1.0);
            G::OXform base(top, "base");
            base.getSchema().set(translation(0, 5, 0));
            G::OXform move(base, "move", frames);
            move.getSchema().set(translation(0, 0, 0));
            move.getSchema().set(translation(10, 0, 0));
            for (int i = 0; i < n; ++i) write_quad(move, "q" + std::to_string(i), {square(0)});
            G::OPolyMesh free(top, "free");
            const std::vector<int32_t> indices = {0, 1, 2, 3}, counts = {4};
            free.getSchema().set(G::OPolyMeshSchema::Sample(square(1), indices, counts));
            Abc::OScalarProperty visible = G::CreateVisibilityProperty(free, frames);
            for (const int8_t v : {int8_t(1), int8_t(0), int8_t(1)}) visible.set(&v);
        });
    }
};

TEST_F(BundleMatricesTest, WorkIsSplitIntoTwiceTheThreadCountOnlyAboveIt)
{
    struct Case {
        int items;  // quads under the transform; the free quad makes one more
        unsigned int threads;
        std::vector<std::pair<unsigned int, unsigned int>> ranges;
    };
    const Case cases[] = {
        {9, 4, {{0, 2}, {2, 2}, {4, 2}, {6, 2}, {8, 2}}},  // 10 items: the last three planned ranges are empty
        {7, 4, {}},                                         // 8 items: on the calling thread
        {40, 1, {}},                                        // one thread: always on the calling thread
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        const std::string name = "plan" + std::to_string(c.items) + ".abc";
        write_scene(name, c.items);
        GeometryAlembicBundle bundle(&manager, files(name));
        load(bundle);
        ASSERT_EQ(bundle.get_items_count(), unsigned(c.items + 1));
        std::vector<RUzuzMatrix4x4<double>> out(bundle.get_items_count());
        TaskCounter tasks;
        // No bar: the thread count is that of the pool the call runs on.
        run_on(c.threads, [&] { AbcSceneBundleIO::get_geometry_pack_matrices(&bundle, 1.5, out.data(), nullptr); });
        EXPECT_EQ(tasks.ranges, c.ranges);
        for (int i = 0; i < c.items; ++i) {
            EXPECT_EQ(out[i].m[0][3], 5.0) << i;
            EXPECT_EQ(out[i].m[1][3], 5.0) << i;
        }
    }
}

TEST_F(BundleMatricesTest, ChainsCombineDownwardsAndAnObjectWithoutTransformGetsTheIdentity)
{
    write_scene("chain.abc", 2);
    GeometryAlembicBundle bundle(&manager, files("chain.abc"));
    load(bundle);
    ASSERT_EQ(bundle.get_items_count(), 3u);
    EXPECT_TRUE(bundle.get_kinematic_animation().animated);
    EXPECT_EQ(bundle.get_kinematic_animation().range, RUzuzVec2<double>(1.0, 2.0));
    const RUzuzMatrix4x4<double> mark(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1);
    std::vector<RUzuzMatrix4x4<double>> out(3, mark);
    AbcSceneBundleIO::get_geometry_pack_matrices(&bundle, 2.0, out.data(), nullptr);
    EXPECT_EQ(out[0].m[0][3], 10.0);
    EXPECT_EQ(out[0].m[1][3], 5.0);
    EXPECT_EQ(out[1], out[0]);
    EXPECT_EQ(out[2], RUzuzMatrix4x4<double>());

    // Stored in the bundle, with the inverse; the boxes follow.
    AbcSceneBundleIO::update_geometry_pack_matrices(&bundle, &bundle, 2.0, nullptr);
    EXPECT_EQ(bundle.get_matrices()[0].m[0][3], 10.0);
    EXPECT_EQ(bundle.get_inv_matrices()[0].m[0][3], -10.0);
    // An item without its object keeps what it had.
    bundle.set_item(1, 0, mark, "/base/move/q1", "/q1", nullptr, true);
    AbcSceneBundleIO::update_geometry_pack_matrices(&bundle, &bundle, 1.0, nullptr);
    EXPECT_EQ(bundle.get_matrices()[0].m[0][3], 0.0);
    EXPECT_EQ(bundle.get_matrices()[1], mark);
    // An item whose object is a transform takes its own transform too.
    const Abc::IArchive archive = read_archive(path("chain.abc"));
    bundle.set_item(2, 0, mark, "/base", "/base", std::make_unique<const Abc::IObject>(archive.getTop(), "base").release(),
                    true);
    AbcSceneBundleIO::get_geometry_pack_matrices(&bundle, 2.0, out.data(), nullptr);
    EXPECT_EQ(out[2].m[1][3], 5.0);
    EXPECT_EQ(out[2].m[0][3], 0.0);
    // Nothing to do without a bundle or items.
    AbcSceneBundleIO::get_geometry_pack_matrices(nullptr, 1.0, out.data(), nullptr);
    GeometryAlembicBundle empty(&manager, AbcFileList());
    AbcSceneBundleIO::update_geometry_pack_matrices(&empty, &empty, 1.0, nullptr);
    EXPECT_EQ(empty.get_items_count(), 0u);
}

TEST_F(BundleMatricesTest, LargeRangesAndUnalignedOutputsGiveTheBundlesOwnBits)
{
    // One range of more than 8192 items (written past the caches where out is
    // aligned for it) and the same range into an output eight bytes off.
    const int n = 2 * 8192 + 1;
    write_scene("large.abc", n);
    GeometryAlembicBundle bundle(&manager, files("large.abc"));
    load(bundle);
    const unsigned int count = bundle.get_items_count();
    ASSERT_EQ(count, unsigned(n + 1));
    AbcSceneBundleIO::update_geometry_pack_matrices(&bundle, &bundle, 1.5, nullptr);
    const CoreArray<RUzuzMatrix4x4<double>>& stored = bundle.get_matrices();
    ASSERT_EQ(stored.get_count(), count);
    ASSERT_EQ(stored[0].m[0][3], 5.0);

    // Every component is written: none keeps the mark.
    const RUzuzMatrix4x4<double> mark(7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7);
    std::vector<RUzuzMatrix4x4<double>> aligned(count, mark);
    std::vector<double> storage(16 * size_t(count) + 2);
    double* shifted = storage.data() + (reinterpret_cast<uintptr_t>(storage.data()) % 16 == 0 ? 1 : 0);
    RUzuzMatrix4x4<double>* unaligned = reinterpret_cast<RUzuzMatrix4x4<double>*>(shifted);
    for (unsigned int i = 0; i < count; ++i) new (unaligned + i) RUzuzMatrix4x4<double>(mark);
    for (RUzuzMatrix4x4<double>* out : {aligned.data(), unaligned}) {
        run_on(1, [&] { AbcSceneBundleIO::get_geometry_pack_matrices(&bundle, 1.5, out, nullptr); });
        for (unsigned int i = 0; i < count; ++i) ASSERT_EQ(std::memcmp(&out[i], &stored[i], sizeof out[i]), 0) << i;
    }
}

TEST_F(BundleMatricesTest, VisibilitiesAreRefreshedWithinTheRangeEndsIncluded)
{
    write_scene("vis.abc", 1);
    GeometryAlembicBundle bundle(&manager, files("vis.abc"));
    load(bundle);
    ASSERT_EQ(bundle.get_items_count(), 2u);
    ASSERT_EQ(bundle.get_visibility_animation().range, RUzuzVec2<double>(1.0, 3.0));
    struct Case {
        double time;
        bool free_visible;
    };
    // Outside the range the last state stays.
    const Case cases[] = {{2.0, false}, {3.0, true}, {2.0, false}, {3.5, false}, {1.0, true}, {0.5, true}};
    for (const Case& c : cases) {
        AbcSceneBundleIO::update_geometry_pack_visibilities(&bundle, &bundle, c.time);
        EXPECT_EQ(bundle.get_visibilities()[1], c.free_visible) << c.time;
        EXPECT_TRUE(bundle.get_visibilities()[0]) << c.time;
    }
    // Another bundle's range decides; one loaded without tracking never updates.
    GeometryAlembicBundle untracked(&manager, files("vis.abc"));
    load(untracked, 0);
    AbcSceneBundleIO::update_geometry_pack_visibilities(&untracked, &bundle, 2.0);
    EXPECT_TRUE(bundle.get_visibilities()[1]);
}

} // namespace
