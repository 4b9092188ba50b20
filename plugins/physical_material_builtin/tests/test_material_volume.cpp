// The Volume material: its numeric functions, a lone medium hit configured
// and shaded for preview, its editing rules and conversions, its module and
// its load upgrades.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "material_shading_fixture.h"
#include "physical_material_builtin/material_volume.h"
#include "qd_base/core_version.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_math/ruzuz_math.h"
#include "qd_of/of_channel_manager.h"
#include "qd_of/of_serial_options.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_file.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_value.h"

namespace {

// Checks the volume material from its arithmetic up to a loaded project. The plain tests call the
// callback class's static functions on bare numbers. The fixture tests set a medium on the hit and
// run or shade it, or call the attribute and load callbacks and read the attributes back. Several
// tests first set an optical mode that has no conversions, write the coefficients, and only then
// choose the mode under test; in another order the rules would rewrite the starting values.
typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;
typedef _ModulePhysicalMaterialVolumeCallbacks_ Volume;

// ---- fast_exp and the small functions ------------------------------------------------------------

TEST(VolumeFastExp, PositiveFiniteAndCloseToTheExponentialOverItsRange)
{
    // 2^24 evenly spaced arguments over [-200, 100]; the bound is the
    // largest relative error measured where the exact value is a normal
    // float, kept as a golden figure.
    const unsigned int n = 1u << 24;
    double worst = 0.0;
    float worst_at = 0.0f;
    for (unsigned int i = 0; i < n; ++i) {
        // The sum is done in double, since 300.0 x i would lose digits in float. i = 0 gives -200
        // and i = n - 1 gives 100.
        const float x = static_cast<float>(-200.0 + 300.0 * i / (n - 1));
        const float y = Volume::fast_exp(x);
        // Checked for all arguments, including those the error measure skips below. ASSERT ends
        // the loop at the first bad one instead of printing millions of failures.
        ASSERT_TRUE(std::isfinite(y) && y > 0.0f) << x;
        const double exact = std::exp(static_cast<double>(x));
        // The limits are the smallest normal float and 2^127, so the error is measured for
        // arguments from about -87.3 to 88.0.
        if (exact < 1.1754943508222875e-38 || exact > 1.7014118346046923e+38) continue;
        const double error = std::fabs(y - exact) / exact;
        if (error > worst) {
            worst = error;
            worst_at = x;
        }
    }
    // Printed even on success, so that a new bound can be read off when the function is changed.
    std::printf("fast_exp: largest relative error %.9g at %.9g\n", worst, worst_at);
    EXPECT_LT(worst, 7.6e-5);
}

TEST(VolumeFastExp, EdgeArguments)
{
    // The approximation is not promised to be exactly 1 at 0, hence the tolerance.
    EXPECT_NEAR(Volume::fast_exp(0.0f), 1.0f, 2e-5f);
    // Below the clamp every argument gives the clamp's tiny positive value.
    const float tiny = Volume::fast_exp(-126.0f / 1.4426950216f - 1.0f);
    EXPECT_GT(tiny, 0.0f);
    // The bound sits just above the smallest normal float, about 1.175e-38.
    EXPECT_LT(tiny, 1.2e-38f);
    EXPECT_EQ(Volume::fast_exp(-200.0f), tiny);
    EXPECT_EQ(Volume::fast_exp(-1e30f), tiny);
    // Above the exponent's range the value stays finite and large, so that
    // min(value, 1) is 1 whatever the operand order.
    for (const float x : {89.0f, 100.0f, 1e30f}) {
        const float y = Volume::fast_exp(x);
        EXPECT_TRUE(std::isfinite(y)) << x;
        EXPECT_GT(y, 1e38f) << x;
        // A negative coefficient over distance 1 gives the exponent +x, so the huge value has to
        // be cut to exactly 1.
        EXPECT_EQ(Volume::transmittance_delta(-x, 1.0f), 1.0f) << x;
    }
}

// Only channels strictly between 0 and 1 compete. In the rows where none does, both results are
// the x channel with index 0: 1 for (1, 2, 3) and 0 for black.
TEST(VolumeMeans, HighestAndLowestWithTheirIndices)
{
    struct Case {
        VecF v;
        float highest;
        unsigned int highest_index;
        float lowest;
        unsigned int lowest_index;
    } cases[] = {
        {VecF(1, 2, 3), 1.0f, 0, 1.0f, 0},
        {VecF(0, 0, 0), 0.0f, 0, 0.0f, 0},
        {VecF(0, 0.5f, 0.25f), 0.5f, 1, 0.25f, 2},
        {VecF(0.2f, 0.7f, 0.7f), 0.7f, 1, 0.2f, 0},      // a tie keeps the first
        {VecF(0.3f, 0.3f, 0.1f), 0.3f, 0, 0.1f, 2},
        {VecF(2, 0.5f, 3), 0.5f, 1, 0.5f, 1},            // only y below 1
        {VecF(-1, -2, 0.5f), 0.5f, 2, 0.5f, 2},          // negatives are below 1, never above 0
        {VecF(0.9f, -1, 0.95f), 0.95f, 2, 0.9f, 0},
        {VecF(1, 1, 1), 1.0f, 0, 1.0f, 0},
    };
    for (const Case& c : cases) {
        // Value and index come from separate functions, so each row checks that the two agree on
        // the channel.
        EXPECT_EQ(Volume::highest_mean(c.v), c.highest) << c.v.x << " " << c.v.y << " " << c.v.z;
        EXPECT_EQ(Volume::highest_mean_index(c.v), c.highest_index) << c.v.x << " " << c.v.y << " " << c.v.z;
        EXPECT_EQ(Volume::lowest_mean(c.v), c.lowest) << c.v.x << " " << c.v.y << " " << c.v.z;
        EXPECT_EQ(Volume::lowest_mean_index(c.v), c.lowest_index) << c.v.x << " " << c.v.y << " " << c.v.z;
    }
}

// The value over a distance d is (1 - T) / sigma. As sigma goes to 0 this tends to d, so d itself
// is returned for a coefficient at or below the epsilon, which avoids 0 / 0.
TEST(VolumeDeltas, ValueDeltaFallsBackWhereTheCoefficientIsZero)
{
    const VecF sigma(0.0f, 2.0f, RUzuz<float>::s_epsilon);
    const VecF t = Volume::transmittance_delta(sigma, 0.5f);
    // Exactly 1, although fast_exp(0) is only held to a tolerance: a clear channel then has an
    // opacity 1 - T of exactly 0.
    EXPECT_EQ(t.x, 1.0f);
    EXPECT_NEAR(t.y, std::exp(-1.0f), 2e-5f);
    const VecF v = Volume::value_delta(sigma, t, 0.5f);
    EXPECT_EQ(v.x, 0.5f);
    // With sigma 2 and T = exp(-1) this is about 0.632 / 2 = 0.316.
    EXPECT_FLOAT_EQ(v.y, (1.0f - t.y) / 2.0f);
    EXPECT_EQ(v.z, 0.5f);  // at the epsilon, not above it
    EXPECT_EQ(Volume::value_delta(0.0f, 1.0f, 3.0f), 3.0f);
    // The scalar form: (1 - 0.2) / 4 = 0.2. T is taken as passed in and need not match the
    // coefficient and distance.
    EXPECT_FLOAT_EQ(Volume::value_delta(4.0f, 0.2f, 3.0f), 0.2f);
}

TEST(VolumeDeltas, TransmittanceOfASampleAtADepth)
{
    // Depth 2, the coefficient per channel, and the transmittance already reached at that depth.
    const CtxTransmittance::Sample s = {2.0, VecF(1.0f, 0.0f, 0.5f), VecF(0.5f, 1.0f, 0.25f)};
    const VecF t = Volume::transmittance(s, 4.0);
    // From depth 2 to 4 the stored transmittance falls by exp(-2 sigma): x is 0.5 x exp(-2) =
    // 0.068, z is 0.25 x exp(-1) = 0.092, and y with coefficient 0 keeps its 1.
    EXPECT_NEAR(t.x, 0.5f * std::exp(-2.0f), 1e-5f);
    EXPECT_EQ(t.y, 1.0f);
    EXPECT_NEAR(t.z, 0.25f * std::exp(-1.0f), 1e-5f);
    // Before the sample the exponential would exceed 1: clamped.
    EXPECT_EQ(Volume::transmittance(s, 1.0), s.transmittance);
}

// ---- The material ---------------------------------------------------------------------------------

class VolumeTest : public ::testing::Test, public MaterialShadingFixture {
protected:
    VolumeTest() : MaterialShadingFixture("PhysicalVolume") {}

