// Sixteen threads shading materials of one legacy class in one evaluation
// whose class data the plug-in made: the class's fresh slot is filled once,
// and every thread computes the class's AOV through it.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "legacy_material/legacy_material_module.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/material_output.h"
#include "qd_of/of_channel_manager.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

namespace {

// Atomic because sixteen threads add to it; the final count of 16 shows one callback for each
// shade call.
std::atomic<unsigned int> g_glow_calls{0};

// The AOV's callback, run by whichever thread shades. Its values are powers of two, exact in a
// float, so the test can compare them with EXPECT_EQ and needs no tolerance.
void glow(OfObject&, const CtxEval&, CtxShader&, MaterialOutput&, RUzuzVec4<float>& value)
{
    g_glow_calls.fetch_add(1);
    value = RUzuzVec4<float>(0.5f, 0.25f, 0.125f, 1.0f);
}

TEST(LegacyMaterialPluginThreads, SixteenThreadsFillOneFreshSlotOnce)
{
    OfTestApp app;
    app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
    CoreVector<OfClass*> classes;
    on_register_module(app, classes);
    ASSERT_EQ(classes.get_count(), 1u);
    OfClass* plastic = app.get_factory().get_classes().add("Plastic", "LegacyMaterial", 0);
    ASSERT_NE(plastic, nullptr);
    std::vector<CoreString> rgb{"r", "g", "b"};
    AovDefinition definition;
    definition.name = "glow";
    definition.channels = CoreBasicArray<CoreString>(rgb.data(), 3);
    definition.description = "glow";
    definition.callback = &glow;
    // Registration comes first: the layer index looked up next, and the channel count that sizes
    // each shader's list later, are both read after it.
    ModuleLegacyMaterial::register_class_aovs(*plastic, definition);
    const short layer = app.get_channel_manager().get_layer_index("glow");
    ASSERT_GT(layer, OfChannelManager::GROUP_INDEX_ALL);

    const unsigned int n = 16;
    std::vector<const ModuleLegacyMaterial*> materials;
    for (unsigned int i = 0; i < n; ++i) {
        // The names m0 to m15 give each thread its own object, so what the threads contend for is
        // the class's slot and not a material.
        OfObject* object = app.get_factory().add_object(("m" + std::to_string(i)).c_str(), "Plastic");
        ASSERT_NE(object, nullptr);
        materials.push_back(dynamic_cast<const ModuleLegacyMaterial*>(object->get_module()));
        ASSERT_NE(materials.back(), nullptr);
    }
    std::vector<std::unique_ptr<CtxShader>> shaders;
    for (unsigned int i = 0; i < n; ++i) {
        shaders.emplace_back(new CtxShader(0, 0));
        shaders.back()->m_aov_layers.add(layer);
        shaders.back()->m_compute_aovs = true;
        // Sized to the channels of the whole application, not to three: the values are read back
        // by application-wide channel index.
        shaders.back()->get_aov_list().set_count(app.get_channel_manager().get_channel_count());
    }
    {
        // The scope ends the evaluation before the objects are removed below; the class data is
        // read inside it, while root still exists.
        CtxEval root(app.get_factory(), n);
        std::vector<std::thread> threads;
        for (unsigned int i = 0; i < n; ++i) {
            // i is captured by value, since the loop goes on changing it while the threads run;
            // what is captured by reference outlives the join.
            threads.emplace_back([&, i] {
                const CtxEval* ctx = root.create_thread_ctx(i);
                MaterialOutput output;
                materials[i]->shade(*ctx, *shaders[i], output);
            });
        }
        // Joining first means the plain reads of the slot below cannot race with the thread that
        // fills it.
        for (std::thread& thread : threads) thread.join();
        const LegacyAovEvalData* data = static_cast<const LegacyAovEvalData*>(root.get_class_eval_data(*classes[0]));
        ASSERT_NE(data, nullptr);
        ASSERT_LT(plastic->get_factory_id(), data->count);
        const LegacyAovClassSlot& slot = data->slots[plastic->get_factory_id()];
        EXPECT_TRUE(slot.ready.load());
        ASSERT_EQ(slot.records.get_count(), 1u);
        EXPECT_EQ(slot.records[0].callback, &glow);
        EXPECT_EQ(slot.records[0].channel_count, 3);
        // Every other class's slot stays as made.
        for (unsigned int i = 0; i < data->count; ++i)
            if (i != plastic->get_factory_id()) {
                EXPECT_FALSE(data->slots[i].ready.load()) << i;
            }
    }
    EXPECT_EQ(g_glow_calls.load(), n);
    // Maps the AOV's own channel order to application-wide indices: position 0 is r and reads 0.5,
    // position 2 is b and reads 0.125.
    const short* channels = app.get_channel_manager().get_channel_indices(layer);
    for (unsigned int i = 0; i < n; ++i) {
        EXPECT_EQ(shaders[i]->get_aov_list()[channels[0]], 0.5f) << i;
        EXPECT_EQ(shaders[i]->get_aov_list()[channels[2]], 0.125f) << i;
    }
    app.get_factory().remove_all_objects();
}

}  // namespace
