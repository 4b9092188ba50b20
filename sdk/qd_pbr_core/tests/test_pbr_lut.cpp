/*
 * Checks the albedo tables, first the lookup on tiny tables filled by hand, then the built-in
 * tables made by init. The hand-filled ones pin down clamping and interpolation, the built-in ones
 * are checked for range over awkward arguments and for the physical trends of the lobes they
 * describe. The built-in tables have to be initialised before a lookup, so each test that reads
 * them calls init itself and does not depend on test order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qd_pbr_core/pbr_lut.h"

namespace {

TEST(PbrBxdfLut, ClampsItsArgumentsAndInterpolatesBilinearly)
{
    typedef RUzuzVec3<double> Vec;
    // Two entries along a over [0, 1] and two along b over [0, 2], so b = 1 lies halfway between
    // the rows.
    PbrBxdfLut table(2, 0.0, 1.0, 2, 0.0, 2.0);
    table.set_value(0, 0, Vec(0.0, 0.0, 0.0));
    table.set_value(1, 0, Vec(1.0, 1.0, 1.0));
    table.set_value(0, 1, Vec(0.0, 0.5, 1.0));
    table.set_value(1, 1, Vec(1.0, 0.5, 0.0));
    const double nan = std::nan("");
    struct Case {
        double a, b;
        Vec expected;
    };
    // At (0.25, 2) the lookup sits on the second row, a quarter of the way along: the third
    // channel is 0.75 x 1 + 0.25 x 0 = 0.75. Arguments outside the range are held to its ends, so
    // (-3, 7) reads the entry (0, 1), and NaN reads the low end.
    for (const Case& c : {Case{0.5, 0.0, Vec(0.5, 0.5, 0.5)}, Case{0.5, 1.0, Vec(0.5, 0.5, 0.5)},
                          Case{0.25, 2.0, Vec(0.25, 0.5, 0.75)}, Case{-3.0, 7.0, Vec(0.0, 0.5, 1.0)},
                          Case{nan, nan, Vec(0.0, 0.0, 0.0)}, Case{2.0, -1.0, Vec(1.0, 1.0, 1.0)}}) {
        const Vec v = table.get_albedo(c.a, c.b, 3.0, 4.0);
        for (unsigned int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(v[i], c.expected[i]) << c.a << " " << c.b << " " << i;
    }
    // An axis with one entry has a range of zero width, which must not lead to a division by zero;
    // any b reads the same row.
    PbrBxdfLut row(3, 0.0, 1.0, 1, 0.0, 0.0);
    row.set_value(2, 0, Vec(1.0, 1.0, 1.0));
    // Entries lie at 0, 0.5 and 1, so 0.75 is halfway between an entry never set, which counts as
    // 0, and the last one, 1.
    EXPECT_DOUBLE_EQ(row.get_albedo(0.75, 5.0, 0.0, 0.0).x, 0.5);
}

TEST(PbrBuiltinLutHelpers, TablesHoldAlbedosInTheUnitRangeEverywhere)
{
    PbrBuiltinLutHelpers::init();
    // The second call must not build again, as the count below shows.
    PbrBuiltinLutHelpers::init();
    EXPECT_EQ(PbrBuiltinLutHelpers::get_build_count(), 1u);
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    const double arguments[] = {-1.0, 0.0, 0.03, 0.5, 0.97, 1.0, 2.0, inf, -inf, nan};
    std::vector<const PbrBxdfLut*> tables;
    for (const int id : {0, 1, 2, 3, 4, 5, 10, 11, 12}) {
        const PbrBxdfLut* table = PbrBuiltinLutHelpers::get_lut(id);
        ASSERT_NE(table, nullptr) << id;
        tables.push_back(table);
    }
    // Indices out of range, zero and NaN must still find a table, because callers get a pointer to
    // use at once.
    for (const double eta : {0.1, 1.0 / 1.5, 1.0, 1.33, 1.5, 2.4, 10.0, 0.0, nan}) {
        tables.push_back(PbrBuiltinLutHelpers::get_refract_ggx_lut(eta));
        tables.push_back(PbrBuiltinLutHelpers::get_refract_beckmann_lut(eta));
        ASSERT_NE(tables.back(), nullptr) << eta;
    }
    for (const PbrBxdfLut* table : tables)
        for (const double a : arguments)
            for (const double b : arguments) {
                const RUzuzVec3<double> v = table->get_albedo(a, b, a, b);
                for (unsigned int c = 0; c < 3; ++c) {
                    ASSERT_TRUE(std::isfinite(v[c])) << a << " " << b;
                    ASSERT_GE(v[c], 0.0) << a << " " << b;
                    ASSERT_LE(v[c], 1.0) << a << " " << b;
                }
            }
    // The ids have gaps, between 5 and 10 and past 12; an id without a table gives null.
    for (const int id : {-1, 6, 7, 8, 9, 13, 100}) EXPECT_EQ(PbrBuiltinLutHelpers::get_lut(id), nullptr) << id;
}

TEST(PbrBuiltinLutHelpers, TablesFollowTheLobes)
{
    PbrBuiltinLutHelpers::init();
    const PbrBxdfLut* ggx = PbrBuiltinLutHelpers::get_lut(PbrBuiltinLutHelpers::LUT_GGX);
    // A smooth lobe keeps everything; a rough one loses light to masking.
    EXPECT_NEAR(ggx->get_albedo(1.0, 0.0, 0.0, 0.0).x, 1.0, 1e-3);
    // The second argument of the directional table is the roughness.
    EXPECT_LT(ggx->get_albedo(1.0, 1.0, 0.0, 0.0).x, 0.95);
    // The mean table is the cosine-weighted mean of the directional one.
    const PbrBxdfLut* mean = PbrBuiltinLutHelpers::get_lut(PbrBuiltinLutHelpers::LUT_GGX_MEAN);
    EXPECT_NEAR(mean->get_albedo(0.0, 0.0, 0.0, 0.0).x, 1.0, 1e-3);
    // The mean table has no direction, so its roughness is the first argument, unlike in the
    // directional table.
    EXPECT_LT(mean->get_albedo(1.0, 0.0, 0.0, 0.0).x, 0.95);
    // A Lambert lobe (Oren-Nayar of roughness 0) keeps everything.
    for (const int id : {10, 11, 12})
        EXPECT_NEAR(PbrBuiltinLutHelpers::get_lut(id)->get_albedo(0.6, 0.0, 0.0, 0.0).x, 1.0, 1e-9) << id;
    // An index of 1 lets everything through whatever the roughness; a
    // denser medium reflects some of it back, the sum staying within 1.
    const PbrBxdfLut* clear = PbrBuiltinLutHelpers::get_refract_ggx_lut(1.0);
    EXPECT_NEAR(clear->get_albedo(1.0, 0.0, 0.0, 0.0).x, 1.0, 1e-3);
    // The table indices are laid out around 1: the middle one is 1 and the last is 3.
    EXPECT_NEAR(PbrBuiltinLutHelpers::get_refract_eta(PbrBuiltinLutHelpers::s_refract_eta_count / 2), 1.0, 1e-15);
    EXPECT_NEAR(PbrBuiltinLutHelpers::get_refract_eta(PbrBuiltinLutHelpers::s_refract_eta_count - 1), 3.0, 1e-12);
    EXPECT_NE(PbrBuiltinLutHelpers::get_refract_ggx_lut(1.5), clear);
    // An index beyond the last table is held to it, so 100 and 3 share one table, the same
    // pointer.
    EXPECT_EQ(PbrBuiltinLutHelpers::get_refract_ggx_lut(100.0),
              PbrBuiltinLutHelpers::get_refract_ggx_lut(3.0));
}

} // namespace
