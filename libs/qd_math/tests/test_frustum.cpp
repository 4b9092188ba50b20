/*
 * Builds a small box out of planes and checks which points count as inside it, how the planes move
 * into another space, and what the 4x4 adjugate gives. A plane is kept as a point, a normal n
 * pointing inwards and an offset d = -(n . p), so a point q is inside while n . q + d >= 0. The
 * frustum tests start from the same box, so their expected numbers can be worked out from its
 * faces. The adjugate test covers a matrix without an inverse, where plane normals can still be
 * carried.
 */
#include "qd_math/ruzuz_frustum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

typedef RUzuzVec3<double> V3;
typedef RUzuzMatrix4x4<double> M4;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The box x, y in [-1, 1] as four side planes, z in [1, 3] as end planes.
RUzuzFrustumBox unit_box()
{
    // Each normal points into the box. Plane 0 goes through x = -1 facing +x, so its d is 1 and
    // q.x = -1 gives exactly 0. The end planes take their offset directly: near is z - 1 >= 0, far
    // is 3 - z >= 0.
    RUzuzFrustumBox f;
    f.m_plane_count = 4;
    f.set_plane(0, V3(-1, 0, 0), V3(1, 0, 0));
    f.set_plane(1, V3(1, 0, 0), V3(-1, 0, 0));
    f.set_plane(2, V3(0, -1, 0), V3(0, 1, 0));
    f.set_plane(3, V3(0, 1, 0), V3(0, -1, 0));
    f.set_near_plane(V3(0, 0, 1), -1.0);
    f.set_far_plane(V3(0, 0, -1), 3.0);
    return f;
}

} // namespace

TEST(RUzuzFrustum, ConstructionAndReset)
{
    RUzuzFrustumBox f = unit_box();
    f.reset();
    EXPECT_EQ(f.m_plane_count, 0u);
    for (unsigned int i = 0; i < 4; ++i) {
        EXPECT_EQ(f.m_points[i], V3(0, 0, 0));
        EXPECT_EQ(f.m_normals[i], V3(0, 0, 0));
        EXPECT_EQ(f.m_offsets[i], 0.0);
    }
    EXPECT_EQ(f.m_near_normal, V3(0, 0, 0));
    EXPECT_EQ(f.m_far_offset, 0.0);
    EXPECT_EQ(unit_box().m_offsets[1], 1.0) << "d = -(n . p)";
}

TEST(RUzuzFrustum, InsideTests)
{
    const RUzuzFrustumBox box = unit_box();
    // Same object seen through its base type. The cases at z = 0.5 and z = 4 pass here and fail on
    // the box, so the static type decides whether the end planes are tested.
    const RUzuzFrustum& sides = box;
    struct Case {
        V3 q;
        bool in_sides;
        bool in_box;
    } const cases[] = {
        {V3(0, 0, 2), true, true},
        {V3(1, -1, 1), true, true},     // on three planes at once: n . q + d = 0 is inside
        {V3(1, 0, 3), true, true},      // on the far plane
        {V3(1.0000001, 0, 2), false, false},
        {V3(0, 0, 0.5), true, false},   // before the near plane
        {V3(0, 0, 4), true, false},     // beyond the far plane
        {V3(kNaN, 0, 2), false, false},
        {V3(0, 0, kNaN), false, false}, // 0 * NaN is NaN: every plane sees it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sides.is_inside(c.q), c.in_sides) << c.q.x << " " << c.q.y << " " << c.q.z;
        EXPECT_EQ(box.is_inside(c.q), c.in_box) << c.q.x << " " << c.q.y << " " << c.q.z;
    }

    // Copying through the base type leaves the end planes behind. With all four planes (0, 5, 0)
    // would fail plane 3, since -5 + 1 = -4; a count of 2 leaves just the x planes.
    RUzuzFrustum two = sides;
    two.m_plane_count = 2;
    EXPECT_TRUE(two.is_inside(V3(0, 5, 0))) << "planes beyond the count are not tested";
    RUzuzFrustumBox none;
    EXPECT_TRUE(none.is_inside(V3(1e300, -1e300, 0))) << "zero end planes pass every point";
}

TEST(RUzuzFrustum, TransformCarriesPointsNormalsAndOffsets)
{
    const RUzuzFrustumBox box = unit_box();
    M4 m;  // to the object: translate by (10, 0, 0)
    m.set_translation(V3(10, 0, 0));
    // Points go through m, normals through its inverse read transposed. Plane 0's point (-1, 0, 0)
    // lands on (9, 0, 0) and its normal stays, so d is recomputed as -9: x = 10.5 gives 1.5, x =
    // 0.5 gives -8.5.
    const M4 n = m.inverse();
    RUzuzFrustum local;
    local.transform(box, m, n);
    EXPECT_EQ(local.m_plane_count, 4u);
    EXPECT_EQ(local.m_points[0], V3(9, 0, 0));
    EXPECT_EQ(local.m_normals[0], V3(1, 0, 0));
    EXPECT_EQ(local.m_offsets[0], -9.0);
    EXPECT_TRUE(local.is_inside(V3(10.5, 0.5, 0)));
    EXPECT_FALSE(local.is_inside(V3(0.5, 0.5, 0)));

    M4 shifted_normals;  // the normal's fourth component is 1 and meets row 3
    // Plane 1 has normal x = -1, so the result is -1 * 1 + 1 * 0.5 = -0.5. The offset follows from
    // the new normal and the unmoved point (1, 0, 0): -(-0.5 * 1) = 0.5.
    shifted_normals.m[3][0] = 0.5;
    local.transform(box, M4(), shifted_normals);
    EXPECT_EQ(local.m_normals[1], V3(-0.5, 0, 0));
    EXPECT_EQ(local.m_offsets[1], 0.5);
}

TEST(RUzuzMatrix4x4Adjugate, InverseTimesDeterminantAndSingularLimit)
{
    // The determinant is 2 * (3 * 4 - 0) - 1 * (0 - 1) = 25, so m times its adjugate should be 25
    // on the diagonal and 0 elsewhere.
    const double v[16] = {2, 1, 0, 3, 0, 3, 1, -1, 1, 0, 4, 2, 0, 0, 0, 1};
    const M4 m(v);
    double det = 0.0;
    const M4 adj = m.adjugate(det);
    EXPECT_DOUBLE_EQ(det, m.determinant());
    const M4 product = m * adj;
    for (unsigned int r = 0; r < 4; ++r)
        for (unsigned int c = 0; c < 4; ++c) EXPECT_NEAR(product.m[r][c], r == c ? det : 0.0, 1e-12);

    M4 flat;  // scale 0 along z: no inverse, yet the adjugate keeps z normals
    // The adjugate of diag(1, 1, 0, 1) is diag(0, 0, 1, 0): the cofactor for z leaves out the zero
    // scale, the others contain it. A z normal therefore survives, while an x normal collapses to
    // zero.
    flat.m[2][2] = 0.0;
    const M4 flat_adj = flat.adjugate(det);
    EXPECT_EQ(det, 0.0);
    EXPECT_EQ(flat_adj.transform_vector_transposed(V3(0, 0, 1)), V3(0, 0, 1));
    EXPECT_EQ(flat_adj.transform_vector_transposed(V3(1, 0, 0)), V3(0, 0, 0));
}
