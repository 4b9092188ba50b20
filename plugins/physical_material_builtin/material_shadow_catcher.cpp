#include "physical_material_builtin/material_shadow_catcher.h"

#include <memory>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "qd_material_kit/material_frame.h"
#include "qd_of/of_app.h"
#include "qd_of/of_channel_manager.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(OdaPhysicalMaterialShadowCatcher, OdaPhysicalMaterialCommon)

typedef _ModulePhysicalMaterialShadowCatcherCallbacks_ Callbacks;

const char* const Callbacks::s_aov_names[s_aov_count] = {
    "pbr_catcher_opacity",
    "pbr_catcher_diffuse",
    "pbr_catcher_diffuse_transmission",
    "pbr_catcher_diffuse_reflection",
    "pbr_catcher_glossy",
    "pbr_catcher_glossy_transmission",
    "pbr_catcher_glossy_reflection",
    "pbr_catcher_specular",
    "pbr_catcher_specular_transmission",
    "pbr_catcher_specular_reflection",
    "pbr_catcher_spec-gloss",
    "pbr_catcher_spec-gloss_transmission",
    "pbr_catcher_spec-gloss_reflection",
    "pbr_catcher_subsurface",
    "pbr_catcher_volume",
};

const char* const Callbacks::s_aov_docs[s_aov_count] = {
    "Opacity (1.0 - occluded_color / unoccluded_color)",
    "Diffuse contribution (diffuse transmission + diffuse reflection)",
    "Diffuse transmission contribution",
    "Diffuse reflection contribution",
    "Glossy contribution (glossy transmission + glossy reflection)",
    "Glossy transmission contribution",
    "Glossy reflection contribution",
    "Specular contribution (specular transmission + specular reflection)",
    "Specular transmission contribution",
    "Specular reflection contribution",
    "Both specular and glossy contributions (specular/glossy transmission + specular/glossy reflection)",
    "Both specular and glossy transmission contributions (specular transmission + glossy transmission)",
    "Both specular and glossy reflection contributions (specular reflection + glossy reflection)",
    "Subsurface contribution",
    "Volume contribution",
};

namespace {
Callbacks& callbacks()
{
    static Callbacks s_callbacks;
    return s_callbacks;
}

const GuiIcon* icon()
{
    static GuiPluginIconRasters s_rasters(90, 90, 100, GuiPluginIconMark::FRAME);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return &s_icon;
}
} // namespace

ModuleOda* Callbacks::create_oda() { return std::make_unique<OdaPhysicalMaterialShadowCatcher>().release(); }

void Callbacks::on_deserialize_object(OfObject& object, const CoreVersion& version, const ParserGroup&,
                                      const OfSerialOptions&)
{
    upgrade_automatic_sidedness(object, version, 0.93);
}

void Callbacks::init_class(OfClass& cls)
{
    OfChannelManager& channels = cls.get_factory().get_objects().get_application().get_channel_manager();
    CoreVector<CoreString> rgb;
    rgb.add("red");
    rgb.add("green");
    rgb.add("blue");
    for (unsigned int i = 0; i < s_aov_count; ++i)
        channels.add_factory_layer(s_aov_names[i], rgb, OfChannelManager::BLENDING_MODE_USE_OPACITY,
                                   OfChannelManager::FILTERING_MODE_USE_AA_FILTER,
                                   OfChannelManager::VISUAL_HINT_MODE_COLOR, s_aov_docs[i], '_', 2, 2, false);
}

void register_shadow_catcher_material_class(OfApp& app, CoreVector<OfClass*>& classes)
{
    register_shadow_catcher_material_class(app, classes, get_shadow_catcher_material_class_text());
}

void register_shadow_catcher_material_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text)
{
    Callbacks& table = callbacks();
    OfClass* cls = add_material_class(app, classes, text, "physical_material_builtin (ShadowCatcher)", table, &icon);
    if (!cls) return;
    ModulePhysicalMaterialCallbacks& slots = table;  // the slots, not the statics of the same names
    slots.create_oda = &Callbacks::create_oda;
    Callbacks::init_class(*cls);
    slots.on_deserialize_object = &Callbacks::on_deserialize_object;
}
