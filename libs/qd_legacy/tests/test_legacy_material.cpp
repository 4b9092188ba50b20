// The legacy material base: channel names, AOV declarations and their
// registration rules, the layers a material reports, call orders of shade
// and shade_aovs, the AOV values written, dirtiness and the AOV change record.
#include <gtest/gtest.h>

#include "legacy_material_fixture.h"
#include "qd_modules/aov_dirtiness_event_info.h"
#include "qd_modules/volume_properties.h"
#include "qd_of/of_attr.h"

using namespace legacy_material_fixture;

namespace {

// Exercises the legacy material through classes that carry callback tables and AOV declarations. A
// typical test registers declarations on a class, makes a module from it, requests layers on a
// CtxShader and calls shade. Results are then read from two places: the shared g_calls log, which
// shows which callbacks ran, and the shader's AOV list, which holds the written values.
// Declarations have to be in place before the module is made, and layers have to be requested
// before shading. A fresh CtxEval is used wherever pre-shade has to run again.
TEST(LegacyMaterialNames, ChannelNamesAndMasks)
{
    // The lookup by id wants an exact value: 18 has a name of its own, while 5 and 16384 fall back
    // to CHANNEL_ID_UNKNOWN.
    typedef ModuleLegacyMaterial M;
    struct Row {
        int id;
        const char* name;
    } names[] = {{-1, "CHANNEL_ID_ALL"},         {0, "CHANNEL_ID_NONE"},           {3, "CHANNEL_ID_DIFFUSE"},
                 {5, "CHANNEL_ID_UNKNOWN"},      {18, "CHANNEL_ID_ILLUMINATION"},   {2176, "CHANNEL_ID_TRANSMITTANCE"},
                 {4352, "CHANNEL_ID_NORMAL"},    {8192, "CHANNEL_ID_SUB_SURFACE_SCATTERING"}, {16384, "CHANNEL_ID_UNKNOWN"}};
    for (const Row& row : names)
        EXPECT_EQ(M::get_channel_id_name(static_cast<M::ChannelId>(row.id)), row.name) << row.id;
    // A mask lists each named id whose bits are all set in it, so composite names appear beside
    // their parts. For 3, CHANNEL_ID_DIFFUSE joins its two single bits, but
    // CHANNEL_ID_ILLUMINATION (18 = 16 + 2) stays out because 16 is not set. The values 0 and -1
    // are special cases that give one name, and a bit without a name adds nothing, which leaves "[
    // ]".
    struct Mask {
        int mask;
        const char* text;
    } masks[] = {
        {0, "[ CHANNEL_ID_NONE ]"},
        {-1, "[ CHANNEL_ID_ALL ]"},
        {3, "[ CHANNEL_ID_K_DIFFUSE CHANNEL_ID_DIFFUSE_ILLUMINATION CHANNEL_ID_DIFFUSE ]"},
        {16384, "[ ]"},
        {2176 | 16, "[ CHANNEL_ID_SPECULAR_ILLUMINATION CHANNEL_ID_REFRACTION CHANNEL_ID_ALPHA CHANNEL_ID_TRANSMITTANCE ]"},
    };
    for (const Mask& row : masks) EXPECT_EQ(M::get_channel_id_names(row.mask), row.text) << row.mask;
}

// Covers what registration leaves in the channel manager, and that a null callback still creates
// the layer there.
TEST_F(LegacyMaterialTest, RegistrationSetsDescriptionsAndFlags)
{
    const OfChannelManager& channels = app.get_channel_manager();
    EXPECT_EQ(channels.get_layer_description(luminosity), "desc");
    EXPECT_EQ(channels.get_layer_flags(luminosity) & OfChannelManager::LAYER_FLAG_LEGACY, 0);
    // A legacy layer keeps its own description, here "desc", with the warning text put in front of
    // it.
    EXPECT_EQ(channels.get_layer_description(tint_layer),
              "Do not use! Legacy AOV used for compatibility only. desc");
    EXPECT_NE(channels.get_layer_flags(tint_layer) & OfChannelManager::LAYER_FLAG_LEGACY, 0);
    ModuleLegacyMaterial::register_class_aovs(*base, definition("opacity", rgb, nullptr));
    const short opacity = channels.get_layer_index("opacity");
    EXPECT_EQ(channels.get_layer_description(opacity), "desc");

    // A null callback on a class without declarations declares the layer only.
    OfClass* bare = app.get_factory().get_classes().add("Bare", "", 0);
    bare->set_callbacks(base_table);
    ModuleLegacyMaterial::register_class_aovs(*bare, definition("extra", rgb, nullptr));
    const short extra = channels.get_layer_index("extra");
    EXPECT_GT(extra, 0);
    // With no callback there is nothing to call at shading time, so no declaration data is
    // attached to the class and its modules report no layers.
    EXPECT_FALSE(bare->has_custom_data(CoreCustomData::get_custom_data_key("LegacyMaterialAovs")));
    EXPECT_EQ(make("bare", "Bare").build_aov_list().get_count(), 0u);
}

// A module reports the union of the declarations on its class and on the base classes. Base gives
// luminosity and tint, and Derived gives its own luminosity plus mono, so a derived module has 3
// layers, not 4.
TEST_F(LegacyMaterialTest, DeclarationsGatherUpTheBasesDerivedOnesHiding)
{
    const ModuleLegacyMaterial& derived_material = make("d", "Derived");
    const ModuleLegacyMaterial& base_material = make("b", "Base");
    EXPECT_TRUE(ModuleLegacyMaterial::is_legacy(derived_material));
    EXPECT_TRUE(ModuleLegacyMaterial::is_legacy(derived_material.get_flags()));
    EXPECT_FALSE(ModuleLegacyMaterial::is_legacy(ModuleMaterial()));
    // A zero flag would make the flag-based is_legacy check meaningless.
    EXPECT_NE(ModuleLegacyMaterial::s_legacy_flag, 0u);
    CoreSet<short> layers = derived_material.build_aov_list();
    EXPECT_EQ(layers.get_count(), 3u);
    EXPECT_TRUE(layers.contains(luminosity) && layers.contains(tint_layer) && layers.contains(mono_layer));
    EXPECT_EQ(base_material.build_aov_list().get_count(), 2u);

    CtxEval ctx(app.get_factory(), 1);
    CtxShader shader(0, 0);
    request(shader, {luminosity});
    MaterialOutput output;
    derived_material.shade(ctx, shader, output);
    EXPECT_EQ(aov(shader, luminosity, 0), 5.0f);  // the derived declaration
    EXPECT_EQ(aov(shader, luminosity, 2), 7.0f);

    // Replaced and removed declarations reach only modules made later.
    ModuleLegacyMaterial::register_class_aovs(*derived, definition("mono", one, &tint));
    // Removing the derived luminosity uncovers the one on the base, so channel 0 goes from 5 to 1.
    // The next two calls name declarations that have no match on the class given. They must do
    // nothing, and in particular mono on Derived has to survive the call made on anchor.
    ModuleLegacyMaterial::unregister_class_aovs(*derived, definition("luminosity", rgb, nullptr));
    ModuleLegacyMaterial::unregister_class_aovs(*derived, definition("nothing", rgb, nullptr));
    ModuleLegacyMaterial::unregister_class_aovs(*anchor, definition("mono", rgb, nullptr));
    const ModuleLegacyMaterial& later = make("later", "Derived");
    CtxEval second(app.get_factory(), 1);
    request(shader, {luminosity, mono_layer});
    g_calls.clear();
    later.shade(second, shader, output);
    EXPECT_EQ(aov(shader, luminosity, 0), 1.0f);  // the base's again
    EXPECT_EQ(aov(shader, mono_layer, 0), 0.1f);  // the replacing callback
    EXPECT_EQ(layers.get_count(), 3u);
}

// Both layers registered here are missing from the list, so the count stays at the 2 that Base
// already had. One is a valid layer with zero channels, and the other is the RGBA group at layer
// index 0.
TEST_F(LegacyMaterialTest, BuildAovListLeavesOutTheRgbaGroupAndLayersWithoutChannels)
{
    std::vector<CoreString> none;
    ModuleLegacyMaterial::register_class_aovs(*base, definition("empty", none, &tint));
    ModuleLegacyMaterial::register_class_aovs(*base, definition(OfChannelManager::GROUP_NAME_RGBA.get_data(), rgba, &tint));
    const short empty = app.get_channel_manager().get_layer_index("empty");
    ASSERT_NE(empty, OfChannelManager::INVALID_INDEX);
    EXPECT_EQ(app.get_channel_manager().get_channel_count(empty), 0u);
    const CoreSet<short> layers = make("b", "Base").build_aov_list();
    EXPECT_EQ(layers.get_count(), 2u);
    EXPECT_FALSE(layers.contains(empty));
    EXPECT_FALSE(layers.contains(0));
}

TEST_F(LegacyMaterialTest, CallOrdersOfShadeAndShadeAovs)
{
    const ModuleLegacyMaterial& material = make("m", "Derived");
    CtxEval ctx(app.get_factory(), 1);
    CtxShader shader(0, 0);
    request(shader, {mono_layer, tint_layer});
    MaterialOutput output;
    // The output and the AOV list are filled with stale values first, so the checks below prove
    // that shade resets them before writing.
    output.set_flag(true);
    output.get_color(7) = RUzuzVec3<float>(3.0f);
    shader.get_aov_list()[0] = 42.0f;
    material.shade(ctx, shader, output);
    // Records follow the declarations table; both layers' callbacks ran once.
    ASSERT_EQ(g_calls.size(), 5u);
    EXPECT_EQ(g_calls[0], "pre_shade");
    EXPECT_EQ(g_calls[1], "shade");
    EXPECT_EQ(g_calls[2], "post_shade");
    // The order between AOV callbacks is not fixed, so they are counted rather than matched by
    // position. Only the first three entries have a guaranteed order.
    EXPECT_EQ(std::count(g_calls.begin() + 3, g_calls.end(), "mono"), 1);
    EXPECT_EQ(std::count(g_calls.begin() + 3, g_calls.end(), "tint"), 1);
    EXPECT_FALSE(output.get_flag());
    EXPECT_EQ(output.get_color(), RUzuzVec3<float>(2.0f, 1.0f, 1.0f));
    EXPECT_EQ(output.get_color(7), RUzuzVec3<float>());
    EXPECT_EQ(aov(shader, mono_layer, 0), 9.0f);
    EXPECT_EQ(aov(shader, tint_layer, 3), 0.4f);
    EXPECT_EQ(shader.get_aov_list()[0], 0.0f);  // cleared

    g_calls.clear();
    // Running only the AOV part logs just the mono and tint callbacks, and it still resets the
    // output, so the colour left by shade is gone.
    material.shade_aovs(ctx, shader, output);
    ASSERT_EQ(g_calls.size(), 2u);  // pre-shade ran once in this evaluation
    EXPECT_EQ(output.get_color(), RUzuzVec3<float>());

    // With AOVs off the class still shades, no AOV callback runs.
    shader.m_compute_aovs = false;
    g_calls.clear();
    material.shade(ctx, shader, output);
    // The same CtxEval is still in use, so pre_shade is missing here too.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"shade", "post_shade"}));
    // The list is cleared even with AOVs off, otherwise a value from the earlier calls would still
    // be here.
    EXPECT_EQ(aov(shader, mono_layer, 0), 0.0f);

    VolumeProperties properties;
    EXPECT_FALSE(material.has_volume_properties());
    // Nothing is asserted afterwards: for a material without volume properties the call just has
    // to return.
    material.evaluate_volume_properties(ctx, shader, properties);
}

// In each block the AOV records cannot be used, and shading must carry on without them instead of
// failing.
TEST_F(LegacyMaterialTest, RecordsOutsideTheirPlaceAreSkipped)
{
    const ModuleLegacyMaterial& material = make("m", "Derived");
    CtxShader shader(0, 0);
    MaterialOutput output;
    {
        // The AOV list is too short for the layers' channels.
        CtxEval ctx(app.get_factory(), 1);
        request(shader, {mono_layer});
        // The shortening has to come after request, so that the layer is asked for while its
        // channels lie beyond the end of the list.
        shader.get_aov_list().set_count(1);
        material.shade(ctx, shader, output);
        EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "mono"), 0);
    }
    {
        // The class's factory id is beyond the evaluation data's slots.
        g_slot_count = 1;
        CtxEval ctx(app.get_factory(), 1);
        request(shader, {mono_layer});
        g_calls.clear();
        material.shade(ctx, shader, output);
        // The main callbacks do not depend on the records, so all three still run and only mono is
        // absent.
        EXPECT_EQ(g_calls, (std::vector<std::string>{"pre_shade", "shade", "post_shade"}));
    }
    {
        // Without the "LegacyMaterial" class there are no records.
        OfTestApp other;
        OfClass* cls = other.get_factory().get_classes().add("Derived", "", 0);
        cls->set_callbacks(derived_table);
        const ModuleLegacyMaterial& alone =
            *dynamic_cast<const ModuleLegacyMaterial*>(other.get_factory().add_object("m", "Derived")->get_module());
        CtxEval ctx(other.get_factory(), 1);
        g_calls.clear();
        alone.shade(ctx, shader, output);
        EXPECT_EQ(g_calls, (std::vector<std::string>{"pre_shade", "shade", "post_shade"}));
        // The objects go only after the last use of alone, which refers to a module owned by one
        // of them.
        other.get_factory().remove_all_objects();
    }
}

