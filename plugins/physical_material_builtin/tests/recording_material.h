#pragma once
// A physical material class for the materials made of other materials:
// configure records the object, weight and tint it is given and adds one
// lobe with that weight, so the parent's lobe list shows where each child's
// lobes went. Records sit in a fixed table: recording takes no heap memory.

#include <vector>

#include "qd_base/core_scratchpad_memory.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_lobes/pbr_diffuse.h"
#include "qd_material_kit/material_scratch.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_of/of_app.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_pbr_core/pbr_material.h"
#include "qd_pbr_modules/module_physical_material.h"

struct RecordedConfigure {
    const OfObject* object;
    float weight;
    RUzuzVec3<float> tint;
};

class RecordingMaterial {
public:
    static constexpr unsigned int s_capacity = 64;

    // Adds the class "TestRecordingMaterial" on the loaded physical
    // material base class.
    static void register_class(OfApp& app)
    {
        OfClass* cls = app.get_factory().get_classes().add_from_cid(
            CoreString("class \"TestRecordingMaterial\" \"PhysicalMaterial\" { }"));
        if (!cls) return;
        ModulePhysicalMaterialCallbacks& t = table();
        cls->set_callbacks(t);
        t.init_parent_callbacks(*cls);
        t.configure = &configure;
    }

    static void clear() { count() = 0; }
    static std::vector<RecordedConfigure> get()
    {
        return std::vector<RecordedConfigure>(records(), records() + count());
    }
    static const RecordedConfigure* begin() { return records(); }
    static const RecordedConfigure* end() { return records() + count(); }

private:
    static ModulePhysicalMaterialCallbacks& table()
    {
        static ModulePhysicalMaterialCallbacks s_table;
        return s_table;
    }
    static RecordedConfigure* records()
    {
        static RecordedConfigure s_records[s_capacity];
        return s_records;
    }
    static unsigned int& count()
    {
        static unsigned int s_count = 0;
        return s_count;
    }
    static void configure(OfObject& object, const CtxEval&, CtxShader& shader, const PbrRecursionData&,
                          PbrMaterialConfig& config)
    {
        if (count() < s_capacity) records()[count()++] = {&object, config.m_weight, config.m_tint};
        if (PbrLambert<1>* lobe = new_scratchpad_objects<PbrLambert<1>>(*shader.m_scratchpad))
            config.m_material->add_bxdf(lobe, config.m_weight);
    }
};
