#pragma once
// ShadingVariablesCtx: a set of shading variables as the renderer hands it
// to ray contexts: they keep a pointer to the variable block inside it
// (get_variables), never a copy. The default context stands for geometry
// whose shading links carry no variables; it lives as long as the process.

#include "qd_shading_vars/shading_variable_accessor.h"

class ShadingVariablesCtx {
public:
    ShadingVariablesCtx() = default;

    // One context for the whole process, with no variables.
    static const ShadingVariablesCtx& get_default_ctx();

    const ShadingVariableAccessor* get_variables() const { return &m_variables; }

private:
    ShadingVariableAccessor m_variables;
};
