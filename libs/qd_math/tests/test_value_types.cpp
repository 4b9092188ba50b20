/*
 * Pins down the numeric behaviour of the vector, matrix and box value types with small
 * hand-computed cases, and checks that each of nine box and matrix classes has one registered
 * descriptor. Results that come out exactly are compared with EXPECT_EQ, while results that pass
 * through trigonometry or inversion mostly go through the two expect_near overloads. The rotation
 * helpers build matrices for column vectors, with translation in the last column, and the
 * decomposition and premultiply tests compose their inputs from them. No fixture is shared, so
 * every test sets up its own values.
 */
#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_vec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

typedef RUzuzVec3<double> V3;
typedef RUzuzMatrix4x4<double> M4;

void expect_near(const V3& a, const V3& b, double tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Reports the row and column of a failing element, since a bare number would not tell which of the
// sixteen differs.
void expect_near(const M4& a, const M4& b, double tol) {
    for (unsigned int r = 0; r < 4; ++r)
        for (unsigned int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tol) << "element " << r << "," << c;
}

// The sixteen values are given row by row. With column vectors this turns (1, 0, 0) into (cos,
// sin, 0), which is counterclockwise seen from +z.
M4 rotation_z(double radians) {
    const double c = std::cos(radians), s = std::sin(radians);
    return M4(c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}

M4 rotation_x(double radians) {
    const double c = std::cos(radians), s = std::sin(radians);
    return M4(1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0, 0, 0, 0, 1);
}

} // namespace

TEST(RUzuzVec, ArithmeticAndProducts) {
    const V3 a(1, 2, 3), b(4, -5, 6);
    EXPECT_EQ(a + b, V3(5, -3, 9));
    EXPECT_EQ(a - b, V3(-3, 7, -3));
    // The vector product operator works per component; dot and cross have their own methods.
    EXPECT_EQ(a * b, V3(4, -10, 18));
    EXPECT_EQ(a * 2.0, V3(2, 4, 6));
    EXPECT_EQ(2.0 * a, V3(2, 4, 6));
    EXPECT_EQ(b / 2.0, V3(2, -2.5, 3));
    EXPECT_EQ(-a, V3(-1, -2, -3));
    EXPECT_EQ(a.dot(b), 12.0);
    EXPECT_EQ(ruzuz_dot(a, b), 12.0);
    EXPECT_EQ(V3(1, 0, 0).cross(V3(0, 1, 0)), V3(0, 0, 1));
    // By components: 2*6 - 3*(-5) = 27, 3*4 - 1*6 = 6, 1*(-5) - 2*4 = -13.
    EXPECT_EQ(a.cross(b), V3(27, 6, -13));
    EXPECT_EQ(ruzuz_min(a, b), V3(1, -5, 3));
    EXPECT_EQ(ruzuz_max(a, b), V3(4, 2, 6));
    EXPECT_EQ(ruzuz_abs(b), V3(4, 5, 6));
    EXPECT_EQ(ruzuz_lerp(a, b, 0.5), V3(2.5, -1.5, 4.5));
    // The axis queries compare signed values. For (4, -5, 6) the smallest is -5 on axis 1, whereas
    // a comparison by magnitude would pick axis 0.
    EXPECT_EQ(b.max_axis(), 2u);
    EXPECT_EQ(b.min_axis(), 1u);
    EXPECT_EQ(b.min_component(), -5.0);

    V3 c(3, 0, 4);
    EXPECT_EQ(c.length(), 5.0);
    // normalize() returns the length from before the change, so a caller gets both results from
    // one square root.
    EXPECT_EQ(c.normalize(), 5.0);
    // Division by the length gives exactly these doubles. Multiplying by the reciprocal would not:
    // 3 * 0.2 is 0.6000000000000001.
    EXPECT_EQ(c, V3(0.6, 0, 0.8));
    V3 z;
    // A length of zero must skip the division, or the components would become NaN.
    EXPECT_EQ(z.normalize(), 0.0);
    EXPECT_EQ(z, V3(0, 0, 0)) << "a zero vector stays zero";

    V3 d(1, 1, 1);
    d += a;
    d *= 2.0;
    d -= V3(1, 1, 1);
    // Steps: (1,1,1) + (1,2,3) = (2,3,4), doubled is (4,6,8), less one is (3,5,7).
    EXPECT_EQ(d, V3(3, 5, 7));
    EXPECT_EQ(d[1], 5.0);

    const RUzuzVec3<unsigned char> colour(200, 100, 50);
    EXPECT_EQ(colour + RUzuzVec3<unsigned char>(1, 2, 3), RUzuzVec3<unsigned char>(201, 102, 53));
    EXPECT_EQ(RUzuzVec2<int>(3, 4).length_squared(), 25);
    // In two dimensions the cross product is a single number, here 1*1 - 0*0.
    EXPECT_EQ(RUzuzVec2<int>(1, 0).cross(RUzuzVec2<int>(0, 1)), 1);
    EXPECT_EQ(RUzuzVec4<float>(1, 2, 3, 4).dot(RUzuzVec4<float>(1, 1, 1, 1)), 10.0f);
    EXPECT_EQ(RUzuzVec3<float>(RUzuzVec3<double>(0.5, 1.5, 2.5)), RUzuzVec3<float>(0.5f, 1.5f, 2.5f));
}

TEST(RUzuzVec, LayoutIsDense) {
    const V3 pts[2] = {V3(1, 2, 3), V3(4, 5, 6)};
    // Reading six numbers through the first vector's pointer works only if neither the vector nor
    // the array holds padding.
    const double* raw = pts[0].data();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(raw[i], double(i + 1));
    static_assert(sizeof(RUzuzVec2<int>) == 8);
    static_assert(sizeof(RUzuzVec4<double>) == 32);
}

TEST(RUzuzMatrix4x4, StorageAndMapping) {
    M4 m = M4::translation(V3(1, 2, 3));
    // Elements lie row by row, so row r, column c is at r * 4 + c, and the translation column
    // falls on 3, 7 and 11.
    EXPECT_EQ(m.data()[3], 1.0);
    EXPECT_EQ(m.data()[7], 2.0);
    EXPECT_EQ(m.data()[11], 3.0);
    EXPECT_EQ(m.transform_point(V3(1, 1, 1)), V3(2, 3, 4));
    // A direction ignores the translation that moves a point.
    EXPECT_EQ(m.transform_vector(V3(1, 1, 1)), V3(1, 1, 1));
    EXPECT_EQ(m.get_translation(), V3(1, 2, 3));

    // A·B applies B first.
    const M4 s = M4::scaling(V3(2, 2, 2));
    // (1,0,0) is scaled to (2,0,0), then moved to (3,2,3). The swapped product below moves first
    // to (2,2,3) and then doubles to (4,4,6).
    EXPECT_EQ((m * s).transform_point(V3(1, 0, 0)), V3(3, 2, 3));
    EXPECT_EQ((s * m).transform_point(V3(1, 0, 0)), V3(4, 4, 6));
    M4 out;
    matrix_multiply(out, m, s);
    EXPECT_EQ(out, m * s);
    matrix_multiply_transpose_left(out, m, s);
    EXPECT_EQ(out, m.transposed() * s);
    // The operands are swapped relative to the calls above, so that m, the matrix that differs
    // from its transpose, is again the transposed one.
    matrix_multiply_transpose_right(out, s, m);
    EXPECT_EQ(out, s * m.transposed());

    const RUzuzVec4<double> h = m * RUzuzVec4<double>(0, 0, 0, 1);
    EXPECT_EQ(h, RUzuzVec4<double>(1, 2, 3, 1));
    M4 p = M4::identity();
    // The bottom row becomes 0 0 1 0, so w equals z. For (2,4,2) w is 2, and the division gives
    // (1,2,1).
    p.m[3][2] = 1;
    p.m[3][3] = 0;
    EXPECT_EQ(p.project_point(V3(2, 4, 2)), V3(1, 2, 1));
    EXPECT_FALSE(p.is_affine());
    EXPECT_TRUE(m.is_affine());
}

TEST(RUzuzMatrix4x4, InverseAndDeterminant) {
    // The fixed seed makes a failure repeatable with the same standard library.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    for (int n = 0; n < 50; ++n) {
        M4 a;
        for (int i = 0; i < 16; ++i) a.data()[i] = u(rng);
        // Starts as the opposite of the expected result, so an inverse() that never wrote the flag
        // would fail here. The singular case below starts from true for the same reason.
        bool ok = false;
        const M4 inv = a.inverse(&ok);
        ASSERT_TRUE(ok);
        expect_near(a * inv, M4(), 1e-9);
        expect_near(inv * a, M4(), 1e-9);
    }
    const M4 t = M4::translation(V3(1, 2, 3)) * rotation_z(0.3) * M4::scaling(V3(2, 3, 4));
    // Rotation and translation leave the determinant alone, so it is the product of the scales, 2
    // * 3 * 4.
    EXPECT_NEAR(t.determinant(), 24.0, 1e-12);
    expect_near(t.inverse().transform_point(t.transform_point(V3(5, -6, 7))), V3(5, -6, 7), 1e-12);

    // Singular: identity back, flagged, and invert() leaves the matrix alone.
    M4 sing = M4::scaling(V3(1, 0, 1));
    bool ok = true;
    EXPECT_EQ(sing.inverse(&ok), M4());
    EXPECT_FALSE(ok);
    EXPECT_FALSE(sing.invert());
    EXPECT_EQ(sing, M4::scaling(V3(1, 0, 1)));
    EXPECT_EQ(sing.determinant(), 0.0);
}

