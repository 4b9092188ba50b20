// The legacy light bases over test classes: switches and enable rules, the
// shading context's gas contexts while the class functions run (with and
// without a group), ids and copies, default callbacks and direction, and the
// ranged light's falloff, attenuation, maximum distance and attribute rules.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qd_anim_curves/f_curve.h"
#include "qd_base/core_pool.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_evalctx/ctx_volume.h"
#include "qd_legacy/module_directional_light.h"
#include "qd_math/ruzuz_math.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_group.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

namespace {

// The addresses of these ints serve as three distinct gas pointers. The tests compare them and
// never read through them.
int g_shadow_marker, g_gi_marker, g_group_marker;
const GasObject* marker(int& m) { return reinterpret_cast<const GasObject*>(&m); }

// What the test callbacks saw.
struct Seen {
    // The contexts found on the shader while the class function ran, that is, while the light's
    // replacement was in force.
    const GasObject* shadow = nullptr;
    const GasObject* gi = nullptr;
    int pre_calls = 0;
    int calls = 0;
    // The two flags as they reached the class function, to show that they arrive unchanged and in
    // order.
    bool a = false, b = false;
    const ModuleObject* ctx_module = nullptr;
};
Seen g_seen;
// Directions that test_illuminate returns, one sample for each entry; the fixture clears the list
// for every test.
std::vector<RUzuzVec3<double>> g_directions;

void record(const CtxEval& ctx, CtxShader& shader)
{
    g_seen.shadow = shader.get_gas_ctx(RUzuzRay::TYPE_SHADOW).get_gas();
    g_seen.gi = shader.get_gas_ctx(RUzuzRay::TYPE_GI).get_gas();
    g_seen.ctx_module = ctx.get_module();
    ++g_seen.calls;
}
void test_pre(OfObject&, const CtxEval&, CtxShader&) { ++g_seen.pre_calls; }
bool test_illuminate(OfObject&, const CtxEval& ctx, CtxShader& shader, CoreVector<LightSample>& samples, const bool& a,
                     const bool& b)
{
    record(ctx, shader);
    g_seen.a = a;
    g_seen.b = b;
    // Starts from an empty list, so the samples match g_directions even when the caller reuses its
    // vector.
    samples.set_count(0);
    for (const RUzuzVec3<double>& d : g_directions) {
        LightSample sample;
        sample.d = d;
        samples.add(sample);
    }
    return true;
}
bool test_illuminate_volume(OfObject&, const CtxEval& ctx, CtxShader& shader, const CtxVolume&,
                            CoreVector<LightSample>&)
{
    record(ctx, shader);
    return true;
}

class TestGroup : public ModuleGroup {
public:
    void get_shading_gas_ctx(const CtxEval&, CtxShader&, CtxGas& gas) const override
    {
        // Hands out the group marker, so a test can recognise the group's context without building
        // any geometry.
        gas.init(marker(g_group_marker), nullptr, nullptr);
    }
};

// Specular is the one switch that starts off. The numbers are used throughout the tests: falloff
// has offset 2 and range 4, the near window runs from 1 to 3 and the far window from 5 to 7. The
// geometry group is not part of this text; the fixture adds it by hand.
const char* const s_light_cid =
    "class \"Lamp\" { bool \"enable\" { value 1 } bool \"affect_diffuse\" { value 1 } "
    "bool \"affect_specular\" { value 0 } bool \"affect_backlighting\" { value 1 } "
    "bool \"affect_volumetrics\" { value 1 } long \"falloff_mode\" { value 1 } double \"falloff_range\" { value 4 } "
    "double \"falloff_offset\" { value 2 } long \"attenuation_mode\" { value 0 } "
    "double \"attenuation_near_start\" { value 1 } double \"attenuation_near_end\" { value 3 } "
    "double \"attenuation_far_start\" { value 5 } double \"attenuation_far_end\" { value 7 } "
    "curve \"attenuation_curve\" }";

class LegacyLightTest : public ::testing::Test {
protected:
    LegacyLightTest() : shader(0, 0)
    {
        g_seen = Seen();
        g_directions.clear();
        table.create_module = &ModuleObjectCallbacks::create_module_of<ModuleLightRanged>;
        table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        group_table.create_module = &ModuleObjectCallbacks::create_module_of<TestGroup>;
        group_table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        OfClass* lamp = app.get_factory().get_classes().add_from_cid(s_light_cid);
        EXPECT_TRUE(lamp);
        // Added to the class before any light is made, so that attr("geometry_group") finds it on
        // the objects.
        lamp->add_attribute("geometry_group", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE,
                            OfAttr::VISUAL_HINT_GROUP, "General");
        lamp->set_callbacks(table);
        OfClass* group = app.get_factory().get_classes().add("Group", "", 0);
        group->set_callbacks(group_table);
        // These stand for the caller's contexts. They have to be back on the shader after each
        // illuminate call.
        shader.set_gas_ctx(RUzuzRay::TYPE_SHADOW, marker(g_shadow_marker), nullptr);
        shader.set_gas_ctx(RUzuzRay::TYPE_GI, marker(g_gi_marker), nullptr);
    }
    // Objects go first, while the application and the callback tables that their classes use are
    // still alive.
    ~LegacyLightTest() override { app.get_factory().remove_all_objects(); }

