#pragma once
// The module of a material, and its callbacks table.
//
// The module keeps what the render core reads of every material: a flag
// word whose bits kinds of materials reserve for themselves, the switch of
// its AOVs, the ray types for which its opacity is reduced and by how much.
// Shading itself is the plug-in's: the virtual operations here leave their
// records clear. The shading types stay declared only.

#include <cstdint>

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_set.h"
#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_modules/module_project_item.h"

class CtxEval;
class CtxShader;
class GeometryIntersection;
class MaterialOutput;
struct VolumeProperties;

class ModuleMaterial : public ModuleProjectItem {
public:
    ModuleMaterial() = default;
    ~ModuleMaterial() override = default;
    CORE_DECLARE_CLASS(ModuleMaterial, ModuleProjectItem)

    // 0 when made.
    const uint64_t& get_flags() const { return m_flags; }
    void set_flags(const uint64_t& flags) { m_flags = flags; }
    void add_flags(const uint64_t& flags) { m_flags |= flags; }
    // A bit of the flag word that no caller had before, from bit 0 up (any
    // thread); after 64, 0 and an error.
    static uint64_t reserve_flag();

    // Whether the material computes its AOVs; on when made.
    const bool& is_aov_enabled() const { return m_aov_enabled; }
    void set_aov_enabled(const bool& enabled) { m_aov_enabled = enabled; }
    // Bit t set: for rays of type t the material's opacity is reduced by
    // the opacity reduction. 0 and 0 when made.
    const uint32_t& get_ray_type_mask() const { return m_ray_type_mask; }
    void set_ray_type_mask(const uint32_t& mask) { m_ray_type_mask = mask; }
    const float& get_opacity_reduction() const { return m_opacity_reduction; }
    void set_opacity_reduction(const float& reduction) { m_opacity_reduction = reduction; }

    // Adds the AOV layer indices the material produces: those the class's
    // get_aovs slot gives.
    virtual void build_aov_list(CoreSet<short>& layers) const;
    // The same, as a set of its own.
    CoreSet<short> build_aov_list() const;

    // A switch stands for the material it chooses per intersection; the
    // choice may be another switch, or null for none. Not a switch here.
    virtual bool is_switch() const { return false; }
    virtual ModuleMaterial* get_switch_choice(const GeometryIntersection& intersection) const;
    // Physical materials share subsurface scattering between the materials
    // of one subsurface group; -1 is no group. Neither when made.
    virtual bool is_physical_material() const { return m_physical; }
    void set_physical_material(const bool& physical) { m_physical = physical; }
    virtual int get_subsurface_group_id() const { return m_subsurface_group_id; }
    void set_subsurface_group_id(const int& id) { m_subsurface_group_id = id; }

    // Shade one sample of the shading context into the output; here the
    // output is cleared.
    virtual void shade(const CtxEval& ctx, CtxShader& shader, MaterialOutput& output) const;
    // The AOVs of the sample only; here the output is cleared.
    virtual void shade_aovs(const CtxEval& ctx, CtxShader& shader, MaterialOutput& output) const;
    // Here the properties are cleared.
    virtual void evaluate_volume_properties(const CtxEval& ctx, CtxShader& shader,
                                            VolumeProperties& properties) const;
    // What a material prepares before it shades; nothing here.
    virtual void pre_shade(const CtxEval& ctx, CtxShader& shader) const;
    // Where a material hands the sample's AOV values (indexed by channel)
    // to the renderer, which reads them from the shading context; the
    // stand-in keeps nothing.
    void aov_depot(const CtxEval& ctx, CtxShader& shader, const CoreArray<float>& aovs) const;

private:
    uint64_t m_flags = 0;
    uint32_t m_ray_type_mask = 0;
    float m_opacity_reduction = 0.0f;
    bool m_aov_enabled = true;
    bool m_physical = false;
    int m_subsurface_group_id = -1;
};

class ModuleMaterialCallbacks : public ModuleObjectCallbacks {
public:
    typedef void (*ShadeBasic)(OfObject& object, const CtxEval& ctx, CtxShader& shader, RUzuzVec3<float>* colors,
                               RUzuzVec3<float>* weights, CoreBasicArray<float> aovs);
    // Appends the indices of the AOV layers the object produces.
    typedef void (*GetAovs)(OfObject& object, CoreVector<short>& layers);

    ModuleMaterialCallbacks() = default;
    void init_callbacks(OfClassCallbacks& target) override;

    // Do nothing.
    static void default_shade_basic(OfObject& object, const CtxEval& ctx, CtxShader& shader, RUzuzVec3<float>* colors,
                                    RUzuzVec3<float>* weights, CoreBasicArray<float> aovs);
    static void default_get_aovs(OfObject& object, CoreVector<short>& layers);

    ShadeBasic shade_basic = &default_shade_basic;  // 38
    GetAovs get_aovs = &default_get_aovs;           // 39
    ModuleCallbackSlot reserved_40 = nullptr;       // 40
};
