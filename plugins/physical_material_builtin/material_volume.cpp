#include "physical_material_builtin/material_volume.h"

#include <memory>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "qd_material_kit/material_frame.h"
#include "qd_of/of_app.h"
#include "qd_of/of_channel_manager.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(OdaPhysicalMaterialVolume, OdaPhysicalMaterialCommon)

typedef _ModulePhysicalMaterialVolumeCallbacks_ Callbacks;

namespace {
Callbacks& callbacks()
{
    static Callbacks s_callbacks;
    return s_callbacks;
}

const GuiIcon* icon()
{
    static GuiPluginIconRasters s_rasters(130, 140, 160, GuiPluginIconMark::DOT);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return &s_icon;
}
} // namespace

ModuleOda* Callbacks::create_oda() { return std::make_unique<OdaPhysicalMaterialVolume>().release(); }

void Callbacks::init_class(OfClass& cls)
{
    OfChannelManager& channels = cls.get_factory().get_objects().get_application().get_channel_manager();
    CoreVector<CoreString> density;
    density.add("d");
    CoreVector<CoreString> rgb;
    rgb.add("red");
    rgb.add("green");
    rgb.add("blue");
    channels.add_factory_layer("pbr_volume_density", density, OfChannelManager::BLENDING_MODE_USE_OPACITY,
                               OfChannelManager::FILTERING_MODE_USE_AA_FILTER, OfChannelManager::VISUAL_HINT_MODE_COLOR,
                               "Density of the volume", '_', 2, 2, false);
    channels.add_factory_layer("pbr_volume_attenuation", rgb, OfChannelManager::BLENDING_MODE_USE_OPACITY,
                               OfChannelManager::FILTERING_MODE_USE_AA_FILTER, OfChannelManager::VISUAL_HINT_MODE_COLOR,
                               "Attenuation coefficient of the volume", '_', 2, 2, false);
}

void register_volume_material_class(OfApp& app, CoreVector<OfClass*>& classes)
{
    register_volume_material_class(app, classes, get_volume_material_class_text());
}

void register_volume_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text)
{
    Callbacks& table = callbacks();
    OfClass* cls = add_material_class(app, classes, text, "physical_material_builtin (Volume)", table, &icon);
    if (!cls) return;
    ModulePhysicalMaterialCallbacks& slots = table;  // the slots, not the statics of the same names
    slots.create_oda = &Callbacks::create_oda;
    Callbacks::init_class(*cls);
}
