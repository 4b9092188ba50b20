// The 45 AOV layers: declared once with their settings, and the object's
// list of those the channel manager knows.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "physical_material_test_support.h"
#include "qd_of/of_channel_manager.h"
#include "qd_of/of_class.h"
#include "qd_of/of_object.h"

namespace {

typedef _ModulePhysicalMaterialCallbacks_ C;
constexpr unsigned int s_count = ModulePhysicalMaterial::s_aov_count;

// Runs init_class a second time on the fixture's registered base class. The layer count taken just
// before must not change, so a declaration that added a second layer under an existing name would
// show as a larger count.
TEST(PhysicalMaterialAovs, DeclaringTwiceLeavesOneLayerPerNameWithItsSettings)
{
    PhysicalMaterialTest test;
    ASSERT_NE(test.get_base(), nullptr);
    OfChannelManager& channels = test.get_app().get_channel_manager();
    const unsigned int count = channels.get_layer_count();
    C::init_class(*test.get_base());
    EXPECT_EQ(channels.get_layer_count(), count);
    // A set drops duplicates, so a final size of s_count proves that no two names resolve to the
    // same layer.
    std::set<short> indices;
    for (unsigned int i = 0; i < s_count; ++i) {
        const char* name = ModulePhysicalMaterial::s_aov_names[i];
        const short index = channels.get_layer_index(name);
        // Stops at the first unknown name, because the queries below all take this index.
        ASSERT_GE(index, 0) << name;
        indices.insert(index);
        EXPECT_EQ(channels.get_channel_count(index), 3u) << name;
        CoreVector<CoreString> names;
        channels.get_channel_names(index, names);
        ASSERT_EQ(names.get_count(), 3u) << name;
        EXPECT_EQ(std::string(names[0].get_data()), std::string(name) + ".red") << name;
        EXPECT_EQ(std::string(names[2].get_data()), std::string(name) + ".blue") << name;
        EXPECT_EQ(channels.get_group_separator(index), '_') << name;
        EXPECT_EQ(channels.get_blending_mode(index), OfChannelManager::BLENDING_MODE_USE_OPACITY) << name;
        EXPECT_EQ(channels.get_filtering_mode(index), OfChannelManager::FILTERING_MODE_USE_AA_FILTER) << name;
        EXPECT_EQ(channels.get_visual_hint_mode(index), OfChannelManager::VISUAL_HINT_MODE_COLOR) << name;
        EXPECT_EQ(channels.get_layer_description(index), ModulePhysicalMaterial::s_aov_descs[i]) << name;
        EXPECT_EQ(channels.get_bit_depth(index), 2) << name;
        EXPECT_EQ(channels.get_bit_type(index), 2) << name;
    }
    EXPECT_EQ(indices.size(), s_count);
}

// Calls the class's get_aovs three times, with all layers present, with half of them removed and
// with none left. The callback appends to the caller's vector and skips a name whose layer is
// gone.
TEST(PhysicalMaterialAovs, TheObjectListsTheLayersTheManagerKnowsAfterWhatWasThere)
{
    PhysicalMaterialTest test;
    ASSERT_NE(test.get_base(), nullptr);
    test.add_scripted_class();
    OfObject* object = test.get_app().get_factory().add_object("m", "ScriptedMaterial");
    ASSERT_NE(object, nullptr);
    OfChannelManager& channels = test.get_app().get_channel_manager();
    // A reference cast throws on a mismatch, so the table needs no null check.
    const ModuleMaterialCallbacks& table = dynamic_cast<const ModuleMaterialCallbacks&>(object->get_class().get_callbacks());

    // All 45, in the order of the names, after what the vector held.
    CoreVector<short> layers;
    // Two arbitrary entries, one negative, that must survive untouched; the 45 layers then take
    // positions 2 to 46.
    layers.add(7);
    layers.add(-5);
    table.get_aovs(*object, layers);
    ASSERT_EQ(layers.get_count(), 2 + s_count);
    EXPECT_EQ(layers[0], 7);
    EXPECT_EQ(layers[1], -5);
    for (unsigned int i = 0; i < s_count; ++i)
        EXPECT_EQ(layers[2 + i], channels.get_layer_index(ModulePhysicalMaterial::s_aov_names[i])) << i;

    // A subset: the even ones removed.
    for (unsigned int i = 0; i < s_count; i += 2) channels.remove_layer(CoreString(ModulePhysicalMaterial::s_aov_names[i]));
    // Needed because get_aovs appends: the 47 entries of the first call would otherwise still lead
    // the list.
    layers.remove_all();
    table.get_aovs(*object, layers);
    // Names 0, 2, ... 44 are 23 removals, which leaves 22, the integer result of 45 / 2.
    ASSERT_EQ(layers.get_count(), s_count / 2);
    // Entry 0 belongs to name 1 and entry 21 to name 43. The indices are looked up afresh, after
    // the removal.
    for (unsigned int i = 0; i < layers.get_count(); ++i)
        EXPECT_EQ(layers[i], channels.get_layer_index(ModulePhysicalMaterial::s_aov_names[2 * i + 1])) << i;

    // None.
    for (unsigned int i = 1; i < s_count; i += 2) channels.remove_layer(CoreString(ModulePhysicalMaterial::s_aov_names[i]));
    layers.remove_all();
    // With no layer left to add, this entry must come back alone.
    layers.add(3);
    table.get_aovs(*object, layers);
    ASSERT_EQ(layers.get_count(), 1u);
    EXPECT_EQ(layers[0], 3);
}

} // namespace
