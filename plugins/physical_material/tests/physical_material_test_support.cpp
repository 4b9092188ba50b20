/*
 * Sets up the physical material class on a test application and turns a script into lobes,
 * emission and opacity. The configure callback is static, so it finds the running test through
 * s_current, which allows one such test object at a time. The script is read afresh on each
 * configure call.
 */
#include "physical_material_test_support.h"

#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_pbr_core/pbr_material.h"

PhysicalMaterialTest* PhysicalMaterialTest::s_current = nullptr;

PhysicalMaterialTest::PhysicalMaterialTest()
{
    s_current = this;
    m_app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
    on_register_module(m_app, m_classes);
    m_base = m_classes.get_count() == 1 ? m_classes[0] : nullptr;
    // Not resized afterwards, since materials are given pointers to the elements.
    m_lobes.resize(8);
}

PhysicalMaterialTest::~PhysicalMaterialTest()
{
    // Done first, while the callbacks and lobes the objects use still exist.
    m_app.get_factory().remove_all_objects();
    s_current = nullptr;
}

OfClass* PhysicalMaterialTest::add_scripted_class()
{
    OfClass* cls = m_app.get_factory().get_classes().add("ScriptedMaterial", "PhysicalMaterial", 0);
    if (!cls) return nullptr;
    cls->set_callbacks(m_child_table);
    m_child_table.init_parent_callbacks(*cls);
    m_child_table.configure = &PhysicalMaterialTest::configure;
    return cls;
}

void PhysicalMaterialTest::configure(OfObject&, const CtxEval&, CtxShader&, const PbrRecursionData&,
                                     PbrMaterialConfig& config)
{
    PhysicalMaterialTest& test = *s_current;
    MaterialScript& script = test.m_script;
    ++script.configure_calls;
    // Lobes past the eighth are passed over: a script of ten adds eight.
    for (size_t i = 0; i < script.lobes.size() && i < test.m_lobes.size(); ++i) {
        ScriptedLobe& lobe = test.m_lobes[i];
        lobe.configure(script.lobes[i].color, config.m_normal, 0.0f, PbrBxdf::KIND_DIFFUSE,
                       PBR_INTEGRATION_DOMAIN_REFLECTION, false, RUzuzVec3<float>(), RUzuzVec3<float>(), 0.0f);
        config.m_material->add_bxdf(&lobe, script.lobes[i].weight);
    }
    config.m_material->get_emission() += script.emission;
    config.m_material->get_opacity() = script.opacity;
}
