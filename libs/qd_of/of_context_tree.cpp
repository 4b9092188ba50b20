// Removing items from the tree, disabled states and pending placeholders.
#include "qd_base/core_log.h"
#include "qd_of/of_app.h"
#include "qd_of/of_class.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/private/of_context_lock.h"

#include <vector>

namespace {
// A removal that met a running evaluation, replayed by the factory's flush.
struct RemoveItemsData : OfCommandData {
    OfObjectFactory* factory = nullptr;
    CoreVector<CoreString> paths;
};
void replay_remove_items(OfCommandData* data)
{
    RemoveItemsData& removal = static_cast<RemoveItemsData&>(*data);
    OfContext::remove_items(*removal.factory, removal.paths, nullptr);
}

struct DisabledData : OfCommandData {
    OfContext* context = nullptr;
    int bit = 0;
    bool value = false;
};
void replay_disabled(OfCommandData* data)
{
    DisabledData& change = static_cast<DisabledData&>(*data);
    if (change.bit == OfItem::FLAG_DISABLED) change.context->set_disabled(change.value);
    else if (change.bit == OfItem::FLAG_PARENT_DISABLED) change.context->set_parent_disabled(change.value);
    else change.context->set_source_disabled(change.value);
}

// A removal asked of a protected context while an evaluation runs. The
// contexts are kept by path: either may be gone when the queue replays.
struct RemoveInContextData : OfCommandData {
    enum Kind { ONE_CONTEXT, ALL_CONTEXTS, ALL_OBJECTS };
    OfObjectFactory* factory = nullptr;
    Kind kind = ONE_CONTEXT;
    CoreString context;
    CoreString sub_context;
    bool with_default = false;
};
void replay_remove_in_context(OfCommandData* data)
{
    RemoveInContextData& removal = static_cast<RemoveInContextData&>(*data);
    OfContext* context = removal.factory->context_exists(removal.context);
    if (!context) return;
    switch (removal.kind) {
    case RemoveInContextData::ONE_CONTEXT:
        if (OfContext* sub = removal.factory->context_exists(removal.sub_context)) context->remove_context(*sub);
        break;
    case RemoveInContextData::ALL_CONTEXTS: context->remove_all_contexts(removal.with_default); break;
    case RemoveInContextData::ALL_OBJECTS: context->remove_all_objects(); break;
    }
}

// Queues the removal when the context is protected during an evaluation.
bool defer_removal(OfContext& context, const RemoveInContextData::Kind& kind, const OfContext* sub,
                   const bool& with_default)
{
    OfApp& app = context.get_application();
    if (!app.is_evaluating()) return false;
    // A sub-context holding protected objects would be destroyed around them.
    const bool busy = sub && (sub->is_protected() || sub->get_protected_object_count() > 0);
    if (!context.is_protected() && !busy) return false;
    auto data = std::make_unique<RemoveInContextData>();
    data->factory = &context.get_factory();
    data->kind = kind;
    data->context = context.get_full_name();
    if (sub) data->sub_context = sub->get_full_name();
    data->with_default = with_default;
    context.get_factory().add_command(&replay_remove_in_context, data.release());
    app.stop_evaluation(false);
    return true;
}

// The object form knows its object already: no flush that could rename or
// remove it under the caller.
void remove_one_object(OfObjectFactory& factory, OfObject& object, const bool& force)
{
    if (object.is_static() && !force) return;
    CoreVector<OfItem*> doomed;
    doomed.add(&object);
    OfContext::remove_items(factory, doomed, nullptr);
}

// Each doomed source before its doomed instances, the rest in its order: the
// objects are destroyed from the last, so that no instance outlives its
// source (an instance read before its source, in a context of its own or
// earlier in the same one, comes first in the gathered order).
void order_sources_first(const CoreSet<OfObject*>& doomed, CoreVector<OfObject*>& objects)
{
    bool any = false;
    for (const OfObject* object : objects) any = any || (object->get_source() && !object->get_source()->is_proto());
    if (!any) return;
    CoreVector<OfObject*> ordered;
    ordered.reserve(objects.get_count());
    CoreSet<OfObject*> placed;
    CoreVector<OfObject*> chain;
    for (OfObject* object : objects) {
        chain.remove_all();
        // Loops of sources are refused; the bound keeps a walk finite all the same.
        for (OfObject* up = object; up && !up->is_embedded() && doomed.contains(up) && !placed.contains(up) &&
                                    chain.get_count() <= objects.get_count();
             up = up->get_source())
            chain.add(up);
        for (uint32_t i = chain.get_count(); i-- > 0;) {
            placed.add(chain[i]);
            ordered.add(chain[i]);
        }
    }
    objects = ordered;
}

bool is_protected_item(const OfItem& item)
{
    if (const OfObject* object = item.to_object()) return object->is_protected();
    for (const OfContext* context = item.to_context(); context; context = context->get_parent())
        if (context->is_protected()) return true;
    return false;
}
} // namespace

