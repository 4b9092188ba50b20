/*
 * Runs registration, requests, flushes and lookups from several threads at once, then checks from
 * the main thread that each name ended up with one index.
 */
#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qd_shading_vars/shading_variable_register.h"

namespace {

// Eight threads register overlapping names, some now and some through the
// pending list, and flush while the others still register.
TEST(ShadingVariableRegisterThreads, ConcurrentRegistrationKeepsOneIndexPerName)
{
    constexpr int thread_count = 8;
    constexpr int name_count = 64;
    const unsigned int before = ShadingVariableRegister::get_name_count();
    // Holds the threads until all eight have started, so that their calls really overlap.
    std::latch start(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < name_count; ++i) {
                // 7 and 64 share no factor, so each thread meets all 64 names once, in a shifted
                // order: thread 1 starts with 1, 8, 15.
                const std::string name = "threaded_" + std::to_string((i * 7 + t) % name_count);
                if ((i + t) % 2 == 0)
                    ShadingVariableRegister::force_name_registration(name.c_str());
                else
                    ShadingVariableRegister::request_name_registration(name.c_str());
                if (i % 16 == 0) ShadingVariableRegister::flush_pending_names();
                (void)ShadingVariableRegister::is_name_registered(name.c_str());
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // The threads last flush at i = 48, so later requests may still be held back.
    ShadingVariableRegister::flush_pending_names();

    EXPECT_EQ(ShadingVariableRegister::get_name_count(), before + name_count);
    std::set<int> indices;
    for (int i = 0; i < name_count; ++i) {
        const int index = ShadingVariableRegister::get_name_index(("threaded_" + std::to_string(i)).c_str());
        EXPECT_GE(index, static_cast<int>(before));
        EXPECT_LT(index, static_cast<int>(before + name_count));
        indices.insert(index);
    }
    // 64 different indices within a range of 64 leave no gap and no duplicate.
    EXPECT_EQ(indices.size(), static_cast<size_t>(name_count));
}

} // namespace
