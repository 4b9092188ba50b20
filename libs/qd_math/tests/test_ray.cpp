/*
 * Checks rays used for intersection work: the values derived from the direction, positions along
 * the ray, transforms, and the footprint size carried with it. The inverse direction and sign
 * flags depend on the direction, so the tests change it by setter and by transform and look at
 * them again. The footprint can be given directly or computed from two neighbouring rays, and the
 * tests switch between both to show which one holds after each call. The last test covers the
 * run-time class records and destruction through them.
 */
#include "qd_math/ruzuz_ray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

typedef RUzuzVec3<double> V3;
typedef RUzuzMatrix4x4<double> M4;

const double kInf = std::numeric_limits<double>::infinity();

} // namespace

TEST(RUzuzBasicRay, DirectionInverseAndSign) {
    const RUzuzBasicRay empty;
    EXPECT_EQ(empty.get_origin(), V3(0, 0, 0));
    EXPECT_EQ(empty.get_direction(), V3(0, 0, 0));
    EXPECT_EQ(empty.get_inverse_direction(), V3(0, 0, 0)) << "not infinite before a direction is set";
    EXPECT_FALSE(empty.get_sign()[0] || empty.get_sign()[1] || empty.get_sign()[2]);

    RUzuzBasicRay r(V3(1, 2, 3), V3(2, -4, 0));
    EXPECT_EQ(r.get_position(), V3(1, 2, 3));
    // Each component is its own reciprocal: 1/2, 1/-4 and 1/0. Division by zero is wanted here and
    // gives infinity; the sign flag is a plain test for below zero.
    EXPECT_EQ(r.get_inverse_direction(), V3(0.5, -0.25, kInf));
    EXPECT_FALSE(r.get_sign()[0]);
    EXPECT_TRUE(r.get_sign()[1]);
    EXPECT_FALSE(r.get_sign()[2]);

    r.set_direction(V3(-0.0, 1, -1));
    EXPECT_EQ(r.get_inverse_direction().x, -kInf) << "the zero's sign carries into the infinity";
    EXPECT_FALSE(r.get_sign()[0]) << "a negative zero is not below zero";
    EXPECT_TRUE(r.get_sign()[2]);

    r.set_origin(V3(5, 5, 5));
    EXPECT_EQ(r.get_origin(), V3(5, 5, 5));
    EXPECT_EQ(r.get_direction(), V3(-0.0, 1, -1)) << "setting the origin keeps the direction";
    r.set_position(V3(6, 6, 6));
    EXPECT_EQ(r.get_origin(), V3(6, 6, 6));
}

TEST(RUzuzBasicRay, PositionAndParameter) {
    for (const V3& d : {V3(1, 0, 0), V3(3, -4, 12), V3(1e-3, 2e-3, -5e-4)}) {
        const RUzuzBasicRay r(V3(1, -2, 0.5), d);
        // The tolerance grows with t, since the rounding error of the position does too.
        for (double t : {0.0, 1.0, -2.5, 17.25}) EXPECT_NEAR(r.compute_t(r.compute_position(t)), t, 1e-12 * (1 + std::fabs(t)));
    }
    const RUzuzBasicRay r(V3(0, 0, 0), V3(0, 2, 0));
    EXPECT_EQ(r.compute_position(1.5), V3(0, 3, 0));
    // The direction is not of unit length, so t counts in direction lengths. (7, 4, -1) . (0, 2,
    // 0) = 8, divided by the squared length 4, gives 2; the x and z parts drop out.
    EXPECT_EQ(r.compute_t(V3(7, 4, -1)), 2.0) << "the projection onto the line";
}

