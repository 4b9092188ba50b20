// The DisneyPrincipled material's shading: the lobe list and its Fresnel
// graph by metallic, roughness, anisotropy, side, coat, sheen, subsurface,
// transmission and emission; the index from the specular value; and its
// dielectric Fresnel term against the formula.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "material_shading_fixture.h"
#include "physical_material_builtin/material_disney_principled.h"
#include "qd_lobes/pbr_diffuse.h"
#include "qd_lobes/pbr_microfacet.h"
#include "qd_lobes/pbr_microfacet_distribution.h"
#include "qd_lobes/pbr_specular.h"
#include "qd_lobes/pbr_sss.h"
#include "qd_material_kit/material_frame.h"
#include "qd_material_kit/material_lobe_setup.h"
#include "qd_pbr_core/pbr_fresnel.h"
#include "qd_shading/shader_helpers.h"

namespace {

typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;
typedef _ModulePhysicalMaterialDisneyPrincipledCallbacks_ Callbacks;

// Turns the exact dynamic type into a short name. Subclasses do not match, and a type not listed
// here yields its raw type name, which then shows up in the failed comparison. The pointer must
// not be null, since typeid of a dereferenced null pointer throws.
std::string lobe_name(const PbrBxdf* l)
{
    const std::type_info& t = typeid(*l);
    if (t == typeid(PbrSssScatter)) return "sss";
    if (t == typeid(PbrLambert<1>)) return "lambert";
    if (t == typeid(PbrReflectTpl<0>)) return "mirror";
    if (t == typeid(PbrMicrofacetReflectTpl<1, 0>)) return "glossy";
    if (t == typeid(PbrRefractTpl<0>)) return "refract";
    if (t == typeid(PbrMicrofacetRefractTpl<1>)) return "rough_refract";
    return t.name();
}

// Describes a Fresnel graph as text. A combiner prints its base by recursion and then its layer
// count, so a blend without layers reads "combiner(blend,0)" and a combiner over nothing reads
// "combiner(none,1)".
std::string fresnel_name(const PbrFresnel* f)
{
    if (!f) return "none";
    const std::type_info& t = typeid(*f);
    if (t == typeid(PbrFresnelCombiner)) {
        // The exact type was compared just above, so the static cast is enough.
        const auto* c = static_cast<const PbrFresnelCombiner*>(f);
        return "combiner(" + fresnel_name(c->m_base) + "," + std::to_string(c->get_layer_count()) + ")";
    }
    if (t == typeid(PbrFresnelDielectricDisney)) return "disney";
    if (t == typeid(PbrFresnelConductor)) return "conductor";
    if (t == typeid(PbrFresnelBlend)) return "blend";
    if (t == typeid(PbrFresnelDielectric)) return "dielectric";
    if (t == typeid(PbrFresnelDiffuse)) return "diffuse";
    return t.name();
}

// Only the two rough lobe types have a distribution to return. A null lobe also ends in null,
// because dynamic_cast passes null through, so callers can hand over the result of lobe() and
// check once.
const PbrMicrofacetDistribution* distribution_of(const PbrBxdf* l)
{
    if (const auto* r = dynamic_cast<const PbrMicrofacetReflectTpl<1, 0>*>(l)) return r->get_distribution();
    if (const auto* t = dynamic_cast<const PbrMicrofacetRefractTpl<1>*>(l)) return t->get_distribution();
    return nullptr;
}

// The helpers below read the material's current lobe list. The tests call them again after each
// configure() instead of keeping lobe pointers across it.
class DisneyShadingTest : public ::testing::Test, public MaterialShadingFixture {
protected:
    DisneyShadingTest() : MaterialShadingFixture("PhysicalDisneyPrincipled") {}