    ModuleLightRanged& make(const char* name = "light")
    {
        // Also moves the object member to the new light, so attr() refers to the light made last.
        object = app.get_factory().add_object(name, "Lamp");
        return *dynamic_cast<ModuleLightRanged*>(object->get_module());
    }
    OfAttr& attr(const char* name) { return *object->get_attribute(CoreString(name)); }
    // Replaces the default class functions with the recording ones. The tests that need it call it
    // before they make a light; without it the defaults stay in the table.
    void fill_table()
    {
        table.pre_illuminate = &test_pre;
        table.illuminate = &test_illuminate;
        table.illuminate_volume = &test_illuminate_volume;
    }

    // The tables are declared before the application, so they are destroyed after it.
    ModuleDirectionalLightCallbacks table;
    ModuleObjectCallbacks group_table;
    OfTestApp app;
    OfObject* object = nullptr;
    CtxShader shader;
    CtxEval ctx;
};

TEST(LegacyLight, DefaultsBeforeModuleConstructor)
{
    // Built directly and not by the factory, so it has no object, no id manager and no class
    // table. The values checked here come from the member initialisers and the constructor.
    const ModuleLightLegacy light;
    EXPECT_TRUE(light.is_emitter());
    EXPECT_FALSE(light.is_directional());
    EXPECT_TRUE(light.affect_diffuse() && light.affect_specular() && light.affect_backlighting() &&
                light.affect_volumetrics());
    EXPECT_EQ(light.get_object_id(), 0u);
    EXPECT_EQ(light.get_visible_geometries(), nullptr);
    EXPECT_EQ(light.get_geometry(), nullptr);
    EXPECT_FALSE(ModuleLightLegacy(false).is_emitter());
    const ModuleDirectionalLight directional(false);
    EXPECT_TRUE(directional.is_directional());
    EXPECT_FALSE(directional.is_emitter());
    const ModuleLightRanged ranged;
    EXPECT_TRUE(ranged.is_directional() && ranged.is_emitter());
    EXPECT_EQ(ranged.get_falloff_mode(), 0u);
    // Mode 0 means no falloff, so the factor is 1 at a distance of 3 as at any other.
    EXPECT_EQ(ranged.compute_falloff(3.0f), 1.0f);

    struct Row {
        const CoreClassInfo& info;
        const char* name;
        const CoreClassInfo& base;
    } rows[] = {{ModuleLightLegacy::class_info(), "ModuleLightLegacy", ModuleLight::class_info()},
                {ModuleDirectionalLight::class_info(), "ModuleDirectionalLight", ModuleLightLegacy::class_info()},
                {ModuleLightRanged::class_info(), "ModuleLightRanged", ModuleDirectionalLight::class_info()}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.info.get_name(), row.name);
        // Compares addresses and not names: a descriptor must be one shared object, and the lookup
        // by name must return that same object.
        EXPECT_EQ(row.info.get_base(), &row.base);
        EXPECT_EQ(CoreClassInfo::get_class(row.name), &row.info);
    }
    EXPECT_TRUE(ranged.is_kindof(ModuleLightLegacy::class_info()));
    // A null pointer has to be accepted. The next call passes a more derived light, which is
    // deleted through the virtual destructor.
    ModuleLightLegacy::___class_destructor__(nullptr, false);
    ModuleLightLegacy::___class_destructor__(new ModuleLightRanged(), false);
}