// ---- Gathering and removing ------------------------------------------------------------------

void OfContext::gather_removal(CoreSet<OfContext*>& contexts, CoreSet<OfObject*>& objects) const
{
    if (is_instance()) return;
    OfContextScopedLock lock(*m_lock);
    for (uint32_t slot : m_order) {
        const Item& item = m_items[slot];
        if (item.context) contexts.add(item.context.get());
        if (item.object) objects.add(item.object.get());
    }
    for (OfContext* instance : m_instances) contexts.add(instance);
}

void OfContext::remove_items(OfObjectFactory& factory, const CoreBasicArray<OfItem*>& items, AppProgressBar*)
{
    CoreSet<OfContext*> contexts;
    CoreSet<OfObject*> objects;
    for (OfItem* item : items) {
        if (!item) continue;
        if (OfContext* context = item->to_context()) contexts.add(context);
        else if (OfObject* object = item->to_object()) objects.add(object);
    }
    if (contexts.is_empty() && objects.is_empty()) return;
    for (uint32_t i = 0; i < contexts.get_count(); ++i) contexts[i]->gather_removal(contexts, objects);
    for (uint32_t i = 0; i < objects.get_count(); ++i) {
        for (OfObject* embedded : objects[i]->m_embedded_objects) objects.add(embedded);
        for (OfObject* instance : objects[i]->get_instances()) objects.add(instance);
    }

    // Protected content is never removed under a running evaluation: the
    // removal waits in the queue for the evaluation to stop.
    OfApp& app = factory.get_application();
    if (app.is_evaluating()) {
        bool is_protected = false;
        for (OfContext* context : contexts) is_protected = is_protected || is_protected_item(*context);
        for (OfObject* object : objects) is_protected = is_protected || is_protected_item(*object);
        if (is_protected) {
            std::unique_ptr<RemoveItemsData> data = std::make_unique<RemoveItemsData>();
            data->factory = &factory;
            for (OfItem* item : items)
                if (item) data->paths.add(item->get_full_name());
            factory.add_command(&replay_remove_items, data.release());
            app.stop_evaluation(false);
            return;
        }
    }

    CoreVector<OfContext*> doomed_contexts;
    for (OfContext* context : contexts) {
        if (context->m_parent && contexts.contains(context->m_parent)) continue;
        if (context->m_source && contexts.contains(context->m_source)) continue;
        if (!context->m_parent) continue; // roots stay
        doomed_contexts.add(context);
    }
    // A dying source lets its instances go rather than taking them along:
    // each instance is destroyed in its own context, wherever that is.
    CoreVector<OfObject*> doomed_objects;
    CoreVector<OfObject*> doomed_embedded;
    for (OfObject* object : objects) {
        if (!object->is_embedded()) doomed_objects.add(object);
        else if (!objects.contains(object->get_parent())) doomed_embedded.add(object);  // else goes with its owner
    }
    order_sources_first(objects, doomed_objects);
    app.remove_items_from_selection(contexts.get_items(), objects.get_items());
    // Marks the whole group and repairs the references of survivors at once.
    CoreVector<OfObject*> group = objects.get_items();
    unsigned int group_count = group.get_count();
    OfObject::pre_delete_already_gathered(group.get_data(), group_count);
    // Instances first, so that no object outlives its source.
    for (uint32_t i = doomed_embedded.get_count(); i-- > 0;)
        if (OfObject* owner = doomed_embedded[i]->get_parent()) owner->destroy_embedded_object(*doomed_embedded[i]);
    for (uint32_t i = doomed_objects.get_count(); i-- > 0;) {
        OfObject* object = doomed_objects[i];
        if (OfContext* context = object->get_context()) context->destroy_object(*object);
    }
    for (OfContext* context : doomed_contexts) context->m_parent->destroy_empty_context(*context);
}