    // "name weight F=fresnel" per lobe, in order.
    std::vector<std::string> lobes() const
    {
        std::vector<std::string> out;
        for (unsigned int i = 0; i < material->get_bxdf_count(); ++i) {
            const PbrBxdf* l = material->get_bxdf(i);
            char weight[32];
            // %g drops trailing zeros, so weights read "1" and "0.5" and the expected strings can
            // be written by hand.
            std::snprintf(weight, sizeof(weight), "%g", material->get_bxdf_weight(i));
            out.push_back(lobe_name(l) + " " + weight + " F=" + fresnel_name(l->m_fresnel));
        }
        return out;
    }
    // Returns the first lobe of that name, or null. The order matters with a clear coat: base and
    // coat may both be "glossy" or both "mirror", and the base, listed first, is the one returned.
    const PbrBxdf* lobe(const char* name) const
    {
        for (unsigned int i = 0; i < material->get_bxdf_count(); ++i)
            if (lobe_name(material->get_bxdf(i)) == name) return material->get_bxdf(i);
        return nullptr;
    }
    // Null when the lobe is missing and also when its Fresnel term is not a combiner, as with the
    // coat's plain dielectric.
    const PbrFresnelCombiner* combiner(const char* name) const
    {
        const PbrBxdf* l = lobe(name);
        return l ? dynamic_cast<const PbrFresnelCombiner*>(l->m_fresnel) : nullptr;
    }
    // The view from the plane's normal turned by angle towards +x.
    void set_view(const double& angle)
    {
        // The ray travels towards the surface, so its direction is the negated view: angle 0 gives
        // (0, 0, -1), straight down. The tests call this between reset() and run().
        ray.set_direction(Vec(-std::sin(angle), 0.0, -std::cos(angle)));
    }
};

TEST_F(DisneyShadingTest, TheLobeListAndFresnelGraphByCase)
{
    typedef std::vector<std::pair<const char*, double>> Values;
    // Weights follow the mix: metallic 0.5 leaves the diffuse lobe 0.5, and so does transmission
    // 0.5, which gives the other half to the refraction. The specular layer counts as one layer
    // over the diffuse base; a coat adds one more to both combiners. On the back face only the
    // specular and transmission lobes remain, so the refraction's combiner has no base.
    struct Case {
        const char* name;
        Values values;
        bool facing;
        // The smallest roughness the recursion state allows. With 0.01 the smooth case yields
        // rough lobes instead of a mirror and a sharp refraction, though the roughness attribute
        // is 0 in both.
        float floor;
        std::vector<std::string> lobes;
    } cases[] = {
        {"metallic 1", {{"metallic", 1}}, true, 0, {"glossy 1 F=combiner(conductor,0)"}},
        {"metallic 0.5",
         {{"metallic", 0.5}},
         true,
         0,
         {"lambert 0.5 F=combiner(diffuse,1)", "glossy 1 F=combiner(blend,0)"}},
        {"metallic 0", {}, true, 0, {"lambert 1 F=combiner(diffuse,1)", "glossy 1 F=combiner(disney,0)"}},
        {"smooth",
         {{"roughness", 0}, {"transmission", 1}},
         true,
         0,
         {"mirror 1 F=combiner(disney,0)", "refract 1 F=combiner(none,1)"}},
        {"smooth over a floor",
         {{"roughness", 0}, {"transmission", 1}},
         true,
         0.01f,
         {"glossy 1 F=combiner(disney,0)", "rough_refract 1 F=combiner(none,1)"}},
        {"half transmission",
         {{"transmission", 0.5}},
         true,
         0,
         {"lambert 0.5 F=combiner(diffuse,1)", "glossy 1 F=combiner(disney,0)",
          "rough_refract 0.5 F=combiner(diffuse,1)"}},
        {"back face",
         {{"transmission", 0.5}, {"sheen", 1}, {"clear_coat", 1}, {"emission", 1}, {"subsurface", 0.5}},
         false,
         0,
         {"glossy 1 F=combiner(disney,0)", "rough_refract 0.5 F=combiner(none,1)"}},
        {"clear coat",
         {{"clear_coat", 0.5}, {"clear_coat_glossiness", 1}},
         true,
         0,
         {"lambert 1 F=combiner(diffuse,2)", "glossy 1 F=combiner(disney,1)", "mirror 0.5 F=dielectric"}},
        {"rough clear coat",
         {{"clear_coat", 1}, {"clear_coat_glossiness", 0}},
         true,
         0,
         {"lambert 1 F=combiner(diffuse,2)", "glossy 1 F=combiner(disney,1)", "glossy 1 F=dielectric"}},
        {"subsurface",
         {{"subsurface", 0.7}},
         true,
         0,
         {"sss 1 F=combiner(diffuse,1)", "glossy 1 F=combiner(disney,0)"}},
    };
    ASSERT_NE(object, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one object, so the inputs are first put back to their starting values
        // and then overridden by the case. A value left from the case before would add lobes.
        for (const char* name : {"metallic", "transmission", "sheen", "clear_coat", "emission", "subsurface"})
            attr(name).set_double(0.0);
        attr("roughness").set_double(0.5);
        attr("clear_coat_glossiness").set_double(1.0);
        for (const auto& v : c.values) attr(v.first).set_double(v.second);
        recursion.set_min_roughness(c.floor);
        set_facing(c.facing);
        configure();
        EXPECT_EQ(lobes(), c.lobes);
        // One diffuse combiner under the diffuse and transmission lobes,
        // one specular combiner under the specular lobe.
        const PbrBxdf* refraction = lobe("rough_refract") ? lobe("rough_refract") : lobe("refract");
        const PbrBxdf* diffuse = lobe("lambert") ? lobe("lambert") : lobe("sss");
        if (refraction && diffuse) {
            // They share one object, not merely equal ones. The smooth cases have no diffuse lobe
            // and are skipped.
            EXPECT_EQ(refraction->m_fresnel, diffuse->m_fresnel);
        }
        // Emission is 1 in this case, so black shows that the back side drops it. The lobes'
        // normal is turned over to point down.
        if (!c.facing) {
            EXPECT_EQ(material->get_emission(), VecF(0, 0, 0));
            EXPECT_EQ(material->get_bxdf(0)->get_normal(), Vec(0, 0, -1));
        }
    }
}

// Roughness is squared into alpha: 0.5 gives 0.25. Anisotropy 0.5 leaves x at 0.25 and takes y to
// 0.625, halfway from there to 1. Roughness 2.0 squares to 4 and is held at 0.99999999 on both
// axes, and then the isotropic type is expected despite the anisotropy.
TEST_F(DisneyShadingTest, RoughnessAndAnisotropyPickTheDistributions)
{
    struct Case {
        double roughness, anisotropic;
        const std::type_info* type;
        double ax, ay;
    } cases[] = {
        {2.0, 0.5, &typeid(PbrGgx), 0.99999999, 0.99999999},
        {0.5, 0.0, &typeid(PbrGgx), 0.25, 0.25},
        {0.5, 0.5, &typeid(PbrAnisotropicGgx), 0.25, 0.625},
    };
    // Full transmission makes the rough refraction appear beside the specular lobe, so both can be
    // checked for the same distribution.
    attr("transmission").set_double(1.0);
    for (const Case& c : cases) {
        attr("roughness").set_double(c.roughness);
        attr("anisotropic").set_double(c.anisotropic);
        configure();
        for (const char* name : {"glossy", "rough_refract"}) {
            const PbrMicrofacetDistribution* d = distribution_of(lobe(name));
            ASSERT_NE(d, nullptr) << name;
            EXPECT_EQ(typeid(*d), *c.type) << name << " " << c.roughness;
            const auto* a = dynamic_cast<const PbrAnisotropicMicrofacet*>(d);
            // An isotropic distribution has no separate axes; the cast gives null and its one
            // roughness is compared with both expected values.
            EXPECT_DOUBLE_EQ(a ? a->get_alpha_x() : d->get_roughness(), c.ax) << name;
            EXPECT_DOUBLE_EQ(a ? a->get_alpha_y() : d->get_roughness(), c.ay) << name;
        }
    }
}

TEST_F(DisneyShadingTest, TheAnisotropicTangentTurnsByWholeTurns)
{
    attr("roughness").set_double(0.5);
    attr("anisotropic").set_double(0.5);
    attr("transmission").set_double(1.0);
    struct Case {
        double rotation;
        Vec tangent;
    } cases[] = {{0.0, Vec(1, 0, 0)}, {0.25, Vec(0, 1, 0)}, {0.5, Vec(-1, 0, 0)}, {1.0, Vec(1, 0, 0)}};
    for (const Case& c : cases) {
        attr("anisotropic_rotation").set_double(c.rotation);
        configure();
        for (const char* name : {"glossy", "rough_refract"}) {
            ASSERT_NE(lobe(name), nullptr);
            // Both lobe types derive from PbrSurface, which holds the tangent. The assertion
            // before it keeps the cast from working on a missing lobe.
            const Vec& t = static_cast<const PbrSurface*>(lobe(name))->get_tangent();
            EXPECT_NEAR(t.x, c.tangent.x, 1e-6) << name << " " << c.rotation;
            EXPECT_NEAR(t.y, c.tangent.y, 1e-6) << name << " " << c.rotation;
        }
    }
}

// Specular 0.5 gives index 1.5. The front uses it as it is, the back uses 1 / 1.5, and a shadow
// ray uses 1 / 1.5 on either side.
TEST_F(DisneyShadingTest, EtaBySideAndRayKind)
{
    attr("transmission").set_double(1.0);
    attr("clear_coat").set_double(1.0);
    attr("specular").set_double(0.5);
    struct Case {
        bool facing;
        RUzuzRay::Type type;
        double eta;
    } cases[] = {
        {true, RUzuzRay::Type(0), 1.5},
        {false, RUzuzRay::Type(0), 1.0 / 1.5},
        {true, RUzuzRay::TYPE_SHADOW, 1.0 / 1.5},
        {false, RUzuzRay::TYPE_SHADOW, 1.0 / 1.5},
    };
    for (const Case& c : cases) {
        set_facing(c.facing);
        reset();
        // The type is set after reset() and before run(), so that it is in place when the sample
        // is shaded.
        ray.set_type(c.type);
        run();
        const auto* refraction = dynamic_cast<const PbrMicrofacetRefractTpl<1>*>(lobe("rough_refract"));
        ASSERT_NE(refraction, nullptr);
        EXPECT_DOUBLE_EQ(refraction->get_ior(), c.eta) << c.facing << " " << c.type;
        const auto* specular = combiner("glossy");
        ASSERT_NE(specular, nullptr);
        const auto* disney = dynamic_cast<const PbrFresnelDielectricDisney*>(specular->m_base);
        ASSERT_NE(disney, nullptr);
        EXPECT_DOUBLE_EQ(disney->get_eta(), c.eta);
        // The reflectance at normal incidence is the same for an index and its inverse: (0.5 /
        // 2.5)^2 = 0.04 either way.
        EXPECT_NEAR(disney->get_r0(), 0.04, 1e-15);
        if (c.facing && c.type == RUzuzRay::TYPE_SHADOW) {
            // The coat of a shadow ray on the front takes the back's index.
            ASSERT_EQ(lobes(), (std::vector<std::string>{"glossy 1 F=combiner(disney,1)", "mirror 1 F=dielectric",
                                                        "rough_refract 1 F=combiner(none,2)"}));
            // With full transmission there is no diffuse lobe, so the coat sits at position 1,
            // after the specular lobe and before the refraction.
            const auto* coat = dynamic_cast<const PbrFresnelDielectric*>(material->get_bxdf(1)->m_fresnel);
            ASSERT_NE(coat, nullptr);
            EXPECT_EQ(coat->get_eta(), 0.6666666666666666);
        }
    }
}

// The index is 2 / (1 - s) - 1 with s = sqrt(0.08 x specular). At 0.5, s is 0.2 and the index 1.5.
// At 12.5, s reaches 1 and the division would have no finite result, so the index is held at 1999.
// Negative values and NaN give 1.
TEST_F(DisneyShadingTest, TheSpecularValueGivesABoundedIndex)
{
    struct Case {
        float specular;
        double eta;
    } cases[] = {{0.5f, 1.5}, {0.0f, 1.0}, {-1.0f, 1.0}, {12.5f, 1999.0}, {20.0f, 1999.0}};
    // The tolerance grows with the expected value, since an absolute 1e-9 would be much stricter
    // at 1999 than at 1.
    for (const Case& c : cases) EXPECT_NEAR(disney_specular_eta(c.specular), c.eta, 1e-9 * c.eta) << c.specular;
    EXPECT_EQ(disney_specular_eta(std::nanf("")), 1.0);
    // Just below the limit the formula still applies: the index is about 498, so the cap does not
    // set in early.
    EXPECT_LT(disney_specular_eta(12.4f), 1999.0);
}

TEST_F(DisneyShadingTest, TheClearCoatLayersTheCombiners)
{
    attr("clear_coat").set_double(1.0);
    attr("roughness").set_double(0.0);
    const Vec n(0, 0, 1), zero(0, 0, 0);
    for (const double g : {1.0, 0.0}) {
        attr("clear_coat_glossiness").set_double(g);
        configure();
        // At glossiness 1 the coat is a mirror too. The base lobe comes first in the list and is
        // the one whose term is a combiner.
        const PbrFresnelCombiner* specular = combiner("mirror");
        ASSERT_NE(specular, nullptr);
        ASSERT_EQ(specular->get_layer_count(), 1u);
        EXPECT_FALSE(specular->m_layer_bounds);
        Vec base_r, base_t, r, t;
        // The base alone and the whole combiner are evaluated for the same directions, so their
        // ratio isolates what the coat layer takes away.
        specular->m_base->evaluate(n, zero, n, base_r, base_t);
        specular->evaluate(n, zero, n, r, t);
        // The coat's layer weight: 0.25 when smooth, 0 when rough.
        const double coat = 0.04;  // index 1.5 at normal incidence
        const double w = g == 1.0 ? 0.25 : 0.0;
        // For a smooth coat the base keeps 1 - 0.25 x 0.04 = 0.99 of its reflectance; for a rough
        // one the weight is 0 and the base comes through unchanged.
        EXPECT_NEAR(r.x, base_r.x * (1.0 - w * coat), 1e-12) << g;
    }
}

TEST_F(DisneyShadingTest, TheMetalBlendIsHalfConductorHalfDielectric)
{
    attr("metallic").set_double(0.5);
    attr("base_color").set_vec3d(Vec(0.9, 0.6, 0.3));
    attr("metallic_edge_color").set_vec3d(Vec(1.0, 0.5, 0.2));
    configure();
    const PbrFresnelCombiner* specular = combiner("glossy");
    ASSERT_NE(specular, nullptr);
    Vec n, k;
    // The expected conductor uses the base colour narrowed to float and an edge tint of 0.999
    // where the attribute says 1.0: the material stops short of a full 1.
    complex_ior_from_conductor_tints(Vec(0.9f, 0.6f, 0.3f), Vec(0.999, 0.5, 0.2), n, k);
    PbrFresnelConductor conductor;
    conductor.configure(n, k, false);
    // An oblique unit vector with cosine 0.8. At normal incidence the dielectric term would be
    // just 0.04 and would not show its change with angle.
    const Vec wo = Vec(0.6, 0, 0.8), normal(0, 0, 1), zero(0, 0, 0);
    Vec cr, ct, br, bt;
    conductor.evaluate(wo, zero, normal, cr, ct);
    specular->m_base->evaluate(wo, zero, normal, br, bt);
    // The dielectric half: the Disney term of eta 1.5 with a white tint.
    const double f = PbrFresnelHelpers::compute_dielectric_reflectance(0.8, 1.5);
    // With both tints white, 0.04 + (f - 0.04) is simply f; it is written out in the shape of the
    // Disney term. Neither half takes a share other than 0.5.
    for (unsigned int i = 0; i < 3; ++i) EXPECT_NEAR(br[i], 0.5 * cr[i] + 0.5 * (0.04 + (f - 0.04)), 1e-6) << i;
}

TEST_F(DisneyShadingTest, SheenAtNormalAndGrazingViewAndOnTheTransmission)
{
    attr("sheen").set_double(1.0);
    // With the tint at 0 the sheen keeps its own colour, so the expected sheen below needs no base
    // colour.
    attr("sheen_tint").set_double(0.0);
    attr("sheen_color").set_vec3d(Vec(1, 0.5, 0.25));
    attr("base_color").set_vec3d(Vec(0.5, 0.5, 0.5));
    attr("transmission_color").set_vec3d(Vec(1, 1, 1));
    for (const double transmission : {0.0, 1.0}) {
        attr("transmission").set_double(transmission);
        for (const double angle : {0.0, 1.4}) {
            // Split into steps instead of configure(), so that the view can be turned before
            // shading.
            reset();
            set_view(angle);
            run();
            const double x = 1.0 - std::cos(angle);
            // The fifth power of 1 - cos. It is 0 at normal view and about 0.394 at angle 1.4. The
            // multiplications are grouped this way because the diffuse colour below is compared
            // without tolerance.
            const float s = static_cast<float>(x * x * (x * x) * x);
            const VecF sheen = VecF(1, 0.5f, 0.25f) * s;
            if (transmission == 0.0) {
                ASSERT_NE(lobe("lambert"), nullptr);
                EXPECT_EQ(lobe("lambert")->get_color(), VecF(0.5f, 0.5f, 0.5f) + sheen) << angle;
            } else {
                ASSERT_NE(lobe("rough_refract"), nullptr);
                const VecF c = lobe("rough_refract")->get_color();
                // Full transmission leaves no diffuse lobe, so the sheen is added to the
                // transmission's white instead. The colour exceeds 1 here and is not clamped.
                EXPECT_FLOAT_EQ(c.x, 1.0f + sheen.x) << angle;
                EXPECT_FLOAT_EQ(c.y, 1.0f + sheen.y) << angle;
                EXPECT_FLOAT_EQ(c.z, 1.0f + sheen.z) << angle;
            }
        }
    }
}

// The colour's largest channel takes the whole radius 2.0 and the others follow in proportion, so
// (0.5, 0.25, 0) becomes (2, 1, 0). Scaled by 0.7 and 0.14285715 that is about (0.2, 0.1, 0). The
// zero channel is raised to 1e-5.
TEST_F(DisneyShadingTest, TheSubsurfaceRadiusAndTheNormalCallback)
{
    attr("subsurface").set_double(0.7);
    attr("subsurface_color").set_vec3d(Vec(0.5, 0.25, 0));
    attr("subsurface_radius").set_double(2.0);
    configure();
    const auto* sss = dynamic_cast<const PbrSssScatter*>(lobe("sss"));
    ASSERT_NE(sss, nullptr);
    const VecF& r = sss->get_mean_free_path();
    EXPECT_FLOAT_EQ(r.x, 2.0f * 0.7f * 0.14285715f);
    EXPECT_FLOAT_EQ(r.y, 1.0f * 0.7f * 0.14285715f);
    EXPECT_EQ(r.z, 1e-5f);  // the lobe's floor
    EXPECT_EQ(typeid(*sss->get_kernel()), typeid(PbrKernelEmpirical));
    // Nothing is bound to the normal input yet, so the lobe has no normal to blend and gets no
    // callback.
    EXPECT_EQ(sss->get_normal_callback(), nullptr);

    // A textured normal input of value 0: the frame keeps its normal, and
    // the lobe still blends the subsurface normal.
    register_kit_texture_classes(app.get_factory().get_classes());
    attr("normal_input").set_texture(app.get_factory().add_object("tex", "KitTexture"), nullptr);
    attr("normal_input").set_double(0.0);
    configure();
    // Fetched again because configure() has rebuilt the list.
    sss = dynamic_cast<const PbrSssScatter*>(lobe("sss"));
    ASSERT_NE(sss, nullptr);
    EXPECT_EQ(sss->get_normal_callback(), &evaluate_normal);
    // The callback and its data belong together: evaluate_normal receives the object's own module
    // data, which holds the normal input.
    EXPECT_EQ(sss->get_normal_callback_data(), object->get_module_data());
    EXPECT_EQ(config.m_normal, Vec(0, 0, 1));
}

TEST_F(DisneyShadingTest, EmissionOnTheFrontOnly)
{
    attr("emission").set_double(2.0);
    attr("emission_color").set_vec3d(Vec(1, 0.5, 0.25));
    for (const bool facing : {true, false}) {
        set_facing(facing);
        reset();
        // The config's weight scales emission: 2 x 0.5 = 1, so the expected value is the emission
        // colour itself. It is set after reset() and before run(), like the view elsewhere.
        config.m_weight = 0.5f;
        run();
        EXPECT_EQ(material->get_emission(), facing ? VecF(1, 0.5f, 0.25f) : VecF(0, 0, 0)) << facing;
    }
}

TEST_F(DisneyShadingTest, ATransmissionWithoutDiffuseLayersOverNothing)
{
    attr("transmission").set_double(1.0);
    attr("roughness").set_double(0.0);
    configure();
    // Roughness 0 selects the sharp refraction, so the lobe is found as "refract" and not as
    // "rough_refract".
    const PbrFresnelCombiner* c = combiner("refract");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_base, nullptr);
    ASSERT_EQ(c->get_layer_count(), 1u);
    // Over no base the one layer (the specular term, weight 1 when smooth)
    // keeps 1 - F of everything: the stand-in's defined null base.
    const Vec n(0, 0, 1), zero(0, 0, 0);
    Vec r, t;
    c->evaluate(n, zero, n, r, t);
    EXPECT_NEAR(r.x, 1.0 - 0.04, 1e-12);
    EXPECT_TRUE(std::isfinite(t.x));
    // The transmission opacity: 1 - colour x (1 - F) with the white colour.
    EXPECT_NEAR(config.m_transmission_opacity.x, 0.04, 1e-6);
}