TEST_F(LegacyLightTest, EnableRulesTheSwitches)
{
    ModuleLightRanged& light = make();
    EXPECT_TRUE(light.affect_diffuse());
    EXPECT_FALSE(light.affect_specular());
    attr("enable").set_bool(false);
    EXPECT_FALSE(light.affect_diffuse() || light.affect_specular() || light.affect_backlighting() ||
                 light.affect_volumetrics());
    // The attribute takes the value although the light is disabled, and the member stays false.
    // Once the light is enabled again the stored value is read, so specular, which began at 0, is
    // now on.
    attr("affect_specular").set_bool(true);
    EXPECT_FALSE(light.affect_specular());  // disabled
    attr("enable").set_bool(true);
    EXPECT_TRUE(light.affect_diffuse() && light.affect_specular() && light.affect_backlighting() &&
                light.affect_volumetrics());
    attr("affect_volumetrics").set_bool(false);
    EXPECT_FALSE(light.affect_volumetrics());
}

TEST_F(LegacyLightTest, ADisabledLightReadsNoSwitchWhenMade)
{
    // The class default is changed before the light exists, so no change of "enable" is reported
    // to it. The result rests on the reading done in module_constructor.
    app.get_factory().get_classes().get(CoreString("Lamp"))->get_attribute("enable")->set_bool(false);
    ModuleLightRanged& light = make();
    EXPECT_FALSE(light.affect_diffuse() || light.affect_specular() || light.affect_backlighting() ||
                 light.affect_volumetrics());
}

TEST_F(LegacyLightTest, GasContextsAreSwappedWhileTheClassRunsAndRestored)
{
    fill_table();
    ModuleLightRanged& light = make();
    OfObject* group = app.get_factory().add_object("group", "Group");
    ASSERT_TRUE(group);
    CorePool<CtxVolume::VolumeShading> pool;
    CtxVolume volume(pool);
    // The defaults are null, which sets them apart from the caller's two markers and from the
    // group's marker.
    shader.set_default_gas_ctx(RUzuzRay::TYPE_SHADOW, nullptr, nullptr);
    shader.set_default_gas_ctx(RUzuzRay::TYPE_GI, nullptr, nullptr);
    // The passes run without a group, with one, and after it has been cleared. The last shows that
    // the light goes back to the default contexts and does not hold on to the group.
    for (int with_group = 0; with_group < 3; ++with_group) {
        SCOPED_TRACE(with_group);
        if (with_group == 1) attr("geometry_group").set_object(group);
        if (with_group == 2) attr("geometry_group").set_object(nullptr);
        EXPECT_EQ(light.get_visible_geometries() != nullptr, with_group == 1);
        // Both ray types are expected to show the same context: the group's marker in pass 1, the
        // null default in passes 0 and 2.
        const GasObject* expected = with_group == 1 ? marker(g_group_marker) : nullptr;
        CoreVector<LightSample> samples;
        g_seen = Seen();
        EXPECT_TRUE(light.illuminate(ctx, shader, samples, true, false));
        EXPECT_EQ(g_seen.shadow, expected);
        EXPECT_EQ(g_seen.gi, expected);
        EXPECT_EQ(g_seen.ctx_module, &light);
        EXPECT_EQ(g_seen.pre_calls, 1);
        EXPECT_TRUE(g_seen.a);
        EXPECT_FALSE(g_seen.b);
        // Reset between the two calls, so the volume results cannot be left over from illuminate.
        g_seen = Seen();
        EXPECT_TRUE(light.illuminate_volume(ctx, shader, volume, samples));
        EXPECT_EQ(g_seen.shadow, expected);
        EXPECT_EQ(g_seen.gi, expected);
        // Checked after both calls, so a context that either of them failed to restore would show
        // here.
        EXPECT_EQ(shader.get_gas_ctx(RUzuzRay::TYPE_SHADOW).get_gas(), marker(g_shadow_marker));
        EXPECT_EQ(shader.get_gas_ctx(RUzuzRay::TYPE_GI).get_gas(), marker(g_gi_marker));
    }
    light.pre_illuminate(ctx, shader);
    // The counters were last reset before the volume call of the third pass. That call brought
    // both to 1, and the separate pre-step raises this one to 2 without adding to calls.
    EXPECT_EQ(g_seen.pre_calls, 2);
    EXPECT_EQ(g_seen.calls, 1);  // no illuminate
}

