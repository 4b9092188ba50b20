// The Dielectric material: its lobe pair by tints, roughness, anisotropy and
// distribution with the one shared Fresnel term, eta by side and ray kind,
// the turned tangent, the transmission opacity, its editing rules, its load
// upgrades and its energy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <vector>

#include "lobe_integration.h"
#include "material_shading_fixture.h"
#include "physical_material_builtin/material_dielectric.h"
#include "qd_base/core_version.h"
#include "qd_lobes/pbr_microfacet.h"
#include "qd_lobes/pbr_microfacet_distribution.h"
#include "qd_lobes/pbr_specular.h"
#include "qd_lobes/pbr_ward.h"
#include "qd_of/of_serial_options.h"
#include "qd_pbr_core/pbr_fresnel.h"
#include "qd_pbr_core/pbr_lut.h"
#include "qd_pbr_core/pbr_normalisation.h"
#include "qd_text_parser/parser_group.h"

namespace {

// Attributes are set on a dielectric object, a sample is configured, and the lobes left in the
// material are checked by exact type, weight, colour, Fresnel term, distribution and
// normalisation. The lobe at index 0 is the reflection and the one at index 1 the refraction
// whenever both are present, and most tests rely on that order. The editing, load and constructor
// tests skip shading: they call the matching callback and read the read-only flags, the attributes
// or the module's transparency hint. The last test integrates the configured lobes over directions
// to check their energy.
typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;
typedef _ModulePhysicalMaterialDielectricCallbacks_ Callbacks;

// Null for smooth lobes and also for the Ward lobes, which are rough but match neither cast; the
// table below lists them with no distribution.
const PbrMicrofacetDistribution* distribution_of(const PbrBxdf* lobe)
{
    if (const auto* r = dynamic_cast<const PbrMicrofacetReflectTpl<0, 1>*>(lobe)) return r->get_distribution();
    if (const auto* t = dynamic_cast<const PbrMicrofacetRefractTpl<0>*>(lobe)) return t->get_distribution();
    return nullptr;
}

// The (x, y) roughnesses a distribution holds.
std::pair<double, double> roughness_pair(const PbrMicrofacetDistribution* d)
{
    // The anisotropic type is tried first because it holds two values; any other distribution
    // gives its one roughness for both axes. The pointer must not be null, so callers assert that
    // beforehand.
    if (const auto* a = dynamic_cast<const PbrAnisotropicMicrofacet*>(d)) return {a->get_alpha_x(), a->get_alpha_y()};
    return {d->get_roughness(), d->get_roughness()};
}

class DielectricTest : public ::testing::Test, public MaterialShadingFixture {
protected:
    // The tests compare with entries of the built-in tables, so these have to exist before the
    // first configure.
    DielectricTest() : MaterialShadingFixture("PhysicalDielectric") { PbrBuiltinLutHelpers::init(); }

