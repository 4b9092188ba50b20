// The pick ray cast: preparing a shading context for a layer, the scripted
// hits it answers, and the record of the casts.
#include <gtest/gtest.h>

#include <vector>

#include "qd_accel_base/gas_object.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_group.h"
#include "qd_modules/material_output.h"
#include "qd_modules/module_image.h"
#include "qd_modules/module_material.h"
#include "qd_modules/module_scene_object.h"
#include "qd_shading/raycast_script.h"
#include "qd_shading/shader_helpers.h"

namespace {

// Sets one scene object and no material, so a cast accepts the record without shading anything.
GeometryIntersection record(ModuleSceneObject* object, const double& t, const float& opacity)
{
    GeometryIntersection hit;
    hit.set_scene_object(object, 0, nullptr);
    hit.m_t = t;
    hit.set_shading_opacity(opacity);
    return hit;
}

// The shader and layer are new for each test, but the scripts and the record are shared by the
// process, hence the clearing at both ends.
class ShaderRaycast : public ::testing::Test {
protected:
    void SetUp() override { ShaderRaycastScript::clear(); }
    void TearDown() override
    {
        // clear keeps preparations, so the shader is released here while it still exists;
        // otherwise its address would stay in the prepared map. For a test that has already
        // cleaned up, this does nothing.
        ShaderHelpers::cleanup_shader_ctx(shader);
        ShaderRaycastScript::clear();
    }
    // Casts into an image of 64 x 32 with flags that the tests using it do not vary.
    bool cast(const int& x, const int& y, const float& threshold, const CoreVector<ModuleSceneItem*>* items,
              GeometryIntersection& hit)
    {
        return ShaderHelpers::raycast(eval, shader, x, y, 64, 32, threshold, items, true, false, true, hit);
    }

