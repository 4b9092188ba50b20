/*
 * Checks the luminance weights, the four-component overload and the dielectric reflectance,
 * against worked values and against the core's own function. Results are compared exactly where no
 * rounding is expected to differ, and within a tolerance elsewhere.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "qd_pbr_core/pbr_fresnel.h"
#include "qd_shading/shader_helpers.h"

TEST(ShaderHelpers, LuminanceUsesTheRec709Weights)
{
    const float white = ShaderHelpers::luminance(RUzuzVec3<float>(1.0f, 1.0f, 1.0f));
    // The right side is the gap between 1 and the next float above it, one ulp.
    EXPECT_LE(std::fabs(white - 1.0f), std::nextafter(1.0f, 2.0f) - 1.0f);
    // The other two products are 0, so the sum is the weight itself and needs no tolerance.
    EXPECT_EQ(ShaderHelpers::luminance(RUzuzVec3<float>(1.0f, 0.0f, 0.0f)), 0.2126f);
    EXPECT_EQ(ShaderHelpers::luminance(RUzuzVec3<float>(0.0f, 1.0f, 0.0f)), 0.7152f);
    EXPECT_EQ(ShaderHelpers::luminance(RUzuzVec3<float>(0.0f, 0.0f, 1.0f)), 0.0722f);
    EXPECT_EQ(ShaderHelpers::luminance(RUzuzVec3<float>(0.0f, 0.0f, 0.0f)), 0.0f);
    // Linear: a grey of 0.5 and a scaled colour.
    EXPECT_NEAR(ShaderHelpers::luminance(RUzuzVec3<float>(0.5f, 0.5f, 0.5f)), 0.5f, 1e-7f);
    // 2 * 0.2126 + 4 * 0.7152 + 8 * 0.0722 = 3.8636; components above 1 are not clamped.
    EXPECT_NEAR(ShaderHelpers::luminance(RUzuzVec3<float>(2.0f, 4.0f, 8.0f)), 0.4252f + 2.8608f + 0.5776f, 1e-6f);
}

TEST(ShaderHelpers, LuminanceOfFourComponentsIgnoresTheFourth)
{
    const RUzuzVec3<float> colors[] = {RUzuzVec3<float>(1.0f, 1.0f, 1.0f), RUzuzVec3<float>(0.8f, 0.4f, 0.2f),
                                       RUzuzVec3<float>(-1.0f, 2.0f, 0.5f), RUzuzVec3<float>(0.0f, 0.0f, 0.0f)};
    for (const RUzuzVec3<float>& c : colors)
        for (const float w : {0.0f, 1.0f, -5.0f, 1e30f})
            EXPECT_EQ(ShaderHelpers::luminance(RUzuzVec4<float>(c.x, c.y, c.z, w)), ShaderHelpers::luminance(c));
}

TEST(ShaderHelpers, FresnelDielectricIsTheCoreFormula)
{
    const RUzuzVec3<double> n(0.0, 0.0, 1.0);
    // Head-on the reflectance is ((1.5 - 1) / (1.5 + 1)) squared, which is 0.04.
    EXPECT_NEAR(ShaderHelpers::fresnel_dielectric(n, n, 1.5), 0.04, 1e-15);
    EXPECT_NEAR(ShaderHelpers::fresnel_dielectric(-n, n, 1.5), 0.04, 1e-15);
    EXPECT_EQ(ShaderHelpers::fresnel_dielectric(n, n, 1.0), 0.0);
    for (const double cos : {0.0, 0.2, 0.5, 0.9})
        for (const double eta : {1.5, 1.0 / 1.5, 2.4}) {
            // A unit vector whose dot product with n is cos, so both overloads get the same angle.
            const RUzuzVec3<double> v(std::sqrt(1.0 - cos * cos), 0.0, cos);
            EXPECT_EQ(ShaderHelpers::fresnel_dielectric(v, n, eta),
                      PbrFresnelHelpers::compute_dielectric_reflectance(cos, eta))
                << cos << " " << eta;
        }
    // Past the critical angle of the way out of glass.
    EXPECT_EQ(ShaderHelpers::fresnel_dielectric(RUzuzVec3<double>(0.8, 0.0, 0.6), n, 1.0 / 1.5), 1.0);
}
