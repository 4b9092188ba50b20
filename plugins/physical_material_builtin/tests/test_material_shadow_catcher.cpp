// The ShadowCatcher: its lobes and flags per sample, its rules, depth
// limits, transparency hint and load upgrades; after integration, the
// shadow's opacity and the caught light by mode, the trace behind it over a
// scripted scene, its AOVs, and no heap allocation per sample.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "allocation_count.h"
#include "material_shading_fixture.h"
#include "physical_material_builtin/material_shadow_catcher.h"
#include "physical_material_builtin/pbr_shader_state.h"
#include "qd_accel_base/gas_object.h"
#include "qd_base/core_version.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_geom/geometry_descriptors.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_light_paths/lpe_accumulator.h"
#include "qd_lobes/pbr_diffuse.h"
#include "qd_modules/material_output.h"
#include "qd_modules/module_material.h"
#include "qd_modules/module_scene_object.h"
#include "qd_of/of_channel_manager.h"
#include "qd_of/of_serial_options.h"
#include "qd_pbr_core/pbr_integrator_output.h"
#include "qd_text_parser/parser_file.h"
#include "qd_text_parser/parser_group.h"

namespace {

typedef RUzuzVec3<double> Vec;
typedef RUzuzVec3<float> VecF;
typedef _ModulePhysicalMaterialShadowCatcherCallbacks_ Catcher;

// Emits a fixed colour.
class GlowMaterial : public ModuleMaterial {
public:
    explicit GlowMaterial(const VecF& color) : m_color(color) {}
    void shade(const CtxEval&, CtxShader&, MaterialOutput& output) const override { output.get_color() = m_color; }

private:
    VecF m_color;
};

// One opaque surface of a material at a fixed distance along every ray:
// the quad behind the catcher.
class QuadGas : public GasObject {
public:
    // Both callback slots get the same function, so whichever of the two a query goes through
    // reports the same single hit.
    QuadGas(const double& t, ModuleMaterial* material) : m_t(t), m_material(material)
    {
        set_raytrace_callbacks(&hits, &hits);
    }
    RUzuzBbox3<double> get_bbox() const override { return RUzuzBbox3<double>(); }
    // The callback is static and recovers the instance by downcasting the gas it is given. World
    // rays are copied unchanged as the local rays, so the object has an identity transform, and
    // the hit is pushed at m_t whatever the origin or direction of the ray. Object descriptor,
    // material and opacity are set on the context before the push, since they describe the hit
    // being pushed.
    static void hits(const GasObject* gas, const CtxEval& eval, CtxShader&, GeometryRaytraceCtx& ctx)
    {
        const QuadGas& self = static_cast<const QuadGas&>(*gas);
        const GeometryRaytraceData& data = *ctx.get_data();
        self.m_local.assign(data.m_world_rays, data.m_world_rays + data.m_ray_count);
        ctx.m_local_rays = self.m_local.data();
        ctx.m_object_desc = &self.m_desc;
        ctx.m_shading_material = self.m_material;
        ctx.m_shading_opacity = 1.0f;
        ctx.push_intersection(eval, 0, 0, 0.0, 0.0, 0.0, self.m_t, 0.0, GeometryMediumDescriptor(), nullptr);
    }

private:
    double m_t;
    ModuleMaterial* m_material;
    GeometryObjectDescriptor m_desc;
    // Filled inside the const callback, hence mutable. The ray context keeps a pointer into this
    // buffer after the callback returns, so it belongs to the object and is not a local of the
    // callback.
    mutable std::vector<RUzuzBasicRay> m_local;
};

// Runs the callbacks of a PhysicalShadowCatcher directly on one sample. The material half goes
// through the base fixture's configure, while the integration half hands a prepared
// PbrIntegratorOutput to post and reads back what the callback changed in it. Both recursion
// levels and the PBR state are members, so the pointers stored in the constructor hold for the
// whole test.
class ShadowCatcherTest : public ::testing::Test, public MaterialShadingFixture {
protected:
    // The label "C" is what the path accumulator tests look for when the catcher opens a path
    // event.
    ShadowCatcherTest() : MaterialShadingFixture("PhysicalShadowCatcher")
    {
        pbr.m_current = &current;
        pbr.m_child = &child;
        pbr.m_label = UniqueString("C");
        attach();
    }
    // The PBR state on the current sample's shader.
    void attach() { sample->shader().m_user_data = &pbr; }
    // The user data pointer is stored on the sample's shader, so it is set again after a reset. A
    // test that changes attributes or facing does so first and then calls this before post.
    void fresh()
    {
        reset();
        attach();
    }
    // Calls post_integrate through the callback table, as an integrator would, and lets it edit
    // the output in place: colour and opacity go in as integrated light and come out as the
    // catcher's result.
    void post(PbrIntegratorOutput& output)
    {
        const CtxEval eval(module, sample->ctx(), false);
        table().post_integrate(*object, eval, sample->shader(), output);
    }
    // Integrated light with unoccluded U and occluded O in the diffuse
    // reflection category, colour c and third triple zero.
    static PbrIntegratorOutput integrated(const VecF& u, const VecF& o, const VecF& c)
    {
        // Only one category is filled, so the shadow ratio is simply O / U per component: U = 1
        // and O = 0.7 give rho = 0.7 and an opacity of 0.3. The colour is the total light, of
        // which the part above O counts as caught.
        PbrIntegratorOutput output;
        output.m_unoccluded[PBR_LOBE_DIFFUSE_REFLECTION] = u;
        output.m_occluded[PBR_LOBE_DIFFUSE_REFLECTION] = o;
        output.m_color = c;
        return output;
    }

