/*
 * Checks that quaternions, stored w first, turn into the expected rotation matrices and that
 * multiplying them matches multiplying those matrices. One known quarter turn fixes the sense of
 * rotation, and seeded random unit quaternions cover the general case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "qd_math/ruzuz_quaternion.h"

TEST(RUzuzQuat, IdentityProductAndMatrix)
{
    const RUzuzQuat identity;
    EXPECT_EQ(identity, RUzuzQuat(1, 0, 0, 0));
    EXPECT_EQ(identity.to_matrix(), RUzuzMatrix4x4<double>::identity());

    // 90 degrees about z takes x to y (columns hold the images of the axes).
    const double h = std::sqrt(0.5);
    // A quaternion holds the half angle: w = cos 45 and z = sin 45 degrees, both sqrt(0.5). Then
    // m[0][0] = 1 - 2 * 0.5 = 0, up to rounding.
    const RUzuzMatrix4x4<double> about_z = RUzuzQuat(h, 0, 0, h).to_matrix();
    EXPECT_NEAR(about_z.m[0][0], 0.0, 1e-15);
    EXPECT_NEAR(about_z.m[1][0], 1.0, 1e-15);
    EXPECT_NEAR(about_z.m[0][1], -1.0, 1e-15);
    EXPECT_EQ(about_z.m[0][3], 0.0);
    EXPECT_EQ(about_z.m[3][3], 1.0);

    // The product's matrix is the product of the matrices, for unit quaternions.
    std::mt19937_64 random(4);
    std::normal_distribution<double> normal;
    auto unit = [&] {
        RUzuzQuat q(normal(random), normal(random), normal(random), normal(random));
        const double l = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
        return RUzuzQuat(q.w / l, q.x / l, q.y / l, q.z / l);
    };
    for (int i = 0; i < 100; ++i) {
        const RUzuzQuat a = unit(), b = unit();
        // The order matters: with column vectors, b turns first and a second on both sides.
        const RUzuzMatrix4x4<double> want = a.to_matrix() * b.to_matrix();
        const RUzuzMatrix4x4<double> got = (a * b).to_matrix();
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(got.m[r][c], want.m[r][c], 1e-14) << i << ": " << r << ", " << c;
        // Exact equality holds because these products just multiply by 1 and add zeros.
        EXPECT_EQ(a * identity, a);
        EXPECT_EQ(identity * a, a);
    }
}
