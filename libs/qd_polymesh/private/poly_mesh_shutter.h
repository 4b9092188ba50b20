#pragma once
// The shutter a mesh query runs under.

#include "qd_evalctx/ctx_shader.h"
#include "qd_math/ruzuz_time_sampling.h"
#include "qd_modules/ctx_eval.h"

// The shutter of the calling thread: its shading context's motion blur, or
// one sample without a shading context.
inline const RUzuzTimeSampling& poly_mesh_shutter_of(const CtxEval& ctx)
{
    static const RUzuzTimeSampling s_still;
    const CtxShader* shader = ctx.get_shader_ctx();
    return shader ? shader->m_motion_blur.get_time_sampling() : s_still;
}