// The transmission opacity against its formula, 1 - Ct x f_s x f_c taken
// from the left in single precision: grouped otherwise, it differs in the
// last place for many colours and views.
TEST_F(DisneyShadingTest, TheTransmissionOpacityIsTheColourTimesTheTwoTransmittances)
{
    attr("transmission").set_double(1.0);
    // An untinted transmission uses its colour as set, which keeps the expected value free of the
    // base colour.
    attr("transmission_tint").set_double(0.0);
    attr("metallic").set_double(0.0);
    attr("specular").set_double(0.5);
    attr("roughness").set_double(0.3);
    attr("clear_coat_glossiness").set_double(0.5);
    const Vec colors[] = {Vec(0.3, 0.7, 0.55), Vec(0.123, 0.81, 0.9), Vec(1, 0.5, 0.25)};
    // Here s is 0.2 and the index 1.5. The specular value passes through float first, as it does
    // in disney_specular_eta.
    const double s = std::sqrt(0.08 * static_cast<double>(0.5f));
    const double eta_s = 2.0 / (1.0 - s) - 1.0;
    const Vec n(0, 0, 1);
    int differing = 0;  // cases where the other grouping would round differently
    for (const double coat : {0.0, 1.0}) {
        attr("clear_coat").set_double(coat);
        for (const Vec& tc : colors) {
            attr("transmission_color").set_vec3d(tc);
            for (const double angle : {0.0, 0.4, 0.9, 1.3}) {
                reset();
                set_view(angle);
                run();
                const Vec view(std::sin(angle), 0.0, std::cos(angle));
                // F is subtracted from 1 in double and the result narrowed. Narrowing F first
                // could change the last place and fail the exact comparison below.
                const float f_s = static_cast<float>(1.0 - ShaderHelpers::fresnel_dielectric(view, n, eta_s));
                // Without a coat the factor is exactly 1 and changes nothing. With one, the full
                // coat term counts although the glossiness is only 0.5.
                const float f_c =
                    coat > 0.0 ? static_cast<float>(1.0 - ShaderHelpers::fresnel_dielectric(view, n, 1.5)) : 1.0f;
                const float ct[] = {static_cast<float>(tc.x), static_cast<float>(tc.y), static_cast<float>(tc.z)};
                const float got[] = {config.m_transmission_opacity.x, config.m_transmission_opacity.y,
                                     config.m_transmission_opacity.z};
                for (int i = 0; i < 3; ++i) {
                    // For colour 0.3 seen straight on without a coat this is 1 - 0.3 x 0.96 =
                    // 0.712; with the coat it is 1 - 0.3 x 0.96 x 0.96, about 0.7235.
                    const float want = std::clamp(1.0f - ct[i] * f_s * f_c, 0.0f, 1.0f);
                    if (want != std::clamp(1.0f - ct[i] * (f_s * f_c), 0.0f, 1.0f)) ++differing;
                    EXPECT_EQ(got[i], want) << coat << " " << angle << " " << i;
                }
            }
        }
    }
    EXPECT_GT(differing, 0);  // the table tells the two groupings apart
}