TEST(RUzuzBasicRay, Transform) {
    const RUzuzRay source(V3(1, 2, 3), V3(0, -1, 0));
    RUzuzRay r;
    // Time and type are set to values the source does not have, so a transform that copied the
    // whole ray would show up.
    r.set_time(0.25);
    r.set_type(RUzuzRay::TYPE_SHADOW);
    r.transform(source, M4());
    EXPECT_EQ(r.get_origin(), source.get_origin());
    EXPECT_EQ(r.get_direction(), source.get_direction());
    EXPECT_EQ(r.get_time(), 0.25) << "only the basic-ray fields change";
    EXPECT_EQ(r.get_type(), RUzuzRay::TYPE_SHADOW);

    r.transform(source, M4::translation(V3(10, 0, 0)));
    // A translation moves the origin alone; the direction is transformed without the position
    // column.
    EXPECT_EQ(r.get_origin(), V3(11, 2, 3));
    EXPECT_EQ(r.get_direction(), source.get_direction());
    EXPECT_EQ(r.get_inverse_direction(), source.get_inverse_direction());
    EXPECT_EQ(r.get_sign()[1], source.get_sign()[1]);

    // Scaling and a rotation of 90 degrees about Z; the bottom row is ignored.
    M4 m(0, -2, 0, 1, 2, 0, 0, 0, 0, 0, 2, 0, 5, 5, 5, 5);
    r.transform(source, m);
    // Row 0 gives -2 * 2 + 1 = -3, row 1 gives 2 * 1 = 2, row 2 gives 2 * 3 = 6. Had the bottom
    // row counted, w would be 35 and the origin would be divided by it.
    EXPECT_EQ(r.get_origin(), V3(-3, 2, 6));
    EXPECT_EQ(r.get_direction(), V3(2, 0, 0)) << "not renormalised";
    EXPECT_EQ(r.get_inverse_direction(), V3(0.5, kInf, kInf));
    // This flag was true after the previous transform, so it has to be worked out again from the
    // new direction.
    EXPECT_FALSE(r.get_sign()[1]);

    // In place.
    r.transform(r, M4::translation(V3(1, 1, 1)));
    EXPECT_EQ(r.get_origin(), V3(-2, 3, 7));
}

TEST(RUzuzRay, DefaultsDepthOfFieldAndTypes) {
    const RUzuzRay r;
    EXPECT_FALSE(r.has_differentials());
    EXPECT_EQ(r.get_time(), 0.0);
    EXPECT_EQ(r.get_spot_size(), 0.0);
    EXPECT_EQ(r.get_spot_size_diff(), 0.0);
    EXPECT_EQ(r.get_focus_distance(), 0.0);
    EXPECT_EQ(r.get_defocus_speed(), 0.0);
    EXPECT_EQ(r.get_type(), RUzuzRay::TYPE_CAMERA);
    EXPECT_EQ(r.get_differentials().ry_direction, V3(0, 0, 0));

    RUzuzRay d(V3(0, 0, 0), V3(0, 0, 1));
    d.set_depth_of_field(10.0, 0.5);
    // The value is the distance from the focus times the speed, on either side: |4 - 10| * 0.5 = 3
    // and |12 - 10| * 0.5 = 1.
    EXPECT_EQ(d.get_defocus_value(4.0), 3.0);
    EXPECT_EQ(d.get_defocus_value(12.0), 1.0);
    d.reset_depth_of_field();
    EXPECT_EQ(d.get_defocus_value(123.0), 0.0);

    // The position in this list is the enum value; reordering the enum breaks the test.
    const char* names[8] = {"TYPE_CAMERA",     "TYPE_SHADOW", "TYPE_GI",     "TYPE_REFLECTION",
                            "TYPE_REFRACTION", "TYPE_SSS",    "TYPE_PREVIZ", "TYPE_BAKING"};
    for (int i = 0; i < 8; ++i) EXPECT_STREQ(RUzuzRay::get_type_name(static_cast<RUzuzRay::Type>(i)), names[i]);
    EXPECT_STREQ(RUzuzRay::get_type_name(static_cast<RUzuzRay::Type>(8)), "TYPE_UNKNOWN");
    EXPECT_STREQ(RUzuzRay::get_type_name(static_cast<RUzuzRay::Type>(-1)), "TYPE_UNKNOWN");
}

