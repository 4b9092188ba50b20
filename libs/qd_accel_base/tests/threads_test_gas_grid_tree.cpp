/*
 * Checks that a grid cell is built once, and a stale motion cell filled once, when eight threads
 * reach it together. Each test puts 300 coincident boxes into a single cell, holds the threads at
 * a latch, lets each send one ray through the boxes, and compares callback counts after the joins.
 * The source counts requests for boxes, and a leaf counter shows whether the threads between them
 * visited the full set of items.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "gas_oracle.h"
#include "gas_tree_check.h"
#include "qd_accel_base/gas_grid_tree.h"
#include "qd_accel_base/gas_grid_tree_motion.h"
#include "qd_appcore/testing/app_test_app.h"
#include "qd_evalctx/ctx_motion_blur.h"

namespace {

// Supplies boxes by id and counts the requests. The counter is atomic because a second build could
// come from another thread; boxes is not changed once the threads run.
struct CountingSource {
    std::vector<RUzuzBbox3<float>> boxes;
    std::atomic<unsigned> calls{0};
    static void callback(void* user, const CtxEval&, const unsigned& count, const unsigned* ids, RUzuzBbox3<float>* out)
    {
        CountingSource& s = *static_cast<CountingSource*>(user);
        s.calls.fetch_add(1);
        // Results go by position in ids, not by id: ids {7, 2} puts boxes[7] in out[0] and
        // boxes[2] in out[1].
        for (unsigned k = 0; k < count; ++k) out[k] = s.boxes[ids[k]];
    }
};

}  // namespace

TEST(GasGridTreeThreads, ACellReachedByEightThreadsIsBuiltOnce)
{
    CountingSource source;
    source.boxes = std::vector<RUzuzBbox3<float>>(300, box_at(0, 0, 0));
    GasGridTree grid;
    grid.set_leaf_bbox_callbacks(&CountingSource::callback, &source, false);
    // Static, so that the captureless lambdas below can reach the counters without a user pointer.
    // They outlive the test, hence the explicit zeroing for a repeated run in one process.
    static std::atomic<unsigned> memory_calls;
    static std::atomic<unsigned> leaf_calls;
    memory_calls = 0;
    leaf_calls = 0;
    grid.set_memory_update_callback(
        [](const unsigned long long&, const unsigned long long&, void*) { memory_calls.fetch_add(1); }, nullptr);
    grid.set_leaf_raytrace_callbacks(
        [](void*, const unsigned&, const CtxEval&, CtxShader&, GeometryRaytraceCtx&) { leaf_calls.fetch_add(1); },
        nullptr, nullptr);
    grid.create(source.boxes.data(), 300, 64, nullptr);
    // The expected counts hold for one cell only. A failed assertion returns here while no thread
    // exists yet; destroying a joinable std::thread would end the process.
    ASSERT_EQ(grid.get_cell_count(), 1u);

    constexpr unsigned THREADS = 8;
    std::latch start(THREADS);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < THREADS; ++t) {
        threads.emplace_back([&] {
            OracleShader s;
            OracleBatch batch({OracleRay{RUzuzVec3<double>(-5, 0, 0), RUzuzVec3<double>(1, 0, 0), 0.0, 100.0}});
            batch.data.m_intersection_map = nullptr;
            // Nobody passes until all eight have arrived, so the rays are already set up and the
            // ray_hit calls overlap as much as possible.
            start.arrive_and_wait();
            grid.ray_hit(ORACLE_EVAL, s.shader, batch.ctx());
        });
    }
    for (std::thread& t : threads) t.join();
    // The counter runs from before create, so 1 covers create and all the threads together.
    EXPECT_EQ(source.calls.load(), 1u);
    EXPECT_EQ(memory_calls.load(), 1u);
    // Each ray meets all 300 boxes: 8 * 300 = 2400 visits. A thread that traced a half-built cell
    // would bring the sum below that.
    EXPECT_EQ(leaf_calls.load(), THREADS * 300u);
}

TEST(GasGridTreeThreads, AStaleMotionCellReachedByEightThreadsIsFilledOnce)
{
    CountingSource source;
    source.boxes = std::vector<RUzuzBbox3<float>>(300, box_at(0, 0, 0));
    GasGridTree grid;
    grid.set_leaf_bbox_callbacks(&CountingSource::callback, &source, false);
    grid.create(source.boxes.data(), 300, 64, nullptr);
    ASSERT_EQ(grid.get_cell_count(), 1u);

    AppTestApp app;
    const unsigned key = CtxMotionBlur::make_key(3, CtxMotionBlur::DIRECTION_CENTERED, 0.5);
    CtxMotionBlur::insert_key(app, key);
    CtxMotionBlur motion_blur;
    motion_blur.init(3, CtxMotionBlur::DIRECTION_CENTERED, 0.5, 0.0, 24.0);
    // The key is registered only around init; motion_blur is used further on after its removal.
    CtxMotionBlur::remove_key(key);

    static std::atomic<unsigned> fills;
    static std::atomic<unsigned> leaf_calls;
    fills = 0;
    leaf_calls = 0;
    GasGridTreeMotion motion;
    motion.set_leaf_bbox_callbacks(
        [](void* user, const CtxEval&, const double&, const unsigned& count, const unsigned* ids,
           RUzuzBbox3<float>* out) {
            fills.fetch_add(1);
            const CountingSource& s = *static_cast<const CountingSource*>(user);
            for (unsigned k = 0; k < count; ++k) out[k] = s.boxes[ids[k]];
        },
        &source, false);
    motion.set_leaf_raytrace_callbacks(
        [](void*, const unsigned&, const CtxEval&, CtxShader&, GeometryRaytraceCtx&) { leaf_calls.fetch_add(1); },
        nullptr, nullptr);
    motion.configure(&grid);
    motion.update_samples(ORACLE_EVAL, motion_blur);
    ASSERT_TRUE(motion.get_cell_sub_tree(0).m_stale.load());
    // Drops whatever update_samples gathered, so that the count below belongs to the threads
    // alone.
    fills = 0;

    constexpr unsigned THREADS = 8;
    std::latch start(THREADS);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < THREADS; ++t) {
        threads.emplace_back([&] {
            OracleShader s;
            s.shader.m_motion_blur = motion_blur;
            OracleBatch batch({OracleRay{RUzuzVec3<double>(-5, 0, 0), RUzuzVec3<double>(1, 0, 0), 0.0, 100.0}});
            batch.data.m_intersection_map = nullptr;
            start.arrive_and_wait();
            motion.ray_hit(ORACLE_EVAL, s.shader, batch.ctx());
        });
    }
    for (std::thread& t : threads) t.join();
    // Three samples and one cell make 3 callbacks; a second thread repeating the whole fill would
    // make 6.
    EXPECT_EQ(fills.load(), 3u) << "one gathering per sample";
    EXPECT_EQ(source.calls.load(), 1u) << "the static cell built once";
    EXPECT_FALSE(motion.get_cell_sub_tree(0).m_stale.load());
    EXPECT_EQ(leaf_calls.load(), THREADS * 300u);
}
