#pragma once
// ShadingVariablesCtx: a set of shading variables as the renderer hands it
// to ray contexts: they keep a pointer to the variable block inside it
// (get_variables), never a copy. The default context stands for geometry
// whose shading links carry no variables; it lives as long as the process.

#include <cstdint>

#include "qd_base/core_string.h"
#include "qd_shading_vars/shading_variable.h"
#include "qd_shading_vars/shading_variable_accessor.h"

class ShadingVariablesCtx {
public:
    ShadingVariablesCtx() = default;

    // One context for the whole process, with no variables.
    static const ShadingVariablesCtx& get_default_ctx();

    const ShadingVariableAccessor* get_variables() const { return &m_variables; }
    // The block, for whoever fills the context (the renderer, tests).
    ShadingVariableAccessor& get_variables_for_writing() { return m_variables; }

    // The global index of the variable a bound name names, its operator and
    // its flags: the name's decorations are parsed as shading_variable.h
    // tells (flags first, then the operator; bit 0 falls back, bit 1 lets
    // a textured attribute ignore the variable), and the bare name is
    // looked up in the register. ~0u when the bare name is not registered
    // (operator and flags are still parsed).
    static uint32_t get_variable_global_index(const CoreString& name, ShadingVariable::Operator& op, int32_t& flags);
    // The same with the operator as its number (0 to 14).
    static uint32_t get_variable_global_index(const CoreString& name, int32_t& op, int32_t& flags);

private:
    ShadingVariableAccessor m_variables;
};
