// The legacy surface material: its settings from attributes, dirtiness
// rules, the normal blend (weights, ray types, channel masks, the texture
// cache, failing textures) and its place in the shading order.
#include <gtest/gtest.h>

#include <cmath>

#include "legacy_material_fixture.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_sample.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_geom/geometry_sample.h"
#include "qd_legacy/module_legacy_material_surface.h"
#include "qd_modules/module_texture.h"
#include "qd_of/of_attr.h"

using namespace legacy_material_fixture;

namespace {

typedef RUzuzVec3<double> Vec;

// Kept at file scope because evaluate() is const and the tests hold the texture's object, not its
// module. The fixture's constructor resets it, so a count belongs to one test.
std::atomic<int> g_evaluations{0};
bool g_texture_fails = false;

// The colour has length 2, not 1, so a blended normal of unit length also shows that the result
// was normalised.
class TestTexture : public ModuleTexture {
public:
    bool evaluate(const CtxEval&, CtxShader&, TextureOutput& output) const override
    {
        ++g_evaluations;
        if (g_texture_fails) return false;
        output.m_color = RUzuzVec4<float>(0.0f, 2.0f, 0.0f, 1.0f);
        return true;
    }
};

// One surface material on a flat setup: the normal points along +z and the ray travels along -z,
// so it meets the front side. The texture object exists from the start but is linked to
// normal_input by the tests that need it.
class SurfaceTest : public LegacyMaterialTest {
protected:
    SurfaceTest() : shader(0, 0)
    {
        g_evaluations = 0;
        g_texture_fails = false;
        // The whole base table is copied first and create_module replaced after it; in the other
        // order the copy would overwrite the replacement.
        surface_table = base_table;
        surface_table.create_module = &ModuleObjectCallbacks::create_module_of<ModuleLegacyMaterialSurface>;
        texture_table.create_module = &ModuleObjectCallbacks::create_module_of<TestTexture>;
        texture_table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        OfClassFactory& classes = app.get_factory().get_classes();
        OfClass* surface = classes.add_from_cid(
            "class \"Surface\" { bool \"double_sided\" { value 1 } long \"normal_mode\" { value 1 } "
            "double \"normal_input\" { value 0.5 texturable yes } long \"normal_channel_mask\" { value 1 } "
            "double \"other\" }");
        EXPECT_TRUE(surface);
        // Callbacks have to be set before add_object below, as the new object's module is cast to
        // the surface class right after.
        surface->set_callbacks(surface_table);
        classes.add("Tex", "", 0)->set_callbacks(texture_table);
        object = app.get_factory().add_object("surface", "Surface");
        material = dynamic_cast<ModuleLegacyMaterialSurface*>(object->get_module());
        texture = app.get_factory().add_object("tex", "Tex");

        GeometrySample sample;
        sample.init_point(Vec(0, 0, 0), Vec(0, 0, 1), Vec(0, 0, 0), Vec(0, 0, 1), true);
        intersection.set_user_sample(sample);
        ray.set_direction(Vec(0, 0, -1));
        intersection.set_ray(&ray);
        fragment.set_intersection(&intersection);
        fragment.set_ray(&ray);
        shader.m_fragment = &fragment;
        shader.m_legacy_channel_mask = ModuleLegacyMaterial::CHANNEL_ID_NORMAL;
    }
    OfAttr& attr(const char* name) { return *object->get_attribute(CoreString(name)); }
    // Reads the normal back through the same context that was shaded; the material output is
    // dropped.
    Vec shade_normal(const CtxEval& ctx)
    {
        MaterialOutput output;
        material->shade(ctx, shader, output);
        return fragment.get_shading_sample(ctx).get_normal();
    }

