/*
 * Checks the weighted sum on white, on each channel alone, on black and on scaled colours.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "qd_shading/shader_helpers.h"

TEST(ShaderHelpers, LuminanceUsesTheRec709Weights)
{
    const float white = ShaderHelpers::luminance(RUzuzVec3<float>(1.0f, 1.0f, 1.0f));
    // The bound is the gap between 1 and the next larger float, which leaves room for rounding in
    // the sum.
    EXPECT_LE(std::fabs(white - 1.0f), std::nextafter(1.0f, 2.0f) - 1.0f);
    EXPECT_EQ(ShaderHelpers::luminance(RUzuzVec3<float>(1.0f, 0.0f, 0.0f)), 0.2126f);
    EXPECT_EQ(ShaderHelpers::luminance(RUzuzVec3<float>(0.0f, 1.0f, 0.0f)), 0.7152f);
    EXPECT_EQ(ShaderHelpers::luminance(RUzuzVec3<float>(0.0f, 0.0f, 1.0f)), 0.0722f);
    EXPECT_EQ(ShaderHelpers::luminance(RUzuzVec3<float>(0.0f, 0.0f, 0.0f)), 0.0f);
    // Linear: a grey of 0.5 and a scaled colour.
    EXPECT_NEAR(ShaderHelpers::luminance(RUzuzVec3<float>(0.5f, 0.5f, 0.5f)), 0.5f, 1e-7f);
    // The expected terms are 2 * 0.2126, 4 * 0.7152 and 8 * 0.0722.
    EXPECT_NEAR(ShaderHelpers::luminance(RUzuzVec3<float>(2.0f, 4.0f, 8.0f)), 0.4252f + 2.8608f + 0.5776f, 1e-6f);
}
