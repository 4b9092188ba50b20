#pragma once
// The module of a texture object: evaluated per shading sample into a
// TextureOutput. The texture plug-in gives the behaviour.

#include "qd_modules/module_project_item.h"

class CtxEval;
class CtxShader;
class OfObject;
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

// The base of textures placed in space (projections by a camera, a
// reference object or a frame): the OSL texture module derives from it.
class ModuleTextureSpatial : public ModuleTexture {
public:
    ModuleTextureSpatial() = default;
    ~ModuleTextureSpatial() override = default;
    CORE_DECLARE_CLASS(ModuleTextureSpatial, ModuleTexture)
};

// The texture kind's table: the step before an object's samples are shaded
// (position 41) and the evaluation of one sample (42, false when it gave no
// result).
class ModuleTextureCallbacks : public ModuleObjectCallbacks {
public:
    typedef void (*PreEvaluate)(OfObject&, const CtxEval&, CtxShader&);
    typedef bool (*Evaluate)(OfObject&, const CtxEval&, CtxShader&, TextureOutput&);

    ModuleTextureCallbacks();
    void init_callbacks(OfClassCallbacks& target) override;

    ModuleCallbackSlot reserved_38_40[3] = {};  // 38 - 40
    PreEvaluate pre_evaluate = nullptr;         // 41
    Evaluate evaluate = nullptr;                // 42
};
