#include "physical_material_builtin/material_diffuse.h"

#include <memory>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "qd_material_kit/material_frame.h"
#include "qd_of/of_class.h"

CORE_IMPLEMENT_CLASS(OdaPhysicalMaterialDiffuse, OdaPhysicalMaterialCommon)

typedef _ModulePhysicalMaterialDiffuseCallbacks_ Callbacks;

namespace {
Callbacks& callbacks()
{
    static Callbacks s_callbacks;
    return s_callbacks;
}

const GuiIcon* icon()
{
    static GuiPluginIconRasters s_rasters(200, 170, 120, GuiPluginIconMark::DOT);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return &s_icon;
}
} // namespace

ModuleOda* Callbacks::create_oda() { return std::make_unique<OdaPhysicalMaterialDiffuse>().release(); }

void Callbacks::on_deserialize_object(OfObject& object, const CoreVersion& version, const ParserGroup&,
                                      const OfSerialOptions&)
{
    upgrade_automatic_sidedness(object, version, 0.92);
}

void register_diffuse_material_class(OfApp& app, CoreVector<OfClass*>& classes)
{
    register_diffuse_material_class(app, classes, get_diffuse_material_class_text());
}

void register_diffuse_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text)
{
    Callbacks& table = callbacks();
    OfClass* cls = add_material_class(app, classes, text, "physical_material_builtin (Diffuse)", table, &icon);
    if (!cls) return;
    ModulePhysicalMaterialCallbacks& slots = table;  // the slots, not the statics of the same names
    slots.create_oda = &Callbacks::create_oda;
    slots.on_deserialize_object = &Callbacks::on_deserialize_object;
}
