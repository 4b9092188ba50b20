// The Dielectric and DisneyPrincipled materials over random finite inputs
// (negative values, a specular up to 20, out-of-range modes): every weight,
// colour, index and roughness they hand on is finite, and a sample takes
// nothing from the heap.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <typeinfo>

#include "allocation_count.h"
#include "material_shading_fixture.h"
#include "physical_material_builtin/material_dielectric.h"
#include "physical_material_builtin/material_disney_principled.h"
#include "qd_lobes/pbr_microfacet.h"
#include "qd_lobes/pbr_microfacet_distribution.h"
#include "qd_lobes/pbr_specular.h"
#include "qd_lobes/pbr_sss.h"
#include "qd_lobes/pbr_ward.h"
#include "qd_pbr_core/pbr_fresnel.h"
#include "qd_pbr_core/pbr_lut.h"
#include "qd_pbr_core/pbr_normalisation.h"

namespace {

// Random values are written straight into a material's evaluated inputs, the material is
// configured from them, and every number it hands on is tested for being finite.
// ConfigurePropertyTest::run holds the loop; each test gives it a class name, a function that
// draws one set of inputs, and one that fills in values for the warm-up. Draw supplies the numbers
// from a fixed seed, and all_finite inspects the configured lobes. The heap counter is read after
// the warm-up and again after the last sample, so everything in between, checks included, has to
// work without allocating.
typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;
typedef RUzuzVec4<float> Vec4F;

// Works for float and double vectors alike; a fourth component, if there is one, is not looked at.
template <class V>
bool finite3(const V& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Everything the material's lobes and their terms carry, finite.
::testing::AssertionResult all_finite(const PbrMaterial& m, const PbrMaterialConfig& c)
{
    // The first bad value ends the check and names its place, so a failed sample reports the lobe
    // and the quantity. The config's opacities and the material's own are separate values and are
    // both tested.
    if (!finite3(c.m_opacity) || !finite3(c.m_transmission_opacity) || !finite3(m.get_emission()) ||
        !finite3(m.get_opacity()) || !finite3(m.get_transmission_opacity()))
        return ::testing::AssertionFailure() << "an opacity or the emission";
    for (unsigned int i = 0; i < m.get_bxdf_count(); ++i) {
        const PbrBxdf* l = m.get_bxdf(i);
        if (!std::isfinite(m.get_bxdf_weight(i)) || !finite3(l->get_color()) || !finite3(l->get_normal()) ||
            !finite3(l->get_extra_a()) || !finite3(l->get_extra_b()) || !std::isfinite(l->get_extra_c()))
            return ::testing::AssertionFailure() << "lobe " << i << " weight, colour or extras";
        // These defaults pass the checks below, so a lobe matching none of the casts is judged by
        // its common values alone, and a smooth refraction lobe has an index but no distribution.
        const PbrMicrofacetDistribution* d = nullptr;
        double ior = 1.0;
        if (const auto* r = dynamic_cast<const PbrMicrofacetReflectTpl<0, 1>*>(l)) d = r->get_distribution();
        if (const auto* r = dynamic_cast<const PbrMicrofacetReflectTpl<1, 0>*>(l)) d = r->get_distribution();
        // The comma keeps both assignments under the one if.
        if (const auto* t = dynamic_cast<const PbrMicrofacetRefractTpl<0>*>(l)) d = t->get_distribution(), ior = t->get_ior();
        if (const auto* t = dynamic_cast<const PbrMicrofacetRefractTpl<1>*>(l)) d = t->get_distribution(), ior = t->get_ior();
        if (const auto* t = dynamic_cast<const PbrRefractTpl<0>*>(l)) ior = t->get_ior();
        if (const auto* t = dynamic_cast<const PbrRefractTpl<1>*>(l)) ior = t->get_ior();
        if (const auto* s = dynamic_cast<const PbrSssScatter*>(l))
            if (!finite3(s->get_mean_free_path())) return ::testing::AssertionFailure() << "lobe " << i << " radius";
        if (!std::isfinite(ior)) return ::testing::AssertionFailure() << "lobe " << i << " index " << ior;
        if (d && !std::isfinite(d->get_roughness()))
            return ::testing::AssertionFailure() << "lobe " << i << " roughness";
        // A dynamic_cast of a null pointer gives null, so lobes without a distribution skip this
        // test.
        if (const auto* a = dynamic_cast<const PbrAnisotropicMicrofacet*>(d))
            if (!std::isfinite(a->get_alpha_x()) || !std::isfinite(a->get_alpha_y()))
                return ::testing::AssertionFailure() << "lobe " << i << " roughness pair";
        if (l->m_normalisation && (!finite3(l->m_normalisation->get_albedo()) ||
                                   !finite3(l->m_normalisation->get_second_albedo()) ||
                                   !finite3(l->m_normalisation->get_factor())))
            return ::testing::AssertionFailure() << "lobe " << i << " normalisation";
        if (const auto* f = dynamic_cast<const PbrFresnelDielectric*>(l->m_fresnel))
            if (!std::isfinite(f->get_eta())) return ::testing::AssertionFailure() << "lobe " << i << " eta";
        // A combiner is judged by its result as well as its stored terms: it is evaluated once for
        // light passing straight through, seen along the normal, and both shares have to come out
        // finite.
        if (const auto* c = dynamic_cast<const PbrFresnelCombiner*>(l->m_fresnel)) {
            if (const auto* f = dynamic_cast<const PbrFresnelDielectricDisney*>(c->m_base))
                if (!std::isfinite(f->get_eta()) || !std::isfinite(f->get_r0()) || !finite3(f->get_f0_tint()))
                    return ::testing::AssertionFailure() << "lobe " << i << " disney term";
            Vec r, t;
            c->evaluate(Vec(0, 0, 1), Vec(0, 0, -1), Vec(0, 0, 1), r, t);
            if (!finite3(r) || !finite3(t)) return ::testing::AssertionFailure() << "lobe " << i << " combiner";
        }
    }
    return ::testing::AssertionSuccess();
}

// The values depend on the seed and on the order of the calls, so adding, removing or moving a
// draw changes every later sample of the run.
class Draw {
public:
    explicit Draw(const unsigned int& seed) : m_random(seed) {}
    // Mostly in [lo, hi]; now and then an edge value.
    float value(const float& lo, const float& hi)
    {
        // Four of the twenty equally likely values of k pick an edge value, so about one draw in
        // five is one. The edge values ignore the range: value(0.0f, 0.5f) can return 1.
        const int k = std::uniform_int_distribution<int>(0, 19)(m_random);
        if (k == 0) return 0.0f;
        // Negative zero compares equal to 0 but keeps its sign through a division, so it can take
        // a different path from plain 0.
        if (k == 1) return -0.0f;
        if (k == 2) return 1.0f;
        // Small but not 0: it passes a test against zero and then makes a very large quotient when
        // divided by.
        if (k == 3) return 1e-7f;
        return std::uniform_real_distribution<float>(lo, hi)(m_random);
    }
    int pick(const int& lo, const int& hi) { return std::uniform_int_distribution<int>(lo, hi)(m_random); }
    void scalar(ShadingInput& input, const float& lo = -2.0f, const float& hi = 2.0f)
    {
        const float v = value(lo, hi);
        // The same number goes into all four components, so it does not matter which of them the
        // material reads for a scalar.
        input.m_value = Vec4F(v, v, v, v);
    }
    void color(ShadingInput& input, const float& lo = -1.0f, const float& hi = 2.0f)
    {
        input.m_value = Vec4F(value(lo, hi), value(lo, hi), value(lo, hi), 1.0f);
    }

private:
    std::mt19937 m_random;
};

constexpr unsigned int s_samples = 50000;  // per side: 10^5 in all

class ConfigurePropertyTest : public ::testing::Test {
protected:
    // The lookup tables are set up here, before any run starts counting allocations.
    ConfigurePropertyTest() { PbrBuiltinLutHelpers::init(); }

    // Runs draw on the per-object data and configures, s_samples times on
    // each side of one evaluation; the allocations of all but the warm-up.
    template <class Oda, class DrawInputs>
    void run(const char* class_name, DrawInputs draw_inputs, void (*fill)(Oda&))
    {
        // Each side gets its own fixture, so neither the object nor the grown buffers of the first
        // side help the second.
        for (const bool facing : {true, false}) {
            MaterialShadingFixture f(class_name);
            ASSERT_NE(f.object, nullptr);
            f.set_facing(facing);
            f.reset();
            // One evaluation serves all samples of a side. Its per-object data is const to
            // callers; casting that away lets the draws replace the evaluated inputs directly,
            // without setting attributes and evaluating again for each sample.
            const CtxEval eval(f.module, f.sample->ctx(), false);
            Oda* oda = const_cast<Oda*>(dynamic_cast<const Oda*>(eval.get_oda()));
            // The cast gives null if the class produced data of another type, which ends the test
            // before anything is written.
            ASSERT_NE(oda, nullptr);
            // Different seeds give the two sides different sequences.
            Draw draw(facing ? 11u : 29u);
            // One configure from a clean state: the scratchpad and the material are emptied, then
            // the config is replaced. Since the new config starts from its defaults, the material,
            // frame and weight have to be set again each time. The weight is drawn here too, so
            // the warm-up calls also advance the generator.
            auto once = [&]() {
                f.sample->shader().m_scratchpad->reset();
                f.material->clear();
                f.config = PbrMaterialConfig();
                f.config.m_material = f.material.get();
                f.config.m_normal = Vec(0, 0, 1);
                f.config.m_tangent = Vec(1, 0, 0);
                f.config.m_weight = draw.value(0.0f, 2.0f);
                f.table().configure(*f.object, eval, f.sample->shader(), f.recursion, f.config);
            };
            fill(*oda);  // every lobe at once, to warm the scratchpad and the lists
            once();
            once();
            // Read only after both warm-up calls, so that their allocations are not part of the
            // difference.
            const uint64_t before = heap_allocation_count().load();
            for (unsigned int n = 0; n < s_samples; ++n) {
                // The inputs are drawn before once() because configure reads them from the
                // per-object data; the minimum roughness, strength and ray type likewise have to
                // be in place by then.
                draw_inputs(draw, *oda);
                f.recursion.set_min_roughness(draw.value(0.0f, 0.5f));
                f.module->set_energy_normalisation_strength(draw.value(-1.0f, 2.0f));
                // One sample in four is a shadow ray, as pick returns 0 to 3 with equal chance.
                f.ray.set_type(draw.pick(0, 3) == 0 ? RUzuzRay::TYPE_SHADOW : RUzuzRay::Type(0));
                once();
                ASSERT_TRUE(all_finite(*f.material, f.config)) << class_name << " sample " << n << " " << facing;
            }
            // Equality means not one allocation in all the samples. The draws and a passing
            // all_finite lie between the two reads as well, so neither may start using the heap.
            EXPECT_EQ(heap_allocation_count().load(), before) << class_name << " " << facing;
        }
    }
};

TEST_F(ConfigurePropertyTest, TheDielectricStaysFiniteWithoutTheHeap)
{
    auto draw_inputs = [](Draw& d, OdaPhysicalMaterialDielectric& o) {
        // The range goes past the modes on purpose: -1 reaches the path for an unknown brdf.
        o.m_brdf = d.pick(-1, 4);
        o.m_anisotropy_mode = d.pick(0, 1);
        o.m_anisotropy_space = d.pick(0, 3);
        d.color(o.m_reflection_color_source);
        d.scalar(o.m_reflection_gain_source);
        d.color(o.m_reflection_exit_color_source);
        d.color(o.m_refraction_color_source);
        d.scalar(o.m_refraction_gain_source);
        d.color(o.m_refraction_exit_color_source);
        // Zero and negative indices are included, since the inverse index taken on leaving the
        // surface would otherwise divide by 0 or change sign.
        d.scalar(o.m_index_of_refraction_source, -2.0f, 5.0f);
        d.scalar(o.m_roughness_source, -3.0f, 3.0f);
        d.scalar(o.m_anisotropy_source);
        d.color(o.m_anisotropy_direction_source);
        d.scalar(o.m_anisotropy_rotation_source, -5.0f, 5.0f);
        d.color(o.m_transmittance_color_source);
        d.scalar(o.m_transmittance_density_source, -5.0f, 20.0f);
        d.color(o.m_common.m_opacity_source);
    };
    // Gains of 1 keep the reflection and refraction lobes, and 0.5 for roughness and anisotropy
    // makes them rough and anisotropic, so the warm-up takes the path with distributions.
    auto fill = [](OdaPhysicalMaterialDielectric& o) {
        o.m_reflection_gain_source.m_value = o.m_refraction_gain_source.m_value = Vec4F(1, 1, 1, 1);
        o.m_roughness_source.m_value = o.m_anisotropy_source.m_value = Vec4F(0.5f, 0.5f, 0.5f, 0.5f);
    };
    // The plus turns the lambda into the plain function pointer that run takes; this works only
    // while the lambda captures nothing.
    run<OdaPhysicalMaterialDielectric>("PhysicalDielectric", draw_inputs, +fill);
}

TEST_F(ConfigurePropertyTest, TheDisneyPrincipledStaysFiniteWithoutTheHeap)
{
    auto draw_inputs = [](Draw& d, OdaPhysicalMaterialDisneyPrincipled& o) {
        d.color(o.m_base_color_source);
        d.scalar(o.m_roughness_source, -3.0f, 3.0f);
        d.scalar(o.m_metallic_source);
        // Far beyond 0 to 1 on both sides, to strain the index or reflectance worked out from it.
        d.scalar(o.m_specular_source, -5.0f, 20.0f);
        d.scalar(o.m_specular_tint_source);
        d.scalar(o.m_anisotropic_source);
        d.scalar(o.m_anisotropic_rotation_source, -5.0f, 5.0f);
        d.scalar(o.m_clear_coat_source);
        d.scalar(o.m_clear_coat_glossiness_source);
        d.color(o.m_specular_color_source);
        d.color(o.m_metallic_edge_color_source);
        d.color(o.m_reflection_exit_color_source);
        d.scalar(o.m_subsurface_source);
        d.color(o.m_subsurface_color_source);
        // Negative radii are drawn too; all_finite looks at the resulting mean free path of the
        // scattering lobe.
        d.scalar(o.m_subsurface_radius_source, -5.0f, 20.0f);
        d.scalar(o.m_transmission_source);
        d.scalar(o.m_transmission_tint_source);
        d.color(o.m_transmission_color_source);
        d.color(o.m_transmission_exit_color_source);
        d.scalar(o.m_sheen_source, -2.0f, 5.0f);
        d.scalar(o.m_sheen_tint_source);
        d.color(o.m_sheen_color_source);
        d.scalar(o.m_emission_source, -2.0f, 10.0f);
        d.color(o.m_emission_color_source);
        d.color(o.m_common.m_opacity_source);
    };
    auto fill = [](OdaPhysicalMaterialDisneyPrincipled& o) {
        const Vec4F half(0.5f, 0.5f, 0.5f, 0.5f);
        // One half is neither none nor all, so a lobe scaled by one of these shares, or by what it
        // leaves over, does not vanish in the warm-up.
        for (ShadingInput* input : {&o.m_metallic_source, &o.m_anisotropic_source, &o.m_clear_coat_source,
                                    &o.m_subsurface_source, &o.m_transmission_source, &o.m_sheen_source,
                                    &o.m_emission_source, &o.m_roughness_source})
            input->m_value = half;
    };
    run<OdaPhysicalMaterialDisneyPrincipled>("PhysicalDisneyPrincipled", draw_inputs, +fill);
}

} // namespace