    // A fresh sample configured with weight 0.75 and a transmission opacity
    // of 0.3 beforehand, so that leaving it alone shows.
    void configure_weighted()
    {
        // The two values go in after reset, which starts the fresh config, and before run, which
        // reads the weight and may overwrite the opacity.
        reset();
        config.m_weight = 0.75f;
        config.m_transmission_opacity = VecF(0.3f, 0.3f, 0.3f);
        run();
    }
};

// The clamp of the distributions (a roughness of 0 is held to 1e-8).
constexpr double s_min_alpha = 1e-8;

// The rows share one object, so each sets every attribute it varies. Alpha is the roughness
// squared: 0.5 gives 0.25 on both axes, and an anisotropy of 0.5 in mode 1 halves y to 0.125. From
// a roughness of 0, mode 1 stays smooth, while mode 0 still gets 0.5 in y from the anisotropy and
// so keeps the rough lobes.
TEST_F(DielectricTest, TheLobeTableByTintsRoughnessAnisotropyAndDistribution)
{
    struct Lobe {
        const std::type_info* type;
        const std::type_info* distribution;  // null: none
        double ax, ay;
    };
    struct Case {
        const char* name;
        Vec reflection, refraction;
        double roughness, anisotropy;
        int mode, brdf;
        std::vector<Lobe> lobes;  // reflection first
        // The two numbers are read differently: the first is an index for get_lut, the second only
        // chooses between the two refraction tables.
        int reflection_lut, refraction_lut;  // -1 none; refraction: 0 GGX, 1 Beckmann
    };
    const Vec white(1, 1, 1), black(0, 0, 0);
    const Case cases[] = {
        {"both black", black, black, 0.5, 0.0, 1, 0, {}, -1, -1},
        {"refraction black", white, black, 0.0, 0.0, 1, 0, {{&typeid(PbrReflectTpl<1>), nullptr, 0, 0}}, -1, -1},
        {"smooth",
         white,
         white,
         0.0,
         0.0,
         1,
         0,
         {{&typeid(PbrReflectTpl<1>), nullptr, 0, 0}, {&typeid(PbrRefractTpl<1>), nullptr, 0, 0}},
         -1,
         -1},
        {"anisotropic from 0, mode 0",
         white,
         white,
         0.0,
         0.5,
         0,
         0,
         {{&typeid(PbrMicrofacetReflectTpl<0, 1>), &typeid(PbrAnisotropicGgx), s_min_alpha, 0.5},
          {&typeid(PbrMicrofacetRefractTpl<0>), &typeid(PbrAnisotropicGgx), s_min_alpha, 0.5}},
         0,
         0},
        {"anisotropic from 0, mode 1",
         white,
         white,
         0.0,
         0.5,
         1,
         0,
         {{&typeid(PbrReflectTpl<1>), nullptr, 0, 0}, {&typeid(PbrRefractTpl<1>), nullptr, 0, 0}},
         -1,
         -1},
        {"ward",
         white,
         white,
         0.5,
         0.0,
         1,
         1,
         {{&typeid(PbrWard), nullptr, 0, 0}, {&typeid(PbrMicrofacetRefractTpl<0>), &typeid(PbrBeckmann), 0.25, 0.25}},
         PbrBuiltinLutHelpers::LUT_WARD,
         1},
        {"anisotropic ward",
         white,
         white,
         0.5,
         0.5,
         1,
         1,
         {{&typeid(PbrAnisotropicWard), nullptr, 0, 0},
          {&typeid(PbrMicrofacetRefractTpl<0>), &typeid(PbrAnisotropicBeckmann), 0.25, 0.125}},
         PbrBuiltinLutHelpers::LUT_WARD,
         1},
        {"beckmann",
         white,
         white,
         0.5,
         0.0,
         1,
         2,
         {{&typeid(PbrMicrofacetReflectTpl<0, 1>), &typeid(PbrBeckmann), 0.25, 0.25},
          {&typeid(PbrMicrofacetRefractTpl<0>), &typeid(PbrBeckmann), 0.25, 0.25}},
         PbrBuiltinLutHelpers::LUT_BECKMANN,
         1},
        {"ggx",
         white,
         black,
         0.5,
         0.0,
         1,
         0,
         {{&typeid(PbrMicrofacetReflectTpl<0, 1>), &typeid(PbrGgx), 0.25, 0.25}},
         PbrBuiltinLutHelpers::LUT_GGX,
         -1},
        {"unknown brdf as ggx, untabled",
         white,
         white,
         0.5,
         0.0,
         1,
         5,
         {{&typeid(PbrMicrofacetReflectTpl<0, 1>), &typeid(PbrGgx), 0.25, 0.25},
          {&typeid(PbrMicrofacetRefractTpl<0>), &typeid(PbrGgx), 0.25, 0.25}},
         -1,
         -1},
    };
    ASSERT_NE(object, nullptr);
    attr("index_of_refraction").set_double(1.5);
    attr("reflection_gain").set_double(0.5);
    attr("refraction_gain").set_double(2.0);
    attr("opacity").set_vec3d(Vec(0.5, 1, 1));
    // Set on the module, and expected again as m_strength in the normalisation of each rough lobe.
    module->set_energy_normalisation_strength(0.5);
    const double eta = 1.5;
    const double f = std::pow((eta - 1) / (eta + 1), 2);  // 0.04 at normal incidence
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The channels differ so that a swapped or wrongly scaled colour shows; multiplying by the
        // row's black removes the lobe.
        attr("reflection_color").set_vec3d(c.reflection * Vec(1, 0.5, 0.25));
        attr("refraction_color").set_vec3d(c.refraction * Vec(0.25, 0.5, 0.5));
        attr("roughness").set_double(c.roughness);
        attr("anisotropy").set_double(c.anisotropy);
        attr("anisotropy_mode").set_long(c.mode);
        attr("brdf").set_long(c.brdf);
        configure_weighted();
        EXPECT_EQ(config.m_opacity, VecF(0.5f, 1, 1));
        ASSERT_EQ(material->get_bxdf_count(), c.lobes.size());
        if (c.lobes.empty()) {
            // With no lobes the transmission opacity keeps the 0.3 it was given before.
            EXPECT_EQ(config.m_transmission_opacity, VecF(0.3f, 0.3f, 0.3f));
            continue;
        }
        // The transmission opacity is 1 minus the refracted part. The gain of 2 makes the colour
        // (0.5, 1, 1), and with f = 0.04 the result is 1 - 0.5 * 0.96 = 0.52 in x and 0.04 in y
        // and z. A black refraction gives 1 throughout, which replaces the 0.3.
        const VecF refraction = VecF(c.refraction * Vec(0.25, 0.5, 0.5)) * 2.0f;
        const VecF passed = VecF(1, 1, 1) - refraction * static_cast<float>(1.0 - f);
        EXPECT_NEAR(config.m_transmission_opacity.x, passed.x, 1e-6);
        EXPECT_NEAR(config.m_transmission_opacity.y, passed.y, 1e-6);
        EXPECT_NEAR(config.m_transmission_opacity.z, passed.z, 1e-6);

        // The address is kept and compared for each lobe below: the two have to hold the same
        // term, not equal copies.
        const PbrFresnel* shared = material->get_bxdf(0)->m_fresnel;
        ASSERT_NE(shared, nullptr);
        ASSERT_EQ(typeid(*shared), typeid(PbrFresnelDielectric));
        EXPECT_EQ(static_cast<const PbrFresnelDielectric*>(shared)->get_eta(), eta);
        // A table for either lobe means that every lobe of the row is normalised. The row with
        // brdf 5 is rough but has no table, so it is treated like the smooth ones here.
        const bool rough = c.reflection_lut >= 0 || c.refraction_lut >= 0;
        const PbrBxdfLut* rt = c.reflection_lut >= 0 ? PbrBuiltinLutHelpers::get_lut(c.reflection_lut) : nullptr;
        // The refraction tables are chosen by eta, unlike the reflection tables, which need only
        // their index.
        const PbrBxdfLut* tt = c.refraction_lut == 1   ? PbrBuiltinLutHelpers::get_refract_beckmann_lut(eta)
                               : c.refraction_lut == 0 ? PbrBuiltinLutHelpers::get_refract_ggx_lut(eta)
                                                       : nullptr;
        // The lookup uses the roughness alone. In "anisotropic from 0, mode 0" the albedos are
        // therefore read at 0, although the distribution has 0.5 in y.
        const double alpha = c.roughness * c.roughness;
        for (unsigned int i = 0; i < c.lobes.size(); ++i) {
            const PbrBxdf* l = material->get_bxdf(i);
            const Lobe& want = c.lobes[i];
            EXPECT_EQ(typeid(*l), *want.type) << i;
            EXPECT_EQ(material->get_bxdf_weight(i), 0.75f) << i;
            EXPECT_EQ(l->m_fresnel, shared) << i;
            // The refraction lobe is at index 1, or at index 0 when a black reflection leaves it
            // alone. The reflection colour is (1, 0.5, 0.25) times the gain of 0.5.
            const bool is_refraction = c.reflection.x == 0.0 || i == 1;
            const VecF color = is_refraction ? refraction : VecF(0.5f, 0.25f, 0.125f);
            EXPECT_EQ(l->get_color(), color) << i;
            // Null is expected for the Ward lobes as well as the smooth ones, so a missing
            // distribution does not mean a smooth row.
            const PbrMicrofacetDistribution* d = distribution_of(l);
            if (want.distribution) {
                ASSERT_NE(d, nullptr) << i;
                EXPECT_EQ(typeid(*d), *want.distribution) << i;
                EXPECT_DOUBLE_EQ(roughness_pair(d).first, want.ax) << i;
                EXPECT_DOUBLE_EQ(roughness_pair(d).second, want.ay) << i;
            } else {
                EXPECT_EQ(d, nullptr) << i;
            }
            if (!rough) {
                EXPECT_EQ(l->m_normalisation, nullptr) << i;
                continue;
            }
            ASSERT_NE(l->m_normalisation, nullptr) << i;
            EXPECT_EQ(typeid(*l->m_normalisation), typeid(PbrBsdfNormalisation));
            EXPECT_EQ(l->m_normalisation->m_strength, 0.5);
            // A lobe without a table counts with an albedo of 0: in the "ggx" row the refraction
            // is black, so the second albedo is 0.
            const Vec ar = rt ? rt->get_albedo(1.0, alpha, 0, 0) : Vec(0, 0, 0);
            const Vec at = tt ? tt->get_albedo(1.0, alpha, eta, 0) : Vec(0, 0, 0);
            EXPECT_DOUBLE_EQ(l->m_normalisation->get_albedo().x, ar.x) << i;
            EXPECT_DOUBLE_EQ(l->m_normalisation->get_second_albedo().x, at.x) << i;
        }
        // Distinct distributions: each lobe has its own.
        if (c.lobes.size() == 2 && distribution_of(material->get_bxdf(0))) {
            EXPECT_NE(distribution_of(material->get_bxdf(0)), distribution_of(material->get_bxdf(1)));
        }
    }
}

