/*
 * Lets eight threads fill separate slots of one bundle at the same moment, then checks that no
 * update to the shared counts was lost.
 */
#include "qd_geom/geometry_object_bundle.h"

#include "test_geometry_bundles.h"

#include <gtest/gtest.h>

#include <barrier>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(GeometryObjectBundleThreads, ConcurrentSetGeometryLosesNoCount)
{
    ResourceBundleManager manager;
    GeometryObjectBundle bundle(&manager);
    const unsigned int slots = 8 * 64;
    bundle.init_arrays(slots);
    std::vector<ResourceBundleItem*> items(slots);
    for (unsigned int i = 0; i < slots; ++i)
        items[i] = manager.add_item(CoreString(("k" + std::to_string(i)).c_str()), new BundledGeometry(i % 7, i % 13, 0));
    std::barrier start(8);
    std::vector<std::thread> threads;
    for (unsigned int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // Stepping by 8 from t gives each thread its own slots.
            for (unsigned int i = t; i < slots; i += 8) bundle.set_geometry(items[i], i);
        });
    for (std::thread& t : threads) t.join();
    unsigned int primitives = 0;
    for (unsigned int i = 0; i < slots; ++i) primitives += i % 7;
    EXPECT_EQ(bundle.get_primitive_count(), primitives);
    // Primitive counts add up, to 1533 here, but this count is the largest of any slot: 12, from i
    // % 13.
    EXPECT_EQ(bundle.get_uv_map_count(), 12u);
}

} // namespace