TEST(RUzuzMatrix3x3, InverseTransposeProduct) {
    const RUzuzMatrix3x3<double> a(2, 0, 1, 1, 3, 0, 0, 1, 4);
    // Expanded along the first row: 2 * (3*4 - 0*1) + 1 * (1*1 - 3*0) = 25.
    EXPECT_EQ(a.determinant(), 25.0);
    const RUzuzMatrix3x3<double> inv = a.inverse();
    const RUzuzMatrix3x3<double> id = a * inv;
    for (unsigned int r = 0; r < 3; ++r)
        for (unsigned int c = 0; c < 3; ++c) EXPECT_NEAR(id.m[r][c], r == c ? 1.0 : 0.0, 1e-15);
    EXPECT_EQ(a.transposed().m[0][1], 1.0);
    EXPECT_EQ(a * RUzuzVec3<double>(1, 1, 1), RUzuzVec3<double>(3, 4, 5));
    RUzuzMatrix3x3<double> z = RUzuzMatrix3x3<double>::zero();
    EXPECT_FALSE(z.invert());
    // Embedding a 3x3 block fills the fourth row and column from the identity.
    const M4 embedded(a);
    EXPECT_EQ(embedded.get_block3x3(), a);
    EXPECT_EQ(embedded.m[3][3], 1.0);
    EXPECT_EQ(embedded.m[0][3], 0.0);
}

