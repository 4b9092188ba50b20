#include "physical_material_builtin/material_sss.h"

#include <memory>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "qd_material_kit/material_frame.h"
#include "qd_of/of_class.h"

CORE_IMPLEMENT_CLASS(OdaPhysicalMaterialSss, OdaPhysicalMaterialCommon)

typedef _ModulePhysicalMaterialSssCallbacks_ Callbacks;

namespace {
Callbacks& callbacks()
{
    static Callbacks s_callbacks;
    return s_callbacks;
}

const GuiIcon* icon()
{
    static GuiPluginIconRasters s_rasters(220, 140, 130, GuiPluginIconMark::DOT);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return &s_icon;
}
} // namespace

ModuleOda* Callbacks::create_oda() { return std::make_unique<OdaPhysicalMaterialSss>().release(); }

void Callbacks::on_deserialize_object(OfObject& object, const CoreVersion& version, const ParserGroup&,
                                      const OfSerialOptions&)
{
    upgrade_automatic_sidedness(object, version, 0.92);
}

void register_sss_material_class(OfApp& app, CoreVector<OfClass*>& classes)
{
    register_sss_material_class(app, classes, get_sss_material_class_text());
}

void register_sss_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text)
{
    Callbacks& table = callbacks();
    OfClass* cls = add_material_class(app, classes, text, "physical_material_builtin (Sss)", table, &icon);
    if (!cls) return;
    ModulePhysicalMaterialCallbacks& slots = table;  // the slots, not the statics of the same names
    slots.create_oda = &Callbacks::create_oda;
    slots.on_deserialize_object = &Callbacks::on_deserialize_object;
    slots.create_module_data = [](const OfObject& object) { return create_normal_module_data(object, "normal_input"); };
    slots.destroy_module_data = &destroy_normal_module_data;
    slots.module_constructor = [](OfObject& object, ModuleObject* module) {
        update_sss_group_id(object, "sss_group", module);
    };
    install_sss_group_tag_candidates(*cls, "sss_group");
}
