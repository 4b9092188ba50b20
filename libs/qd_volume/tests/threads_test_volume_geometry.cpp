// Eight render threads ask a dirty grid-backed volume for its box at a time
// at once: the motion trees are built once (one progress bar), and every
// thread gets the same box.

#include <atomic>
#include <thread>
#include <vector>

#include "qd_appcore/app_base.h"
#include "qd_evalctx/testing/ctx_eval_shaders.h"
#include "qd_of/of_app.h"
#include "qd_of/of_object_factory.h"
#include "volume_geometry_fixture.h"

namespace {

TEST(VolumeGeometryThreads, EightThreadsOnADirtyVolumeBuildOnceAndGetOneBox)
{
    openvdb::FloatGrid::Ptr velocity = make_registered_grid<openvdb::FloatGrid>(0.0f, "velocity");
    velocity->tree().denseFill(openvdb::CoordBBox(openvdb::Coord(-8), openvdb::Coord(40)), 0.5f, true);
    VolumeGeometryTestData data({block_grid(openvdb::Coord(0), openvdb::Coord(31), 1.0f), velocity});
    constexpr unsigned THREADS = 8;
    CtxEvalShaders eval(THREADS);
    for (const unsigned round : {0u, 1u}) {
        SCOPED_TRACE(round);
        VolumeGeometry volume(data.data());
        volume.create(data.app(), 0, 1, round, false, nullptr);
        ASSERT_TRUE(volume.is_motion_tree_dirty());
        std::vector<RUzuzBbox3<double>> boxes(THREADS);
        std::atomic<unsigned> ready{0};
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < THREADS; ++t)
            threads.emplace_back([&, t] {
                ready.fetch_add(1);
                while (ready.load() < THREADS) std::this_thread::yield();
                boxes[t] = volume.get_bbox_at(eval.get_ctx(t), 1.0);
            });
        for (std::thread& thread : threads) thread.join();
        for (unsigned t = 1; t < THREADS; ++t) {
            EXPECT_EQ(boxes[t].min.x, boxes[0].min.x);
            EXPECT_EQ(boxes[t].max.z, boxes[0].max.z);
        }
        // The block's cells moved by half a voxel per unit of time.
        EXPECT_EQ(boxes[0].min.x, 0.0);
        EXPECT_EQ(boxes[0].max.y, 32.0);
        AppBase& app = eval.get_factory().get_application();
        app.flush_progress_bars();
        EXPECT_EQ(app.get_old_progress_bars_count(), round + 1);
    }
}

}  // namespace
