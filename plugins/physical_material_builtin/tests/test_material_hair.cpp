// The Hair material: the fibre lobes and their angles, the transmission
// opacity, the read-only rules and the transparency hint.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <typeinfo>
#include <vector>

#include "material_shading_fixture.h"
#include "physical_material_builtin/material_hair.h"
#include "qd_lobes/pbr_hair.h"

namespace {

typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;

// Degrees to radians, pi / 180 in float. The expected angles use the same float so that they can
// be compared exactly.
constexpr float k = 0.017453292f;

// The lobe keeps its width in its own profile's scale: what it keeps for a
// width given in radians.
float kept_width(const float& beta)
{
    // Declared before the lobe, which is given its address, so it outlives the lobe. Only the
    // width is returned.
    PbrHairData data;
    PbrHairR lobe;
    lobe.configure(Vec(0, 0, 0), Vec(0, 0, 1), Vec(0, 0, 1), Vec(0, 0, 1), Vec(1, 0, 0), VecF(1, 1, 1), true, 0.0f,
                   beta, 0, &data);
    return lobe.get_longitudinal_width();
}

// The constructor sets up a lit primary lobe with a 5 degree shift and a 10 degree width, and the
// expected angles of the other lobes are worked out from these two numbers. A test then changes
// what it needs, calls configure() and picks the resulting lobes out of material by type.
class HairTest : public ::testing::Test, public MaterialShadingFixture {
protected:
    HairTest() : MaterialShadingFixture("PhysicalHair")
    {
        attr("primary_albedo").set_vec3d(Vec(1, 1, 1));
        attr("primary_gain").set_double(1.0);
        attr("primary_shift").set_double(5.0);
        attr("primary_length").set_double(10.0);
        // With -100 in the shift and length attributes, the tests expect the other lobes to take
        // their angles from the primary. The glint spacing has no such rule and reaches its lobe
        // as -100.
        for (const char* name : {"transmission_shift", "transmission_length", "secondary_shift", "secondary_length",
                                 "glints_spacing"})
            attr(name).set_double(-100.0);
    }
    template <class T>
    std::vector<const T*> lobes()
    {
        // Matches the exact type, so a class derived from T would not be counted, and the
        // static_cast is valid. The material's order is kept, which lets callers take the primary
        // as r[0] and the secondary as r[1]. The pointers are borrowed from material.
        std::vector<const T*> found;
        for (unsigned int i = 0; i < material->get_bxdf_count(); ++i)
            if (typeid(*material->get_bxdf(i)) == typeid(T)) found.push_back(static_cast<const T*>(material->get_bxdf(i)));
        return found;
    }
};

TEST_F(HairTest, TheLobeAnglesFromThePrimaryLobe)
{
    ASSERT_NE(object, nullptr);
    attr("transmission_albedo").set_vec3d(Vec(0.5, 0.5, 0.5));
    attr("secondary_albedo").set_vec3d(Vec(0.5, 0.5, 0.5));
    attr("glints_albedo").set_vec3d(Vec(1, 1, 1));
    attr("glints_gain").set_double(1.0);
    configure();
    ASSERT_EQ(material->get_bxdf_count(), 4u);
    const std::vector<const PbrHairR*> r = lobes<PbrHairR>();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]->get_type_lobe(), 0u);
    // The lobe's shift has the opposite sign to the attribute: 5 degrees becomes about -0.0873
    // radians.
    EXPECT_EQ(r[0]->get_longitudinal_shift(), 5.0f * -k);
    EXPECT_NEAR(r[0]->get_longitudinal_shift(), -0.0872665f, 1e-7);
    EXPECT_EQ(r[0]->get_longitudinal_width(), kept_width(10.0f * k));
    EXPECT_NEAR(10.0f * k, 0.174533f, 1e-6);
    ASSERT_EQ(lobes<PbrHairTT>().size(), 1u);
    const PbrHairTT* tt = lobes<PbrHairTT>()[0];
    // The transmission lobe takes the primary's shift times -0.5, so -0.0872665 becomes 0.0436332,
    // and half its width, 5 degrees.
    EXPECT_NEAR(tt->get_longitudinal_shift(), 0.0436332f, 1e-7);
    EXPECT_EQ(tt->get_longitudinal_width(), kept_width(10.0f * k * 0.5f));
    EXPECT_NEAR(10.0f * k * 0.5f, 0.0872665f, 1e-7);
    // Both reflection lobes are PbrHairR, so the lobe type is what tells them apart: 0 for the
    // primary, 2 for the secondary.
    EXPECT_EQ(r[1]->get_type_lobe(), 2u);
    // Here the factor is -1.5, and -0.0872665 becomes about 0.1309; the width doubles to 20
    // degrees. The tolerance is wider than above because the expected value is written with only
    // four digits.
    EXPECT_NEAR(r[1]->get_longitudinal_shift(), 0.1309f, 1e-5);
    EXPECT_EQ(r[1]->get_longitudinal_width(), kept_width(10.0f * k * 2.0f));
    EXPECT_NEAR(10.0f * k * 2.0f, 0.349066f, 1e-6);
    ASSERT_EQ(lobes<PbrHairGlints>().size(), 1u);
    const PbrHairGlints* g = lobes<PbrHairGlints>()[0];
    // The glints have no shift of their own and follow the secondary lobe.
    EXPECT_EQ(g->get_longitudinal_shift(), r[1]->get_longitudinal_shift());
    EXPECT_EQ(g->get_glint_angle(), -100.0f);  // passed as is
    // Every lobe shares the one hair data.
    EXPECT_NE(r[0]->get_hair_data(), nullptr);
    EXPECT_EQ(tt->get_hair_data(), r[0]->get_hair_data());
    EXPECT_EQ(g->get_hair_data(), r[0]->get_hair_data());
}