TEST(RUzuzRay, FootprintFromDifferentials) {
    struct Case {
        const char* name;
        RUzuzRayDifferential diff;
        double spot, spot_diff;
    };
    const V3 o(1, 1, 1), d(0, 0, 1);
    const double c30 = std::cos(30.0 * M_PI / 180), s30 = std::sin(30.0 * M_PI / 180);
    // The second case has offsets 0.3 and 0.4 and angles of 30 degrees and 0.1 radians. It expects
    // 0.4 and tan(0.1), about 0.1003, not the 0.577 of the wider angle. 1e308 is the finite cap:
    // it replaces the tangent at or past 90 degrees, where it would be unbounded or negative, and
    // an offset whose square overflows, as 1e300 does.
    Case cases[] = {
        {"coinciding", {o, d, o, d}, 0.0, 0.0},
        {"larger offset, smaller angle",
         {o + V3(0.3, 0, 0), V3(s30, 0, c30), o + V3(0, 0.4, 0), V3(0, std::sin(0.1), std::cos(0.1))},
         0.4, std::tan(0.1)},
        {"at 90 degrees", {o, V3(1, 0, 0), o, V3(0, 1, 0)}, 0.0, 1e308},
        {"beyond 90 degrees", {o, V3(0, 0, -1), o, V3(0, 0.6, -0.8)}, 0.0, 1e308},
        {"huge offset", {o + V3(1e300, 1e300, 0), d, o, d}, 1e308, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RUzuzRay r(o, d);
        r.set_differentials(c.diff);
        EXPECT_TRUE(r.has_differentials());
        EXPECT_EQ(r.get_differentials().rx_origin, c.diff.rx_origin);
        EXPECT_NEAR(r.get_spot_size(), c.spot, 1e-15);
        if (c.spot_diff == 1e308) EXPECT_EQ(r.get_spot_size_diff(), 1e308);
        else EXPECT_NEAR(r.get_spot_size_diff(), c.spot_diff, 1e-15);
    }

    RUzuzRay r(o, d);
    // Sizes passed along with the differentials win over the computed ones. The size then grows
    // linearly with distance: 2 + 3 * 4 = 14.
    r.set_differentials(cases[1].diff, 2.0, 3.0);
    EXPECT_EQ(r.get_spot_size(), 2.0);
    EXPECT_EQ(r.get_spot_size_diff(), 3.0);
    EXPECT_EQ(r.compute_spot_size(4.0), 14.0);
    // Recomputing from the stored differentials throws away the explicit 2 and 3.
    r.update_spot_size();
    EXPECT_NEAR(r.get_spot_size(), 0.4, 1e-15);

    r.set_spot_size(5.0, 6.0);
    EXPECT_TRUE(r.has_differentials()) << "set_spot_size keeps the differentials";
    EXPECT_EQ(r.get_spot_size(), 5.0);

    r.reset_differentials(7.0, 8.0);
    EXPECT_FALSE(r.has_differentials());
    EXPECT_EQ(r.get_spot_size(), 7.0);
    EXPECT_EQ(r.get_spot_size_diff(), 8.0);
    // With no differentials left there is nothing to compute from, so the explicit 7 and 8 become
    // 0.
    r.update_spot_size();
    EXPECT_EQ(r.get_spot_size(), 0.0);
    EXPECT_EQ(r.get_spot_size_diff(), 0.0);

    // Copies carry every field.
    RUzuzRay copy;
    r.set_differentials(cases[1].diff);
    r.set_time(0.5);
    copy = r;
    EXPECT_EQ(copy.get_spot_size(), r.get_spot_size());
    EXPECT_EQ(copy.get_differentials().ry_origin, r.get_differentials().ry_origin);
    EXPECT_EQ(copy.get_time(), 0.5);
    EXPECT_EQ(copy.get_inverse_direction(), r.get_inverse_direction());
}

TEST(RUzuzRay, Registration) {
    EXPECT_EQ(RUzuzBasicRay::class_info().get_name(), CoreString("RUzuzBasicRay"));
    EXPECT_EQ(RUzuzBasicRay::class_info().get_base(), &CoreBaseType::class_info());
    EXPECT_EQ(RUzuzRay::class_info().get_base(), &RUzuzBasicRay::class_info());
    // Looking the class up by name returns the same record object, so class records can be
    // compared by address.
    EXPECT_EQ(CoreClassInfo::get_class("RUzuzRay"), &RUzuzRay::class_info());
    const RUzuzRay r;
    EXPECT_EQ(&r.get_class_info(), &RUzuzRay::class_info());
    EXPECT_TRUE(RUzuzRay::class_info().is_kindof(RUzuzBasicRay::class_info()));
    // destroy takes over the memory. The true goes with new[], whose storage must be released in
    // the array form; the single object below leaves the flag out.
    RUzuzRay::class_info().destroy(new RUzuzRay[4], true);
    RUzuzBasicRay::class_info().destroy(new RUzuzBasicRay());
}