    CtxEval eval;
    CtxShader shader{0, 0};
    ModuleLayer3d layer;
};

TEST_F(ShaderRaycast, OnlyA3dLayerPreparesAShaderAndOnlyOnceUntilCleanedUp)
{
    // A plain ModuleLayer fails the class check, unlike the null before it, which is refused
    // without one.
    ModuleLayer flat;
    EXPECT_FALSE(ShaderHelpers::create_shader_ctx(eval, shader, nullptr));
    EXPECT_FALSE(ShaderHelpers::create_shader_ctx(eval, shader, &flat));
    EXPECT_EQ(ShaderRaycastScript::get_prepared_layer(shader), nullptr);

    ModuleLayer3d other;
    ASSERT_TRUE(ShaderHelpers::create_shader_ctx(eval, shader, &layer));
    EXPECT_FALSE(ShaderHelpers::create_shader_ctx(eval, shader, &other));  // still the first layer's
    EXPECT_EQ(ShaderRaycastScript::get_prepared_layer(shader), &layer);
    ShaderHelpers::cleanup_shader_ctx(shader);
    ShaderHelpers::cleanup_shader_ctx(shader);  // a second release does nothing
    EXPECT_EQ(ShaderRaycastScript::get_prepared_layer(shader), nullptr);
    // Once released, the same shader may be prepared for a different layer.
    ASSERT_TRUE(ShaderHelpers::create_shader_ctx(eval, shader, &other));
    EXPECT_EQ(ShaderRaycastScript::get_prepared_layer(shader), &other);
}

TEST_F(ShaderRaycast, AnUnpreparedShaderCastsNothing)
{
    ModuleSceneObject object;
    // The pixel does hold a hit, so the false answers below come from the missing preparation and
    // not from an empty pixel.
    ShaderRaycastScript::set_hits(&layer, 3, 4, {record(&object, 1.0, 1.0f)});
    GeometryIntersection hit;
    EXPECT_FALSE(cast(3, 4, 0.0f, nullptr, hit));
    ASSERT_TRUE(ShaderHelpers::create_shader_ctx(eval, shader, &layer));
    // The second cast covers a shader that was prepared and released, the first one that never
    // was.
    ShaderHelpers::cleanup_shader_ctx(shader);
    EXPECT_FALSE(cast(3, 4, 0.0f, nullptr, hit));
    EXPECT_EQ(hit.get_scene_object_count(), 0u);
    // Neither cast got as far as being recorded.
    EXPECT_TRUE(ShaderRaycastScript::get_casts().empty());
}

TEST_F(ShaderRaycast, TheNearestHitThatPassesThresholdAndItemsAnswers)
{
    ModuleSceneObject near_glass, middle, far_wall, instancer;
    // A hit on middle reached through instancer: the chain is made two long before its entry 1 is
    // filled. get_first_scene_object still gives middle, even when the instancer is what matched
    // the list.
    GeometryIntersection instanced = record(&middle, 2.0, 1.0f);
    instanced.set_scene_object_count(2);
    instanced.set_scene_object(1, &instancer, 7, nullptr);
    // Out of distance order on purpose; a tie at 3.0 keeps the first given.
    ShaderRaycastScript::set_hits(&layer, 10, 20,
                                  {record(&far_wall, 3.0, 1.0f), record(&near_glass, 1.0, 0.25f), instanced,
                                   record(&near_glass, 3.0, 1.0f)});
    // Another layer's record at a pixel where this layer has none; the cast at (11, 20) below must
    // miss, which shows that the layer is part of the key.
    ModuleLayer3d other;
    ShaderRaycastScript::set_hits(&other, 11, 20, {record(&far_wall, 0.5, 1.0f)});
    ASSERT_TRUE(ShaderHelpers::create_shader_ctx(eval, shader, &layer));

    CoreVector<ModuleSceneItem*> none, walls, instancers, glass;
    walls.add(&far_wall);
    instancers.add(&instancer);
    glass.add(&near_glass);
    struct Case {
        const char* name;
        float threshold;
        const CoreVector<ModuleSceneItem*>* items;
        ModuleSceneObject* first;
        double t;
    };
    // By distance the records are glass at 1.0 with opacity 0.25, middle at 2.0, then wall and
    // glass at 3.0. A threshold of 0.5 drops the first, so middle answers. With the glass list
    // middle and the wall drop out too, which leaves the second glass at 3.0.
    const Case cases[] = {
        {"every hit counts at 0", 0.0f, nullptr, &near_glass, 1.0},
        {"exactly the opacity counts", 0.25f, nullptr, &near_glass, 1.0},
        {"transparent glass skipped", 0.5f, nullptr, &middle, 2.0},
        {"an empty list restricts nothing", 0.5f, &none, &middle, 2.0},
        {"the listed item only", 0.0f, &walls, &far_wall, 3.0},
        {"an instancer in the hit's chain", 0.0f, &instancers, &middle, 2.0},
        {"a listed item behind its skipped glass", 0.5f, &glass, &near_glass, 3.0},
    };
    for (const Case& c : cases) {
        GeometryIntersection hit;
        ASSERT_TRUE(cast(10, 20, c.threshold, c.items, hit)) << c.name;
        EXPECT_EQ(hit.get_first_scene_object(), c.first) << c.name;
        EXPECT_EQ(hit.m_t, c.t) << c.name;
    }

    // Nothing passes: the hit stays as it was.
    GeometryIntersection hit = record(&instancer, 9.0, 0.0f);
    // The threshold lies above the highest scripted opacity, 1.0, so each record fails it.
    EXPECT_FALSE(cast(10, 20, 1.5f, nullptr, hit));
    CoreVector<ModuleSceneItem*> stranger;
    ModuleSceneObject unknown;
    stranger.add(&unknown);
    // The list is not empty but names an object that is in no record; an empty list would have
    // restricted nothing.
    EXPECT_FALSE(cast(10, 20, 0.0f, &stranger, hit));
    // Pixels without records, of another layer, or outside the image.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{11, 20}, {10, 21}, {-1, 0}, {0, -1}, {64, 0}, {0, 32}})
        EXPECT_FALSE(cast(x, y, 0.0f, nullptr, hit)) << x << "," << y;
    // The hit was filled with the instancer at 9.0 beforehand, so a failed cast that wrote to it
    // would show here.
    EXPECT_EQ(hit.get_first_scene_object(), &instancer);
    EXPECT_EQ(hit.m_t, 9.0);
}

TEST_F(ShaderRaycast, ScriptedHitsAreReplacedAndClearedPerPixel)
{
    ModuleSceneObject a, b;
    ShaderRaycastScript::set_hits(&layer, 0, 0, {record(&a, 1.0, 1.0f)});
    // If this added to the pixel instead of replacing, the record at 1.0 would be nearer than the
    // one at 5.0 and would answer below.
    ShaderRaycastScript::set_hits(&layer, 0, 0, {record(&b, 5.0, 1.0f)});
    ShaderRaycastScript::set_hits(&layer, 1, 0, {record(&a, 1.0, 1.0f)});
    // An empty list takes the pixel's records away.
    ShaderRaycastScript::set_hits(&layer, 1, 0, {});
    ASSERT_TRUE(ShaderHelpers::create_shader_ctx(eval, shader, &layer));
    GeometryIntersection hit;
    ASSERT_TRUE(cast(0, 0, 0.0f, nullptr, hit));
    EXPECT_EQ(hit.get_first_scene_object(), &b);
    EXPECT_FALSE(cast(1, 0, 0.0f, nullptr, hit));
    ShaderRaycastScript::clear();
    // The shader is still prepared, so this miss is due to the cleared records.
    EXPECT_FALSE(cast(0, 0, 0.0f, nullptr, hit));
    EXPECT_EQ(ShaderRaycastScript::get_prepared_layer(shader), &layer);  // preparation outlives a clear
}

TEST_F(ShaderRaycast, EveryCastOnAPreparedShaderIsRecordedAsPassed)
{
    ASSERT_TRUE(ShaderHelpers::create_shader_ctx(eval, shader, &layer));
    CoreVector<ModuleSceneItem*> items;
    ModuleSceneObject object;
    items.add(&object);
    GeometryIntersection hit;
    // Called directly, since the fixture's cast fixes the image size and the flags. Pixel (5, 6)
    // lies inside 7 x 8 but has no records; the next cast, at x = -3, lies outside and is recorded
    // all the same.
    EXPECT_FALSE(ShaderHelpers::raycast(eval, shader, 5, 6, 7, 8, 0.75f, &items, false, true, false, hit));
    EXPECT_FALSE(ShaderHelpers::raycast(eval, shader, -3, 0, 7, 8, 0.0f, nullptr, true, true, true, hit));
    const std::vector<ShaderRaycastScript::Cast> casts = ShaderRaycastScript::get_casts();
    // Stops here on a wrong count, as the lines below index both entries.
    ASSERT_EQ(casts.size(), 2u);
    EXPECT_EQ(casts[0].layer, &layer);
    EXPECT_EQ(std::make_tuple(casts[0].x, casts[0].y, casts[0].width, casts[0].height), std::make_tuple(5, 6, 7, 8));
    EXPECT_EQ(casts[0].opacity_threshold, 0.75f);
    EXPECT_TRUE(casts[0].has_items);
    EXPECT_EQ(casts[0].item_count, 1u);
    // The middle flag differs from its neighbours, so mixing it up with either of them would show.
    EXPECT_EQ(std::make_tuple(casts[0].cast_flag, casts[0].flag_a, casts[0].flag_b), std::make_tuple(false, true, false));
    EXPECT_EQ(casts[1].x, -3);
    EXPECT_FALSE(casts[1].has_items);
    EXPECT_EQ(std::make_tuple(casts[1].cast_flag, casts[1].flag_a, casts[1].flag_b), std::make_tuple(true, true, true));
}

// A group that hands out a fixed acceleration, and a 3D layer that renders it.
class FixedGroup : public ModuleGroup {
public:
    // Hands out whatever m_gas points to at that moment, so it has to be set before
    // create_shader_ctx asks the group.
    void get_shading_gas_ctx(const CtxEval&, CtxShader&, CtxGas& gas) const override
    {
        gas.init(m_gas, nullptr, nullptr);
    }
    const GasObject* m_gas = nullptr;
};
class GroupLayer : public ModuleLayer3d {
public:
    // create_shader_ctx reaches this override through its ModuleLayer3d pointer, and so gets the
    // group set by the test.
    ModuleGroup* get_group() const override { return m_group; }
    ModuleGroup* m_group = nullptr;
};

TEST_F(ShaderRaycast, APreparedShadersCameraRaysRunOnTheLayersGroupUntilCleanedUp)
{
    FixedGroup group;
    group.m_gas = &GasObjectEmpty::get_gas();
    GroupLayer scene;
    scene.m_group = &group;
    // The second layer has no group and expects null for both. It runs on the same shader, so
    // anything left over from the first case would show.
    const struct {
        ModuleLayer3d* layer;
        const GasObject* gas;
        const ModuleGroup* group;
    } cases[] = {{&scene, group.m_gas, &group}, {&layer, nullptr, nullptr}};
    for (const auto& c : cases) {
        ASSERT_TRUE(ShaderHelpers::create_shader_ctx(eval, shader, c.layer));
        EXPECT_EQ(shader.get_gas(RUzuzRay::TYPE_CAMERA), c.gas);
        EXPECT_EQ(shader.get_group(RUzuzRay::TYPE_CAMERA), c.group);
        GeometryIntersection hit;
        // No hits are scripted and the answer is ignored; the cast is made for its entry in the
        // record.
        cast(1, 1, 0.0f, nullptr, hit);
        // An accelerator set afterwards is what the cast runs on.
        const GasObjectEmpty accelerator;
        // A separate object from the group's acceleration, so its address tells the second cast
        // from the first. It lives for one round of the loop, and the shader lets go of it in the
        // cleanup below.
        const GasObject* other = &accelerator;
        shader.set_gas_ctx(RUzuzRay::TYPE_CAMERA, other, nullptr);
        cast(1, 1, 0.0f, nullptr, hit);
        // Also drops the acceleration set after the preparation, not just the one
        // create_shader_ctx installed.
        ShaderHelpers::cleanup_shader_ctx(shader);
        EXPECT_EQ(shader.get_gas(RUzuzRay::TYPE_CAMERA), nullptr);
        EXPECT_EQ(shader.get_group(RUzuzRay::TYPE_CAMERA), nullptr);
        const std::vector<ShaderRaycastScript::Cast> casts = ShaderRaycastScript::get_casts();
        ASSERT_EQ(casts.size(), 2u);
        EXPECT_EQ(casts[0].gas, c.gas);
        EXPECT_EQ(casts[1].gas, other);
        // Each round expects exactly two casts, so the record is emptied for the next.
        ShaderRaycastScript::clear();
    }
}

// Lets a cast through unless the shading context is picking (a helper
// shape that only picks see), and records the flag each shade saw.
class PickOnlyMaterial : public ModuleMaterial {
public:
    void shade(const CtxEval&, CtxShader& shader, MaterialOutput& output) const override
    {
        // shade is const, which is why the two lists it fills are mutable.
        m_seen.push_back(shader.m_picking);
        // lets_through sets the hit on the fragment before it shades; this notes whether it was
        // there.
        m_saw_hit.push_back(shader.m_fragment && shader.m_fragment->get_intersection());
        // A raised flag lets the cast through, so the shape stands just while the shader is
        // picking.
        output.set_flag(!shader.m_picking);
    }
    mutable std::vector<bool> m_seen;
    mutable std::vector<bool> m_saw_hit;
};

TEST_F(ShaderRaycast, LightsAreMetThroughALightAccelerationAndAMaterialMayLetACastThrough)
{
    ModuleSceneObject lamp, wall, handle;
    PickOnlyMaterial pick_only;
    // The shape at 0.5 is nearer than the lamp at 1.0 and the wall at 2.0, so at pixel (4, 4) the
    // answer tells which of them was passed over.
    GeometryIntersection shape = record(&handle, 0.5, 1.0f);
    shape.set_shading_material(&pick_only);
    ShaderRaycastScript::set_hits(&layer, 4, 4, {record(&wall, 2.0, 1.0f), shape});
    // A light in front of the wall, and one at the wall's distance (the
    // scene's record comes first there).
    ShaderRaycastScript::set_light_hits(&layer, 4, 4, {record(&lamp, 1.0, 1.0f)});
    // At pixel (5, 4) lamp and wall are both at 2.0, and there is no shape in front.
    ShaderRaycastScript::set_light_hits(&layer, 5, 4, {record(&lamp, 2.0, 1.0f)});
    ShaderRaycastScript::set_hits(&layer, 5, 4, {record(&wall, 2.0, 1.0f)});
    ASSERT_TRUE(ShaderHelpers::create_shader_ctx(eval, shader, &layer));
    // raycast tests just whether the pointer is set and does not look inside; that is enough to
    // let the scripted lights in.
    ModuleLightAccel lights;
    const struct {
        const char* name;
        bool picking;
        const ModuleLightAccel* accel;
        int x;
        ModuleSceneObject* first;
    } cases[] = {
        {"no lights, not picking: through the shape to the wall", false, nullptr, 4, &wall},
        {"lights, not picking: the lamp", false, &lights, 4, &lamp},
        {"picking: the shape", true, &lights, 4, &handle},
        {"picking without lights: the shape", true, nullptr, 4, &handle},
        {"a tie keeps the scene's record", false, &lights, 5, &wall},
    };
    for (const auto& c : cases) {
        // Both are set after the preparation and read at the cast, so one prepared shader serves
        // all the cases.
        shader.m_picking = c.picking;
        shader.m_light_accel = c.accel;
        // m_saw_hit is not cleared, so its first entry can still be checked after the loop.
        pick_only.m_seen.clear();
        GeometryIntersection hit;
        ASSERT_TRUE(cast(c.x, 4, 0.0f, nullptr, hit)) << c.name;
        EXPECT_EQ(hit.get_first_scene_object(), c.first) << c.name;
        if (c.x == 4) {
            // The shape is nearest: its material is shaded once, seeing the flag.
            EXPECT_EQ(pick_only.m_seen, std::vector<bool>{c.picking}) << c.name;
        }
        // The record keeps growing over the loop, so the entry of this case is the last one.
        const ShaderRaycastScript::Cast last = ShaderRaycastScript::get_casts().back();
        EXPECT_EQ(last.picking, c.picking) << c.name;
        EXPECT_EQ(last.light_accel, c.accel) << c.name;
    }
    EXPECT_EQ(pick_only.m_saw_hit.front(), true);  // shaded at its hit
    // Cleaning up puts both back.
    ShaderHelpers::cleanup_shader_ctx(shader);
    EXPECT_FALSE(shader.m_picking);
    EXPECT_EQ(shader.m_light_accel, nullptr);
    // A clear forgets the lights too.
    ShaderRaycastScript::clear();
    ASSERT_TRUE(ShaderHelpers::create_shader_ctx(eval, shader, &layer));
    // Without a light acceleration the lights would be skipped anyway, and the miss below would
    // not show that they were cleared.
    shader.m_light_accel = &lights;
    GeometryIntersection hit;
    EXPECT_FALSE(cast(4, 4, 0.0f, nullptr, hit));
}

}  // namespace