// The strength is at its full 1 and the lobes are rough, so only the unknown brdf can be the
// reason for the missing normalisation. The distribution still falls back to GGX.
TEST_F(DielectricTest, AnUnknownBrdfIsNotNormalised)
{
    attr("roughness").set_double(0.5);
    attr("brdf").set_long(-1);
    module->set_energy_normalisation_strength(1.0);
    configure();
    ASSERT_EQ(material->get_bxdf_count(), 2u);
    for (unsigned int i = 0; i < 2; ++i) {
        EXPECT_EQ(typeid(*distribution_of(material->get_bxdf(i))), typeid(PbrGgx)) << i;
        EXPECT_EQ(material->get_bxdf(i)->m_normalisation, nullptr) << i;
    }
}

// Seen from the front, eta is the index itself; from the back it is the inverse, 1 / 1.5. A shadow
// ray takes 1.5 on both sides. The normals follow the side in each case, so from the back they
// point to -z for a shadow ray too.
TEST_F(DielectricTest, EtaNormalsAndOriginsBySideAndRayKind)
{
    attr("roughness").set_double(0.0);
    attr("index_of_refraction").set_double(1.5);
    struct Case {
        bool facing;
        RUzuzRay::Type type;
        double eta;
    } cases[] = {
        {true, RUzuzRay::Type(0), 1.5},
        {false, RUzuzRay::Type(0), 1.0 / 1.5},
        {false, RUzuzRay::TYPE_SHADOW, 1.5},
        {true, RUzuzRay::TYPE_SHADOW, 1.5},
    };
    for (const Case& c : cases) {
        set_facing(c.facing);
        reset();
        // The ray type is set between reset and run: run has to see it, and reset prepares a new
        // sample.
        ray.set_type(c.type);
        run();
        ASSERT_EQ(material->get_bxdf_count(), 2u);
        const auto* reflect = dynamic_cast<const PbrReflectTpl<1>*>(material->get_bxdf(0));
        const auto* refract = dynamic_cast<const PbrRefractTpl<1>*>(material->get_bxdf(1));
        ASSERT_NE(reflect, nullptr);
        ASSERT_NE(refract, nullptr);
        EXPECT_DOUBLE_EQ(refract->get_ior(), c.eta) << c.facing << " " << c.type;
        // The Fresnel term has to follow the refraction index, or the split of the light would not
        // match the direction it is bent.
        EXPECT_DOUBLE_EQ(static_cast<const PbrFresnelDielectric*>(reflect->m_fresnel)->get_eta(), c.eta);
        const Vec n(0, 0, c.facing ? 1 : -1);
        EXPECT_EQ(reflect->get_normal(), n);
        EXPECT_EQ(reflect->get_geometric_normal(), n);
        EXPECT_EQ(refract->get_normal(), n);
    }
}

