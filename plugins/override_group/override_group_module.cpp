/*
 * Registers the override group class with its text and icon, points its create-oda slot at the
 * cache defined here, and has that cache copy the "overrides" string on each refresh.
 */
#include "override_group/override_group_module.h"

#include <memory>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "gui_plugin_kit/gui_plugin_registration.h"
#include "override_group/override_group_class_text.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"

CORE_IMPLEMENT_CLASS(OdaOverrideGroup, ModuleOda)

ModuleOda* oda_override_group_new()
{
    return std::make_unique<OdaOverrideGroup>().release();
}  // the module system owns it

const GuiIcon& get_override_group_icon()
{
    // Declared before the icon, which is given its pointers, so it is built first and destroyed
    // last.
    static GuiPluginIconRasters s_rasters(170, 140, 40, GuiPluginIconMark::GRID);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return s_icon;
}

extern "C" void on_register_module(OfApp& app, CoreVector<OfClass*>& classes)
{
    _ModuleOverrideGroupCallbacks_* table = register_gui_plugin_class<_ModuleOverrideGroupCallbacks_>(
        app, classes, get_override_group_class_text(), get_override_group_icon(), "OverrideGroup");
    if (!table) return;
    ModuleObjectCallbacks& slots = *table;  // the slots, not the statics of the same names
    slots.create_oda = &oda_override_group_new;
}

void OdaOverrideGroup::refresh(OfObject& object)
{
    ModuleOda::refresh(object);
    const OfAttr* attr = object.get_attribute(CoreString("overrides"));
    // An object without the attribute gets an empty string, which also clears an earlier value.
    m_overrides = attr ? attr->get_string(0, OfAttr::VALUE_PAGE_LIVE, true) : CoreString();
}