    ModuleLegacyMaterialCallbacks& surface_table = extra_material_table;
    ModuleObjectCallbacks& texture_table = extra_table;
    OfObject* object = nullptr;
    ModuleLegacyMaterialSurface* material = nullptr;
    OfObject* texture = nullptr;
    // Members rather than locals of the constructor, because they are linked to one another by
    // address and the tests go on changing the ray between shadings.
    RUzuzRay ray;
    GeometryIntersection intersection;
    CtxFragment fragment;
    CtxShader shader;
};

void expect_vec(const Vec& a, const Vec& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-12);
    EXPECT_NEAR(a.y, b.y, 1e-12);
    EXPECT_NEAR(a.z, b.z, 1e-12);
}

TEST_F(SurfaceTest, SettingsFollowTheAttributes)
{
    EXPECT_EQ(material->get_normal_channel_mask(), 1u);
    EXPECT_TRUE(ModuleLegacyMaterial::is_legacy(*material));
    CtxEval ctx(app.get_factory(), 1);
    shade_normal(ctx);
    EXPECT_EQ(fragment.get_normal_direction(), CtxFragment::NORMAL_DIRECTION_FACE_FORWARD);
    struct Row {
        int mode;
        bool smoothed;
    } rows[] = {{1, true}, {2, false}, {0, false}};
    // Each change needs another shading before it is read, as the fragment receives the settings
    // when the material shades.
    for (const Row& row : rows) {
        attr("normal_mode").set_long(row.mode);
        shade_normal(ctx);
        EXPECT_EQ(fragment.get_normal_shading() == CtxFragment::NORMAL_SHADING_SMOOTHED, row.smoothed) << row.mode;
    }
    attr("double_sided").set_bool(false);
    shade_normal(ctx);
    EXPECT_EQ(fragment.get_normal_direction(), CtxFragment::NORMAL_DIRECTION_GEOMETRY);

    // 96 differs from the attribute's 1, so a later reload from the attributes would show.
    material->set_normal_channel_mask(96);
    EXPECT_EQ(material->get_normal_channel_mask(), 96u);

    // Another attribute changes none of them.
    material->set_channel_dirtiness(0);
    // The dirtiness was zeroed first, so the -1 read below must come from this change.
    attr("other").set_double(3.0);
    EXPECT_EQ(material->get_normal_channel_mask(), 96u);
    EXPECT_EQ(material->get_channel_dirtiness(), -1);  // the base's rule
}

TEST_F(SurfaceTest, WithoutATextureTheWeightNeitherBlendsNorDirties)
{
    material->set_channel_dirtiness(0);
    // 5 is a marker: a result of 0 means the method cancelled the dirtiness, while 5 further down
    // means it left the value alone.
    int dirtiness = 5;
    attr("normal_input").set_double(0.9);
    material->on_attribute_change(attr("normal_input"), dirtiness, 0);
    EXPECT_EQ(dirtiness, 0);
    CtxEval ctx(app.get_factory(), 1);
    expect_vec(shade_normal(ctx), Vec(0, 0, 1));
    EXPECT_EQ(g_evaluations, 0);

    attr("normal_input").set_texture(texture, nullptr);
    dirtiness = 5;
    material->on_attribute_change(attr("normal_input"), dirtiness, 0);
    EXPECT_EQ(dirtiness, 5);
    EXPECT_EQ(material->get_channel_dirtiness(), -1);
}

