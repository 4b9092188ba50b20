// The Transmission material: its lobe by roughness and distribution, eta by
// side and ray kind, the transmittance and transmission opacity, its
// editing rules, its load upgrades and its energy.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <typeinfo>

#include "lobe_integration.h"
#include "material_shading_fixture.h"
#include "physical_material_builtin/material_transmission.h"
#include "qd_base/core_version.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_lobes/pbr_microfacet.h"
#include "qd_lobes/pbr_microfacet_distribution.h"
#include "qd_lobes/pbr_specular.h"
#include "qd_material_kit/material_lobe_setup.h"
#include "qd_of/of_serial_options.h"
#include "qd_pbr_core/pbr_lut.h"
#include "qd_text_parser/parser_group.h"

namespace {

// Takes a PhysicalTransmission object from its attributes to a result. A test writes attributes,
// and sometimes the hit's side, the ray type or the module's normalisation strength, then
// configures the material and reads the lobe or the config. Other tests call the class's callbacks
// directly, with their own dirtiness or file version, and read the attributes back. Whatever a
// configure should see has to be written before it, and loops that share one object rewrite their
// inputs for each row.
typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;

// gtest builds a new fixture for each test, so edits don't pass from one test to the next. The
// table init() in the constructor therefore runs once per test and has to bear being repeated in
// one process.
class TransmissionTest : public ::testing::Test, public MaterialShadingFixture {
protected:
    TransmissionTest() : MaterialShadingFixture("PhysicalTransmission") { PbrBuiltinLutHelpers::init(); }
    // Null unless the material made exactly one lobe, so callers assert on the result before using
    // it. The check is an EXPECT because the ASSERT macros need a function that returns void.
    const PbrBxdf* lobe()
    {
        EXPECT_EQ(material->get_bxdf_count(), 1u);
        return material->get_bxdf_count() == 1 ? material->get_bxdf(0) : nullptr;
    }
    // Null both without a single lobe and with the specular one, as dynamic_cast gives null for a
    // null pointer and for an unrelated type.
    const PbrMicrofacetRefractTpl<0>* rough_lobe()
    {
        return dynamic_cast<const PbrMicrofacetRefractTpl<0>*>(lobe());
    }
};

TEST_F(TransmissionTest, TheLobeByRoughnessAndDistribution)
{
    struct Case {
        double roughness, anisotropy;
        // In these rows 0 selects the GGX family and 1 the Beckmann family; a non-zero anisotropy
        // then selects the anisotropic class of that family.
        int btdf;
        double strength;
        const std::type_info* distribution;  // null: the specular lobe
        bool beckmann_table;
    } cases[] = {
        {0.0, 0.0, 0, 0.0, nullptr, false},
        {0.0, 0.0, 0, 1.0, nullptr, false},
        {0.5, 0.0, 0, 1.0, &typeid(PbrGgx), false},
        {0.5, 0.5, 0, 1.0, &typeid(PbrAnisotropicGgx), false},
        {0.5, 0.0, 1, 1.0, &typeid(PbrBeckmann), true},
        {0.5, 0.5, 1, 1.0, &typeid(PbrAnisotropicBeckmann), true},
    };
    ASSERT_NE(object, nullptr);
    attr("anisotropy_mode").set_long(1);
    // The same 1.5 is passed to the table lookups below, so the two have to change together.
    attr("index_of_refraction").set_double(1.5);
    for (const Case& c : cases) {
        attr("roughness").set_double(c.roughness);
        attr("anisotropy").set_double(c.anisotropy);
        attr("btdf").set_long(c.btdf);
        module->set_energy_normalisation_strength(c.strength);
        configure();
        const PbrBxdf* l = lobe();
        // The loop can't go on with a null lobe: typeid on a dereferenced null pointer throws.
        ASSERT_NE(l, nullptr) << c.roughness;
        if (!c.distribution) {
            EXPECT_EQ(typeid(*l), typeid(PbrRefractTpl<1>));
            EXPECT_EQ(l->m_normalisation, nullptr);
            // Both rows of roughness 0 end here, one with strength 0 and one with 1: the specular
            // lobe has no normalisation whatever the strength.
            continue;
        }
        ASSERT_EQ(typeid(*l), typeid(PbrMicrofacetRefractTpl<0>));
        const PbrMicrofacetDistribution* d = rough_lobe()->get_distribution();
        ASSERT_NE(d, nullptr);
        // typeid compares the exact class, so a class derived from the expected one would fail
        // here where a dynamic_cast would accept it.
        EXPECT_EQ(typeid(*d), *c.distribution) << c.btdf << " " << c.anisotropy;
        // Roughness 0.5 squared is 0.25. With anisotropy 0.5 the lookup value is 0.1875, the
        // average of 0.25 and 0.125.
        const double mean = c.anisotropy == 0.0 ? 0.25 : 0.1875;
        const PbrBxdfLut* lut = c.beckmann_table ? PbrBuiltinLutHelpers::get_refract_beckmann_lut(1.5)
                                                 : PbrBuiltinLutHelpers::get_refract_ggx_lut(1.5);
        ASSERT_NE(l->m_normalisation, nullptr);
        EXPECT_EQ(typeid(*l->m_normalisation), typeid(PbrBsdfNormalisation));
        // The expected albedo is read from the built-in table itself, so this checks which table
        // and roughness the material picks, not the figures stored in the table.
        EXPECT_DOUBLE_EQ(l->m_normalisation->get_second_albedo().x, lut->get_albedo(1.0, mean, 1.5, 0).x);
        EXPECT_EQ(l->m_normalisation->get_albedo(), Vec(0, 0, 0));
        // The literal 1.0 holds because all four rough rows use strength 1; a row with another
        // strength would need c.strength here.
        EXPECT_EQ(l->m_normalisation->m_strength, 1.0);
    }
}

TEST_F(TransmissionTest, AnInvalidBtdfUsesGgxAndIsLoggedOnceAsAnError)
{
    attr("roughness").set_double(0.5);
    attr("btdf").set_long(5);
    module->set_energy_normalisation_strength(1.0);
    // The capture has to exist before the first configure(), because the single message comes from
    // inside the loop.
    CoreLogCapture log(3);
    // The repeats prove the "once": a message per configure would leave 100 texts. The fallback
    // itself has to hold on each pass, not just on the one that logs.
    for (int i = 0; i < 100; ++i) {
        configure();
        ASSERT_NE(rough_lobe(), nullptr);
        ASSERT_NE(rough_lobe()->get_distribution(), nullptr);
        EXPECT_EQ(typeid(*rough_lobe()->get_distribution()), typeid(PbrGgx));
        ASSERT_NE(rough_lobe()->m_normalisation, nullptr);
    }
    const std::vector<CoreString> texts = log.get_texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], CoreString("Invalid BTDF mode in the transmission material."));
    EXPECT_EQ(log.get_entries()[0].level, CoreLogHandler::LEVEL_ERROR);
    EXPECT_TRUE(log.get_texts(CoreLogHandler::LEVEL_FATAL).empty());
}

