/*
 * Checks rotation matrices built from three angles in degrees, in all six axis orders, and the way
 * back from matrix to angles. Expected matrices are products of single-axis rotations written out
 * by hand, so the code under test is compared with an independent result. Building overwrites the
 * 3x3 block, while applying multiplies onto a matrix that already holds something. Where several
 * angle triples describe one rotation, the tests rebuild the matrix and compare that instead of
 * the angles.
 */
#include "qd_math/ruzuz_rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

typedef RUzuzVec3<double> V3;
typedef RUzuzMatrix4x4<double> M4;

// The enum values are not consecutive (XYZ is 0x2001, ZYX is 0x0101), so loops run over this
// table. Its order must match kLetters, which is read with the same index.
const RUzuzRotationOrder kOrders[6] = {RUZUZ_ROTATION_ORDER_XYZ, RUZUZ_ROTATION_ORDER_XZY, RUZUZ_ROTATION_ORDER_YXZ,
                                       RUZUZ_ROTATION_ORDER_YZX, RUZUZ_ROTATION_ORDER_ZXY, RUZUZ_ROTATION_ORDER_ZYX};
// Letter sequence of each order: the axis rotated about first, then second, then third.
const char* kLetters[6] = {"XYZ", "XZY", "YXZ", "YZX", "ZXY", "ZYX"};

M4 elementary(char axis, double degrees) {
    // The factor is 3.141592653589 / 180, pi cut after twelve decimals. 90 degrees therefore falls
    // about 3.97e-13 radians short of a quarter turn, which the right-angle test below relies on.
    const double a = degrees * 0.01745329251993889, c = std::cos(a), s = std::sin(a);
    if (axis == 'X') return M4(1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0, 0, 0, 0, 1);
    if (axis == 'Y') return M4(c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1);
    return M4(c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}

// The letters follow each other in the character set, so 'Y' - 'X' is component 1.
double angle_of(const V3& angles, char axis) { return angles[static_cast<unsigned int>(axis - 'X')]; }

M4 built(const V3& angles, RUzuzRotationOrder order) {
    // Starts as the identity, since building leaves the fourth row and column as they are.
    M4 m;
    build_rotation_matrix(m, angles, order);
    return m;
}

void expect_near(const M4& a, const M4& b, double tol) {
    for (unsigned int r = 0; r < 4; ++r)
        for (unsigned int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tol) << r << "," << c;
}

} // namespace

TEST(RUzuzRotationOrder, NamesAndAxes) {
    EXPECT_EQ(ruzuz_get_axis_name(AXIS_X), CoreString("AXIS_X"));
    EXPECT_EQ(ruzuz_get_axis_name(AXIS_Z), CoreString("AXIS_Z"));
    EXPECT_EQ(ruzuz_get_axis_name(static_cast<Axis>(7)), CoreString("AXIS_COUNT"));
    EXPECT_EQ(ruzuz_get_axis_name(AXIS_COUNT), CoreString("AXIS_COUNT"));

    const char* names[6] = {"RUZUZ_ROTATION_ORDER_XYZ", "RUZUZ_ROTATION_ORDER_XZY", "RUZUZ_ROTATION_ORDER_YXZ",
                            "RUZUZ_ROTATION_ORDER_YZX", "RUZUZ_ROTATION_ORDER_ZXY", "RUZUZ_ROTATION_ORDER_ZYX"};
    for (int o = 0; o < 6; ++o) {
        EXPECT_EQ(ruzuz_get_rotation_order_name(kOrders[o]), CoreString(names[o]));
        // Place 0 is the axis applied last.
        for (unsigned int place = 0; place < 3; ++place)
            EXPECT_EQ(ruzuz_get_rotation_order_axis(kOrders[o], place), static_cast<Axis>(kLetters[o][2 - place] - 'X'))
                << names[o] << " place " << place;
    }
    EXPECT_EQ(ruzuz_get_rotation_order_name(RUZUZ_ROTATION_ORDER_COUNT), CoreString("RUZUZ_ROTATION_ORDER_COUNT"));
    // 5 is no order value, although there are six orders; the name falls back to the COUNT entry.
    EXPECT_EQ(ruzuz_get_rotation_order_name(static_cast<RUzuzRotationOrder>(5)), CoreString("RUZUZ_ROTATION_ORDER_COUNT"));
    // Unknown orders read as ZYX.
    EXPECT_EQ(ruzuz_get_rotation_order_axis(static_cast<RUzuzRotationOrder>(0x2002), 0), AXIS_X);
    // ZYX turns about Z first and X last, so place 0 is X and place 2 is Z.
    EXPECT_EQ(ruzuz_get_rotation_order_axis(static_cast<RUzuzRotationOrder>(0x2002), 2), AXIS_Z);
    EXPECT_EQ(RUZUZ_ROTATION_ORDER_XYZ, 0x2001);
    EXPECT_EQ(RUZUZ_ROTATION_ORDER_ZYX, 0x0101);
}

