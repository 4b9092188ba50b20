// The lobe set-up rules the glossy materials share: the roughness pair,
// the anisotropy rotation and frame, the conductor tint conversions and
// the transparency hint.
#include <gtest/gtest.h>

#include <cmath>

#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_sample.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_sample.h"
#include "qd_material_kit/material_frame.h"
#include "qd_material_kit/material_lobe_setup.h"
#include "qd_material_kit/testing/material_kit_testing.h"
#include "qd_math/ruzuz_math.h"
#include "qd_modules/texture_output.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_pbr_modules/module_physical_material.h"
#include "qd_text_parser/parser_cipher.h"

namespace {

// Checks the numeric rules by tables of inputs and expected results, most of them simple enough to
// work out by hand. The roughness, rotation and tint tests call free functions and need no
// application. The anisotropy fixture builds a hit with known surface derivatives and sends
// directions through compute_anisotropy_direction. The hint fixture registers a small material
// class, changes its attributes and reads the hint and amount that the helpers leave in the
// object's module.
typedef RUzuzVec3<double> Vec;

TEST(RoughnessRule, Cases)
{
    // The mean is the average of u and v: for alpha 0.25 and anisotropy 0.5 in mode 1, v = 0.5 *
    // 0.25 = 0.125 and the mean is 0.1875. The minimum is compared with alpha, after the squaring,
    // and is not squared itself: roughness 0.5 with minimum 0.5 gives 0.5, where the plain square
    // would be 0.25.
    struct Case {
        float roughness, minimum, anisotropy;
        int32_t mode;
        float u, v, mean;
        bool glossy, anisotropic;
    } cases[] = {
        {0.0f, 0.0f, 0.5f, 0, 0.0f, 0.5f, 0.25f, true, true},      // mode 0 adds the anisotropy
        {0.0f, 0.0f, 0.5f, 1, 0.0f, 0.0f, 0.0f, false, false},     // mode 1 scales alpha: specular
        {0.5f, 0.0f, 0.0f, 1, 0.25f, 0.25f, 0.25f, true, false},   // alpha = roughness^2
        {0.5f, 0.5f, 0.0f, 1, 0.5f, 0.5f, 0.5f, true, false},      // raised to the path's minimum
        {1.5f, 0.0f, 0.0f, 0, 1.0f, 1.0f, 1.0f, true, false},      // clamped to 1
        {0.5f, 0.0f, 0.5f, 1, 0.25f, 0.125f, 0.1875f, true, true}, // v = (1 - a) alpha
        {NAN, 0.25f, 0.0f, 1, 0.25f, 0.25f, 0.25f, true, false},   // NaN takes the minimum
        {0.0f, 0.0f, 0.0f, 0, 0.0f, 0.0f, 0.0f, false, false},
    };
    for (const Case& c : cases) {
        // The two steps are tested as a chain: roughness and minimum give alpha, then alpha,
        // anisotropy and mode give the pair.
        const MaterialRoughness pair =
            compute_roughness_pair(compute_roughness_alpha(c.roughness, c.minimum), c.anisotropy, c.mode);
        EXPECT_FLOAT_EQ(pair.m_u, c.u) << c.roughness << " " << c.anisotropy << " " << c.mode;
        EXPECT_FLOAT_EQ(pair.m_v, c.v) << c.roughness << " " << c.anisotropy << " " << c.mode;
        EXPECT_FLOAT_EQ(pair.m_mean, c.mean) << c.roughness << " " << c.anisotropy << " " << c.mode;
        EXPECT_EQ(pair.is_glossy(), c.glossy) << c.roughness << " " << c.anisotropy << " " << c.mode;
        EXPECT_EQ(pair.is_anisotropic(), c.anisotropic) << c.roughness << " " << c.anisotropy << " " << c.mode;
    }
    // Just above 2^-20 is glossy, at it is not.
    MaterialRoughness edge;
    edge.m_u = RUzuz<float>::s_epsilon;
    EXPECT_FALSE(edge.is_glossy());
    // m_u still sits exactly at the limit, so this also shows that one of the two values above it
    // is enough.
    edge.m_v = std::nextafter(RUzuz<float>::s_epsilon, 1.0f);
    EXPECT_TRUE(edge.is_glossy());
}

TEST(AnisotropyRotation, HalfTurnsKeepTheirSign)
{
    // One unit is half a turn, and whole turns are dropped with the sign kept, like fmod by 2: 3.5
    // leaves 1.5, so 1.5 pi, and -2.5 leaves -0.5, so -pi / 2 and not 1.5 pi.
    struct Case {
        double rotation, theta;
    } cases[] = {{1.0, M_PI}, {2.0, 0.0}, {-0.5, -M_PI / 2}, {3.5, 1.5 * M_PI}, {-2.5, -M_PI / 2}};
    for (const Case& c : cases) {
        EXPECT_NEAR(compute_anisotropy_rotation_angle(c.rotation), c.theta, 1e-12) << c.rotation;
        // These rotations are exact in single precision, so the wider tolerance covers only the
        // arithmetic and not the conversion.
        EXPECT_NEAR(compute_anisotropy_rotation_angle(static_cast<float>(c.rotation)), c.theta, 1e-6) << c.rotation;
    }
    // A quarter turn clockwise about +z, seen from its tip, takes +x to -y; a wrong sign
    // convention would give +y.
    const Vec d = rotate_about_normal(Vec(1, 0, 0), Vec(0, 0, 1), compute_anisotropy_rotation_angle(-0.5));
    EXPECT_NEAR(d.x, 0.0, 1e-15);
    EXPECT_NEAR(d.y, -1.0, 1e-15);
    EXPECT_NEAR(d.z, 0.0, 1e-15);
}

TEST(ConductorTints, TheCasesOfTheMapping)
{
    Vec n, k;
    // With no edge tint the index sits at its upper end, about 1.7071 / 0.2929 = 5.83 for r = 0.5,
    // and k vanishes.
    complex_ior_from_conductor_tints(Vec(0.5, 0.5, 0.5), Vec(0, 0, 0), n, k);
    const double n_max = (1.0 + std::sqrt(0.5)) / (1.0 - std::sqrt(0.5));
    EXPECT_NEAR(n.x, n_max, 1e-12);
    // Held less tightly than n: k is a root, and near zero a root magnifies the rounding of what
    // is under it.
    EXPECT_NEAR(k.x, 0.0, 1e-6);
    Vec r, g;
    // The way back has to return the tints that were put in, with the same looser bound on the one
    // that depends on k.
    conductor_tints_from_complex_ior(n, k, r, g);
    EXPECT_NEAR(r.x, 0.5, 1e-12);
    EXPECT_NEAR(g.x, 0.0, 1e-6);

    // A dielectric of 1.5 is the incident tint 0.04 with no edge tint.
    conductor_tints_from_complex_ior(Vec(1.5, 1.5, 1.5), Vec(0, 0, 0), r, g);
    // With k = 0 the incident reflectance is ((1.5 - 1) / (1.5 + 1))^2 = 0.2^2 = 0.04.
    EXPECT_NEAR(r.y, 0.04, 1e-15);
    EXPECT_NEAR(g.y, 0.0, 1e-15);
}

TEST(ConductorTints, EveryTintIsHeldBelowOneSoNothingIsInfinite)
{
    // 1 and above (and a negative r, whose root is NaN) are taken as 0.999
    // and 0: the helper serves callers that do not limit their tints.
    struct Case {
        // held_r is the tint that the given r should be treated as. At r = 1 the upper index would
        // divide by 1 - sqrt(1) = 0, which is what the limit prevents.
        double r, g, held_r;
    } cases[] = {{1.0, 0.5, 0.999}, {5.0, 0.0, 0.999}, {-0.5, 0.5, 0.0}, {NAN, 0.5, 0.0}, {0.999, 1.0, 0.999}};
    for (const Case& c : cases) {
        Vec n, k, n_held, k_held;
        complex_ior_from_conductor_tints(Vec(c.r, c.r, c.r), Vec(c.g, c.g, c.g), n, k);
        // The comparison values come from the same function with a tint already in range, so the
        // results must agree exactly. Both calls take the same g, so for the last row, g = 1, it
        // is the finiteness check that counts.
        complex_ior_from_conductor_tints(Vec(c.held_r, c.held_r, c.held_r), Vec(c.g, c.g, c.g), n_held, k_held);
        EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(k.x)) << c.r;
        EXPECT_EQ(n.x, n_held.x) << c.r;
        EXPECT_EQ(k.x, k_held.x) << c.r;
    }
}

