#include "qd_shading_vars/shading_variables_ctx.h"

// Defined here, not inline, so every library sees the same object.
const ShadingVariablesCtx& ShadingVariablesCtx::get_default_ctx()
{
    static const ShadingVariablesCtx s_default;
    return s_default;
}