    // current is the level being shaded, whose path counters tell a primary hit from one after a
    // bounce. child is the level entered by a trace; it receives the catcher mark and the
    // continued path counters.
    PbrRecursionData current;
    PbrRecursionData child;
    CtxPbrShader pbr;
};

// ---- The material half ----------------------------------------------------------------------------

TEST_F(ShadowCatcherTest, TheUniformSphereLobeIgnoresTheNormalAndTheDirections)
{
    ASSERT_NE(object, nullptr);
    attr("ignore_normal").set_bool(true);
    configure();
    ASSERT_EQ(material->get_bxdf_count(), 1u);
    const PbrShadowCatcherBrdf* lobe = dynamic_cast<const PbrShadowCatcherBrdf*>(material->get_bxdf(0));
    ASSERT_NE(lobe, nullptr);
    EXPECT_EQ(material->get_bxdf_weight(0), 1.0f);
    // The pairs include both ends of the range, where the direction falls on a pole: a first
    // number of 0 gives y = 1, 0.5 gives y = 0 and 1 gives y = -1. The length check guards the
    // square root at those ends.
    const float pairs[][2] = {{0.0f, 0.0f}, {0.5f, 0.25f}, {0.999f, 0.75f}, {0.1f, 0.9f}, {1.0f, 1.0f}};
    const Vec wos[] = {Vec(0, 0, 1), Vec(0, 0, -1), Vec(1, 0, 0)};
    for (const auto& u : pairs) {
        float values[2] = {u[0], u[1]};
        PbrSample s;
        ASSERT_TRUE(lobe->raw_sample(wos[0], CoreBasicArray<float>(values, 2), nullptr, s));
        const Vec d = s.m_ray.get_direction();
        EXPECT_NEAR(d.length(), 1.0, 1e-12) << u[0] << " " << u[1];
        EXPECT_NEAR(d.y, 1.0 - 2.0 * u[0], 1e-6);
        // 0.07957747 is 1 / (4 pi), the density of a uniform choice over the full sphere. The
        // value equals the density, so value over pdf is 1 for any direction.
        EXPECT_EQ(s.m_pdf, 0.07957747f);
        EXPECT_EQ(s.m_value, VecF(0.07957747f, 0.07957747f, 0.07957747f));
        EXPECT_EQ(s.m_max_distance, 1e308);
        // Evaluation is repeated from above, from below and along the surface. A cosine or a side
        // test in the lobe would make at least one of these differ or fail.
        for (const Vec& wo : wos) {
            PbrEval e;
            ASSERT_TRUE(lobe->raw_evaluate(wo, s, nullptr, e));
            EXPECT_EQ(e.m_pdf, 0.07957747f);
            EXPECT_EQ(e.m_value, VecF(0.07957747f, 0.07957747f, 0.07957747f));
        }
    }
}

// Mode 0 carries the bit 32 and modes 1 and 2 drop it, while the opacity stays at 1 in all cases
// because the real opacity is worked out after integration. The last case sets both attributes and
// shows that ignore_normal wins over an underlying material.
TEST_F(ShadowCatcherTest, LobesFlagsAndOpacityByTheAttributes)
{
    OfObject* diffuse = app.get_factory().add_object("d", "PhysicalDiffuse");
    ASSERT_NE(diffuse, nullptr);
    // Three different components, none of them 1, tell the Diffuse's own lobe from the white
    // Lambert that the catcher uses by default.
    diffuse->get_attribute("front_color")->set_vec3d(Vec(0.25, 0.5, 0.75));
    struct Case {
        bool ignore_normal;
        bool underlying;
        int32_t mode;
        uint16_t flags;
    } cases[] = {{false, false, 0, 8 | 16 | 32 | 64}, {false, false, 1, 8 | 16 | 64},
                 {false, true, 2, 8 | 16 | 64},       {true, true, 0, 8 | 16 | 32 | 64}};
    for (const Case& c : cases) {
        attr("ignore_normal").set_bool(c.ignore_normal);
        attr("underlying_material").set_object(c.underlying ? diffuse : nullptr);
        attr("opacity_mode").set_long(c.mode);
        configure();
        const std::string what = std::to_string(c.ignore_normal) + std::to_string(c.underlying) + std::to_string(c.mode);
        EXPECT_EQ(material->get_flags(), c.flags) << what;
        EXPECT_EQ(config.m_opacity, VecF(1, 1, 1)) << what;
        // At least one lobe is asked for, not exactly one, because an underlying material brings
        // its own set. The first lobe is enough to tell which source was chosen.
        ASSERT_GE(material->get_bxdf_count(), 1u) << what;
        const PbrBxdf* lobe = material->get_bxdf(0);
        if (c.ignore_normal) {
            EXPECT_NE(dynamic_cast<const PbrShadowCatcherBrdf*>(lobe), nullptr) << what;
        } else if (c.underlying) {
            EXPECT_EQ(lobe->get_color(), VecF(0.25f, 0.5f, 0.75f)) << what;  // the Diffuse's own lobe
        } else {
            ASSERT_NE(dynamic_cast<const PbrLambert<1>*>(lobe), nullptr) << what;
            EXPECT_EQ(lobe->get_color(), VecF(1, 1, 1)) << what;
            EXPECT_EQ(material->get_bxdf_weight(0), 1.0f) << what;
        }
    }
}

TEST_F(ShadowCatcherTest, AnUnderlyingMaterialLeadingBackIsSkippedWithOneError)
{
    CoreLogCapture log(3);
    // A project read back can hold what editing refuses.
    attr("underlying_material").set_object(object, 0, nullptr, OfAttr::CyclicCheckInfo::NO_CHECK);
    // The second configure has to skip the material again but stay silent, so the message is tied
    // to the object's state and not to each sample. Skipping leaves no lobe, with the flags of
    // mode 0 unchanged.
    for (int i = 0; i < 2; ++i) {
        configure();
        EXPECT_EQ(material->get_bxdf_count(), 0u);
        EXPECT_EQ(material->get_flags(), 8 | 16 | 32 | 64);
    }
    const std::vector<CoreString> errors = log.get_texts(CoreLogHandler::LEVEL_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(std::string(errors[0].get_data()), std::string("The ShadowCatcher material 'project://m': underlying_material ('project://m') "
                                    "leads back to the material being configured; it is skipped."));
}

TEST_F(ShadowCatcherTest, NothingBehindACatcherHitNorOnTheBackFace)
{
    // The parent level was a catcher hit: the value is depth - 1.
    PbrNamedValues values;
    // The mark is stored as a signed int but compared with an unsigned depth minus one. At depth 0
    // that wraps to 0xFFFFFFFF, which matches -1 in 32 bits; a comparison in 64 bits would miss
    // it.
    values.set(CoreString("hit_shadow_catcher"), CoreVariant(static_cast<int>(-1)));
    recursion.attach_named_values(&values);
    configure();  // depth 0: 0 - 1 in 32 bits
    EXPECT_EQ(material->get_bxdf_count(), 0u);
    EXPECT_EQ(material->get_flags(), 32);
    // A match leaves the catcher opaque with no lobes and the flag 32 alone, so a catcher found
    // directly behind another adds no shadow of its own.
    EXPECT_EQ(config.m_opacity, VecF(1, 1, 1));
    // Two levels up: shaded as usual.
    values.set(CoreString("hit_shadow_catcher"), CoreVariant(static_cast<int>(-2)));
    configure();
    EXPECT_EQ(material->get_bxdf_count(), 1u);
    // The named values are a local of this test, so they are detached from the recursion data, and
    // the back-face part below runs without the mark.
    recursion.attach_named_values(nullptr);

    set_facing(false);
    config.m_opacity = VecF(0.5f, 0.5f, 0.5f);
    reset();
    // reset and run are called separately so that 0.5 can be planted between them. A back face
    // must leave that value as it is, where a front face would write 1.
    config.m_opacity = VecF(0.5f, 0.5f, 0.5f);
    run();
    EXPECT_EQ(material->get_bxdf_count(), 0u);
    EXPECT_EQ(material->get_flags(), 0);
    EXPECT_EQ(config.m_opacity, VecF(0.5f, 0.5f, 0.5f));
}

// Two callbacks act on the same switch: the attribute change locks the attributes that no longer
// matter, and the sampling depth query returns zero depths. Running off and then on also shows
// that the lock is lifted again.
TEST_F(ShadowCatcherTest, CatchIlluminationOffZeroesTheDepthsAndFixesItsAttributes)
{
    const char* const names[] = {"normal_input",
                                 "normal_mode",
                                 "diffuse_depth",
                                 "specular_reflection_depth",
                                 "glossy_reflection_depth",
                                 "specular_transmission_depth",
                                 "glossy_transmission_depth",
                                 "refractive_caustics",
                                 "reflective_caustics"};
    for (const bool catching : {false, true}) {
        attr("catch_illumination").set_bool(catching);
        int dirtiness = 1;
        table().on_attribute_change(*object, attr("catch_illumination"), dirtiness, 0);
        for (const char* name : names) EXPECT_EQ(attr(name).is_read_only(), !catching) << name;
        CtxPbrDepthConstants depths;
        // Reflection and diffuse depths start at 3 and transmission depths at 4, so a value copied
        // from one group to the other would show. With catching on they must come back unchanged.
        depths.m_diffuse_depth = depths.m_specular_reflection_depth = depths.m_glossy_reflection_depth = 3;
        depths.m_specular_transmission_depth = depths.m_glossy_transmission_depth = 4;
        depths.m_reflective_caustics = true;
        table().get_sampling_max_depth(*object, depths);
        const uint32_t d = catching ? 3u : 0u, t = catching ? 4u : 0u;
        EXPECT_EQ(depths.m_diffuse_depth, d);
        EXPECT_EQ(depths.m_specular_reflection_depth, d);
        EXPECT_EQ(depths.m_glossy_reflection_depth, d);
        EXPECT_EQ(depths.m_specular_transmission_depth, t);
        EXPECT_EQ(depths.m_glossy_transmission_depth, t);
        // The caustics switch is left alone in both states; with the depths at zero only its
        // attribute is locked.
        EXPECT_TRUE(depths.m_reflective_caustics);
    }
    // underlying_material is locked while ignore_normal is on because the sphere lobe then takes
    // its place, as the last case of the lobe test shows.
    for (const bool ignore : {true, false}) {
        attr("ignore_normal").set_bool(ignore);
        int dirtiness = 1;
        table().on_attribute_change(*object, attr("ignore_normal"), dirtiness, 0);
        EXPECT_EQ(attr("underlying_material").is_read_only(), ignore);
    }
}

// The cases run one after another on the same module, so their order matters. Going 1, 0, 1 shows
// that the hint is both cleared and set again, and 5 follows a 1 with the same result expected,
// while 2 and -1 clear it.
TEST_F(ShadowCatcherTest, TheHintFollowsTheOpacityModeWithTheBlackHoleFlagKept)
{
    ASSERT_NE(module, nullptr);
    EXPECT_FALSE(module->is_energy_conserving());
    struct Case {
        int32_t mode;
        int32_t hint;
        float amount;
    } cases[] = {{1, 17, 1.0f}, {0, 0, 0.0f}, {1, 17, 1.0f}, {5, 17, 1.0f}, {2, 0, 0.0f}, {-1, 0, 0.0f}};
    for (const Case& c : cases) {
        attr("opacity_mode").set_long(c.mode);
        int dirtiness = 1;
        table().on_attribute_change(*object, attr("opacity_mode"), dirtiness, 0);
        EXPECT_EQ(module->get_transparency_hint(), c.hint) << c.mode;
        EXPECT_EQ(module->get_transparency_amount(), c.amount) << c.mode;
        // Checked after each change, because updating the hint must not wipe the module's other
        // flags.
        EXPECT_NE(module->get_flags() & ModulePhysicalMaterial::s_black_hole_flag, 0u) << c.mode;
    }
}

// The two renames end at different versions. At 0.90 both apply, at 0.915 color is kept and only
// the material entry is renamed, and at 0.92 neither is touched.
TEST_F(ShadowCatcherTest, OlderFilesRenameTheirEntries)
{
    struct Case {
        double version;
        std::vector<const char*> before, after;
    } cases[] = {
        {0.90, {"color", "custom_material"}, {"emission_color", "underlying_material"}},
        {0.915, {"color", "illumination_material"}, {"color", "underlying_material"}},
        {0.92, {"color", "illumination_material"}, {"color", "illumination_material"}},
        {0.90, {"color", "emission_color"}, {"emission_color"}},  // the new one stands
    };
    for (const Case& c : cases) {
        ParserGroup group;
        for (const char* name : c.before) group.add_entry(CoreString(name));
        table().on_pre_deserialize_object(CoreVersion(c.version), group);
        // The entry count catches an old name left beside the new one, which the lookups by name
        // below would not notice. In the last case it also shows that the outdated color entry is
        // dropped when emission_color is already there.
        ASSERT_EQ(group.get_entry_count(), c.after.size()) << c.version;
        for (const char* name : c.after) EXPECT_NE(group.get_entry(CoreString(name)), nullptr) << c.version << name;
    }
}

TEST_F(ShadowCatcherTest, ProjectsOfOlderVersionsLoadWithTheirRenames)
{
    // The plate is made in the factory and not in the text, so the renamed references have an
    // existing object to resolve to.
    app.get_factory().add_object("plate", "PhysicalDiffuse");
    const char* text =
        "PhysicalShadowCatcher { name \"a\" #version 0.90 color 0.1 0.2 0.3 custom_material \"project://plate\" }\n"
        "PhysicalShadowCatcher { name \"b\" #version 0.915 illumination_material \"project://plate\" }\n"
        "PhysicalShadowCatcher { name \"c\" #version 0.925 automatic_sidedness no }\n";
    ParserFile file;
    // The text as a whole is read as version 0.94, newer than any rename. The renames therefore
    // depend on the #version inside each object.
    ASSERT_TRUE(file.get_root().set_text(CoreString(text), CoreVersion(0.94), nullptr));
    OfSerialOptions options(app, OfSerialOptions::MODE_DEFAULT);
    unsigned int objects = 0, contexts = 0;
    ASSERT_TRUE(app.get_factory().load_project(file, options, objects, contexts, nullptr));
    OfObject* a = app.get_factory().get_object("project://a");
    OfObject* b = app.get_factory().get_object("project://b");
    OfObject* c = app.get_factory().get_object("project://c");
    OfObject* plate = app.get_factory().get_object("project://plate");
    ASSERT_TRUE(a && b && c && plate);
    EXPECT_EQ(a->get_attribute("emission_color")->get_vec3d(), Vec(0.1, 0.2, 0.3));
    EXPECT_EQ(a->get_attribute("underlying_material")->get_object(0), plate);
    EXPECT_EQ(b->get_attribute("underlying_material")->get_object(0), plate);
    // The file says no for this attribute, yet it reads back as true and visible: an object saved
    // as 0.925 does not keep its stored value here.
    EXPECT_TRUE(c->get_attribute("automatic_sidedness")->get_bool(0));
    EXPECT_FALSE(c->get_attribute("automatic_sidedness")->is_hidden());
}

TEST_F(ShadowCatcherTest, TheTexturedNormalIsUsedOnlyWhenCatchingIllumination)
{
    OfObject* texture = app.get_factory().add_object("t", "KitTexture");
    ASSERT_NE(texture, nullptr);
    // A plain value is set along with the texture. The expected normals show that the texture
    // decides the result when catching is on, and that neither has an effect when it is off.
    attr("normal_input").set_double(1.0);
    attr("normal_input").set_texture(texture, nullptr);
    for (const bool catching : {false, true}) {
        attr("catch_illumination").set_bool(catching);
        configure();
        // The texture's colour (0.25, 0.5, 0.75) as the normal, normalised.
        const double length = std::sqrt(0.25 * 0.25 + 0.5 * 0.5 + 0.75 * 0.75);
        if (catching) {
            // The length is sqrt(0.875), about 0.9354, so z comes out near 0.8018. Without
            // normalisation it would stay at 0.75.
            EXPECT_NEAR(config.m_normal.z, 0.75 / length, 1e-6);
        } else {
            EXPECT_EQ(config.m_normal, Vec(0, 0, 1));
        }
    }
}

// ---- The integration half -------------------------------------------------------------------------

TEST_F(ShadowCatcherTest, PreIntegrateMarksTheChildLevel)
{
    PbrIntegratorOutput output;
    const CtxEval eval(module, sample->ctx(), false);
    table().pre_integrate(*object, eval, sample->shader(), output);
    // The mark is the depth of the catcher, here 0. A material shaded one level down, at depth 1,
    // compares it with 1 - 1 and finds a match, which is the test made by the configure half.
    const CoreVariant* value = child.find_named_value(CoreString("hit_shadow_catcher"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->to_long_long(), 0);
}

// Covers the results that need no trace. With rho = O / U the opacity is 1 - rho, but where
// emission_color stands in for the background the opacity becomes 1. That happens in mode 2, and
// in modes 0 and 1 after a bounce.
TEST_F(ShadowCatcherTest, OpacityAndColourByModeAndView)
{
    // The background colour differs per component, so its share is easy to read. In the half
    // shadow, c - O is 0 and nothing is caught; rho = 0.5 times (0.5, 0.25, 1) gives (0.25, 0.125,
    // 0.5).
    attr("emission_color").set_vec3d(Vec(0.5, 0.25, 1));
    struct Case {
        const char* what;
        int32_t mode;
        bool bounced;  // counter 5 set and counters 0, 3, 4 not all 0
        VecF unoccluded, occluded, color;
        VecF opacity, result;
    } cases[] = {
        // No shadow: rho 1, opacity 0, S = max(c - O, 0).
        {"no shadow", 0, false, VecF(1, 1, 1), VecF(1, 1, 1), VecF(1.5f, 0.5f, 1), VecF(0, 0, 0), VecF(0.5f, 0, 0)},
        {"full occlusion", 0, false, VecF(1, 1, 1), VecF(0, 0, 0), VecF(0.25f, 0, 0), VecF(1, 1, 1),
         VecF(0.25f, 0, 0)},
        {"plate, full occlusion", 2, false, VecF(1, 1, 1), VecF(0, 0, 0), VecF(0.25f, 0, 0), VecF(1, 1, 1),
         VecF(0.25f, 0, 0)},
        {"plate, half shadow", 2, false, VecF(1, 1, 1), VecF(0.5f, 0.5f, 0.5f), VecF(0.5f, 0.5f, 0.5f),
         VecF(1, 1, 1), VecF(0.25f, 0.125f, 0.5f)},
        {"no light", 0, false, VecF(0, 0, 0), VecF(0, 0, 0), VecF(0, 0, 0), VecF(0, 0, 0), VecF(0, 0, 0)},
        {"after a bounce", 0, true, VecF(1, 1, 1), VecF(0.5f, 0.5f, 0.5f), VecF(0.5f, 0.5f, 0.5f), VecF(1, 1, 1),
         VecF(0.25f, 0.125f, 0.5f)},
        {"after a bounce, mode 1", 1, true, VecF(1, 1, 1), VecF(0.5f, 0.5f, 0.5f), VecF(0.5f, 0.5f, 0.5f),
         VecF(1, 1, 1), VecF(0.25f, 0.125f, 0.5f)},
        // Mode 1 with every component opaque enough: nothing traced.
        {"opaque see-through", 1, false, VecF(1, 1, 1), VecF(0, 0, 0), VecF(0.25f, 0, 0), VecF(1, 1, 1),
         VecF(0.25f, 0, 0)},
    };
    for (const Case& c : cases) {
        attr("opacity_mode").set_long(c.mode);
        fresh();
        // Clears the path counters of the previous case, as a bounced case would otherwise turn
        // the following primary hit into one after a bounce.
        current.reset();
        if (c.bounced) {
            current.set_path_counter(5, 1);
            current.set_path_counter(3, 1);
        }
        LpeRecordingAccumulator accumulator;
        pbr.m_lpe_accumulator = &accumulator;
        PbrIntegratorOutput output = integrated(c.unoccluded, c.occluded, c.color);
        post(output);
        EXPECT_EQ(output.m_opacity, c.opacity) << c.what;
        EXPECT_EQ(output.m_color, c.result) << c.what;
        // Without a trace there is exactly one call, the final colour reported as emission under
        // the catcher's label, and no event is left open. Both routes, output and accumulator,
        // must carry the same light.
        ASSERT_EQ(accumulator.get_calls().get_count(), 1u) << c.what;
        EXPECT_EQ(accumulator.get_depth(), 0u) << c.what;
        EXPECT_EQ(accumulator.get_emission(pbr.m_label), c.result) << c.what;
        // The accumulator is local to the loop body, so the pointer is cleared before it goes out
        // of scope.
        pbr.m_lpe_accumulator = nullptr;
    }
}

// The opacity is worked out before the mode is looked at, so 1 - 0.5 / 1 = 0.5 survives while the
// colour turns black. The message comes with each sample, unlike the one for a looping underlying
// material.
TEST_F(ShadowCatcherTest, AnUnknownModeIsBlackWithOneErrorPerSample)
{
    attr("opacity_mode").set_long(3);
    fresh();
    CoreLogCapture log(3);
    for (int i = 0; i < 2; ++i) {
        PbrIntegratorOutput output = integrated(VecF(1, 1, 1), VecF(0.5f, 0.5f, 0.5f), VecF(1, 1, 1));
        post(output);
        EXPECT_EQ(output.m_color, VecF(0, 0, 0));
        EXPECT_EQ(output.m_opacity, VecF(0.5f, 0.5f, 0.5f));
    }
    const std::vector<CoreString> errors = log.get_texts(CoreLogHandler::LEVEL_ERROR);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], CoreString("Unexisting mode selected in the shadow catcher.\n"));
}

TEST_F(ShadowCatcherTest, ABackFacingSampleIsLeftAlone)
{
    set_facing(false);
    fresh();
    PbrIntegratorOutput output = integrated(VecF(1, 1, 1), VecF(0, 0, 0), VecF(2, 2, 2));
    // With full occlusion a front-facing sample would get an opacity of 1, so 0.5 coming back
    // shows that nothing was written. The colour alone would not tell, since max(2 - 0, 0) is 2 as
    // well.
    output.m_opacity = VecF(0.5f, 0.5f, 0.5f);
    post(output);
    EXPECT_EQ(output.m_color, VecF(2, 2, 2));
    EXPECT_EQ(output.m_opacity, VecF(0.5f, 0.5f, 0.5f));
}

TEST_F(ShadowCatcherTest, ModeOneTracesTheQuadBehindWhereTheShadowIsThin)
{
    // The catcher at z = 0 seen from above; an emissive quad below it.
    GlowMaterial glow(VecF(2.0f, 4.0f, 8.0f));
    const QuadGas quad(3.0, &glow);
    attr("opacity_mode").set_long(1);
    fresh();
    CtxShader& shader = sample->shader();
    // The ray tracing contexts must exist before a gas is set on them, and they are destroyed at
    // the end of the test.
    GasObject::create_ctx(shader);
    shader.set_default_gas_ctx(RUzuzRay::TYPE_CAMERA, &quad, nullptr);
    shader.set_gas_ctx(RUzuzRay::TYPE_CAMERA, &quad, nullptr);
    // The gas is registered for camera rays, so the sample's ray needs the same type for the trace
    // behind the catcher to find the quad.
    ray.set_type(RUzuzRay::TYPE_CAMERA);
    LpeRecordingAccumulator accumulator;
    pbr.m_lpe_accumulator = &accumulator;
    const unsigned int depth = shader.get_recursion_depth();
    // rho: 0.7 in x (opacity 0.3, traced), 0 in y and z (opaque).
    PbrIntegratorOutput output =
        integrated(VecF(1, 1, 1), VecF(0.7f, 0.0f, 0.0f), VecF(0.7f + 0.5f, 0.25f, 0.0f));
    post(output);
    // Computed as 1 - 0.7 in float, as the catcher would, because the literal 0.3f may differ in
    // the last bit.
    const float op = 1.0f - 0.7f;
    const VecF caught(0.5f, 0.25f, 0.0f);
    // The caught light is weighted by the opacity and the traced light by the rest: 0.5 * 0.3 +
    // 0.7 * 2 = 1.55. In y the opacity is 1, so the quad's 4 must not leak in and 0.25 stays.
    EXPECT_FLOAT_EQ(output.m_color.x, caught.x * op + (1.0f - op) * 2.0f);
    EXPECT_FLOAT_EQ(output.m_color.y, caught.y);
    EXPECT_FLOAT_EQ(output.m_color.z, 0.0f);
    EXPECT_FLOAT_EQ(output.m_opacity.x, 1.0f);  // the quad is opaque
    EXPECT_EQ(output.m_opacity.y, 1.0f);
    // The level and the accumulator are back as they were.
    EXPECT_EQ(shader.get_recursion_depth(), depth);
    EXPECT_EQ(accumulator.get_depth(), 0u);
    EXPECT_EQ(accumulator.get_refused_pop_count(), 0u);
    // The two calls after the first are the event opened under the label C for the trace and the
    // pop that closes it. An unmatched pop would leave the depth wrong or be counted as refused.
    ASSERT_EQ(accumulator.get_calls().get_count(), 3u);
    EXPECT_EQ(std::string(accumulator.get_calls()[1].get_data()).substr(0, 6), "push C");
    EXPECT_EQ(accumulator.get_calls()[2], CoreString("pop"));
    // The paths of the child level follow the current level's.
    EXPECT_EQ(child.get_path_counter(0), current.get_path_counter(0));
    GasObject::destroy_ctx(shader);
}

namespace {
// Surfaces of scene objects at fixed distances along every ray; each query
// records the objects on its ray context's visibility list, newest first.
struct Surface {
    double t;
    float opacity;
    ModuleMaterial* material;
    // Null is allowed and means a surface that belongs to no scene object, such as the floor
    // below.
    ModuleSceneObject* object;
};
class RecordingSceneGas : public GasObject {
public:
    explicit RecordingSceneGas(std::vector<Surface> surfaces)
        : m_surfaces(std::move(surfaces)), m_descs(m_surfaces.size())
    {
        set_raytrace_callbacks(&hits, &hits);
        // A descriptor without scene objects is left as constructed, so hits on such a surface
        // cannot be matched to an object on the visibility list.
        for (size_t i = 0; i < m_surfaces.size(); ++i)
            if (m_surfaces[i].object) {
                m_descs[i].scene_objects.set_count(1);
                m_descs[i].scene_objects[0].object = m_surfaces[i].object;
            }
    }
    RUzuzBbox3<double> get_bbox() const override { return RUzuzBbox3<double>(); }
    static void hits(const GasObject* gas, const CtxEval& eval, CtxShader&, GeometryRaytraceCtx& ctx)
    {
        const RecordingSceneGas& self = static_cast<const RecordingSceneGas&>(*gas);
        // The visibility list lives on the full CtxRaytrace, so this gas can only be queried
        // through a trace that passes one. QuadGas gets by with the base data.
        const CtxRaytrace& data = static_cast<const CtxRaytrace&>(*ctx.get_data());
        std::vector<const ModuleSceneObject*> listed;
        for (const CtxVisibilityNode* node = data.get_visibility_list(); node; node = node->m_next)
            listed.push_back(node->m_object);
        self.m_lists.push_back(listed);
        self.m_local.assign(data.m_world_rays, data.m_world_rays + data.m_ray_count);
        ctx.m_local_rays = self.m_local.data();
        // All surfaces are pushed on every query at their fixed distances, whatever the origin of
        // the ray. Which of them count, and where the trace goes on, is left to the caller.
        for (size_t i = 0; i < self.m_surfaces.size(); ++i) {
            ctx.m_object_desc = &self.m_descs[i];
            ctx.m_shading_material = self.m_surfaces[i].material;
            ctx.m_shading_opacity = self.m_surfaces[i].opacity;
            ctx.push_intersection(eval, 0, 0, 0.0, 0.0, 0.0, self.m_surfaces[i].t, 0.0, GeometryMediumDescriptor(),
                                  nullptr);
        }
    }
    // One entry per query in the order they were made, so a nested trace shows up between the
    // queries of the outer one.
    mutable std::vector<std::vector<const ModuleSceneObject*>> m_lists;

private:
    // Declared before m_descs on purpose: members are initialised in declaration order, and
    // m_descs takes its size from this vector after the surfaces have been moved in.
    std::vector<Surface> m_surfaces;
    std::vector<GeometryObjectDescriptor> m_descs;
    mutable std::vector<RUzuzBasicRay> m_local;
};

// A thin shadow over a mode-1 catcher: every component is traced behind.
PbrIntegratorOutput thin_shadow()
{
    PbrIntegratorOutput output;
    output.m_unoccluded[PBR_LOBE_DIFFUSE_REFLECTION] = VecF(1, 1, 1);
    output.m_occluded[PBR_LOBE_DIFFUSE_REFLECTION] = VecF(0.7f, 0.7f, 0.7f);
    output.m_color = VecF(1.2f, 0.95f, 0.7f);  // caught (0.5, 0.25, 0)
    return output;
}

// A green pane, half transparent, that is a catcher in a medium of its own:
// shading it runs the catcher's integration at a hit on it (as the
// integrator would), whose trace nests in the one that met the pane.
class NestedCatcherMaterial : public ModuleMaterial {
public:
    // Builds a front-facing hit on the pane at the origin, seen from above by a camera ray. The
    // thickness of 1 puts this catcher in a medium, so its trace lists the pane. The catcher and
    // the table are held by reference and must outlive the material.
    NestedCatcherMaterial(OfObject& catcher, const ModulePhysicalMaterialCallbacks& table, ModuleSceneObject& pane)
        : m_catcher(catcher), m_table(table)
    {
        GeometrySample sample;
        sample.init_point(Vec(0, 0, 0), Vec(0, 0, 1), Vec(0, 0, 0), Vec(0, 0, 1), true);
        m_hit.set_user_sample(sample);
        m_hit.set_scene_object(&pane, 0, nullptr);
        m_hit.set_medium_thickness(1.0f);
        m_ray = RUzuzRay(Vec(0, 0, 1), Vec(0, 0, -1));
        m_ray.set_type(RUzuzRay::TYPE_CAMERA);
    }
    void shade(const CtxEval& eval, CtxShader& shader, MaterialOutput& output) const override
    {
        CtxFragment& fragment = *shader.m_fragment;
        // Remembered so that the outer trace gets its own intersection back once the nested
        // integration is done.
        const GeometryIntersection* met = fragment.get_intersection();
        fragment.set_normal_direction(CtxFragment::NORMAL_DIRECTION_GEOMETRY);
        fragment.set_intersection(&m_hit);
        fragment.set_ray(&m_ray);
        // The nested result is dropped and the pane always answers green. What counts is the trace
        // it causes, which the scene gas records in the middle of the outer one.
        PbrIntegratorOutput nested = thin_shadow();
        m_table.post_integrate(m_catcher, eval, shader, nested);
        fragment.set_intersection(met);
        output.get_color() = VecF(0.0f, 1.0f, 0.0f);
    }

private:
    OfObject& m_catcher;
    const ModulePhysicalMaterialCallbacks& m_table;
    GeometryIntersection m_hit;
    RUzuzRay m_ray;
};
} // namespace

// Entering a catcher with thickness puts its object on the visibility list, which lets the trace
// pass that object's own far side. The test checks the list at each query, the light that arrives,
// and that the recursion depth is restored.
TEST_F(ShadowCatcherTest, ACatcherInAMediumTracesPastItsOwnFarSideWithItsNodeOnTheList)
{
    // Below the catcher (object "ball", z = 0): the ball's far side at 1 (red,
    // opaque), the pane at 2 (a catcher itself), a blue floor at 3.
    ModuleSceneObject ball, pane;
    GlowMaterial red(VecF(1.0f, 0.0f, 0.0f)), blue(VecF(0.0f, 0.0f, 1.0f));
    NestedCatcherMaterial nested(*object, table(), pane);
    attr("opacity_mode").set_long(1);
    typedef std::vector<const ModuleSceneObject*> List;
    struct Case {
        const char* name;
        float thickness;
        std::vector<List> lists;  // per query, in order
        // In the medium case the half transparent green pane lets half of the blue floor through:
        // 0.5 * (0, 1, 0) + 0.5 * (0, 0, 1) = (0, 0.5, 0.5).
        VecF traced;
    };
    const Case cases[] = {
        // No medium: nothing pushed, the far side ends the trace.
        {"a thin catcher", 0.0f, {List{}}, VecF(1.0f, 0.0f, 0.0f)},
        // The far side passed; the pane's own trace lists the pane alone and
        // meets the far side; the outer trace still lists the ball after it.
        {"a catcher in a medium", 1.0f, {List{&ball}, List{&ball}, List{&pane}, List{&ball}},
         VecF(0.0f, 0.5f, 0.5f)},
    };
    for (const Case& c : cases) {
        const RecordingSceneGas scene(
            {{1.0, 1.0f, &red, &ball}, {2.0, 0.5f, &nested, &pane}, {3.0, 1.0f, &blue, nullptr}});
        fresh();
        CtxShader& shader = sample->shader();
        GasObject::create_ctx(shader);
        shader.set_gas_ctx(RUzuzRay::TYPE_CAMERA, &scene, nullptr);
        ray.set_type(RUzuzRay::TYPE_CAMERA);
        // The catcher hit and the far side at distance 1 share the object ball. That shared
        // object, together with the thickness set next, is what allows the far side to be passed.
        sample->intersection().set_scene_object(&ball, 0, nullptr);
        sample->intersection().set_medium_thickness(c.thickness);
        const unsigned int depth = shader.get_recursion_depth();
        PbrIntegratorOutput output = thin_shadow();
        post(output);
        EXPECT_EQ(scene.m_lists, c.lists) << c.name;
        const VecF caught(0.5f, 0.25f, 0.0f);
        // The opacity is 0.3 in all components. The thin catcher gets 0.5 * 0.3 + 0.7 * 1 = 0.85
        // in x, and the one in a medium gets 0.25 * 0.3 + 0.7 * 0.5 = 0.425 in y.
        EXPECT_NEAR(output.m_color.x, caught.x * 0.3f + 0.7f * c.traced.x, 1e-6) << c.name;
        EXPECT_NEAR(output.m_color.y, caught.y * 0.3f + 0.7f * c.traced.y, 1e-6) << c.name;
        EXPECT_NEAR(output.m_color.z, caught.z * 0.3f + 0.7f * c.traced.z, 1e-6) << c.name;
        EXPECT_EQ(shader.get_recursion_depth(), depth) << c.name;
        // Every context went back to the pool.
        CtxRaytracePool& pool = shader.get_raytrace_pool();
        std::vector<CtxRaytrace*> taken;
        for (unsigned int i = 0; i < pool.get_raytrace_ctx_count(); ++i) taken.push_back(pool.new_raytrace_ctx());
        EXPECT_EQ(pool.get_raytrace_ctx_count(), unsigned(taken.size())) << c.name;
        // The contexts taken for the count are handed back before the shader's ray tracing state
        // is destroyed.
        for (CtxRaytrace* ctx : taken) shader.free_raytrace_ctx(ctx);
        GasObject::destroy_ctx(shader);
    }
}

TEST_F(ShadowCatcherTest, TheAovsOfAPrimaryHitWithASubsetOfLayers)
{
    OfChannelManager& channels = object->get_channel_manager();
    auto run_aovs = [&](PbrIntegratorOutput& output) {
        CtxShader& shader = sample->shader();
        shader.m_compute_aovs = true;
        shader.get_aov_list().set_count(channels.get_channel_count());
        // -9 marks a channel as not written; none of the expected values comes near it. The list
        // is refilled on each run, so a value from an earlier run cannot pass for a new one.
        shader.get_aov_list().fill(-9.0f);
        post(output);
    };
    auto value = [&](const unsigned int& index, const unsigned int& component) {
        // Looks the channel up by layer name each time, because removing layers later in the test
        // may shift the indices.
        const short layer = channels.get_layer_index(Catcher::s_aov_names[index]);
        return sample->shader().get_aov_list()[channels.get_channel_indices(layer)[component]];
    };
    PbrIntegratorOutput output = integrated(VecF(1, 1, 1), VecF(0.5f, 0.5f, 0.5f), VecF(1, 1, 1));
    // Category 2: 0.2 + 0.3 - 0.7 clamps at 0; category 0 keeps -0.2.
    output.m_first_table[PBR_LOBE_DIFFUSE_REFLECTION] = VecF(0.2f, 0.2f, 0.2f);
    output.m_second_table[PBR_LOBE_DIFFUSE_REFLECTION] = VecF(0.3f, 0.3f, 0.3f);
    output.m_occluded[PBR_LOBE_DIFFUSE_REFLECTION] = VecF(0.7f, 0.7f, 0.7f);
    output.m_unoccluded[PBR_LOBE_DIFFUSE_REFLECTION] = VecF(1.4f, 1.4f, 1.4f);
    output.m_unoccluded[PBR_LOBE_SUBSURFACE] = VecF(1.4f, 1.4f, 1.4f);
    output.m_first_table[PBR_LOBE_SUBSURFACE] = VecF(0.2f, 0.2f, 0.2f);
    output.m_second_table[PBR_LOBE_SUBSURFACE] = VecF(0.3f, 0.3f, 0.3f);
    output.m_occluded[PBR_LOBE_SUBSURFACE] = VecF(0.7f, 0.7f, 0.7f);
    // Distinct components show whether a layer takes the right channel. The combined layer 10 then
    // reads 1 + 0.5 = 1.5 in its first component, glossy reflection plus specular transmission.
    output.m_first_table[PBR_LOBE_GLOSSY_REFLECTION] = VecF(1, 2, 3);
    output.m_first_table[PBR_LOBE_SPECULAR_TRANSMISSION] = VecF(0.5f, 0, 0);
    output.m_first_table[PBR_LOBE_VOLUME] = VecF(-1, 0, 0);
    pbr.m_aov_weight = VecF(1, 1, 1);
    run_aovs(output);
    EXPECT_EQ(value(3, 0), 0.0f);
    EXPECT_FLOAT_EQ(value(13, 0), -0.2f);
    EXPECT_EQ(value(6, 2), 3.0f);
    EXPECT_EQ(value(4, 1), 2.0f);
    EXPECT_EQ(value(8, 0), 0.5f);
    EXPECT_EQ(value(10, 0), 1.5f);
    EXPECT_EQ(value(12, 2), 3.0f);
    EXPECT_EQ(value(11, 0), 0.5f);
    EXPECT_EQ(value(14, 0), -1.0f);  // neither clamped nor weighted
    EXPECT_FLOAT_EQ(value(0, 0), 0.5f);  // the opacity 1 - rho, rho = 1.4 / 2.8

    // A weight scales all but the volume; a bounce or a deeper level writes nothing.
    pbr.m_aov_weight = VecF(2, 2, 2);
    run_aovs(output);
    EXPECT_EQ(value(6, 2), 6.0f);
    EXPECT_FLOAT_EQ(value(13, 0), -0.4f);
    EXPECT_EQ(value(14, 0), -1.0f);
    // The same pair of conditions as for the opacity: counter 5 set with counter 0, 3 or 4 not
    // zero means the hit is no longer a primary one, and the channels keep their -9.
    current.set_path_counter(5, 1);
    current.set_path_counter(0, 1);
    run_aovs(output);
    EXPECT_EQ(value(6, 2), -9.0f);
    current.reset();
    module->set_aov_enabled(false);
    run_aovs(output);
    EXPECT_EQ(value(6, 2), -9.0f);
    module->set_aov_enabled(true);

    // Only the diffuse layer kept: get_aovs lists it alone and a new
    // render's data writes only it.
    for (unsigned int i = 0; i < Catcher::s_aov_count; ++i)
        if (i != 1) channels.remove_layer(CoreString(Catcher::s_aov_names[i]));
    CoreVector<short> layers;
    table().get_aovs(*object, layers);
    ASSERT_EQ(layers.get_count(), 1u);
    EXPECT_EQ(layers[0], channels.get_layer_index(Catcher::s_aov_names[1]));
    // The layers have changed, so the sample is set up again before the AOVs are run; otherwise it
    // would still work from the earlier set.
    fresh();
    run_aovs(output);
    unsigned int written = 0;
    const CoreArray<float>& list = sample->shader().get_aov_list();
    for (unsigned int i = 0; i < list.get_count(); ++i)
        if (list[i] != -9.0f) ++written;
    // One remaining colour layer means three channels. Counting all entries that are not -9 also
    // catches a write to a channel outside that layer.
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(value(1, 1), 0.0f);  // D_3 + D_2, both clamped at 0
}

TEST_F(ShadowCatcherTest, NoHeapAllocationPerSample)
{
    OfChannelManager& channels = object->get_channel_manager();
    for (const int32_t mode : {0, 1, 2}) {
        attr("opacity_mode").set_long(mode);
        fresh();
        // AOV output is switched on and its list sized beforehand, so writing the AOVs is part of
        // what must not allocate, while growing the list is not counted.
        sample->shader().m_compute_aovs = true;
        sample->shader().get_aov_list().set_count(channels.get_channel_count());
        for (int i = 0; i < 3; ++i) {
            PbrIntegratorOutput output = integrated(VecF(1, 1, 1), VecF(1, 1, 1), VecF(1, 1, 1));
            // Read after the output is built, so the difference covers post alone.
            const uint64_t before = heap_allocation_count().load();
            post(output);
            // The first warms up.
            if (i > 0) {
                EXPECT_EQ(heap_allocation_count().load(), before) << mode;
            }
        }
    }
}

} // namespace
