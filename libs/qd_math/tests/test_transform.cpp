/*
 * Tests how a transform made of translation, rotation, shearing, scaling, pivots and offsets turns
 * into matrices, and how it is edited, rebuilt from a matrix and interpolated. The library's
 * matrix is compared with a product written out by hand, and that matrix is then the yardstick for
 * the editing calls, which must leave it unchanged while moving values between fields. Random
 * transforms from seeded generators cover the general case, and small hand-worked ones pin down
 * exact numbers and zero scales. Rotations are often compared as matrices, because different
 * angles or quaternions can describe the same turn.
 */
#include "qd_math/ruzuz_quaternion.h"
#include "qd_math/ruzuz_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace {

typedef RUzuzVec3<double> V3;
typedef RUzuzMatrix4x4<double> M4;

// Lists the six axis orders so that they can be picked by a random index from 0 to 5 or by n % 6.
const RUzuzRotationOrder kOrders[6] = {RUZUZ_ROTATION_ORDER_XYZ, RUZUZ_ROTATION_ORDER_XZY, RUZUZ_ROTATION_ORDER_YXZ,
                                       RUZUZ_ROTATION_ORDER_YZX, RUZUZ_ROTATION_ORDER_ZXY, RUZUZ_ROTATION_ORDER_ZYX};

void expect_near(const V3& a, const V3& b, double tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Returns the largest entry-wise difference, so a single bound covers the sixteen entries and
// callers can also assert that two matrices differ clearly.
double max_difference(const M4& a, const M4& b) {
    double d = 0;
    for (int i = 0; i < 16; ++i) d = std::max(d, std::fabs(a.data()[i] - b.data()[i]));
    return d;
}

// A tolerance of 0.0 is allowed and then demands equal entries.
void expect_near(const M4& a, const M4& b, double tol) { EXPECT_LE(max_difference(a, b), tol); }

// A default M4 is the identity, so applying the rotation to it leaves just the rotation.
M4 applied(const V3& angles, RUzuzRotationOrder order) {
    M4 m;
    apply_rotation(m, angles, order);
    return m;
}

M4 built(const V3& angles, RUzuzRotationOrder order) {
    M4 m;
    build_rotation_matrix(m, angles, order);
    return m;
}

M4 global(const RUzuzTransform& t) {
    M4 m;
    t.compute_global_matrix(m);
    return m;
}

// G written out as the product of its factors.
M4 hand_global(const RUzuzTransform& t) {
    return M4::translation(t.translation + t.translation_offset + t.rotation_pivot_offset + t.rotation_pivot) *
           applied(t.rotation, t.rotation_order) * applied(t.rotation_offset, t.rotation_offset_order) *
           M4::translation(t.scaling_pivot_offset + t.scaling_pivot - t.rotation_pivot) * M4::shearing(t.shearing) *
           M4::scaling(t.scaling * t.scaling_offset) * M4::translation(-t.scaling_pivot);
}

// Owns one generator whose state advances with each draw, so adding or removing a draw changes the
// values that follow it in the same test. A fixed seed repeats the sequence for a given build, but
// the standard leaves the distributions' algorithms to the library, so the numbers may differ
// between platforms.
class RandomTransforms {
public:
    explicit RandomTransforms(unsigned int seed) : m_rng(seed) {}
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(m_rng); }
    // The order in which the three arguments are evaluated is unspecified in C++, so a test must
    // not depend on which component received which draw.
    V3 vec(double lo, double hi) { return V3(uniform(lo, hi), uniform(lo, hi), uniform(lo, hi)); }
    // Magnitudes in [0.5, 2], either sign.
    V3 scale() {
        V3 s;
        // Staying at least 0.5 away from zero keeps the matrices invertible and the 1e-12
        // tolerances reachable. Roughly three in ten components are negative, which brings in
        // mirrored transforms.
        for (unsigned int i = 0; i < 3; ++i) s[i] = uniform(0.5, 2.0) * (uniform(0, 1) < 0.3 ? -1.0 : 1.0);
        return s;
    }
    // The upper bound of uniform_int_distribution is inclusive, so 5 is the last index of kOrders.
    RUzuzRotationOrder order() { return kOrders[std::uniform_int_distribution<int>(0, 5)(m_rng)]; }
    // Degrees, kept just short of a half turn in either direction.
    V3 angles() { return vec(-179.0, 179.0); }
    // Fills the eleven vectors and both orders, so no factor of the product is neutral by default.
    // A field added to the transform needs a draw here, otherwise the random tests would see only
    // its default.
    RUzuzTransform transform() {
        RUzuzTransform t;
        t.translation = vec(-5, 5);
        t.rotation = angles();
        t.shearing = vec(-0.5, 0.5);
        t.scaling = scale();
        t.translation_offset = vec(-5, 5);
        t.rotation_offset = angles();
        t.scaling_offset = scale();
        t.rotation_pivot = vec(-3, 3);
        t.scaling_pivot = vec(-3, 3);
        t.rotation_pivot_offset = vec(-3, 3);
        t.scaling_pivot_offset = vec(-3, 3);
        t.rotation_order = order();
        t.rotation_offset_order = order();
        return t;
    }
    // Gives out a reference, so choices made outside the class consume the same sequence instead
    // of replaying a copy.
    std::mt19937& rng() { return m_rng; }

private:
    std::mt19937 m_rng;
};

} // namespace

