// Read-only questions about sets of items: pruning a selection, related
// items (instances, sources, inputs, outputs, dependencies), items by path,
// the common context of a selection and the scene's memory estimate.
#include "qd_base/core_log.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_time.h"
#include "qd_of/of_vars.h"
#include "qd_system/sys_lock.h"
#include "qd_system/sys_statistic.h"

namespace {

// Answers questions about items without changing them. select_items does the work behind the
// get_items_* wrappers, which collect into a set, so that an item reached twice appears once, and
// then refill the caller's vector. filter_items cuts a selection down to its outermost contexts
// and the objects outside them, and get_common_context finds the deepest context that the holders
// of a selection share. Lookups by path go through item_exists, and get_statistics walks first the
// contexts and then the objects.
bool is_listed(const OfObject& object) { return !object.is_proto() && !object.is_private() && !object.is_pending(); }

void add_listed(const CoreSet<OfObject*>& objects, CoreSet<OfItem*>& result)
{
    for (OfObject* object : objects)
        if (is_listed(*object)) result.add(object);
}

void add_context_instances(const OfContext& context, const bool& recursive, CoreSet<OfItem*>& result)
{
    for (OfContext* instance : context.get_instances()) {
        // A disabled instance is left out together with the instances made from it, since the
        // descent stops here.
        if (instance->is_disabled()) continue;
        // Adding fails for an instance already in the set, which ends the descent there and keeps
        // shared ones from being walked again.
        if (result.add(instance) && recursive) add_context_instances(*instance, true, result);
    }
}

} // namespace

// ---- Selection pruning ------------------------------------------------------------------------------

void OfObjectFactory::filter_items(const CoreVector<OfItem*>& items, CoreVector<OfContext*>& contexts,
                                   CoreVector<OfObject*>& objects) const
{
    contexts.remove_all();
    objects.remove_all();
    CoreVector<OfObject*> set_aside;
    // No context in this set lies inside another. Each new one is either dropped or first pushes
    // out those below it.
    CoreSet<OfContext*> retained;
    for (OfItem* item : items) {
        if (!item) continue;
        if (OfObject* object = item->to_object()) {
            // Objects wait until all contexts are known, because the context that holds one may
            // come later in the selection.
            set_aside.add(object);
            continue;
        }
        OfContext* context = item->to_context();
        if (!context) continue;
        bool inside = false;
        for (OfContext* kept : retained)
            if (kept == context || context->is_child_of(*kept, false)) inside = true;
        if (inside) continue;
        // With "a/b" and "a/c" retained, the arrival of "a" removes both. They are listed first
        // and removed afterwards, so the set does not change while it is being walked.
        CoreVector<OfContext*> below;
        for (OfContext* kept : retained)
            if (kept->is_child_of(*context, false)) below.add(kept);
        for (OfContext* kept : below) retained.remove(kept);
        retained.add(context);
    }
    for (OfContext* context : retained) contexts.add(context);
    for (OfObject* object : set_aside) {
        bool inside = false;
        for (OfContext* context : retained)
            if (object->is_within(*context, true)) {
                inside = true;
                break;
            }
        if (!inside) objects.add(object);
    }
}

void OfObjectFactory::filter_items(CoreVector<OfItem*>& items) const
{
    // The result goes through local lists because the items are still being read while it is
    // built. Contexts come first afterwards, then objects; a context given twice is merged into
    // one, an object given twice stays twice.
    CoreVector<OfContext*> contexts;
    CoreVector<OfObject*> objects;
    filter_items(items, contexts, objects);
    items.remove_all();
    for (OfContext* context : contexts) items.add(context);
    for (OfObject* object : objects) items.add(object);
}

// ---- Related items -----------------------------------------------------------------------------------