TEST_F(HairTest, AnglesOutOfRangeAreClamped)
{
    struct Case {
        double shift, length;
        float alpha, beta;
    } cases[] = {
        {60.0, 0.0, 45.0f * -k, 1.0f * k},
        {-60.0, 90.0, -45.0f * -k, 45.0f * k},
    };
    for (const Case& c : cases) {
        attr("primary_shift").set_double(c.shift);
        attr("primary_length").set_double(c.length);
        configure();
        const std::vector<const PbrHairR*> r = lobes<PbrHairR>();
        ASSERT_GE(r.size(), 1u);
        EXPECT_EQ(r[0]->get_longitudinal_shift(), c.alpha) << c.shift;
        EXPECT_EQ(r[0]->get_longitudinal_width(), kept_width(c.beta)) << c.length;
    }
    // A texture giving NaN: each angle takes its range's lower bound.
    OfObject* texture = app.get_factory().add_object("nan", "KitTexture");
    ASSERT_NE(texture, nullptr);
    // Comparisons with NaN are false, so whether a clamp passes NaN on or returns a bound depends
    // on how it is written. The lower bounds here are -45 degrees, which is positive once negated,
    // and 1 degree.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    get_kit_texture(*texture)->m_color = RUzuzVec4<float>(nan, nan, nan, 1.0f);
    attr("primary_shift").set_texture(texture, nullptr);
    attr("primary_length").set_texture(texture, nullptr);
    configure();
    const std::vector<const PbrHairR*> r = lobes<PbrHairR>();
    ASSERT_GE(r.size(), 1u);
    EXPECT_EQ(r[0]->get_longitudinal_shift(), -45.0f * -k);
    EXPECT_EQ(r[0]->get_longitudinal_width(), kept_width(1.0f * k));
}