TEST(RUzuzTransform, DefaultsAndRegistration) {
    const RUzuzTransform t;
    M4 m;
    t.compute_kinematic_matrix(m);
    // A default M4 is the identity, so neutral values must produce it exactly, without rounding.
    EXPECT_EQ(m, M4());
    t.compute_global_matrix(m);
    EXPECT_EQ(m, M4());
    t.compute_inverse_kinematic_matrix(m);
    EXPECT_EQ(m, M4());
    t.compute_inverse_global_matrix(m);
    EXPECT_EQ(m, M4());
    t.compute_global_rotation_pivot_matrix(m);
    EXPECT_EQ(m, M4());
    t.compute_global_scaling_pivot_matrix(m);
    EXPECT_EQ(m, M4());
    // Preset to 9 so that the zero expected next must have been written by the call.
    V3 p(9, 9, 9);
    t.compute_global_rotation_pivot(p);
    EXPECT_EQ(p, V3(0, 0, 0));
    p = V3(9, 9, 9);
    t.compute_global_scaling_pivot(p);
    EXPECT_EQ(p, V3(0, 0, 0));
    EXPECT_EQ(t.scaling, V3(1, 1, 1));
    EXPECT_EQ(t.scaling_offset, V3(1, 1, 1));
    EXPECT_EQ(t.rotation_order, RUZUZ_ROTATION_ORDER_XYZ);

    EXPECT_EQ(RUzuzTransform::class_info().get_name(), CoreString("RUzuzTransform"));
    EXPECT_EQ(RUzuzTransform::class_info().get_base(), &CoreBaseType::class_info());
    EXPECT_EQ(&t.get_class_info(), &RUzuzTransform::class_info());
    RUzuzTransform::class_info().destroy(new RUzuzTransform[2], true);

    const RUzuzTransform full(V3(1, 2, 3), V3(4, 5, 6), V3(7, 8, 9), V3(10, 11, 12), V3(13, 14, 15), V3(16, 17, 18),
                              V3(19, 20, 21), V3(22, 23, 24), V3(25, 26, 27), V3(28, 29, 30), V3(31, 32, 33),
                              RUZUZ_ROTATION_ORDER_ZYX, RUZUZ_ROTATION_ORDER_YZX);
    // Reads the eleven vectors as one run of 33 doubles. This holds only while they lie in memory
    // in the constructor's order without gaps, so reordering or inserting a field breaks it.
    const double* raw = &full.translation.x;
    for (int i = 0; i < 33; ++i) EXPECT_EQ(raw[i], double(i + 1)) << "field order";
    EXPECT_EQ(full.rotation_order, RUZUZ_ROTATION_ORDER_ZYX);
    EXPECT_EQ(full.rotation_offset_order, RUZUZ_ROTATION_ORDER_YZX);
}

TEST(RUzuzTransform, MatricesAgainstHandBuiltProducts) {
    RandomTransforms random(3);
    for (int n = 0; n < 50; ++n) {
        const RUzuzTransform t = random.transform();
        const M4 g = global(t);
        expect_near(g, hand_global(t), 1e-12);

        M4 k;
        t.compute_kinematic_matrix(k);
        // The kinematic matrix leaves out the pivots and offsets: only translation, rotation,
        // shearing and scaling enter.
        expect_near(k, M4::translation(t.translation) * applied(t.rotation, t.rotation_order) * M4::shearing(t.shearing) *
                           M4::scaling(t.scaling),
                    1e-12);

        M4 inv;
        t.compute_inverse_global_matrix(inv);
        // Multiplying back to the identity tests the inverse without needing a second formula for
        // it.
        expect_near(inv * g, M4(), 1e-12);
        t.compute_inverse_kinematic_matrix(inv);
        expect_near(inv * k, M4(), 1e-12);

        V3 pivot;
        t.compute_global_scaling_pivot(pivot);
        // The scaling pivot's global position is the global matrix applied to the pivot itself.
        // The innermost translation takes it to the origin, where scaling and shearing cannot move
        // it.
        expect_near(pivot, g.transform_point(t.scaling_pivot), 1e-12);
        M4 sp;
        t.compute_global_scaling_pivot_matrix(sp);
        expect_near(sp.transform_point(V3(0, 0, 0)), pivot, 1e-12);
        t.compute_global_rotation_pivot(pivot);
        M4 rp;
        t.compute_global_rotation_pivot_matrix(rp);
        // The frame is the pivot's position combined with the main rotation alone, so shearing and
        // scaling do not show up in it.
        expect_near(rp, M4::translation(pivot) * built(t.rotation, t.rotation_order), 1e-14);

        // The rotation offset does not enter the rotation pivot frame, nor the
        // scaling offset the scaling pivot frame.
        RUzuzTransform u = t;
        u.rotation_offset = random.angles();
        M4 rp2, sp2;
        u.compute_global_rotation_pivot_matrix(rp2);
        // Exact equality is justified, because the changed field must not take part in the
        // calculation at all.
        EXPECT_EQ(rp2, rp);
        u = t;
        u.scaling_offset = random.scale();
        u.compute_global_scaling_pivot_matrix(sp2);
        EXPECT_EQ(sp2, sp);
    }
}

