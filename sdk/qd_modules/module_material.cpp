/*
 * Supplies what a material does when its class adds nothing: shading leaves cleared records, and
 * the AOV layers come from the class's callbacks table. A request for them goes from the module to
 * the get_aovs slot, whose answer is merged into a set. Flag bits are handed out from one counter
 * for the whole process.
 */
#include "qd_modules/module_material.h"

#include <atomic>

#include "qd_base/core_log.h"
#include "qd_modules/aov_dirtiness_event_info.h"
#include "qd_modules/material_output.h"
#include "qd_modules/volume_properties.h"

CORE_IMPLEMENT_CLASS(ModuleMaterial, ModuleProjectItem)
CORE_IMPLEMENT_CLASS(AovDirtinessEventInfo, OfDirtinessEventInfo)

uint64_t ModuleMaterial::reserve_flag()
{
    static std::atomic<unsigned int> s_reserved{0};
    unsigned int bit = s_reserved.load(std::memory_order_relaxed);
    // A failed exchange reloads bit, so the limit is tested again before the next try. From a
    // counter of 3, one caller returns 8 and the next 16. Stopping at 64 keeps the shift below the
    // word's width.
    while (bit < 64 && !s_reserved.compare_exchange_weak(bit, bit + 1, std::memory_order_relaxed)) {
    }
    if (bit >= 64) {
        CORE_LOG_ERROR("ModuleMaterial.reserve_flag: the 64 bits of the flag word are all reserved.\n");
        return 0;
    }
    return uint64_t(1) << bit;
}

void ModuleMaterial::build_aov_list(CoreSet<short>& layers) const
{
    const ModuleMaterialCallbacks* table = get_callbacks<ModuleMaterialCallbacks>();
    OfObject* object = get_object();
    // Without an object or a table the set keeps what the caller had in it.
    if (!table || !table->get_aovs || !object) return;
    CoreVector<short> found;
    table->get_aovs(*object, found);
    for (const short& layer : found) layers.add(layer);
}

CoreSet<short> ModuleMaterial::build_aov_list() const
{
    CoreSet<short> layers;
    build_aov_list(layers);
    return layers;
}

void ModuleMaterial::shade(const CtxEval&, CtxShader&, MaterialOutput& output) const { output.clear(); }

void ModuleMaterial::shade_aovs(const CtxEval&, CtxShader&, MaterialOutput& output) const { output.clear(); }

void ModuleMaterial::evaluate_volume_properties(const CtxEval&, CtxShader&, VolumeProperties& properties) const
{
    properties.clear();
}

void ModuleMaterial::pre_shade(const CtxEval&, CtxShader&) const {}

void ModuleMaterial::aov_depot(const CtxEval&, CtxShader&, const CoreArray<float>&) const {}

void ModuleMaterialCallbacks::init_callbacks(OfClassCallbacks& target)
{
    ModuleObjectCallbacks::init_callbacks(target);
    ModuleMaterialCallbacks* table = dynamic_cast<ModuleMaterialCallbacks*>(&target);
    // A target of a base kind has by now received the base members and has no room for these two.
    if (!table) return;
    table->shade_basic = shade_basic;
    table->get_aovs = get_aovs;
}

void ModuleMaterialCallbacks::default_shade_basic(OfObject&, const CtxEval&, CtxShader&, RUzuzVec3<float>*,
                                                  RUzuzVec3<float>*, CoreBasicArray<float>)
{
}

void ModuleMaterialCallbacks::default_get_aovs(OfObject&, CoreVector<short>&) {}

ModuleMaterial* ModuleMaterial::get_switch_choice(const GeometryIntersection&) const { return nullptr; }
