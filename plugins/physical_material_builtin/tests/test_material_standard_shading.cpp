// The Standard material's shading: its specular layers (anisotropy, Fresnel
// terms, weights, orientation), transmission and emission, and the lobe
// stack its configure builds, with the energy balance and normalisations.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <typeinfo>
#include <vector>

#include "allocation_count.h"
#include "material_shading_fixture.h"
#include "physical_material_builtin/material_standard.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_lobes/pbr_diffuse.h"
#include "qd_lobes/pbr_emitter.h"
#include "qd_lobes/pbr_microfacet.h"
#include "qd_lobes/pbr_microfacet_distribution.h"
#include "qd_lobes/pbr_specular.h"
#include "qd_lobes/pbr_ward.h"
#include "qd_material_kit/material_lobe_setup.h"
#include "qd_modules/texture_output.h"
#include "qd_pbr_core/pbr_fresnel.h"
#include "qd_pbr_core/pbr_lut.h"
#include "qd_pbr_core/pbr_normalisation.h"

namespace {

typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;
typedef OdaPhysicalMaterialStandard Oda;

// Strengths pass through a luminance, which is 1 to within a rounding.
::testing::AssertionResult near(const VecF& a, const VecF& b)
{
    // An absolute bound for each channel. A channel that is not a number fails its comparison and
    // so ends in the failure branch.
    const float e = 1e-6f;
    if (std::fabs(a.x - b.x) <= e && std::fabs(a.y - b.y) <= e && std::fabs(a.z - b.z) <= e)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

// Shading is tested at two levels. build() calls single lobe builders, which append to the
// material and describe their layer in a record for the builders that follow; run_configure() goes
// through the module and yields the complete stack. Attributes are set before either, because the
// evaluated data is fetched inside them.
class StandardShadingTest : public ::testing::Test, public MaterialShadingFixture {
protected:
    StandardShadingTest() : MaterialShadingFixture("PhysicalStandard")
    {
        // The albedo tables must exist before a test turns the energy normalisation on or compares
        // a record with a table.
        PbrBuiltinLutHelpers::init();
        // Nothing but what a test turns on.
        attr("diffuse_front_strength").set_double(0.0);
        // Like the front diffuse above, this layer has to be switched off by hand, so that a lobe
        // count in a test covers only what the test enabled.
        attr("specular_1_strength").set_double(0.0);
    }
    const Oda& oda()
    {
        const CtxEval eval(module, sample->ctx(), false);
        return *dynamic_cast<const Oda*>(eval.get_oda());
    }
    // One builder on a fresh sample; M set when by_fragment.
    template <class Build>
    void build(const bool& by_fragment, Build b)
    {
        // The reset renews the sample but not the records. A test that builds repeatedly must
        // clear the records it reads, or it sees those of the previous case.
        reset();
        // Set after the reset and before the evaluation, so the builder meets the flag on the
        // material it fills. The form passed as template argument has to agree with it.
        if (by_fragment) material->set_flags(PbrMaterial::FLAG_FACING_FROM_FRAGMENT);
        const CtxEval eval(module, sample->ctx(), false);
        // The data is fetched through the evaluation, which therefore stays in scope until the
        // builder has returned.
        const Oda& data = *dynamic_cast<const Oda*>(eval.get_oda());
        b(data, eval);
    }
    void layer_1(const bool& by_fragment)
    {
        // The form is a template argument, so the run-time choice needs a branch. FRAGMENT always
        // goes with the material flag and EYE with its absence.
        build(by_fragment, [&](const Oda& data, const CtxEval& eval) {
            if (by_fragment)
                add_standard_specular_1_lobe<StandardForm::FRAGMENT>(*object, data, eval, sample->shader(), recursion,
                                                                     config, records[0]);
            else
                add_standard_specular_1_lobe<StandardForm::EYE>(*object, data, eval, sample->shader(), recursion,
                                                                config, records[0]);
        });
    }
    void run_configure(const bool& by_fragment)
    {
        // The same preparation as build(), but no form is passed: here the module has to pick it
        // from the material's flag.
        reset();
        if (by_fragment) material->set_flags(PbrMaterial::FLAG_FACING_FROM_FRAGMENT);
        run();
    }
    // By convention of the tests, 0 belongs to specular layer 1, 1 to specular layer 2 and 2 to
    // the transmission.
    StandardLobeRecord records[5];
};

// ---- Anisotropy ------------------------------------------------------------

struct AnisotropyCase {
    float a, r, rho;
    // Compared exactly, so the expected numbers are computed in float with the same operations as
    // the formula; a double or a reordered expression could differ in the last bit.
    float alpha_u, alpha_v;
};

TEST_F(StandardShadingTest, TheAnisotropicPairAndTangentFollowTheirFormulas)
{
    // For an anisotropy of 0.2 this is sqrt(|0.4 - 1|) = 0.7746, and the mix below gives 0.04 x
    // 0.2254 + 0.7746 = 0.7836. The middle value 0.5 would give 0, which is the isotropic case.
    const float s6 = std::sqrt(std::fabs(2.0f * 0.2f - 1.0f));
    const float mix6 = 0.04f * (1.0f - s6) + s6;
    const float s25 = std::sqrt(std::fabs(2.0f * 0.25f - 1.0f));
    // The roughness of 0.0004 is replaced by the floor 0.0025 in the mix: 0.0025 x 0.2929 + 0.7071
    // = 0.7078. The other direction keeps its 0.0004, so the floor applies to the mixed value
    // only.
    const float mix25 = 0.0025f * (1.0f - s25) + s25;
    // 0.2 and 0.8 lie equally far from the middle and share the same mix; which side of 0.5 they
    // are on decides which of the two directions receives it. The last three rows turn the tangent
    // and must leave the pair alone.
    const AnisotropyCase cases[] = {
        {0.2f, 0.04f, 0.0f, mix6, 0.04f},
        {0.8f, 0.04f, 0.0f, 0.04f, mix6},
        // The floor of the mix: max(0.0004, 0.0025).
        {0.25f, 0.0004f, 0.0f, mix25, 0.0004f},
        {0.2f, 0.04f, 1.5f, mix6, 0.04f},
        {0.2f, 0.04f, -0.5f, mix6, 0.04f},
        {0.2f, 0.04f, 2.5f, mix6, 0.04f},
    };
    const CtxEval eval(module, sample->ctx(), false);
    // The first derivative has length 2 so that a tangent that was not normalised would show.
    const Vec n(0, 0, 1), dpdu(2, 0, 0), dpdv(0, 1, 0);
    for (const AnisotropyCase& c : cases) {
        TextureOutput rotation;
        // The rotation arrives as a texture result, so the turn is put into the colour channels.
        rotation.m_color = RUzuzVec4<float>(c.rho, c.rho, c.rho, 1.0f);
        Vec t;
        // Neither formula can give -1, so an output that was never written fails the checks.
        float u = -1, v = -1;
        compute_standard_anisotropy(eval, sample->shader(), rotation, n, dpdu, dpdv, c.a, c.r, t, u, v);
        EXPECT_EQ(u, c.alpha_u) << c.a << " " << c.r;
        EXPECT_EQ(v, c.alpha_v) << c.a << " " << c.r;
        // dP/du normalised, turned by pi fmodf(rho, 2) about n.
        const double theta = c.rho == 0.0f ? 0.0 : double(3.1415927f * std::fmod(c.rho, 2.0f));
        // The rotation of a vector about a normal perpendicular to it, so the term along the
        // normal drops out.
        const Vec expected = Vec(1, 0, 0) * std::cos(theta) + n.cross(Vec(1, 0, 0)) * std::sin(theta);
        EXPECT_NEAR(t.x, expected.x, 1e-12) << c.rho;
        EXPECT_NEAR(t.y, expected.y, 1e-12) << c.rho;
        EXPECT_EQ(t.z, 0.0);
    }
    // The angles themselves: 1.5 pi, -0.5 pi, 0.5 pi.
    for (const float& rho : {1.5f, -0.5f, 2.5f}) {
        TextureOutput rotation;
        rotation.m_color = RUzuzVec4<float>(rho, rho, rho, 1.0f);
        Vec t;
        float u, v;
        compute_standard_anisotropy(eval, sample->shader(), rotation, n, dpdu, dpdv, 0.2f, 0.04f, t, u, v);
        // The three values are exact in float, so comparing them with == is reliable.
        const double want = rho == 1.5f ? 1.5 * M_PI : (rho == -0.5f ? -0.5 * M_PI : 0.5 * M_PI);
        // Sending the wanted angle through sine, cosine and atan2 brings it into the range of the
        // measured one: 1.5 pi becomes -0.5 pi. The tolerance allows for the float value of pi.
        EXPECT_NEAR(std::atan2(t.y, t.x), std::atan2(std::sin(want), std::cos(want)), 1e-6) << rho;
    }
}

TEST_F(StandardShadingTest, TheTangentOfATextureFrameFollowsItsU)
{
    struct Case {
        Vec a, b, tangent;
    } cases[] = {
        {Vec(2, 0, 0), Vec(0, 1, 0), Vec(1, 0, 0)},
        // u along -v of the surface.
        {Vec(0, 1, 0), Vec(-1, 0, 0), Vec(0, -1, 0)},
        // A degenerate frame gives no tangent.
        {Vec(0, 0, 0), Vec(0, 0, 0), Vec(0, 0, 0)},
    };
    const CtxEval eval(module, sample->ctx(), false);
    for (const Case& c : cases) {
        TextureOutput rotation;
        // With a frame present the tangent follows the texture's own u direction instead of dP/du
        // turned by the rotation.
        rotation.m_has_frame = true;
        rotation.m_duv_ds = c.a;
        rotation.m_duv_dt = c.b;
        Vec t;
        float u, v;
        compute_standard_anisotropy(eval, sample->shader(), rotation, Vec(0, 0, 1), Vec(1, 0, 0), Vec(0, 1, 0), 0.8f,
                                    0.1f, t, u, v);
        // Traced for the second case with A = (0, 1) and B = (-1, 0): the determinant is 0 x 0 - 1
        // x (-1) = 1, the pair (B.y, -A.y) is (0, -1), and so the tangent is minus dP/dv.
        EXPECT_EQ(t, c.tangent) << c.a.x << " " << c.b.x;
    }
    // The third determinant wins ties; (B.y, -A.y) / d_uv.
    EXPECT_EQ(compute_standard_uv_tangent(Vec(1, 0, 0), Vec(0, 1, 0), Vec(1, 0, 0), Vec(0, 1, 0)), Vec(1, 0, 0));
}

TEST_F(StandardShadingTest, AnIsotropicLayerKeepsTheFrameAndAnAnisotropicOneTakesThePair)
{
    attr("specular_1_strength").set_double(1.0);
    attr("specular_1_brdf").set_long(0);
    struct Case {
        // 0.5 is the neutral anisotropy. A roughness of 0 gives the smooth lobe even when the
        // anisotropy is not neutral, so it takes precedence.
        double anisotropy, roughness;
        const std::type_info* lobe;
        // Null for the smooth lobe, which has no microfacet distribution to compare.
        const std::type_info* distribution;
    } cases[] = {
        {0.5, 0.2, &typeid(PbrMicrofacetReflectTpl<0, 1>), &typeid(PbrGgx)},
        {0.2, 0.0, &typeid(PbrReflectTpl<1>), nullptr},
        {0.2, 0.2, &typeid(PbrMicrofacetReflectTpl<0, 1>), &typeid(PbrAnisotropicGgx)},
    };
    for (const Case& c : cases) {
        attr("specular_1_anisotropy").set_double(c.anisotropy);
        attr("specular_1_roughness").set_double(c.roughness);
        // The builder leaves the record's lobe null for a smooth layer. Without clearing, the
        // pointer from the rough case before would still be there and fail that check.
        records[0] = StandardLobeRecord();
        layer_1(false);
        ASSERT_EQ(material->get_bxdf_count(), 1u) << c.anisotropy;
        const PbrBxdf* lobe = material->get_bxdf(0);
        EXPECT_EQ(typeid(*lobe), *c.lobe) << c.anisotropy;
        const PbrSurface* surface = dynamic_cast<const PbrSurface*>(lobe);
        ASSERT_NE(surface, nullptr);
        // Holds in all three cases: with no rotation set, the anisotropic tangent also points
        // along dP/du.
        EXPECT_EQ(surface->get_tangent(), Vec(1, 0, 0)) << c.anisotropy;
        if (!c.distribution) {
            EXPECT_EQ(records[0].m_lobe, nullptr);
            continue;
        }
        const PbrMicrofacetDistribution* d =
            static_cast<const PbrMicrofacetReflectTpl<0, 1>*>(lobe)->get_distribution();
        EXPECT_EQ(typeid(*d), *c.distribution) << c.anisotropy;
        // The attribute is perceptual and the lobe gets its square: 0.2 becomes 0.04.
        const float r = 0.2f * 0.2f;
        if (const PbrAnisotropicGgx* a = dynamic_cast<const PbrAnisotropicGgx*>(d)) {
            const float s = std::sqrt(std::fabs(2.0f * 0.2f - 1.0f));
            // The same mix as in the formula test, 0.7836 along the tangent, with the plain 0.04
            // across it.
            EXPECT_DOUBLE_EQ(a->get_alpha_x(), double(r * (1.0f - s) + s));
            EXPECT_DOUBLE_EQ(a->get_alpha_y(), double(r));
        } else {
            EXPECT_DOUBLE_EQ(d->get_roughness(), double(r));
        }
        // Only a rough lobe is entered in the record.
        EXPECT_EQ(records[0].m_lobe, lobe);
    }
}

// ---- Fresnel terms, weights, orientation ---------------------------------------

TEST_F(StandardShadingTest, AConductorFromWhiteReflectivityIsBuiltFromTheHeldTints)
{
    attr("specular_1_strength").set_double(1.0);
    attr("specular_1_fresnel_mode").set_long(1);
    // A reflectivity of exactly 1 would make the usual conversion to a complex index divide by 1 -
    // sqrt(1) = 0, so the tint is held just below it.
    attr("specular_1_fresnel_reflectivity").set_vec3d(Vec(1, 1, 1));
    attr("specular_1_fresnel_edge_tint").set_vec3d(Vec(0.5, 1.0, 0.25));
    layer_1(false);
    const PbrFresnelConductor* conductor = dynamic_cast<const PbrFresnelConductor*>(records[0].m_fresnel);
    ASSERT_NE(conductor, nullptr);
    Vec n, k;
    // The limit is applied channel by channel to both tints: 1 becomes 0.999, while 0.5 and 0.25
    // pass unchanged. Both results are compared exactly, since the same function is expected to
    // have produced them.
    complex_ior_from_conductor_tints(Vec(0.999, 0.999, 0.999), Vec(0.5, 0.999, 0.25), n, k);
    EXPECT_EQ(conductor->get_n(), n);
    EXPECT_EQ(conductor->get_k(), k);
    EXPECT_FALSE(conductor->get_transmits());
    ASSERT_EQ(material->get_bxdf_count(), 1u);
    // Compared by address: the lobe and the record share one Fresnel object. With no layer above
    // it, layer 1 needs no combiner around its term.
    EXPECT_EQ(material->get_bxdf(0)->m_fresnel, conductor);
}

TEST_F(StandardShadingTest, TheLayerWeightsAndTheSecondLayersCombiner)
{
    struct Case {
        const char* what;
        Vec color_1;
        double strength_1;
        Vec color_2;
        double strength_2;
        // The weight is the largest channel of colour times strength: (0.2, 0.6, 0.4) x 0.5 gives
        // 0.3, and pure red at 0.5 gives 0.5. A luminance would make the red far weaker.
        double weight_1, weight_2;
        // How many layers the combiner of layer 2 holds above its own term: layer 1 counts only
        // when it is present.
        unsigned int combined;
    } cases[] = {
        {"a white layer 2 of strength 1 over nothing", Vec(1, 1, 1), 0.0, Vec(1, 1, 1), 1.0, 0.0, 1.0, 0},
        {"a red layer 2 of strength 0.5", Vec(1, 1, 1), 0.0, Vec(1, 0, 0), 0.5, 0.0, 0.5, 0},
        {"layer 1 by its tinted colour's largest channel", Vec(0.2, 0.6, 0.4), 0.5, Vec(1, 0, 0), 0.5, 0.3, 0.5, 1},
    };
    for (const Case& c : cases) {
        attr("specular_1_color").set_vec3d(c.color_1);
        attr("specular_1_strength").set_double(c.strength_1);
        attr("specular_2_color").set_vec3d(c.color_2);
        attr("specular_2_strength").set_double(c.strength_2);
        // Layer 2 reads the record of layer 1, so a leftover from the previous case would count as
        // a layer that is no longer there.
        records[0] = records[1] = StandardLobeRecord();
        // The order matters: layer 1 has to fill its record before layer 2 builds its combiner
        // from it.
        build(false, [&](const Oda& data, const CtxEval& eval) {
            add_standard_specular_1_lobe<StandardForm::EYE>(*object, data, eval, sample->shader(), recursion, config,
                                                            records[0]);
            add_standard_specular_2_lobe<StandardForm::EYE>(*object, data, eval, sample->shader(), recursion, config,
                                                            records[1], records[0]);
        });
        EXPECT_NEAR(records[0].m_layer_weight.x, c.weight_1, 1e-7) << c.what;
        // The weight is one number spread over the channels, so a coloured layer dims what lies
        // beneath it without tinting it.
        EXPECT_EQ(records[0].m_layer_weight.x, records[0].m_layer_weight.z) << c.what;
        EXPECT_EQ(records[1].m_layer_weight, Vec(c.weight_2, c.weight_2, c.weight_2)) << c.what;
        EXPECT_EQ(records[0].m_fresnel != nullptr, c.strength_1 > 0) << c.what;
        // Layer 2 is appended last, at index 0 or 1 depending on whether layer 1 made a lobe.
        const PbrBxdf* lobe_2 = material->get_bxdf(material->get_bxdf_count() - 1);
        const PbrFresnelCombiner* combiner = dynamic_cast<const PbrFresnelCombiner*>(lobe_2->m_fresnel);
        ASSERT_NE(combiner, nullptr) << c.what;
        // The record keeps the layer's own Fresnel term, not the combiner around it. The lobes
        // further down combine the records themselves and would otherwise count layer 1 twice.
        EXPECT_EQ(combiner->m_base, records[1].m_fresnel) << c.what;
        EXPECT_FALSE(combiner->m_layer_bounds);
        EXPECT_EQ(combiner->get_layer_count(), c.combined) << c.what;
        // Layer 2 was given no index, so this is the default of 1.5.
        EXPECT_EQ(dynamic_cast<const PbrFresnelDielectric*>(records[1].m_fresnel)->get_eta(), 1.5) << c.what;
    }
}

TEST_F(StandardShadingTest, TheIndexOfRefractionByFormSideAndRay)
{
    attr("specular_1_strength").set_double(1.0);
    attr("specular_1_index_of_refraction").set_double(1.5);
    struct Case {
        const char* what;
        bool by_fragment, facing, shadow;
        double eta;
    } cases[] = {
        {"eye form", false, true, false, 1.5},
        {"fragment form, fragment facing", true, true, false, 1.5},
        {"fragment form, fragment not facing, camera ray", true, false, false, 1.0 / 1.5},
        {"fragment form, fragment not facing, shadow ray", true, false, true, 1.5},
    };
    // The steps of build() are written out here because the ray type has to change between the
    // reset and the evaluation.
    for (const Case& c : cases) {
        set_facing(c.facing);
        records[0] = StandardLobeRecord();
        reset();
        if (c.shadow) ray.set_type(RUzuzRay::TYPE_SHADOW);
        // Set in both forms, with 0 for the eye form, so the flag always agrees with the builder
        // chosen below.
        material->set_flags(c.by_fragment ? PbrMaterial::FLAG_FACING_FROM_FRAGMENT : 0);
        const CtxEval eval(module, sample->ctx(), false);
        if (c.by_fragment)
            add_standard_specular_1_lobe<StandardForm::FRAGMENT>(*object, oda(), eval, sample->shader(), recursion,
                                                                 config, records[0]);
        else
            add_standard_specular_1_lobe<StandardForm::EYE>(*object, oda(), eval, sample->shader(), recursion, config,
                                                            records[0]);
        // The index is inverted, 1 / 1.5 = 0.667, only when a camera ray meets a fragment that is
        // not facing it. A shadow ray keeps 1.5 on either side.
        EXPECT_DOUBLE_EQ(records[0].m_relative_ior, c.eta) << c.what;
        const PbrFresnelDielectric* d = dynamic_cast<const PbrFresnelDielectric*>(records[0].m_fresnel);
        ASSERT_NE(d, nullptr) << c.what;
        EXPECT_DOUBLE_EQ(d->get_eta(), c.eta) << c.what;
    }
}

TEST_F(StandardShadingTest, ARoughnessThatIsNotANumberGivesTheSmoothLobe)
{
    attr("specular_1_strength").set_double(1.0);
    // The attribute refuses NaN: a texture gives it.
    OfObject* nan_texture = app.get_factory().add_object("nan", "KitTexture");
    ASSERT_NE(nan_texture, nullptr);
    const float fnan = std::nanf("");
    // All three colour channels are made not a number, so the roughness is bad whichever way the
    // attribute reduces the colour to a scalar.
    get_kit_texture(*nan_texture)->m_color = RUzuzVec4<float>(fnan, fnan, fnan, 1.0f);
    for (const double& bad : {std::nan(""), HUGE_VAL}) {
        if (std::isnan(bad)) {
            attr("specular_1_roughness").set_texture(nan_texture, nullptr);
        } else {
            // The texture of the case before has to come off, or it would go on supplying the
            // value instead of the number set next.
            attr("specular_1_roughness").set_texture(nullptr, nullptr);
            attr("specular_1_roughness").set_double(bad);
        }
        records[0] = StandardLobeRecord();
        layer_1(false);
        ASSERT_EQ(material->get_bxdf_count(), 1u) << bad;
        EXPECT_EQ(typeid(*material->get_bxdf(0)), typeid(PbrReflectTpl<1>)) << bad;
        // The record holds the repaired value as well, so a transmission linked to this layer does
        // not pick up the bad one.
        EXPECT_EQ(records[0].m_roughness, 0.0f) << bad;
    }
}

TEST_F(StandardShadingTest, AnUnknownModelLogsPerSampleAndGetsGgxWithoutTables)
{
    // The capture has to exist before the first run, whose messages are counted below.
    CoreLogCapture log(0);
    attr("specular_1_strength").set_double(1.0);
    attr("specular_2_strength").set_double(1.0);
    // One value past the known models and one before them, on different layers so that their
    // messages can be told apart.
    attr("specular_1_brdf").set_long(5);
    attr("specular_2_brdf").set_long(-1);
    // Turned on so that the missing normalisation below is due to the unknown model and not to a
    // strength of zero.
    module->set_energy_normalisation_strength(1.0);
    for (int i = 0; i < 2; ++i) run_configure(false);
    const std::vector<CoreString> texts = log.get_texts(0);
    // Two layers in two runs give four messages, so repeats are not suppressed. This is asserted
    // because the checks below index into the list.
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], CoreString("Invalid brdf mode in the specular 1 category of the standard material."));
    EXPECT_EQ(texts[1], CoreString("Invalid brdf mode in the specular 2 category of the standard material."));
    EXPECT_EQ(texts[2], texts[0]);
    ASSERT_EQ(material->get_bxdf_count(), 2u);
    for (unsigned int i = 0; i < 2; ++i) {
        const auto* lobe = dynamic_cast<const PbrMicrofacetReflectTpl<0, 1>*>(material->get_bxdf(i));
        ASSERT_NE(lobe, nullptr) << i;
        ASSERT_NE(lobe->get_distribution(), nullptr) << i;
        // The fallback still reflects with the distribution of a known model, so a bad value does
        // not make the layer vanish.
        EXPECT_EQ(typeid(*lobe->get_distribution()), typeid(PbrGgx)) << i;
        EXPECT_EQ(lobe->m_normalisation, nullptr) << i;
    }
}

