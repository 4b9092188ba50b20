// Making overrides local when an override context stops being one: nested
// override contexts become top-level references that take over the
// overrides of their content, and everything else loses its overridden
// marks. Also the plain refill of the store from a settings entry.

#include "qd_of/of_attr.h"
#include "qd_of/of_attr_state.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_object.h"
#include "qd_of/of_overrides.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/private/of_overrides_tools.h"

namespace {
OfOverrides& store_of(OfContext& context)
{
    return *static_cast<OfOverridesContextEngine&>(context.get_engine()).get_overrides();
}

// A source path that is P or lies below it loses P and the "/" behind it.
bool cut_source_path(CoreString& path, const CoreString& prefix)
{
    if (path == prefix) {
        path = CoreString();
        return true;
    }
    if (!of_overrides::is_source_path_below(path, prefix)) return false;
    path = path.sub_string(prefix.get_length() + 1);
    return true;
}

// Neighbours of one source, met from the front, fold into the later one, so
// the earlier record's values win; a record of an override group ends the walk.
template <class Record>
void merge_neighbours(CoreVector<Record>& stack)
{
    unsigned int i = 0;
    while (i + 1 < stack.get_count()) {
        Record& later = stack[i + 1];
        if (later.is_from_override_group()) break;
        if (stack[i].m_source.m_context_path != later.m_source.m_context_path) {
            ++i;
            continue;
        }
        later.merge(stack[i]);
        stack.remove(i);
    }
}

void collect_overridden(OfObject& object, CoreVector<OfAttr*>& attrs)
{
    const unsigned int count = object.get_attribute_count();
    for (unsigned int i = 0; i < count; ++i)
        if (OfAttr* attr = object.get_attribute(i); attr && attr->is_overriden()) attrs.add(attr);
}

// The attribute takes the value under the override as its revert state.
void give_revert(OfAttr* attr, const AttributeOverrides& overrides)
{
    if (attr && !attr->can_revert() && overrides.m_initial_state)
        attr->update_revert(true, overrides.m_initial_state->create_copy());
}
} // namespace

void OfOverrides::load_from_settings(const ParserEntry* entry)
{
    clear();
    if (m_top_level_reference) _recurse_set_override_tree();
    if (entry) _deserialize(OverrideSource::NO_GROUP, *entry, OfSerialOptions::get_default());
}

void OfOverrides::_make_local_override_groups(CoreString& prefix)
{
    const unsigned int cut = prefix.get_length() + 1;
    for (std::unique_ptr<OverrideGroupInfos>& table : m_override_groups) {
        if (!table) continue;
        CoreVector<CoreString> keys;
        CoreVector<CoreSharedPointer<ObjectOverrides>> records;
        for (auto it = table->begin(); it != table->end(); ++it) {
            keys.add(it.get_key());
            records.add(it.get_value());
        }
        table->remove_all();
        // Every key of these tables lies below the prefix.
        for (unsigned int i = 0; i < keys.get_count(); ++i)
            table->set(keys[i].get_length() > cut ? keys[i].sub_string(cut) : CoreString(), records[i]);
    }
}

void OfOverrides::make_local()
{
    OfContext& context = get_context();
    const CoreString& full_name = context.get_full_name();
    CoreVector<OfContext*> nested;
    get_sub_override_contexts(context, nested);
    for (OfContext* sub : nested) {
        OfOverrides& store = store_of(*sub);
        store.m_override_tree.reset(new OverrideGroupInfos());
        store.m_top_level_reference = true;
        CoreString path = sub->get_full_name().sub_string(full_name.get_length() + 1);
        CoreVector<OfContext*> below;
        get_all_sub_override_contexts(*sub, below);
        for (OfContext* deeper : below) {
            OfOverrides& inner = store_of(*deeper);
            inner.m_override_tree = store.m_override_tree;
            if (!inner.m_override_groups.is_empty()) inner._make_local_override_groups(path);
        }
        if (!store.m_override_groups.is_empty()) store._make_local_override_groups(path);
    }

    CoreVector<OfAttr*> attrs_to_clear;
    CoreVector<OfAttr*> attrs_to_set;
    CoreSet<OfObject*> objects_to_clear;
    CoreSet<OfObject*> objects_to_set;
    for (auto it = m_override_tree->begin(); it != m_override_tree->end(); ++it) {
        const CoreString& key = it.get_key();
        OfObject* object = nullptr;
        get_overridden_object(context, key, object);
        if (nested.is_empty()) {
            if (object) {
                collect_overridden(*object, attrs_to_clear);
                objects_to_clear.add(object);
            }
            continue;
        }
        // The override context below this one that holds the item: the last
        // one met on the way up from the item.
        OfContext* holder = nullptr;
        if (object) {
            OfContext* start = object->get_context();
            if (start && start->is_options(*object)) start = start->get_parent();
            for (OfContext* up = start; up && up != &context; up = up->get_parent())
                if (is_override_context(*up)) holder = up;
            if (!holder) {
                collect_overridden(*object, attrs_to_clear);
                objects_to_clear.add(object);
                continue;
            }
        } else {
            // Gone from the content: the shortest key prefix that names an
            // override context below this one takes it.
            for (unsigned int slash = key.find('/'); slash != CoreString::npos && !holder;
                 slash = key.find('/', slash + 1)) {
                OfContext* candidate = context.context_exists(key.sub_string(0, slash));
                if (candidate && candidate != &context && is_override_context(*candidate)) holder = candidate;
            }
        }
        if (!holder) continue;

        const CoreString prefix = holder->get_full_name().sub_string(full_name.get_length() + 1);
        ObjectOverrides& overrides = *it.get_value();
        for (ObjectOverrideInfos& record : overrides.m_stack) {
            if (cut_source_path(record.m_source.m_context_path, prefix)) {
                if (record.m_source.m_context_path.is_empty() && object) objects_to_set.add(object);
            } else if (record.m_source.m_context_path.is_empty()) {
                // Made in this context, whose groups go with it.
                record.m_source.m_group_index = OverrideSource::NO_GROUP;
            }
        }
        merge_neighbours(overrides.m_stack);
        for (std::unique_ptr<AttributeOverrides>& attribute : overrides.m_attribute_overrides) {
            OfAttr* attr = object ? object->attribute_exists(attribute->m_name) : nullptr;
            for (AttributeOverrideInfos& record : attribute->m_stack) {
                if (cut_source_path(record.m_source.m_context_path, prefix)) {
                    if (!record.m_source.m_context_path.is_empty() || !attr) continue;
                    if (!record.is_from_override_group()) give_revert(attr, *attribute);
                    attrs_to_set.add(attr);
                    objects_to_set.add(object);
                } else if (record.m_source.m_context_path.is_empty() && record.is_from_override_group()) {
                    record.m_source.m_group_index = OverrideSource::NO_GROUP;
                    give_revert(attr, *attribute);
                }
            }
            merge_neighbours(attribute->m_stack);
        }
        store_of(*holder).m_override_tree->set(key.sub_string(prefix.get_length() + 1), it.get_value());
    }
    m_override_tree->remove_all();

    of_overrides::ScopedListeningOff quiet(*this);
    for (OfAttr* attr : attrs_to_clear) attr->set_overriden(false);
    for (OfAttr* attr : attrs_to_set) attr->set_overriden(true);
    for (OfObject* object : objects_to_clear) set_overriden_flag(object, false);
    for (OfObject* object : objects_to_set) set_overriden_flag(object, true);
}