// Follows the dirtiness mask of a module, then the record that an AOV event leaves on the
// attribute that caused it.
TEST_F(LegacyMaterialTest, DirtinessAndTheAovChangeRecord)
{
    OfClass* attributed =
        app.get_factory().get_classes().add_from_cid("class \"Attributed\" { double \"roughness\" }");
    ASSERT_TRUE(attributed);
    attributed->set_callbacks(base_table);
    OfObject* object = app.get_factory().add_object("a", "Attributed");
    ModuleLegacyMaterial& material = *dynamic_cast<ModuleLegacyMaterial*>(object->get_module());
    EXPECT_EQ(material.get_channel_dirtiness(), 0);
    material.set_channel_dirtiness(2);
    material.add_channel_dirtiness(8);
    // 2 and 8 share no bits, so adding to the mask keeps what was set before and gives 10.
    EXPECT_EQ(material.get_channel_dirtiness(), 10);
    OfAttr* roughness = object->get_attribute(CoreString("roughness"));
    roughness->set_double(0.5);
    // A change to an attribute marks every channel dirty: -1 has all bits set and replaces the 10.
    EXPECT_EQ(material.get_channel_dirtiness(), -1);

    int dirtiness = 3;
    int flags = 0;
    material.propagate_aov_event(*roughness, dirtiness, flags);
    // The flags argument is an in-out value: it goes in as 0 and comes back as 8.
    EXPECT_EQ(flags, 8);
    const CoreVector<OfDirtinessEventInfo*>& records =
        roughness->get_event_info().get_dg_info(AovDirtinessEventInfo::class_info());
    // The event adds exactly one record, stored in the event info under the class of
    // AovDirtinessEventInfo. It has kind 2 and names no layer.
    ASSERT_EQ(records.get_count(), 1u);
    const AovDirtinessEventInfo* info = dynamic_cast<const AovDirtinessEventInfo*>(records[0]);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->get_kind(), 2);
    EXPECT_TRUE(info->get_layer_name().is_empty());
}