// ---- Transmission --------------------------------------------------------------

TEST_F(StandardShadingTest, SmoothAndRoughTransmissionWithoutSpecularLayers)
{
    attr("transmission_strength").set_double(1.0);
    attr("transmission_link_to_specular").set_bool(false);
    attr("transmission_index_of_refraction").set_double(1.5);
    // The same setup on both sides of the smooth limit; the branches show that smooth and rough
    // transmission differ in lobe, Fresnel term and record.
    for (const double& roughness : {0.0, 0.3}) {
        attr("transmission_roughness").set_double(roughness);
        records[2] = StandardLobeRecord();
        build(false, [&](const Oda& data, const CtxEval& eval) {
            // The builder receives the transmission colour from its caller. Records 0 and 1 are
            // passed untouched, which stands for two absent specular layers.
            add_standard_transmission_lobe<StandardForm::EYE>(*object, data, VecF(1, 1, 1), eval, sample->shader(),
                                                              recursion, config, records[0], records[1], records[2]);
        });
        ASSERT_EQ(material->get_bxdf_count(), 1u);
        const PbrBxdf* lobe = material->get_bxdf(0);
        if (roughness == 0.0) {
            EXPECT_EQ(typeid(*lobe), typeid(PbrRefractTpl<1>));
            // With no layer above and no rough lobe to normalise, the smooth refraction carries no
            // Fresnel term at all.
            EXPECT_EQ(lobe->m_fresnel, nullptr);
            EXPECT_EQ(records[2].m_lobe, nullptr);
            continue;
        }
        ASSERT_EQ(typeid(*lobe), typeid(PbrMicrofacetRefractTpl<0>));
        const PbrFresnelCombiner* combiner = dynamic_cast<const PbrFresnelCombiner*>(lobe->m_fresnel);
        ASSERT_NE(combiner, nullptr);
        // The rough lobe carries a combiner even when there is nothing to combine, so callers can
        // rely on finding one.
        EXPECT_EQ(combiner->get_layer_count(), 0u);
        const auto* rough = static_cast<const PbrMicrofacetRefractTpl<0>*>(lobe);
        EXPECT_EQ(typeid(*rough->get_distribution()), typeid(PbrBeckmann));
        // The square of the attribute again: 0.3 gives 0.09.
        EXPECT_DOUBLE_EQ(rough->get_distribution()->get_roughness(), double(0.3f * 0.3f));
        // The table is chosen by the index of refraction and remembered in the record next to the
        // lobe, so that the normalisation can be attached later.
        EXPECT_EQ(records[2].m_albedo_lut, PbrBuiltinLutHelpers::get_refract_beckmann_lut(1.5));
        EXPECT_EQ(records[2].m_lobe, lobe);
    }
}