TEST_F(LegacyLightTest, DefaultCallbacksIlluminateNothing)
{
    ModuleLightRanged& light = make();
    CoreVector<LightSample> samples;
    // One sample goes in before each call, so a count of 0 afterwards proves that the default
    // emptied the list and did not merely leave it alone.
    samples.add(LightSample());
    EXPECT_FALSE(light.illuminate(ctx, shader, samples, false, false));
    EXPECT_EQ(samples.get_count(), 0u);
    samples.add(LightSample());
    EXPECT_FALSE(light.get_illuminate_samples(ctx, shader, samples, false, false));
    EXPECT_EQ(samples.get_count(), 0u);
    samples.add(LightSample());
    CorePool<CtxVolume::VolumeShading> pool;
    CtxVolume volume(pool);
    EXPECT_FALSE(light.illuminate_volume(ctx, shader, volume, samples));
    EXPECT_EQ(samples.get_count(), 0u);
    EXPECT_EQ(light.get_geometry(), nullptr);
    // Starts at a value other than zero, so the check shows that the direction was really written.
    RUzuzVec3<double> direction(1.0);
    light.get_direction(ctx, shader, direction);
    EXPECT_EQ(direction, RUzuzVec3<double>());
}

TEST_F(LegacyLightTest, TheDefaultDirectionAveragesTheSampleDirections)
{
    fill_table();
    ModuleLightRanged& light = make();
    struct Row {
        std::vector<RUzuzVec3<double>> directions;
        // The first row adds up to (0, 2, 2), which has unit direction (0, 0.707, 0.707). Opposite
        // directions cancel out, and an empty list has nothing to average; both must give the zero
        // vector and not a division by zero.
        RUzuzVec3<double> expected;
    } rows[] = {
        {{RUzuzVec3<double>(0, 0, 2), RUzuzVec3<double>(0, 2, 0)}, RUzuzVec3<double>(0, 1 / std::sqrt(2.0), 1 / std::sqrt(2.0))},
        {{RUzuzVec3<double>(1, 0, 0), RUzuzVec3<double>(-1, 0, 0)}, RUzuzVec3<double>()},
        {{}, RUzuzVec3<double>()},
    };
    for (const Row& row : rows) {
        g_directions = row.directions;
        g_seen = Seen();
        RUzuzVec3<double> direction(5.0);
        light.get_direction(ctx, shader, direction);
        EXPECT_NEAR(direction.x, row.expected.x, 1e-15);
        EXPECT_NEAR(direction.y, row.expected.y, 1e-15);
        EXPECT_NEAR(direction.z, row.expected.z, 1e-15);
        // The default direction function calls illuminate with false and true, in that order.
        EXPECT_FALSE(g_seen.a);
        EXPECT_TRUE(g_seen.b);
    }
}

TEST_F(LegacyLightTest, IdsAreTakenGivenBackAndCopiesTakeTheirOwn)
{
    ModuleIdManager& manager = LightLegacyIdManager::get_id_manager(app);
    ModuleLightRanged& first = make("a");
    ModuleLightRanged& second = make("b");
    EXPECT_NE(first.get_object_id(), 0u);
    EXPECT_NE(first.get_object_id(), second.get_object_id());
    // Read through one light, yet it counts both: the number belongs to the application.
    EXPECT_EQ(first.get_object_count(), 2u);
    EXPECT_EQ(ModuleLightLegacy::get_object_count(app), 2u);
    {
        // The copy has no object of its own but takes an id from the source's manager, which
        // raises the count to 3.
        const ModuleLightRanged copy(first);
        EXPECT_NE(copy.get_object_id(), 0u);
        EXPECT_NE(copy.get_object_id(), first.get_object_id());
        EXPECT_NE(copy.get_object_id(), second.get_object_id());
        EXPECT_EQ(manager.get_id_count(), 3u);
        EXPECT_EQ(copy.get_falloff_mode(), first.get_falloff_mode());
        // Default-constructed, so it has no manager and no id. The assignment from second is what
        // brings the count to 4.
        ModuleLightRanged assigned;
        assigned = second;
        EXPECT_EQ(manager.get_id_count(), 4u);
        assigned = first;  // same manager: keeps its id
        EXPECT_EQ(manager.get_id_count(), 4u);
    }
    // The copy and the assigned light have left their scope and returned their own ids. The ids of
    // the two original lights must still be held.
    EXPECT_EQ(manager.get_id_count(), 2u);
    EXPECT_TRUE(manager.is_held(first.get_object_id()));
    EXPECT_TRUE(manager.is_held(second.get_object_id()));
    // Saved now, because removing the object destroys the module that first refers to.
    const uint32_t id = first.get_object_id();
    app.get_factory().remove_object(*first.get_object());
    EXPECT_EQ(manager.get_id_count(), 1u);
    EXPECT_FALSE(manager.is_held(id));
}

