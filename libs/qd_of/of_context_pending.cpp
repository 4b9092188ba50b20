// Pending content handed over to a source, and the context's share of the
// statistics.

#include "qd_of/of_attr.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/private/of_context_lock.h"
#include "qd_system/sys_lock.h"
#include "qd_system/sys_statistic.h"

// ---- Pending content ----------------------------------------------------------------------------------

bool OfContext::move_pending_object(OfObject& object, OfContext& target)
{
    // Items live in the table of the source, so an instance given as target is replaced by the
    // context it draws from. The result is true only when the object itself now sits in that
    // table.
    OfContext& into = target.source();
    OfItem* held = into.find_item(object.get_name());
    if (!held) {
        Item item = detach_item(object);
        if (!item.object) return false;
        into.insert_item(std::move(item));
        // Detaching and inserting only move the ownership held by the item. The object's own back
        // pointer and its cached name still refer to the old place and are put right here.
        object.m_context = &into;
        object.set_name_dirty();
        return true;
    }
    OfObject* existing = held->to_object();
    if (!existing) return false;
    // What pointed at the placeholder now points at the real object.
    CoreVector<OfObject::Dependency> dependencies;
    // The list is copied first because repointing an attribute can change the very list that
    // get_dependencies hands out, which would upset a loop running over it.
    for (const OfObject::Dependency& dependency : object.get_dependencies()) dependencies.add(dependency);
    for (const OfObject::Dependency& dependency : dependencies) {
        OfAttr* attr = dependency.attr;
        if (!attr) continue;
        // The index keeps the change to the one value that pointed at the placeholder.
        // Dependencies that are neither references nor textures are passed over.
        if (dependency.kind == OfObject::DEPENDENCY_REFERENCE)
            attr->set_object(existing, dependency.index, nullptr, OfAttr::CyclicCheckInfo(OfAttr::CyclicCheckInfo::NO_CHECK));
        else if (dependency.kind == OfObject::DEPENDENCY_TEXTURE)
            attr->set_texture(existing, nullptr);
    }
    remove_object(object.get_name(), false);
    return false;
}

// Works like move_pending_object, but a name already taken by a context leads to a merge, which
// calls hand_over_pending_content again one level down. After a merge the result is still false:
// the context itself stayed behind, and the caller removes it.
bool OfContext::move_pending_context(OfContext& context, OfContext& target)
{
    OfContext& into = target.source();
    OfItem* held = into.find_item(context.get_name());
    if (!held) {
        OfContext* parent = context.m_parent;
        if (!parent) return false;
        Item item = parent->source().detach_item(context);
        if (!item.context) return false;
        into.insert_item(std::move(item));
        context.m_parent = &into;
        context.refresh_engine_links();
        context.set_name_dirty();
        return true;
    }
    OfContext* merged = held->to_context();
    if (merged) context.hand_over_pending_content(*merged);
    return false;
}

void OfContext::hand_over_pending_content(OfContext& target)
{
    // The moves below take items out of this table, so the loops run over a list gathered
    // beforehand.
    CoreVector<OfItem*> items;
    get_items(items, empty_flags_mask);
    CoreVector<CoreString> left_contexts, left_objects;
    for (OfItem* item : items)
        if (OfContext* sub = item->to_context())
            if (!move_pending_context(*sub, target)) left_contexts.add(sub->get_name());
    for (OfItem* item : items)
        if (OfObject* object = item->to_object())
            if (!move_pending_object(*object, target)) left_objects.add(object->get_name());
    // What could not move goes, static placeholders included.
    for (const CoreString& name : left_contexts)
        if (OfItem* item = find_item(name))
            if (OfContext* sub = item->to_context()) remove_context(*sub);
    for (const CoreString& name : left_objects) remove_object(name, true);
}

// ---- Statistics -----------------------------------------------------------------------------------------

void OfContext::get_statistics(SysStatistic& statistic) const
{
    // Capacities are counted rather than sizes, so room that is reserved but unused is included.
    unsigned long long own = sizeof(*this) + m_item_index.get_memory_size() + m_items.capacity() * sizeof(Item) +
                             m_order.capacity() * sizeof(uint32_t) + sizeof(SysThreadLockRecursive) +
                             m_event_items.get_memory_size() + m_instances.get_memory_size();
    statistic.scene.memory.memory_size += own;
    statistic.scene.memory.factory += own;
    // The items belong to the source, which reports them itself. Going on here would count them
    // once more for each instance.
    if (is_instance()) return;
    CoreVector<OfItem*> items;
    {
        // The lock covers only the gathering of pointers. It is released before the children are
        // asked, so this context's lock is not held during the descent.
        OfContextScopedLock lock(*m_lock);
        for (const uint32_t slot : m_order)
            if (OfItem* item = m_items[slot].get()) items.add(item);
    }
    for (const OfItem* item : items) {
        if (const OfContext* context = item->to_context()) context->get_statistics(statistic);
        else if (const OfObject* object = item->to_object()) object->get_statistics(statistic);
    }
}
