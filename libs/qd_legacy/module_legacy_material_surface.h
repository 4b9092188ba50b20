#pragma once
// The legacy material of surfaces: the legacy material base plus the
// shading-normal settings (double-sided, normal shading, and a normal input
// whose texture colour is blended into the shading normal before the class
// shades, when the shading context computes a channel involving the normal).

#include "qd_legacy/module_legacy_material.h"

class CtxSample;
class ModuleTexture;

class ModuleLegacyMaterialSurface : public ModuleLegacyMaterial {
public:
    ModuleLegacyMaterialSurface() = default;
    ModuleLegacyMaterialSurface(const ModuleLegacyMaterialSurface&) = default;
    ModuleLegacyMaterialSurface& operator=(const ModuleLegacyMaterialSurface&) = default;
    ~ModuleLegacyMaterialSurface() override = default;
    CORE_DECLARE_CLASS(ModuleLegacyMaterialSurface, ModuleLegacyMaterial)

    const unsigned int& get_normal_channel_mask() const { return m_normal_channel_mask; }
    // Sets the source attribute of "normal_channel_mask"; the member follows
    // when the change is handled.
    void set_normal_channel_mask(const unsigned int& mask);

    void module_constructor(OfObject& object) override;
    void on_attribute_change(const OfAttr& attr, int& dirtiness, const int& flags) override;
    void shade(const CtxEval& ctx, CtxShader& shader, MaterialOutput& output) const override;

private:
    void read_normal_input(const OfAttr& attr);
    void blend_normal(const CtxEval& ctx, CtxShader& shader, CtxSample& sample) const;

    bool m_double_sided = false;
    bool m_normal_shading = false;
    double m_normal_input = 0.0;
    const ModuleTexture* m_normal_texture = nullptr;
    unsigned int m_normal_channel_mask = 0;
};
