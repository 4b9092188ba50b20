// The Emitter: its lobe, emission and opacity per sample, its editing rules
// and its load upgrade.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "material_shading_fixture.h"
#include "physical_material_builtin/material_emitter.h"
#include "qd_base/core_version.h"
#include "qd_lobes/pbr_emitter.h"
#include "qd_of/of_serial_options.h"
#include "qd_shading/shader_helpers.h"
#include "qd_text_parser/parser_group.h"

namespace {

typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;

// Tests set attributes through attr() and then shade, either with configure() alone or with
// reset() and run() when config has to be edited in between. The results are read back from
// material and config. The editing and load rules are driven through table() instead, without
// shading.
class EmitterTest : public ::testing::Test, public MaterialShadingFixture {
protected:
    EmitterTest() : MaterialShadingFixture("PhysicalEmitter") {}
};

TEST_F(EmitterTest, AFacingSampleGetsTheLobeTheEmissionAndTheOpacity)
{
    ASSERT_NE(object, nullptr);
    attr("color").set_vec3d(Vec(1, 0.5, 0));
    attr("gain").set_double(2.0);
    attr("opacity").set_vec3d(Vec(1, 0.5, 0.25));
    configure();
    ASSERT_EQ(material->get_bxdf_count(), 1u);
    EXPECT_NE(dynamic_cast<const PbrEmitter*>(material->get_bxdf(0)), nullptr);
    EXPECT_EQ(material->get_bxdf_weight(0), 1.0f);
    // Gain 2 is turned into a luminance of about 2, so colour (1, 0.5, 0) emits (2, 1, 0). Red and
    // green get a tolerance for rounding in the luminance, while blue is exact because zero times
    // a finite gain stays zero.
    const VecF& e = material->get_emission();
    EXPECT_NEAR(e.x, 2.0f, 1e-6);
    EXPECT_NEAR(e.y, 1.0f, 1e-6);
    EXPECT_EQ(e.z, 0.0f);
    EXPECT_EQ(config.m_opacity, VecF(1.0f, 0.5f, 0.25f));
    EXPECT_EQ(material->get_opacity(), VecF(1.0f, 0.5f, 0.25f));
}

TEST_F(EmitterTest, WeightAndTintScaleTheEmission)
{
    attr("color").set_vec3d(Vec(1, 0.5, 0.25));
    // The config edits must sit between reset() and run(), so that the weight and tint are in
    // place when the sample is shaded.
    reset();
    config.m_weight = 0.5f;
    config.m_tint = VecF(1, 0, 1);
    run();
    // Per channel this is weight times colour times tint: 0.5 * 1 * 1, 0.5 * 0.5 * 0 and 0.5 *
    // 0.25 * 1. The gain is not set here, so the exact match also needs its default to give a
    // luminance of 1.
    EXPECT_EQ(material->get_emission(), VecF(0.5f, 0.0f, 0.125f));
    // The tint scales the emission only; the lobe keeps the plain weight.
    EXPECT_EQ(material->get_bxdf_weight(0), 0.5f);
}

// The emission worked out independently (colour times the gain's luminance,
// then weight times that times tint, added to the total) and compared bit for
// bit over random and edge values.
TEST_F(EmitterTest, EmissionMatchesTheRuleInTheLastPlace)
{
    ASSERT_NE(object, nullptr);
    std::mt19937 engine(55106u);
    // Scales a 32-bit draw by 2^-32 into [0, 1), which a double holds exactly. The fixed seed
    // makes a failing round repeatable.
    auto unit = [&engine] { return std::ldexp(static_cast<double>(engine()), -32); };
    const double edges[] = {0.0, -0.0, 1.0, 1e-9, 3.0};
    for (int round = 0; round < 150; ++round) {
        const double c[3] = {round < 5 ? edges[round] : 4.0 * unit(), unit(), 0.1 * unit()};
        // Rounds 0 to 4 put the edge values in red, and each fifth round puts one in the gain:
        // round 5 takes -0.0, round 10 takes 1.0, round 25 starts over at 0.0.
        const double gain = round % 5 == 0 ? edges[(round / 5) % 5] : 8.0 * unit();
        const float weight = round % 7 == 0 ? 1.0f : static_cast<float>(unit());
        const VecF tint(static_cast<float>(unit()), 1.0f, static_cast<float>(2.0 * unit()));
        attr("color").set_vec3d(Vec(c[0], c[1], c[2]));
        attr("gain").set_double(gain);
        reset();
        config.m_weight = weight;
        config.m_tint = tint;
        // Two samples into the same material: the second adds to the first.
        run();
        run();

        const float g = static_cast<float>(gain);
        const float lum = ShaderHelpers::luminance(RUzuzVec4<float>(g, g, g, g));
        const float t[3] = {tint.x, tint.y, tint.z};
        float total[3] = {0.0f, 0.0f, 0.0f};
        for (int sample = 0; sample < 2; ++sample)
            for (int i = 0; i < 3; ++i) {
                // Each product is stored in its own float so that rounding happens in this order.
                // Regrouping the factors could change the last bit and break the exact comparison
                // below.
                const float e = static_cast<float>(c[i]) * lum;
                float share = weight * e;
                share = share * t[i];
                total[i] = total[i] + share;
            }
        EXPECT_EQ(material->get_emission(), VecF(total[0], total[1], total[2])) << "round " << round;
    }
}

TEST_F(EmitterTest, ABackFacingSampleGetsNothing)
{
    set_facing(false);
    attr("opacity").set_vec3d(Vec(0.5, 0.5, 0.5));
    configure();
    EXPECT_EQ(material->get_bxdf_count(), 0u);
    EXPECT_EQ(material->get_emission(), VecF(0, 0, 0));
    // The attribute asks for 0.5, yet config still reads white: opacity is not evaluated for a
    // back-facing sample.
    EXPECT_EQ(config.m_opacity, VecF(1, 1, 1));
    EXPECT_EQ(material->get_opacity(), PbrMaterial().get_opacity());
}

TEST_F(EmitterTest, GainIsReadOnlyWhileTheColourIsBlack)
{
    struct Case {
        Vec color;
        bool read_only;
    } cases[] = {{Vec(0, 0, 0), true}, {Vec(0, 0, 1e-9), true}, {Vec(0, 0, 2e-8), false}, {Vec(-1, 0, 0), false}};
    for (const Case& c : cases) {
        // From white: a step below the attribute's tolerance is no change.
        attr("color").set_vec3d(Vec(1, 1, 1));
        attr("color").set_vec3d(c.color);
        // Starts at 1 so that the check below can tell that the callback left it alone.
        int dirtiness = 1;
        table().on_attribute_change(*object, attr("color"), dirtiness, 0);
        EXPECT_EQ(attr("gain").is_read_only(), c.read_only) << c.color.z;
        EXPECT_EQ(dirtiness, 1);
    }
}

TEST_F(EmitterTest, ToggledReadOnlyRunsTheRules)
{
    attr("color").set_vec3d(Vec(0, 0, 0));  // the set runs the rules: gain read-only
    attr("gain").set_read_only(false);      // the bare flag: no rule runs
    ASSERT_FALSE(attr("gain").is_read_only());
    // Besides setting the flag on color, this must rerun the rule, which locks gain again because
    // the colour is still black.
    _ModulePhysicalMaterialEmitterCallbacks_::change_attribute_read_only(*object, "color", true);
    EXPECT_TRUE(attr("color").is_read_only());
    EXPECT_TRUE(attr("gain").is_read_only());
}

TEST_F(EmitterTest, AnOpacityOtherThanWhiteMakesTheHintUnknown)
{
    int dirtiness = 0;
    // A known starting value, so that the white case shows the hint being left as it was.
    module->set_transparency_hint(0);
    attr("opacity").set_vec3d(Vec(1, 1, 1));
    table().on_attribute_change(*object, attr("opacity"), dirtiness, 0);
    EXPECT_EQ(module->get_transparency_hint(), 0);
    // One channel slightly under 1 is enough to lose the hint.
    attr("opacity").set_vec3d(Vec(1, 1, 0.999));
    table().on_attribute_change(*object, attr("opacity"), dirtiness, 0);
    EXPECT_EQ(module->get_transparency_hint(), -1);
}

TEST_F(EmitterTest, FilesOlderThan09TurnAutomaticSidednessOn)
{
    struct Case {
        double version;
        bool upgraded;
    } cases[] = {{0.85, true}, {0.9, false}};
    for (const Case& c : cases) {
        OfAttr& sidedness = attr("automatic_sidedness");
        // Both flags are put back on each pass, since the 0.85 case turns the attribute on and
        // unhides it. The 0.9 case shows that the version limit itself is excluded.
        sidedness.set_bool(false);
        sidedness.set_hidden(true);
        ParserGroup group;
        table().on_deserialize_object(*object, CoreVersion(c.version), group, OfSerialOptions::get_default());
        EXPECT_EQ(sidedness.get_bool(0), c.upgraded) << c.version;
        EXPECT_EQ(sidedness.is_hidden(), !c.upgraded) << c.version;
    }
}

} // namespace
