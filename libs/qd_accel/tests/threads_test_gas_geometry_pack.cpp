/*
 * Sends rays from eight threads through a pack of sixteen displaced items and checks that each
 * item's tree is built once, on demand, and seen by all threads. CountingBoxes counts builds
 * through the group-name request each one makes. The count must be zero after creation and equal
 * to the item count after the join.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "pack_fixture.h"

using namespace gas_fixture;
using namespace pack_fixture;

namespace {

// Counts the handle builds: each asks for the group names once.
struct CountingBoxes : BoxGeometry {
    CountingBoxes(std::vector<RUzuzBbox3<double>> b, std::vector<unsigned> g, const unsigned& group_count)
        : BoxGeometry(std::move(b), std::move(g), group_count),
          fixed_names(names.data(), unsigned(names.size()))
    {
    }
    const CoreBasicArray<CoreString>& get_shading_group_names() const override
    {
        // Relaxed order is enough, since the total is read only after the threads are joined.
        builds.fetch_add(1, std::memory_order_relaxed);
        return fixed_names;
    }
    CoreBasicArray<CoreString> fixed_names;
    mutable std::atomic<unsigned> builds{0};
};

// Eight render threads through a pack whose displaced items build their
// trees on the first ray that reaches them: every tree is built once and
// every thread sees every item.
TEST(PackThreads, DisplacedItemsBuildLazilyOnceUnderConcurrentRays)
{
    const unsigned threads = 8, items = 16;
    Scene scene(threads);
    scene.shade_all(4);
    std::vector<RUzuzBbox3<double>> boxes;
    for (unsigned k = 0; k < 6; ++k) boxes.push_back(box(D3(2.0 * k - 0.5, -0.5, -0.5), D3(2.0 * k + 0.5, 0.5, 0.5)));
    CountingBoxes geometry(boxes, std::vector<unsigned>(boxes.size(), 0u), 1);
    ModuleDisplacement displacement;
    displacement.set_bound(D3(0.1, 0.1, 0.1));
    PackInputs inputs;
    inputs.add_geometry(&geometry);
    for (unsigned i = 0; i < items; ++i) {
        // Items are 3 apart in y and their boxes 1 high, so ray i can meet only item i.
        inputs.add_item(0, M4::translation(D3(0, 3.0 * i, 0)));
        inputs.group_flags[i].add(0u);
    }
    inputs.displacements = {&displacement};
    GasGeometryPack pack;
    inputs.create_displaced(pack, of_app(scene));
    ASSERT_EQ(geometry.builds.load(), 0u);

    // One vector per thread, so the results need no lock.
    std::vector<std::vector<double>> found(threads);
    std::vector<std::thread> workers;
    for (unsigned k = 0; k < threads; ++k)
        workers.emplace_back([&, k] {
            for (unsigned pass = 0; pass < 3; ++pass) {
                std::vector<Ray> rays;
                // The box aimed at shifts with the thread: at item 0, thread 0 takes box 0 and
                // thread 1 box 1, while both need the same tree.
                for (unsigned i = 0; i < items; ++i) rays.push_back({D3(2.0 * ((i + k) % 6), 3.0 * i, -10), D3(0, 0, 1)});
                Batch batch(scene, rays, true);
                pack.ray_hit_nearest_static(scene.worker(k), scene.shader(k), batch.ctx());
                for (unsigned i = 0; i < items; ++i) found[k].push_back(batch.nearest_t(i));
            }
        });
    for (std::thread& t : workers) t.join();
    EXPECT_EQ(geometry.builds.load(), items);
    for (unsigned k = 0; k < threads; ++k)
        for (const double& t : found[k]) EXPECT_DOUBLE_EQ(t, 9.5);
}

}  // namespace