// The reflectance in long double, independently of the stand-in.
long double dielectric(const long double& c, const long double& eta)
{
    // The squared g of the Fresnel equations. At normal incidence c is 1, g equals eta and b is 1,
    // so the result is ((eta - 1) / (eta + 1))^2, or 0.04 for 1.5.
    const long double g2 = eta * eta - 1.0L + c * c;
    // Total internal reflection, possible only for eta below 1. It must be caught before the
    // square root, which would give NaN.
    if (g2 < 0.0L) return 1.0L;
    const long double g = std::sqrt(g2);
    const long double a = (g - c) / (g + c);
    const long double b = (c * (g + c) - 1.0L) / (c * (g - c) + 1.0L);
    return 0.5L * a * a * (1.0L + b * b);
}

TEST(PbrFresnelDielectricDisneyTest, MatchesTheFormulaAndStaysWithinZeroAndOne)
{
    const Vec n(0, 0, 1), zero(0, 0, 0);
    const Vec tints[] = {Vec(0, 0, 0), Vec(1, 1, 1), Vec(0.2, 0.7, 1.0), Vec(1.0, 0.0, 0.5)};
    // The indices lie on both sides of 1: the two below it reach total internal reflection, and at
    // exactly 1 both r0 and F are 0. Each is combined with all pairs of tints.
    for (const double eta : {1.0 / 2.5, 0.7, 1.0, 1.33, 1.5, 2.5})
        for (const Vec& t0 : tints)
            for (const Vec& c : tints) {
                const long double r = (eta - 1.0L) / (eta + 1.0L);
                const long double r0 = r * r;
                PbrFresnelDielectricDisney f;
                f.configure(t0, c, static_cast<double>(r0), eta);
                for (int i = 0; i <= 90; ++i) {
                    // The last angle stops just short of 90 degrees, which keeps the cosine
                    // positive at about 1.6e-6. Exact grazing is tested separately below.
                    const double angle = i * M_PI / 180.0 * (i == 90 ? 0.999999 : 1.0);
                    const Vec wo(std::sin(angle), 0, std::cos(angle));
                    Vec refl, trans, bound_r, bound_t;
                    // The incoming direction is arbitrary: the expected value depends only on the
                    // outgoing one.
                    f.evaluate(wo, Vec(0.3, 0.1, 0.2), n, refl, trans);
                    f.get_bound(wo, n, bound_r, bound_t);
                    const long double F = dielectric(std::fabs(wo.z), eta);
                    for (unsigned int k = 0; k < 3; ++k) {
                        // The first tint colours the reflectance at normal incidence, the second
                        // colours what the angle adds to it. With a black first tint the result
                        // starts at 0 and rises with F.
                        const long double want = r0 * t0[k] + (F - r0) * c[k];
                        EXPECT_NEAR(refl[k], static_cast<double>(want), 1e-10) << eta << " " << i;
                        // Compared exactly: transmission has to be computed as 1 minus the final
                        // reflectance, so that the two share out the light without loss.
                        EXPECT_EQ(trans[k], 1.0 - refl[k]);
                        // The bound must be the value itself, not merely something above it.
                        EXPECT_EQ(bound_r[k], refl[k]);
                        EXPECT_EQ(bound_t[k], trans[k]);
                        // No tolerance here. With a black first tint the reflectance near normal
                        // incidence is close to 0, where even a tiny negative rounding error would
                        // fail.
                        EXPECT_GE(refl[k], 0.0);
                        EXPECT_LE(refl[k], 1.0);
                    }
                }
                // Normal incidence and the grazing limit.
                Vec refl, trans;
                f.evaluate(n, zero, n, refl, trans);
                for (unsigned int k = 0; k < 3; ++k)
                    EXPECT_NEAR(refl[k], static_cast<double>(r0 * t0[k]), 1e-15) << eta;
                // The cosine is exactly 0 and F counts as 1, so the second tint takes the whole
                // remaining 1 - r0. This holds for index 1 too, where F is 0 at the angles before
                // it and the expected value here is the second tint itself.
                const Vec grazing(1, 0, 0);
                f.evaluate(grazing, zero, n, refl, trans);
                for (unsigned int k = 0; k < 3; ++k)
                    EXPECT_NEAR(refl[k], static_cast<double>(r0 * t0[k] + (1.0L - r0) * c[k]), 1e-15) << eta;
            }
}

} // namespace