void OfContext::remove_items(OfObjectFactory& factory, const CoreBasicArray<CoreString>& paths, AppProgressBar* bar)
{
    CoreVector<OfItem*> items;
    for (const CoreString& path : paths)
        if (OfItem* item = factory.item_exists(path)) items.add(item);
    remove_items(factory, items, bar);
}

void OfContext::destroy_object(OfObject& object)
{
    object.send_event("EVT_ID_OF_OBJECT_DESTROY");
    send_event("EVT_ID_OF_REMOVE_OBJECT", &object, nullptr);
    Item item = detach_item(object);
    if (item.object) discard_object(std::move(item.object));
}

void OfContext::on_remove_embedded_object(OfObject* object) { send_event("EVT_ID_OF_REMOVE_OBJECT", object, nullptr); }

void OfContext::destroy_empty_context(OfContext& context)
{
    // Children first, then the context's instances, then the context itself,
    // walked with a stack of our own: a file can nest contexts deeper than
    // the thread's stack would go.
    struct Step {
        OfContext* holder;
        OfContext* context;
        size_t at;
        bool children_done;
    };
    std::vector<Step> steps{{this, &context, 0, false}};
    while (!steps.empty()) {
        Step& step = steps.back();
        OfContext& current = *step.context;
        if (!step.children_done) {
            // The table is read again after each child: destroying one child
            // can destroy a later sibling too (an instance of something
            // inside the first).
            OfContext* child = nullptr;
            {
                OfContextScopedLock lock(*current.m_lock);
                if (step.at > current.m_order.size()) step.at = 0;  // compacted meanwhile
                for (; step.at < current.m_order.size() && !child; ++step.at)
                    child = current.m_items[current.m_order[step.at]].context.get();
            }
            if (child) {
                step.at = step.at > 0 ? step.at - 1 : 0;
                steps.push_back({&current, child, 0, false});
                continue;
            }
            step.children_done = true;
        }
        if (!current.m_instances.is_empty()) {
            OfContext* instance = current.m_instances[0];
            if (instance->m_parent) {
                steps.push_back({instance->m_parent, instance, 0, false});
                continue;
            }
        }
        if (current.m_options) {
            current.m_options->send_event("EVT_ID_OF_OBJECT_DESTROY");
            current.send_event("EVT_ID_OF_REMOVE_OBJECT", current.m_options.get(), nullptr);
            discard_object(std::move(current.m_options));
        }
        OfContext* holder = step.holder;
        steps.pop_back();
        holder->send_event("EVT_ID_OF_REMOVE_CONTEXT", &current, nullptr);
        Item item = holder->detach_item(current);
        item.context.reset();
    }
}

// ---- Removal operations ------------------------------------------------------------------------

void OfContext::remove_context(OfContext& context)
{
    if (defer_removal(*this, RemoveInContextData::ONE_CONTEXT, &context, false)) return;
    get_factory().flush();
    context.set_state(2);
    if (!context.is_instance()) context.clear();
    OfContext* holder = context.m_parent;
    if (holder) holder->destroy_empty_context(context);
}

void OfContext::remove_context(const CoreString& name)
{
    OfItem* item = find_item(name);
    OfContext* context = item ? item->to_context() : nullptr;
    if (!context) {
        CORE_LOG_WARNING("OfContext.remove_context: Context '" << name << "' not found.\n");
        return;
    }
    remove_context(*context);
}

void OfContext::remove_context(const unsigned int& index)
{
    if (OfContext* context = get_context(index, OfItem::empty_flags_mask)) remove_context(*context);
}

void OfContext::remove_all_contexts() { remove_all_contexts(is_root()); }

