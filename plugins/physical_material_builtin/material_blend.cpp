#include "physical_material_builtin/material_blend.h"

#include <memory>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "qd_material_kit/material_frame.h"
#include "qd_of/of_class.h"

CORE_IMPLEMENT_CLASS(OdaPhysicalMaterialBlend, OdaPhysicalMaterialCommon)

typedef _ModulePhysicalMaterialBlendCallbacks_ Callbacks;

namespace {
Callbacks& callbacks()
{
    static Callbacks s_callbacks;
    return s_callbacks;
}

const GuiIcon* icon()
{
    static GuiPluginIconRasters s_rasters(150, 110, 200, GuiPluginIconMark::GRID);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return &s_icon;
}
} // namespace

ModuleOda* Callbacks::create_oda() { return std::make_unique<OdaPhysicalMaterialBlend>().release(); }

void Callbacks::on_deserialize_object(OfObject& object, const CoreVersion& version, const ParserGroup&,
                                      const OfSerialOptions&)
{
    upgrade_automatic_sidedness(object, version, 0.91);
}

void register_blend_material_class(OfApp& app, CoreVector<OfClass*>& classes)
{
    register_blend_material_class(app, classes, get_blend_material_class_text());
}

void register_blend_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text)
{
    Callbacks& table = callbacks();
    OfClass* cls = add_material_class(app, classes, text, "physical_material_builtin (Blend)", table, &icon);
    if (!cls) return;
    ModulePhysicalMaterialCallbacks& slots = table;  // the slots, not the statics of the same names
    slots.create_oda = &Callbacks::create_oda;
    slots.on_deserialize_object = &Callbacks::on_deserialize_object;
}