TEST(RUzuzRotation, BuildMatchesElementaryProducts) {
    const V3 angles(23.0, -41.0, 67.0);
    for (int o = 0; o < 6; ++o) {
        SCOPED_TRACE(kLetters[o]);
        const char* l = kLetters[o];
        // First letter applied first: R_C·R_B·R_A.
        const M4 expect = elementary(l[2], angle_of(angles, l[2])) *
                          (elementary(l[1], angle_of(angles, l[1])) * elementary(l[0], angle_of(angles, l[0])));
        expect_near(built(angles, kOrders[o]), expect, 1e-15);

        // Applying pre-multiplies and leaves the bottom row.
        M4 m = M4::translation(V3(1, 2, 3));
        // A nonzero entry in the bottom row makes any write to that row visible. The translation
        // (1, 2, 3) is expected to turn with the axes, as the matrix is multiplied from the left.
        m.m[3][0] = 0.5;
        const M4 before = m;
        apply_rotation(m, angles, kOrders[o]);
        M4 block = expect;
        block.m[3][0] = 0;
        M4 e = block * before;
        e.set_row(3, before.get_row(3));
        expect_near(m, e, 1e-14);
    }
    // Only the 3x3 block is written.
    M4 m = M4::zero();
    // Starting from zero with one marked entry shows what is not touched: m[3][3] stays 0 although
    // a full identity would set it to 1.
    m.m[0][3] = 9;
    build_rotation_matrix(m, V3(0, 0, 0), RUZUZ_ROTATION_ORDER_XYZ);
    EXPECT_EQ(m.m[0][3], 9.0);
    EXPECT_EQ(m.m[3][3], 0.0);
    EXPECT_EQ(m.m[1][1], 1.0);
}

TEST(RUzuzRotation, TruncatedPiRightAngles) {
    const M4 b = built(V3(90, 0, 0), RUZUZ_ROTATION_ORDER_XYZ);
    // The cosine of the slightly short quarter turn, kept as it is by the build function.
    EXPECT_EQ(b.m[1][1], 3.966328967360633e-13);
    EXPECT_EQ(b.m[2][2], 3.966328967360633e-13);
    EXPECT_EQ(b.m[2][1], 1.0);

    M4 a;
    apply_rotation(a, V3(90, 0, 0), RUZUZ_ROTATION_ORDER_XYZ);
    // Applying the same angle gives exact zeros and ones, unlike building.
    EXPECT_EQ(a.m[1][1], 0.0);
    EXPECT_EQ(a.m[2][2], 0.0);
    EXPECT_EQ(a.m[1][2], -1.0);
    EXPECT_EQ(a.m[2][1], 1.0);

    V3 angles;
    extract_euler_angles(a, angles, RUZUZ_ROTATION_ORDER_XYZ);
    // The matrix now holds an exact quarter turn, and dividing pi / 2 by the shortened degree
    // factor gives slightly more than 90.
    EXPECT_EQ(angles.x, 90.00000000002272);
    EXPECT_EQ(angles.y, 0.0);
    EXPECT_EQ(angles.z, 0.0);
}

