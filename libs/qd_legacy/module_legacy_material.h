#pragma once
// The module base of the legacy materials: the legacy shading channels
// (ChannelId, with names for any value and mask), a per-object channel
// dirtiness, the flag bit that marks legacy materials, and the path of the
// legacy AOVs: classes declare layers with callbacks, a module gathers its
// class's and base classes' declarations, the first pre-shade of a class in
// an evaluation resolves the requested layers' channels into the class's
// slot of the "LegacyMaterial" class evaluation data, and every shade runs
// the records into the shading context's AOV list. The shading model is the
// class's: ModuleLegacyMaterialCallbacks.

#include <atomic>
#include <cstdint>
#include <memory>

#include "qd_base/core_basic_array.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_set.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_modules/module_material.h"
#include "qd_of/of_channel_manager.h"
#include "qd_system/sys_lock.h"

class CtxEval;
class CtxShader;
class MaterialOutput;
class OfAttr;
class OfClass;
struct VolumeProperties;

// Computes one AOV layer of a sample: leaves its channel values, in channel
// order, in the zeroed value.
typedef void (*LegacyAovCallback)(OfObject&, const CtxEval&, CtxShader&, MaterialOutput&, RUzuzVec4<float>& value);

struct AovDefinition {
    CoreString name;
    CoreBasicArray<CoreString> channels;
    OfChannelManager::AovBlendingMode blend_mode = OfChannelManager::BLENDING_MODE_USE_OPACITY;
    OfChannelManager::AovFilteringMode filtering_mode = OfChannelManager::FILTERING_MODE_USE_AA_FILTER;
    OfChannelManager::AovVisualHintMode visual_hint_mode = OfChannelManager::VISUAL_HINT_MODE_COLOR;
    CoreString description;
    short bit_depth = 0;
    short bit_type = 0;
    char separator = '.';
    LegacyAovCallback callback = nullptr;
};

// One resolved layer of a class: where its channels lie in the AOV list.
struct LegacyAovRecord {
    const short* channel_indices = nullptr;
    short channel_count = 0;
    LegacyAovCallback callback = nullptr;
};

// The records of one class in one evaluation, built once by the first
// material of the class that pre-shades.
struct LegacyAovClassSlot {
    CoreVector<LegacyAovRecord> records;
    SysThreadLock lock;
    // Set, with release, once the records are complete.
    std::atomic<bool> ready{false};
};

// The class evaluation data of the "LegacyMaterial" class: one slot per
// class of the class factory, indexed by factory id.
struct LegacyAovEvalData {
    explicit LegacyAovEvalData(const unsigned int& slot_count)
        : count(slot_count), slots(new LegacyAovClassSlot[slot_count])
    {
    }
    unsigned int count;
    std::unique_ptr<LegacyAovClassSlot[]> slots;
};

class ModuleLegacyMaterial : public ModuleMaterial {
public:
    enum ChannelId : int {
        CHANNEL_ID_ALL = -1,
        CHANNEL_ID_NONE = 0,
        CHANNEL_ID_K_DIFFUSE = 1,
        CHANNEL_ID_DIFFUSE_ILLUMINATION = 2,
        CHANNEL_ID_DIFFUSE = 3,
        CHANNEL_ID_LUMINOSITY = 4,
        CHANNEL_ID_K_SPECULAR = 8,
        CHANNEL_ID_SPECULAR_ILLUMINATION = 16,
        CHANNEL_ID_ILLUMINATION = 18,
        CHANNEL_ID_SPECULAR = 24,
        CHANNEL_ID_K_REFLECTION = 32,
        CHANNEL_ID_RAW_REFLECTION = 64,
        CHANNEL_ID_REFLECTION = 96,
        CHANNEL_ID_REFRACTION = 128,
        CHANNEL_ID_BUMP = 256,
        CHANNEL_ID_INDIRECT_DIFFUSE = 512,
        CHANNEL_ID_INDIRECT_SPECULAR = 1024,
        CHANNEL_ID_ALPHA = 2048,
        CHANNEL_ID_TRANSMITTANCE = 2176,
        CHANNEL_ID_NORMAL_MAP = 4096,
        CHANNEL_ID_NORMAL = 4352,
        CHANNEL_ID_SUB_SURFACE_SCATTERING = 8192
    };