TEST(RUzuzTransform, PivotsAndOffsets) {
    RUzuzTransform t;
    t.rotation_pivot = V3(1, 0, 0);
    t.rotation = V3(0, 0, 90);
    // The origin lies at (-1, 0, 0) from the pivot, a quarter turn takes that to (0, -1, 0), and
    // adding the pivot back gives (1, -1, 0).
    expect_near(global(t).transform_point(V3(0, 0, 0)), V3(1, -1, 0), 1e-15);

    RUzuzTransform s;
    s.scaling_pivot = V3(1, 1, 1);
    s.scaling = V3(2, 2, 2);
    // Relative to the pivot the origin is (-1, -1, -1); doubled and moved back it becomes -2 + 1 =
    // -1 per axis. The pivot itself stays where it is.
    EXPECT_EQ(global(s).transform_point(V3(0, 0, 0)), V3(-1, -1, -1));
    EXPECT_EQ(global(s).transform_point(V3(1, 1, 1)), V3(1, 1, 1));

    RUzuzTransform o;
    o.rotation_offset = V3(0, 0, 90);
    o.rotation = V3(90, 0, 0);
    // The zero tolerance needs quarter turns with exact 0 and 1 entries, since a residue of about
    // 6e-17 from cos(pi / 2) would fail the axis check below.
    expect_near(global(o), applied(V3(90, 0, 0), RUZUZ_ROTATION_ORDER_XYZ) * applied(V3(0, 0, 90), RUZUZ_ROTATION_ORDER_XYZ),
                0.0);
    // The offset turns first: the x axis goes to y, then to z.
    expect_near(global(o).transform_vector(V3(1, 0, 0)), V3(0, 0, 1), 0.0);

    RUzuzTransform z;
    z.scaling = V3(0, 1, 1);
    M4 inv;
    z.compute_inverse_kinematic_matrix(inv);
    // A zero scale has no inverse, so its reciprocal is taken as 0 and the row vanishes instead of
    // filling with infinities or NaN. A scale of 1e-9 is treated in the same way below.
    EXPECT_EQ(inv.get_row(0), RUzuzVec4<double>(0, 0, 0, 0));
    z.scaling = V3(1e-9, 1, 1);
    z.compute_inverse_global_matrix(inv);
    EXPECT_EQ(inv.get_row(0), RUzuzVec4<double>(0, 0, 0, 0));
}

TEST(RUzuzTransform, SetGlobalMatrix) {
    RUzuzTransform t;
    // These fields start with non-neutral values to prove that setting a matrix resets them;
    // leftovers would be applied on top of the decomposed parts.
    t.translation_offset = V3(1, 2, 3);
    t.rotation_pivot = V3(4, 5, 6);
    t.scaling_offset = V3(2, 2, 2);
    t.rotation_offset = V3(10, 0, 0);
    t.set_global_matrix(M4::scaling(V3(-1, 1, 1)));
    // A mirror cannot be expressed by a rotation, so the sign goes into the scaling on all three
    // axes. A half turn about X then restores y and z: diag(1, -1, -1) times -1 is diag(-1, 1, 1).
    EXPECT_EQ(t.scaling, V3(-1, -1, -1));
    EXPECT_EQ(t.shearing, V3(0, 0, 0));
    // A turn of 180 and one of -180 are the same, so only the magnitude is checked.
    EXPECT_NEAR(std::fabs(t.rotation.x), 180.0, 1e-10);
    EXPECT_EQ(t.rotation.y, 0.0);
    EXPECT_EQ(t.rotation.z, 0.0);
    EXPECT_EQ(t.translation_offset, V3(0, 0, 0));
    EXPECT_EQ(t.rotation_offset, V3(0, 0, 0));
    EXPECT_EQ(t.scaling_offset, V3(1, 1, 1));
    EXPECT_EQ(t.rotation_pivot, V3(0, 0, 0));
    expect_near(global(t), M4::scaling(V3(-1, 1, 1)), 1e-12);

    // Any affine matrix comes back, in every order.
    RandomTransforms random(5);
    for (int n = 0; n < 60; ++n) {
        const M4 m = global(random.transform());
        RUzuzTransform u;
        // Stepping through the orders covers each of them ten times in 60 rounds, with a different
        // order for the offset. The setter must keep both choices and express its angles in them.
        u.rotation_order = kOrders[n % 6];
        u.rotation_offset_order = kOrders[(n + 1) % 6];
        u.set_global_matrix(m);
        EXPECT_EQ(u.rotation_order, kOrders[n % 6]);
        EXPECT_EQ(u.rotation_offset_order, kOrders[(n + 1) % 6]);
        expect_near(global(u), m, 1e-12);
    }
}

