/*
 * Gives material tests a scripted texture and one shading sample with settable shading variables.
 * Registering the classes ties the name "KitTexture" to modules of the scripted type, which
 * get_kit_texture later recovers from an object. The sample links its variables to its
 * intersection, and that to the shader's fragment, so a value set by name can be reached from the
 * shading context.
 */
#include "qd_material_kit/testing/material_kit_testing.h"

#include "qd_base/core_string.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_modules/texture_output.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_shading_vars/shading_variable_register.h"

CORE_IMPLEMENT_CLASS(KitTestTexture, ModuleTexture)

bool KitTestTexture::evaluate(const CtxEval&, CtxShader&, TextureOutput& output) const
{
    // Counted before the success check, so an evaluation scripted to fail counts too.
    m_calls.fetch_add(1);
    if (!m_succeeds) return false;
    output.m_has_frame = true;
    output.m_uv = RUzuzVec3<double>(0.5, 0.25, 0.0);
    output.m_duv_dx = RUzuzVec3<double>(0.01, 0.0, 0.0);
    output.m_duv_dy = RUzuzVec3<double>(0.0, 0.02, 0.0);
    output.m_color = m_color;
    return true;
}

void register_kit_texture_classes(OfClassFactory& classes)
{
    static ModuleTextureCallbacks s_texture;
    static ModuleObjectCallbacks s_other;
    s_texture.create_module = &ModuleObjectCallbacks::create_module_of<KitTestTexture>;
    s_other.create_module = &ModuleObjectCallbacks::create_module_of<ModuleObject>;
    s_other.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    if (OfClass* cls = classes.add("KitTexture", "", 0)) cls->set_callbacks(s_texture);
    if (OfClass* cls = classes.add("KitNotTexture", "", 0)) cls->set_callbacks(s_other);
}

KitTestTexture* get_kit_texture(const OfObject& object) { return dynamic_cast<KitTestTexture*>(object.get_module()); }

KitTestSample::KitTestSample(OfObjectFactory& factory) : m_eval(factory, 1)
{
    // These pointers lead to the sample's own members, so they hold only while it lives.
    m_intersection.set_shading_variables(&m_variables);
    shader().m_fragment->set_intersection(&m_intersection);
}

void KitTestSample::set_variable(const char* name, const RUzuzVec4<float>& value)
{
    // Registration comes first so that the index lookup below finds the name.
    ShadingVariableRegister::force_name_registration(CoreString(name));
    ShadingVariableValue v;
    v.x = value.x;
    v.y = value.y;
    v.z = value.z;
    v.w = value.w;
    m_variables.set_value(static_cast<uint32_t>(ShadingVariableRegister::get_name_index(CoreString(name))), v);
}

void KitTestSample::remove_variable(const char* name)
{
    const int index = ShadingVariableRegister::get_name_index(CoreString(name));
    // An unregistered name has a negative index, which the cast would turn into a huge one: -1
    // becomes 4294967295.
    if (index >= 0) m_variables.remove_value(static_cast<uint32_t>(index));
}
