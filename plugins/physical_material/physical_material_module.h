#pragma once
// The physical material base class (plug-in physical_material.so): the
// module object of every physical material, the common attribute block each
// caches, basic shading and the AOV layers physical materials can write.
// The material classes of the built-in material plug-in derive from it and
// take its callbacks (positions 1, 2, 12, 21, 38 and 39) through
// init_parent_callbacks.

#include "qd_base/core_basic_array.h"
#include "qd_base/core_vector.h"
#include "qd_base/core_version.h"
#include "qd_material_kit/oda_physical_material_common.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_modules/module_material.h"
#include "qd_pbr_core/ctx_pbr.h"

class CtxEval;
class CtxShader;
class ModuleObject;
class OfApp;
class OfClass;
class OfObject;
class OfObjectFactory;
class ParserGroup;

// The base class's per-object data: the common block and nothing else.
class OdaPhysicalMaterial : public OdaPhysicalMaterialCommon {
public:
    OdaPhysicalMaterial() = default;
    CORE_DECLARE_CLASS(OdaPhysicalMaterial, OdaPhysicalMaterialCommon)
};

// The create-oda member (position 21).
ModuleOda* oda_physical_material_new();

class __attribute__((visibility("default"))) _ModulePhysicalMaterialCallbacks_ : public ModuleMaterialCallbacks {
public:
    _ModulePhysicalMaterialCallbacks_() = default;
    _ModulePhysicalMaterialCallbacks_(const _ModulePhysicalMaterialCallbacks_&) = default;
    _ModulePhysicalMaterialCallbacks_(_ModulePhysicalMaterialCallbacks_&&) = default;
    _ModulePhysicalMaterialCallbacks_& operator=(const _ModulePhysicalMaterialCallbacks_&) = default;
    _ModulePhysicalMaterialCallbacks_& operator=(_ModulePhysicalMaterialCallbacks_&&) = default;
    ~_ModulePhysicalMaterialCallbacks_() override = default;

    // The names of the slots they fill; the slots themselves are reached
    // through the base (ModuleMaterialCallbacks&).
    static ModuleObject* create_module(OfObject& object, OfObjectFactory& factory);
    static bool destroy_module(OfObject& object, OfObjectFactory& factory, ModuleObject* module);
    // Declares the 45 AOV layers with the channel manager; a layer already
    // there is left as it is.
    static void init_class(OfClass& cls);
    // "lpe_label" becomes "light_path_expression_label", in files of every
    // version; where both are present the old entry is dropped.
    static void on_pre_deserialize_object(const CoreVersion& version, ParserGroup& group);
    // Appends the indices of the 45 layers the channel manager knows.
    static void get_aovs_callback(OfObject& object, CoreVector<short>& layers);
    // Applies a textured "normal_input" to the sample's normal, then (when
    // an output is asked for) configures the material once and gives the
    // weighted mean of its lobe colours with its emission, times its
    // opacity, and its opacity. Allocates nothing after the first call on
    // a thread.
    static void shade_basic(OfObject& object, const CtxEval& eval, CtxShader& shader, RUzuzVec3<float>* color,
                            RUzuzVec3<float>* opacity, CoreBasicArray<float> aovs);

    static const PbrRecursionData s_basic_recursion_data;
    static const CtxPbrSamplingConstants s_basic_sampling_constants;
};

// The class-definition text, enciphered at build time.
const char* get_physical_material_class_text();

extern "C" __attribute__((visibility("default"))) void on_register_module(OfApp& app, CoreVector<OfClass*>& classes);