TEST(ConductorTints, RoundTripOverTheGrid)
{
    // The largest error over all 101 by 101 pairs is collected, so the test reports one figure
    // instead of thousands.
    double worst = 0.0;
    for (int i = 0; i <= 100; ++i)
        for (int j = 0; j <= 100; ++j) {
            // The grid ends at 0.999, the limit itself, so holding the tints changes no input and
            // the round trip can be exact up to rounding.
            const double r0 = 0.999 * i / 100.0;
            const double g0 = 0.999 * j / 100.0;
            Vec n, k, r, g;
            complex_ior_from_conductor_tints(Vec(r0, r0, r0), Vec(g0, g0, g0), n, k);
            conductor_tints_from_complex_ior(n, k, r, g);
            worst = std::max(worst, std::fabs(r.x - r0));
            // At r = 0 both ends of the mapping are 1: g is not defined.
            if (r0 > 0.0) worst = std::max(worst, std::fabs(g.x - g0));
        }
    EXPECT_LT(worst, 1e-6);
}

// ---- The anisotropy frame ----------------------------------------------------------------------

class AnisotropyFrameTest : public ::testing::Test {
protected:
    // The hit has its normal along +z and dPdu, dPdv along +y and -x. These form a right-handed
    // frame with the normal, turned a quarter turn from the world axes, so surface directions
    // cannot be mistaken for world ones.
    AnisotropyFrameTest() : sample(app.get_factory())
    {
        GeometrySample hit;
        hit.init_point(Vec(0, 0, 0), Vec(0, 0, 1), Vec(0, 0, 0), Vec(0, 0, 1), true);
        sample.intersection().set_user_sample(hit);
        sample.shader().m_fragment->set_intersection(&sample.intersection());
        // Derivatives neither unit long nor along the axes.
        sample.shader().m_fragment->get_shading_sample(sample.ctx()).set_dpdu_dpdv(Vec(0, 2, 0), Vec(-3, 0, 0));
    }
    // Passes one texture output that may carry a frame, followed by four without. The result
    // starts at a value no case expects, so an untouched output would show.
    Vec direction(const int32_t& space, const Vec& d, const TextureOutput& first = TextureOutput())
    {
        const TextureOutput none;
        Vec result(9, 9, 9);
        compute_anisotropy_direction(sample.shader(), sample.ctx(), space, first, none, none, none, none, d, result);
        return result;
    }

