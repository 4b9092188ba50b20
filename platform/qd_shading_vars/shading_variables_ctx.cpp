/*
 * Parses bound names into a register index, an operator and flags, and holds the one default
 * context, built on the first call. Both lookups share a single parse, the second only turning the
 * operator into its number.
 */
#include "qd_shading_vars/shading_variables_ctx.h"

#include "qd_shading_vars/shading_variable_register.h"

// Defined here, not inline, so every library sees the same object.
const ShadingVariablesCtx& ShadingVariablesCtx::get_default_ctx()
{
    static const ShadingVariablesCtx s_default;
    return s_default;
}

uint32_t ShadingVariablesCtx::get_variable_global_index(const CoreString& name, ShadingVariable::Operator& op,
                                                       int32_t& flags)
{
    // A copy, because the two strip calls below cut the decorations off in place.
    CoreString bare(name);
    flags = ShadingVariable::strip_flags(bare);
    op = ShadingVariable::strip_operator(bare);
    const int index = ShadingVariableRegister::get_name_index(bare);
    return index < 0 ? ~0u : static_cast<uint32_t>(index);
}

uint32_t ShadingVariablesCtx::get_variable_global_index(const CoreString& name, int32_t& op, int32_t& flags)
{
    ShadingVariable::Operator parsed = ShadingVariable::OPERATOR_NONE;
    const uint32_t index = get_variable_global_index(name, parsed, flags);
    op = static_cast<int32_t>(parsed);
    return index;
}