// After the flip the sample faces the ray but not its fragment, so the two ways of telling the
// side disagree. Without the flag the ray counts as entering and eta is 1.5; with it the ray
// counts as leaving and eta is 1 / 1.5.
TEST_F(DielectricTest, TheMaterialsFlagJudgesEnteringByTheFragment)
{
    attr("roughness").set_double(0.0);
    attr("index_of_refraction").set_double(1.5);
    for (const bool by_fragment : {false, true}) {
        // Seen from the back and turned to face the ray: facing, but not
        // facing the fragment.
        set_facing(false);
        reset();
        CtxSample& s = sample->shader().m_fragment->get_shading_sample(sample->ctx());
        s.flip();
        ASSERT_TRUE(s.is_facing());
        ASSERT_FALSE(s.is_facing_fragment());
        // Set after reset and before run, like the ray type above; the flag is read from the
        // material while it is being configured.
        material->set_flags(by_fragment ? PbrMaterial::FLAG_FACING_FROM_FRAGMENT : 0);
        run();
        ASSERT_EQ(material->get_bxdf_count(), 2u);
        const auto* refract = dynamic_cast<const PbrRefractTpl<1>*>(material->get_bxdf(1));
        ASSERT_NE(refract, nullptr);
        EXPECT_DOUBLE_EQ(refract->get_ior(), by_fragment ? 1.0 / 1.5 : 1.5) << by_fragment;
    }
}