    // The fixture's hit as a medium of that thickness and density.
    void medium(const float& thickness, const float& density)
    {
        // Thickness and density are written after reset() and before run() or shade(), so that
        // they are still in place when the material reads them.
        reset();
        sample->intersection().set_medium_thickness(thickness);
        sample->intersection().set_medium_density(density);
    }
    // Calls the preview shading directly on the current sample, so medium() has to come first. A
    // null pointer means that this output is not wanted.
    void shade(VecF* color, VecF* opacity)
    {
        const CtxEval eval(module, sample->ctx(), false);
        table().shade_basic(*object, eval, sample->shader(), color, opacity, CoreBasicArray<float>());
    }
    // Runs the editing rules for one attribute and drops the dirtiness; tests that check the
    // dirtiness call the handler themselves.
    void change(const char* name)
    {
        int dirtiness = 1;
        table().on_attribute_change(*object, attr(name), dirtiness, 0);
    }
};

TEST_F(VolumeTest, ALoneHitGetsItsEmissionAndOpacityAndNoLobe)
{
    ASSERT_NE(object, nullptr);
    // In mode 1 the attenuation is used as the extinction as it stands; scattering is set too, to
    // show that it adds no lobe.
    attr("optical_mode").set_long(1);
    attr("attenuation").set_vec3d(Vec(1, 2, 0));
    attr("scattering").set_vec3d(Vec(0.5, 0.5, 0));
    attr("emission").set_vec3d(Vec(0.25, 0, 1));
    attr("density_multiplier").set_double(2.0);
    medium(0.5f, 0.5f);
    run();
    // f = 2 x 0.5 = 1; T = exp(-0.5 sigma_t)
    EXPECT_EQ(material->get_bxdf_count(), 0u);
    // The emission comes out as set, not scaled by the thickness of 0.5.
    EXPECT_EQ(material->get_emission(), VecF(0.25f, 0.0f, 1.0f));
    // Exact equality works because the expected value goes through fast_exp as well; std::exp
    // would differ in the last digits.
    EXPECT_EQ(config.m_opacity.x, 1.0f - Volume::fast_exp(-0.5f));
    EXPECT_EQ(config.m_opacity.y, 1.0f - Volume::fast_exp(-1.0f));
    EXPECT_EQ(config.m_opacity.z, 0.0f);
}

TEST_F(VolumeTest, NoMediumIsTransparentAndShadesNothing)
{
    struct Case {
        // A NaN thickness has to count as no medium. Comparisons with NaN are false, so a check
        // written as "thickness <= 0" would let it through.
        float thickness, density;
    } cases[] = {{0.0f, 1.0f}, {1.0f, 0.0f}, {-1.0f, 1.0f}, {NAN, 1.0f}};
    for (const Case& c : cases) {
        medium(c.thickness, c.density);
        run();
        EXPECT_EQ(config.m_opacity, VecF(0, 0, 0)) << c.thickness << " " << c.density;
        EXPECT_EQ(material->get_emission(), VecF(0, 0, 0));
        // The sevens show that the outputs are left untouched rather than set to 0, so a caller
        // has to give them a starting value.
        VecF color(7, 7, 7), opacity(7, 7, 7);
        shade(&color, &opacity);
        EXPECT_EQ(color, VecF(7, 7, 7));
        EXPECT_EQ(opacity, VecF(7, 7, 7));
    }
}

TEST_F(VolumeTest, BasicShadingByTheOpticalModes)
{
    // a = 1, s = 0.5 (mode 0: sigma_t 1.5); t = 2 with s = 0.5 (mode 1); t = 2 with albedo 0.25 (mode 2: s 0.5).
    // Set in a mode without conversions.
    attr("optical_mode").set_long(7);
    attr("absorption").set_vec3d(Vec(1, 1, 1));
    attr("scattering").set_vec3d(Vec(0.5, 0.5, 0.5));
    attr("attenuation").set_vec3d(Vec(2, 2, 0));
    attr("albedo").set_vec3d(Vec(0.25, 0.25, 0.25));
    attr("emission").set_vec3d(Vec(0.5, 0, 0));
    struct Case {
        int32_t mode;
        // The coefficients before the density factor. In z the attenuation is 0, so mode 2 derives
        // a scattering of 0 there while mode 1 keeps the 0.5 that was set. The unlisted mode 7
        // shades like mode 2.
        VecF extinction, scattering;
    } cases[] = {{0, VecF(1.5f, 1.5f, 1.5f), VecF(0.5f, 0.5f, 0.5f)},
                 {1, VecF(2, 2, 0), VecF(0.5f, 0.5f, 0.5f)},
                 {2, VecF(2, 2, 0), VecF(0.5f, 0.5f, 0.0f)},
                 {7, VecF(2, 2, 0), VecF(0.5f, 0.5f, 0.0f)}};
    const float thickness = 0.5f, density = 2.0f;  // f = 2
    for (const Case& c : cases) {
        // The coefficients are written once, before the loop, so the rows rely on a switch of mode
        // leaving them as they are.
        attr("optical_mode").set_long(c.mode);
        medium(thickness, density);
        VecF color, opacity;
        shade(&color, &opacity);
        const VecF sigma = c.extinction * 2.0f;
        const VecF t = Volume::transmittance_delta(sigma, thickness);
        EXPECT_EQ(opacity, VecF(1.0f - t.x, 1.0f - t.y, 1.0f - t.z)) << c.mode;
        // The density factor scales emission and scattering alike: in mode 0, x is (0.5 + 0.5) x 2
        // = 2.
        const VecF emitted = (VecF(0.5f, 0, 0) + c.scattering) * 2.0f;
        const float e = RUzuz<float>::s_epsilon;
        // Source times the value over the slab. In mode 0, x has sigma 3 and T = exp(-1.5), giving
        // 2 x 0.777 / 3 = 0.518. In mode 1, z has sigma 0 and takes the fallback, 1 x 0.5 = 0.5.
        const VecF expected(emitted.x * (sigma.x > e ? (1.0f - t.x) / sigma.x : thickness),
                            emitted.y * (sigma.y > e ? (1.0f - t.y) / sigma.y : thickness),
                            emitted.z * (sigma.z > e ? (1.0f - t.z) / sigma.z : thickness));
        EXPECT_EQ(color, expected) << c.mode;
        // Opacity alone, and colour alone.
        VecF only_opacity;
        // Asking for one output must give the same numbers as asking for both, so neither may
        // depend on the other's pointer.
        shade(nullptr, &only_opacity);
        EXPECT_EQ(only_opacity, opacity) << c.mode;
        VecF only_color;
        shade(&only_color, nullptr);
        EXPECT_EQ(only_color, color) << c.mode;
    }
}

TEST_F(VolumeTest, ScatteringEditedInModeOneWritesAbsorptionAndAlbedo)
{
    attr("energy_conservation").set_bool(true);
    change("energy_conservation");
    attr("optical_mode").set_long(1);
    change("optical_mode");
    attr("attenuation").set_vec3d(Vec(4, 4, 4));
    attr("scattering").set_vec3d(Vec(1, 1, 1));
    // Absorption becomes attenuation - scattering = 4 - 1 = 3 and albedo becomes scattering /
    // attenuation = 1 / 4.
    change("scattering");
    EXPECT_EQ(attr("absorption").get_vec3d(), Vec(3, 3, 3));
    EXPECT_EQ(attr("albedo").get_vec3d(), Vec(0.25, 0.25, 0.25));
}

// Each mode derives two coefficients from its own pair. Mode 0 sets t = a + s and albedo = s / t;
// mode 1 sets a = t - s and albedo = s / t; mode 2 sets s = t x albedo and a = t - s. An edit
// outside the pair writes nothing.
TEST_F(VolumeTest, ConversionsByModeAndAttribute)
{
    struct Case {
        int32_t mode;
        const char* edited;
        Vec a, s, t, albedo;  // after the edit
    } cases[] = {
        // Before: a (1,1,1), s (1,1,1), t (4,4,4), albedo (0.5,0.5,0.5).
        {0, "absorption", Vec(1, 1, 1), Vec(1, 1, 1), Vec(2, 2, 2), Vec(0.5, 0.5, 0.5)},
        {0, "scattering", Vec(1, 1, 1), Vec(1, 1, 1), Vec(2, 2, 2), Vec(0.5, 0.5, 0.5)},
        {1, "attenuation", Vec(3, 3, 3), Vec(1, 1, 1), Vec(4, 4, 4), Vec(0.25, 0.25, 0.25)},
        {2, "attenuation", Vec(2, 2, 2), Vec(2, 2, 2), Vec(4, 4, 4), Vec(0.5, 0.5, 0.5)},
        {2, "albedo", Vec(2, 2, 2), Vec(2, 2, 2), Vec(4, 4, 4), Vec(0.5, 0.5, 0.5)},
        {1, "absorption", Vec(1, 1, 1), Vec(1, 1, 1), Vec(4, 4, 4), Vec(0.5, 0.5, 0.5)},  // nothing
        {2, "scattering", Vec(1, 1, 1), Vec(1, 1, 1), Vec(4, 4, 4), Vec(0.5, 0.5, 0.5)},  // nothing
        {0, "attenuation", Vec(1, 1, 1), Vec(1, 1, 1), Vec(4, 4, 4), Vec(0.5, 0.5, 0.5)}, // nothing
        {0, "albedo", Vec(1, 1, 1), Vec(1, 1, 1), Vec(4, 4, 4), Vec(0.5, 0.5, 0.5)},      // nothing
    };
    for (const Case& c : cases) {
        // Set in a mode without conversions (each write runs the rules).
        attr("optical_mode").set_long(7);
        attr("absorption").set_vec3d(Vec(1, 1, 1));
        attr("scattering").set_vec3d(Vec(1, 1, 1));
        // 4 is deliberately not a + s = 2, so a conversion that runs, or one that runs where it
        // shouldn't, changes at least one value.
        attr("attenuation").set_vec3d(Vec(4, 4, 4));
        attr("albedo").set_vec3d(Vec(0.5, 0.5, 0.5));
        attr("optical_mode").set_long(c.mode);
        // The attribute keeps its value; running its handler is what stands for the edit.
        change(c.edited);
        const std::string what = std::to_string(c.mode) + " " + c.edited;
        EXPECT_EQ(attr("absorption").get_vec3d(), c.a) << what;
        EXPECT_EQ(attr("scattering").get_vec3d(), c.s) << what;
        EXPECT_EQ(attr("attenuation").get_vec3d(), c.t) << what;
        EXPECT_EQ(attr("albedo").get_vec3d(), c.albedo) << what;
    }
}

TEST_F(VolumeTest, AZeroOrNonFiniteDivisorStoresNoInfinityNorNaN)
{
    // Mode 1, attenuation 0 in x: the albedo's x is 0.
    attr("optical_mode").set_long(7);
    // The nines can't result from the conversion, so they show whether it wrote at all.
    attr("absorption").set_vec3d(Vec(9, 9, 9));
    attr("albedo").set_vec3d(Vec(9, 9, 9));
    attr("attenuation").set_vec3d(Vec(0, 2, 2));
    attr("scattering").set_vec3d(Vec(1, 1, 1));
    attr("optical_mode").set_long(1);
    change("scattering");
    // The difference 0 - 1 is stored as it is: a negative absorption is not raised to 0.
    EXPECT_EQ(attr("absorption").get_vec3d(), Vec(-1, 1, 1));
    EXPECT_EQ(attr("albedo").get_vec3d(), Vec(0, 0.5, 0.5));
    // Mode 0, s + a = 0 in every channel: albedo 0.
    attr("optical_mode").set_long(7);
    // The terms cancel in x and y and are both 0 in z, so the sum is 0 with and without non-zero
    // terms.
    attr("absorption").set_vec3d(Vec(-1, 1e-9, 0));
    attr("scattering").set_vec3d(Vec(1, -1e-9, 0));
    attr("optical_mode").set_long(0);
    change("scattering");
    EXPECT_EQ(attr("attenuation").get_vec3d(), Vec(0, 0, 0));
    EXPECT_EQ(attr("albedo").get_vec3d(), Vec(0, 0, 0));
    // An infinite coefficient: the sum is inf and nothing is written.
    attr("optical_mode").set_long(7);
    attr("attenuation").set_vec3d(Vec(5, 5, 5));
    attr("albedo").set_vec3d(Vec(9, 9, 9));
    // Only x is infinite. y and z would give a sum of 2, so the unchanged fives below show that
    // one bad channel stops the write of the whole vector.
    attr("scattering").set_vec3d(Vec(INFINITY, 1, 1));
    attr("optical_mode").set_long(0);
    change("scattering");
    EXPECT_EQ(attr("scattering").get_vec3d().y, 1.0);  // the edit itself stands
    EXPECT_EQ(attr("attenuation").get_vec3d(), Vec(5, 5, 5));
    EXPECT_EQ(attr("albedo").get_vec3d(), Vec(9, 9, 9));
}

TEST_F(VolumeTest, EnergyConservationOffFixesTheModeCoefficientsAndSettings)
{
    // These settings are locked by energy conservation alone; the coefficients depend on the
    // optical mode as well.
    const char* const others[] = {"emission", "density_multiplier", "forward_scattering", "sampling_optimization"};
    const char* const coefficients[] = {"absorption", "scattering", "attenuation", "albedo"};
    attr("optical_mode").set_long(1);
    attr("energy_conservation").set_bool(true);
    change("energy_conservation");
    EXPECT_FALSE(attr("optical_mode").is_read_only());
    for (const char* name : others) EXPECT_FALSE(attr(name).is_read_only()) << name;
    // Mode 1 edits attenuation and scattering.
    EXPECT_TRUE(attr("absorption").is_read_only());
    EXPECT_FALSE(attr("scattering").is_read_only());
    EXPECT_FALSE(attr("attenuation").is_read_only());
    EXPECT_TRUE(attr("albedo").is_read_only());

    // With it off, the mode itself is locked too, and so are the two coefficients that mode 1 had
    // left editable.
    attr("energy_conservation").set_bool(false);
    change("energy_conservation");
    EXPECT_TRUE(attr("optical_mode").is_read_only());
    for (const char* name : others) EXPECT_TRUE(attr(name).is_read_only()) << name;
    for (const char* name : coefficients) EXPECT_TRUE(attr(name).is_read_only()) << name;
}

TEST_F(VolumeTest, TheOpticalModeChoosesTheEditedPairAndTheDirtiness)
{
    struct Case {
        int32_t mode;
        // Each known mode leaves its own pair editable. The unlisted mode 5 gets the same locks as
        // mode 1.
        bool absorption, scattering, attenuation, albedo;  // read-only
    } cases[] = {{0, false, false, true, true}, {1, true, false, false, true}, {2, true, true, false, false},
                 {5, true, false, false, true}};
    for (const Case& c : cases) {
        attr("optical_mode").set_long(c.mode);
        // Starts above 0, so the 0 expected below has to be written by the handler.
        int dirtiness = 3;
        table().on_attribute_change(*object, attr("optical_mode"), dirtiness, 0);
        EXPECT_EQ(dirtiness, 0) << c.mode;  // plain values: nothing to shade again
        EXPECT_EQ(attr("absorption").is_read_only(), c.absorption) << c.mode;
        EXPECT_EQ(attr("scattering").is_read_only(), c.scattering) << c.mode;
        EXPECT_EQ(attr("attenuation").is_read_only(), c.attenuation) << c.mode;
        EXPECT_EQ(attr("albedo").is_read_only(), c.albedo) << c.mode;
    }
}

TEST_F(VolumeTest, ATexturedCoefficientKeepsTheDirtiness)
{
    OfObject* texture = app.get_factory().add_object("t", "KitTexture");
    ASSERT_NE(texture, nullptr);
    // Scattering isn't in the pair that mode 2 edits, yet its texture is enough to keep the
    // caller's dirtiness, which plain coefficients would bring to 0.
    attr("scattering").set_texture(texture, nullptr);
    attr("optical_mode").set_long(2);
    int dirtiness = 3;
    table().on_attribute_change(*object, attr("optical_mode"), dirtiness, 0);
    EXPECT_EQ(dirtiness, 3);
}

TEST_F(VolumeTest, TheModuleIsDeferredWithAnUnknownHintAndListsItsLayers)
{
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->get_transparency_hint(), -1);
    EXPECT_EQ(module->get_transparency_amount(), 1.0f);
    EXPECT_NE(module->get_flags() & ModulePhysicalMaterial::s_deferred_flag, 0u);
    const OfChannelManager& channels = object->get_channel_manager();
    const short density = channels.get_layer_index("pbr_volume_density");
    const short attenuation = channels.get_layer_index("pbr_volume_attenuation");
    ASSERT_GE(density, 0);
    ASSERT_GE(attenuation, 0);
    EXPECT_EQ(channels.get_channel_count(density), 1u);
    EXPECT_EQ(channels.get_channel_count(attenuation), 3u);
    CoreVector<short> layers;
    // A layer already in the list has to stay in front: get_aovs() appends and doesn't clear.
    layers.add(99);
    table().get_aovs(*object, layers);
    // ASSERT, because the three elements are indexed next; the density layer has to come before
    // the attenuation layer.
    ASSERT_EQ(layers.get_count(), 3u);
    EXPECT_EQ(layers[0], 99);
    EXPECT_EQ(layers[1], density);
    EXPECT_EQ(layers[2], attenuation);
    // The cast is unchecked and relies on this class keeping a VolumeModuleData as its module
    // data.
    const VolumeModuleData* data = static_cast<const VolumeModuleData*>(object->get_module_data());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->m_density_layer, density);
    EXPECT_EQ(data->m_attenuation_layer, attenuation);
    attr("forward_scattering").set_double(0.5);
    change("forward_scattering");
    // Read through the pointer fetched before the edit, so the handler has to update the existing
    // data in place.
    EXPECT_EQ(data->m_forward_scattering.m_value, 0.5);
}