TEST_F(SurfaceTest, TheNormalBlendsWithTheTextureColour)
{
    attr("normal_input").set_texture(texture, nullptr);
    // Expected is (1 - w) * (0, 0, 1) + w * (0, 2, 0), normalised. For w = 0.5 that is (0, 1,
    // 0.5), which scales to (0, 2, 1) / sqrt(5).
    struct Row {
        double weight;
        Vec expected;
    } rows[] = {{0.0, Vec(0, 0, 1)}, {1.0, Vec(0, 1, 0)}, {0.5, Vec(0, 2, 1) * (1 / std::sqrt(5.0))}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.weight);
        attr("normal_input").set_double(row.weight);
        // A new context per row keeps a texture result cached for an earlier row out of this one.
        CtxEval ctx(app.get_factory(), 1);
        fragment.set_intersection(&intersection);  // a fresh sample
        expect_vec(shade_normal(ctx), row.expected);
    }
    // Seen from the back, the double-sided normal faces the viewer before the blend.
    g_evaluations = 0;
    // The normal flips to (0, 0, -1) first, then 2/3 of it plus 1/3 of (0, 2, 0) gives (0, 2/3,
    // -2/3), of squared length 8/9. Blending before the flip would turn y negative.
    attr("normal_input").set_double(1.0 / 3.0);
    ray.set_direction(Vec(0, 0, 1));
    CtxEval cancel(app.get_factory(), 1);
    fragment.set_intersection(&intersection);
    expect_vec(shade_normal(cancel), Vec(0, 2.0 / 3.0, -2.0 / 3.0) * (1 / std::sqrt(8.0 / 9.0)));
    EXPECT_EQ(g_evaluations, 1);
}

TEST_F(SurfaceTest, MasksRayTypesCacheAndFailures)
{
    attr("normal_input").set_texture(texture, nullptr);
    // Full weight keeps the two outcomes far apart: (0, 1, 0) when blended, (0, 0, 1) when not.
    attr("normal_input").set_double(1.0);
    struct Row {
        const char* what;
        // -1 sets every bit, so in the rows using it the ray type alone decides.
        int shader_mask;
        RUzuzRay::Type type;
        bool blends;
    } rows[] = {
        {"bump alone is part of the normal", 256, RUzuzRay::TYPE_CAMERA, true},
        {"the material's own mask", 1, RUzuzRay::TYPE_CAMERA, true},
        {"an unrelated channel", 8, RUzuzRay::TYPE_CAMERA, false},
        {"indirect rays never blend", -1, RUzuzRay::TYPE_GI, false},
        {"reflection rays do", -1, RUzuzRay::TYPE_REFLECTION, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        shader.m_legacy_channel_mask = row.shader_mask;
        ray.set_type(row.type);
        CtxEval ctx(app.get_factory(), 1);
        fragment.set_intersection(&intersection);
        expect_vec(shade_normal(ctx), row.blends ? Vec(0, 1, 0) : Vec(0, 0, 1));
    }

    // The second shading in one evaluation reads the cache.
    ray.set_type(RUzuzRay::TYPE_CAMERA);
    g_evaluations = 0;
    // The mask is still -1 from the last row, so the camera ray blends. The new context starts
    // without a cached result, and the first shading has to evaluate the texture.
    CtxEval ctx(app.get_factory(), 1);
    shade_normal(ctx);
    shade_normal(ctx);
    EXPECT_EQ(g_evaluations, 1);

    // A failing texture leaves the normal; the class still shades.
    g_texture_fails = true;
    // The success cached in ctx would hide the failure, so this part needs its own context.
    CtxEval failing(app.get_factory(), 1);
    fragment.set_intersection(&intersection);
    g_calls.clear();
    expect_vec(shade_normal(failing), Vec(0, 0, 1));
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "shade"), 1);
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "post_shade"), 1);
}

TEST_F(SurfaceTest, ShadeOrderAndAovs)
{
    CtxEval ctx(app.get_factory(), 1);
    request(shader, {});
    MaterialOutput output;
    material->shade(ctx, shader, output);
    // Comparing the whole list also proves that no layer callback was recorded, as none was
    // requested.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"pre_shade", "shade", "post_shade"}));
    EXPECT_EQ(output.get_color(), RUzuzVec3<float>(2.0f, 1.0f, 1.0f));
    const ModuleLegacyMaterialSurface copy(*material);
    EXPECT_EQ(copy.get_normal_channel_mask(), 1u);
    EXPECT_TRUE(copy.is_kindof(ModuleLegacyMaterial::class_info()));
    EXPECT_EQ(CoreClassInfo::get_class("ModuleLegacyMaterialSurface"), &ModuleLegacyMaterialSurface::class_info());
}

} // namespace