    // Declared before the sample, whose construction needs the application's factory.
    OfTestApp app;
    KitTestSample sample;
};

void expect_vec(const Vec& got, const Vec& want)
{
    EXPECT_NEAR(got.x, want.x, 1e-12);
    EXPECT_NEAR(got.y, want.y, 1e-12);
    EXPECT_NEAR(got.z, want.z, 1e-12);
}

TEST_F(AnisotropyFrameTest, TextureSpaceWithoutUvMapsFollowsTheSurfaceDerivatives)
{
    // x follows dPdu, y follows dPdv and z the normal, each at unit length although the
    // derivatives are 2 and 3 long.
    expect_vec(direction(0, Vec(1, 0, 0)), Vec(0, 1, 0));
    expect_vec(direction(0, Vec(0, 1, 0)), Vec(-1, 0, 0));
    expect_vec(direction(0, Vec(0, 0, 1)), Vec(0, 0, 1));
    // Space 1 gives the same frame here. The sum is (0, 1, 0) + (-1, 0, 0), then normalised; with
    // the raw derivatives it would lean towards (-3, 2, 0).
    expect_vec(direction(1, Vec(1, 1, 0)), Vec(-1, 1, 0) / std::sqrt(2.0));
}

TEST_F(AnisotropyFrameTest, ACandidateFrameMapsTheDirection)
{
    // The frame's derivatives along the surface (0, -1) and (1, 0): the
    // texture's u runs along dPdv and its v against dPdu. Its derivatives
    // along the screen (an unrelated identity here) play no part.
    TextureOutput framed;
    // With T = (0, 1, 0) along dPdu and B = (-1, 0, 0) along dPdv, the frame is inverted: the
    // determinant is 0 * 0 - 1 * (-1) = 1, the direction of u is B and that of v is -T.
    framed.m_has_frame = true;
    framed.m_duv_dx = Vec(1, 0, 0);
    framed.m_duv_dy = Vec(0, 1, 0);
    framed.m_duv_ds = Vec(0, -1, 0);
    framed.m_duv_dt = Vec(1, 0, 0);
    expect_vec(direction(0, Vec(1, 0, 0), framed), Vec(-1, 0, 0));
    expect_vec(direction(0, Vec(0, 1, 0), framed), Vec(0, -1, 0));
    // A reversed frame (negative determinant) flips both.
    framed.m_duv_ds = Vec(0, 1, 0);
    // The determinant is now 0 * 0 - 1 * 1 = -1. Dividing by it, sign included, keeps u along B
    // and turns v to +T; dropping the sign would reverse both results.
    expect_vec(direction(0, Vec(1, 0, 0), framed), Vec(-1, 0, 0));
    expect_vec(direction(0, Vec(0, 1, 0), framed), Vec(0, 1, 0));
    // A degenerate frame falls back to the derivatives, whatever the
    // screen's.
    framed.m_duv_dt = Vec(0, 2, 0);
    // The surface derivatives (0, 1) and (0, 2) are parallel, so the determinant is 0. The screen
    // derivatives are made invertible, so using them by mistake would give (-1, 0, 0) instead of
    // the expected +y.
    framed.m_duv_dx = Vec(0, -1, 0);
    framed.m_duv_dy = Vec(1, 0, 0);
    expect_vec(direction(0, Vec(1, 0, 0), framed), Vec(0, 1, 0));
}

