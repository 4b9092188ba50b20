/*
 * Checks the context as a holder of one variable block, the lookup of decorated names through the
 * register, and the block's values by global index. The lookup test registers its names first and
 * reads their indices back, because the numbers depend on what the process registered before. The
 * value test fills a context of its own, so the shared default context stays empty for the other
 * tests.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "qd_shading_vars/shading_variable_register.h"
#include "qd_shading_vars/shading_variables_ctx.h"

namespace {

// Compares byte addresses over the half-open range from the context's start to its size, so an
// address just past the end counts as outside.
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
    // Two contexts alive at once must not share a block, or values written for one would show up
    // in the other.
    EXPECT_NE(own.get_variables(), fallback.get_variables());
    EXPECT_EQ(own.get_variables()->get_variable_count(), 0u);
    EXPECT_EQ(ShadingVariableAccessor().get_variable_count(), 0u);
}

} // namespace

namespace {

// A bound name with its decorations: the index of its bare name in the
// register, the operator and the flags it carries.
TEST(ShadingVariablesCtx, GlobalIndexOfBoundNames)
{
    ShadingVariableRegister::force_name_registration("ctx_dirt");
    ShadingVariableRegister::force_name_registration("ctx_wetness");
    const uint32_t dirt = static_cast<uint32_t>(ShadingVariableRegister::get_name_index("ctx_dirt"));
    const uint32_t wetness = static_cast<uint32_t>(ShadingVariableRegister::get_name_index("ctx_wetness"));
    using SV = ShadingVariable;
    struct Case {
        const char* name;
        uint32_t index;
        SV::Operator op;
        int32_t flags;
    };
    // The flags column is the sum of 1 for ? and 2 for !, in either order. "ctx_dirt/?!" gives 1 +
    // 2 = 3, then the slash left at the end gives OPERATOR_DIVIDE_INTO, and "ctx_dirt" is looked
    // up.
    const Case cases[] = {
        {"ctx_dirt", dirt, SV::OPERATOR_NONE, 0},
        {"=ctx_dirt", dirt, SV::OPERATOR_SET, 0},
        {"ctx_dirt=", dirt, SV::OPERATOR_SET_AFTER, 0},
        {"+ctx_wetness", wetness, SV::OPERATOR_ADD, 0},
        {"ctx_wetness*?", wetness, SV::OPERATOR_MULTIPLY_AFTER, 1},
        {"-ctx_dirt!", dirt, SV::OPERATOR_SUBTRACT, 2},
        {"ctx_dirt/?!", dirt, SV::OPERATOR_DIVIDE_INTO, 3},
        {"^ctx_dirt!?", dirt, SV::OPERATOR_POWER, 3},
        {"ctx_wetness%", wetness, SV::OPERATOR_MODULO_OF, 0},
        {"%ctx_wetness?", wetness, SV::OPERATOR_MODULO, 1},
        {"ctx_unknown", ~0u, SV::OPERATOR_NONE, 0},
        {"*ctx_unknown?", ~0u, SV::OPERATOR_MULTIPLY, 1},
        {"", ~0u, SV::OPERATOR_NONE, 0},
        {"?", ~0u, SV::OPERATOR_NONE, 1},
    };
    for (const Case& c : cases) {
        // Start values that no case expects, so an output the call fails to write shows up, also
        // for names that are not registered.
        SV::Operator op = SV::OPERATOR_POWER_OF;
        int32_t flags = -7;
        EXPECT_EQ(ShadingVariablesCtx::get_variable_global_index(c.name, op, flags), c.index) << c.name;
        EXPECT_EQ(op, c.op) << c.name;
        EXPECT_EQ(flags, c.flags) << c.name;
        int32_t op_number = -1, flags_too = -1;
        EXPECT_EQ(ShadingVariablesCtx::get_variable_global_index(c.name, op_number, flags_too), c.index) << c.name;
        EXPECT_EQ(op_number, static_cast<int32_t>(c.op)) << c.name;
        EXPECT_EQ(flags_too, c.flags) << c.name;
    }
}

TEST(ShadingVariableAccessor, ValuesByGlobalIndex)
{
    ShadingVariablesCtx ctx;
    ShadingVariableAccessor& values = ctx.get_variables_for_writing();
    EXPECT_EQ(&values, ctx.get_variables());
    ShadingVariableValue value{9.0f, 9.0f, 9.0f, 9.0f};
    // A miss returns false and must leave the caller's value as it was, so a default put there
    // beforehand survives.
    EXPECT_FALSE(values.get_value(3, value));
    EXPECT_EQ(value.x, 9.0f);  // untouched

    // The indices arrive out of order, and 3 is written twice, so four writes leave three
    // variables.
    values.set_value(7, ShadingVariableValue{0.7f, 0.0f, 0.0f, 0.0f});
    values.set_value(3, ShadingVariableValue{0.3f, 1.0f, 2.0f, 3.0f});
    values.set_value(5, ShadingVariableValue{0.5f, 0.0f, 0.0f, 0.0f});
    values.set_value(3, ShadingVariableValue{0.25f, 1.0f, 2.0f, 3.0f});  // replaced
    EXPECT_EQ(values.get_variable_count(), 3u);
    ASSERT_TRUE(values.get_value(3, value));
    EXPECT_EQ(value.x, 0.25f);
    EXPECT_EQ(value.w, 3.0f);
    EXPECT_TRUE(values.has_value(7));
    EXPECT_FALSE(values.has_value(4));
    // ~0u is what the name lookup gives for an unregistered name; asking the block for it must
    // simply find nothing.
    EXPECT_FALSE(values.has_value(~0u));
    EXPECT_TRUE(values.remove_value(5));
    EXPECT_FALSE(values.remove_value(5));
    EXPECT_FALSE(values.has_value(5));
    // Taking out index 5 must not disturb its neighbours: 7 still gives the value set for it.
    ASSERT_TRUE(values.get_value(7, value));
    EXPECT_EQ(value.x, 0.7f);
    values.clear();
    EXPECT_EQ(values.get_variable_count(), 0u);
    EXPECT_EQ(ShadingVariablesCtx::get_default_ctx().get_variables()->get_variable_count(), 0u);
}

} // namespace
