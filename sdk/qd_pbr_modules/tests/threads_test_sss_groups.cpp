#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "qd_pbr_modules/module_physical_material.h"

namespace {

// Eight threads registering the same names, each in its own order, agree
// on every id; the list holds each name once, at its id.
TEST(ModulePhysicalMaterialThreads, EightThreadsAgreeOnTheIds)
{
    constexpr unsigned int count = 24;
    std::vector<std::vector<uint32_t>> ids(8, std::vector<uint32_t>(count));
    std::vector<std::thread> threads;
    for (unsigned int t = 0; t < ids.size(); ++t)
        threads.emplace_back([&ids, t] {
            for (unsigned int k = 0; k < count; ++k) {
                const unsigned int i = ((t % 2 ? count - 1 - k : k) + t) % count;  // an order per thread
                ids[t][i] = ModulePhysicalMaterial::register_sss_group(("group_" + std::to_string(i)).c_str());
            }
        });
    for (std::thread& t : threads) t.join();
    for (unsigned int t = 1; t < ids.size(); ++t) EXPECT_EQ(ids[t], ids[0]) << t;
    CoreVector<CoreString> names;
    ModulePhysicalMaterial::get_global_sss_group_names(names);
    EXPECT_EQ(names.get_count(), count);
    for (unsigned int i = 0; i < count; ++i) {
        ASSERT_LT(ids[0][i], names.get_count());
        EXPECT_EQ(names[ids[0][i]], ("group_" + std::to_string(i)).c_str());
    }
}

} // namespace
