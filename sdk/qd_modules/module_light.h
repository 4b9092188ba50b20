#pragma once
// The module of a light: its enabled state, which follows the object's bool
// attribute "enable" (a light of a class without one is enabled).

#include "qd_modules/module_scene_item.h"

class GlUtilsCtx;

class ModuleLight : public ModuleSceneItem {
public:
    ModuleLight() = default;
    ~ModuleLight() override = default;
    CORE_DECLARE_CLASS(ModuleLight, ModuleSceneItem)

    const bool& is_enabled() const { return m_enabled; }

    // The light's own GL drawing in the viewports' 3D overlays, at its
    // global matrix, with the view's drawing context (its colour and state
    // flags say how: outlined in the context's colour, its extent shown).
    // The light plug-ins draw their shapes; the stand-in's light draws
    // nothing.
    virtual void draw_gl(GlUtilsCtx& ctx) const;

    // Read "enable" (subclasses call these first).
    void module_constructor(OfObject& object) override;
    void on_attribute_change(const OfAttr& attr, int& dirtiness, const int& flags) override;

private:
    bool m_enabled = true;
};