TEST_F(StandardShadingTest, ABackFacingSampleInTheEyeFormRefractsFromTheFront)
{
    set_facing(false);
    attr("transmission_strength").set_double(1.0);
    attr("transmission_link_to_specular").set_bool(false);
    attr("transmittance_density").set_double(3.0);
    // One channel within [0, 1], one above and one below, so that both ends of the clamp show in
    // the last part.
    attr("transmittance_color").set_vec3d(Vec(0.5, 2.0, -1.0));
    // Both forms see the same back sample. The eye form turns normals and origin over, while the
    // fragment form keeps the fragment's own orientation.
    for (const bool& by_fragment : {false, true}) {
        records[2] = StandardLobeRecord();
        build(by_fragment, [&](const Oda& data, const CtxEval& eval) {
            if (by_fragment)
                add_standard_transmission_lobe<StandardForm::FRAGMENT>(*object, data, VecF(1, 1, 1), eval,
                                                                       sample->shader(), recursion, config,
                                                                       records[0], records[1], records[2]);
            else
                add_standard_transmission_lobe<StandardForm::EYE>(*object, data, VecF(1, 1, 1), eval,
                                                                  sample->shader(), recursion, config, records[0],
                                                                  records[1], records[2]);
        });
        ASSERT_EQ(material->get_bxdf_count(), 1u);
        const PbrRefractTpl<1>* lobe = dynamic_cast<const PbrRefractTpl<1>*>(material->get_bxdf(0));
        ASSERT_NE(lobe, nullptr);
        const CtxSample& s = sample->shader().m_fragment->get_shading_sample(sample->ctx());
        // The shading normal, the record's normal and the geometric normal have to flip together,
        // and the origin changes sides with them. A mix would start the refracted ray on the wrong
        // side of the surface.
        const Vec n = by_fragment ? Vec(0, 0, 1) : Vec(0, 0, -1);
        EXPECT_EQ(lobe->get_normal(), n) << by_fragment;
        EXPECT_EQ(records[2].m_normal, n) << by_fragment;
        EXPECT_EQ(lobe->get_geometric_normal(), by_fragment ? s.get_geometric_normal() : -s.get_geometric_normal());
        EXPECT_EQ(lobe->get_origin(),
                  by_fragment ? s.get_eye_back_geometric_position() : s.get_eye_front_geometric_position());
        // Not facing its fragment: no medium.
        EXPECT_EQ(lobe->get_extra_b(), VecF(1, 1, 1));
        EXPECT_EQ(lobe->get_extra_c(), 0.0f);
        // Both forms agree on the index: the sample does not face its fragment, so the ray leaves
        // the material and sees 1 / 1.5.
        EXPECT_DOUBLE_EQ(lobe->get_ior(), 1.0 / 1.5);
    }
    // Facing its fragment: the medium, each channel held to [0, 1].
    set_facing(true);
    build(false, [&](const Oda& data, const CtxEval& eval) {
        add_standard_transmission_lobe<StandardForm::EYE>(*object, data, VecF(1, 1, 1), eval, sample->shader(),
                                                          recursion, config, records[0], records[1], records[2]);
    });
    ASSERT_EQ(material->get_bxdf_count(), 1u);
    // Channel by channel: 0.5 stays, 2 is cut to 1 and -1 is raised to 0. The density of 3 below
    // is passed on unchanged.
    EXPECT_EQ(material->get_bxdf(0)->get_extra_b(), VecF(0.5f, 1.0f, 0.0f));
    EXPECT_EQ(material->get_bxdf(0)->get_extra_c(), 3.0f);
}

