// The Reflection material: its lobe by roughness, distribution and
// anisotropy with its Fresnel and normalisation, its editing rules and
// presets, its load upgrades and its albedo.
#include <gtest/gtest.h>

#include <typeinfo>

#include "lobe_integration.h"
#include "material_shading_fixture.h"
#include "physical_material_builtin/material_reflection.h"
#include "qd_base/core_version.h"
#include "qd_lobes/pbr_microfacet.h"
#include "qd_lobes/pbr_microfacet_distribution.h"
#include "qd_lobes/pbr_specular.h"
#include "qd_lobes/pbr_ward.h"
#include "qd_material_kit/material_lobe_setup.h"
#include "qd_of/of_serial_options.h"
#include "qd_pbr_core/pbr_fresnel.h"
#include "qd_pbr_core/pbr_lut.h"
#include "qd_text_parser/parser_group.h"

namespace {

// Sets attributes on a built-in reflection material, has the fixture configure it for one sample,
// then inspects the lobe, Fresnel and normalisation objects that come out. Attribute values must
// be set before configure(), since the lobe is built from them there. The editing and loading
// tests skip shading: they call the callback table directly and read back values, read-only flags
// and the dirtiness argument. The last test integrates the lobe numerically instead of looking at
// its parts.
typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;

// googletest builds a new fixture for each test, so attribute values, locks and the sample's
// facing do not carry over from one test to the next.
class ReflectionTest : public ::testing::Test, public MaterialShadingFixture {
protected:
    // The lookup tables are initialised here because the distribution test reads its expected
    // albedos from them through get_lut().
    ReflectionTest() : MaterialShadingFixture("PhysicalReflection") { PbrBuiltinLutHelpers::init(); }
    // The only lobe of the sample; null (and a failure) otherwise.
    const PbrBxdf* lobe()
    {
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
        // returning void. Callers therefore check the returned pointer with ASSERT_NE before they
        // dereference it.
        EXPECT_EQ(material->get_bxdf_count(), 1u);
        return material->get_bxdf_count() == 1 ? material->get_bxdf(0) : nullptr;
    }
};

TEST_F(ReflectionTest, ASampleSeenFromTheBackGetsNothing)
{
    ASSERT_NE(object, nullptr);
    // A value other than white, so the check on the configured opacity can tell a back-facing
    // sample that ignores the attribute from one that copies it.
    attr("opacity").set_vec3d(Vec(0.5, 0.5, 0.5));
    set_facing(false);
    configure();
    EXPECT_EQ(material->get_bxdf_count(), 0u);
    EXPECT_EQ(config.m_opacity, VecF(1, 1, 1));
}

TEST_F(ReflectionTest, ASmoothSurfaceIsAMirrorWithTheConductor)
{
    attr("roughness").set_double(0.0);
    attr("anisotropy").set_double(0.0);
    attr("use_fresnel").set_bool(true);
    attr("fresnel_incident_tint").set_vec3d(Vec(0.5, 0.5, 0.5));
    attr("fresnel_edge_tint").set_vec3d(Vec(0, 0, 0));
    attr("color").set_vec3d(Vec(1, 0.5, 0.25));
    attr("gain").set_double(0.5);
    // Full strength is requested on purpose: the null normalisation at the end then shows that the
    // mirror goes without it even when the module asks for it.
    module->set_energy_normalisation_strength(1.0);
    configure();
    const PbrBxdf* mirror = lobe();
    ASSERT_NE(mirror, nullptr);
    // typeid on a dereferenced polymorphic pointer compares the exact dynamic type, so a class
    // derived from the expected one would fail here.
    EXPECT_EQ(typeid(*mirror), typeid(PbrReflectTpl<1>));
    // The lobe colour is colour times gain: 0.5 * 0.5 = 0.25 in y.
    EXPECT_NEAR(mirror->get_color().y, 0.25f, 1e-6);
    const PbrFresnelConductor* conductor = dynamic_cast<const PbrFresnelConductor*>(mirror->m_fresnel);
    ASSERT_NE(conductor, nullptr);
    Vec n, k;
    // The expected n and k come from the shared conversion function, so this checks that the tints
    // reach the conductor, not that the conversion itself is right.
    complex_ior_from_conductor_tints(Vec(0.5, 0.5, 0.5), Vec(0, 0, 0), n, k);
    EXPECT_NEAR(conductor->get_n().x, n.x, 1e-6);
    EXPECT_NEAR(conductor->get_k().x, k.x, 1e-6);
    EXPECT_FALSE(conductor->get_transmits());
    EXPECT_EQ(mirror->m_normalisation, nullptr);
}

TEST_F(ReflectionTest, TheDistributionAndTablesByBrdf)
{
    // One row per brdf and anisotropy pair. The types are held as pointers because std::type_info
    // cannot be copied; the objects typeid refers to live until the program ends.
    struct Case {
        int brdf;
        double anisotropy;
        const std::type_info* lobe;
        const std::type_info* distribution;  // null for Ward
        // Table indices. The Fresnel table of a distribution lies three after its plain one: 0 and
        // 3 for GGX, 1 and 4 for Ward, 2 and 5 for Beckmann.
        int lut, fresnel_lut;
    } cases[] = {
        {0, 0.0, &typeid(PbrMicrofacetReflectTpl<0, 1>), &typeid(PbrGgx), 0, 3},
        {0, 0.5, &typeid(PbrMicrofacetReflectTpl<0, 1>), &typeid(PbrAnisotropicGgx), 0, 3},
        {1, 0.0, &typeid(PbrWard), nullptr, 1, 4},
        {1, 0.5, &typeid(PbrAnisotropicWard), nullptr, 1, 4},
        {2, 0.0, &typeid(PbrMicrofacetReflectTpl<0, 1>), &typeid(PbrBeckmann), 2, 5},
        {2, 0.5, &typeid(PbrMicrofacetReflectTpl<0, 1>), &typeid(PbrAnisotropicBeckmann), 2, 5},
        // The obsolete 3 and values that name no distribution use GGX.
        {3, 0.0, &typeid(PbrMicrofacetReflectTpl<0, 1>), &typeid(PbrGgx), 0, 3},
        {7, 0.5, &typeid(PbrMicrofacetReflectTpl<0, 1>), &typeid(PbrAnisotropicGgx), 0, 3},
        {-2, 0.0, &typeid(PbrMicrofacetReflectTpl<0, 1>), &typeid(PbrGgx), 0, 3},
    };
    // Alpha is the roughness squared, 0.5 * 0.5 = 0.25. These values are exact in binary, which
    // suits the tight comparisons below.
    attr("roughness").set_double(0.5);
    attr("use_fresnel").set_bool(true);
    attr("anisotropy_mode").set_long(1);
    module->set_energy_normalisation_strength(0.5);
    for (const Case& c : cases) {
        attr("brdf").set_long(c.brdf);
        attr("anisotropy").set_double(c.anisotropy);
        configure();
        const PbrBxdf* l = lobe();
        ASSERT_NE(l, nullptr) << c.brdf;
        EXPECT_EQ(typeid(*l), *c.lobe) << c.brdf << " " << c.anisotropy;
        // alpha 0.25; anisotropy 0.5 in mode 1: v = 0.125, mean 0.1875.
        const double mean = c.anisotropy == 0.0 ? 0.25 : 0.1875;
        // Only the microfacet rows name a distribution. The Ward lobes are not
        // PbrMicrofacetReflectTpl, so the static_cast below must stay behind this test.
        if (c.distribution) {
            const PbrMicrofacetDistribution* d =
                static_cast<const PbrMicrofacetReflectTpl<0, 1>*>(l)->get_distribution();
            ASSERT_NE(d, nullptr) << c.brdf;
            EXPECT_EQ(typeid(*d), *c.distribution) << c.brdf << " " << c.anisotropy;
            if (c.anisotropy == 0.0) {
                EXPECT_DOUBLE_EQ(d->get_roughness(), 0.25) << c.brdf;
            } else {
                // Mode 1 keeps alpha x at 0.25 and scales alpha y by one minus the anisotropy:
                // 0.25 * (1 - 0.5) = 0.125. Their average, 0.1875, is the mean used for the table
                // lookups.
                EXPECT_DOUBLE_EQ(static_cast<const PbrAnisotropicMicrofacet*>(d)->get_alpha_x(), 0.25) << c.brdf;
                EXPECT_DOUBLE_EQ(static_cast<const PbrAnisotropicMicrofacet*>(d)->get_alpha_y(), 0.125) << c.brdf;
            }
        }
        ASSERT_NE(l->m_normalisation, nullptr) << c.brdf;
        EXPECT_NE(dynamic_cast<const PbrFresnelConductor*>(l->m_fresnel), nullptr) << c.brdf;
        // The two tables take the mean alpha in different places: second here, after a first
        // coordinate of 1.0, but first in the Fresnel table.
        const Vec albedo = PbrBuiltinLutHelpers::get_lut(c.lut)->get_albedo(1.0, mean, 0, 0);
        const Vec fresnel_albedo = PbrBuiltinLutHelpers::get_lut(c.fresnel_lut)->get_albedo(mean, 0, 0, 0);
        EXPECT_DOUBLE_EQ(l->m_normalisation->get_albedo().x, albedo.x) << c.brdf << " " << c.anisotropy;
        EXPECT_DOUBLE_EQ(l->m_normalisation->get_second_albedo().x, fresnel_albedo.x) << c.brdf;
        EXPECT_EQ(l->m_normalisation->m_strength, 0.5);
    }
    // Without the Fresnel the second albedo is white.
    attr("use_fresnel").set_bool(false);
    // The loop ends on its last row, with brdf -2 and anisotropy 0. The strength of 0.5 still
    // holds, so a normalisation is expected even without the Fresnel.
    attr("brdf").set_long(0);
    configure();
    ASSERT_NE(lobe(), nullptr);
    EXPECT_EQ(lobe()->m_fresnel, nullptr);
    EXPECT_EQ(lobe()->m_normalisation->get_second_albedo(), Vec(1, 1, 1));
}

TEST_F(ReflectionTest, TheAnisotropyTurnsTheTangent)
{
    attr("roughness").set_double(0.5);
    attr("anisotropy").set_double(0.5);
    attr("anisotropy_space").set_long(1);  // the surface derivatives: x and y
    // A rotation of 1 is half a turn, so 0.5 is 90 degrees and takes the tangent from x to y,
    // while -0.5 takes it to minus y.
    struct Case {
        double rotation;
        Vec tangent;
    } cases[] = {{0.0, Vec(1, 0, 0)}, {0.5, Vec(0, 1, 0)}, {1.0, Vec(-1, 0, 0)}, {-0.5, Vec(0, -1, 0)}};
    for (const Case& c : cases) {
        attr("anisotropy_rotation").set_double(c.rotation);
        configure();
        ASSERT_NE(lobe(), nullptr);
        // The dynamic_cast confirms that the distribution is an anisotropic one; with an isotropic
        // one the tangent would say nothing about the lobe's shape.
        const PbrAnisotropicMicrofacet* d = dynamic_cast<const PbrAnisotropicMicrofacet*>(
            static_cast<const PbrMicrofacetReflectTpl<0, 1>*>(lobe())->get_distribution());
        ASSERT_NE(d, nullptr);
        const Vec& t = static_cast<const PbrMicrofacetReflectTpl<0, 1>*>(lobe())->get_tangent();
        EXPECT_NEAR(t.x, c.tangent.x, 1e-6) << c.rotation;
        EXPECT_NEAR(t.y, c.tangent.y, 1e-6) << c.rotation;
    }
}

TEST_F(ReflectionTest, APresetFillsTheTintsAndLocksThem)
{
    // Passed by reference to the callback. It stays 1 when the preset writes the tints and is
    // cleared to 0 when the tints are left as they were.
    int dirtiness = 1;
    attr("fresnel_preset").set_long(0);
    table().on_attribute_change(*object, attr("fresnel_preset"), dirtiness, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(attr("fresnel_incident_tint").get_double(i), 0.04, 1e-12);
        EXPECT_NEAR(attr("fresnel_edge_tint").get_double(i), 0.0, 1e-12);
    }
    EXPECT_TRUE(attr("fresnel_incident_tint").is_read_only());
    EXPECT_TRUE(attr("fresnel_edge_tint").is_read_only());
    EXPECT_EQ(dirtiness, 1);
    // Custom tints: editable again, values kept.
    attr("fresnel_preset").set_long(-1);
    table().on_attribute_change(*object, attr("fresnel_preset"), dirtiness, 0);
    EXPECT_EQ(dirtiness, 0);
    EXPECT_FALSE(attr("fresnel_incident_tint").is_read_only());
    EXPECT_NEAR(attr("fresnel_incident_tint").get_double(0), 0.04, 1e-12);
    // A value past the table is custom tints: nothing read, nothing locked.
    attr("fresnel_incident_tint").set_vec3d(Vec(0.5, 0.5, 0.5));
    // None of these is the custom value -1 or a usable preset. The tint was moved from 0.04 to 0.5
    // first, so a preset written by mistake would show.
    for (const int preset : {9, 8, -3}) {
        attr("fresnel_preset").set_long(preset);
        table().on_attribute_change(*object, attr("fresnel_preset"), dirtiness, 0);
        EXPECT_EQ(attr("fresnel_incident_tint").get_double(0), 0.5) << preset;
        EXPECT_FALSE(attr("fresnel_incident_tint").is_read_only()) << preset;
    }
    // While the object loads, a preset leaves the stored tints.
    object->set_state(3);
    attr("fresnel_preset").set_long(2);
    // Set back to 1 because the earlier calls left it at 0; otherwise the check below would pass
    // without the callback doing anything.
    dirtiness = 1;
    table().on_attribute_change(*object, attr("fresnel_preset"), dirtiness, 0);
    EXPECT_EQ(dirtiness, 0);
    EXPECT_EQ(attr("fresnel_incident_tint").get_double(0), 0.5);
    EXPECT_TRUE(attr("fresnel_incident_tint").is_read_only());
    object->set_state(0);
}

TEST_F(ReflectionTest, ReadOnlyRulesCascade)
{
    int dirtiness = 0;
    // "use_fresnel" false locks the preset.
    attr("use_fresnel").set_bool(false);
    table().on_attribute_change(*object, attr("use_fresnel"), dirtiness, 0);
    EXPECT_TRUE(attr("fresnel_preset").is_read_only());
    // A black colour locks the gain and the rest; the gain's own rule runs
    // when it is toggled (and leaves the colour alone: the gain is not 0).
    attr("color").set_vec3d(Vec(0, 0, 0));
    table().on_attribute_change(*object, attr("color"), dirtiness, 0);
    for (const char* name : {"gain", "exit_color", "use_fresnel", "roughness"})
        EXPECT_TRUE(attr(name).is_read_only()) << name;
    EXPECT_FALSE(attr("color").is_read_only());
    // The roughness locked: brdf and anisotropy follow through its rule.
    EXPECT_TRUE(attr("brdf").is_read_only());
    EXPECT_TRUE(attr("anisotropy").is_read_only());
    EXPECT_TRUE(attr("anisotropy_space").is_read_only());
    attr("color").set_vec3d(Vec(1, 1, 1));
    table().on_attribute_change(*object, attr("color"), dirtiness, 0);
    // "fresnel_preset" is not in this list: "use_fresnel" is editable again but still false, the
    // value that locked the preset above.
    for (const char* name : {"gain", "exit_color", "use_fresnel", "roughness", "brdf", "anisotropy"})
        EXPECT_FALSE(attr(name).is_read_only()) << name;
    // With brdf 3 the anisotropy stays locked whatever the roughness.
    attr("brdf").set_long(3);
    attr("roughness").set_double(0.5);
    // Both rules are run with brdf 3, because either the roughness or the brdf callback could
    // otherwise unlock the anisotropy on its own.
    table().on_attribute_change(*object, attr("roughness"), dirtiness, 0);
    EXPECT_TRUE(attr("anisotropy").is_read_only());
    table().on_attribute_change(*object, attr("brdf"), dirtiness, 0);
    EXPECT_TRUE(attr("anisotropy").is_read_only());
    // Mode 1 at roughness 0 has nothing to shape; mode 0 has.
    attr("brdf").set_long(0);
    attr("roughness").set_double(0.0);
    attr("anisotropy_mode").set_long(1);
    table().on_attribute_change(*object, attr("anisotropy_mode"), dirtiness, 0);
    EXPECT_TRUE(attr("anisotropy").is_read_only());
    EXPECT_TRUE(attr("brdf").is_read_only());
    attr("anisotropy_mode").set_long(0);
    table().on_attribute_change(*object, attr("anisotropy_mode"), dirtiness, 0);
    EXPECT_FALSE(attr("anisotropy").is_read_only());
    EXPECT_FALSE(attr("brdf").is_read_only());
    // Through the class's member, by name.
    _ModulePhysicalMaterialReflectionCallbacks_::change_attribute_read_only(*object, "anisotropy", true);
    // Locking "anisotropy" by name must run its own rule too, which passes the lock on to the
    // rotation.
    EXPECT_TRUE(attr("anisotropy_rotation").is_read_only());
}

TEST_F(ReflectionTest, LoadUpgradesByVersion)
{
    // Old-style values that the upgrades should touch. Roughness 0 matters as well: once the mode
    // becomes 1, it is what locks the anisotropy and the brdf.
    attr("brdf").set_long(3);
    attr("fresnel_preset").set_long(4);
    attr("anisotropy_mode").set_long(0);
    attr("roughness").set_double(0.0);
    attr("automatic_sidedness").set_bool(false);
    attr("automatic_sidedness").set_hidden(true);
    ParserGroup group;
    // 0.915 falls between two limits: new enough to keep brdf 3, old enough to have its anisotropy
    // mode changed from 0 to 1.
    table().on_deserialize_object(*object, CoreVersion(0.915), group, OfSerialOptions::get_default());
    EXPECT_EQ(attr("brdf").get_long(0), 3);  // 0.91 and later keep it
    EXPECT_EQ(attr("fresnel_preset").get_long(0), -1);
    EXPECT_TRUE(attr("automatic_sidedness").get_bool(0));
    EXPECT_FALSE(attr("automatic_sidedness").is_hidden());
    EXPECT_EQ(attr("anisotropy_mode").get_long(0), 1);
    EXPECT_TRUE(attr("anisotropy").is_read_only());
    EXPECT_TRUE(attr("brdf").is_read_only());

    // Removes the lock left by the first load, so the second starts from an editable brdf that
    // still holds 3. Version 0.9 is before the limit, and the 3 becomes 0.
    attr("brdf").set_read_only(false);
    table().on_deserialize_object(*object, CoreVersion(0.9), group, OfSerialOptions::get_default());
    EXPECT_EQ(attr("brdf").get_long(0), 0);
    // The first load turned the mode into 1, so 0 has to be set again to show that a 0.93 file
    // keeps it.
    attr("anisotropy_mode").set_long(0);
    table().on_deserialize_object(*object, CoreVersion(0.93), group, OfSerialOptions::get_default());
    EXPECT_EQ(attr("anisotropy_mode").get_long(0), 0);
}

TEST_F(ReflectionTest, ARoughLobeReflectsAtMostAllAndNormalisedCloserToAll)
{
    attr("brdf").set_long(0);
    attr("roughness").set_double(0.5);
    attr("use_fresnel").set_bool(false);
    configure();
    ASSERT_NE(lobe(), nullptr);
    const Vec wo(0, 0, 1);
    // The last argument chooses whether the normalisation is applied; false gives the bare lobe.
    // The lower bound of 0.5 catches a lobe that is empty or far too dark.
    const double plain = integrate_lobes(*material, wo, false);
    EXPECT_LE(plain, 1.0);
    EXPECT_GT(plain, 0.5);
    // Rougher loses more; the normalisation gives it back.
    attr("roughness").set_double(0.9);
    module->set_energy_normalisation_strength(1.0);
    configure();
    ASSERT_NE(lobe(), nullptr);
    ASSERT_NE(lobe()->m_normalisation, nullptr);
    // Both integrals use the same configured lobe, so the flag is their only difference.
    const double rough = integrate_lobes(*material, wo, false);
    const double normalised = integrate_lobes(*material, wo, true);
    EXPECT_LE(rough, 1.0);
    // Distances from 1 are compared, not the values, because the normalised sum may land slightly
    // above 1 as well as below.
    EXPECT_LT(std::fabs(1.0 - normalised), std::fabs(1.0 - rough));
}

} // namespace
