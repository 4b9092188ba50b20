#include "physical_material_builtin/material_disney_principled.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "physical_material_builtin/lobe_material_support.h"
#include "qd_material_kit/material_lobe_setup.h"
#include "qd_math/ruzuz_math.h"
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

void OdaPhysicalMaterialDisneyPrincipled::refresh(OfObject& object)
{
    using namespace lobe_material;
    OdaPhysicalMaterialCommon::refresh(object);
    read_color(object, "base_color", m_base_color, m_base_color_source);
    read_scalar(object, "roughness", m_roughness, m_roughness_source);
    read_scalar(object, "metallic", m_metallic, m_metallic_source);
    read_scalar(object, "specular", m_specular, m_specular_source);
    read_scalar(object, "specular_tint", m_specular_tint, m_specular_tint_source);
    read_scalar(object, "anisotropic", m_anisotropic, m_anisotropic_source);
    read_scalar(object, "anisotropic_rotation", m_anisotropic_rotation, m_anisotropic_rotation_source);
    read_scalar(object, "clear_coat", m_clear_coat, m_clear_coat_source);
    read_scalar(object, "clear_coat_glossiness", m_clear_coat_glossiness, m_clear_coat_glossiness_source);
    read_color(object, "specular_color", m_specular_color, m_specular_color_source);
    read_color(object, "metallic_edge_color", m_metallic_edge_color, m_metallic_edge_color_source);
    read_color(object, "reflection_exit_color", m_reflection_exit_color, m_reflection_exit_color_source);
    read_scalar(object, "subsurface", m_subsurface, m_subsurface_source);
    read_color(object, "subsurface_color", m_subsurface_color, m_subsurface_color_source);
    read_scalar(object, "subsurface_radius", m_subsurface_radius, m_subsurface_radius_source);
    if (const OfAttr* group = find(object, "subsurface_group")) m_subsurface_group = group->get_string(0, OfAttr::VALUE_PAGE_LIVE, true);
    read_scalar(object, "transmission", m_transmission, m_transmission_source);
    read_scalar(object, "transmission_tint", m_transmission_tint, m_transmission_tint_source);
    read_color(object, "transmission_color", m_transmission_color, m_transmission_color_source);
    read_color(object, "transmission_exit_color", m_transmission_exit_color, m_transmission_exit_color_source);
    read_scalar(object, "sheen", m_sheen, m_sheen_source);
    read_scalar(object, "sheen_tint", m_sheen_tint, m_sheen_tint_source);
    read_color(object, "sheen_color", m_sheen_color, m_sheen_color_source);
    read_scalar(object, "emission", m_emission, m_emission_source);
    read_color(object, "emission_color", m_emission_color, m_emission_color_source);
}

namespace {
// The module given (a module constructor's), else the object's.
void update_transparency(OfObject& object, ModuleObject* given)
{
    ModulePhysicalMaterial* module = dynamic_cast<ModulePhysicalMaterial*>(given ? given : object.get_module());
    if (!module) return;
    int32_t mode = TRANSPARENCY_HINT_OPAQUE;
    float amount = 0.0f;
    if (const OfAttr* transmission = lobe_material::find(object, "transmission")) {
        if (transmission->is_shading_dependent() ||
            static_cast<float>(transmission->get_double(0)) > RUzuz<float>::s_epsilon) {
            mode = TRANSPARENCY_HINT_TRANSPARENT;
            amount = 1.0f;
        }
    }
    if (const OfAttr* opacity = lobe_material::find(object, "opacity")) {
        if (opacity->is_shading_dependent()) {
            mode = TRANSPARENCY_HINT_UNKNOWN;
            amount = 1.0f;
        } else {
            const RUzuzVec3<double> o = opacity->get_vec3d();
            if (o.x != 1.0 || o.y != 1.0 || o.z != 1.0) {
                amount = static_cast<float>(1.0 - (1.0 - amount) * std::min(o.x, std::min(o.y, o.z)));
                mode = TRANSPARENCY_HINT_UNKNOWN;
            }
        }
    }
    module->set_transparency_hint(mode);
    module->set_transparency_amount(amount);
}
} // namespace

void Callbacks::update_object_transparency(OfObject& object) { update_transparency(object, nullptr); }

void Callbacks::module_constructor(OfObject& object, ModuleObject* module)
{
    update_transparency(object, module);
    update_sss_group_id(object, "subsurface_group", module);
}

void* Callbacks::create_module_data(const OfObject& object) { return create_normal_module_data(object, "normal_input"); }

bool Callbacks::destroy_module_data(const OfObject& object, void* data) { return destroy_normal_module_data(object, data); }

void Callbacks::on_attribute_change(OfObject& object, const OfAttr& attr, int&, const int&)
{
    const CoreString& name = attr.get_name();
    if (name == "opacity" || name == "transmission") {
        update_object_transparency(object);
    } else if (name == "subsurface_group") {
        update_sss_group_id(object, "subsurface_group");
    } else if (name == "normal_input") {
        resync_normal_module_data(object.get_module_data(), &attr);
    }
}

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
    slots.module_constructor = &Callbacks::module_constructor;
    slots.create_module_data = &Callbacks::create_module_data;
    slots.destroy_module_data = &Callbacks::destroy_module_data;
    slots.on_attribute_change = &Callbacks::on_attribute_change;
    install_sss_group_tag_candidates(*cls, "subsurface_group");
}