    struct AovClassDataStruct {
        short layer_index = 0;
        LegacyAovCallback callback = nullptr;
    };

    static uint64_t s_legacy_flag;

    ModuleLegacyMaterial();
    ModuleLegacyMaterial(const ModuleLegacyMaterial& other);
    ModuleLegacyMaterial& operator=(const ModuleLegacyMaterial& other);
    ~ModuleLegacyMaterial() override;
    CORE_DECLARE_CLASS(ModuleLegacyMaterial, ModuleMaterial)

    static CoreString get_channel_id_name(const ChannelId& id);
    static CoreString get_channel_id_names(const int& mask);

    const int& get_channel_dirtiness() const { return m_channel_dirtiness; }
    void set_channel_dirtiness(const int& dirtiness) { m_channel_dirtiness = dirtiness; }
    void add_channel_dirtiness(const int& dirtiness) { m_channel_dirtiness |= dirtiness; }

    static void register_class_aovs(OfClass& cls, const AovDefinition& definition);
    static void unregister_class_aovs(OfClass& cls, const AovDefinition& definition);

    static bool is_legacy(const ModuleMaterial& material);
    static bool is_legacy(const unsigned long long& flags);
    bool has_volume_properties() const;

    // flags is the framework's modifiable dirtiness-flags word, handed in
    // by const reference; bit 8 is set in it.
    void propagate_aov_event(const OfAttr& attr, int& dirtiness, const int& flags);

    using ModuleMaterial::build_aov_list;
    void build_aov_list(CoreSet<short>& layers) const override;
    void shade(const CtxEval& ctx, CtxShader& shader, MaterialOutput& output) const override;
    void shade_aovs(const CtxEval& ctx, CtxShader& shader, MaterialOutput& output) const override;
    void evaluate_volume_properties(const CtxEval& ctx, CtxShader& shader, VolumeProperties& properties) const override;
    void pre_shade(const CtxEval& ctx, CtxShader& shader) const override;

    void module_constructor(OfObject& object) override;
    void on_attribute_change(const OfAttr& attr, int& dirtiness, const int& flags) override;

protected:
    void pre_compute_aovs(const CtxEval& ctx, CtxShader& shader) const;
    void compute_material_aovs(const CtxEval& ctx, CtxShader& shader, MaterialOutput& output) const;

private:
    // This class's slot of the evaluation data, or null (no "LegacyMaterial"
    // class, no data, or a factory id beyond its slots).
    LegacyAovClassSlot* get_slot(const CtxEval& ctx) const;
    void run_shade(const CtxEval& ctx, CtxShader& shader, MaterialOutput& output, const bool& with_class) const;

    int m_channel_dirtiness = 0;
    OfClass* m_legacy_class = nullptr;
    uint32_t m_class_factory_id = 0;
    CoreHashTable<short, AovClassDataStruct> m_aovs;
};

class ModuleLegacyMaterialCallbacks : public ModuleMaterialCallbacks {
public:
    typedef void (*PreShade)(OfObject&, const CtxEval&, CtxShader&);
    typedef void (*Shade)(OfObject&, const CtxEval&, CtxShader&, MaterialOutput&);
    typedef void (*EvaluateVolumeProperties)(OfObject&, const CtxEval&, CtxShader&, VolumeProperties&);

    ModuleLegacyMaterialCallbacks();
    ModuleLegacyMaterialCallbacks(const ModuleLegacyMaterialCallbacks&) = default;
    ModuleLegacyMaterialCallbacks& operator=(const ModuleLegacyMaterialCallbacks&) = default;
    ~ModuleLegacyMaterialCallbacks() override = default;

    void init_callbacks(OfClassCallbacks& table) override;

    static void default_get_aovs(OfObject&, CoreVector<short>&);
    static void default_pre_shade(OfObject&, const CtxEval&, CtxShader&);
    static void default_shade(OfObject&, const CtxEval&, CtxShader&, MaterialOutput&);

    PreShade pre_shade = &default_pre_shade;
    Shade post_shade = &default_shade;
    Shade shade = &default_shade;
    EvaluateVolumeProperties evaluate_volume_properties = nullptr;
};