TEST(RUzuzTransform, CarryingValuesThroughMatrices) {
    // The value is carried as a point, so the matrix's own translation is added.
    EXPECT_EQ(RUzuzTransform::transform_translation(V3(1, 2, 3), M4::translation(V3(10, 0, 0))), V3(11, 2, 3));

    const M4 r = built(V3(20, -30, 40), RUZUZ_ROTATION_ORDER_XYZ);
    // Combines a move, a turn and a uniform scale of 2, so each call below shows which of these
    // parts it uses.
    const M4 m = M4::translation(V3(1, 2, 3)) * r * M4::scaling(V3(2, 2, 2));
    // Only the matrix's scale matters: (1, 2, 3) doubles, whatever the rotation and translation.
    expect_near(RUzuzTransform::transform_scaling(V3(1, 2, 3), m), V3(2, 4, 6), 1e-14);
    expect_near(RUzuzTransform::transform_shearing(V3(0.1, 0.2, 0.3), r), V3(0.1, 0.2, 0.3), 1e-14);

    const M4 turned = RUzuzTransform::transform_rotation(built(V3(0, 0, 15), RUZUZ_ROTATION_ORDER_XYZ), m);
    // The matrix's scale of 2 must not leak into the turned rotation, while its translation is
    // kept.
    M4 expect = r * built(V3(0, 0, 15), RUZUZ_ROTATION_ORDER_XYZ);
    expect.set_translation(V3(1, 2, 3));
    expect_near(turned, expect, 1e-14);

    const V3 angles = RUzuzTransform::transform_rotation(V3(5, 10, 15), RUZUZ_ROTATION_ORDER_ZXY, m);
    V3 e;
    // The expected angles are extracted in the same ZXY order, since the same rotation has
    // different angles in another order.
    extract_euler_angles(r * built(V3(5, 10, 15), RUZUZ_ROTATION_ORDER_ZXY), e, RUZUZ_ROTATION_ORDER_ZXY);
    expect_near(angles, e, 1e-12);
}

TEST(RUzuzTransformEdit, TranslationAndScaling) {
    RUzuzTransform t;
    t.translation = V3(1, 2, 3);
    t.translation_offset = V3(0.5, 0.25, 0.125);
    t.inplace_set_translation(V3(-4, 5, 0));
    EXPECT_EQ(t.translation, V3(-4, 5, 0));
    // The setter moves the difference into the offset, here (5.5, -2.75, 3.125), so the sum that
    // enters the global matrix is unchanged.
    EXPECT_EQ(t.translation + t.translation_offset, V3(1.5, 2.25, 3.125));
    t.inplace_set_translation_offset(V3(1, 1, 1));
    EXPECT_EQ(t.translation_offset, V3(1, 1, 1));
    EXPECT_EQ(t.translation + t.translation_offset, V3(1.5, 2.25, 3.125));

    RUzuzTransform s;
    s.scaling = V3(2, 3, 4);
    s.inplace_set_scaling(V3(0, 3, 8));
    EXPECT_EQ(s.scaling, V3(0, 3, 8));
    // The offset becomes the old product divided by the new scaling: 3 / 3 = 1 and 4 / 8 = 0.5. An
    // axis set to 0 cannot keep its product, so its offset is 0 instead of infinite.
    EXPECT_EQ(s.scaling_offset, V3(0, 1, 0.5));

    RUzuzTransform o;
    o.scaling = V3(2, 3, 4);
    o.scaling_offset = V3(5, 6, 7);
    o.inplace_set_scaling_offset(V3(1e-9, 2, 14));
    EXPECT_EQ(o.scaling_offset, V3(1e-9, 2, 14));
    // The offset 1e-9 is stored as given but is too small to divide by, so the scaling on that
    // axis becomes 0. The others are 3 * 6 / 2 = 9 and 4 * 7 / 14 = 2.
    EXPECT_EQ(o.scaling.x, 0.0);
    EXPECT_DOUBLE_EQ(o.scaling.y, 9.0);
    EXPECT_DOUBLE_EQ(o.scaling.z, 2.0);
}

