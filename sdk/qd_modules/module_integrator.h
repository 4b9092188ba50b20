#pragma once
// The module of an integrator object: the part of a renderer that gathers
// the light. Each integrator has an index of its own, the key under which
// groups keep the light acceleration made for it (ModuleGroup::create_las).

#include "qd_modules/module_project_item.h"

class ModuleIntegrator : public ModuleProjectItem {
public:
    // Takes the next index of the process (0 for the first integrator made).
    ModuleIntegrator();
    ~ModuleIntegrator() override = default;
    CORE_DECLARE_CLASS(ModuleIntegrator, ModuleProjectItem)

    const unsigned int& get_index() const { return m_index; }

private:
    unsigned int m_index;
};
