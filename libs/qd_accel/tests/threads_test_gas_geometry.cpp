/*
 * Runs eight threads against one GasGeometry that is still building parts of itself, and checks
 * that the answers are right and that shared work is done once. The lattice makes the expected
 * answer computable: a ray down a column must find that column's top box. on_threads() releases
 * the threads together so that they meet in the lazy building, and each uses the worker and shader
 * of its own index. Threads count their mismatches in an atomic, which the main thread checks
 * after the join.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "gas_geometry_fixture.h"
#include "qd_appcore/app_base.h"
#include "qd_evalctx/ctx_motion_blur.h"
#include "qd_of/of_app.h"
#include "qd_of/of_object_factory.h"

using namespace gas_fixture;

namespace {

constexpr unsigned THREADS = 8;

// A 20 x 20 x 5 lattice of unit boxes two units apart; primitive
// x + 20 (y + 20 z).
BoxGeometry lattice()
{
    std::vector<RUzuzBbox3<double>> boxes;
    // The nesting fixes the numbering: x runs fastest and z slowest, which column_rays() relies on
    // for its expected indices.
    for (unsigned z = 0; z < 5; ++z)
        for (unsigned y = 0; y < 20; ++y)
            for (unsigned x = 0; x < 20; ++x)
                boxes.push_back(box(D3(2.0 * x, 2.0 * y, 2.0 * z), D3(2.0 * x + 1, 2.0 * y + 1, 2.0 * z + 1)));
    return BoxGeometry(boxes, std::vector<unsigned>(boxes.size(), 0), 1);
}

// Rays down -z onto random lattice columns: the nearest is the top box.
std::vector<Ray> column_rays(const unsigned& seed, unsigned* expected, const unsigned& count)
{
    std::mt19937 rng(seed);
    std::vector<Ray> rays;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned x = rng() % 20, y = rng() % 20;
        rays.push_back(Ray{D3(2.0 * x + 0.5, 2.0 * y + 0.5, 50), D3(0, 0, -1)});
        // Layer z = 4 spans 8 to 9 and is the first one met from z = 50. Column x = 1, y = 2 gives
        // 1 + 20 * (2 + 80) = 1641.
        expected[i] = x + 20 * (y + 20 * 4);
    }
    return rays;
}

// Runs body(k) on THREADS threads that start together.
template <class Body>
void on_threads(const Body& body)
{
    std::atomic<unsigned> ready{0};
    std::vector<std::thread> threads;
    for (unsigned k = 0; k < THREADS; ++k)
        threads.emplace_back([&, k] {
            // Each thread reports in and then spins until all have, so none gets far ahead while
            // the others are still being created.
            ready.fetch_add(1);
            while (ready.load() < THREADS) std::this_thread::yield();
            body(k);
        });
    // The threads refer to ready and body, so they must end before this function returns.
    for (std::thread& t : threads) t.join();
}



}  // namespace

TEST(GasGeometryThreads, EightThreadsQueryWhileTheCellsAreBuilt)
{
    Scene scene(THREADS);
    scene.shade_all(1);
    BoxGeometry geometry = lattice();
    GasGeometry gas;
    ASSERT_TRUE(gas.create(scene.root(), &geometry, &geometry, nullptr));
    ASSERT_EQ(gas.get_primitive_count(), 2000u);
    // Taken before the first query; the growth checked at the end shows that cells were built by
    // the queries themselves.
    const uint64_t fresh = gas.get_memory_size();
    std::atomic<unsigned> wrong{0};
    on_threads([&](const unsigned& k) {
        std::vector<unsigned> expected(64);
        Batch batch(scene, column_rays(k, expected.data(), 64), true);
        gas.ray_hit_nearest_static(scene.worker(k), scene.shader(k), batch.ctx());
        for (unsigned i = 0; i < 64; ++i)
            if (batch.nearest_primitive(i) != expected[i]) wrong.fetch_add(1);
        // Overwrites expected, so it has to follow the comparison above. Every ray must leave
        // exactly one hit, though five boxes lie in its column.
        Batch any(scene, column_rays(k + 100, expected.data(), 64), false);
        gas.ray_hit_static(scene.worker(k), scene.shader(k), any.ctx());
        if (any.recorder.hits.size() != 64) wrong.fetch_add(1);
    });
    EXPECT_EQ(wrong.load(), 0u);
    EXPECT_GT(gas.get_memory_size(), fresh);
}

TEST(GasGeometryThreads, ThreadsWithANewKeyRebuildTheSlotOnceAndANewSlotCountGrowsTheCache)
{
    Scene scene(THREADS);
    scene.shade_all(1);
    BoxGeometry geometry = lattice();
    geometry.animated = true;
    geometry.velocity = D3(0, 0, 100);
    GasGeometry gas;
    ASSERT_TRUE(gas.create(scene.root(), &geometry, &geometry, nullptr));
    const unsigned leaves = gas.get_primitive_count();

    std::vector<std::unique_ptr<Blur>> blurs;
    for (unsigned round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // A configuration in a new slot each round: between rounds, with no
        // query running, the global slot count grows.
        const unsigned count_before = CtxMotionBlur::get_slot_count();
        std::unique_ptr<Blur> blur;
        // Makes configurations until one takes a slot not used before. Those that did not are kept
        // in blurs, whose size feeds the last argument, so each attempt differs from the one
        // before.
        for (unsigned k = 0; !blur || CtxMotionBlur::get_slot_count() == count_before; ++k) {
            if (blur) blurs.push_back(std::move(blur));
            blur = std::make_unique<Blur>(app_of(scene), 3 + round, 0.2 + 0.01 * (blurs.size() + 1));
        }
        for (unsigned k = 0; k < THREADS; ++k) blur->apply(scene.shader(k));
        const unsigned calls_before = geometry.bbox_at_calls.load();
        std::atomic<unsigned> wrong{0};
        // All threads ask for the box at once: one of them rebuilds.
        on_threads([&](const unsigned& k) {
            const CtxMotionBlur& mb = scene.shader(k).m_motion_blur;
            const double t = mb.get_time_sampling().get_sample_time(mb.get_sample_count() - 1);
            const RUzuzBbox3<double> b = gas.get_bbox_at(scene.worker(k), t);
            // The top of the lattice is at z = 9 and moves by 100 per unit of time, so t = 0.1
            // gives 19.
            if (std::fabs(b.max.z - (9.0 + 100.0 * t)) > 1e-3) wrong.fetch_add(1);
        });
        // A second thread rebuilding the same slot would add another full round of calls.
        EXPECT_EQ(geometry.bbox_at_calls.load() - calls_before, leaves * blur->samples)
            << "every leaf at every sample, once";
        EXPECT_EQ(gas.get_motion_slot_count(), CtxMotionBlur::get_slot_count());
        EXPECT_EQ(gas.peek_motion_data(blur->slot)->m_key.load(), blur->key);
        // Then rays at the last sample's time, filling cells as they go.
        on_threads([&](const unsigned& k) {
            const CtxMotionBlur& mb = scene.shader(k).m_motion_blur;
            const double t = mb.get_time_sampling().get_sample_time(mb.get_sample_count() - 1);
            std::vector<unsigned> expected(16);
            std::vector<Ray> rays = column_rays(k, expected.data(), 16);
            // The boxes move along the rays' own axis, so each ray stays in its column and the
            // expected top box is the same as at rest.
            for (Ray& r : rays) r.time = t;
            Batch batch(scene, rays, true);
            mb.init_raytrace_ctx(batch.ctx());
            batch.ctx().m_motion_mode = 1;
            gas.ray_hit_nearest_motion(scene.worker(k), scene.shader(k), batch.ctx());
            for (unsigned i = 0; i < 16; ++i)
                if (batch.nearest_primitive(i) != expected[i]) wrong.fetch_add(1);
        });
        EXPECT_EQ(wrong.load(), 0u);
        blurs.push_back(std::move(blur));
    }
}