TEST_F(AnisotropyFrameTest, ObjectSpaceTakesTheWorldAxesAndZeroStaysZero)
{
    // The intersection's world matrix is the identity.
    expect_vec(direction(2, Vec(0, 3, 0)), Vec(0, 1, 0));
    // A zero direction has no length to divide by, so it has to come back as zero and not as NaN.
    expect_vec(direction(7, Vec(0, 0, 0)), Vec(0, 0, 0));
}

// ---- The transparency hint ---------------------------------------------------------------------

const char* const s_hint_text =
    "class \"HintMaterial\" {\n"
    "    color \"color\" { value 1.0 1.0 1.0 texturable yes }\n"
    "    double \"gain\" { value 1.0 }\n"
    "    color \"opacity\" { value 1.0 1.0 1.0 texturable yes }\n"
    "}\n";

// Gives the text in the form add_material_class reads: enciphered with this application's key,
// then written as hex so that it can travel as a C string.
CoreString enciphered(const OfApp& app, const char* text)
{
    const CoreString plain(text);
    CoreArray<unsigned char> block;
    ParserCipher::encipher(plain.get_data(), plain.get_length(), app.get_class_definition_key(), block);
    CoreString hex;
    ParserCipher::to_hex(hex, block);
    return hex;
}

class TransparencyHintTest : public ::testing::Test {
protected:
    // The order matters. The class is registered first, which refills the callback table; then the
    // module slots are set, and only then is the object added, because its module is created
    // through those slots.
    TransparencyHintTest()
    {
        register_kit_texture_classes(app.get_factory().get_classes());
        add_material_class(app, classes, enciphered(app, s_hint_text).get_data(), "kit test", table);
        table.create_module = &ModuleObjectCallbacks::create_module_of<ModulePhysicalMaterial>;
        table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        object = app.get_factory().add_object("m", "HintMaterial");
        module = dynamic_cast<ModulePhysicalMaterial*>(object->get_module());
    }
    // The object and its module go while the table they call is still there.
    ~TransparencyHintTest() override { app.get_factory().remove_all_objects(); }
    OfAttr& attr(const char* name) { return *object->get_attribute(name); }

    ModulePhysicalMaterialCallbacks table;
    OfTestApp app;
    CoreVector<OfClass*> classes;
    OfObject* object = nullptr;
    // Belongs to the object; the fixture only looks at it and never deletes it.
    ModulePhysicalMaterial* module = nullptr;
};