TEST(LegacyLightCallbacks, DefaultsAndInitCallbacksCopyTheLightSlots)
{
    const ModuleDirectionalLightCallbacks fresh;
    EXPECT_EQ(fresh.pre_illuminate, &ModuleLightLegacyCallbacks::default_pre_illuminate);
    EXPECT_EQ(fresh.get_geometry, nullptr);
    EXPECT_EQ(fresh.illuminate, &ModuleLightLegacyCallbacks::default_illuminate);
    EXPECT_EQ(fresh.illuminate_volume, &ModuleLightLegacyCallbacks::default_illuminate_volume);
    EXPECT_EQ(fresh.get_direction, &ModuleDirectionalLightCallbacks::default_get_direction);
    ModuleDirectionalLightCallbacks source;
    source.pre_illuminate = &test_pre;
    source.illuminate = &test_illuminate;
    source.illuminate_volume = &test_illuminate_volume;
    // Null differs from the default in this slot, so a null in the target proves that the slot was
    // copied and not just left at its initial value.
    source.get_direction = nullptr;
    ModuleDirectionalLightCallbacks target;
    source.init_callbacks(target);
    EXPECT_EQ(target.pre_illuminate, &test_pre);
    EXPECT_EQ(target.illuminate, &test_illuminate);
    EXPECT_EQ(target.illuminate_volume, &test_illuminate_volume);
    EXPECT_EQ(target.get_direction, nullptr);
    const ModuleDirectionalLightCallbacks copy(source);
    EXPECT_EQ(copy.illuminate, &test_illuminate);
    // This table type has no direction slot. The light slots must be copied all the same, although
    // source is of the more derived type.
    ModuleLightLegacyCallbacks light_target;
    source.init_callbacks(light_target);
    EXPECT_EQ(light_target.illuminate, &test_illuminate);
}

// ---- Ranged light ----------------------------------------------------------------

TEST_F(LegacyLightTest, FalloffModes)
{
    ModuleLightRanged& light = make();
    const float eps = RUzuz<float>::s_epsilon;
    struct Row {
        // Mode 1 fits a line from 1 at the offset 2 down to 0 at 2 + 4 = 6, so distance 4 gives (6
        // - 4) / 4 = 0.5. Modes 2 to 5 divide by the first to fourth power: at distance 2, mode 4
        // gives 1/8. Mode 3 at distance 0 divides by epsilon instead of 0. Modes 0 and 7 leave the
        // light at 1.
        int mode;
        float d;
        float expected;
    } rows[] = {{1, 1.0f, 1.0f}, {1, 4.0f, 0.5f}, {1, 6.0f, 0.0f}, {1, 9.0f, 0.0f}, {0, 9.0f, 1.0f},
                {7, 9.0f, 1.0f}, {2, 4.0f, 0.25f}, {3, 2.0f, 0.25f}, {3, 0.0f, 1.0f / eps}, {4, 2.0f, 0.125f},
                {5, 2.0f, 0.0625f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.mode << " " << row.d);
        attr("falloff_mode").set_long(row.mode);
        EXPECT_EQ(light.compute_falloff(row.d), row.expected);
    }
    attr("falloff_mode").set_long(1);
    // A range of 0 turns the line into a step at the offset 2: full light at 1, none at 2, and no
    // division by the zero range.
    attr("falloff_range").set_double(0.0);
    EXPECT_EQ(light.compute_falloff(1.0f), 1.0f);
    EXPECT_EQ(light.compute_falloff(2.0f), 0.0f);
}