// The least index is 0.001. From the back, 0 and 0.0005 are both raised to it and give 1 / 0.001 =
// 1000, while 0.002 is above it and gives 500. From the front, -2 becomes 0.001 itself.
TEST_F(DielectricTest, AnIndexOfZeroOrBelowIsHeldToTheLeastIndex)
{
    attr("roughness").set_double(0.0);
    struct Case {
        double ior;
        bool facing;
        double eta;
    } cases[] = {{0.0, false, 1000.0}, {-2.0, true, 0.001}, {0.0005, false, 1000.0}, {0.002, false, 500.0}};
    for (const Case& c : cases) {
        attr("index_of_refraction").set_double(c.ior);
        set_facing(c.facing);
        configure();
        ASSERT_EQ(material->get_bxdf_count(), 2u) << c.ior;
        const auto* refract = dynamic_cast<const PbrRefractTpl<1>*>(material->get_bxdf(1));
        ASSERT_NE(refract, nullptr);
        // The tolerance is scaled by the expected value because the rows range from 0.001 to 1000.
        EXPECT_NEAR(refract->get_ior(), c.eta, 1e-6 * c.eta) << c.ior << " " << c.facing;  // the luminance is a float
    }
}

TEST_F(DielectricTest, TheRotationTurnsBothLobesTangentsByHalfTurns)
{
    attr("roughness").set_double(0.5);
    attr("anisotropy").set_double(0.5);
    // This frame has known axes, so the expected tangents can be written down as plain x and y.
    attr("anisotropy_space").set_long(1);  // the surface derivatives: x and y
    struct Case {
        double rotation;
        Vec tangent;
    } cases[] = {{0.0, Vec(1, 0, 0)}, {1.0, Vec(-1, 0, 0)}, {2.0, Vec(1, 0, 0)}, {-0.5, Vec(0, -1, 0)}};
    for (const Case& c : cases) {
        attr("anisotropy_rotation").set_double(c.rotation);
        configure();
        ASSERT_EQ(material->get_bxdf_count(), 2u);
        for (unsigned int i = 0; i < 2; ++i) {
            const Vec& t = static_cast<const PbrSurface*>(material->get_bxdf(i))->get_tangent();
            EXPECT_NEAR(t.x, c.tangent.x, 1e-6) << c.rotation << " " << i;
            EXPECT_NEAR(t.y, c.tangent.y, 1e-6) << c.rotation << " " << i;
        }
    }
}

