/*
 * Races eight threads for the same ordering and compares the pointers they get, so a second copy
 * shows up even when its contents are equal.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "hierarchical_probe.h"

namespace {

// Threads that need the same new ordering at once all get the one
// published copy.
TEST(HierarchicalSampler2dThreads, OneOrderingPerCount)
{
    for (const unsigned int n : {1500u, 1501u, 2047u}) {
        constexpr unsigned int threads = 8;
        std::vector<const uint32_t*> results(threads, nullptr);
        std::atomic<unsigned int> ready{0};
        std::vector<std::thread> workers;
        for (unsigned int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                // Each thread counts itself in and spins until all have arrived, so that the
                // requests overlap as closely as possible.
                ready.fetch_add(1);
                while (ready.load() < threads) {
                }
                // Each thread writes its own slot, and the slots are read after the joins, so no
                // lock is needed.
                results[t] = HierarchicalSampler2dProbe::get_indices(n);
            });
        for (std::thread& w : workers) w.join();
        ASSERT_NE(results[0], nullptr);
        for (unsigned int t = 1; t < threads; ++t) EXPECT_EQ(results[t], results[0]) << n;
        EXPECT_EQ(HierarchicalSampler2dProbe::get_indices(n), results[0]);
    }
}

}  // namespace