// Below 0.92 the absorption entry is taken out and becomes the attenuation, unless the file
// already has one, which then wins. From 0.92 on, both entries are left alone.
TEST_F(VolumeTest, OlderFilesReadAbsorptionAsAttenuationOnce)
{
    struct Case {
        double version;
        bool with_attenuation;
        const char* attenuation;  // the value the "attenuation" entry ends with; null for none
        bool absorption_left;
    } cases[] = {{0.90, false, "old", false}, {0.91, true, "new", false}, {0.92, false, nullptr, true},
                 {0.92, true, "new", true}};
    for (const Case& c : cases) {
        ParserGroup group;
        // release() gives up the unique_ptr's hold, so the value isn't freed at the end of the
        // statement while the entry still uses it.
        group.add_entry(CoreString("absorption"))->add_value(std::make_unique<ParserValue>(CoreString("old")).release());
        if (c.with_attenuation) group.add_entry(CoreString("attenuation"))->add_value(std::make_unique<ParserValue>(CoreString("new")).release());
        table().on_pre_deserialize_object(CoreVersion(c.version), group);
        unsigned int attenuations = 0;
        // Counted by hand, because a lookup by name gives one entry and would hide a duplicate.
        for (unsigned int i = 0; i < group.get_entry_count(); ++i)
            if (group.get_entry(i) && group.get_entry(i)->get_name() == "attenuation") ++attenuations;
        EXPECT_EQ(attenuations, c.attenuation ? 1u : 0u) << c.version;
        if (c.attenuation) {
            ASSERT_NE(group.get_entry(CoreString("attenuation")), nullptr);
            EXPECT_EQ(group.get_entry(CoreString("attenuation"))->get_string(0), c.attenuation) << c.version;
        }
        EXPECT_EQ(group.get_entry(CoreString("absorption")) != nullptr, c.absorption_left) << c.version;
    }
}

