// Ids taken and freed on 8 threads at once: no id is ever held twice, the
// count follows, and once every id is back the next is 1 again.
#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <thread>
#include <vector>

#include "qd_modules/module_id_manager.h"
#include "qd_of/testing/of_test_app.h"

namespace {

TEST(ModuleIdManagerThreads, IdsTakenAndFreedOnEightThreadsStayUnique)
{
    constexpr unsigned int THREADS = 8, ROUNDS = 500;
    OfTestApp app;
    std::vector<std::vector<uint32_t>> kept(THREADS);
    std::latch start(THREADS);
    std::vector<std::thread> threads;
    for (unsigned int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // Every thread asks for the manager too: one is made.
            ModuleIdManager& manager = LightLegacyIdManager::get_id_manager(app);
            std::vector<OfModuleId> held(ROUNDS);
            for (OfModuleId& id : held) manager.new_id(id);
            for (unsigned int i = 0; i < ROUNDS; i += 2) manager.free_id(held[i]);
            for (unsigned int i = 0; i < ROUNDS; i += 4) manager.new_id(held[i]);
            for (const OfModuleId& id : held)
                if (id.m_id) kept[t].push_back(id.m_id);
        });
    for (std::thread& thread : threads) thread.join();

    ModuleIdManager& manager = LightLegacyIdManager::get_id_manager(app);
    std::set<uint32_t> all;
    for (const std::vector<uint32_t>& ids : kept)
        for (const uint32_t& id : ids) {
            EXPECT_TRUE(all.insert(id).second) << "id " << id << " held twice";
            EXPECT_TRUE(manager.is_held(id));
        }
    EXPECT_EQ(manager.get_id_count(), all.size());
    EXPECT_EQ(all.size(), THREADS * (ROUNDS / 2 + ROUNDS / 4));
    for (const uint32_t& id : all) {
        OfModuleId record{id};
        manager.free_id(record);
    }
    EXPECT_EQ(manager.get_id_count(), 0u);
    OfModuleId fresh;
    manager.new_id(fresh);
    EXPECT_EQ(fresh.m_id, 1u);
}

} // namespace