void OfContext::remove_all_contexts(const bool& with_default)
{
    if (defer_removal(*this, RemoveInContextData::ALL_CONTEXTS, nullptr, with_default)) return;
    get_factory().flush();
    OfContext& table = source();
    table.send_event("EVT_ID_OF_REMOVE_ALL_CONTEXTS");
    CoreVector<OfItem*> doomed;
    {
        OfContextScopedLock lock(*table.m_lock);
        const OfContext* defaults = &get_factory().get_default();
        for (uint32_t slot : table.m_order) {
            OfContext* context = table.m_items[slot].context.get();
            if (context && (with_default || context != defaults)) doomed.add(context);
        }
    }
    remove_items(get_factory(), doomed, nullptr);
}

void OfContext::remove_all_objects()
{
    if (defer_removal(*this, RemoveInContextData::ALL_OBJECTS, nullptr, false)) return;
    get_factory().flush();
    OfContext& table = source();
    CoreVector<OfItem*> doomed;
    {
        // One snapshot: a removal that is deferred cannot keep a loop going.
        OfContextScopedLock lock(*table.m_lock);
        for (uint32_t slot : table.m_order)
            if (OfObject* object = table.m_items[slot].object.get()) doomed.add(object);
    }
    remove_items(get_factory(), doomed, nullptr);
}

void OfContext::remove_object(OfObject& object, const bool& force)
{
    if (object.get_context() != &source()) {
        CORE_LOG_WARNING("OfContext.remove_object: Object '" << object.get_full_name() << "' is not inside context '"
                                                             << get_full_name() << "'.\n");
        return;
    }
    remove_one_object(get_factory(), object, force);
}

void OfContext::remove_object(const CoreString& name, const bool& force)
{
    // A queued rename may be what gives the name its object.
    get_factory().flush();
    OfItem* item = find_item(name);
    if (OfObject* object = item ? item->to_object() : nullptr) remove_one_object(get_factory(), *object, force);
}

void OfContext::clear()
{
    CoreVector<OfItem*> items;
    {
        OfContextScopedLock lock(*m_lock);
        for (uint32_t slot : m_order)
            if (OfItem* item = m_items[slot].get()) items.add(item);
    }
    source().send_event("EVT_ID_OF_REMOVE_ALL_CONTEXTS");
    remove_items(get_factory(), items, nullptr);
}

// ---- Disabled states ----------------------------------------------------------------------------

void OfContext::change_disabled_bit(const int& bit, const bool& value, CoreSet<OfAttr*>& attrs,
                                    CoreVector<int>& values)
{
    OfApp& app = get_application();
    if (is_protected() && app.is_evaluating()) {
        std::unique_ptr<DisabledData> data = std::make_unique<DisabledData>();
        data->context = this;
        data->bit = bit;
        data->value = value;
        get_factory().add_command(&replay_disabled, data.release());
        app.stop_evaluation(false);
        return;
    }
    get_factory().flush();
    if (((get_flags() & bit) != 0) == value) return;
    // A context whose engine is unknown cannot be brought back.
    if (!value && get_engine().is_kindof(OfUnknownContextEngine::class_info())) return;
    const bool was = is_disabled();
    value ? activate_instance_flag(bit) : desactivate_instance_flag(bit);
    forward_disable_state(was, is_disabled(), attrs, values);
}

void OfContext::change_disabled_bit(const int& bit, const bool& value)
{
    // One notification for the whole change, however far it spread.
    CoreSet<OfAttr*> attrs;
    CoreVector<int> values;
    change_disabled_bit(bit, value, attrs, values);
    notify_disable_attrs(get_factory(), attrs, values);
}

