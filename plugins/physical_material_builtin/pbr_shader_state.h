#pragma once
// The PBR state the renderer keeps with a shading context (in its user
// data), as the materials that act after integration read it.

#include "qd_evalctx/ctx_shader.h"
#include "qd_pbr_core/ctx_pbr.h"

// Null when the context carries none.
inline CtxPbrShader* get_pbr_shader(const CtxShader& shader) { return static_cast<CtxPbrShader*>(shader.m_user_data); }