TEST_F(LegacyLightTest, AttenuationWindowsAndCurve)
{
    ModuleLightRanged& light = make();
    // The mode is a set of bits: 1 for the near window, 2 for the far window, 4 for the curve.
    attr("attenuation_mode").set_long(1);
    EXPECT_TRUE(light.has_near_attenuation());
    EXPECT_FALSE(light.has_far_attenuation());
    EXPECT_EQ(light.compute_attenuation(0.5f), 0.0f);
    // Halfway through the near window, (2 - 1) / (3 - 1) = 0.5.
    EXPECT_EQ(light.compute_attenuation(2.0f), 0.5f);
    EXPECT_EQ(light.compute_attenuation(3.0f), 1.0f);
    attr("attenuation_mode").set_long(3);
    // Mode 3 has both windows on. Distance 6 is past the near window and halfway through the far
    // one, which falls from 1 at 5 to 0 at 7.
    EXPECT_EQ(light.compute_attenuation(6.0f), 0.5f);
    EXPECT_EQ(light.compute_attenuation(7.0f), 0.0f);
    // A near end of 0.5 lies before the start at 1, and the window then counts as absent although
    // its bit is set.
    attr("attenuation_near_end").set_double(0.5);  // ends before it starts
    EXPECT_FALSE(light.has_near_attenuation());
    attr("attenuation_near_end").set_double(1.0);  // a step at 1
    EXPECT_TRUE(light.has_near_attenuation());
    EXPECT_EQ(light.compute_attenuation(0.99f), 0.0f);
    EXPECT_EQ(light.compute_attenuation(1.0f), 1.0f);

    // Bit 4 without keys is a factor of 1 and no bound; with keys the curve.
    FCurve* curve = attr("attenuation_curve").get_curve(0);
    ASSERT_TRUE(curve);
    // Removes any keys the curve has, so the next checks see a curve that exists but holds none.
    curve->remove_all_keys();
    attr("attenuation_mode").set_long(7);
    attr("falloff_mode").set_long(0);
    // The near step at 1 would give 0 at this distance. The result of 1 shows that the curve bit
    // takes over from the windows, even without keys.
    EXPECT_EQ(light.compute_attenuation(0.5f), 1.0f);
    float value = 2.0f, distance = 6.5f;
    light.apply_attenuation(&value, &distance, 1, sizeof(float), sizeof(float));
    EXPECT_EQ(value, 2.0f);
    attr("attenuation_mode").set_long(4);
    double max = 0.0;
    // No falloff and no keys leave nothing to limit the reach: the answer is false and the
    // distance is 1e308.
    EXPECT_FALSE(light.compute_max_distance(max, 1.0));
    EXPECT_EQ(max, 1e308);
    curve->set_key(0.0, FCurveKey::KEY_TYPE_LINEAR, 1.0);
    curve->set_key(10.0, FCurveKey::KEY_TYPE_LINEAR, 0.0);
    attr("attenuation_mode").set_long(7);
    // The line from 1 at 0 to 0 at 10 gives 1 - 2.5 / 10 = 0.75.
    EXPECT_EQ(light.compute_attenuation(2.5f), 0.75f);  // windows ignored
    EXPECT_TRUE(light.compute_max_distance(max, 1.0));
    EXPECT_EQ(max, 7.0);  // the far end bounds before the curve
    attr("attenuation_mode").set_long(4);
    EXPECT_TRUE(light.compute_max_distance(max, 1.0));
    EXPECT_EQ(max, 10.0);
    // The last key no longer reaches 0, so the light does not end at 10 and the curve sets no
    // bound.
    curve->set_key(10.0, FCurveKey::KEY_TYPE_LINEAR, 0.5);
    EXPECT_FALSE(light.compute_max_distance(max, 1.0));
    EXPECT_EQ(max, 1e308);
}