TEST_F(TransmissionTest, TransmittanceOnlyEntering)
{
    attr("roughness").set_double(0.0);
    // Two channels are out of range on purpose. Entering, 2 is cut to 1, -1 is raised to 0 and 0.5
    // stays.
    attr("transmittance_color").set_vec3d(Vec(2, -1, 0.5));
    attr("transmittance_density").set_double(3.0);
    for (const bool facing : {true, false}) {
        set_facing(facing);
        configure();
        ASSERT_NE(lobe(), nullptr);
        // The side is read back from the sample, so the test also shows that set_facing() reached
        // the fragment the material looks at.
        const bool entering = sample->shader().m_fragment->get_shading_sample(sample->ctx()).is_facing_fragment();
        EXPECT_EQ(entering, facing);
        // On leaving, the lobe carries white and a density of 0, so the colour and the density 3
        // count on one side only.
        EXPECT_EQ(lobe()->get_extra_b(), entering ? VecF(1, 0, 0.5) : VecF(1, 1, 1)) << facing;
        EXPECT_EQ(lobe()->get_extra_c(), entering ? 3.0f : 0.0f) << facing;
    }
}

// A shadow ray gets 1.5 from both sides. The other ray type gets 1.5 at the front and the inverse,
// 1 / 1.5 = 0.667, at the back.
TEST_F(TransmissionTest, EtaByRayKindAtTheBack)
{
    attr("roughness").set_double(0.0);
    attr("index_of_refraction").set_double(1.5);
    struct Case {
        bool facing;
        RUzuzRay::Type type;
        double eta;
    } cases[] = {
        {true, RUzuzRay::TYPE_SHADOW, 1.5},
        {false, RUzuzRay::TYPE_SHADOW, 1.5},
        {false, RUzuzRay::Type(0), 1.0 / 1.5},
        {true, RUzuzRay::Type(0), 1.5},
    };
    for (const Case& c : cases) {
        set_facing(c.facing);
        // The steps are run one by one here because the ray type has to be set after reset() and
        // before run().
        reset();
        ray.set_type(c.type);
        run();
        const PbrRefractTpl<1>* l = dynamic_cast<const PbrRefractTpl<1>*>(lobe());
        ASSERT_NE(l, nullptr);
        EXPECT_DOUBLE_EQ(l->get_ior(), c.eta) << c.facing << " " << c.type;
    }
}

