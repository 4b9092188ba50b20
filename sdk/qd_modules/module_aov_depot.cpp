/*
 * Forwards a module's AOV calls to the slots of its class's callback table, passing the module's
 * object along. Without an object or a filled slot, pre_store does nothing and the other two calls
 * return false. The table's constructor and init_callbacks prepare those slots for a class.
 */
#include "qd_modules/module_aov_depot.h"

#include "qd_of/of_object.h"

CORE_IMPLEMENT_CLASS(ModuleAovDepot, ModuleObject)

void ModuleAovDepot::pre_store(const CtxEval& ctx, CtxShader& shader) const
{
    OfObject* object = get_object();
    const ModuleAovDepotCallbacks* table = object ? get_callbacks<ModuleAovDepotCallbacks>() : nullptr;
    if (table && table->pre_store) table->pre_store(*object, ctx, shader);
}

bool ModuleAovDepot::store(const CtxEval& ctx, CtxShader& shader, CoreBasicArray<float>& channels) const
{
    OfObject* object = get_object();
    const ModuleAovDepotCallbacks* table = object ? get_callbacks<ModuleAovDepotCallbacks>() : nullptr;
    return table && table->store ? table->store(*object, ctx, shader, channels) : false;
}

bool ModuleAovDepot::get_aov_desc(AovDepotDesc& desc) const
{
    OfObject* object = get_object();
    const ModuleAovDepotCallbacks* table = object ? get_callbacks<ModuleAovDepotCallbacks>() : nullptr;
    if (table && table->get_aov_desc) return table->get_aov_desc(*object, desc);
    // With no slot to describe the AOV, the index is marked invalid as well, so a caller that
    // reads desc finds no stale layer.
    desc.layer_index = AovDepotDesc::INVALID_INDEX;
    return false;
}

ModuleAovDepotCallbacks::ModuleAovDepotCallbacks()
{
    create_module = &ModuleObjectCallbacks::create_module_of<ModuleAovDepot>;
    destroy_module = &ModuleObjectCallbacks::destroy_module_object;
}

void ModuleAovDepotCallbacks::init_callbacks(OfClassCallbacks& target)
{
    ModuleObjectCallbacks::init_callbacks(target);
    // A target of another table type gets just the base part.
    ModuleAovDepotCallbacks* table = dynamic_cast<ModuleAovDepotCallbacks*>(&target);
    if (!table) return;
    table->pre_store = pre_store;
    table->store = store;
    table->get_aov_desc = get_aov_desc;
}
