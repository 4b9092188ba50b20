#pragma once
// The module of an AOV depot object (an input stored into the channels of
// an AOV layer while rendering), the description the renderer asks of it,
// and its callbacks table. The plug-in fills the three members; the
// module's operations call them (nothing, false without one).

#include <cstdint>

#include "qd_base/core_basic_array.h"
#include "qd_modules/module_object.h"

class CtxEval;
class CtxShader;

struct AovDepotDesc {
    static constexpr int16_t INVALID_INDEX = -1;
    int16_t layer_index = INVALID_INDEX;  // in the channel manager
};

class ModuleAovDepot : public ModuleObject {
public:
    ModuleAovDepot() = default;
    ~ModuleAovDepot() override = default;
    CORE_DECLARE_CLASS(ModuleAovDepot, ModuleObject)

    // Once per evaluation, before the object's first store.
    void pre_store(const CtxEval& ctx, CtxShader& shader) const;
    // Writes the sample's values into the layer's channels; true when the
    // depot had nothing to refuse.
    bool store(const CtxEval& ctx, CtxShader& shader, CoreBasicArray<float>& channels) const;
    // False (desc's index INVALID_INDEX) when the depot writes no layer.
    bool get_aov_desc(AovDepotDesc& desc) const;
};

class ModuleAovDepotCallbacks : public ModuleObjectCallbacks {
public:
    typedef void (*PreStore)(OfObject&, const CtxEval&, CtxShader&);
    typedef bool (*Store)(OfObject&, const CtxEval&, CtxShader&, CoreBasicArray<float>& channels);
    typedef bool (*GetAovDesc)(OfObject&, AovDepotDesc&);

    ModuleAovDepotCallbacks();
    void init_callbacks(OfClassCallbacks& target) override;

    PreStore pre_store = nullptr;        // 38
    Store store = nullptr;               // 39
    GetAovDesc get_aov_desc = nullptr;   // 40
};
