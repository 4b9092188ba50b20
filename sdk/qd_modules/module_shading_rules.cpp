#include "qd_modules/module_shading_rules.h"

#include <mutex>

#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"

CORE_IMPLEMENT_CLASS(ModuleShadingRules, ModuleObject)

namespace {
std::mutex g_columns_mutex;
CoreVector<CoreString>& available()
{
    static CoreVector<CoreString> columns;
    return columns;
}
} // namespace

void ModuleShadingRules::init(const OfObject& object)
{
    m_columns.clear();
    const OfAttr* selected = object.attribute_exists("selected_columns");
    if (selected && selected->get_type() == OfAttr::TYPE_STRING) selected->get_values(m_columns);
}

void ModuleShadingRules::fill_object(OfObject& object) const
{
    OfAttr* selected = object.attribute_exists("selected_columns");
    if (selected && selected->get_type() == OfAttr::TYPE_STRING) selected->set_string(m_columns, nullptr);
}

void ModuleShadingRules::get_static_column_names(CoreVector<CoreString>& names)
{
    names.clear();
    names.add("material");
    names.add("is_visible");
}

void ModuleShadingRules::init_available_columns(OfApp&)
{
    std::lock_guard<std::mutex> lock(g_columns_mutex);
    CoreVector<CoreString>& columns = available();
    if (!columns.is_empty()) return;
    get_static_column_names(columns);
    for (const char* name : {"displacement", "shading_variables", "enable_motion_blur", "raytrace_offset",
                             "unseen_by_camera", "unseen_by_rays", "cast_shadows", "receive_shadows", "is_emitter",
                             "lights", "matte_object", "matte_color", "matte_alpha", "clip_map"})
        columns.add(name);
}

void ModuleShadingRules::get_available_columns(CoreVector<CoreString>& names)
{
    std::lock_guard<std::mutex> lock(g_columns_mutex);
    names = available();
}