// A new callback table is usable as it stands: shade and get_aovs point to default functions,
// while evaluate_volume_properties stays null, so it has to be tested before a call.
TEST(LegacyMaterialCallbacks, DefaultsAndInitCallbacks)
{
    const ModuleLegacyMaterialCallbacks fresh;
    EXPECT_EQ(fresh.get_aovs, &ModuleLegacyMaterialCallbacks::default_get_aovs);
    EXPECT_EQ(fresh.evaluate_volume_properties, nullptr);
    EXPECT_EQ(fresh.shade, &ModuleLegacyMaterialCallbacks::default_shade);
    ModuleLegacyMaterialCallbacks source;
    source.shade = &shade;
    source.post_shade = &post_shade;
    source.pre_shade = &pre_shade;
    source.evaluate_volume_properties = [](OfObject&, const CtxEval&, CtxShader&, VolumeProperties&) {};
    ModuleLegacyMaterialCallbacks target;
    // The copy runs from the object the method is called on into its argument.
    source.init_callbacks(target);
    EXPECT_EQ(target.shade, &shade);
    EXPECT_EQ(target.post_shade, &post_shade);
    EXPECT_EQ(target.pre_shade, &pre_shade);
    EXPECT_EQ(target.evaluate_volume_properties, source.evaluate_volume_properties);
    // The source never changed get_aovs, so the target ends up with the default as well.
    EXPECT_EQ(target.get_aovs, &ModuleLegacyMaterialCallbacks::default_get_aovs);
    EXPECT_TRUE(ModuleLegacyMaterial().is_kindof(ModuleMaterial::class_info()));
    EXPECT_EQ(ModuleLegacyMaterial::class_info().get_name(), "ModuleLegacyMaterial");
}

} // namespace
