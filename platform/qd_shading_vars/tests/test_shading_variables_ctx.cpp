#include <gtest/gtest.h>

#include <cstdint>

#include "qd_shading_vars/shading_variables_ctx.h"

namespace {

bool lies_inside(const void* p, const ShadingVariablesCtx& ctx)
{
    const auto* begin = reinterpret_cast<const unsigned char*>(&ctx);
    const auto* at = static_cast<const unsigned char*>(p);
    return at >= begin && at < begin + sizeof(ctx);
}

// Ray contexts keep the address of the block inside a context: it is stable,
// lies within the context, differs between contexts and holds no variable.
TEST(ShadingVariablesCtx, VariablesAreTheBlockInsideTheContext)
{
    const ShadingVariablesCtx& fallback = ShadingVariablesCtx::get_default_ctx();
    EXPECT_EQ(&ShadingVariablesCtx::get_default_ctx(), &fallback);
    ASSERT_NE(fallback.get_variables(), nullptr);
    EXPECT_EQ(fallback.get_variables(), fallback.get_variables());
    EXPECT_TRUE(lies_inside(fallback.get_variables(), fallback));
    EXPECT_EQ(fallback.get_variables()->get_variable_count(), 0u);

    ShadingVariablesCtx own;
    EXPECT_TRUE(lies_inside(own.get_variables(), own));
    EXPECT_NE(own.get_variables(), fallback.get_variables());
    EXPECT_EQ(own.get_variables()->get_variable_count(), 0u);
    EXPECT_EQ(ShadingVariableAccessor().get_variable_count(), 0u);
}

} // namespace
