/*
 * Compares concurrent nearest-hit queries on a shared GasTree with a brute-force search. The tree
 * and its callbacks are set up before the threads start; each thread then works on its own Worker
 * and stores its results there, and the main thread checks them after the joins.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "gas_oracle.h"
#include "qd_accel_base/gas_tree.h"

// Eight threads query one tree at once, each with its own shading context,
// rays and items: every one finds the brute-force nearest hits, in single
// rays and in packets.
TEST(GasTreeThreads, EightThreadsQueryOneTree)
{
    const std::vector<RUzuzBbox3<float>> boxes = oracle_boxes(3000, 91);
    GasTree tree;
    tree.create(boxes.data(), unsigned(boxes.size()), nullptr);
    struct Worker {
        Worker(const std::vector<RUzuzBbox3<float>>& b, const unsigned& seed)
            : batch(oracle_rays(b, 400, seed)), items(b, 400)
        {
            items.push_hits = true;
        }
        OracleShader scratch;
        OracleBatch batch;
        OracleItems items;
        std::vector<double> nearest;
    };
    std::vector<std::unique_ptr<Worker>> workers;
    // Seeds 100 to 107 give each worker its own rays. The unique_ptr keeps a worker's address
    // fixed while the vector grows, as the threads hold plain pointers to it.
    for (unsigned t = 0; t < 8; ++t) workers.push_back(std::make_unique<Worker>(boxes, 100 + t));
    // The user pointer is the thread's own: the callback finds its items
    // through the ray context's data, which the worker owns.
    tree.set_leaf_raytrace_callbacks(
        [](void*, const unsigned& leaf, const CtxEval&, CtxShader& shader, GeometryRaytraceCtx& ctx) {
            // The callbacks are shared by all threads and their user pointer is null, so the items
            // come from the shader, where each thread has put its own.
            OracleItems& items = *static_cast<OracleItems*>(shader.m_user_data);
            items.visit(leaf, ctx, items.boxes[leaf]);
        },
        [](void*, const unsigned& leaf, const CtxEval&, CtxShader& shader, GeometryRaytraceCtx& ctx) {
            OracleItems& items = *static_cast<OracleItems*>(shader.m_user_data);
            items.visit(leaf, ctx, items.boxes[leaf]);
        },
        nullptr);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 8; ++t) {
        threads.emplace_back([&tree, w = workers[t].get(), t] {
            w->scratch.shader.m_user_data = &w->items;
            for (unsigned i = 0; i < w->batch.count; ++i) {
                // Odd threads send rays one by one. Even threads send 16 at a time, as the range
                // includes both ends: 400 rays make 25 packets, the last from 384 to 399.
                if (t % 2) {
                    w->batch.set_range(int32_t(i), int32_t(i));
                    tree.ray_hit_nearest(ORACLE_EVAL, w->scratch.shader, w->batch.ctx(), true);
                } else if (i % 16 == 0) {
                    w->batch.set_range(int32_t(i), int32_t(std::min(i + 15, w->batch.count - 1)));
                    tree.ray_hit_nearest(ORACLE_EVAL, w->scratch.shader, w->batch.ctx(), true);
                }
            }
            for (unsigned i = 0; i < w->batch.count; ++i) w->nearest.push_back(w->batch.nearest(i));
        });
    }
    for (std::thread& th : threads) th.join();
    for (unsigned t = 0; t < 8; ++t) {
        const Worker& w = *workers[t];
        for (unsigned i = 0; i < w.batch.count; ++i) {
            // The comparison is exact, without a tolerance, so the tree and the brute-force search
            // must arrive at the same double.
            double expected = 0;
            oracle_reached(w.batch.rays[i], boxes, expected);
            ASSERT_EQ(w.nearest[i], expected) << "thread " << t << " ray " << i;
        }
    }
}