TEST_F(LegacyLightTest, TheCurveBitWithoutACurveIsAFactorOfOne)
{
    // This class has neither the curve attribute nor the switches, so the light must cope with
    // missing attributes as well as missing keys.
    OfClass* bare = app.get_factory().get_classes().add_from_cid(
        "class \"Bare\" { long \"falloff_mode\" { value 2 } long \"attenuation_mode\" { value 4 } }");
    ASSERT_TRUE(bare);
    bare->set_callbacks(table);
    object = app.get_factory().add_object("bare", "Bare");
    const ModuleLightRanged& light = *dynamic_cast<ModuleLightRanged*>(object->get_module());
    EXPECT_EQ(light.get_attenuation_mode(), 4u);
    EXPECT_EQ(light.compute_attenuation(3.0f), 1.0f);
    float value = 2.0f, distance = 3.0f;
    light.apply_attenuation(&value, &distance, 1, sizeof(float), sizeof(float));
    EXPECT_EQ(value, 2.0f);
    // Repeats the check for the double form of the function.
    double dvalue = 2.0, ddistance = 3.0;
    light.apply_attenuation(&dvalue, &ddistance, 1, sizeof(double), sizeof(double));
    EXPECT_EQ(dvalue, 2.0);
    double max = 0.0;
    // The falloff still bounds the reach when the curve does not: in mode 2 an intensity of 2
    // drops to 0.001 at 2 / 0.001 = 2000.
    EXPECT_TRUE(light.compute_max_distance(max, 2.0));
    EXPECT_EQ(max, 2000.0);
}

TEST_F(LegacyLightTest, MaxDistance)
{
    ModuleLightRanged& light = make();
    struct Row {
        int falloff;
        int attenuation;
        double intensity;
        bool result;
        double distance;
    } rows[] = {
        {2, 0, 2.0, true, 2000.0},   {2, 0, 0.001, true, 0.0},        {0, 0, 1.0, false, 1e308},
        {1, 0, 1.0, true, 6.0},      {3, 0, 1.0, true, std::sqrt(1000.0)}, {4, 0, 1.0, true, std::cbrt(1000.0)},
        {5, 0, 16.0, true, std::pow(16000.0, 0.25)}, {9, 0, 1.0, true, 1e308}, {2, 2, 2.0, true, 7.0},
        {0, 2, 2.0, true, 7.0},      {0, 1, 2.0, false, 1e308},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.falloff << " " << row.attenuation << " " << row.intensity);
        attr("falloff_mode").set_long(row.falloff);
        attr("attenuation_mode").set_long(row.attenuation);
        double distance = 0.0;
        EXPECT_EQ(light.compute_max_distance(distance, row.intensity), row.result);
        EXPECT_DOUBLE_EQ(distance, row.distance);
    }
}

TEST_F(LegacyLightTest, DirtinessAndReadOnlyStates)
{
    ModuleLightRanged& light = make();
    // The read-only states follow changes of the mode, so a new light has none set until the first
    // change.
    EXPECT_FALSE(attr("falloff_range").is_read_only());  // not set when made
    attr("falloff_mode").set_long(3);
    // Mode 3 uses neither range nor offset, so both are locked.
    EXPECT_TRUE(attr("falloff_range").is_read_only());
    EXPECT_TRUE(attr("falloff_offset").is_read_only());
    int dirtiness = 5;
    attr("falloff_range").set_read_only(false);
    OfAttr& range = attr("falloff_range");
    range.set_double(8.0);
    // The member follows the attribute even in a mode that does not use it, so the value is ready
    // when the mode changes back.
    EXPECT_EQ(light.get_falloff_range(), 8.0f);
    // Called through ModuleObject because the override is protected in ModuleLightLegacy. A change
    // of a setting that the mode ignores must clear the dirtiness from 5 to 0.
    static_cast<ModuleObject&>(light).on_attribute_change(range, dirtiness, 0);
    EXPECT_EQ(dirtiness, 0);
    attr("falloff_mode").set_long(1);
    EXPECT_FALSE(attr("falloff_range").is_read_only());
    dirtiness = 5;
    static_cast<ModuleObject&>(light).on_attribute_change(range, dirtiness, 0);
    // In mode 1 the range matters, so the caller's dirtiness has to survive the same call.
    EXPECT_EQ(dirtiness, 5);

    attr("attenuation_mode").set_long(2);
    // With the far bit alone, the near window and the curve have no effect and are locked; the two
    // far attributes stay open for editing.
    for (const char* name : {"attenuation_near_start", "attenuation_near_end", "attenuation_curve"})
        EXPECT_TRUE(attr(name).is_read_only()) << name;
    for (const char* name : {"attenuation_far_start", "attenuation_far_end"})
        EXPECT_FALSE(attr(name).is_read_only()) << name;
}