TEST(RUzuzTransformEdit, PivotCases) {
    RUzuzTransform t;
    t.rotation = V3(0, 0, 90);
    t.rotation_pivot = V3(1, 0, 0);
    const M4 before = global(t);
    t.inplace_reset_rotation_pivot();
    // Removing the pivot needs the move it used to cause: the pivot minus its rotated image, (1,
    // 0, 0) - (0, 1, 0) = (1, -1, 0).
    EXPECT_EQ(t.translation_offset, V3(1, -1, 0));
    EXPECT_EQ(t.rotation_pivot, V3(0, 0, 0));
    EXPECT_EQ(t.rotation_pivot_offset, V3(0, 0, 0));
    expect_near(global(t), before, 1e-15);

    RUzuzTransform g;
    g.rotation = V3(0, 0, 90);
    g.inplace_set_global_rotation_pivot(V3(1, 0, 0));
    // The global point is turned back by the rotation to give the local pivot (0, -1, 0). The
    // pivot offset then supplies (1, 0, 0) - (0, -1, 0) = (1, 1, 0), so the global matrix does not
    // move.
    EXPECT_EQ(g.rotation_pivot, V3(0, -1, 0));
    EXPECT_EQ(g.rotation_pivot_offset, V3(1, 1, 0));
    V3 p;
    g.compute_global_rotation_pivot(p);
    EXPECT_EQ(p, V3(1, 0, 0));
    expect_near(global(g), applied(V3(0, 0, 90), RUZUZ_ROTATION_ORDER_XYZ), 1e-15);

    RUzuzTransform c;
    c.rotation = V3(0, 0, 90);
    c.translation = V3(5, 0, 0);
    const M4 c_before = global(c);
    c.inplace_set_global_rotation_pivot_with_care(V3(1, 2, 3), 2);
    // Undoing translation and rotation takes (1, 2, 3) to (2, 4, 3), and mask 2 holds y at 0,
    // leaving (2, 0, 3). That pivot rotates to (0, 2, 3), so the offset must be (-2, 2, 0).
    EXPECT_EQ(c.rotation_pivot, V3(2, 0, 3));
    EXPECT_EQ(c.rotation_pivot_offset, V3(-2, 2, 0));
    expect_near(global(c), c_before, 1e-15);
    // Mask 0 is the plain operation; higher bits are ignored.
    RUzuzTransform c0 = c, c1 = c;
    // 0xFFF8 has its three lowest bits clear, so it holds no axis back.
    c0.inplace_set_global_rotation_pivot_with_care(V3(7, 8, 9), 0xFFF8);
    c1.inplace_set_global_rotation_pivot(V3(7, 8, 9));
    EXPECT_EQ(c0.rotation_pivot, c1.rotation_pivot);
    EXPECT_EQ(c0.rotation_pivot_offset, c1.rotation_pivot_offset);

    RUzuzTransform s;
    s.scaling = V3(2, 2, 2);
    s.inplace_set_global_scaling_pivot(V3(1, 1, 1));
    // The point is divided by the scale, 1 / 2 = 0.5, and the pivot offset makes up the remaining
    // 0.5.
    EXPECT_EQ(s.scaling_pivot, V3(0.5, 0.5, 0.5));
    EXPECT_EQ(s.scaling_pivot_offset, V3(0.5, 0.5, 0.5));
    s.compute_global_scaling_pivot(p);
    EXPECT_EQ(p, V3(1, 1, 1));

    RUzuzTransform flat;
    flat.scaling = V3(0, 2, 2);
    flat.inplace_set_global_scaling_pivot(V3(1, 1, 1));
    // Along an axis scaled to 0 no local pivot can reach the requested coordinate, so pivot and
    // offset stay 0 there. The resulting global pivot is (0, 1, 1), and callers must not expect
    // the exact point in this case.
    EXPECT_EQ(flat.scaling_pivot.x, 0.0);
    EXPECT_EQ(flat.scaling_pivot_offset.x, 0.0);
    flat.compute_global_scaling_pivot(p);
    EXPECT_EQ(p, V3(0, 1, 1));

    RUzuzTransform cs;
    cs.scaling = V3(2, 4, 8);
    cs.rotation = V3(10, 20, 30);
    const M4 cs_before = global(cs);
    cs.inplace_set_global_scaling_pivot_with_care(V3(1, 1, 1), 4);
    // Mask 4 holds back z only; the x component shows that the other axes still move.
    EXPECT_EQ(cs.scaling_pivot.z, 0.0);
    EXPECT_NE(cs.scaling_pivot.x, 0.0);
    expect_near(global(cs), cs_before, 1e-14);
}