TEST_F(StandardShadingTest, ALinkedTransmissionTakesTheLayersRecord)
{
    attr("transmission_strength").set_double(1.0);
    attr("transmission_link_to_specular").set_bool(true);
    attr("transmission_linked_to").set_long(0);
    attr("specular_1_roughness").set_double(0.6);
    attr("specular_1_index_of_refraction").set_double(1.4);
    struct Case {
        const char* what;
        double strength_1;
        double roughness, eta;
    } cases[] = {
        // Over a black layer: its raw roughness (not squared) and raw eta.
        {"black layer 1", 0.0, 0.6, 1.4},
        {"present layer 1", 1.0, 0.6 * 0.6, 1.4},
    };
    for (const Case& c : cases) {
        attr("specular_1_strength").set_double(c.strength_1);
        // The link reads the record of the layer it points to, so what the other case left there
        // must not survive.
        for (StandardLobeRecord& r : records) r = StandardLobeRecord();
        build(false, [&](const Oda& data, const CtxEval& eval) {
            // Layer 1 runs even when it is black. It adds no lobe then, but it still enters its
            // raw inputs in the record, and the transmission takes them from there.
            add_standard_specular_1_lobe<StandardForm::EYE>(*object, data, eval, sample->shader(), recursion, config,
                                                            records[0]);
            add_standard_transmission_lobe<StandardForm::EYE>(*object, data, VecF(1, 1, 1), eval, sample->shader(),
                                                              recursion, config, records[0], records[1], records[2]);
        });
        // The refraction is the last lobe: at index 0 over the black layer and at index 1 over the
        // present one.
        const auto* lobe = dynamic_cast<const PbrMicrofacetRefractTpl<0>*>(material->get_bxdf(material->get_bxdf_count() - 1));
        ASSERT_NE(lobe, nullptr) << c.what;
        // A present layer hands over its squared roughness, 0.6 x 0.6 = 0.36; a black one never
        // got as far as squaring and hands over 0.6.
        EXPECT_NEAR(lobe->get_distribution()->get_roughness(), c.roughness, 1e-6) << c.what;
        EXPECT_NEAR(lobe->get_ior(), c.eta, 1e-6) << c.what;
        // The link supplies roughness and index only. Whether the layer also attenuates the
        // transmission depends on its being present.
        EXPECT_EQ(dynamic_cast<const PbrFresnelCombiner*>(lobe->m_fresnel)->get_layer_count(),
                  c.strength_1 > 0 ? 1u : 0u)
            << c.what;
    }
}

