// The Iridescent material: nothing on a back face, the thin-film term made
// only when a lobe asks for it (its inputs read only then), the diffuse and
// reflection lobes by model, roughness and brdf with their normalisations,
// the read-only rules and the load upgrades.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <typeinfo>

#include "material_shading_fixture.h"
#include "physical_material_builtin/material_iridescent.h"
#include "qd_base/core_version.h"
#include "qd_lobes/pbr_diffuse.h"
#include "qd_lobes/pbr_microfacet.h"
#include "qd_lobes/pbr_microfacet_distribution.h"
#include "qd_lobes/pbr_specular.h"
#include "qd_lobes/pbr_ward.h"
#include "qd_of/of_serial_options.h"
#include "qd_pbr_core/pbr_absorption.h"
#include "qd_pbr_core/pbr_bxdf.h"
#include "qd_pbr_core/pbr_fresnel.h"
#include "qd_pbr_core/pbr_lut.h"
#include "qd_pbr_core/pbr_normalisation.h"
#include "qd_text_parser/parser_group.h"

namespace {

// Configures the Iridescent material through the shared fixture and inspects the lobes it leaves
// in the PbrMaterial. IridescentTest sets colours that give two lobes, the diffuse at index 0 and
// the reflection after it; tests that want one lobe alone turn the other's colour black, which
// moves the reflection to index 0. Lobe types are told apart by dynamic_cast, and their Fresnel,
// absorption and normalisation pointers are then compared with expected values. The last two tests
// leave configuring aside and call the material's attribute-change and deserialize callbacks
// directly.
typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;

// The film also takes fresnel_ior, which is left out here: the reflection's own Fresnel term uses
// that index as well, so a read of it would not show that the film was made.
const char* const s_film_inputs[] = {"iridescent_power", "iridescent_film_thickness", "iridescent_air_thickness",
                                     "iridescent_exposure"};

// Google Test builds a new fixture for each TEST_F, so attributes changed in one test do not reach
// the next. Within a test they do stay, which is why table-driven tests set every attribute they
// vary on each row.
class IridescentTest : public ::testing::Test, public MaterialShadingFixture {
protected:
    IridescentTest() : MaterialShadingFixture("PhysicalIridescent")
    {
        // The lookup tables have to exist before a test configures a normalised lobe or asks
        // get_lut for the albedo to compare with.
        PbrBuiltinLutHelpers::init();
        attr("diffuse_color").set_vec3d(Vec(0.5, 0.5, 0.5));
        attr("reflection_color").set_vec3d(Vec(1, 1, 1));
        // Roughness 0 makes the reflection a mirror, the simplest of its lobes; tests about rough
        // reflection set their own value.
        attr("reflection_roughness").set_double(0.0);
    }
    // Counts the objects placed in the shader's scratchpad. Only differences between two calls are
    // used, so whatever the fixture puts there itself does not matter.
    size_t registered() const { return sample->shader().m_scratchpad->get_registered_count(); }
    const PbrBxdf* lobe(const unsigned int& i) const { return material->get_bxdf(i); }
};

TEST_F(IridescentTest, ABackFaceGivesNothingNotEvenItsOpacity)
{
    attr("opacity").set_vec3d(Vec(0.5, 0.5, 0.5));
    set_facing(false);
    configure();
    EXPECT_EQ(material->get_bxdf_count(), 0u);
    // The attribute holds 0.5, yet white is expected both in the configuration and in the
    // material: the back face is left before the opacity is taken over. Turning to the front below
    // shows that the same attribute does arrive otherwise.
    EXPECT_EQ(config.m_opacity, VecF(1, 1, 1));
    EXPECT_EQ(material->get_opacity(), VecF(1, 1, 1));
    set_facing(true);
    configure();
    EXPECT_EQ(material->get_bxdf_count(), 2u);
    EXPECT_EQ(config.m_opacity, VecF(0.5f, 0.5f, 0.5f));
}

TEST_F(IridescentTest, TheFilmIsMadeAndItsInputsEvaluatedOnlyWhenALobeTakesIt)
{
    OfObject* counter = app.get_factory().add_object("counter", "KitTexture");
    ASSERT_NE(counter, nullptr);
    KitTestTexture* texture = get_kit_texture(*counter);
    // One counting texture feeds all four inputs, so a count of zero proves that none was read,
    // while a positive count does not tell which one was.
    for (const char* name : s_film_inputs) attr(name).set_texture(counter, nullptr);
    struct Case {
        const char* what;
        bool on_diffuse, on_reflection;
        Vec diffuse_color;
        unsigned int lobes;
        bool film_made;
    } cases[] = {
        {"both off: no film, its inputs not read", false, false, Vec(0.5, 0.5, 0.5), 2, false},
        {"on the diffuse", true, false, Vec(0.5, 0.5, 0.5), 2, true},
        {"on the reflection", false, true, Vec(0.5, 0.5, 0.5), 2, true},
        {"on both: one term", true, true, Vec(0.5, 0.5, 0.5), 2, true},
        {"on a black diffuse: made, attached to nothing", true, false, Vec(0, 0, 0), 1, true},
    };
    size_t without_film = 0;
    // The row without a film has to come first, since the later rows are measured against the
    // count it leaves in without_film.
    for (const Case& c : cases) {
        attr("iridescent_diffuse").set_bool(c.on_diffuse);
        attr("iridescent_reflection").set_bool(c.on_reflection);
        attr("diffuse_color").set_vec3d(c.diffuse_color);
        texture->m_calls = 0;
        // reset() and run() are called apart, not through configure(), so that the scratchpad can
        // be counted between them. The texture's call count is cleared before both.
        reset();
        const size_t before = registered();
        run();
        ASSERT_EQ(material->get_bxdf_count(), c.lobes) << c.what;
        EXPECT_EQ(texture->m_calls.load() > 0, c.film_made) << c.what;
        // The diffuse lobe comes first when there is one, so the reflection is the last: index 1
        // of two lobes, index 0 when the diffuse is black.
        const PbrBxdf* diffuse = c.lobes == 2 ? lobe(0) : nullptr;
        const PbrBxdf* reflection = lobe(c.lobes - 1);
        EXPECT_EQ(diffuse && diffuse->m_absorption, c.on_diffuse && diffuse) << c.what;
        EXPECT_EQ(reflection->m_absorption != nullptr, c.on_reflection) << c.what;
        if (diffuse && c.on_diffuse && c.on_reflection) {
            // Pointer equality: both lobes share one film object, which is also why the count
            // below grows by one and not by two.
            EXPECT_EQ(diffuse->m_absorption, reflection->m_absorption);
        }
        // The scratch objects made: the film adds one, a black diffuse takes
        // away its Lambert lobe and its Fresnel term.
        const size_t made = registered() - before;
        if (!c.film_made) without_film = made;
        // With N objects made without a film, a film on two lobes gives N + 1. The black diffuse
        // gives N + 1 - 2 = N - 1, since the film is made even though no lobe takes it.
        const size_t expected = without_film + (c.film_made ? 1 : 0) - (c.lobes == 1 ? 2 : 0);
        EXPECT_EQ(made, expected) << c.what;
    }
}

TEST_F(IridescentTest, TheFilmTakesItsFiveValues)
{
    // Only the reflection takes the film here, so it is looked up on lobe 1. Each input gets a
    // number of its own, so that two swapped arguments would show.
    attr("iridescent_reflection").set_bool(true);
    attr("iridescent_power").set_double(0.75);
    attr("fresnel_ior").set_double(1.25);
    attr("iridescent_film_thickness").set_double(350.0);
    attr("iridescent_air_thickness").set_double(20.0);
    attr("iridescent_exposure").set_double(2.0);
    configure();
    ASSERT_EQ(material->get_bxdf_count(), 2u);
    const PbrIridescentAbsorption* film = dynamic_cast<const PbrIridescentAbsorption*>(lobe(1)->m_absorption);
    ASSERT_NE(film, nullptr);
    EXPECT_NEAR(film->m_power, 0.75f, 1e-6);
    EXPECT_NEAR(film->m_ior, 1.25f, 1e-6);
    EXPECT_NEAR(film->m_film_thickness, 350.0f, 1e-4);
    EXPECT_NEAR(film->m_air_thickness, 20.0f, 1e-5);
    EXPECT_NEAR(film->m_exposure, 2.0f, 1e-6);
    // The single fresnel_ior of 1.25 has to arrive in two places, as the film's index and as the
    // eta of the reflection's Fresnel term.
    const PbrFresnelDielectric* fresnel = dynamic_cast<const PbrFresnelDielectric*>(lobe(1)->m_fresnel);
    ASSERT_NE(fresnel, nullptr);
    EXPECT_NEAR(fresnel->get_eta(), 1.25, 1e-6);
}

TEST_F(IridescentTest, TheDiffuseModelTakesItsRoughness)
{
    attr("multiple_scattering_strength").set_double(0.5);
    attr("reflection_color").set_vec3d(Vec(0, 0, 0));
    // The material squares this value, so 2.0 becomes 4. Going past 1 on purpose separates the two
    // models: the Lambert lobe's Fresnel term holds the square to 1, Oren-Nayar takes it unheld.
    attr("diffuse_roughness").set_double(2.0);
    attr("diffuse_brdf").set_long(0);
    configure();
    ASSERT_EQ(material->get_bxdf_count(), 1u);
    ASSERT_NE(dynamic_cast<const PbrLambert<1>*>(lobe(0)), nullptr);
    const PbrFresnelDiffuse* fresnel = dynamic_cast<const PbrFresnelDiffuse*>(lobe(0)->m_fresnel);
    ASSERT_NE(fresnel, nullptr);
    EXPECT_EQ(fresnel->m_roughness, 1.0);  // 4 held to 1
    // The multiple scattering strength of 0.5 is set, but the Lambert model makes no use of it:
    // normalisation comes only with Oren-Nayar below.
    EXPECT_EQ(lobe(0)->m_normalisation, nullptr);

    attr("diffuse_brdf").set_long(1);
    configure();
    ASSERT_EQ(material->get_bxdf_count(), 1u);
    const PbrOrenNayar<0, 1>* oren_nayar = dynamic_cast<const PbrOrenNayar<0, 1>*>(lobe(0));
    ASSERT_NE(oren_nayar, nullptr);
    // The lobe keeps its roughness as its coefficients: those of 4.
    PbrOrenNayar<0, 1> of_four;
    // A reference lobe is configured by hand with roughness 4, and its three coefficients are
    // compared exactly. Had the material held the square to 1 as for Lambert, they would be those
    // of roughness 1.
    of_four.configure(Vec(0, 0, 0), Vec(0, 0, 1), nullptr, Vec(0, 0, 0), Vec(0, 0, 1), Vec(1, 0, 0), VecF(1, 1, 1),
                      true, 4.0f);
    EXPECT_EQ(oren_nayar->get_c1(), of_four.get_c1());
    EXPECT_EQ(oren_nayar->get_c2(), of_four.get_c2());
    EXPECT_EQ(oren_nayar->get_c3(), of_four.get_c3());
    EXPECT_EQ(lobe(0)->m_fresnel, nullptr);
    const PbrEnergyNormalisation* normalisation = lobe(0)->m_normalisation;
    ASSERT_NE(normalisation, nullptr);
    EXPECT_EQ(normalisation->m_strength, 0.5);
    // The table is asked for roughness 4 as well, so the normalisation has to use the same unheld
    // square as the lobe. The second albedo stays white for this model.
    const Vec albedo =
        PbrBuiltinLutHelpers::get_lut(PbrBuiltinLutHelpers::LUT_OREN_NAYAR_0)->get_albedo(1.0, 4.0, 0.0, 0.0);
    EXPECT_EQ(normalisation->get_albedo(), albedo);
    EXPECT_EQ(normalisation->get_second_albedo(), Vec(1, 1, 1));
}

TEST_F(IridescentTest, TheReflectionByRoughnessAndBrdf)
{
    // Set to full strength so that a missing normalisation below follows from the brdf or the
    // roughness, not from a strength of zero.
    attr("multiple_scattering_strength").set_double(1.0);
    attr("diffuse_color").set_vec3d(Vec(0, 0, 0));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    OfObject* nan_texture = app.get_factory().add_object("nan", "KitTexture");
    // A texture is the way to get a NaN in here while the attribute's own value stays at an
    // ordinary 0.5.
    get_kit_texture(*nan_texture)->m_color =
        RUzuzVec4<float>(static_cast<float>(nan), static_cast<float>(nan), static_cast<float>(nan), 1.0f);
    enum Kind { MIRROR, WARD, BECKMANN, GGX };
    struct Case {
        const char* what;
        int32_t brdf;
        double roughness;
        bool nan_roughness;
        Kind kind;
        int table, mean;  // -1: no normalisation
    } cases[] = {
        {"roughness 0 with Ward: a mirror", 1, 0.0, false, MIRROR, -1, -1},
        {"a NaN roughness: a mirror", 0, 0.5, true, MIRROR, -1, -1},
        {"Ward: not normalised", 1, 0.5, false, WARD, -1, -1},
        {"Beckmann", 2, 0.5, false, BECKMANN, PbrBuiltinLutHelpers::LUT_BECKMANN,
         PbrBuiltinLutHelpers::LUT_BECKMANN_MEAN},
        {"GGX", 0, 0.5, false, GGX, PbrBuiltinLutHelpers::LUT_GGX, PbrBuiltinLutHelpers::LUT_GGX_MEAN},
        // As the Dielectric's: GGX without tables, so not normalised.
        {"a brdf naming no distribution: GGX", 7, 0.5, false, GGX, -1, -1},
        {"a negative brdf: GGX", -2, 0.5, false, GGX, -1, -1},
    };
    for (const Case& c : cases) {
        attr("brdf").set_long(c.brdf);
        // Passing null drops the NaN texture a former row attached. The number written next does
        // not detach a texture: the NaN row writes 0.5 and still expects a mirror.
        attr("reflection_roughness").set_texture(c.nan_roughness ? nan_texture : nullptr, nullptr);
        attr("reflection_roughness").set_double(c.roughness);
        configure();
        ASSERT_EQ(material->get_bxdf_count(), 1u) << c.what;
        const PbrBxdf* l = lobe(0);
        // The lobes work with the square of the attribute, so 0.5 is expected as 0.25.
        const double rr = c.roughness * c.roughness;
        switch (c.kind) {
        case MIRROR:
            EXPECT_NE(dynamic_cast<const PbrReflectTpl<1>*>(l), nullptr) << c.what;
            break;
        case WARD:
            ASSERT_NE(dynamic_cast<const PbrWard*>(l), nullptr) << c.what;
            EXPECT_NEAR(l->get_roughness(), rr, 1e-7) << c.what;
            break;
        case BECKMANN:
        case GGX: {
            // Beckmann and GGX share one lobe class and differ only in the distribution it points
            // to, so the distribution's type is what tells them apart.
            const auto* microfacet = dynamic_cast<const PbrMicrofacetReflectTpl<0, 1>*>(l);
            ASSERT_NE(microfacet, nullptr) << c.what;
            const PbrMicrofacetDistribution* d = microfacet->get_distribution();
            ASSERT_NE(d, nullptr) << c.what;
            if (c.kind == BECKMANN) EXPECT_NE(dynamic_cast<const PbrBeckmann*>(d), nullptr) << c.what;
            else EXPECT_NE(dynamic_cast<const PbrGgx*>(d), nullptr) << c.what;
            EXPECT_NEAR(d->get_roughness(), rr, 1e-7) << c.what;
            break;
        }
        }
        // Checked for all kinds, the mirror included: the choice of brdf does not change the
        // Fresnel term.
        EXPECT_NE(dynamic_cast<const PbrFresnelDielectric*>(l->m_fresnel), nullptr) << c.what;
        if (c.table < 0) {
            EXPECT_EQ(l->m_normalisation, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(l->m_normalisation, nullptr) << c.what;
        // 0.25 is exact in a float, so the table values can be compared without a tolerance. The
        // roughness is the second argument for the directional table but the first for the mean
        // table.
        const float a = static_cast<float>(rr);
        EXPECT_EQ(l->m_normalisation->get_albedo(), PbrBuiltinLutHelpers::get_lut(c.table)->get_albedo(1.0, a, 0, 0))
            << c.what;
        EXPECT_EQ(l->m_normalisation->get_second_albedo(),
                  PbrBuiltinLutHelpers::get_lut(c.mean)->get_albedo(a, 0, 0, 0))
            << c.what;
    }
}

TEST_F(IridescentTest, AZeroGainMakesItsLobeAttributesReadOnly)
{
    // Each row names a gain, the colour it multiplies and the attributes that shape the same lobe.
    // All of them lose their effect together when the gain is zero.
    struct Case {
        const char* changed;
        const char* partner;
        std::vector<const char*> shape;
    } cases[] = {
        {"reflection_gain", "reflection_color", {"fresnel_ior", "reflection_roughness", "brdf"}},
        {"diffuse_gain", "diffuse_color", {"diffuse_roughness", "diffuse_brdf"}},
    };
    int dirtiness = 0;
    for (const Case& c : cases) {
        attr(c.changed).set_double(0.0);
        // The callback is called by hand and works out the read-only flags from the current
        // values, so it has to come after the write. Setting the gain back to 1.0 and calling it
        // again must release the same attributes.
        table().on_attribute_change(*object, attr(c.changed), dirtiness, 0);
        EXPECT_TRUE(attr(c.partner).is_read_only()) << c.changed;
        for (const char* name : c.shape) EXPECT_TRUE(attr(name).is_read_only()) << c.changed << " " << name;
        attr(c.changed).set_double(1.0);
        table().on_attribute_change(*object, attr(c.changed), dirtiness, 0);
        EXPECT_FALSE(attr(c.partner).is_read_only()) << c.changed;
        for (const char* name : c.shape) EXPECT_FALSE(attr(name).is_read_only()) << c.changed << " " << name;
    }
    // A textured zero gain is not zero.
    attr("reflection_gain").set_double(0.0);
    // The value behind the texture is still 0.0, but a texture decides the gain point by point, so
    // the colour has to stay editable.
    attr("reflection_gain").set_texture(app.get_factory().add_object("tex", "KitTexture"), nullptr);
    table().on_attribute_change(*object, attr("reflection_gain"), dirtiness, 0);
    EXPECT_FALSE(attr("reflection_color").is_read_only());
    // An opacity that is not white makes the hint unknown, and it stays so.
    module->set_transparency_hint(0);
    // One component below 1 is enough to count as not white. The hint was put to 0 just before, so
    // the -1 must come from this call.
    attr("opacity").set_vec3d(Vec(1, 0.5, 1));
    table().on_attribute_change(*object, attr("opacity"), dirtiness, 0);
    EXPECT_EQ(module->get_transparency_hint(), -1);
    attr("opacity").set_vec3d(Vec(1, 1, 1));
    table().on_attribute_change(*object, attr("opacity"), dirtiness, 0);
    EXPECT_EQ(module->get_transparency_hint(), -1);
}

TEST_F(IridescentTest, OlderFilesGetTheirBrdfAndRoughnessUpgraded)
{
    // Files before 0.93 stored the roughness unsquared, so the upgrade takes its root: 0.25
    // becomes 0.5, which the material squares back to 0.25. With Oren-Nayar the value first passes
    // through an equivalent-roughness conversion. The 0.93 row is left alone, and brdf 3 turns
    // into 0 in the 0.90 row but not in the 0.92 one.
    struct Case {
        double version;
        int32_t diffuse_brdf;
        int32_t brdf;
        double roughness;
        int32_t brdf_after;
        double roughness_after;
    } cases[] = {
        {0.92, 1, 3, 0.5, 3, std::sqrt(PbrOrenNayar<0, 1>::lambertian_mixture_equivalent_roughness(0.5, 0.6))},
        {0.92, 0, 0, 0.5, 0, std::sqrt(0.5)},
        {0.93, 1, 0, 0.5, 0, 0.5},
        {0.90, 0, 3, 0.25, 0, 0.5},
    };
    // The expected value calls the same conversion function the upgrade is measured by, so its
    // result is pinned to plain numbers here: 0.14717 squared is about 0.02166. Otherwise a change
    // in the function would go unnoticed.
    EXPECT_NEAR(cases[0].roughness_after, 0.14717, 1e-5);
    EXPECT_NEAR(cases[0].roughness_after * cases[0].roughness_after, 0.0216591, 1e-7);
    for (const Case& c : cases) {
        // An upgrade rewrites these attributes on the one shared object, so each row has to set
        // them all again before it loads.
        attr("diffuse_brdf").set_long(c.diffuse_brdf);
        attr("brdf").set_long(c.brdf);
        attr("diffuse_roughness").set_double(c.roughness);
        attr("automatic_sidedness").set_bool(false);
        ParserGroup group;
        table().on_deserialize_object(*object, CoreVersion(c.version), group, OfSerialOptions::get_default());
        EXPECT_EQ(attr("brdf").get_long(0), c.brdf_after) << c.version;
        EXPECT_NEAR(attr("diffuse_roughness").get_double(0), c.roughness_after, 1e-12) << c.version;
        // It was set to false above, so true can only come from the upgrade. Of these rows only
        // 0.90 lies below 0.915.
        EXPECT_EQ(attr("automatic_sidedness").get_bool(0), c.version < 0.915) << c.version;
    }
}

} // namespace