TEST(MatrixPremultiply, MatchesExplicitProducts) {
    // The base mixes translation, rotation and uneven scaling, so multiplying on the wrong side
    // would give a different matrix. It is copied back into m before each call because the
    // functions work in place.
    const M4 base = M4::translation(V3(1, -2, 3)) * rotation_x(0.7) * M4::scaling(V3(2, 3, 0.5));
    const V3 t(4, 5, 6), s(2, -1, 3), h(0.5, -0.25, 2);

    M4 m = base;
    premultiply_translation(m, t);
    expect_near(m, M4::translation(t) * base, 1e-14);
    m = base;
    premultiply_scaling(m, s);
    expect_near(m, M4::scaling(s) * base, 1e-14);
    m = base;
    premultiply_shearing(m, h);
    expect_near(m, M4::shearing(h) * base, 1e-14);

    M4 id;
    // The first shear component adds y into x, which puts the 1 in row 0, column 1.
    premultiply_shearing(id, V3(1, 0, 0));
    EXPECT_EQ(id.get_row(0), RUzuzVec4<double>(1, 1, 0, 0));
    EXPECT_EQ(id.get_row(1), RUzuzVec4<double>(0, 1, 0, 0));
}

TEST(DecomposeMatrix, RecoversTranslationRotationShearScale) {
    const M4 r = rotation_z(0.4) * rotation_x(-1.1);
    const V3 t(3, -4, 5), h(0.3, -0.2, 0.7), s(2, 0.5, 3);
    // At 1e150 a squared length still fits in a double, but a product of three scales, such as the
    // determinant of the raw block, would overflow; at 1e-150 it would underflow to zero. The
    // decomposition has to avoid forming it.
    for (double magnitude : {1.0, 1e-150, 1e150}) {
        M4 m = M4::translation(t) * r * M4::shearing(h) * M4::scaling(s * magnitude);
        V3 tt, x, y, z, hh, ss;
        decompose_matrix(m, tt, x, y, z, hh, ss);
        EXPECT_EQ(tt, t);
        expect_near(x, r.get_axis(0), 1e-14);
        expect_near(y, r.get_axis(1), 1e-14);
        expect_near(z, r.get_axis(2), 1e-14);
        expect_near(hh, h, 1e-14);
        // Dividing by the magnitude turns the tolerance into a relative one.
        expect_near(ss / magnitude, s, 1e-13);
    }
}

