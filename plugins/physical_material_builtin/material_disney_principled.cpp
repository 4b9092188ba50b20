#include "physical_material_builtin/material_disney_principled.h"

#include <memory>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "qd_material_kit/material_frame.h"
#include "qd_of/of_class.h"

CORE_IMPLEMENT_CLASS(OdaPhysicalMaterialDisneyPrincipled, OdaPhysicalMaterialCommon)

typedef _ModulePhysicalMaterialDisneyPrincipledCallbacks_ Callbacks;

namespace {
Callbacks& callbacks()
{
    static Callbacks s_callbacks;
    return s_callbacks;
}

const GuiIcon* icon()
{
    static GuiPluginIconRasters s_rasters(210, 160, 190, GuiPluginIconMark::LINES);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return &s_icon;
}
} // namespace

ModuleOda* Callbacks::create_oda() { return std::make_unique<OdaPhysicalMaterialDisneyPrincipled>().release(); }

void register_disney_principled_material_class(OfApp& app, CoreVector<OfClass*>& classes)
{
    register_disney_principled_material_class(app, classes, get_disney_principled_material_class_text());
}

void register_disney_principled_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text)
{
    Callbacks& table = callbacks();
    OfClass* cls = add_material_class(app, classes, text, "physical_material_builtin (DisneyPrincipled)", table, &icon);
    if (!cls) return;
    ModulePhysicalMaterialCallbacks& slots = table;  // the slots, not the statics of the same names
    slots.create_oda = &Callbacks::create_oda;
    slots.create_module_data = [](const OfObject& object) { return create_normal_module_data(object, "normal_input"); };
    slots.destroy_module_data = &destroy_normal_module_data;
    slots.module_constructor = [](OfObject& object, ModuleObject* module) {
        update_sss_group_id(object, "subsurface_group", module);
    };
    install_sss_group_tag_candidates(*cls, "subsurface_group");
}
