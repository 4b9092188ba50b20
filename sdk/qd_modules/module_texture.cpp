#include "qd_modules/module_texture.h"

#include "qd_modules/ctx_eval.h"
#include "qd_of/of_object.h"

CORE_IMPLEMENT_CLASS(ModuleTexture, ModuleProjectItem)
CORE_IMPLEMENT_CLASS(ModuleTextureSpatial, ModuleTexture)

bool ModuleTexture::evaluate(const CtxEval& ctx, CtxShader& shader, TextureOutput& output) const
{
    OfObject* object = get_object();
    const ModuleTextureCallbacks* table = object ? get_callbacks<ModuleTextureCallbacks>() : nullptr;
    if (!table || !table->evaluate) return false;
    // The texture reads its own evaluation and thread data: a caller (a
    // material) hands in the context it was itself given.
    if (ctx.get_module() == this) return table->evaluate(*object, ctx, shader, output);
    const CtxEval own(this, ctx, false);
    return table->evaluate(*object, own, shader, output);
}

ModuleTextureCallbacks::ModuleTextureCallbacks()
{
    create_module = &ModuleObjectCallbacks::create_module_of<ModuleTexture>;
    destroy_module = &ModuleObjectCallbacks::destroy_module_object;
}

void ModuleTextureCallbacks::init_callbacks(OfClassCallbacks& target)
{
    ModuleObjectCallbacks::init_callbacks(target);
    ModuleTextureCallbacks* table = dynamic_cast<ModuleTextureCallbacks*>(&target);
    if (!table) return;
    table->pre_evaluate = pre_evaluate;
    table->evaluate = evaluate;
}
