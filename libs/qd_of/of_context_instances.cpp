// Sub-contexts and instances of a context, and what its content depends on
// outside it.

#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/private/of_context_lock.h"

// Reads context tables under their lock and traces which outside items the content relies on.
// walk_external visits a context and its nested contexts, and hands instances and objects to
// callbacks after the lock is released. One overload of get_external_dependencies fills plain sets
// through ExternalWalk, the other uses ExternalTables to note which inner items depend on each
// find. The factory's default context never counts as outside.
void OfContext::resolve_contexts(CoreSet<OfContext*>& out, const CoreBitFieldHelper& filter) const
{
    const OfContext& table = source();
    OfContextScopedLock lock(*table.m_lock);
    for (const uint32_t slot : table.m_order) {
        OfContext* context = table.m_items[slot].context.get();
        if (context && filter.passes(context->get_flags())) out.add(context);
    }
}

// An instance the filter rejects also hides its own instances, since the recursion starts only
// from those that pass.
void OfContext::get_all_instances(CoreVector<OfContext*>& out, const bool& recursive,
                                  const CoreBitFieldHelper& filter) const
{
    for (OfContext* instance : m_instances) {
        if (!filter.passes(instance->get_flags())) continue;
        out.add(instance);
        if (recursive) instance->get_all_instances(out, true, filter);
    }
}

namespace {
// A context counts as under itself, and null is under nothing.
bool is_under(const OfContext* context, const OfContext& boundary)
{
    for (; context; context = context->get_parent())
        if (context == &boundary) return true;
    return false;
}

// Follows dependencies through the outside as well: if inner object A refers to outer B and B
// refers to outer C, both B and C are recorded.
struct ExternalWalk {
    const OfContext& boundary;
    const OfContext& defaults;
    CoreSet<OfItem*>& references;
    CoreSet<OfItem*>& sources;

    bool outside(const OfContext* context) const
    {
        return context && context != &defaults && !is_under(context, boundary);
    }
    bool takes(const OfObject& object) const
    {
        // An object already in either set is refused. As finds are recorded before they are
        // walked, this ends loops among outside objects and keeps a known source from also being
        // listed as a reference.
        return !references.contains(const_cast<OfObject*>(&object)) && !sources.contains(const_cast<OfObject*>(&object)) &&
               !object.is_static() && outside(object.find_context());
    }
    void object(const OfObject& item)
    {
        OfObject* source = item.get_source();
        if (item.is_instance() && source && takes(*source)) {
            sources.add(source);
            object(*source);
        }
        CoreSet<OfObject*> referenced;
        item.compute_referenced_objects(referenced, true);
        for (OfObject* target : referenced) {
            if (!takes(*target)) continue;
            references.add(target);
            object(*target);
        }
        for (const OfObject* embedded : item.get_embedded_objects()) object(*embedded);
    }
};

void add_dependent(CoreHashTable<OfItem*, CoreSet<OfItem*>>& table, OfItem* found, OfItem* dependent)
{
    CoreSet<OfItem*>* set = table.find(found);
    if (!set) {
        table.set(found, CoreSet<OfItem*>());
        // Looked up again because the dependent must go into the set the table holds, not the
        // temporary one passed to it.
        set = table.find(found);
    }
    set->add(dependent);
}

// Unlike ExternalWalk, this does not walk on from an outside object. Each find is charged to the
// inner object and its owners: if E, embedded in D, refers to outer X, X gets both E and D.
struct ExternalTables {
    const OfContext& boundary;
    const OfContext& defaults;
    CoreHashTable<OfItem*, CoreSet<OfItem*>>& references;
    CoreHashTable<OfItem*, CoreSet<OfItem*>>& sources;

    bool outside(const OfContext* context) const
    {
        return context && context != &defaults && !is_under(context, boundary);
    }
    // The object and the owners it is embedded in.
    static void dependents(const OfObject& object, CoreVector<OfItem*>& out)
    {
        for (const OfObject* o = &object; o; o = o->get_parent()) out.add(const_cast<OfObject*>(o));
    }
    void object(const OfObject& item)
    {
        CoreVector<OfItem*> mine;
        dependents(item, mine);
        OfObject* source = item.get_source();
        if (item.is_instance() && source && outside(source->find_context()))
            for (OfItem* dependent : mine) add_dependent(sources, source, dependent);
        for (OfObject* target : item.get_referenced_objects())
            if (target && outside(target->find_context()))
                for (OfItem* dependent : mine) add_dependent(references, target, dependent);
        for (const OfObject* embedded : item.get_embedded_objects()) object(*embedded);
    }
};
} // namespace

void OfContext::walk_external(const std::function<void(OfContext&, OfContext&)>& on_instance,
                              const std::function<void(OfObject&)>& on_object) const
{
    const OfContext& defaults = get_factory().get_default();
    CoreVector<const OfContext*> pending;
    pending.add(this);
    // The list grows during the loop, so it is walked by index; nested contexts are reached this
    // way without recursion.
    for (unsigned int i = 0; i < pending.get_count(); ++i) {
        const OfContext& table = pending[i]->source();
        CoreVector<OfItem*> items;
        {
            OfContextScopedLock lock(*table.m_lock);
            for (const uint32_t slot : table.m_order)
                if (OfItem* item = table.m_items[slot].get()) items.add(item);
        }
        for (OfItem* item : items) {
            if (OfContext* context = item->to_context()) {
                // Instances are not entered, as their content belongs to the source, which is
                // either inside and visited there or reported as external.
                if (!context->is_instance()) {
                    pending.add(context);
                    continue;
                }
                OfContext* source = context->get_source();
                if (source && source != this && source != &defaults &&
                    !(source->get_parent() && is_under(source->get_parent(), *this)))
                    on_instance(*context, *source);
            } else if (OfObject* object = item->to_object()) {
                on_object(*object);
            }
        }
    }
}

void OfContext::get_external_dependencies(CoreSet<OfItem*>& references, CoreSet<OfItem*>& sources) const
{
    ExternalWalk walk{*this, get_factory().get_default(), references, sources};
    walk_external([&sources](OfContext&, OfContext& source) { sources.add(&source); },
                  [&walk](OfObject& object) { walk.object(object); });
}

void OfContext::get_external_dependencies(CoreHashTable<OfItem*, CoreSet<OfItem*>>& references,
                                          CoreHashTable<OfItem*, CoreSet<OfItem*>>& sources) const
{
    ExternalTables walk{*this, get_factory().get_default(), references, sources};
    walk_external(
        [&sources](OfContext& instance, OfContext& source) {
            for (OfContext* up = &instance; up; up = up->get_parent()) add_dependent(sources, &source, up);
        },
        [&walk](OfObject& object) { walk.object(object); });
}
