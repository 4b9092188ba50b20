#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "qd_pbr_core/pbr_lut.h"

namespace {

// Registrations on eight threads at once build the tables once and every
// one of them sees the same complete tables.
TEST(PbrBuiltinLutHelpersThreads, InitFromEightThreadsBuildsOnce)
{
    EXPECT_EQ(PbrBuiltinLutHelpers::get_lut(0), nullptr);
    std::vector<const PbrBxdfLut*> seen(8, nullptr);
    std::vector<double> values(8, -1.0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&seen, &values, t] {
            PbrBuiltinLutHelpers::init();
            seen[t] = PbrBuiltinLutHelpers::get_lut(PbrBuiltinLutHelpers::LUT_BECKMANN);
            values[t] = seen[t] ? seen[t]->get_albedo(0.5, 0.5, 0.0, 0.0).x : -1.0;
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(PbrBuiltinLutHelpers::get_build_count(), 1u);
    EXPECT_EQ(std::set<const PbrBxdfLut*>(seen.begin(), seen.end()).size(), 1u);
    ASSERT_NE(seen[0], nullptr);
    for (const double& v : values) EXPECT_EQ(v, values[0]);
    EXPECT_GT(values[0], 0.0);
}

} // namespace