// The array forms equal the scalar ones per element.
TEST_F(LegacyLightTest, ArrayFormsEqualTheScalarFunctions)
{
    ModuleLightRanged& light = make();
    FCurve* curve = attr("attenuation_curve").get_curve(0);
    ASSERT_TRUE(curve);
    curve->remove_all_keys();
    curve->set_key(0.0, FCurveKey::KEY_TYPE_LINEAR, 1.0);
    curve->set_key(8.0, FCurveKey::KEY_TYPE_LINEAR, 0.25);
    // Includes zero, the ends of both windows, the falloff offset 2 and its end at 6, and a
    // distance beyond the last curve key.
    const float distances[] = {0.0f, 0.5f, 1.0f, 2.0f, 3.5f, 4.0f, 5.5f, 6.0f, 6.5f, 7.0f, 9.0f};
    const unsigned int n = sizeof(distances) / sizeof(distances[0]);
    // Value and distance lie in one record with a pad between them, so a wrong stride would read
    // the wrong number or overwrite the pad.
    struct Strided {
        double value;
        double pad;
        double distance;
    };
    // Mode 7 is outside the known falloff modes and has to act as a factor of 1 in the array form
    // too.
    for (int falloff : {0, 1, 2, 3, 4, 5, 7}) {
        for (int attenuation : {0, 1, 2, 3, 4, 7}) {
            SCOPED_TRACE(testing::Message() << falloff << " " << attenuation);
            attr("falloff_mode").set_long(falloff);
            attr("attenuation_mode").set_long(attenuation);
            std::vector<float> f(n, 3.0f), a(n, 3.0f);
            light.apply_falloff(f.data(), distances, n, sizeof(float), sizeof(float));
            light.apply_attenuation(a.data(), distances, n, sizeof(float), sizeof(float));
            std::vector<Strided> fd(n), ad(n);
            for (unsigned int i = 0; i < n; ++i) fd[i] = ad[i] = {3.0, -1.0, double(distances[i])};
            light.apply_falloff(&fd[0].value, &fd[0].distance, n, sizeof(Strided), sizeof(Strided));
            light.apply_attenuation(&ad[0].value, &ad[0].distance, n, sizeof(Strided), sizeof(Strided));
            for (unsigned int i = 0; i < n; ++i) {
                SCOPED_TRACE(distances[i]);
                const float falloff_factor = light.compute_falloff(distances[i]);
                const float attenuation_factor = light.compute_attenuation(distances[i]);
                if (falloff >= 2 && falloff <= 5) {
                    // a division, not a multiplication by the factor
                    EXPECT_FLOAT_EQ(f[i], 3.0f * falloff_factor);
                    // Computed here in double, since the scalar function returns float. Mode 3 at
                    // distance 2 gives 3 / 4 = 0.75; at distance 0 the divisor is held at 1e-8.
                    const double p = std::pow(double(distances[i]), falloff - 1);
                    EXPECT_DOUBLE_EQ(fd[i].value, 3.0 / std::max(p, 1e-8));
                } else {
                    EXPECT_EQ(f[i], 3.0f * falloff_factor);
                    // The factor comes from the float function, so the double result is compared
                    // with a tolerance.
                    EXPECT_NEAR(fd[i].value, 3.0 * falloff_factor, 1e-6);
                }
                EXPECT_FLOAT_EQ(a[i], 3.0f * attenuation_factor);
                EXPECT_NEAR(ad[i].value, 3.0 * attenuation_factor, 1e-6);
                // The pad still holds -1, so the functions wrote to the values alone.
                EXPECT_EQ(fd[i].pad, -1.0);
                EXPECT_EQ(ad[i].pad, -1.0);
            }
        }
    }
    // A value stride of 0 touches nothing; a distance stride of 0 repeats one distance.
    attr("falloff_mode").set_long(3);
    float value = 3.0f;
    // The pointer starts at distance 2.0 and the count is 5. Had the call written anything, mode 3
    // would have changed the 3.
    light.apply_falloff(&value, distances + 3, 5, 0, sizeof(float));
    EXPECT_EQ(value, 3.0f);
    float values[3] = {1.0f, 2.0f, 4.0f};
    // With a distance stride of 0 the distance stays at 2 for all three values, so each is divided
    // by 4.
    light.apply_falloff(values, distances + 3, 3, sizeof(float), 0);
    EXPECT_EQ(values[0], 0.25f);
    EXPECT_EQ(values[1], 0.5f);
    EXPECT_EQ(values[2], 1.0f);
}

} // namespace