TEST_F(StandardShadingTest, AnIndexThatIsNotPositiveMakesNoRefractionButKeepsTheOpacity)
{
    attr("transmission_strength").set_double(1.0);
    attr("transmission_link_to_specular").set_bool(true);
    // Linked to a black layer whose raw index is 0 (a texture at 0), or
    // not a number.
    for (const double& eta : {0.0, -1.0, std::nan("")}) {
        attr("specular_1_index_of_refraction").set_double(eta);
        for (StandardLobeRecord& r : records) r = StandardLobeRecord();
        build(false, [&](const Oda& data, const CtxEval& eval) {
            add_standard_specular_1_lobe<StandardForm::EYE>(*object, data, eval, sample->shader(), recursion, config,
                                                            records[0]);
            add_standard_transmission_lobe<StandardForm::EYE>(*object, data, VecF(0.5, 0.5, 0.5), eval,
                                                              sample->shader(), recursion, config, records[0],
                                                              records[1], records[2]);
        });
        // The black layer adds no lobe either, so the material stays empty.
        EXPECT_EQ(material->get_bxdf_count(), 0u) << eta;
        // 1 - 0.5 for each channel, as if the refraction had been built. What the surface lets
        // through stays accounted for even when no direction can be refracted.
        EXPECT_TRUE(near(config.m_transmission_opacity, VecF(0.5f, 0.5f, 0.5f))) << eta;
        EXPECT_EQ(records[2].m_lobe, nullptr);
    }
}