TEST_F(TransmissionTest, TransmissionOpacityFromTheDielectricReflectance)
{
    attr("roughness").set_double(0.0);
    attr("index_of_refraction").set_double(1.5);
    attr("color").set_vec3d(Vec(1, 0.5, 0));
    configure();
    const double r = std::pow((1.5 - 1.0) / (1.5 + 1.0), 2);  // 0.04 at normal incidence
    // Opacity is 1 - colour x (1 - r). With r = 0.04, x is 1 - 0.96 = 0.04, y is 1 - 0.48 = 0.52,
    // and black in z gives 1.
    EXPECT_NEAR(config.m_transmission_opacity.x, 1.0 - 1.0 * (1.0 - r), 1e-6);
    EXPECT_NEAR(config.m_transmission_opacity.y, 1.0 - 0.5 * (1.0 - r), 1e-6);
    EXPECT_NEAR(config.m_transmission_opacity.z, 1.0, 1e-6);
}

TEST_F(TransmissionTest, ReadOnlyRulesAndHint)
{
    // An arbitrary non-zero mark: it still has to be 7 after the handler has run.
    int dirtiness = 7;
    attr("opacity").set_vec3d(Vec(1, 1, 1));
    attr("color").set_vec3d(Vec(0, 0, 0));
    // A black colour under full opacity transmits nothing, so the attributes that shape the
    // transmission are locked. The handler is called directly so that the test can pass in its own
    // dirtiness.
    table().on_attribute_change(*object, attr("color"), dirtiness, 0);
    for (const char* name : {"gain", "exit_color", "index_of_refraction", "roughness"})
        EXPECT_TRUE(attr(name).is_read_only()) << name;
    EXPECT_EQ(module->get_transparency_hint(), 0);
    EXPECT_EQ(module->get_transparency_amount(), 0.0f);
    EXPECT_EQ(dirtiness, 7);
    attr("color").set_vec3d(Vec(1, 1, 1));
    table().on_attribute_change(*object, attr("color"), dirtiness, 0);
    for (const char* name : {"gain", "exit_color", "index_of_refraction", "roughness"})
        EXPECT_FALSE(attr(name).is_read_only()) << name;

    attr("roughness").set_double(0.0);
    // At roughness 0, mode 1 locks both attributes and mode 0 frees them. Mode 0 comes last, which
    // leaves anisotropy editable for the call below.
    for (const int mode : {1, 0}) {
        attr("anisotropy_mode").set_long(mode);
        table().on_attribute_change(*object, attr("anisotropy_mode"), dirtiness, 0);
        EXPECT_EQ(attr("anisotropy").is_read_only(), mode == 1);
        EXPECT_EQ(attr("btdf").is_read_only(), mode == 1);
    }
    // The call names anisotropy alone; its rotation has to be locked along with it.
    _ModulePhysicalMaterialTransmissionCallbacks_::change_attribute_read_only(*object, "anisotropy", true);
    EXPECT_TRUE(attr("anisotropy_rotation").is_read_only());
}

