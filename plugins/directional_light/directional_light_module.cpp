/*
 * Registers the directional light class with the application and fills its callback table with the
 * functions that make the attribute cache and make and destroy the module. Registration has to
 * succeed before any slot is written, since the table comes from it. Afterwards a module is made
 * for a given object and bound to it, while the cache is filled separately by refresh, which
 * copies the object's attributes into plain fields through small lookup helpers. Those helpers
 * turn a missing attribute into zero or false.
 */
#include "directional_light/directional_light_module.h"

#include <memory>

#include "directional_light/directional_light_class_text.h"
#include "gui_plugin_kit/gui_plugin_icon.h"
#include "gui_plugin_kit/gui_plugin_registration.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"

CORE_IMPLEMENT_CLASS(OdaDirectionalLight, ModuleOda)

ModuleOda* oda_directional_light_new()
{
    return std::make_unique<OdaDirectionalLight>().release();
}  // the module system owns it

const GuiIcon& get_directional_light_icon()
{
    // Both statics are built on the first call and then shared, so every caller gets the same icon
    // address. The rasters must come first because the icon is built from their pointers; being
    // destroyed in reverse order, the icon also goes before them.
    static GuiPluginIconRasters s_rasters(200, 170, 60, GuiPluginIconMark::DOT);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return s_icon;
}

extern "C" void on_register_module(OfApp& app, CoreVector<OfClass*>& classes)
{
    _ModuleDirectionalLightCallbacks_* table = register_gui_plugin_class<_ModuleDirectionalLightCallbacks_>(
        app, classes, get_directional_light_class_text(), get_directional_light_icon(), "DirectionalLight");
    // A null table means the class was not registered, for instance because its definition text
    // was refused, so there are no slots to fill.
    if (!table) return;
    ModuleObjectCallbacks& slots = *table;  // the slots, not the statics of the same names
    slots.create_oda = &oda_directional_light_new;
    slots.create_module = &_ModuleDirectionalLightCallbacks_::declare_module;
    slots.destroy_module = &_ModuleDirectionalLightCallbacks_::destroy_module;
}

ModuleObject* _ModuleDirectionalLightCallbacks_::declare_module(OfObject& object, OfObjectFactory&)
{
    // The unique_ptr holds the module until set_object has returned, so an exception there would
    // not leak it. After release the caller owns it, and destroy_module is the matching way to
    // give it back.
    auto module = std::make_unique<ModuleDirectionalLight>(true);
    module->set_object(object);
    return module.release();
}

bool _ModuleDirectionalLightCallbacks_::destroy_module(OfObject&, OfObjectFactory&, ModuleObject* module)
{
    // Taking ownership deletes the module on return, and a null module is simply a no-op. The
    // delete goes through ModuleObject, so that base must keep a virtual destructor.
    std::unique_ptr<ModuleObject> owned(module);
    return true;
}

namespace {

// The result can be null, so each reader below tests it before reading a value.
const OfAttr* attr_of(const OfObject& object, const char* name) { return object.get_attribute(CoreString(name)); }

RUzuzVec3<double> vec3(const OfObject& object, const char* name)
{
    const OfAttr* attr = attr_of(object, name);
    return attr ? attr->get_vec3d(OfAttr::VALUE_PAGE_LIVE) : RUzuzVec3<double>(0.0, 0.0, 0.0);
}

int32_t long_of(const OfObject& object, const char* name)
{
    const OfAttr* attr = attr_of(object, name);
    return attr ? attr->get_long(0, OfAttr::VALUE_PAGE_LIVE) : 0;
}

bool bool_of(const OfObject& object, const char* name)
{
    const OfAttr* attr = attr_of(object, name);
    return attr && attr->get_bool(0, OfAttr::VALUE_PAGE_LIVE);
}

double double_of(const OfObject& object, const char* name)
{
    const OfAttr* attr = attr_of(object, name);
    return attr ? attr->get_double(0, OfAttr::VALUE_PAGE_LIVE) : 0.0;
}

}  // namespace

// Every field is overwritten on each call, so an attribute the object lacks resets its field
// instead of keeping the value from an earlier object.
void OdaDirectionalLight::refresh(OfObject& object)
{
    // The base call is what records which object the cache belongs to; nothing below does it.
    ModuleOda::refresh(object);
    translate = vec3(object, "translate");
    rotate = vec3(object, "rotate");
    shear = vec3(object, "shear");
    scale = vec3(object, "scale");
    rotation_order = long_of(object, "rotation_order");
    const OfAttr* parent_attr = attr_of(object, "parent");
    // The pointer is borrowed: the cache neither deletes the parent nor keeps it alive.
    parent = parent_attr ? parent_attr->get_object(0, OfAttr::VALUE_PAGE_LIVE, true) : nullptr;
    // Emptied before the lookup so that a missing attribute cannot leave pointers from the
    // previous refresh behind.
    constraints.remove_all();
    if (const OfAttr* attr = attr_of(object, "constraints"))
        attr->get_raw_values(constraints, OfAttr::VALUE_PAGE_LIVE, true);
    inherit_transform = bool_of(object, "inherit_transform");
    reference_frame = long_of(object, "reference_frame");
    scale_pivot = vec3(object, "scale_pivot");
    rotate_pivot = vec3(object, "rotate_pivot");
    scale_pivot_offset = vec3(object, "scale_pivot_offset");
    rotate_pivot_offset = vec3(object, "rotate_pivot_offset");
    translate_offset = vec3(object, "translate_offset");
    rotate_offset = vec3(object, "rotate_offset");
    scale_offset = vec3(object, "scale_offset");
    rotation_offset_order = long_of(object, "rotation_offset_order");
    display_visible = bool_of(object, "display_visible");
    display_pickable = bool_of(object, "display_pickable");
    display_color = long_of(object, "display_color");
    display_custom_color = vec3(object, "display_custom_color");
    aim_distance = double_of(object, "aim_distance");
    visibility_mode = long_of(object, "visibility_mode");
    // This is a separate attribute from "visibility_mode" above, and the two values are cached
    // side by side without being merged.
    private_visibility_mode = long_of(object, "__visibility_mode__");
    enable_motion_blur = bool_of(object, "enable_motion_blur");
    require_motion_blur = long_of(object, "require_motion_blur");
    enable = bool_of(object, "enable");
    affect_diffuse = bool_of(object, "affect_diffuse");
    affect_specular = bool_of(object, "affect_specular");
    affect_backlighting = bool_of(object, "affect_backlighting");
    affect_volumetrics = bool_of(object, "affect_volumetrics");
    const OfAttr* group = attr_of(object, "geometry_group");
    geometry_group = group ? group->get_group(0, OfAttr::VALUE_PAGE_LIVE, true) : nullptr;
}