TEST(RUzuzTransformEdit, RandomSequencesKeepTheGlobalMatrix) {
    RandomTransforms random(17);
    typedef std::function<void(RUzuzTransform&)> Edit;
    // The edits draw fresh arguments when called, through a reference to the generator, which
    // therefore has to outlive this list. The name is kept beside each one for the failure
    // message.
    const std::vector<std::pair<const char*, Edit>> edits = {
        {"set_translation", [&](RUzuzTransform& t) { t.inplace_set_translation(random.vec(-5, 5)); }},
        {"set_translation_offset", [&](RUzuzTransform& t) { t.inplace_set_translation_offset(random.vec(-5, 5)); }},
        {"set_scaling", [&](RUzuzTransform& t) { t.inplace_set_scaling(random.scale()); }},
        {"set_scaling_offset", [&](RUzuzTransform& t) { t.inplace_set_scaling_offset(random.scale()); }},
        {"set_rotation", [&](RUzuzTransform& t) { t.inplace_set_rotation(random.angles()); }},
        {"set_rotation(matrix)",
         [&](RUzuzTransform& t) { t.inplace_set_rotation(built(random.angles(), random.order())); }},
        {"set_rotation_offset", [&](RUzuzTransform& t) { t.inplace_set_rotation_offset(random.angles()); }},
        {"set_rotation_offset(matrix)",
         [&](RUzuzTransform& t) { t.inplace_set_rotation_offset(built(random.angles(), random.order())); }},
        {"set_rotation_pivot", [&](RUzuzTransform& t) { t.inplace_set_rotation_pivot(random.vec(-3, 3)); }},
        {"set_scaling_pivot", [&](RUzuzTransform& t) { t.inplace_set_scaling_pivot(random.vec(-3, 3)); }},
        {"reset_rotation_pivot", [&](RUzuzTransform& t) { t.inplace_reset_rotation_pivot(); }},
        {"reset_scaling_pivot", [&](RUzuzTransform& t) { t.inplace_reset_scaling_pivot(); }},
        {"set_global_rotation_pivot",
         [&](RUzuzTransform& t) { t.inplace_set_global_rotation_pivot(random.vec(-5, 5)); }},
        {"set_global_rotation_pivot_with_care",
         [&](RUzuzTransform& t) {
             // Truncating a draw from [0, 8) gives 0 to 7, which covers the combinations of the
             // three axis bits.
             t.inplace_set_global_rotation_pivot_with_care(random.vec(-5, 5), uint16_t(random.uniform(0, 8)));
         }},
        {"set_global_scaling_pivot", [&](RUzuzTransform& t) { t.inplace_set_global_scaling_pivot(random.vec(-5, 5)); }},
        {"set_global_scaling_pivot_with_care",
         [&](RUzuzTransform& t) {
             t.inplace_set_global_scaling_pivot_with_care(random.vec(-5, 5), uint16_t(random.uniform(0, 8)));
         }},
    };
    std::uniform_int_distribution<size_t> pick(0, edits.size() - 1);
    for (int n = 0; n < 40; ++n) {
        RUzuzTransform t = random.transform();
        // Taken once for each transform, so the errors of up to 25 edits add up and their total
        // has to stay under 1e-12.
        const M4 start = global(t);
        for (int step = 0; step < 25; ++step) {
            const auto& edit = edits[pick(random.rng())];
            edit.second(t);
            const double d = max_difference(global(t), start);
            // ASSERT ends the test at the first bad step, because later edits would start from an
            // already wrong matrix and blame the wrong call.
            ASSERT_LE(d, 1e-12) << "after " << edit.first << " (transform " << n << ", step " << step << ")";
        }
    }

    // The global pivot setters land on the point.
    for (int n = 0; n < 20; ++n) {
        RUzuzTransform t = random.transform();
        const V3 p = random.vec(-5, 5);
        V3 got;
        t.inplace_set_global_rotation_pivot(p);
        t.compute_global_rotation_pivot(got);
        expect_near(got, p, 1e-12);
        // Works on the transform already changed by the rotation pivot setter, so the two edits
        // are also tested in sequence.
        t.inplace_set_global_scaling_pivot(p);
        t.compute_global_scaling_pivot(got);
        expect_near(got, p, 1e-12);
    }
}

