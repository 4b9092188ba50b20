#include "physical_material_builtin/material_standard.h"

#include <memory>

#include "qd_material_kit/material_frame.h"
#include "qd_of/of_class.h"

CORE_IMPLEMENT_CLASS(OdaPhysicalMaterialStandard, OdaPhysicalMaterialCommon)

typedef _ModulePhysicalMaterialStandardCallbacks_ Callbacks;

namespace {
Callbacks& callbacks()
{
    static Callbacks s_callbacks;
    return s_callbacks;
}
} // namespace

ModuleOda* Callbacks::create_oda() { return std::make_unique<OdaPhysicalMaterialStandard>().release(); }

void Callbacks::on_deserialize_object(OfObject& object, const CoreVersion& version, const ParserGroup&,
                                      const OfSerialOptions&)
{
    upgrade_automatic_sidedness(object, version, 0.93);
}

void register_standard_material_class(OfApp& app, CoreVector<OfClass*>& classes)
{
    register_standard_material_class(app, classes, get_standard_material_class_text());
}

void register_standard_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text)
{
    Callbacks& table = callbacks();
    OfClass* cls = add_material_class(app, classes, text, "physical_material_builtin (Standard)", table);
    if (!cls) return;
    ModulePhysicalMaterialCallbacks& slots = table;  // the slots, not the statics of the same names
    slots.create_oda = &Callbacks::create_oda;
    slots.on_deserialize_object = &Callbacks::on_deserialize_object;
    slots.create_module_data = [](const OfObject& object) {
        return create_normal_module_data(object, "diffuse_normal_input", "normal_input");
    };
    slots.destroy_module_data = &destroy_normal_module_data;
    install_sss_group_tag_candidates(*cls, "diffuse_sss_group");
}