void OfContext::forward_disable_state(const bool&, const bool& state, CoreSet<OfAttr*>& attrs,
                                      CoreVector<int>& values)
{
    const OfContext& table = source();
    // Instances of what lies in this tree follow their sources instead.
    auto inside = [&table](const OfContext* context) {
        return context && (context == &table || context->is_child_of(table, false));
    };
    CoreVector<OfContext*> contexts;
    CoreVector<OfObject*> objects;
    {
        OfContextScopedLock lock(*table.m_lock);
        for (uint32_t slot : table.m_order) {
            const Item& item = table.m_items[slot];
            if (item.context) {
                OfContext* child = item.context.get();
                if (child->get_name() == get_default_context_name()) continue;
                if (child->m_source && inside(child->m_source->m_parent)) continue;
                contexts.add(child);
            } else if (item.object) {
                OfObject* object = item.object.get();
                const OfObject* origin = object->is_instance() ? object->get_source() : nullptr;
                if (origin && inside(origin->get_context())) continue;
                objects.add(object);
            }
        }
    }
    for (OfContext* child : contexts) child->change_disabled_bit(FLAG_PARENT_DISABLED, state, attrs, values);
    for (OfObject* object : objects) object->_set_parent_disabled(state, attrs, values);
    for (OfContext* instance : m_instances) instance->change_disabled_bit(FLAG_SOURCE_DISABLED, state, attrs, values);
}

void OfContext::set_disabled(const bool& value) { change_disabled_bit(FLAG_DISABLED, value); }
void OfContext::set_parent_disabled(const bool& value) { change_disabled_bit(FLAG_PARENT_DISABLED, value); }
void OfContext::set_source_disabled(const bool& value) { change_disabled_bit(FLAG_SOURCE_DISABLED, value); }
void OfContext::_set_disabled(const bool& disabled, CoreSet<OfAttr*>& attrs, CoreVector<int>& values)
{
    change_disabled_bit(FLAG_DISABLED, disabled, attrs, values);
}
void OfContext::_set_parent_disabled(const bool& disabled, CoreSet<OfAttr*>& attrs, CoreVector<int>& values)
{
    change_disabled_bit(FLAG_PARENT_DISABLED, disabled, attrs, values);
}
void OfContext::_set_source_disabled(const bool& disabled, CoreSet<OfAttr*>& attrs, CoreVector<int>& values)
{
    change_disabled_bit(FLAG_SOURCE_DISABLED, disabled, attrs, values);
}

// ---- Pending placeholders ------------------------------------------------------------------------

OfContext* OfContext::add_pending_context(const CoreString& name)
{
    OfContext* context = add_context(name, nullptr);
    if (context) context->activate_flag(FLAG_PENDING | FLAG_STATIC);
    return context;
}

OfContext* OfContext::add_pending_context2(const CoreString& path)
{
    OfContext& root = get_factory().get_root();
    const CoreString root_prefix = root.get_name() + "/";
    const CoreString absolute = path.begins_with(root_prefix) ? path : get_full_name() + "/" + path;
    CoreVector<CoreString> parts = absolute.split("/", false);
    if (parts.get_count() < 2 || !absolute.begins_with(root_prefix)) {
        CORE_LOG_WARNING("Failed to created pending context: '" << path << "'.\n");
        return nullptr;
    }
    OfContext* context = &root;
    for (unsigned int i = 1; i < parts.get_count() && context; ++i) {
        OfContext* next = context->context_exists(parts[i]);
        if (!next) {
            next = context->add_context(parts[i], nullptr);
            if (next) next->activate_flag(FLAG_PENDING | FLAG_STATIC);
        }
        context = next;
    }
    return context;
}

OfObject* OfContext::add_pending_object(const CoreString& path, const CoreString& class_name)
{
    OfContext& root = get_factory().get_root();
    const CoreString root_prefix = root.get_name() + "/";
    // A full path starts at the root, whichever context is asked.
    if (path.begins_with(root_prefix))
        return root.add_pending_object(path.sub_string(root_prefix.get_length()), class_name);
    const unsigned int slash = path.find("/");
    if (slash != CoreBasicString::npos) {
        const CoreString first = path.sub_string(0, slash);
        if (first.is_empty()) return add_pending_object(path.sub_string(slash + 1), class_name);
        OfContext* context = context_exists(first);
        if (!context) context = add_pending_context(first);
        return context ? context->add_pending_object(path.sub_string(slash + 1), class_name) : nullptr;
    }
    if (path.is_empty() || path.find(".") != CoreBasicString::npos) return nullptr; // embedded placeholders come with the objects' embedding
    OfObject* object = add_object(path, class_name, 0, 0);
    if (object) object->activate_flag(FLAG_PENDING | FLAG_STATIC);
    return object;
}