// ---- Emission ------------------------------------------------------------------

TEST_F(StandardShadingTest, EmissionDropsNegativeChannelsAndPassesUnderTheLayers)
{
    // The negative channel must come out as 0 and not as light taken away; the value above 1
    // passes, since emission has no upper bound here.
    attr("emission_color").set_vec3d(Vec(-1, 2, 0.5));
    attr("emission_strength").set_double(1.0);
    build(false, [&](const Oda& data, const CtxEval& eval) {
        // The records are still empty, so nothing attenates the emission and the colour arrives in
        // full.
        add_standard_emission(data, eval, sample->shader(), config, records[0], records[1]);
    });
    EXPECT_TRUE(near(material->get_emission(), VecF(0, 2, 0.5)));
    ASSERT_EQ(material->get_bxdf_count(), 1u);
    EXPECT_EQ(typeid(*material->get_bxdf(0)), typeid(PbrEmitter));
    // Under a dielectric layer of weight 1 seen head on: 1 - 0.04.
    PbrFresnelDielectric dielectric;
    // The record holds a plain pointer, so the term has to outlive the second build; here it lives
    // until the end of the test.
    records[0].m_fresnel = &dielectric;
    records[0].m_normal = Vec(0, 0, 1);
    records[0].m_layer_weight = Vec(1, 1, 1);
    records[0].m_relative_ior = 1.5;
    build(false, [&](const Oda& data, const CtxEval& eval) {
        add_standard_emission(data, eval, sample->shader(), config, records[0], records[1]);
    });
    // An index of 1.5 reflects ((1.5 - 1) / (1.5 + 1))^2 = 0.04 head on. The layer lets the other
    // 0.96 through, which leaves 1.92 of the 2.
    EXPECT_NEAR(material->get_emission().y, 2.0 * 0.96, 1e-6);
}

// ---- The lobe stack of configure ----------------------------------------------------

struct StackCase {
    // Four independent switches, giving sixteen combinations. The expected stack is derived from
    // them in the loop and not listed case by case.
    bool by_fragment, facing, link, normalised;
};

