/*
 * Checks the Fresnel helpers and terms against values worked out by hand. The dielectric helper is
 * tested first, at normal incidence, past the critical angle and for bad input, and then serves as
 * the reference for a conductor without absorption. The blend and the combiner are fed terms of
 * fixed reflectance instead, so their results depend on weights and layer order of use rather than
 * on any optics. Terms write a reflectance and a transmittance into two vectors that the tests
 * reuse from call to call.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "qd_pbr_core/pbr_fresnel.h"

namespace {

typedef RUzuzVec3<double> Vec;

// Gives a unit vector in the xz plane whose cosine with +z is the argument: 0.6 gives (0.8, 0,
// 0.6). The argument must lie in [-1, 1], or the root is NaN.
Vec direction_at(const double& cos) { return Vec(std::sqrt(1.0 - cos * cos), 0.0, cos); }

bool finite(const Vec& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Reflects a fixed share r of everything.
class FixedFresnel : public PbrFresnel {
public:
    explicit FixedFresnel(const Vec& r) : m_r(r) {}
    // The three directions are ignored, so a composite term's result can be worked out from r
    // alone.
    void evaluate(const Vec&, const Vec&, const Vec&, Vec& reflectance, Vec& transmittance) const override
    {
        reflectance = m_r;
        // Nothing is absorbed: in each channel the two shares add up to 1.
        transmittance = Vec(1.0, 1.0, 1.0) - m_r;
    }

private:
    Vec m_r;
};

TEST(PbrFresnelHelpers, DielectricMatchesTheClosedFormAtNormalIncidence)
{
    const Vec n(0.0, 0.0, 1.0);
    for (const double eta : {1.0, 1.33, 1.5, 2.4, 1.0 / 1.5, 0.5}) {
        // For an index of 1.5 this is (0.5 / 2.5)^2 = 0.04, and 1 / 1.5 gives the same; an index
        // of 1 reflects nothing.
        const double expected = ((eta - 1.0) / (eta + 1.0)) * ((eta - 1.0) / (eta + 1.0));
        EXPECT_NEAR(PbrFresnelHelpers::compute_dielectric_reflectance(n, n, eta), expected, 1e-15) << eta;
        EXPECT_NEAR(PbrFresnelHelpers::compute_dielectric_reflectance(1.0, eta), expected, 1e-15) << eta;
        // The side wo comes from does not change the cosine's magnitude.
        EXPECT_NEAR(PbrFresnelHelpers::compute_dielectric_reflectance(-n, n, eta), expected, 1e-15) << eta;
    }
}

TEST(PbrFresnelHelpers, DielectricReflectsEverythingPastTheCriticalAngleAndAtGrazing)
{
    // An index below 1 stands for leaving the denser medium, the case with total reflection. Here
    // the critical cosine is sqrt(1 - 0.444) = 0.745.
    const double eta = 1.0 / 1.5;
    const double critical = std::sqrt(1.0 - eta * eta);  // cos of the critical angle
    struct Case {
        double cos;
        double eta;
    };
    // A smaller cosine is a more slanted direction, so 0.999 of the critical cosine is already
    // past the angle. The index 1.5 has no critical angle and reaches 1 only at grazing, hence the
    // tolerance for the cosine 1e-9.
    for (const Case& c : {Case{critical * 0.999, eta}, Case{0.1, eta}, Case{0.0, eta}, Case{0.0, 1.5}, Case{1e-9, 1.5}})
        EXPECT_NEAR(PbrFresnelHelpers::compute_dielectric_reflectance(c.cos, c.eta), 1.0, 1e-4) << c.cos << " " << c.eta;
    EXPECT_LT(PbrFresnelHelpers::compute_dielectric_reflectance(critical * 1.01, eta), 1.0);
    // Bad indices reflect everything rather than give NaN.
    EXPECT_EQ(PbrFresnelHelpers::compute_dielectric_reflectance(0.5, 0.0), 1.0);
    EXPECT_EQ(PbrFresnelHelpers::compute_dielectric_reflectance(0.5, -1.5), 1.0);
    EXPECT_EQ(PbrFresnelHelpers::compute_dielectric_reflectance(0.5, std::nan("")), 1.0);
    EXPECT_EQ(PbrFresnelHelpers::compute_dielectric_reflectance(std::nan(""), 1.5), 1.0);
}

TEST(PbrFresnelHelpers, DielectricIsContinuousAndRisesTowardsGrazing)
{
    for (const double eta : {1.5, 1.0 / 1.5}) {
        double previous = PbrFresnelHelpers::compute_dielectric_reflectance(1.0, eta);
        // Walks from cosine 0.999 down to 0, comparing each value with the one before; the 1e-12
        // allows for rounding.
        for (int i = 999; i >= 0; --i) {
            const double cos = i / 1000.0;
            const double r = PbrFresnelHelpers::compute_dielectric_reflectance(cos, eta);
            ASSERT_TRUE(r >= previous - 1e-12) << eta << " " << cos;
            // The step limit is left out for an index below 1, where reflectance climbs very
            // steeply just before the critical angle.
            if (eta > 1.0) {
                ASSERT_LE(r - previous, 0.01) << cos;  // no jump towards grazing
            }
            ASSERT_LE(r, 1.0);
            previous = r;
        }
        // The last step has cosine 0, where the result has to be exactly 1.
        EXPECT_EQ(previous, 1.0);
    }
}

TEST(PbrFresnel, TermsAtNormalIncidence)
{
    const Vec n(0.0, 0.0, 1.0);
    Vec r, t;

    PbrFresnelDielectric dielectric;
    dielectric.configure(1.5);
    dielectric.evaluate(n, Vec(), n, r, t);
    EXPECT_NEAR(r.x, 0.04, 1e-15);
    EXPECT_NEAR(t.y, 0.96, 1e-15);

    // Gold-like n and k per channel: ((n - 1)^2 + k^2) / ((n + 1)^2 + k^2).
    const Vec ns(0.16, 0.48, 1.3), ks(3.95, 2.37, 1.81);
    PbrFresnelConductor conductor;
    // The last argument decides what becomes of the light that is not reflected: with false the
    // transmittance is 0, with true, as configured further down, it is 1 - r.
    conductor.configure(ns, ks, false);
    conductor.evaluate(n, Vec(), n, r, t);
    for (unsigned int c = 0; c < 3; ++c) {
        // For the second channel this is (0.2704 + 5.6169) / (2.1904 + 5.6169), about 0.754.
        const double expected = ((ns[c] - 1) * (ns[c] - 1) + ks[c] * ks[c]) / ((ns[c] + 1) * (ns[c] + 1) + ks[c] * ks[c]);
        EXPECT_NEAR(r[c], expected, 1e-12) << c;
        EXPECT_EQ(t[c], 0.0) << c;
    }
    // k = 0 is a dielectric of index n.
    conductor.configure(Vec(1.5, 1.5, 1.5), Vec(0.0, 0.0, 0.0), true);
    // A slanted direction is used because agreement at normal incidence alone would not test the
    // angular part.
    const Vec wo = direction_at(0.6);
    conductor.evaluate(wo, Vec(), n, r, t);
    EXPECT_NEAR(r.x, PbrFresnelHelpers::compute_dielectric_reflectance(0.6, 1.5), 1e-12);
    EXPECT_NEAR(t.x, 1.0 - r.x, 1e-15);
    conductor.evaluate(direction_at(0.0), Vec(), n, r, t);
    EXPECT_NEAR(r.z, 1.0, 1e-12);

    PbrFresnelDiffuse diffuse;
    diffuse.m_roughness = 0.3;
    diffuse.evaluate(wo, Vec(), n, r, t);
    // The diffuse term reflects everything whatever its roughness or the angle, so it acts as a
    // neutral factor.
    EXPECT_EQ(r, Vec(1.0, 1.0, 1.0));
    EXPECT_EQ(t, Vec(0.0, 0.0, 0.0));
}

TEST(PbrFresnel, BlendWeighsTheFirstTerm)
{
    const Vec n(0.0, 0.0, 1.0);
    const FixedFresnel a(Vec(0.8, 0.6, 0.4)), b(Vec(0.2, 0.2, 0.2));
    PbrFresnelBlend blend;
    Vec r, t;
    struct Case {
        double weight;
        Vec expected;
    };
    // The weight belongs to the first term and is held to [0, 1], so 2 acts as 1, while NaN acts
    // as 0 and selects the second term. At 0.5 the first channel is 0.5 x 0.8 + 0.5 x 0.2 = 0.5.
    for (const Case& c : {Case{1.0, Vec(0.8, 0.6, 0.4)}, Case{0.0, Vec(0.2, 0.2, 0.2)}, Case{0.5, Vec(0.5, 0.4, 0.3)},
                          Case{2.0, Vec(0.8, 0.6, 0.4)}, Case{std::nan(""), Vec(0.2, 0.2, 0.2)}}) {
        blend.configure(&a, &b, c.weight);
        blend.evaluate(n, Vec(), n, r, t);
        for (unsigned int i = 0; i < 3; ++i) {
            EXPECT_NEAR(r[i], c.expected[i], 1e-15) << c.weight;
            EXPECT_NEAR(t[i], 1.0 - c.expected[i], 1e-15) << c.weight;
        }
    }
    // With a null first term at full weight the blend reflects nothing and lets everything
    // through, without reading the null pointer.
    blend.configure(nullptr, &b, 1.0);
    blend.evaluate(n, Vec(), n, r, t);
    EXPECT_EQ(r, Vec(0.0, 0.0, 0.0));
    EXPECT_EQ(t, Vec(1.0, 1.0, 1.0));
}

TEST(PbrFresnel, CombinerKeepsWhatEachLayerLetsThrough)
{
    const Vec n(0.0, 0.0, 1.0);
    const FixedFresnel coat(Vec(0.5, 0.5, 0.5)), base(Vec(0.8, 0.8, 0.8));
    PbrFresnelCombiner combiner;
    EXPECT_TRUE(combiner.m_layer_bounds);
    // The flag is on by default and is turned off here so that evaluate gives the plain layered
    // result.
    combiner.m_layer_bounds = false;
    Vec r, t;

    // No base: the layers over 1; no layer: 1 (finite either way).
    combiner.evaluate(n, n, n, r, t);
    EXPECT_EQ(r, Vec(1.0, 1.0, 1.0));
    // The weight acts per channel: each layer keeps 1 - weight x reflectance. With a coat of 0.5
    // the weights 1, 0.5 and 0 keep 0.5, 0.75 and 1.
    EXPECT_TRUE(combiner.add_layer(&coat, n, Vec(1.0, 0.5, 0.0)));
    // A null layer is refused and takes no slot, so the count stays at 1.
    EXPECT_FALSE(combiner.add_layer(nullptr, n, Vec(1.0, 1.0, 1.0)));
    EXPECT_EQ(combiner.get_layer_count(), 1u);
    combiner.evaluate(n, n, n, r, t);
    EXPECT_TRUE(finite(r) && finite(t));
    EXPECT_NEAR(r.x, 0.5, 1e-15);
    EXPECT_NEAR(r.y, 0.75, 1e-15);
    EXPECT_NEAR(r.z, 1.0, 1e-15);
    EXPECT_EQ(t, r);

    combiner.m_base = &base;
    // The share kept by the layers scales both results of the base: 0.5 x 0.8 = 0.4 reflected and
    // 0.5 x 0.2 = 0.1 transmitted.
    combiner.evaluate(n, n, n, r, t);
    EXPECT_NEAR(r.x, 0.4, 1e-15);
    EXPECT_NEAR(t.x, 0.1, 1e-15);
    combiner.get_bound(n, n, r, t);
    // The second channel keeps 0.75 under the coat, and 0.75 x 0.8 = 0.6.
    EXPECT_NEAR(r.y, 0.6, 1e-15);

    // A NaN layer weight keeps everything; the list is bounded.
    PbrFresnelCombiner many;
    many.add_layer(&coat, n, Vec(std::nan(""), std::nan(""), std::nan("")));
    many.evaluate(n, n, n, r, t);
    EXPECT_EQ(r, Vec(1.0, 1.0, 1.0));
    // Starts at 1 because the NaN layer already holds a slot. Once the list is full, a further
    // layer is refused and the count does not move.
    for (unsigned int i = 1; i < PbrFresnelCombiner::s_max_layers; ++i) EXPECT_TRUE(many.add_layer(&coat, n, Vec()));
    EXPECT_FALSE(many.add_layer(&coat, n, Vec()));
    EXPECT_EQ(many.get_layer_count(), PbrFresnelCombiner::s_max_layers);
    many.set_layer_count(0);
    EXPECT_EQ(many.get_layer_count(), 0u);
}

} // namespace