// The medium sits on the refraction lobe, with its colour in extra b and its density in extra c.
// The colour is held to 0 to 1 per channel, so (2, -1, 0.5) becomes (1, 0, 0.5). From the back the
// lobe carries the neutral white and a density of 0.
TEST_F(DielectricTest, TheMediumOnlyEntering)
{
    attr("transmittance_color").set_vec3d(Vec(2, -1, 0.5));
    attr("transmittance_density").set_double(3.0);
    for (const bool facing : {true, false}) {
        set_facing(facing);
        configure();
        ASSERT_EQ(material->get_bxdf_count(), 2u);
        const PbrBxdf* l = material->get_bxdf(1);
        EXPECT_EQ(l->get_extra_b(), facing ? VecF(1, 0, 0.5) : VecF(1, 1, 1)) << facing;
        EXPECT_EQ(l->get_extra_c(), facing ? 3.0f : 0.0f) << facing;
    }
}

TEST_F(DielectricTest, ReadOnlyNetworkAndHint)
{
    // An arbitrary value that the callback has to leave alone; it is compared again at the end,
    // after all the changes.
    int dirtiness = 7;
    attr("opacity").set_vec3d(Vec(1, 1, 1));
    // A black reflection makes its own gain and exit colour pointless, so they are locked. The
    // index and the roughness stay open because the refraction still uses them.
    attr("reflection_color").set_vec3d(Vec(0, 0, 0));
    table().on_attribute_change(*object, attr("reflection_color"), dirtiness, 0);
    EXPECT_TRUE(attr("reflection_gain").is_read_only());
    EXPECT_TRUE(attr("reflection_exit_color").is_read_only());
    EXPECT_FALSE(attr("index_of_refraction").is_read_only());
    EXPECT_FALSE(attr("roughness").is_read_only());

    // A gain of 0 turns the refraction off as well as a black colour would. With both lobes gone,
    // even the shared index and roughness have no effect and are locked, and the hint falls to 0.
    attr("refraction_gain").set_double(0.0);
    table().on_attribute_change(*object, attr("refraction_gain"), dirtiness, 0);
    for (const char* name : {"refraction_color", "refraction_exit_color", "index_of_refraction", "roughness"})
        EXPECT_TRUE(attr(name).is_read_only()) << name;
    EXPECT_EQ(module->get_transparency_hint(), 0);
    EXPECT_EQ(module->get_transparency_amount(), 0.0f);

    // One live lobe is enough to free the shared attributes again, although the reflection is
    // still black. The amount equals the gain of 0.5.
    attr("refraction_gain").set_double(0.5);
    table().on_attribute_change(*object, attr("refraction_gain"), dirtiness, 0);
    for (const char* name : {"refraction_color", "refraction_exit_color", "index_of_refraction", "roughness"})
        EXPECT_FALSE(attr(name).is_read_only()) << name;
    EXPECT_EQ(module->get_transparency_hint(), 2);
    EXPECT_EQ(module->get_transparency_amount(), 0.5f);

    attr("opacity").set_vec3d(Vec(0.5, 0.8, 1));
    table().on_attribute_change(*object, attr("opacity"), dirtiness, 0);
    EXPECT_EQ(module->get_transparency_hint(), -1);
    // The smallest opacity component, 0.5, covers the refraction amount of 0.5, which gives 0.75.
    // The Blend material combines an amount with an opacity in the same way.
    EXPECT_FLOAT_EQ(module->get_transparency_amount(), 1.0f - 0.5f * 0.5f);
    EXPECT_EQ(dirtiness, 7);
}