TEST(DecomposeMatrix, SpecialCases) {
    struct Case {
        const char* name;
        M4 m;
        V3 x, y, z, h, s;
    };
    M4 zero_block = M4::translation(V3(7, 8, 9));
    zero_block.set_block3x3(RUzuzMatrix3x3<double>::zero());
    M4 zero_first = M4::translation(V3(1, 2, 3));
    zero_first.set_axis(0, V3(0, 0, 0));
    // A mirror keeps the axes right-handed by negating all three scales: x stays (1,0,0) with
    // scale -1, while y and z flip along with theirs. A column of zero length yields a zero axis
    // and zero scale instead of NaN, and the other columns are still resolved.
    const Case cases[] = {
        {"identity", M4(), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1), V3(0, 0, 0), V3(1, 1, 1)},
        {"mirror", M4::scaling(V3(-1, 1, 1)), V3(1, 0, 0), V3(0, -1, 0), V3(0, 0, -1), V3(0, 0, 0), V3(-1, -1, -1)},
        {"zero block", zero_block, V3(0, 0, 0), V3(0, 0, 0), V3(0, 0, 0), V3(0, 0, 0), V3(0, 0, 0)},
        {"zero first column", zero_first, V3(0, 0, 0), V3(0, 1, 0), V3(0, 0, 1), V3(0, 0, 0), V3(0, 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V3 t, x, y, z, h, s;
        decompose_matrix(c.m, t, x, y, z, h, s);
        EXPECT_EQ(t, c.m.get_translation());
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(z, c.z);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(s, c.s);
    }
}

TEST(DecomposeMatrix, RemoveScalingAndShearing) {
    const M4 tr = M4::translation(V3(1, 2, 3)) * rotation_z(0.9) * rotation_x(0.2);
    M4 m = tr * M4::scaling(V3(2, 3, 4));
    remove_scaling_and_shearing(m);
    expect_near(m, tr, 1e-15);
}

TEST(RUzuzBbox, EmptyDefaultAndGrowth) {
    RUzuzBbox3<float> b;
    // An empty box has its corners inverted at the float limits, so the first extend() replaces
    // both without a special case.
    EXPECT_EQ(b.min.x, 3.4028235e38f);
    EXPECT_EQ(b.max.z, -3.4028235e38f);
    EXPECT_TRUE(b.is_empty());
    EXPECT_GT(b.min.y, b.max.y);
    b.extend(RUzuzVec3<float>(1, 2, 3));
    EXPECT_EQ(b.min, RUzuzVec3<float>(1, 2, 3));
    EXPECT_EQ(b.max, RUzuzVec3<float>(1, 2, 3));
    EXPECT_FALSE(b.is_empty());
    // Emptiness means inverted corners, so a box around one point is not empty although it has no
    // volume.
    EXPECT_FALSE(b.has_volume());
    b.extend(RUzuzVec3<float>(-1, 4, 3));
    EXPECT_EQ(b.min, RUzuzVec3<float>(-1, 2, 3));
    EXPECT_EQ(b.max, RUzuzVec3<float>(1, 4, 3));
    EXPECT_EQ(b.get_center(), RUzuzVec3<float>(0, 3, 3));
    // The extents are 2, 2 and 0; on a tie the lower axis wins.
    EXPECT_EQ(b.get_major_axis(), 0u);

    RUzuzBbox3<float> e;
    b.extend_by_box(e);
    EXPECT_EQ(b.max, RUzuzVec3<float>(1, 4, 3)) << "an empty box adds nothing";
    // Six doubles and nothing more, so the type can carry no virtual table pointer.
    static_assert(sizeof(RUzuzBbox3<double>) == 48);
}

TEST(RUzuzBbox, ContainmentOverlapUnion) {
    const RUzuzBbox3<double> a(V3(0, 0, 0), V3(2, 2, 2));
    const RUzuzBbox3<double> b(V3(1, 1, 1), V3(3, 3, 3));
    const RUzuzBbox3<double> far(V3(5, 5, 5), V3(6, 6, 6));
    const RUzuzBbox3<double> empty;
    // The faces belong to the box.
    EXPECT_TRUE(a.contains(V3(2, 2, 2)));
    EXPECT_FALSE(a.contains(V3(2, 2, 2.0000001)));
    EXPECT_TRUE(a.overlaps(b));
    EXPECT_FALSE(a.overlaps(far));
    EXPECT_FALSE(a.overlaps(empty));
    EXPECT_FALSE(empty.overlaps(empty));
    EXPECT_TRUE(a.contains_box(RUzuzBbox3<double>(V3(0.5, 0.5, 0.5), V3(1, 1, 1))));
    EXPECT_FALSE(a.contains_box(b));
    EXPECT_EQ(ruzuz_union(a, b), RUzuzBbox3<double>(V3(0, 0, 0), V3(3, 3, 3)));
    EXPECT_EQ(ruzuz_union(empty, b), b);
    EXPECT_EQ(ruzuz_intersection(a, b), RUzuzBbox3<double>(V3(1, 1, 1), V3(2, 2, 2)));
    // Clipping disjoint boxes leaves min 5 above max 2, which is_empty() recognises.
    EXPECT_TRUE(ruzuz_intersection(a, far).is_empty());
    EXPECT_EQ(a.get_volume(), 8.0);
    EXPECT_EQ(a.get_surface_area(), 24.0);
    EXPECT_EQ(empty.get_volume(), 0.0);

    // The quarter turn maps y in 0..2 to x in -2..0, and the shift then gives -1..1. The tolerance
    // is needed because the cosine of M_PI / 2 is not exactly zero.
    const RUzuzBbox3<double> moved = a.transformed(M4::translation(V3(1, 0, 0)) * rotation_z(M_PI / 2));
    EXPECT_NEAR(moved.min.x, -1.0, 1e-15);
    EXPECT_NEAR(moved.max.x, 1.0, 1e-15);
    EXPECT_NEAR(moved.min.y, 0.0, 1e-15);
    EXPECT_NEAR(moved.max.y, 2.0, 1e-15);

    RUzuzBbox2<int> px(RUzuzVec2<int>(0, 0), RUzuzVec2<int>(10, 4));
    // The area is 10 * 4 from the corner differences, not the 11 * 5 integer points that
    // contains() accepts.
    EXPECT_EQ(px.get_area(), 40);
    EXPECT_TRUE(px.contains(RUzuzVec2<int>(10, 4)));
    px.pad(1);
    EXPECT_EQ(px.min, RUzuzVec2<int>(-1, -1));
    RUzuzBbox2<int> epx;
    EXPECT_TRUE(epx.is_empty());
    EXPECT_EQ(epx.get_area(), 0);
}

TEST(ValueTypeClasses, NineDescriptors) {
    // The order must match names below, as both are read with one index.
    const CoreClassInfo* infos[] = {
        &RUzuzBbox2<int>::class_info(),        &RUzuzBbox2<float>::class_info(),
        &RUzuzBbox2<double>::class_info(),     &RUzuzBbox3<float>::class_info(),
        &RUzuzBbox3<double>::class_info(),     &RUzuzMatrix3x3<float>::class_info(),
        &RUzuzMatrix3x3<double>::class_info(), &RUzuzMatrix4x4<float>::class_info(),
        &RUzuzMatrix4x4<double>::class_info(),
    };
    const char* names[] = {"RUzuzBbox2<int>",       "RUzuzBbox2<float>",      "RUzuzBbox2<double>",
                           "RUzuzBbox3<float>",     "RUzuzBbox3<double>",     "RUzuzMatrix3x3<float>",
                           "RUzuzMatrix3x3<double>", "RUzuzMatrix4x4<float>", "RUzuzMatrix4x4<double>"};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(infos[i]->get_name(), CoreString(names[i]));
        EXPECT_EQ(infos[i]->get_base(), &CoreBaseType::class_info());
        // Looking a class up by its name must return the very same descriptor, not an equal one.
        EXPECT_EQ(CoreClassInfo::get_class(names[i]), infos[i]);
    }
    EXPECT_EQ(&RUzuzMatrix4x4<double>::class_info(), infos[8]) << "one descriptor per class";

    // The destroy hook frees single values and arrays (the sanitizer checks).
    RUzuzMatrix4x4<double>::class_info().destroy(new RUzuzMatrix4x4<double>());
    // The true flag marks an array, since storage from new[] has to be released with delete[].
    RUzuzBbox3<float>::class_info().destroy(new RUzuzBbox3<float>[3], true);
    RUzuzBbox2<int>::class_info().destroy(nullptr);
}
