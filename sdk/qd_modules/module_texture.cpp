#include "qd_modules/module_texture.h"

CORE_IMPLEMENT_CLASS(ModuleTexture, ModuleProjectItem)

bool ModuleTexture::evaluate(const CtxEval&, CtxShader&, TextureOutput&) const { return false; }