// In mode 1 a roughness of 0 gives smooth lobes, so neither the distribution nor the anisotropy
// has any effect and the attributes that depend on them are locked too. The locks have to open
// again link by link: the roughness frees the anisotropy, and a nonzero anisotropy frees its
// frame.
TEST_F(DielectricTest, ARoughnessOfZeroInModeOneLocksTheChainAndFreesItAgain)
{
    int dirtiness = 0;
    attr("anisotropy").set_double(0.0);
    attr("anisotropy_mode").set_long(1);
    attr("roughness").set_double(0.3);
    table().on_attribute_change(*object, attr("roughness"), dirtiness, 0);
    const char* const frame[] = {"anisotropy_space", "anisotropy_direction", "anisotropy_rotation"};
    EXPECT_FALSE(attr("brdf").is_read_only());
    EXPECT_FALSE(attr("anisotropy").is_read_only());

    attr("roughness").set_double(0.0);
    table().on_attribute_change(*object, attr("roughness"), dirtiness, 0);
    EXPECT_TRUE(attr("brdf").is_read_only());
    EXPECT_TRUE(attr("anisotropy").is_read_only());
    for (const char* name : frame) EXPECT_TRUE(attr(name).is_read_only()) << name;

    attr("roughness").set_double(0.3);
    table().on_attribute_change(*object, attr("roughness"), dirtiness, 0);
    EXPECT_FALSE(attr("brdf").is_read_only());
    EXPECT_FALSE(attr("anisotropy").is_read_only());
    for (const char* name : frame) EXPECT_TRUE(attr(name).is_read_only()) << name;  // a fixed 0 anisotropy

    // Only now is the last link open: the roughness is 0.3, the brdf has an anisotropy and its
    // value is no longer 0.
    attr("anisotropy").set_double(0.5);
    table().on_attribute_change(*object, attr("anisotropy"), dirtiness, 0);
    for (const char* name : frame) EXPECT_FALSE(attr(name).is_read_only()) << name;

    // brdf 3 has no anisotropy.
    attr("brdf").set_long(3);
    table().on_attribute_change(*object, attr("brdf"), dirtiness, 0);
    EXPECT_TRUE(attr("anisotropy").is_read_only());
    attr("brdf").set_long(0);
    table().on_attribute_change(*object, attr("brdf"), dirtiness, 0);
    EXPECT_FALSE(attr("anisotropy").is_read_only());
}