TEST_F(StandardShadingTest, TheLobeStackByOrientationLinkAndNormalisation)
{
    const std::type_info* ggx = &typeid(PbrMicrofacetReflectTpl<0, 1>);
    const std::type_info* ward = &typeid(PbrWard);
    const std::type_info* front = &typeid(PbrOrenNayar<0, 1>);
    const std::type_info* back = &typeid(PbrOrenNayar<0, 0>);
    const std::type_info* refract = &typeid(PbrMicrofacetRefractTpl<0>);
    attr("specular_1_strength").set_double(1.0);
    attr("specular_1_roughness").set_double(0.5);
    attr("specular_2_strength").set_double(0.5);
    attr("specular_2_roughness").set_double(0.5);
    attr("specular_2_brdf").set_long(1);
    // The strongest channel adds up to 0.5 + 0.2 + 0.25 = 0.95 over front, back and transmission.
    // That stays below 1, so the energy balance does not rescale the colours compared below;
    // raising one of them can change that.
    attr("diffuse_front_color").set_vec3d(Vec(0.5, 0.4, 0.3));
    attr("diffuse_front_strength").set_double(1.0);
    attr("diffuse_back_strength").set_double(0.2);
    attr("transmission_strength").set_double(0.25);
    attr("transmission_roughness").set_double(0.4);
    attr("diffuse_roughness").set_double(0.5);
    std::vector<StackCase> cases;
    for (const bool& m : {true, false})
        for (const bool& facing : {true, false})
            for (const bool& link : {false, true})
                for (const bool& normalised : {false, true}) cases.push_back({m, facing, link, normalised});
    for (const StackCase& c : cases) {
        const std::string what = std::string(c.by_fragment ? "M" : "no M") + (c.facing ? ", facing" : ", not facing") +
                                 (c.link ? ", linked" : "") + (c.normalised ? ", normalised" : "");
        attr("transmission_link_to_specular").set_bool(c.link);
        module->set_energy_normalisation_strength(c.normalised ? 1.0 : 0.0);
        set_facing(c.facing);
        run_configure(c.by_fragment);
        std::vector<const std::type_info*> types;
        // A back sample in the eye form gets no specular layers, while the fragment form keeps
        // them on either side. The diffuse lobes depend on the facing alone and the refraction is
        // always built, so the stack has five, three or one lobe.
        const bool layers = c.by_fragment || c.facing;
        if (layers) types = {ggx, ward};
        // The order of the list is the order in which the lobes are appended: specular layers,
        // diffuse front and back, refraction. The fixed indices used further down rely on it.
        if (c.facing) types.insert(types.end(), {front, back});
        types.push_back(refract);
        // Asserted, because the loop below reads the material at each expected index.
        ASSERT_EQ(material->get_bxdf_count(), types.size()) << what;
        const Vec wo = -ray.get_direction();
        for (unsigned int i = 0; i < types.size(); ++i) {
            const PbrBxdf* lobe = material->get_bxdf(i);
            EXPECT_EQ(typeid(*lobe), *types[i]) << what << " " << i;
            // The attenuation by the layers sits in the Fresnel terms and colours, not in the lobe
            // weights, which stay at 1.
            EXPECT_EQ(material->get_bxdf_weight(i), 1.0f) << what << " " << i;
            // The switch covers the stack as a whole: each lobe built has a normalisation when the
            // strength is 1, and none has one when it is 0.
            EXPECT_EQ(lobe->m_normalisation != nullptr, c.normalised) << what << " " << i;
        }
        EXPECT_EQ(config.m_opacity, VecF(1, 1, 1)) << what;
        // Head on through both layers of index 1.5: T x (1 - 0.04) x (1 - 0.04 x 0.5).
        const PbrBxdf* t = material->get_bxdf(types.size() - 1);
        // The colour is the plain 0.25 even under two layers; their share is taken by the combiner
        // and, for the opacity, by the factor below.
        EXPECT_TRUE(near(t->get_color(), VecF(0.25f, 0.25f, 0.25f))) << what;
        const PbrFresnelCombiner* over_t = dynamic_cast<const PbrFresnelCombiner*>(t->m_fresnel);
        ASSERT_NE(over_t, nullptr) << what;
        EXPECT_EQ(over_t->get_layer_count(), layers ? 2u : 0u) << what;
        if (layers) {
            // Layer 2 counts half because of its strength: 0.96 x 0.98 = 0.9408, and the opacity
            // is 1 - 0.25 x 0.9408 = 0.7648. The factors are rounded to float before they are
            // multiplied.
            const float f = float(1.0 - 0.04 * 1.0) * float(1.0 - 0.04 * 0.5);
            EXPECT_NEAR(config.m_transmission_opacity.x, 1.0f - 0.25f * f, 1e-6) << what;
        } else {
            // Without layers the full 0.25 passes, leaving 0.75.
            EXPECT_NEAR(config.m_transmission_opacity.x, 0.75f, 1e-6) << what;
        }
        // Roughness of the refraction: its own squared, or layer 1's
        // (squared, floored, clamped) when linked.
        const auto* refraction = static_cast<const PbrMicrofacetRefractTpl<0>*>(t);
        // 0.5 squared when linked and 0.4 squared otherwise. The linked value holds even in the
        // cases where layer 1 built no lobe.
        EXPECT_NEAR(refraction->get_distribution()->get_roughness(), c.link ? 0.25 : 0.16, 1e-6) << what;
        // The refraction follows the facing in both forms: 1.5 on the way in and 1 / 1.5 on the
        // way out.
        EXPECT_NEAR(refraction->get_ior(), c.facing ? 1.5 : 1.0 / 1.5, 1e-6) << what;
        if (layers) {
            const PbrBxdf* l1 = material->get_bxdf(0);
            const PbrBxdf* l2 = material->get_bxdf(1);
            EXPECT_TRUE(near(l1->get_color(), VecF(1, 1, 1))) << what;
            EXPECT_TRUE(near(l2->get_color(), VecF(0.5f, 0.5f, 0.5f))) << what;
            EXPECT_NE(dynamic_cast<const PbrFresnelDielectric*>(l1->m_fresnel), nullptr) << what;
            // Only layer 1 lies above layer 2. The lobes beneath both layers count two.
            EXPECT_EQ(dynamic_cast<const PbrFresnelCombiner*>(l2->m_fresnel)->get_layer_count(), 1u) << what;
            if (c.normalised) {
                const double cos = wo.dot(Vec(0, 0, 1));
                // The squared roughness of both layers; the tables are indexed by it and not by
                // the attribute's 0.5.
                const double r = 0.25;
                const PbrEnergyNormalisation* n1 = l1->m_normalisation;
                EXPECT_EQ(typeid(*n1), typeid(PbrBrdfNormalisation)) << what;
                // The first table is read by angle and roughness, the second by roughness alone.
                // Layer 1 uses tables 0 and 3 for its model, layer 2 uses 1 and 4.
                EXPECT_EQ(n1->get_albedo(), PbrBuiltinLutHelpers::get_lut(0)->get_albedo(cos, r, 0, 0)) << what;
                EXPECT_EQ(n1->get_second_albedo(), PbrBuiltinLutHelpers::get_lut(3)->get_albedo(r, 0, 0, 0)) << what;
                EXPECT_EQ(l2->m_normalisation->get_albedo(), PbrBuiltinLutHelpers::get_lut(1)->get_albedo(cos, r, 0, 0))
                    << what;
                EXPECT_EQ(l2->m_normalisation->get_second_albedo(),
                          PbrBuiltinLutHelpers::get_lut(4)->get_albedo(r, 0, 0, 0))
                    << what;
                EXPECT_EQ(n1->m_strength, 1.0);
            }
        }
        if (c.facing) {
            const PbrBxdf* f = material->get_bxdf(2);
            const PbrBxdf* b = material->get_bxdf(3);
            EXPECT_TRUE(near(f->get_color(), VecF(0.5f, 0.4f, 0.3f))) << what;
            EXPECT_TRUE(near(b->get_color(), VecF(0.2f, 0.2f, 0.2f))) << what;
            // Diffuse light passes under both specular layers, so each of them takes its share.
            EXPECT_EQ(dynamic_cast<const PbrFresnelCombiner*>(f->m_fresnel)->get_layer_count(), 2u) << what;
            if (c.normalised) {
                EXPECT_EQ(typeid(*f->m_normalisation), typeid(PbrBtdfNormalisation)) << what;
                EXPECT_EQ(f->m_normalisation->get_albedo(),
                          PbrBuiltinLutHelpers::get_lut(12)->get_albedo(wo.z, 0.25, 0, 0))
                    << what;
                // A transmitting normalisation has no second table; 1 leaves the product
                // unchanged.
                EXPECT_EQ(f->m_normalisation->get_second_albedo(), Vec(1, 1, 1)) << what;
            }
        }
        if (c.normalised) {
            EXPECT_EQ(typeid(*t->m_normalisation), typeid(PbrBtdfNormalisation)) << what;
            // The index both selects the table and is one of its arguments, so it is read back
            // from the lobe, inverted or not as the facing requires.
            const double eta = refraction->get_ior();
            // The lobe's own normal is used because the eye form turns it over on a back sample; a
            // fixed (0, 0, 1) would give the cosine the wrong sign there.
            const Vec n = refraction->get_normal();
            EXPECT_EQ(t->m_normalisation->get_albedo(),
                      PbrBuiltinLutHelpers::get_refract_beckmann_lut(eta)->get_albedo(n.dot(wo), refraction->get_distribution()->get_roughness(), eta, 0))
                << what;
        }
    }
}

TEST_F(StandardShadingTest, TheThreeModelsTakeTheirTablesAndASmoothLayerNone)
{
    attr("specular_1_strength").set_double(1.0);
    attr("specular_1_roughness").set_double(0.5);
    module->set_energy_normalisation_strength(0.5);
    struct Case {
        int brdf;
        double roughness;
        // For each model the second table lies three after the first.
        int lut, second;  // -1: no normalisation
    } cases[] = {{0, 0.5, 0, 3}, {1, 0.5, 1, 4}, {2, 0.5, 2, 5}, {0, 0.0, -1, -1}};
    for (const Case& c : cases) {
        attr("specular_1_brdf").set_long(c.brdf);
        attr("specular_1_roughness").set_double(c.roughness);
        // Configured anew for each case, since a normalisation is attached while the stack is
        // built and not when the attribute changes.
        run_configure(false);
        ASSERT_EQ(material->get_bxdf_count(), 1u) << c.brdf;
        const PbrEnergyNormalisation* n = material->get_bxdf(0)->m_normalisation;
        if (c.lut < 0) {
            // A smooth layer loses no energy between microfacets, so there is nothing to restore
            // although the strength is on.
            EXPECT_EQ(n, nullptr);
            continue;
        }
        ASSERT_NE(n, nullptr) << c.brdf;
        // The module's strength is handed on as it is. The albedos do not depend on it and equal
        // the plain table values.
        EXPECT_EQ(n->m_strength, 0.5);
        // Seen head on, so the cosine is 1; the roughness is 0.5 squared.
        EXPECT_EQ(n->get_albedo(), PbrBuiltinLutHelpers::get_lut(c.lut)->get_albedo(1.0, 0.25, 0, 0)) << c.brdf;
        EXPECT_EQ(n->get_second_albedo(), PbrBuiltinLutHelpers::get_lut(c.second)->get_albedo(0.25, 0, 0, 0))
            << c.brdf;
    }
}

