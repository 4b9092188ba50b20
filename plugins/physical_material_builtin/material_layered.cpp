#include "physical_material_builtin/material_layered.h"

#include <memory>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "qd_material_kit/material_frame.h"
#include "physical_material_builtin/material_blend.h"
#include "qd_of/of_class.h"

CORE_IMPLEMENT_CLASS(OdaPhysicalMaterialLayered, OdaPhysicalMaterialCommon)

typedef _ModulePhysicalMaterialLayeredCallbacks_ Callbacks;

namespace {
Callbacks& callbacks()
{
    static Callbacks s_callbacks;
    return s_callbacks;
}

const GuiIcon* icon()
{
    static GuiPluginIconRasters s_rasters(170, 150, 120, GuiPluginIconMark::LINES);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return &s_icon;
}
} // namespace

ModuleOda* Callbacks::create_oda() { return std::make_unique<OdaPhysicalMaterialLayered>().release(); }

void register_layered_material_class(OfApp& app, CoreVector<OfClass*>& classes)
{
    register_layered_material_class(app, classes, get_layered_material_class_text());
}

void register_layered_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text)
{
    Callbacks& table = callbacks();
    OfClass* cls = add_material_class(app, classes, text, "physical_material_builtin (Layered)", table, &icon);
    if (!cls) return;
    ModulePhysicalMaterialCallbacks& slots = table;  // the slots, not the statics of the same names
    slots.create_oda = &Callbacks::create_oda;
    slots.on_deserialize_object = &_ModulePhysicalMaterialBlendCallbacks_::on_deserialize_object;
}
