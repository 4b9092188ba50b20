/*
 * Checks that MaterialOutput starts with zero colours even over memory full of other bytes, and
 * that clear() brings it back there after every colour was written. CtxEval is only checked at
 * compile time.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <type_traits>

#include "qd_modules/ctx_eval.h"
#include "qd_modules/material_output.h"
#include "qd_modules/module_types.h"

namespace {

static_assert(std::is_default_constructible_v<CtxEval>);
static_assert(std::is_copy_constructible_v<CtxEval>);

void expect_all_zero(const MaterialOutput& output)
{
    for (unsigned int i = 0; i < MaterialOutput::s_color_count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(output.get_color(i).x, 0.0f);
        EXPECT_EQ(output.get_color(i).y, 0.0f);
        EXPECT_EQ(output.get_color(i).z, 0.0f);
    }
}

TEST(MaterialOutput, MadeOverDirtyMemoryHoldsTwentyFiveZeroColours)
{
    EXPECT_EQ(MaterialOutput::s_color_count, 25u);
    alignas(MaterialOutput) unsigned char storage[sizeof(MaterialOutput)];
    // Non-zero bytes make sure that the zeros found later come from the constructor and not from
    // fresh stack memory.
    std::memset(storage, 0xA5, sizeof(storage));
    MaterialOutput* output = new (storage) MaterialOutput;
    expect_all_zero(*output);
    // Placement new leaves the destructor call to the test.
    output->~MaterialOutput();
}

TEST(MaterialOutput, ClearZeroesEveryColourWrittenBefore)
{
    MaterialOutput output;
    // No component written is zero, so each one has to be cleared; the last colour gets x = 24 + 1
    // = 25.
    for (unsigned int i = 0; i < MaterialOutput::s_color_count; ++i)
        output.get_color(i) = RUzuzVec3<float>(float(i) + 1.0f, -2.0f, 0.5f);
    EXPECT_EQ(output.get_color(24).x, 25.0f);
    output.clear();
    expect_all_zero(output);
}

} // namespace
