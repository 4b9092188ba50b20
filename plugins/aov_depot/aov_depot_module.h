#pragma once
// The AOV depot plug-in: registers the "AovDepot" class. Each object keeps
// the AOV layer its "output" names resolved in the channel manager (and
// follows the layer's changes); while rendering, a sample that writes that
// layer gets the object's "input" in the layer's channels (the first four
// at most: the input has four components, later channels are left as
// they are).

#include <cstdint>

#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_material_kit/shading_input.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_modules/module_aov_depot.h"
#include "qd_modules/module_oda.h"

class CoreVersion;
class CtxEval;
class CtxShader;
class GuiIcon;
class OfApp;
class OfAttr;
class OfChannelManager;
class OfClass;
class OfObject;
class OfObjectFactory;
class ParserGroup;

// The object's resolved layer; valid with channels to write.
struct AovDepotModuleData {
    CoreString layer_name;
    int16_t layer_index = -1;
    const short* channel_indices = nullptr;
    uint32_t channel_count = 0;

    bool is_valid() const { return channel_count != 0 && channel_indices; }
};

class __attribute__((visibility("default"))) _ModuleAovDepotCallbacks_ : public ModuleAovDepotCallbacks {
public:
    _ModuleAovDepotCallbacks_() = default;
    _ModuleAovDepotCallbacks_(const _ModuleAovDepotCallbacks_&) = default;
    _ModuleAovDepotCallbacks_(_ModuleAovDepotCallbacks_&&) = default;
    _ModuleAovDepotCallbacks_& operator=(const _ModuleAovDepotCallbacks_&) = default;
    _ModuleAovDepotCallbacks_& operator=(_ModuleAovDepotCallbacks_&&) = default;
    ~_ModuleAovDepotCallbacks_() override = default;

    static void* create_module_data(const OfObject& object);
    static bool destroy_module_data(const OfObject& object, void* data);
    static void* create_eval_data(const OfObject& object, const CtxEval& eval);
    static void destroy_eval_data(const OfObject& object, const CtxEval& eval, void* data);
    static ModuleObject* declare_module(OfObject& object, OfObjectFactory& factory);
    // Not registered: the class destroys its module with the slot it inherits.
    static bool destroy_module(OfObject& object, OfObjectFactory& factory, ModuleObject* module);
    static void on_attribute_change(OfObject& object, const OfAttr& attr, int& dirtiness, const int& flags);
    static void on_layer_changed(OfChannelManager& manager, const CoreString& event, void* object);
    static void on_pre_deserialize_object(const CoreVersion& version, ParserGroup& group);
    static void deserialize_user_data(const OfObject& object, const ParserGroup& group);
    static void pre_store(OfObject& object, const CtxEval& eval, CtxShader& shader);
    static bool store(OfObject& object, const CtxEval& eval, CtxShader& shader, CoreBasicArray<float>& channels);
    static bool get_aov_desc(OfObject& object, AovDepotDesc& desc);
};

class OdaAovDepot : public ModuleOda {
public:
    OdaAovDepot() = default;
    ~OdaAovDepot() override = default;
    CORE_DECLARE_CLASS(OdaAovDepot, ModuleOda)

    void refresh(OfObject& object) override;

    RUzuzVec3<double> input_value;
    ShadingInput input;
    CoreString output;
};

ModuleOda* oda_aov_depot_new();
const GuiIcon& get_aov_depot_icon();

extern "C" __attribute__((visibility("default"))) void on_register_module(OfApp& app, CoreVector<OfClass*>& classes);