TEST_F(HairTest, ZeroColoursGiveNoLobeAndTheTransmissionOpacity)
{
    struct Case {
        Vec transmission;
        double gain;
        size_t tt;
        VecF opacity;
    } cases[] = {
        {Vec(0, 0, 0), 1.0, 0, VecF(1, 1, 1)},
        {Vec(0.125, 0.25, 1), 2.0, 1, VecF(0.75, 0.5, 0)},
    };
    attr("secondary_albedo").set_vec3d(Vec(0, 0, 0));
    // The glints have a colour and gain of their own, so their absence below can only come from
    // the black secondary colour.
    attr("glints_albedo").set_vec3d(Vec(1, 1, 1));
    attr("glints_gain").set_double(1.0);
    for (const Case& c : cases) {
        attr("transmission_albedo").set_vec3d(c.transmission);
        attr("transmission_gain").set_double(c.gain);
        configure();
        EXPECT_EQ(lobes<PbrHairTT>().size(), c.tt);
        EXPECT_EQ(config.m_transmission_opacity, c.opacity);
        // A black secondary colour: neither TRT nor glints.
        EXPECT_EQ(lobes<PbrHairR>().size(), 1u);
        EXPECT_EQ(lobes<PbrHairGlints>().size(), 0u);
    }
}

TEST_F(HairTest, TransparencyHintFromTheTransmissionPair)
{
    struct Case {
        double gain;
        int32_t hint;
        float amount;
    } cases[] = {{2.0, 2, 1.0f}, {0.0, 0, 0.0f}, {0.5, 2, 0.3f}};
    int dirtiness = 0;
    attr("transmission_albedo").set_vec3d(Vec(0.2, 0.6, 0.4));
    for (const Case& c : cases) {
        attr("transmission_gain").set_double(c.gain);
        table().on_attribute_change(*object, attr("transmission_gain"), dirtiness, 0);
        EXPECT_EQ(module->get_transparency_hint(), c.hint) << c.gain;
        EXPECT_NEAR(module->get_transparency_amount(), c.amount, 1e-6) << c.gain;
    }
    // A grey opacity makes it unknown; the pair recomputes it.
    attr("opacity").set_vec3d(Vec(0.5, 0.5, 0.5));
    table().on_attribute_change(*object, attr("opacity"), dirtiness, 0);
    EXPECT_EQ(module->get_transparency_hint(), -1);
    // The opacity is still grey here, so the hint follows whichever attribute was changed last.
    attr("transmission_gain").set_double(2.0);
    table().on_attribute_change(*object, attr("transmission_gain"), dirtiness, 0);
    EXPECT_EQ(module->get_transparency_hint(), 2);
    // Missing attributes: opaque.
    update_hair_transparency_hint(*object, nullptr, &attr("transmission_gain"));
    EXPECT_EQ(module->get_transparency_hint(), 0);
    EXPECT_EQ(module->get_transparency_amount(), 0.0f);
}

TEST_F(HairTest, BlackAlbedosLockTheirLobes)
{
    struct Case {
        const char* albedo;
        std::vector<const char*> locked;
    } cases[] = {
        {"primary_albedo", {"primary_gain"}},
        {"transmission_albedo", {"transmission_gain", "transmission_shift", "transmission_length", "transmission_width"}},
        {"secondary_albedo",
         {"secondary_gain", "secondary_shift", "secondary_length", "glints_gain", "glints_spacing", "glints_width"}},
        {"glints_albedo", {"glints_gain", "glints_spacing", "glints_width"}},
    };
    int dirtiness = 0;
    for (const Case& c : cases)
        for (const bool black : {true, false}) {
            // Black comes first, so the grey pass has to undo a real lock. It also leaves the
            // secondary colour grey before the glints row runs, so that row tests the glints
            // colour alone.
            attr(c.albedo).set_vec3d(black ? Vec(0, 0, 0) : Vec(0.5, 0.5, 0.5));
            table().on_attribute_change(*object, attr(c.albedo), dirtiness, 0);
            for (const char* name : c.locked) EXPECT_EQ(attr(name).is_read_only(), black) << c.albedo << " " << name;
        }
}

} // namespace
