#pragma once
// The module of every physical material object, and the callbacks table of
// physical material classes.
//
// configure runs the configure member (position 42) of the object's class,
// which adds that material's lobes to the configuration; materials that
// refer to other materials call it on those objects' modules, so materials
// nest. A render thread keeps its nesting depth: a call deeper than
// s_max_nesting (32) levels adds nothing, and the first such call of an
// object logs an error naming it, so a material that refers to itself
// cannot exhaust the thread's stack.
//
// The subsurface group id is the one of ModuleMaterial (no group: ~0u, -1
// there); the 64-bit material flags are ModuleMaterial's, with the two bits
// of this kind reserved at load.

#include <atomic>
#include <cstdint>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_modules/module_callback_positions.h"
#include "qd_modules/module_material.h"

class CtxEval;
class CtxShader;
class GeometryDeferredShadingData;
class GeometryDeferredShadingGroup;
class PbrRecursionData;
struct CtxPbrDepthConstants;
struct PbrIntegratorOutput;
struct PbrMaterialConfig;

class ModulePhysicalMaterial : public ModuleMaterial {
public:
    // The transparency hint: how light passes through the material.
    enum TransparencyHint : int32_t {
        TRANSPARENCY_NONE = 0,            // no light passes
        TRANSPARENCY_TRANSMISSION = 2,    // light passes (a white opacity)
        TRANSPARENCY_UNKNOWN = -1,        // varying or coloured opacity: the module system works it out
        TRANSPARENCY_SHADOW_CATCHER = 17  // a catcher that lets the scene behind it show
    };

    static constexpr unsigned int s_max_nesting = 32;
    static constexpr unsigned int s_aov_count = 45;
    // The AOV layers physical materials can write, in index order.
    static const char* const s_aov_names[s_aov_count];
    static const char* const s_aov_descs[s_aov_count];

    // Material flags: shaded in deferred mode; a black hole.
    static const uint64_t s_deferred_flag;
    static const uint64_t s_black_hole_flag;

    ModulePhysicalMaterial();
    ~ModulePhysicalMaterial() override = default;
    CORE_DECLARE_CLASS(ModulePhysicalMaterial, ModuleMaterial)

    void module_constructor(OfObject& object) override;
    void on_attribute_change(const OfAttr& attr, int& dirtiness, const int& flags) override;
    void on_deserialize(const CoreVersion& version, const ParserGroup& group, const OfSerialOptions& options) override;

    // Nothing when the object or its class's configure member is missing.
    void configure(const CtxEval& eval, CtxShader& shader, const PbrRecursionData& recursion,
                   PbrMaterialConfig& config) const;

    // The deferred-shading members of the object's class (positions 46 and
    // 45); nothing when they are not set.
    virtual void get_deferred_shading_data(const CtxEval& eval, CtxShader& shader, GeometryDeferredShadingData* data,
                                           RUzuzVec3<float>& extinction, RUzuzVec3<float>& second) const;
    virtual void pre_deferred_shading_group(const CtxEval& eval, CtxShader& shader,
                                            GeometryDeferredShadingGroup& group) const;

    uint32_t get_sss_group_id() const { return static_cast<uint32_t>(get_subsurface_group_id()); }
    void set_sss_group_id(const uint32_t& id) { set_subsurface_group_id(static_cast<int>(id)); }

    // TRANSPARENCY_NONE and 0 when made.
    const int32_t& get_transparency_hint() const { return m_transparency_hint; }
    void set_transparency_hint(const int32_t& hint) { m_transparency_hint = hint; }
    const float& get_transparency_amount() const { return m_transparency_amount; }
    void set_transparency_amount(const float& amount) { m_transparency_amount = amount; }

    // The multiple-scattering strength of the material's rough lobes; 0
    // (none) when made. Bound to an object, the module keeps it at the
    // object's "multiple_scattering_strength" (clamped to [0, 1], NaN 0):
    // read when bound, after a load and at every change of it.
    const double& get_energy_normalisation_strength() const { return m_energy_normalisation_strength; }
    void set_energy_normalisation_strength(const double& strength) { m_energy_normalisation_strength = strength; }

    // Whether the material's lobes conserve energy (the integrator may
    // assume it); true when made, a shadow catcher clears it.
    const bool& is_energy_conserving() const { return m_energy_conserving; }
    void set_energy_conserving(const bool& conserving) { m_energy_conserving = conserving; }