TEST(RUzuzQuaternion, ConversionsAndSlerp) {
    double q[4];
    // The components are stored as w, x, y, z. A half turn about X is close to (0, 1, 0, 0).
    matrix_to_quaternion(q, built(V3(180, 0, 0), RUZUZ_ROTATION_ORDER_XYZ));
    EXPECT_NEAR(q[0], 0.0, 1e-12);
    EXPECT_NE(q[0], 0.0) << "the truncated pi leaves w about 4e-13";
    EXPECT_NEAR(q[1], 1.0, 1e-15);
    EXPECT_NEAR(q[2], 0.0, 1e-15);
    EXPECT_NEAR(q[3], 0.0, 1e-15);

    // Every branch converts back to the same matrix.
    const V3 cases[] = {V3(10, 20, 30), V3(180, 0, 0), V3(0, 180, 0), V3(0, 0, 180), V3(170, 5, -3), V3(3, 175, 2),
                        V3(-2, 4, 178), V3(90, 90, 0)};
    for (const V3& a : cases) {
        const M4 r = built(a, RUZUZ_ROTATION_ORDER_XYZ);
        matrix_to_quaternion(q, r);
        EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0, 1e-14);
        M4 back;
        // Comparing matrices avoids the sign question, since q and -q describe the same rotation.
        quaternion_to_matrix(q, back);
        expect_near(back, r, 1e-14);
    }

    const double a[4] = {1, 0, 0, 0};
    // A quaternion holds half the angle, so 1 radian appears as cos(0.5) and sin(0.5), and
    // halfway, at 0.5 radian, as cos(0.25) and sin(0.25).
    const double b[4] = {std::cos(0.5), std::sin(0.5), 0, 0};  // 1 radian about X
    double out[4];
    quaternion_slerp(out, a, b, 0.0);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], a[i], 1e-15);
    quaternion_slerp(out, a, b, 1.0);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], b[i], 1e-15);
    quaternion_slerp(out, a, b, 0.5);
    EXPECT_NEAR(out[0], std::cos(0.25), 1e-15);
    EXPECT_NEAR(out[1], std::sin(0.25), 1e-15);
    // The negated quaternion is the same rotation: the shorter arc is taken.
    const double nb[4] = {-b[0], -b[1], -b[2], -b[3]};
    // The product of a and nb is -cos(0.5). Without a change of sign the blend would go the long
    // way round and miss the halfway rotation.
    quaternion_slerp(out, a, nb, 0.5);
    EXPECT_NEAR(out[0], std::cos(0.25), 1e-15);
    EXPECT_NEAR(out[1], std::sin(0.25), 1e-15);
    // Nearly equal quaternions give the first one.
    const double c[4] = {1, 1e-10, 0, 0};
    quaternion_slerp(out, a, c, 0.7);
    // The sine used as divisor would be about 1e-10 here, so no blend is attempted, even at 0.7,
    // and the first quaternion is copied exactly.
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[1], 0.0);
}

