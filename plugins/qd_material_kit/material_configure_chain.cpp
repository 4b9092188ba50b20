/*
 * Bounds the recursion of materials that configure other materials, using a per-thread stack of
 * objects and a per-thread count of configurations spent. Links push when constructed and pop when
 * destroyed, so their lifetimes must nest on one thread.
 */
#include "qd_material_kit/material_configure_chain.h"

#include "qd_of/of_object.h"
#include "qd_pbr_modules/module_physical_material.h"

namespace {
struct ConfigureChain {
    static constexpr unsigned int s_capacity = ModulePhysicalMaterial::s_max_nesting + 1;
    const OfObject* m_objects[s_capacity] = {};
    unsigned int m_count = 0;
    unsigned int m_spent = 0;
};
thread_local ConfigureChain t_chain;
} // namespace

MaterialConfigureLink::MaterialConfigureLink(const OfObject& object)
    : m_pushed(t_chain.m_count < ConfigureChain::s_capacity)
{
    // Only the outermost link resets the count; nested ones go on spending the same sample's
    // budget.
    if (t_chain.m_count == 0) t_chain.m_spent = 0;
    if (m_pushed) t_chain.m_objects[t_chain.m_count++] = &object;
}

MaterialConfigureLink::~MaterialConfigureLink()
{
    // The top entry is dropped whichever object it is, and a link that recorded nothing must not
    // remove another's entry.
    if (m_pushed) --t_chain.m_count;
}

bool is_material_being_configured(const OfObject* object)
{
    if (!object) return false;
    for (unsigned int i = 0; i < t_chain.m_count; ++i)
        if (t_chain.m_objects[i] == object) return true;
    return false;
}

bool spend_material_configure_budget()
{
    if (t_chain.m_spent >= s_material_configure_budget) return false;
    ++t_chain.m_spent;
    return true;
}

const ModulePhysicalMaterial* get_physical_material_module(const OfObject* object)
{
    if (!object || !object->get_module()) return nullptr;
    if (!object->get_module()->is_kindof(ModulePhysicalMaterial::class_info())) return nullptr;
    return static_cast<const ModulePhysicalMaterial*>(object->get_module());
}