// The parser group stays empty, so the upgrades depend on the version alone. The attributes are
// first set to values that an upgrade has to change.
TEST_F(DielectricTest, LoadUpgradesByVersion)
{
    attr("brdf").set_long(3);
    attr("roughness").set_double(0.0);
    attr("anisotropy_mode").set_long(0);
    attr("automatic_sidedness").set_bool(false);
    attr("automatic_sidedness").set_hidden(true);
    ParserGroup group;
    table().on_deserialize_object(*object, CoreVersion(0.90), group, OfSerialOptions::get_default());
    EXPECT_EQ(attr("brdf").get_long(0), 0);
    EXPECT_TRUE(attr("automatic_sidedness").get_bool(0));
    EXPECT_FALSE(attr("automatic_sidedness").is_hidden());
    EXPECT_EQ(attr("anisotropy_mode").get_long(0), 1);
    // Both locks follow from the upgraded mode: with a roughness of 0, mode 1 is smooth. The
    // editing rules therefore have to run after the mode has been changed, not before.
    EXPECT_TRUE(attr("anisotropy").is_read_only());
    EXPECT_TRUE(attr("brdf").is_read_only());

    // 0.93 files only get the anisotropy mode; 0.94 files nothing.
    attr("brdf").set_long(3);
    // The earlier call changed these attributes, so the old values are put back; otherwise an
    // upgrade that did nothing would look the same as one that ran.
    attr("anisotropy_mode").set_long(0);
    attr("automatic_sidedness").set_bool(false);
    table().on_deserialize_object(*object, CoreVersion(0.93), group, OfSerialOptions::get_default());
    EXPECT_EQ(attr("brdf").get_long(0), 3);
    EXPECT_FALSE(attr("automatic_sidedness").get_bool(0));
    EXPECT_EQ(attr("anisotropy_mode").get_long(0), 1);
    // Back to 0 once more, as the load of 0.93 has just made it 1.
    attr("anisotropy_mode").set_long(0);
    table().on_deserialize_object(*object, CoreVersion(0.94), group, OfSerialOptions::get_default());
    EXPECT_EQ(attr("anisotropy_mode").get_long(0), 0);
}

// The constructor has to work out the hint itself, as no attribute change is reported here. The
// amount is the largest colour component times the gain, 0.6 * 0.5 = 0.3.
TEST_F(DielectricTest, TheModuleConstructorSetsTheHint)
{
    attr("refraction_color").set_vec3d(Vec(0.2, 0.6, 0.4));
    attr("refraction_gain").set_double(0.5);
    table().module_constructor(*object, module);
    EXPECT_EQ(module->get_transparency_hint(), 2);
    EXPECT_FLOAT_EQ(module->get_transparency_amount(), 0.3f);
}

TEST_F(DielectricTest, ARoughInterfaceScattersAtMostAll)
{
    attr("index_of_refraction").set_double(1.5);
    attr("roughness").set_double(0.3);
    configure();
    ASSERT_EQ(material->get_bxdf_count(), 2u);
    // The lobes' raw values weighted by the shared term about each
    // direction's microfacet normal: reflected share above, passed below.
    const Vec wo(0, 0, 1);
    // Both are reused for every direction and lobe, so the direction is set anew for each call and
    // the evaluation is cleared before each lobe.
    PbrSample s;
    PbrEval e;
    const double energy = integrate_directions([&](const Vec& wi) {
        double sum = 0.0;
        s.m_ray.set_direction(wi);
        for (unsigned int k = 0; k < 2; ++k) {
            const PbrBxdf* lobe = material->get_bxdf(k);
            e.clear();
            // A lobe contributes nothing when it reports no value or its density is not above 0;
            // written this way, the test also drops a NaN density.
            if (!lobe->raw_evaluate(wo, s, nullptr, e) || !(e.m_pdf > 0.0f)) continue;
            // The half vector of the pair, for lobes that do not report it.
            Vec m = wi.z > 0.0 ? wo + wi : -(wo + wi * 1.5);
            // Scaled to length 1, as the Fresnel term expects a unit normal.
            m = m * (1.0 / m.length());
            Vec reflectance, transmittance;
            lobe->m_fresnel->evaluate(wo, wi, m, reflectance, transmittance);
            sum += e.m_value.x * (wi.z > 0.0 ? reflectance.x : transmittance.x);
        }
        return sum;
    });
    // Roughness 0.3 is an alpha of 0.09: seen head on, only light scattered
    // more than once (a fraction of a percent) is missing.
    EXPECT_NEAR(energy, 1.0, 0.01);
    // The upper bound is stated on its own as well: a sum clearly above 1 would mean that the
    // interface creates light.
    EXPECT_LE(energy, 1.01);
    EXPECT_GT(energy, 0.0);
}

} // namespace
