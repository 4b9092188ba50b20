// Override groups (reusable sets of overrides read with their own group
// index), moving the top-level edits into a new group, marking records
// stored and sharing one tree below a top override context.
#include "qd_of/of_attr.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_object.h"
#include "qd_of/of_overrides.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/private/of_overrides_tools.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_value.h"

using namespace of_overrides;

namespace {

// Takes the group records of one path out of a stack, from its last record
// back to the record made directly; true when that record stops the walk.
template <class Stack>
bool take_out_group_records(Stack& stack, const CoreString& path, bool& removed)
{
    removed = false;
    uint32_t first = 0, last = 0;
    bool found = false;
    for (uint32_t i = 0; i < stack.get_count(); ++i) {
        if (stack[i].m_source.m_context_path != path) continue;
        if (!found) first = i;
        found = true;
        last = i;
    }
    if (!found) return false;
    for (uint32_t i = last + 1; i-- > first;) {
        if (!stack[i].is_from_override_group()) return true;
        stack[i].release();
        stack.remove(i);
        removed = true;
    }
    return false;
}

// Gives the group index to the leading top-level records made directly.
template <class Stack>
bool convert_to_group(Stack& stack, const uint32_t& group)
{
    bool changed = false;
    for (uint32_t i = 0; i < stack.get_count() && stack[i].is_top_level_override(); ++i) {
        if (stack[i].is_from_override_group()) break;
        stack[i].m_source.m_group_index = group;
        changed = true;
    }
    return changed;
}

} // namespace

void OfOverrides::set_override_groups(const CoreBasicArray<CoreString>& texts)
{
    // No group before and none now: nothing changes, nothing to reload.
    bool any_text = false;
    for (const CoreString& text : texts) any_text = any_text || !text.is_empty();
    if (m_override_groups.is_empty() && !any_text) return;
    OfContext& top = *get_top_override_context();
    CoreString path;
    get_context_path(top, get_context(), path);
    CoreVector<OfAttr*> attrs_to_clear;
    CoreVector<OfObject*> objects_to_clear;
    for (const std::unique_ptr<OverrideGroupInfos>& table : m_override_groups) {
        for (auto it = table->begin(); it != table->end(); ++it) {
            ObjectOverrides& overrides = *it->get_value();
            OfObject* object = nullptr;
            get_overridden_object(top, it->get_key(), object);
            bool removed = false;
            bool keeps = take_out_group_records(overrides.m_stack, path, removed);
            if (removed) overrides.set_dirty();
            for (const std::unique_ptr<AttributeOverrides>& attr : overrides.m_attribute_overrides) {
                const bool stopped = take_out_group_records(attr->m_stack, path, removed);
                if (removed) attr->set_dirty();
                if (stopped) keeps = true;
                // An attribute that still shows a top-level edit keeps its mark.
                else if (removed && object && !attr->has_top_level_override())
                    if (OfAttr* live = object->attribute_exists(attr->m_name)) attrs_to_clear.add(live);
            }
            if (object && !keeps && !overrides.has_top_level_override()) objects_to_clear.add(object);
        }
    }
    m_override_groups.remove_all();
    {
        ScopedListeningOff listening(*this);
        set_overriden_flag(attrs_to_clear, false, false);
        set_overriden_flag(objects_to_clear, false);
    }
    for (const CoreString& text : texts) _add_override_group(text);
    if (OfOverridesContextEngine* engine = get_top_override_engine())
        engine_update_content(*engine, OfSerialOptions::get_default());
}

void OfOverrides::_add_override_group(const CoreString& text)
{
    if (text.is_empty()) return;
    ParserGroup group("GROUP");
    group.set_text(text, default_parser_serial_version, nullptr);
    if (group.get_entry_count() == 0) return;
    const uint32_t index = m_override_groups.get_count();
    m_override_groups.add(std::make_unique<OverrideGroupInfos>());
    _deserialize(index, *group.get_entry(0), OfSerialOptions::get_default());
}

void OfOverrides::extract_set(OfObject& group_object)
{
    if (!group_object.is_kindof(CoreString("OverrideGroup"))) return;
    CoreString text;
    if (std::unique_ptr<ParserEntry> entry{serialize(OfSerialOptions::get_default())}) entry->get_text(text, true, 1);
    if (OfAttr* overrides_attr = group_object.attribute_exists("overrides")) overrides_attr->set_string(text);
    const uint32_t group = m_override_groups.get_count();
    m_override_groups.add(std::make_unique<OverrideGroupInfos>());
    OverrideGroupInfos& table = *m_override_groups[group];
    const OfContext& top = *get_top_override_context();
    for (auto it = m_override_tree->begin(); it != m_override_tree->end(); ++it) {
        OfObject* object = nullptr;
        if (!get_overridden_object(top, it->get_key(), object)) continue;
        ObjectOverrides& overrides = *it->get_value();
        if (convert_to_group(overrides.m_stack, group)) table.set(it->get_key(), it->get_value());
        for (const std::unique_ptr<AttributeOverrides>& attr : overrides.m_attribute_overrides) {
            OfAttr* live = object->attribute_exists(attr->m_name);
            if (!live || !convert_to_group(attr->m_stack, group)) continue;
            table.set(it->get_key(), it->get_value());
            // The value no longer belongs to an edit made directly.
            live->release_revert();
            live->dirty_revert(true);
        }
    }
}

void OfOverrides::store_overrides()
{
    if (m_override_tree->is_empty()) return;
    CoreString prefix;
    get_context_path(*get_top_override_context(), get_context(), prefix);
    if (!prefix.is_empty()) prefix += "/";
    const CoreString own_options = prefix + OfContext::get_options_object_name();
    for (auto it = m_override_tree->begin(); it != m_override_tree->end(); ++it) {
        const CoreString& key = it->get_key();
        if (!key.begins_with(prefix) || key == own_options) continue;
        ObjectOverrides& overrides = *it->get_value();
        overrides.store();
        for (const std::unique_ptr<AttributeOverrides>& attr : overrides.m_attribute_overrides) attr->store();
    }
}

void OfOverrides::_recurse_set_override_tree()
{
    CoreVector<OfContext*> queue;
    get_sub_override_contexts(get_context(), queue);
    for (unsigned int i = 0; i < queue.get_count(); ++i) {
        OfContext* context = queue[i];
        if (OfOverrides* nested = engine_overrides(static_cast<OfOverridesContextEngine&>(context->get_engine()))) {
            nested->m_top_level_reference = false;
            if (nested->m_override_tree != m_override_tree) nested->m_override_tree = m_override_tree;
        }
        get_sub_override_contexts(*context, queue);
    }
}

// The top override engine is looked up at every use, so neither this context
// nor any override context below it caches one: there is nothing to clear,
// and walking the tree below at every context event made long chains of
// references load in quadratic time.
void OfOverrides::clear_top_context_cache() {}
