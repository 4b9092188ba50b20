#pragma once
// The module of a light: its enabled state, which follows the object's bool
// attribute "enable" (a light of a class without one is enabled).

#include "qd_modules/module_scene_item.h"

class ModuleLight : public ModuleSceneItem {
public:
    ModuleLight() = default;
    ~ModuleLight() override = default;
    CORE_DECLARE_CLASS(ModuleLight, ModuleSceneItem)

    const bool& is_enabled() const { return m_enabled; }

    // Read "enable" (subclasses call these first).
    void module_constructor(OfObject& object) override;
    void on_attribute_change(const OfAttr& attr, int& dirtiness, const int& flags) override;

private:
    bool m_enabled = true;
};