TEST(RUzuzRotation, ExtractRoundTripsEveryOrder) {
    std::mt19937 rng(11);
    // Outside these ranges another triple can describe the same rotation, so the angles could not
    // be compared one by one. The middle angle stays within 90 degrees, where the extraction has a
    // single answer.
    std::uniform_real_distribution<double> outer(-179.0, 179.0), middle(-89.0, 89.0);
    for (int o = 0; o < 6; ++o) {
        SCOPED_TRACE(kLetters[o]);
        const unsigned int mid = ruzuz_get_rotation_order_axis(kOrders[o], 1);
        for (int n = 0; n < 200; ++n) {
            V3 angles(outer(rng), outer(rng), outer(rng));
            angles[mid] = middle(rng);
            V3 back;
            extract_euler_angles(built(angles, kOrders[o]), back, kOrders[o]);
            EXPECT_NEAR(back.x, angles.x, 1e-12);
            EXPECT_NEAR(back.y, angles.y, 1e-12);
            EXPECT_NEAR(back.z, angles.z, 1e-12);
        }
        // The extremes of the ranges.
        V3 edge(179.0, 179.0, 179.0);
        edge[mid] = -89.0;
        V3 back;
        extract_euler_angles(built(edge, kOrders[o]), back, kOrders[o]);
        EXPECT_NEAR(back.x, edge.x, 1e-12);
        EXPECT_NEAR(back.y, edge.y, 1e-12);
        EXPECT_NEAR(back.z, edge.z, 1e-12);
    }
}

TEST(RUzuzRotation, OutOfRangeAndGimbalLock) {
    V3 back;
    extract_euler_angles(built(V3(0, 120, 0), RUZUZ_ROTATION_ORDER_XYZ), back, RUZUZ_ROTATION_ORDER_XYZ);
    // A middle angle of 120 is outside the range that extraction returns. sin 120 equals sin 60,
    // so it comes back as 60 with both outer angles turned by 180; their sign is open, as 180 and
    // -180 are the same turn.
    EXPECT_NEAR(back.y, 60.0, 1e-10);
    EXPECT_NEAR(std::fabs(back.x), 180.0, 1e-10);
    EXPECT_NEAR(std::fabs(back.z), 180.0, 1e-10);
    expect_near(built(back, RUZUZ_ROTATION_ORDER_XYZ), built(V3(0, 120, 0), RUZUZ_ROTATION_ORDER_XYZ), 1e-12);

    M4 a;
    apply_rotation(a, V3(30, 90, 40), RUZUZ_ROTATION_ORDER_XYZ);
    extract_euler_angles(a, back, RUZUZ_ROTATION_ORDER_XYZ);
    EXPECT_EQ(back.y, 90.00000000002272);
    // With the middle angle at 90 the outer axes line up, so x and z are no longer separate; their
    // difference, 30 - 40 = -10, is what remains fixed.
    EXPECT_NEAR(back.x - back.z, -10.0, 1e-12);
    M4 rebuilt;
    apply_rotation(rebuilt, back, RUZUZ_ROTATION_ORDER_XYZ);
    expect_near(rebuilt, a, 1e-12);

    // Every order rebuilds the same matrix at its gimbal lock.
    for (int o = 0; o < 6; ++o) {
        SCOPED_TRACE(kLetters[o]);
        V3 angles(25, -35, 45);
        // The other pole, -90. The outer angles may come back split differently from 25 and 45, so
        // the rebuilt matrix is what gets compared.
        angles[ruzuz_get_rotation_order_axis(kOrders[o], 1)] = -90;
        M4 m;
        apply_rotation(m, angles, kOrders[o]);
        extract_euler_angles(m, back, kOrders[o]);
        M4 r;
        apply_rotation(r, back, kOrders[o]);
        expect_near(r, m, 1e-12);
    }
}
