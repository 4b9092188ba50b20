/*
 * Gives material tests a small application with known classes, callbacks and AOV layers. The
 * callbacks append their names to one shared log, g_calls, and write fixed numbers, so a test can
 * check both which function ran and what reached the output. The constructor resets the shared
 * state, fills the callback tables, adds the classes and registers the layers, in that order. A
 * test then makes an object with make, prepares a shader with request, evaluates, and reads single
 * channels with aov.
 */
#pragma once
// Legacy material classes over a test application: "LegacyMaterial" whose
// class evaluation data is the AOV slot table, "Base" and "Derived" (from
// Base) legacy material classes whose callbacks record their calls, and the
// layers "luminosity" (3 channels), "tint" (4) and "mono" (1).

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "qd_evalctx/ctx_shader.h"
#include "qd_legacy/module_legacy_material.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/material_output.h"
#include "qd_of/of_app.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/testing/of_test_app.h"

namespace legacy_material_fixture {

// Held while note appends, so callbacks running on several threads do not corrupt the log.
inline std::mutex g_calls_mutex;
inline std::vector<std::string> g_calls;
// Read when make_slots runs, so a test that wants another size has to set it before the class data
// is created. The constructor puts it back to 64.
inline unsigned int g_slot_count = 64;

inline void note(const char* what)
{
    std::lock_guard<std::mutex> lock(g_calls_mutex);
    g_calls.push_back(what);
}
inline void pre_shade(OfObject&, const CtxEval&, CtxShader&) { note("pre_shade"); }
inline void shade(OfObject&, const CtxEval&, CtxShader&, MaterialOutput& output)
{
    note("shade");
    // Adds instead of assigning, so the value counts the calls: two runs of shade raise x by 2.
    output.get_color().x += 1.0f;
}
inline void post_shade(OfObject&, const CtxEval&, CtxShader&, MaterialOutput&) { note("post_shade"); }
inline void base_luminosity(OfObject&, const CtxEval&, CtxShader&, MaterialOutput&, RUzuzVec4<float>& value)
{
    note("base_luminosity");
    // Luminosity has three channels, so the 4 lies beyond the layer. The derived callback writes 5
    // to 8, which share no number with these, so a stored value tells which of the two ran.
    value = RUzuzVec4<float>(1.0f, 2.0f, 3.0f, 4.0f);
}
inline void derived_luminosity(OfObject&, const CtxEval&, CtxShader&, MaterialOutput&, RUzuzVec4<float>& value)
{
    note("derived_luminosity");
    value = RUzuzVec4<float>(5.0f, 6.0f, 7.0f, 8.0f);
}
inline void tint(OfObject&, const CtxEval&, CtxShader&, MaterialOutput&, RUzuzVec4<float>& value)
{
    note("tint");
    value = RUzuzVec4<float>(0.1f, 0.2f, 0.3f, 0.4f);
}
inline void mono(OfObject&, const CtxEval&, CtxShader&, MaterialOutput&, RUzuzVec4<float>& value)
{
    note("mono");
    value.x = 9.0f;
    value.y = 99.0f;  // beyond the layer's one channel
}
inline void* make_slots(const OfClass&, const CtxEval&) { return new LegacyAovEvalData(g_slot_count); }
inline void destroy_slots(const OfClass&, const CtxEval&, void* data) { delete static_cast<LegacyAovEvalData*>(data); }

inline AovDefinition definition(const char* name, std::vector<CoreString>& channels, LegacyAovCallback callback)
{
    AovDefinition d;
    d.name = name;
    d.channels = CoreBasicArray<CoreString>(channels.data(), static_cast<unsigned int>(channels.size()));
    d.description = "desc";
    d.callback = callback;
    return d;
}

class LegacyMaterialTest : public ::testing::Test {
protected:
    LegacyMaterialTest()
    {
        g_calls.clear();
        g_slot_count = 64;
        anchor_table.create_class_eval_data = &make_slots;
        anchor_table.destroy_class_eval_data = &destroy_slots;
        // Both tables get the same shading callbacks, so those log entries look alike for Base and
        // Derived. The luminosity callbacks are what tells the classes apart.
        for (ModuleLegacyMaterialCallbacks* table : {&base_table, &derived_table}) {
            table->create_module = &ModuleObjectCallbacks::create_module_of<ModuleLegacyMaterial>;
            table->destroy_module = &ModuleObjectCallbacks::destroy_module_object;
            table->pre_shade = &pre_shade;
            table->shade = &shade;
            table->post_shade = &post_shade;
        }
        OfClassFactory& classes = app.get_factory().get_classes();
        anchor = classes.add("LegacyMaterial", "", 0);
        anchor->set_callbacks(anchor_table);
        base = classes.add("Base", "", 0);
        base->set_callbacks(base_table);
        // Base has to exist before Derived names it as its parent.
        derived = classes.add("Derived", "Base", 0);
        derived->set_callbacks(derived_table);
        ModuleLegacyMaterial::register_class_aovs(*base, definition("luminosity", rgb, &base_luminosity));
        ModuleLegacyMaterial::register_class_aovs(*base, definition("tint", rgba, &tint));
        // The same layer name gets another callback on the derived class. Derived registers no
        // tint, which stays with Base, while mono is registered on Derived alone.
        ModuleLegacyMaterial::register_class_aovs(*derived, definition("luminosity", rgb, &derived_luminosity));
        ModuleLegacyMaterial::register_class_aovs(*derived, definition("mono", one, &mono));
        OfChannelManager& channels = app.get_channel_manager();
        // The indices are looked up after the registrations that use these layer names.
        luminosity = channels.get_layer_index("luminosity");
        tint_layer = channels.get_layer_index("tint");
        mono_layer = channels.get_layer_index("mono");
    }
    // Removes the objects while the application, the classes and the callback tables still exist;
    // the members are destroyed after this body.
    ~LegacyMaterialTest() override { app.get_factory().remove_all_objects(); }

