/*
 * Checks the material that gathers weighted lobes for one shading sample, together with the
 * companions a lobe can carry. A material goes through a cycle of clear, adding lobes and layers,
 * then finalize, which settles the weights; the tests follow that cycle and also repeat it to see
 * that it stops allocating. The remaining tests cover the defaults of a material's configuration,
 * the energy normalisations and the thin film's colour, with expected values that can be worked
 * out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qd_base/testing/allocation/core_allocation_counter.h"
#include "qd_pbr_core/pbr_absorption.h"
#include "qd_pbr_core/pbr_bxdf.h"
#include "qd_pbr_core/pbr_material.h"
#include "qd_pbr_core/pbr_normalisation.h"

namespace {

// The least that makes a lobe concrete. Neither operation gives a result, because the material
// tests need just addresses to tell lobes apart.
class PlainLobe : public PbrBxdf {
public:
    bool raw_sample(const RUzuzVec3<double>&, const CoreBasicArray<float>&, const PbrScatter*, PbrSample&) const override
    {
        return false;
    }
    bool raw_evaluate(const RUzuzVec3<double>&, const PbrSample&, const PbrScatter*, PbrEval&) const override
    {
        return false;
    }
};

TEST(PbrMaterial, KeepsLobesInOrderUntilClear)
{
    PlainLobe a, b;
    PbrMaterial material;
    EXPECT_EQ(material.get_opacity(), RUzuzVec3<float>(1.0f, 1.0f, 1.0f));
    material.add_bxdf(&a, 0.25f);
    // A null lobe is dropped together with its weight, so b gets index 1 and the count is 2.
    material.add_bxdf(nullptr, 1.0f);
    material.add_bxdf(&b, 0.5f);
    ASSERT_EQ(material.get_bxdf_count(), 2u);
    EXPECT_EQ(material.get_bxdf(0), &a);
    EXPECT_EQ(material.get_bxdf(1), &b);
    // Reading past the last lobe gives null, and a weight of 0, rather than going out of bounds.
    EXPECT_EQ(material.get_bxdf(2), nullptr);
    EXPECT_EQ(material.get_bxdf_weight(1), 0.5f);
    EXPECT_EQ(material.get_bxdf_weight(2), 0.0f);

    material.add_flags(PbrMaterial::FLAG_FACING_FROM_FRAGMENT);
    material.add_flags(32);
    // Flags accumulate: 128 from the named flag and 32 give 160.
    EXPECT_EQ(material.get_flags(), 160);
    // The getters return references, so assigning to them changes the material.
    material.get_emission() = RUzuzVec3<float>(1.0f, 2.0f, 3.0f);
    material.get_opacity() = RUzuzVec3<float>(0.5f, 0.5f, 0.5f);
    PbrAbsorptionLayer layer;
    layer.m_absorption = 0.5f;
    layer.m_lobe_index = 1;
    material.add_absorption_layer(layer);
    EXPECT_EQ(material.get_absorption_layer(0).m_lobe_index, 1u);

    material.clear();
    EXPECT_EQ(material.get_bxdf_count(), 0u);
    EXPECT_EQ(material.get_absorption_layer_count(), 0u);
    EXPECT_EQ(material.get_flags(), 0);
    EXPECT_EQ(material.get_emission(), RUzuzVec3<float>(0.0f, 0.0f, 0.0f));
    // The neutral values differ: emission goes back to black but both opacities to 1, so a cleared
    // material is opaque.
    EXPECT_EQ(material.get_opacity(), RUzuzVec3<float>(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(material.get_transmission_opacity(), RUzuzVec3<float>(1.0f, 1.0f, 1.0f));
    EXPECT_FALSE(material.is_finalized());
}

TEST(PbrMaterial, FinalizeScalesWeightsDownToOneAndDropsBadOnes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::vector<float> weights;
        std::vector<float> expected;
    };
    // Weights are scaled only if their sum exceeds 1: {1, 1, 2} is divided by 4, while a lone 0.5
    // stays. Negative, NaN and infinite weights become 0 first, so they cannot spoil the sum, and
    // the lobe keeps its index. With all weights at 0 there is no division.
    const Case cases[] = {
        {{0.5f}, {0.5f}},
        {{0.25f, 0.75f}, {0.25f, 0.75f}},
        {{1.0f, 1.0f, 2.0f}, {0.25f, 0.25f, 0.5f}},
        {{-1.0f, 0.5f}, {0.0f, 0.5f}},
        {{nan, inf, 0.2f}, {0.0f, 0.0f, 0.2f}},
        {{0.0f, 0.0f}, {0.0f, 0.0f}},
    };
    PlainLobe lobe;
    PbrMaterial material;
    const UniqueString label("diffuse_only");
    CoreVector<unsigned int> indices;
    indices.add(3);
    for (const Case& c : cases) {
        material.clear();
        // The same lobe is added several times; each addition is an entry with its own weight.
        for (const float& w : c.weights) material.add_bxdf(&lobe, w);
        material.finalize(CtxPbrSamplingConstants::get_basic(), true, false, &label, indices,
                          RUzuzVec3<double>(0.0, 0.0, 1.0));
        ASSERT_TRUE(material.is_finalized());
        for (unsigned int i = 0; i < c.expected.size(); ++i)
            EXPECT_FLOAT_EQ(material.get_bxdf_weight(i), c.expected[i]) << i;
    }
    // The material keeps the label's address, not its text, so the label has to live as long as
    // the material uses it.
    EXPECT_EQ(material.get_label(), &label);
    EXPECT_EQ(material.get_indices().get_count(), 1u);
    EXPECT_TRUE(material.get_first_flag());
    EXPECT_FALSE(material.get_second_flag());
    EXPECT_EQ(material.get_sampling_constants().m_sample_count, 1u);
    EXPECT_EQ(material.get_wo().z, 1.0);
}

// A sample's material is filled and finalized again and again on one thread.
TEST(PbrMaterial, NoAllocationPerSampleAfterWarmUp)
{
    PlainLobe lobes[4];
    PbrMaterial material;
    CoreVector<unsigned int> indices;
    indices.add(1);
    indices.add(2);
    // Everything is captured by reference, so each run works on the same material and finds the
    // storage of the run before.
    auto sample = [&] {
        material.clear();
        for (PlainLobe& lobe : lobes) material.add_bxdf(&lobe, 0.5f);
        PbrAbsorptionLayer layer;
        material.add_absorption_layer(layer);
        material.add_absorption_layer(layer);
        material.finalize(CtxPbrSamplingConstants::get_basic(), false, false, nullptr, indices,
                          RUzuzVec3<double>(0.0, 0.0, 1.0));
    };
    // The first run may allocate. From then on clear has to keep the capacity of the lists, or the
    // count taken next would grow.
    sample();
    const long before = allocations_on_this_thread();
    for (int i = 0; i < 100; ++i) sample();
    EXPECT_EQ(allocations_on_this_thread(), before);
    EXPECT_EQ(material.get_bxdf_count(), 4u);
    // Four lobes of 0.5 add up to 2, so each ends at 0.25.
    EXPECT_FLOAT_EQ(material.get_bxdf_weight(3), 0.25f);
}

TEST(PbrMaterialConfig, FieldsInOrderWithNeutralDefaults)
{
    PbrMaterialConfig config;
    EXPECT_EQ(config.m_material, nullptr);
    EXPECT_EQ(config.m_weight, 1.0f);
    EXPECT_EQ(config.m_tint, RUzuzVec3<float>(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(config.m_opacity, RUzuzVec3<float>(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(config.m_transmission_opacity, RUzuzVec3<float>(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(config.m_normal, RUzuzVec3<double>(0.0, 0.0, 0.0));
    // Only the order of some fields is checked, through their addresses in a live object; sizes
    // and padding stay free.
    const char* base = reinterpret_cast<const char*>(&config);
    EXPECT_LT(reinterpret_cast<const char*>(&config.m_weight) - base, reinterpret_cast<const char*>(&config.m_tint) - base);
    EXPECT_LT(reinterpret_cast<const char*>(&config.m_transmission_opacity) - base,
              reinterpret_cast<const char*>(&config.m_tangent) - base);
    EXPECT_LT(reinterpret_cast<const char*>(&config.m_normal) - base,
              reinterpret_cast<const char*>(&config.m_bitangent) - base);
}

TEST(PbrBxdf, CompanionsAreNoneUntilAssignedAndSurviveConfigure)
{
    PlainLobe lobe;
    EXPECT_EQ(lobe.m_fresnel, nullptr);
    EXPECT_EQ(lobe.m_normalisation, nullptr);
    EXPECT_EQ(lobe.m_absorption, nullptr);
    PbrBrdfNormalisation normalisation;
    PbrIridescentAbsorption film;
    lobe.m_normalisation = &normalisation;
    lobe.m_absorption = &film;
    // Configure leaves the companions alone, so they may be assigned before or after it.
    lobe.configure(RUzuzVec3<float>(1.0f, 1.0f, 1.0f), RUzuzVec3<double>(0.0, 0.0, 1.0), 0.5f, PbrBxdf::KIND_GLOSSY,
                   PBR_INTEGRATION_DOMAIN_REFLECTION, true, RUzuzVec3<float>(), RUzuzVec3<float>(), 0.0f);
    EXPECT_EQ(lobe.m_normalisation, &normalisation);
    EXPECT_EQ(lobe.m_absorption, &film);
}

TEST(PbrNormalisation, FactorsGiveBackTheLostEnergy)
{
    typedef RUzuzVec3<double> Vec;
    PbrBrdfNormalisation brdf;
    // With strength 1 the channels give 1 + 0.5 / 0.5 = 2, then 1 for an albedo of 1, then 1 + 0.5
    // x 0.2 / 0.8 = 1.125.
    brdf.configure(Vec(0.5, 1.0, 0.8), Vec(1.0, 1.0, 0.5));
    EXPECT_EQ(brdf.get_factor(), Vec(1.0, 1.0, 1.0));  // strength 0
    // The strength is read when the factor is asked for, so setting it after configure takes
    // effect without configuring again.
    brdf.m_strength = 1.0;
    const Vec f = brdf.get_factor();
    EXPECT_DOUBLE_EQ(f.x, 2.0);
    EXPECT_DOUBLE_EQ(f.y, 1.0);
    EXPECT_DOUBLE_EQ(f.z, 1.0 + 0.5 * 0.2 / 0.8);

    PbrBsdfNormalisation bsdf;
    bsdf.m_strength = 0.5;
    // Here the two albedos are added up: the second channel has a = 0.25, so (1 - a) / a = 3 and
    // the factor is 2.5.
    bsdf.configure(Vec(0.0, 0.0, 0.0), Vec(0.5, 0.25, 1.0));
    EXPECT_DOUBLE_EQ(bsdf.get_factor().x, 1.5);
    EXPECT_DOUBLE_EQ(bsdf.get_factor().y, 1.0 + 0.5 * 3.0);
    EXPECT_DOUBLE_EQ(bsdf.get_factor().z, 1.0);

    // Zero or NaN albedos stay finite.
    PbrBtdfNormalisation btdf;
    btdf.m_strength = 1.0;
    // The 0 and the -1 are held to 1e-4, which gives a factor of about 10000; NaN counts as 1 and
    // gives exactly 1.
    btdf.configure(Vec(0.0, std::nan(""), -1.0), Vec(1.0, 1.0, 1.0));
    const Vec g = btdf.get_factor();
    EXPECT_TRUE(std::isfinite(g.x) && std::isfinite(g.y) && std::isfinite(g.z));
    EXPECT_EQ(g.y, 1.0);
}

TEST(PbrIridescentAbsorption, FilmColoursOnlyWhenThere)
{
    typedef RUzuzVec3<double> Vec;
    const Vec n(0.0, 0.0, 1.0);
    RUzuzVec3<float> color;
    PbrIridescentAbsorption film;
    // A film with default settings reports that it does nothing and still writes white, so a
    // caller may multiply by the colour either way.
    EXPECT_FALSE(film.absorb(n, n, n, color));
    EXPECT_EQ(color, RUzuzVec3<float>(1.0f, 1.0f, 1.0f));

    film.m_power = 1.0f;
    film.m_ior = 1.33f;
    film.m_film_thickness = 400.0f;
    film.m_air_thickness = 0.0f;
    film.m_exposure = 1.0f;
    ASSERT_TRUE(film.absorb(n, n, n, color));
    for (unsigned int c = 0; c < 3; ++c) {
        EXPECT_TRUE(std::isfinite(color[c]));
        EXPECT_GE(color[c], 0.0f);
        EXPECT_LE(color[c], 16.0f);
    }
    EXPECT_FALSE(color.x == color.y && color.y == color.z);  // interference tints

    film.m_power = 0.0f;
    EXPECT_FALSE(film.absorb(n, n, n, color));
    film.m_power = 1.0f;
    film.m_exposure = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(film.absorb(n, n, n, color));
    // An earlier call left a tint in this variable, so white here shows that a refused film
    // overwrites the colour.
    EXPECT_EQ(color, RUzuzVec3<float>(1.0f, 1.0f, 1.0f));
}

} // namespace
