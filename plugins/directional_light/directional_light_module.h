/*
 * Declares the callback table type, the cached attribute set and the entry point through which the
 * light is registered. The static functions of the callback class are stored in the table's slots
 * during registration, and the module system then reaches modules and caches through those slots.
 * A cache holds zeros until its refresh has run for an object.
 */
#pragma once
// The legacy directional light plug-in: registers the "DirectionalLight"
// class, whose module is the legacy directional light (an emitter), and
// caches the light's transform, display, visibility and affect attributes.

#include <cstdint>

#include "qd_base/core_vector.h"
#include "qd_legacy/module_directional_light.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_modules/module_oda.h"

class GuiIcon;
class OfApp;
class OfClass;
class OfObject;
class OfObjectFactory;

// Default visibility exports the type's vtable and type information even when the library is built
// with hidden symbols.
class __attribute__((visibility("default"))) _ModuleDirectionalLightCallbacks_
    : public ModuleDirectionalLightCallbacks {
public:
    _ModuleDirectionalLightCallbacks_() = default;
    _ModuleDirectionalLightCallbacks_(const _ModuleDirectionalLightCallbacks_&) = default;
    _ModuleDirectionalLightCallbacks_(_ModuleDirectionalLightCallbacks_&&) = default;
    _ModuleDirectionalLightCallbacks_& operator=(const _ModuleDirectionalLightCallbacks_&) = default;
    _ModuleDirectionalLightCallbacks_& operator=(_ModuleDirectionalLightCallbacks_&&) = default;
    ~_ModuleDirectionalLightCallbacks_() override = default;

    // The two statics form a pair: the module returned by the first is owned by its receiver and
    // is deleted by the second.
    static ModuleObject* declare_module(OfObject& object, OfObjectFactory& factory);
    static bool destroy_module(OfObject& object, OfObjectFactory& factory, ModuleObject* module);
};

// A snapshot of one object's attributes: later edits to the object show up here only after another
// refresh.
class OdaDirectionalLight : public ModuleOda {
public:
    OdaDirectionalLight() = default;
    ~OdaDirectionalLight() override = default;
    CORE_DECLARE_CLASS(OdaDirectionalLight, ModuleOda)

    void refresh(OfObject& object) override;

    // These have no initialiser of their own, so their zero start relies on the default
    // constructor of RUzuzVec3.
    RUzuzVec3<double> translate, rotate, shear, scale;
    int32_t rotation_order = 0;
    OfObject* parent = nullptr;
    // Borrowed pointers, like parent and geometry_group; the vector owns only its storage, not the
    // objects.
    CoreVector<OfObject*> constraints;
    bool inherit_transform = false;
    int32_t reference_frame = 0;
    RUzuzVec3<double> scale_pivot, rotate_pivot, scale_pivot_offset, rotate_pivot_offset;
    RUzuzVec3<double> translate_offset, rotate_offset, scale_offset;
    int32_t rotation_offset_order = 0;
    bool display_visible = false;
    bool display_pickable = false;
    int32_t display_color = 0;
    RUzuzVec3<double> display_custom_color;
    double aim_distance = 0.0;
    int32_t visibility_mode = 0;
    int32_t private_visibility_mode = 0;  // "__visibility_mode__"
    bool enable_motion_blur = false;
    int32_t require_motion_blur = 0;
    bool enable = false;
    bool affect_diffuse = false;
    bool affect_specular = false;
    bool affect_backlighting = false;
    bool affect_volumetrics = false;
    OfObject* geometry_group = nullptr;
};

ModuleOda* oda_directional_light_new();
const GuiIcon& get_directional_light_icon();

// C linkage keeps the symbol name unmangled, so a loader can look it up by that plain name.
extern "C" __attribute__((visibility("default"))) void on_register_module(OfApp& app, CoreVector<OfClass*>& classes);
