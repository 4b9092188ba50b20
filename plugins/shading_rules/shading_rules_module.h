#pragma once
// The shading rules plug-in: registers the "ShadingRules" class, whose
// module is the module library's rule table. The plug-in upgrades tables of
// older files, keeps the static columns selected, rewrites the project root
// of the override information when the object loads under another root,
// empties that information on paste, and caches every column.

#include <cstdint>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_modules/module_object.h"
#include "qd_modules/module_oda.h"

class CoreVersion;
class GuiIcon;
class OfApp;
class OfClass;
class OfObject;
class OfObjectFactory;
struct OfSerialOptions;
class ParserGroup;

class __attribute__((visibility("default"))) _ModuleShadingRulesCallbacks_ : public ModuleObjectCallbacks {
public:
    // The custom data key of the root an object is loaded under.
    static constexpr unsigned int s_project_root_key = 42;

    _ModuleShadingRulesCallbacks_() = default;
    _ModuleShadingRulesCallbacks_(const _ModuleShadingRulesCallbacks_&) = default;
    _ModuleShadingRulesCallbacks_(_ModuleShadingRulesCallbacks_&&) = default;
    _ModuleShadingRulesCallbacks_& operator=(const _ModuleShadingRulesCallbacks_&) = default;
    _ModuleShadingRulesCallbacks_& operator=(_ModuleShadingRulesCallbacks_&&) = default;
    ~_ModuleShadingRulesCallbacks_() override = default;

    static ModuleObject* declare_module(OfObject& object, OfObjectFactory& factory);
    static bool destroy_module(OfObject& object, OfObjectFactory& factory, ModuleObject* module);
    static void on_serialize_object(const OfObject& object);
    static void on_deserialize_object(OfObject& object, const CoreVersion& version, const ParserGroup& group,
                                      const OfSerialOptions& options);
    static void on_pre_deserialize(OfObject& object, const CoreVersion& version, ParserGroup& group);
    // An override path under the root: a leading "project:/" becomes root,
    // unless the path already starts with root. False when unchanged.
    static bool rewrite_override_path(CoreString& path, const CoreString& root);
};

class OdaShadingRules : public ModuleOda {
public:
    OdaShadingRules() = default;
    ~OdaShadingRules() override = default;
    CORE_DECLARE_CLASS(OdaShadingRules, ModuleOda)

    void refresh(OfObject& object) override;

    CoreVector<CoreString> selected_columns;
    CoreVector<bool> shading_rules_is_active;
    CoreVector<CoreString> shading_rules_filters;
    CoreVector<bool> is_visible;
    CoreVector<OfObject*> material;
    CoreVector<OfObject*> displacement;
    CoreVector<CoreString> shading_variables;
    CoreVector<bool> enable_motion_blur;
    CoreVector<double> raytrace_offset;
    CoreVector<bool> unseen_by_camera;
    CoreVector<bool> unseen_by_rays;
    CoreVector<bool> cast_shadows;
    CoreVector<bool> receive_shadows;
    CoreVector<bool> is_emitter;
    bool internal_dirtiness = false;
    CoreVector<OfObject*> lights;
    CoreVector<bool> matte_object;
    CoreVector<double> matte_color;
    CoreVector<double> matte_alpha;
    CoreVector<OfObject*> clip_map;
    CoreVector<OfObject*> runtime_materials;
    CoreVector<OfObject*> children_shading_ruless;
    int32_t data_source_priority = 0;
    CoreVector<bool> values_states;
    CoreVector<CoreString> override_info;
    OfObject* lookup_paths = nullptr;
};

ModuleOda* oda_shading_rules_new();
const GuiIcon& get_shading_rules_icon();

extern "C" __attribute__((visibility("default"))) void on_register_module(OfApp& app, CoreVector<OfClass*>& classes);