TEST_F(TransmissionTest, TheModuleConstructorSetsTheHintOfTheNewModule)
{
    // The module is made while the object holds none yet.
    struct Case {
        Vec color;
        double gain;
        Vec opacity;
        int32_t hint;
        // The amount is 1 - opacity x (1 - m), where m is the largest channel of colour x gain.
        // For (0.2, 0.4, 0.3) at gain 0.5, m is 0.2; opacity 1 gives 0.2 and opacity 0.5 gives 1 -
        // 0.5 x 0.8 = 0.6.
        float amount;
    } cases[] = {
        {Vec(1, 1, 1), 1.0, Vec(1, 1, 1), TRANSPARENCY_HINT_TRANSPARENT, 1.0f},
        {Vec(0.2, 0.4, 0.3), 0.5, Vec(1, 1, 1), TRANSPARENCY_HINT_TRANSPARENT, 0.2f},
        {Vec(0, 0, 0), 1.0, Vec(1, 1, 1), TRANSPARENCY_HINT_OPAQUE, 0.0f},
        {Vec(0.2, 0.4, 0.3), 0.5, Vec(0.5, 0.5, 0.5), TRANSPARENCY_HINT_UNKNOWN, 0.6f},
    };
    int i = 0;
    for (const Case& c : cases) {
        // Each row needs its own name, as the earlier objects stay in the factory. The increment
        // happens here, so the failure messages count cases from 1 while the names count from 0.
        OfObject* o = app.get_factory().add_object(("t" + std::to_string(i++)).c_str(), "PhysicalTransmission");
        ASSERT_NE(o, nullptr);
        o->get_attribute("color")->set_vec3d(c.color);
        o->get_attribute("gain")->set_double(c.gain);
        o->get_attribute("opacity")->set_vec3d(c.opacity);
        // Drops a module made during the edits, so that get_module() builds one from the
        // attributes as they now stand and the hint comes from the constructor.
        o->destroy_module();
        const ModulePhysicalMaterial* m = dynamic_cast<const ModulePhysicalMaterial*>(o->get_module());
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->get_transparency_hint(), c.hint) << "case " << i;
        EXPECT_FLOAT_EQ(m->get_transparency_amount(), c.amount) << "case " << i;
    }
}

TEST_F(TransmissionTest, LoadUpgradesByVersion)
{
    attr("anisotropy_mode").set_long(0);
    attr("roughness").set_double(0.0);
    attr("automatic_sidedness").set_bool(false);
    ParserGroup group;
    // 0.915 lies just below the 0.92 that the second call uses, so the pair brackets the version
    // at which the mode stops being rewritten.
    table().on_deserialize_object(*object, CoreVersion(0.915), group, OfSerialOptions::get_default());
    EXPECT_EQ(attr("anisotropy_mode").get_long(0), 1);
    EXPECT_FALSE(attr("automatic_sidedness").get_bool(0));
    // The locks follow the upgraded mode as well: at roughness 0, mode 1 makes both read-only.
    EXPECT_TRUE(attr("anisotropy").is_read_only());
    EXPECT_TRUE(attr("btdf").is_read_only());
    attr("anisotropy_mode").set_long(0);
    table().on_deserialize_object(*object, CoreVersion(0.92), group, OfSerialOptions::get_default());
    EXPECT_EQ(attr("anisotropy_mode").get_long(0), 0);
}

TEST_F(TransmissionTest, ARoughInterfaceScattersAtMostAll)
{
    attr("color").set_vec3d(Vec(1, 1, 1));
    attr("index_of_refraction").set_double(1.5);
    attr("roughness").set_double(0.3);
    configure();
    // The bounds below are meant for the rough lobe, so the test stops if the material made the
    // specular one.
    ASSERT_NE(rough_lobe(), nullptr);
    // Roughness 0.3 is an alpha of 0.09: seen head on, the lobe (no Fresnel
    // term here) passes all but the light scattered more than once.
    const double energy = integrate_lobes(*material, Vec(0, 0, 1), false);
    // The 0.01 above 1 leaves room for the error of the numerical integration.
    EXPECT_LE(energy, 1.01);
    EXPECT_GT(energy, 0.99);
}

} // namespace
