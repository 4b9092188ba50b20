#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "qd_shading_vars/shading_variables_ctx.h"

namespace {

// Render threads that ask first, at once, all get the one default context.
TEST(ShadingVariablesCtxThreads, DefaultContextIsOnePerProcess)
{
    std::vector<const ShadingVariableAccessor*> seen(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&seen, t] { seen[t] = ShadingVariablesCtx::get_default_ctx().get_variables(); });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(std::set<const ShadingVariableAccessor*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(seen[0], ShadingVariablesCtx::get_default_ctx().get_variables());
}

} // namespace