void OfObjectFactory::select_items(const CoreBasicArray<OfItem*>& items, CoreSet<OfItem*>& result,
                                   const SelectType& type, const bool& recursive) const
{
    // The cases add to the result and do not clear it, which lets the dependencies case gather
    // sources and inputs in one working set. Null items are passed over.
    switch (type) {
    case SELECT_TYPE_INSTANCES:
        for (OfItem* item : items) {
            if (!item) continue;
            if (OfObject* object = item->to_object()) {
                CoreVector<OfObject*> instances;
                object->get_all_instances(instances, recursive);
                // Instances of objects are taken as they come, without the is_listed test that
                // sources, inputs and outputs go through.
                for (OfObject* instance : instances) result.add(instance);
            } else if (OfContext* context = item->to_context()) {
                add_context_instances(*context, recursive, result);
            }
        }
        break;
    case SELECT_TYPE_SOURCES:
        for (OfItem* item : items) {
            if (!item) continue;
            if (OfObject* object = item->to_object()) {
                // For a chain x, y, z the plain call gives y and the recursive one y and z. A
                // source that is not listed ends the climb, so when y is private z is not reported
                // either.
                for (OfObject* source = object->get_source(); source; source = source->get_source()) {
                    if (!is_listed(*source)) break;
                    result.add(source);
                    if (!recursive) break;
                }
            } else if (OfContext* context = item->to_context()) {
                // A chain of sources ends; a guard keeps a corrupt one from looping.
                for (OfContext* source = context->get_source(); source; source = source->get_source()) {
                    // A source that an earlier item of a recursive call reached also ends the
                    // climb, as the rest of its chain was followed then.
                    if (!result.add(source) || !recursive) break;
                }
            }
        }
        break;
    case SELECT_TYPE_INPUTS: {
        CoreSet<OfObject*> inputs;
        for (OfItem* item : items) {
            OfObject* object = item ? item->to_object() : nullptr;
            if (!object) continue;
            if (recursive) object->gather_branch(inputs, nullptr);
            else inputs = object->get_referenced_objects();
            // Added after each item and not once at the end, because the non-recursive branch
            // replaces the set with the direct references of the current item.
            add_listed(inputs, result);
        }
        break;
    }
    case SELECT_TYPE_OUTPUTS: {
        CoreSet<OfObject*> outputs;
        for (OfItem* item : items) {
            OfObject* object = item ? item->to_object() : nullptr;
            if (object) object->get_dependency_objects(outputs, recursive);
        }
        // Here one filtering at the end is enough, since the outputs of all items build up in the
        // same set.
        add_listed(outputs, result);
        break;
    }
    case SELECT_TYPE_DEPENDENCIES: {
        // Sources and inputs are both followed to their end, whatever the recursive argument says.
        // A separate set is needed because unlisted objects may be among the given items and have
        // to be sifted out before they reach the result.
        CoreSet<OfItem*> working;
        select_items(items, working, SELECT_TYPE_SOURCES, true);
        select_items(items, working, SELECT_TYPE_INPUTS, true);
        for (OfItem* item : items)
            if (item) working.add(item);
        for (OfItem* item : working) {
            if (const OfObject* object = item->to_object()) {
                // Embedded objects are left out, while the owner they belong to stands for them if
                // it was reached.
                if (!object->is_embedded() && is_listed(*object)) result.add(item);
            } else if (const OfContext* context = item->to_context()) {
                if (!context->is_private() && !context->is_pending()) result.add(item);
            }
        }
        break;
    }
    default: break;
    }
}

namespace {
void replace_with(CoreVector<OfItem*>& result, const CoreSet<OfItem*>& set)
{
    // By the time the old content goes, the set is complete, so nothing more has to be read from
    // the input.
    result.remove_all();
    for (OfItem* item : set) result.add(item);
}
} // namespace

