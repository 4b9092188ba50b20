#pragma once
// The module of a texture object: evaluated per shading sample into a
// TextureOutput. The texture plug-in gives the behaviour.

#include "qd_modules/module_project_item.h"

class CtxEval;
class CtxShader;
struct TextureOutput;

class ModuleTexture : public ModuleProjectItem {
public:
    ModuleTexture() = default;
    ~ModuleTexture() override = default;
    CORE_DECLARE_CLASS(ModuleTexture, ModuleProjectItem)

    // Fills output at the shading context's current sample; false (output
    // untouched) when the texture cannot be evaluated, as here.
    virtual bool evaluate(const CtxEval& ctx, CtxShader& shader, TextureOutput& output) const;
};