TEST_F(StandardShadingTest, TheColoursAreBalancedWhenTheyExceedOne)
{
    attr("diffuse_front_color").set_vec3d(Vec(0.8, 0.4, 0.2));
    attr("diffuse_front_strength").set_double(1.0);
    attr("diffuse_back_color").set_vec3d(Vec(0.5, 0.5, 0.1));
    attr("diffuse_back_strength").set_double(1.0);
    attr("transmission_color").set_vec3d(Vec(0.7, 0.1, 0.1));
    attr("transmission_strength").set_double(1.0);
    attr("transmission_link_to_specular").set_bool(false);
    struct Case {
        Vec front, back, transmission;
        // The first row adds up to 0.8 + 0.5 + 0.7 = 2 in red, so everything is scaled by 1 / 2.
        // The second reaches exactly 1 in red and stays as it is.
        float scale;
    } cases[] = {
        {Vec(0.8, 0.4, 0.2), Vec(0.5, 0.5, 0.1), Vec(0.7, 0.1, 0.1), 0.5f},
        {Vec(0.5, 0.4, 0.2), Vec(0.3, 0.3, 0.1), Vec(0.2, 0.1, 0.1), 1.0f},
    };
    for (const Case& c : cases) {
        attr("diffuse_front_color").set_vec3d(c.front);
        attr("diffuse_back_color").set_vec3d(c.back);
        attr("transmission_color").set_vec3d(c.transmission);
        run_configure(false);
        ASSERT_EQ(material->get_bxdf_count(), 3u);
        // One factor, taken from the fullest channel, applies to all channels of all three lobes.
        // Scaling the channels separately would shift the hues.
        auto scaled = [&](const Vec& v) {
            const VecF f(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
            return c.scale == 1.0f ? f : f * c.scale;
        };
        EXPECT_TRUE(near(material->get_bxdf(0)->get_color(), scaled(c.front))) << c.scale;
        EXPECT_TRUE(near(material->get_bxdf(1)->get_color(), scaled(c.back))) << c.scale;
        EXPECT_TRUE(near(material->get_bxdf(2)->get_color(), scaled(c.transmission))) << c.scale;
    }
}

TEST_F(StandardShadingTest, ABackSampleWithoutMTakesTheLinkedLayersInputs)
{
    // In the eye form a back sample builds no specular layer, so the link cannot rely on a lobe;
    // roughness and index must still come from layer 2's attributes.
    set_facing(false);
    attr("transmission_strength").set_double(1.0);
    attr("transmission_link_to_specular").set_bool(true);
    attr("transmission_linked_to").set_long(1);
    // Deliberately above 1: the square is 2.25 and has to be clamped before it reaches the
    // distribution.
    attr("specular_2_roughness").set_double(1.5);
    attr("specular_2_index_of_refraction").set_double(1.25);
    for (const bool& shadow : {false, true}) {
        reset();
        // Changed after the reset and before the run, so that configure sees a shadow ray.
        if (shadow) ray.set_type(RUzuzRay::TYPE_SHADOW);
        run();
        ASSERT_EQ(material->get_bxdf_count(), 1u) << shadow;
        const auto* lobe = dynamic_cast<const PbrMicrofacetRefractTpl<0>*>(material->get_bxdf(0));
        ASSERT_NE(lobe, nullptr);
        // 1.5 squared, clamped to 1 (the distribution's own bound below it).
        EXPECT_NEAR(lobe->get_distribution()->get_roughness(), 0.99999999, 1e-12);
        // A camera ray on its way out gets 1 / 1.25 = 0.8, while a shadow ray keeps 1.25.
        EXPECT_DOUBLE_EQ(lobe->get_ior(), shadow ? double(1.25f) : 1.0 / double(1.25f));
    }
}

TEST_F(StandardShadingTest, AllLayersConfigureWithoutHeapAllocations)
{
    // The inputs are chosen to reach many paths at once: a textured rotation and normal, two
    // specular models, both Fresnel modes, scattering, a rough refraction and emission.
    OfObject* texture = app.get_factory().add_object("tex", "KitTexture");
    attr("specular_1_strength").set_double(1.0);
    attr("specular_1_anisotropy").set_double(0.2);
    attr("specular_1_anisotropy_rotation").set_texture(texture, nullptr);
    attr("specular_2_strength").set_double(0.5);
    attr("specular_2_brdf").set_long(2);
    attr("specular_2_fresnel_mode").set_long(1);
    attr("specular_2_normal_input").set_double(0.5);
    attr("specular_2_normal_input").set_texture(texture, nullptr);
    attr("diffuse_front_strength").set_double(0.5);
    attr("diffuse_back_strength").set_double(0.2);
    attr("diffuse_sss_mix").set_double(0.5);
    // A second weight above zero brings in a second scatter lobe.
    attr("diffuse_sss_weight_2").set_double(0.5);
    attr("transmission_strength").set_double(0.3);
    attr("transmission_roughness").set_double(0.2);
    attr("transmission_link_to_specular").set_bool(false);
    attr("emission_color").set_vec3d(Vec(1, 1, 1));
    attr("emission_strength").set_double(1.0);
    // On, so that attaching the normalisations is part of the measured run.
    module->set_energy_normalisation_strength(1.0);
    reset();
    run();  // warms the scratchpad and the material's lists
    const unsigned int lobes = material->get_bxdf_count();
    EXPECT_EQ(lobes, 8u);  // two specular, front, back, two scatter, refraction, emitter
    for (int i = 0; i < 3; ++i) {
        // The material and the scratchpad are emptied by hand instead of through reset(), so they
        // keep the storage that the first run made them acquire.
        material->clear();
        sample->shader().m_scratchpad->reset();
        config.m_material = material.get();
        // Read right before the run, so that the preparations above are not counted.
        const uint64_t before = heap_allocation_count().load();
        run();
        EXPECT_EQ(heap_allocation_count().load(), before) << i;
        // Guards the measurement: a run that built fewer lobes could avoid allocating for the
        // wrong reason.
        EXPECT_EQ(material->get_bxdf_count(), lobes);
    }
}

} // namespace