void OfObjectFactory::get_items_instances(const CoreBasicArray<OfItem*>& items, CoreVector<OfItem*>& result,
                                          const bool& recursive) const
{
    CoreSet<OfItem*> set;
    select_items(items, set, SELECT_TYPE_INSTANCES, recursive);
    replace_with(result, set);
}
void OfObjectFactory::get_items_sources(const CoreBasicArray<OfItem*>& items, CoreVector<OfItem*>& result,
                                        const bool& recursive) const
{
    CoreSet<OfItem*> set;
    select_items(items, set, SELECT_TYPE_SOURCES, recursive);
    replace_with(result, set);
}
void OfObjectFactory::get_items_inputs(const CoreBasicArray<OfItem*>& items, CoreVector<OfItem*>& result,
                                       const bool& recursive) const
{
    CoreSet<OfItem*> set;
    select_items(items, set, SELECT_TYPE_INPUTS, recursive);
    replace_with(result, set);
}
void OfObjectFactory::get_items_outputs(const CoreBasicArray<OfItem*>& items, CoreVector<OfItem*>& result,
                                        const bool& recursive) const
{
    CoreSet<OfItem*> set;
    select_items(items, set, SELECT_TYPE_OUTPUTS, recursive);
    replace_with(result, set);
}
void OfObjectFactory::get_items_dependencies(const CoreBasicArray<OfItem*>& items, CoreVector<OfItem*>& result,
                                             const bool& recursive) const
{
    // Unlike the other wrappers, this one also gives back the items asked about, as long as they
    // pass the filter of the dependencies case.
    CoreSet<OfItem*> set;
    select_items(items, set, SELECT_TYPE_DEPENDENCIES, recursive);
    replace_with(result, set);
}

void OfObjectFactory::get_items_names(const CoreBasicArray<OfItem*>& items, CoreVector<CoreString>& names)
{
    // Names are appended and null items skipped, so positions in the two lists need not match.
    for (const OfItem* item : items)
        if (item && (item->to_object() || item->to_context())) names.add(item->get_full_name());
}

// ---- Items and objects by path ------------------------------------------------------------------------

void OfObjectFactory::get_items(const CoreBasicArray<CoreString>& paths, CoreArray<OfItem*>& items)
{
    // One slot per path: items[i] belongs to paths[i] and is null when the path names nothing.
    // Callers can rely on the positions.
    items.set_count(paths.get_count());
    for (unsigned int i = 0; i < paths.get_count(); ++i) items[i] = item_exists(paths[i]);
}

void OfObjectFactory::get_items(const CoreBasicArray<CoreString>& paths, CoreVector<OfItem*>& items)
{
    // This variant appends to what the vector already holds. A path that names nothing still takes
    // a place, as a null.
    for (const CoreString& path : paths) items.add(item_exists(path));
}

void OfObjectFactory::get_all_objects(CoreArray<OfObject*>& result, const CoreBitFieldHelper& filter) const
{
    get_root().get_all_objects(result, filter, false);
}

void OfObjectFactory::get_all_objects(const CoreString& class_name, CoreArray<OfObject*>& result,
                                      const CoreBitFieldHelper& filter) const
{
    get_root().get_all_objects(class_name, result, filter, false);
}

void OfObjectFactory::get_all_objects(const CoreString& class_name, CoreArray<OfObject*>& result, const int& mask,
                                      const bool& mode) const
{
    get_all_objects(class_name, result, CoreBitFieldHelper(mode, mask, 3));
}

void OfObjectFactory::get_all_objects(const CoreBasicArray<CoreString>& paths, CoreSet<OfObject*>& result) const
{
    // An object path gives that object, a context path the objects found in it. Overlapping paths
    // do no harm to the result, because the set keeps one of each.
    for (const CoreString& path : paths) {
        OfItem* item = item_exists(path);
        if (!item) continue;
        if (OfObject* object = item->to_object()) {
            result.add(object);
        } else if (const OfContext* context = item->to_context()) {
            CoreArray<OfObject*> objects;
            context->get_all_objects(objects, OfItem::empty_flags_mask, false);
            for (OfObject* object : objects) result.add(object);
        }
    }
}

// ---- Common context -------------------------------------------------------------------------------------