    // A word the material plug-ins keep on the module: whether the material
    // leads back to itself through the materials it configures, and for
    // which state of the references it was found. It goes with the module,
    // so a material made later at the same address never reads it; 0 (none)
    // when made. Any thread may read or write it.
    uint64_t get_cycle_answer() const { return m_cycle_answer.load(std::memory_order_acquire); }
    void set_cycle_answer(const uint64_t& answer) const { m_cycle_answer.store(answer, std::memory_order_release); }

    // The id of a subsurface group name, shared by every material of the
    // process: names get ids 0, 1, 2 ... in the order they are first
    // registered, and a known name keeps its id. Safe from any thread.
    static uint32_t register_sss_group(const CoreString& name);
    // Every name registered, in id order (the vector is emptied first).
    static void get_global_sss_group_names(CoreVector<CoreString>& names);

private:
    void read_energy_normalisation_strength(const OfObject& object);

    int32_t m_transparency_hint = TRANSPARENCY_NONE;
    float m_transparency_amount = 0.0f;
    double m_energy_normalisation_strength = 0.0;
    bool m_energy_conserving = true;
    mutable std::atomic<bool> m_nesting_reported{false};
    mutable std::atomic<uint64_t> m_cycle_answer{0};
};

namespace pbr_modules_detail {
// Slots that keep a table's members at their positions whatever its base
// holds; none when the base already reaches them.
template <unsigned int Count>
struct ReservedSlots {
    void* m_slots[Count] = {};
};
template <>
struct ReservedSlots<0> {};
} // namespace pbr_modules_detail

// The base of every physical material class's callbacks table: the
// material table's members, then those of this kind at positions 41 to 46
// (ModuleMaterialPositions). A plug-in builds its table on zero-filled
// memory, stores it on its class, calls init_parent_callbacks (the parent
// class's members, this kind's included) and sets its own by position.
class ModulePhysicalMaterialCallbacks : public ModuleMaterialCallbacks {
public:
    typedef void (*PreIntegrate)(OfObject& object, const CtxEval& eval, CtxShader& shader, PbrIntegratorOutput& output);
    typedef void (*Configure)(OfObject& object, const CtxEval& eval, CtxShader& shader,
                              const PbrRecursionData& recursion, PbrMaterialConfig& config);
    typedef void (*PostIntegrate)(OfObject& object, const CtxEval& eval, CtxShader& shader,
                                  PbrIntegratorOutput& output);
    typedef void (*GetSamplingMaxDepth)(OfObject& object, CtxPbrDepthConstants& depths);
    typedef void (*PreDeferredShadingGroup)(OfObject& object, const CtxEval& eval, CtxShader& shader,
                                            GeometryDeferredShadingGroup& group);
    typedef void (*GetDeferredShadingData)(OfObject& object, const CtxEval& eval, CtxShader& shader,
                                           GeometryDeferredShadingData* data, RUzuzVec3<float>& extinction,
                                           RUzuzVec3<float>& second);

    ModulePhysicalMaterialCallbacks() = default;
    ModulePhysicalMaterialCallbacks(const ModulePhysicalMaterialCallbacks&) = default;
    ModulePhysicalMaterialCallbacks(ModulePhysicalMaterialCallbacks&&) = default;
    ModulePhysicalMaterialCallbacks& operator=(const ModulePhysicalMaterialCallbacks&) = default;
    ModulePhysicalMaterialCallbacks& operator=(ModulePhysicalMaterialCallbacks&&) = default;
    ~ModulePhysicalMaterialCallbacks() override = default;

    // The material members, then this kind's when target is of this kind.
    void init_callbacks(OfClassCallbacks& target) override;

private:
    static constexpr unsigned int s_base_slots = (sizeof(ModuleMaterialCallbacks) - sizeof(void*)) / sizeof(void*);
    static_assert(s_base_slots < ModuleMaterialPositions::PRE_INTEGRATE);
    [[no_unique_address]] pbr_modules_detail::ReservedSlots<ModuleMaterialPositions::PRE_INTEGRATE - 1 - s_base_slots>
        m_reserved;

public:
    PreIntegrate pre_integrate = nullptr;                         // 41
    Configure configure = nullptr;                                // 42
    PostIntegrate post_integrate = nullptr;                       // 43
    GetSamplingMaxDepth get_sampling_max_depth = nullptr;         // 44
    PreDeferredShadingGroup pre_deferred_shading_group = nullptr; // 45
    GetDeferredShadingData get_deferred_shading_data = nullptr;   // 46
};
static_assert(sizeof(ModulePhysicalMaterialCallbacks) == 376);