TEST_F(TransparencyHintTest, ColourGainAndOpacity)
{
    ASSERT_NE(module, nullptr);
    // The amount is 1 - o (1 - t), where t is the largest colour component times the gain, held to
    // 1, and o the smallest opacity component. Colour 0.5 with opacity 0.5 gives 1 - 0.5 * 0.5 =
    // 0.75. The hint is certain only at full opacity; below that it becomes unknown.
    struct Case {
        Vec color;
        double gain;
        Vec opacity;
        bool with_attrs;
        int32_t hint;
        float amount;
    } cases[] = {
        {Vec(0.5, 0.25, 0), 1.0, Vec(1, 1, 1), true, TRANSPARENCY_HINT_TRANSPARENT, 0.5f},
        {Vec(0.5, 1, 0), 3.0, Vec(1, 1, 1), true, TRANSPARENCY_HINT_TRANSPARENT, 1.0f},
        {Vec(0, 0, 0), 1.0, Vec(1, 1, 1), true, TRANSPARENCY_HINT_OPAQUE, 0.0f},
        {Vec(0, 0, 0), 1.0, Vec(0.5, 1, 1), true, TRANSPARENCY_HINT_UNKNOWN, 0.5f},
        {Vec(0.5, 0.5, 0.5), 1.0, Vec(0.5, 1, 1), true, TRANSPARENCY_HINT_UNKNOWN, 0.75f},
        {Vec(1, 1, 1), 1.0, Vec(1, 1, 1), false, TRANSPARENCY_HINT_OPAQUE, 0.0f},  // either missing: 0
    };
    for (const Case& c : cases) {
        // One object serves all rows, so the three attributes are set each time and nothing
        // carries over.
        attr("color").set_vec3d(c.color);
        attr("gain").set_double(c.gain);
        attr("opacity").set_vec3d(c.opacity);
        // With a null colour attribute t is 0 even though the stored colour is white, so the last
        // row ends up opaque.
        update_transparency_hint(*object, c.with_attrs ? &attr("color") : nullptr, &attr("gain"));
        EXPECT_EQ(module->get_transparency_hint(), c.hint) << c.color.x << " " << c.opacity.x;
        EXPECT_FLOAT_EQ(module->get_transparency_amount(), c.amount) << c.color.x << " " << c.opacity.x;
    }
}

TEST_F(TransparencyHintTest, ShadingDependentInputsCountAsPassingAll)
{
    OfObject* texture = app.get_factory().add_object("tex", "KitTexture");
    // The plain value is black, so a result above 0 can come only from the texture, which counts
    // as 1.
    attr("color").set_vec3d(Vec(0, 0, 0));
    attr("color").set_texture(texture, nullptr);
    update_transparency_hint(*object, &attr("color"), &attr("gain"));
    EXPECT_EQ(module->get_transparency_hint(), TRANSPARENCY_HINT_TRANSPARENT);
    EXPECT_FLOAT_EQ(module->get_transparency_amount(), 1.0f);
    attr("opacity").set_texture(texture, nullptr);
    // Colour is black again and only the opacity depends on shading. It is taken as 0 in the worst
    // case, which gives 1 - 0 * (1 - 0) = 1 with an unknown hint.
    attr("color").set_texture(nullptr, nullptr);
    update_transparency_hint(*object, &attr("color"), &attr("gain"));
    EXPECT_EQ(module->get_transparency_hint(), TRANSPARENCY_HINT_UNKNOWN);
    EXPECT_FLOAT_EQ(module->get_transparency_amount(), 1.0f);
}

TEST_F(TransparencyHintTest, AnOpacityChangeMarksTheHintUnknownUnlessPlainWhite)
{
    module->set_transparency_hint(TRANSPARENCY_HINT_OPAQUE);
    // A marker value: it must survive, since invalidation resets the hint alone and leaves the
    // amount for the next full update.
    module->set_transparency_amount(0.25f);
    attr("opacity").set_vec3d(Vec(1, 1, 1));
    EXPECT_FALSE(invalidate_transparency_hint(*object, attr("opacity")));
    EXPECT_EQ(module->get_transparency_hint(), TRANSPARENCY_HINT_OPAQUE);
    // A single channel slightly below 1 is enough; white is not judged with a tolerance of this
    // size.
    attr("opacity").set_vec3d(Vec(1, 1, 0.999));
    EXPECT_TRUE(invalidate_transparency_hint(*object, attr("opacity")));
    EXPECT_EQ(module->get_transparency_hint(), TRANSPARENCY_HINT_UNKNOWN);
    EXPECT_FLOAT_EQ(module->get_transparency_amount(), 0.25f);
    // The hint is set back, or the unknown left by the step before would hide whether the next
    // call did anything.
    module->set_transparency_hint(TRANSPARENCY_HINT_OPAQUE);
    attr("opacity").set_vec3d(Vec(1, 1, 1));
    // The stored value is plain white, but with a texture attached it no longer tells what the
    // opacity will be.
    attr("opacity").set_texture(app.get_factory().add_object("tex", "KitTexture"), nullptr);
    EXPECT_TRUE(invalidate_transparency_hint(*object, attr("opacity")));
    EXPECT_EQ(module->get_transparency_hint(), TRANSPARENCY_HINT_UNKNOWN);
}

} // namespace