OfContext& OfObjectFactory::get_common_context(const CoreVector<OfItem*>& items)
{
    // A context counts by its parent and an object by the context around it, so the answer is a
    // place that holds the items. For the context "a" and an object in it, the holders are the
    // root and "a", and the root is returned.
    CoreSet<OfContext*> holders;
    for (OfItem* item : items) {
        if (!item) continue;
        if (OfObject* object = item->to_object()) {
            if (OfContext* context = object->find_context()) holders.add(context);
        } else if (OfContext* context = item->to_context()) {
            if (context->get_parent()) holders.add(context->get_parent());
        }
    }
    // Reached for an empty selection, for one of nulls, and when the root itself is the single
    // item, as it has no parent to add.
    if (holders.is_empty()) return get_root();
    if (holders.get_count() == 1) return *holders[0];
    // Chains from the root down; the deepest level all share wins.
    CoreVector<CoreVector<OfContext*>> chains;
    // Starts at the highest value so that the first chain sets it. It ends as the length of the
    // shortest chain, which keeps the level index below valid for all of them.
    unsigned int depth = 0xFFFFFFFFu;
    for (OfContext* context : holders) {
        CoreVector<OfContext*> chain;
        // Climbing meets the deepest context first; inserting at the front turns the order round,
        // so that equal levels can be compared by index.
        for (OfContext* c = context; c; c = c->get_parent()) chain.insert(c, 0);
        if (chain.get_count() < depth) depth = chain.get_count();
        chains.add(chain);
    }
    OfContext* common = &get_root();
    // For root/a/b/c and root/a/d the depth is 3. Levels 0 and 1 agree on the root and a, level 2
    // has b against d, and a is returned.
    for (unsigned int level = 0; level < depth; ++level) {
        OfContext* candidate = chains[0][level];
        for (const CoreVector<OfContext*>& chain : chains)
            if (chain[level] != candidate) return *common;
        common = candidate;
    }
    // Reached when the shortest chain is the beginning of all the others: root/a and root/a/b give
    // a.
    return *common;
}

OfContext& OfObjectFactory::get_common_context(const CoreVector<OfObject*>& objects)
{
    CoreVector<OfItem*> items;
    for (OfObject* object : objects) items.add(object);
    return get_common_context(items);
}

// ---- Statistics ----------------------------------------------------------------------------------------------

void OfObjectFactory::get_statistics(SysStatistic& statistic) const
{
    unsigned long long estimate = EventObject::get_memory_size();
    estimate += m_classes->get_memory_size();
    // The variables and the time object may be absent, so they are tested before they are asked.
    if (m_vars) estimate += m_vars->get_memory_size();
    if (m_time) estimate += m_time->get_memory_size();
    estimate += m_default->get_memory_size() + m_protos->get_memory_size() + m_external_root->get_memory_size();
    estimate += m_event_contexts.get_memory_size() + m_enums.get_memory_size() + m_event_enums.get_memory_size();
    estimate += m_evaluation_commands.get_memory_size() + m_thread_commands.get_memory_size();
    estimate += m_attr_command_counts.get_memory_size() + m_context_command_counts.get_memory_size();
    estimate += m_enum_waited_by_attr.get_memory_size() + m_attrs_waiting_for_enum.get_memory_size();
    // Each context's own tables (its items, their order, its name index),
    // which the walk of the objects below passes by: a large context's are
    // a few MiB.
    CoreVector<const OfContext*> contexts;
    // The list serves as a stack, so deeply nested contexts do not deepen the call stack.
    contexts.add(m_root.get());
    CoreArray<OfContext*> inner;
    while (!contexts.is_empty()) {
        const OfContext* context = contexts.pop();
        // Capacities are counted and not element counts, because reserved room takes memory as
        // well.
        estimate += sizeof(OfContext) + context->get_name().get_capacity() + context->m_item_index.get_memory_size() +
                    context->m_items.capacity() * sizeof(OfContext::Item) + context->m_order.capacity() * sizeof(uint32_t) +
                    sizeof(SysThreadLockRecursive) + context->m_event_items.get_memory_size() +
                    context->m_instances.get_memory_size();
        // The tables of an instance are counted above, but the contexts inside it are not visited.
        if (context->is_instance()) continue;
        context->get_contexts(inner, OfItem::empty_flags_mask);
        for (const OfContext* sub : inner) contexts.add(sub);
    }
    // The same estimate goes into the total and into the factory's own share. Both are added to,
    // so figures already in the statistic remain.
    statistic.scene.memory.memory_size += estimate;
    statistic.scene.memory.factory += estimate;
    CoreArray<OfObject*> objects;
    get_root().get_all_objects(objects, OfItem::empty_flags_mask, false);
    for (const OfObject* object : objects) object->get_statistics(statistic);
}
