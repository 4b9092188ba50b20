#pragma once
// ShadingVariableAccessor: the per-sample values of the shading variables,
// keyed by their global index (ShadingVariableRegister). A hit or a shading
// group points at one; a default-made accessor holds no variable.

class ShadingVariableAccessor {
public:
    ShadingVariableAccessor() = default;

    unsigned int get_variable_count() const { return 0; }
};