    const ModuleLegacyMaterial& make(const char* name, const char* cls)
    {
        OfObject* object = app.get_factory().add_object(name, cls);
        EXPECT_TRUE(object);
        return *dynamic_cast<const ModuleLegacyMaterial*>(object->get_module());
    }
    // A shading context storing the given layers, AOVs on.
    void request(CtxShader& shader, std::initializer_list<short> layers)
    {
        // Drops the layers of an earlier request. The value list is sized for the application's
        // whole channel count, because aov indexes it by channel number and not by position in the
        // request.
        shader.m_aov_layers.remove_all();
        for (short layer : layers) shader.m_aov_layers.add(layer);
        shader.m_compute_aovs = true;
        shader.get_aov_list().set_count(app.get_channel_manager().get_channel_count());
    }
    float aov(CtxShader& shader, const short& layer, const unsigned int& j)
    {
        // Here j counts within the layer, so it must stay below the layer's channel count: 0 to 2
        // for luminosity, 0 alone for mono. The list must have been sized by request first.
        return shader.get_aov_list()[app.get_channel_manager().get_channel_indices(layer)[j]];
    }

    std::vector<CoreString> rgb{"r", "g", "b"};
    std::vector<CoreString> rgba{"r", "g", "b", "a"};
    std::vector<CoreString> one{"v"};
    ModuleObjectCallbacks anchor_table;
    ModuleLegacyMaterialCallbacks base_table, derived_table;
    // For the classes that derived fixtures add: tables outlive the classes.
    ModuleLegacyMaterialCallbacks extra_material_table;
    ModuleObjectCallbacks extra_table;
    // Declared after the tables and therefore destroyed before them, as members go in reverse
    // order.
    OfTestApp app;
    OfClass* anchor = nullptr;
    OfClass* base = nullptr;
    OfClass* derived = nullptr;
    short luminosity = 0, tint_layer = 0, mono_layer = 0;
};

} // namespace legacy_material_fixture