TEST(RUzuzTransformInterpolate, EndPointsAndMidpoints) {
    RandomTransforms random(23);
    RUzuzTransform a = random.transform(), b = random.transform();
    a.rotation = V3(0, 120, 0);
    a.rotation_order = RUZUZ_ROTATION_ORDER_XYZ;
    b.rotation_order = RUZUZ_ROTATION_ORDER_ZXY;

    RUzuzTransform out;
    RUzuzTransform::interpolate(out, a, b, 0.0);
    // The blended vectors must match an end point exactly, so at 0 the second transform may not
    // leave even a rounding error.
    EXPECT_EQ(out.translation, a.translation);
    EXPECT_EQ(out.shearing, a.shearing);
    EXPECT_EQ(out.scaling, a.scaling);
    EXPECT_EQ(out.scaling_offset, a.scaling_offset);
    EXPECT_EQ(out.rotation_pivot, a.rotation_pivot);
    EXPECT_EQ(out.scaling_pivot_offset, a.scaling_pivot_offset);
    // The rotation passes through a quaternion and comes back with its middle angle within 90
    // degrees. (0, 120, 0) therefore returns as (180, 60, 180) up to sign, which is the same turn.
    EXPECT_NEAR(out.rotation.y, 60.0, 1e-10);
    EXPECT_NEAR(std::fabs(out.rotation.x), 180.0, 1e-10);
    EXPECT_NEAR(std::fabs(out.rotation.z), 180.0, 1e-10);
    EXPECT_EQ(out.rotation_order, a.rotation_order);
    EXPECT_EQ(out.rotation_offset_order, a.rotation_offset_order);

    RUzuzTransform::interpolate(out, a, b, 1.0);
    EXPECT_EQ(out.translation, b.translation);
    EXPECT_EQ(out.translation_offset, b.translation_offset);
    EXPECT_EQ(out.scaling_pivot, b.scaling_pivot);
    EXPECT_EQ(out.rotation_pivot_offset, b.rotation_pivot_offset);
    // The result keeps the first transform's order even at the far end, so its angles cannot be
    // compared with those of b directly and the matrices are compared instead.
    EXPECT_EQ(out.rotation_order, a.rotation_order);
    expect_near(built(out.rotation, a.rotation_order), built(b.rotation, b.rotation_order), 1e-12);
    expect_near(built(out.rotation_offset, a.rotation_offset_order), built(b.rotation_offset, b.rotation_offset_order),
                1e-12);

    // The short way through 0.
    RUzuzTransform p, q;
    p.rotation = V3(0, 0, 10);
    // 350 degrees is the same as -10, so the middle between it and 10 is 0, where averaging the
    // angles would give 180.
    q.rotation = V3(0, 0, 350);
    RUzuzTransform::interpolate(out, p, q, 0.5);
    EXPECT_NEAR(out.rotation.z, 0.0, 1e-10);
    EXPECT_NEAR(out.rotation.x, 0.0, 1e-10);
    q.rotation = V3(0, 0, 50);
    RUzuzTransform::interpolate(out, p, q, 0.5);
    EXPECT_NEAR(out.rotation.z, 30.0, 1e-10);

    // Extrapolation.
    p.translation = V3(0, 0, 0);
    q.translation = V3(1, 0, 0);
    // The parameter is not clamped to [0, 1]. At 2 the turn goes from 10 over 50 on to 90 degrees,
    // and the translation doubles in the same way.
    RUzuzTransform::interpolate(out, p, q, 2.0);
    EXPECT_EQ(out.translation, V3(2, 0, 0));
    EXPECT_NEAR(out.rotation.z, 90.0, 1e-10);

    // The output may be one of the inputs.
    RUzuzTransform alias = p;
    // Writing a field before the last read of that input would corrupt the result, so the output
    // may be the first input only if the reads come first.
    RUzuzTransform::interpolate(alias, alias, q, 0.5);
    EXPECT_EQ(alias.translation, V3(0.5, 0, 0));
    EXPECT_NEAR(alias.rotation.z, 30.0, 1e-10);
}

TEST(RUzuzTransformInterpolate, IntoAMatrix) {
    RandomTransforms random(29);
    const RUzuzTransform a = random.transform(), b = random.transform();
    M4 m;
    RUzuzTransform::interpolate(m, a, b, 0.0);
    // The matrix form has to reproduce the complete global matrix at the ends, pivots and offsets
    // included.
    expect_near(m, global(a), 1e-12);
    RUzuzTransform::interpolate(m, a, b, 1.0);
    expect_near(m, global(b), 1e-12);

    // The combined rotation is blended, not the two rotations separately.
    RUzuzTransform p, q;
    q.rotation = V3(90, 0, 0);
    q.rotation_offset = V3(0, 90, 0);
    q.translation = V3(2, 0, 0);
    RUzuzTransform::interpolate(m, p, q, 0.5);
    double qa[4], qb[4], qm[4];
    matrix_to_quaternion(qa, M4());
    // The expected rotation is the product of main rotation and offset, in that order, turned into
    // one quaternion before blending.
    matrix_to_quaternion(qb, applied(V3(90, 0, 0), RUZUZ_ROTATION_ORDER_XYZ) * built(V3(0, 90, 0), RUZUZ_ROTATION_ORDER_XYZ));
    quaternion_slerp(qm, qa, qb, 0.5);
    M4 expect;
    quaternion_to_matrix(qm, expect);
    // Half of the translation from 0 to 2 along x.
    expect.set_translation(V3(1, 0, 0));
    expect_near(m, expect, 1e-14);
    RUzuzTransform separate;
    RUzuzTransform::interpolate(separate, p, q, 0.5);
    // The combined turn is 120 degrees, so its half is 60 about a diagonal axis. Halving the two
    // parts gives 45 about X times 45 about Y, a clearly different matrix.
    EXPECT_GT(max_difference(global(separate), m), 0.1);

    // With equal rotations the matrix form agrees with the transform form.
    RUzuzTransform c = random.transform(), d = random.transform();
    // Both angles and both orders are copied, because equal angles in different orders would still
    // be different rotations.
    d.rotation = c.rotation;
    d.rotation_offset = c.rotation_offset;
    d.rotation_order = c.rotation_order;
    d.rotation_offset_order = c.rotation_offset_order;
    RUzuzTransform::interpolate(m, c, d, 0.3);
    RUzuzTransform::interpolate(separate, c, d, 0.3);
    expect_near(m, global(separate), 1e-12);
}