TEST_F(VolumeTest, OlderFilesTurnEnergyConservationOffAndTakeModeOne)
{
    struct Case {
        double version;
        bool energy;
        int32_t mode;
    } cases[] = {{0.90, false, 1}, {0.91, true, 1}, {0.915, true, 1}, {0.92, true, 2}};
    for (const Case& c : cases) {
        // Both are set again for each row, since the row before may have changed them.
        attr("energy_conservation").set_bool(true);
        attr("optical_mode").set_long(2);
        ParserGroup group;
        table().on_deserialize_object(*object, CoreVersion(c.version), group, OfSerialOptions::get_default());
        EXPECT_EQ(attr("energy_conservation").get_bool(0), c.energy) << c.version;
        // The same flag serves twice: the attribute is hidden while it is on and shown once an
        // upgrade has turned it off.
        EXPECT_EQ(attr("energy_conservation").is_hidden(), c.energy) << c.version;
        EXPECT_EQ(attr("optical_mode").get_long(0), c.mode) << c.version;
    }
}

} // namespace

namespace {

TEST_F(VolumeTest, AProjectOfVersionNinetyLoadsWithItsUpgrades)
{
    const char* text = "PhysicalVolume { name \"v\" #version 0.90 absorption 3 2 1 optical_mode 2 }\n";
    ParserFile file;
    // The file is given 0.94 while the object inside says 0.90. The upgrades asserted below show
    // that the object's own version decides.
    ASSERT_TRUE(file.get_root().set_text(CoreString(text), CoreVersion(0.94), nullptr));
    OfSerialOptions options(app, OfSerialOptions::MODE_DEFAULT);
    unsigned int objects = 0, contexts = 0;
    ASSERT_TRUE(app.get_factory().load_project(file, options, objects, contexts, nullptr));
    OfObject* volume = app.get_factory().get_object("project://v");
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->get_attribute("attenuation")->get_vec3d(), Vec(3, 2, 1));
    EXPECT_FALSE(volume->get_attribute("energy_conservation")->get_bool(0));
    EXPECT_FALSE(volume->get_attribute("energy_conservation")->is_hidden());
    // The text asks for mode 2, so the upgrade has to win over the value read from the file.
    EXPECT_EQ(volume->get_attribute("optical_mode")->get_long(0), 1);
    // Locked because the upgrade turned energy conservation off, the same rule as for an edit by
    // hand.
    EXPECT_TRUE(volume->get_attribute("optical_mode")->is_read_only());
}

} // namespace
