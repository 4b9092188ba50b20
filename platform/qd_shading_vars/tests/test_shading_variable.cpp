/*
 * Checks how a decorated variable name is taken apart and how the register numbers bare names. The
 * register lives as long as the process and the tests share it, so each register test first reads
 * the current count and expects its own names at before, before + 1 and so on. Those names must be
 * new to the process when the test starts, and nothing else may register names while it runs.
 */
#include <gtest/gtest.h>

#include "qd_shading_vars/shading_variable.h"
#include "qd_shading_vars/shading_variable_register.h"

namespace {

// What the framework does when a variable is bound: flags first, then the operator.
TEST(ShadingVariable, DecorationsStripToTheBareName)
{
    struct Case {
        const char* text;
        int flags;
        ShadingVariable::Operator op;
        const char* bare;
    };
    using SV = ShadingVariable;
    const Case cases[] = {
        {"occlusion", 0, SV::OPERATOR_NONE, "occlusion"},
        {"=occlusion", 0, SV::OPERATOR_SET, "occlusion"},
        {"occlusion=", 0, SV::OPERATOR_SET_AFTER, "occlusion"},
        {"+dirt", 0, SV::OPERATOR_ADD, "dirt"},
        {"dirt+", 0, SV::OPERATOR_ADD_AFTER, "dirt"},
        {"*dirt", 0, SV::OPERATOR_MULTIPLY, "dirt"},
        {"dirt*", 0, SV::OPERATOR_MULTIPLY_AFTER, "dirt"},
        {"-dirt", 0, SV::OPERATOR_SUBTRACT, "dirt"},
        {"dirt-", 0, SV::OPERATOR_SUBTRACT_FROM, "dirt"},
        {"/dirt", 0, SV::OPERATOR_DIVIDE, "dirt"},
        {"dirt/", 0, SV::OPERATOR_DIVIDE_INTO, "dirt"},
        {"^dirt", 0, SV::OPERATOR_POWER, "dirt"},
        {"dirt^", 0, SV::OPERATOR_POWER_OF, "dirt"},
        {"%dirt", 0, SV::OPERATOR_MODULO, "dirt"},
        {"dirt%", 0, SV::OPERATOR_MODULO_OF, "dirt"},
        {"dirt?", SV::FLAG_FALLBACK, SV::OPERATOR_NONE, "dirt"},
        {"dirt!", SV::FLAG_TEXTURE_FIRST, SV::OPERATOR_NONE, "dirt"},
        {"*dirt!?", SV::FLAG_FALLBACK | SV::FLAG_TEXTURE_FIRST, SV::OPERATOR_MULTIPLY, "dirt"},
        {"dirt-?", SV::FLAG_FALLBACK, SV::OPERATOR_SUBTRACT_FROM, "dirt"},
        {"dirt??", SV::FLAG_FALLBACK, SV::OPERATOR_NONE, "dirt"},
        // One operator only: the leading one wins, the trailing sign stays.
        {"+dirt*", 0, SV::OPERATOR_ADD, "dirt*"},
        // Decorations inside the name are part of it.
        {"a?b", 0, SV::OPERATOR_NONE, "a?b"},
        {"my-var", 0, SV::OPERATOR_NONE, "my-var"},
        {"", 0, SV::OPERATOR_NONE, ""},
        {"?", SV::FLAG_FALLBACK, SV::OPERATOR_NONE, ""},
        {"+", 0, SV::OPERATOR_ADD, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case gets a fresh string, because both strip calls shorten it in place and return
        // what they took off.
        CoreString name(c.text);
        // The flags must go first, since they stand behind a trailing operator. "dirt-?" loses its
        // ? and reports FLAG_FALLBACK; only then is the minus the last character, so
        // strip_operator reports OPERATOR_SUBTRACT_FROM and leaves "dirt".
        EXPECT_EQ(ShadingVariable::strip_flags(name), c.flags);
        EXPECT_EQ(ShadingVariable::strip_operator(name), c.op);
        EXPECT_EQ(name, CoreString(c.bare));
    }
}

TEST(ShadingVariableRegister, RegistersEachNameOnceWithDenseIndices)
{
    const unsigned int before = ShadingVariableRegister::get_name_count();
    EXPECT_FALSE(ShadingVariableRegister::is_name_registered("reg_test_a"));
    EXPECT_EQ(ShadingVariableRegister::get_name_index("reg_test_a"), -1);

    ShadingVariableRegister::force_name_registration("reg_test_a");
    ShadingVariableRegister::force_name_registration("reg_test_b");
    // A repeat and the empty name add nothing, so four calls raise the count by two. With before
    // at 5, reg_test_a keeps index 5 and reg_test_b gets 6.
    ShadingVariableRegister::force_name_registration("reg_test_a");
    ShadingVariableRegister::force_name_registration("");
    EXPECT_EQ(ShadingVariableRegister::get_name_count(), before + 2);
    EXPECT_EQ(ShadingVariableRegister::get_name_index("reg_test_a"), static_cast<int>(before));
    EXPECT_EQ(ShadingVariableRegister::get_name_index("reg_test_b"), static_cast<int>(before + 1));
    EXPECT_TRUE(ShadingVariableRegister::is_name_registered("reg_test_b"));
    EXPECT_FALSE(ShadingVariableRegister::is_name_registered(""));
    // Names are exact: decorations are the caller's to strip.
    EXPECT_FALSE(ShadingVariableRegister::is_name_registered("+reg_test_a"));
}

TEST(ShadingVariableRegister, RequestedNamesWaitForTheFlush)
{
    const unsigned int before = ShadingVariableRegister::get_name_count();
    // z is requested ahead of y so that order of request and alphabetical order differ: after the
    // flush z must have the lower index. The second request for z and the empty name must leave no
    // trace.
    ShadingVariableRegister::request_name_registration("reg_pending_z");
    ShadingVariableRegister::request_name_registration("reg_pending_y");
    ShadingVariableRegister::request_name_registration("reg_pending_z");
    ShadingVariableRegister::request_name_registration("");
    // A held-back name is invisible to lookups and to the count until the flush.
    EXPECT_FALSE(ShadingVariableRegister::is_name_registered("reg_pending_z"));
    EXPECT_EQ(ShadingVariableRegister::get_name_count(), before);

    ShadingVariableRegister::flush_pending_names();
    EXPECT_EQ(ShadingVariableRegister::get_name_count(), before + 2);
    EXPECT_EQ(ShadingVariableRegister::get_name_index("reg_pending_z"), static_cast<int>(before));
    EXPECT_EQ(ShadingVariableRegister::get_name_index("reg_pending_y"), static_cast<int>(before + 1));

    // A second flush has nothing left to do.
    ShadingVariableRegister::flush_pending_names();
    EXPECT_EQ(ShadingVariableRegister::get_name_count(), before + 2);
}

} // namespace
