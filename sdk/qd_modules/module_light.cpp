/*
 * Keeps a light's enabled flag in step with its object's "enable" attribute, read at binding and
 * again when it changes; the drawing method here draws nothing.
 */
#include "qd_modules/module_light.h"

#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"

CORE_IMPLEMENT_CLASS(ModuleLight, ModuleSceneItem)

namespace {
const CoreString& enable_name()
{
    static const CoreString s_name("enable");
    return s_name;
}
} // namespace

void ModuleLight::draw_gl(GlUtilsCtx&) const {}

void ModuleLight::module_constructor(OfObject& object)
{
    ModuleSceneItem::module_constructor(object);
    const OfAttr* enable = object.attribute_exists(enable_name());
    // A light whose object has no such attribute counts as enabled.
    m_enabled = enable ? enable->get_bool() : true;
}

void ModuleLight::on_attribute_change(const OfAttr& attr, int& dirtiness, const int& flags)
{
    ModuleSceneItem::on_attribute_change(attr, dirtiness, flags);
    if (attr.get_name() == enable_name()) m_enabled = attr.get_bool();
}
