// Removing overrides (records out, live items left as they are apart from
// their overridden marks) and reverting them (the top context's own records
// out, then a content update brings the items back), detaching empty object
// records and dropping creation records of custom attributes and CAMs.
#include "qd_of/of_attr.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_object.h"
#include "qd_of/of_overrides.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/private/of_overrides_tools.h"

using namespace of_overrides;

namespace {

// Takes out, from last to first, the records of [first, last] that come
// from an override group when groups is set, else those made directly.
template <class Stack>
bool take_out(Stack& stack, const uint32_t& first, const uint32_t& last, const bool& groups)
{
    // Stays false when the range holds only records of the other sort. The callers then neither
    // mark the owner dirty nor treat its stack as changed.
    bool removed = false;
    // Going down keeps the indices still to be visited valid after a removal. With first 1 and
    // last 3 the loop visits 3, 2, 1; with first 0 the test fails at i == 0, so the unsigned index
    // is not used after it wraps.
    for (uint32_t i = last + 1; i-- > first;) {
        if (stack[i].is_from_override_group() != groups) continue;
        stack[i].release();
        stack.remove(i);
        removed = true;
    }
    return removed;
}

// The length of the top-level run of a stack: records of the top override
// context made directly, or of its groups too.
template <class Stack>
uint32_t top_level_run(const Stack& stack, const bool& include_groups)
{
    // The run starts at index 0 and ends at the first record that does not qualify, even if later
    // ones would. For a stack of top-level records made directly, by a group, and directly, the
    // result is 1 without groups and 3 with them.
    uint32_t count = 0;
    while (count < stack.get_count() && stack[count].is_top_level_override() &&
           (include_groups || !stack[count].is_from_override_group()))
        ++count;
    return count;
}

// Empties the top-level run at the front of a stack and tells whether there was one. Records
// behind the run keep their order and move to the front, so what they hold becomes the strongest
// remaining claim in the stack's own order.
template <class Stack>
bool revert_run(Stack& stack, const bool& include_groups)
{
    const uint32_t run = top_level_run(stack, include_groups);
    for (uint32_t i = run; i-- > 0;) {
        stack[i].release();
        stack.remove(i);
    }
    return run > 0;
}

// A null list means no filter, so every name passes; an empty list lets none through.
bool contains_name(const CoreBasicArray<CoreString>* names, const CoreString& name)
{
    return !names || names->find(name) != CoreBasicArray<CoreString>::npos;
}

// Drops every record with the name, duplicates included. Walking down stays right even if the
// removal fills the gap with the last item, since that item has already been checked.
template <class Records>
void drop_named(Records& records, const CoreString& name)
{
    for (uint32_t i = records.get_count(); i-- > 0;)
        if (records[i].m_name == name) records.remove_fast(i);
}

// Drops the creation records of one custom attribute (or CAM) from the
// top-level run of an object record.
void drop_creation_records(ObjectOverrides& overrides, const CoreString& name, const bool& include_groups,
                           const bool& cams)
{
    const uint32_t run = top_level_run(overrides.m_stack, include_groups);
    if (run == 0) return;
    // A non-empty run is enough to mark the record dirty, whether or not the name turns up in it.
    overrides.set_dirty();
    for (uint32_t i = run; i-- > 0;) {
        ObjectOverrideInfos& record = overrides.m_stack[i];
        if (cams) drop_named(record.m_cams, name);
        else drop_named(record.m_custom_attributes, name);
        // A record goes only when nothing else is left in it. One that also holds a reason,
        // another custom attribute or a CAM stays with the rest of its content.
        if (record.m_reasons == 0 && record.m_custom_attributes.is_empty() && record.m_cams.is_empty()) {
            record.release();
            overrides.m_stack.remove(i);
        }
    }
}

} // namespace

// ---- One object record -----------------------------------------------------------------------------

void OfOverrides::remove_from_object_record(RemoveOverridesProcess& pass, ObjectOverrides& overrides,
                                            const CoreString& key, OfObject* object, const uint32_t& kinds,
                                            const CoreString& source_path, const uint32_t& search_mode,
                                            const OverrideState& state, const CoreBasicArray<CoreString>* names,
                                            const bool& whole_object)
{
    // The search mode does two jobs: find_stack_range() uses it to bound the range, and this bit
    // tells take_out() which sort of record to take from inside that range.
    const bool groups = (search_mode & SEARCH_GROUPS) != 0;
    // Shared by the object stack and all attribute stacks, so the values count only right after a
    // find_stack_range() that returned true.
    uint32_t first = 0, last = 0;
    // Attribute removals pass false here, which leaves the object's own stack alone whatever the
    // state asks for.
    if (whole_object) {
        // With OVERRIDE_STATE_ALL both sorts qualify; otherwise the object record must be
        // partially applied for APPLIED and must not be for STORED.
        const bool selected = state == OVERRIDE_STATE_ALL ||
                              (state == OVERRIDE_STATE_APPLIED && overrides.is_partially_applied()) ||
                              (state == OVERRIDE_STATE_STORED && !overrides.is_partially_applied());
        if (selected && overrides.find_stack_range(source_path, search_mode, first, last) &&
            take_out(overrides.m_stack, first, last, groups))
            overrides.set_dirty();
    }
    for (uint32_t i = 0; i < overrides.m_attribute_overrides.get_count();) {
        AttributeOverrides& attr = *overrides.m_attribute_overrides[i];
        // The order of the tests matters: take_out() changes the stack, so it must run last, once
        // every filter has passed and the range is known. The kinds mask is looked at only for the
        // APPLIED state; with STORED or ALL an attribute of any kind qualifies.
        if (!contains_name(names, attr.m_name) ||
            (state == OVERRIDE_STATE_APPLIED && !attr.is_partially_applied()) ||
            (state == OVERRIDE_STATE_STORED && attr.is_partially_applied()) ||
            (state == OVERRIDE_STATE_APPLIED && !(attr.m_override_kind & kinds)) ||
            !attr.find_stack_range(source_path, search_mode, first, last) ||
            !take_out(attr.m_stack, first, last, groups)) {
            ++i;
            continue;
        }
        attr.set_dirty();
        // The object is null unless the caller looked it up, and then no mark is cleared for this
        // record.
        OfAttr* live = object ? object->attribute_exists(attr.m_name) : nullptr;
        if (attr.m_stack.is_empty()) {
            // The live attribute is only noted here; its mark is cleared in
            // RemoveOverridesProcess::run(), after the walk. The index is not advanced below,
            // because the next attribute record moves into this slot.
            if (live) pass.m_attrs_to_clear.add(live);
            // Deleting the record also takes it out of every referenced-object list.
            overrides.m_attribute_overrides.remove(i);
            continue;
        }
        if (live && !overrides.has_top_level_attribute_override()) pass.m_attrs_to_clear.add(live);
        ++i;
    }
    // An object record with nothing left is queued for detaching, not removed, because the callers
    // may still be walking the tree. A record that was already empty before this call is queued
    // too.
    if (overrides.m_stack.is_empty() && overrides.m_attribute_overrides.is_empty()) {
        pass.m_keys_to_detach.add(key);
        if (object) pass.m_objects_to_clear.add(object);
    } else if (object && !overrides.has_top_level_override()) {
        // Records are left, but none from the top level, so the object loses its mark while its
        // record stays in the tree.
        pass.m_objects_to_clear.add(object);
    }
}

// ---- Removing ------------------------------------------------------------------------------------------

void OfOverrides::remove_overrides(const uint32_t& kinds, const CoreString& source_path, const uint32_t& search_mode,
                                   const OverrideState& state)
{
    // The list can stay empty because the true that follows it selects every key before the list
    // is looked at.
    CoreVector<CoreString> none;
    _remove_overrides(get_top_override_context(), kinds, none, true, source_path, search_mode, state, false);
}

void OfOverrides::remove_overrides(const uint32_t& kinds, const CoreBasicArray<CoreString>& paths,
                                   const CoreString& source_path, const uint32_t& search_mode,
                                   const OverrideState& state, const bool& exclude)
{
    // No paths means no work here; removing from every object takes the overload without paths.
    if (paths.is_empty()) return;
    OfContext* top = get_top_override_context();
    CoreVector<CoreString> keys;
    // A true result selects the whole tree, in which case neither the keys nor the exclude flag
    // are consulted.
    const bool all = _from_path_to_keys(*top, paths, keys);
    _remove_overrides(top, kinds, keys, all, source_path, search_mode, state, exclude);
}

void OfOverrides::remove_overrides(const uint32_t& kinds, const CoreString& path, const CoreString& source_path,
                                   const uint32_t& search_mode, const OverrideState& state, const bool& exclude)
{
    CoreVector<CoreString> paths;
    paths.add(path);
    remove_overrides(kinds, paths, source_path, search_mode, state, exclude);
}

void OfOverrides::_remove_overrides(OfContext* top_context, const uint32_t& kinds,
                                    const CoreBasicArray<CoreString>& keys, const bool& all,
                                    const CoreString& source_path, const uint32_t& search_mode,
                                    const OverrideState& state, const bool& exclude)
{
    if (!top_context) return;
    // Live objects are looked up only when applied overrides of the top context itself are
    // removed. For any other state or source the object stays null and the live marks are left as
    // they are.
    const bool resolve = state == OVERRIDE_STATE_APPLIED && source_path.is_empty();
    RemoveOverridesProcess pass(&top_context->get_factory(), top_context);
    // The pass detaches at its end, so the tree does not change under the walk.
    CoreSharedPointer<OverrideGroupInfos> tree = m_override_tree;
    for (auto it = tree->begin(); it != tree->end(); ++it) {
        const CoreString& key = it->get_key();
        if (!all && !_is_override_to_consider(key, keys, exclude)) continue;
        OfObject* object = nullptr;
        if (resolve) get_overridden_object(*top_context, key, object);
        // This reference keeps the record alive for the whole call, whatever happens to the tree
        // entry.
        CoreSharedPointer<ObjectOverrides> overrides = it->get_value();
        remove_from_object_record(pass, *overrides, key, object, kinds, source_path, search_mode, state, nullptr,
                                  true);
    }
    // Must come after the walk: this is where the queued keys leave the tree and the marks are
    // cleared.
    pass.run(*this);
}

void OfOverrides::remove_attribute_overrides(const uint32_t& kinds, const CoreBasicArray<CoreString>& attr_paths,
                                             const CoreString& source_path, const uint32_t& search_mode,
                                             const OverrideState& state)
{
    // Sorts the paths in two groups first. Those with a dot are gathered by object key, so each
    // object is handled once with all its names; those without a dot are plain attribute names and
    // apply to every object in the tree.
    OfContext* top = get_top_override_context();
    CoreVector<CoreString> bare_names;
    CoreVector<CoreString> keys;  // in the order they first appear
    CoreHashTable<CoreString, CoreVector<CoreString>> names_by_key;
    for (const CoreString& path : attr_paths) {
        if (path.is_empty()) continue;
        // The last dot separates object and attribute: "top/a.b.size" gives the object path
        // "top/a.b" and the name "size".
        const unsigned int dot = path.rev_find('.');
        if (dot == CoreString::npos) {
            bare_names.add_unique(path);
            continue;
        }
        CoreString key;
        // Paths outside the top override context, or naming it, select nothing.
        if (_from_path_to_key(*top, path.sub_string(0, dot), key) || key.is_empty()) continue;
        // This test must come before the next line, which creates the table entry; the other way
        // round the key would never be added to the list.
        if (!names_by_key.contains(key)) keys.add(key);
        names_by_key[key].add_unique(path.sub_string(dot + 1));
    }
    const bool resolve = state == OVERRIDE_STATE_APPLIED && source_path.is_empty();
    RemoveOverridesProcess pass(&top->get_factory(), top);
    CoreSharedPointer<OverrideGroupInfos> tree = m_override_tree;
    for (const CoreString& key : keys) {
        CoreSharedPointer<ObjectOverrides>* found = tree->find(key);
        // A path to an object without an override record is passed over without notice.
        if (!found) continue;
        OfObject* object = nullptr;
        if (resolve) get_overridden_object(*top, key, object);
        CoreSharedPointer<ObjectOverrides> overrides = *found;
        // The names limit the work to these attributes. The object's own stack is not touched, but
        // the record is still queued for detaching if it ends up with nothing in it.
        remove_from_object_record(pass, *overrides, key, object, kinds, source_path, search_mode, state,
                                  names_by_key.find(key), false);
    }
    // Records emptied by the loop above are still in the tree here, since both loops share one
    // pass that detaches at the end. They have nothing more to give up and are just queued again.
    if (!bare_names.is_empty()) {
        for (auto it = tree->begin(); it != tree->end(); ++it) {
            OfObject* object = nullptr;
            if (resolve) get_overridden_object(*top, it->get_key(), object);
            CoreSharedPointer<ObjectOverrides> overrides = it->get_value();
            remove_from_object_record(pass, *overrides, it->get_key(), object, kinds, source_path, search_mode,
                                      state, &bare_names, false);
        }
    }
    pass.run(*this);
}

void OfOverrides::remove_attribute_overrides(const uint32_t& kinds, const CoreString& object_path,
                                             const CoreBasicArray<CoreString>& attr_names,
                                             const CoreString& source_path, const uint32_t& search_mode,
                                             const OverrideState& state)
{
    OfContext* top = get_top_override_context();
    CoreString key;
    // The path has to lead to an object key; one that selects the whole context or nothing must
    // not widen the removal.
    if (_from_path_to_key(*top, object_path, key) || key.is_empty()) return;
    _remove_attribute_overrides(top, kinds, key, attr_names, source_path, search_mode, state);
}

void OfOverrides::remove_attribute_overrides(const uint32_t& kinds, const CoreString& object_path,
                                             const CoreString& attr_name, const CoreString& source_path,
                                             const uint32_t& search_mode, const OverrideState& state)
{
    CoreVector<CoreString> names;
    names.add(attr_name);
    remove_attribute_overrides(kinds, object_path, names, source_path, search_mode, state);
}

void OfOverrides::_remove_attribute_overrides(OfContext* top_context, const uint32_t& kinds, const CoreString& key,
                                              const CoreBasicArray<CoreString>& attr_names,
                                              const CoreString& source_path, const uint32_t& search_mode,
                                              const OverrideState& state)
{
    if (!top_context) return;
    RemoveOverridesProcess pass(&top_context->get_factory(), top_context);
    // The key is exact, so a single lookup replaces the walk over the tree. When it fails, the
    // pass below has nothing queued and does nothing.
    if (CoreSharedPointer<ObjectOverrides>* found = m_override_tree->find(key)) {
        OfObject* object = nullptr;
        if (state == OVERRIDE_STATE_APPLIED && source_path.is_empty())
            get_overridden_object(*top_context, key, object);
        CoreSharedPointer<ObjectOverrides> overrides = *found;
        remove_from_object_record(pass, *overrides, key, object, kinds, source_path, search_mode, state, &attr_names,
                                  false);
    }
    pass.run(*this);
}

// ---- Detaching -------------------------------------------------------------------------------------------

namespace {
// The group tables of a store behind a deleted one moved down one index:
// the records that store's groups contributed follow their tables.
template <class Stack>
void renumber_stack(Stack& stack, const CoreString& path, const uint32_t& removed)
{
    // With table 1 deleted, group 0 stays as it is, 2 becomes 1 and 3 becomes 2. NO_GROUP has to
    // be tested first, or the decrement could turn the marker of a direct record into a group
    // index. Records from other contexts count in their own lists and are skipped.
    for (auto& record : stack) {
        uint32_t& group = record.m_source.m_group_index;
        if (group != OverrideSource::NO_GROUP && group > removed && record.m_source.m_context_path == path) --group;
    }
}

// Both the object stacks and the attribute stacks carry group indices, so both have to be moved,
// or a record would point at its neighbour's group.
void renumber_groups_after(OverrideGroupInfos& tree, const OfOverrides& store, const uint32_t& removed)
{
    // Records name their source context by its path from the top override context, so the store's
    // own path has to be worked out in the same form before comparing.
    const OfContext* top = store.get_top_override_context();
    CoreString path;
    if (top) OfOverrides::get_context_path(*top, store.get_context(), path);
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        ObjectOverrides& record = *it->get_value();
        renumber_stack(record.m_stack, path, removed);
        for (const std::unique_ptr<AttributeOverrides>& attr : record.m_attribute_overrides)
            renumber_stack(attr->m_stack, path, removed);
    }
}
} // namespace

// Takes the keys out of this store's tree, then goes through the group tables of this context and
// its sub override contexts. Those tables list object records too, and entries with nothing left
// in them must go as well.
void OfOverrides::_detach_overrides(const CoreBasicArray<CoreString>& keys)
{
    for (const CoreString& key : keys) m_override_tree->remove(key);
    CoreVector<OfContext*> contexts;
    // The sub contexts alone are gathered by this call, so the context itself is added after it.
    get_all_sub_override_contexts(get_context(), contexts);
    contexts.add(&get_context());
    for (OfContext* context : contexts) {
        OfOverrides* overrides = engine_overrides(static_cast<OfOverridesContextEngine&>(context->get_engine()));
        if (!overrides) continue;
        CoreVector<std::unique_ptr<OverrideGroupInfos>>& tables = overrides->m_override_groups;
        // The index advances only when a table stays; after a deletion the next table has moved
        // into the same slot.
        for (uint32_t i = 0; i < tables.get_count();) {
            OverrideGroupInfos& table = *tables[i];
            // The keys are gathered first and removed after the walk, because removing an entry
            // would disturb the iteration over the table.
            CoreVector<CoreString> empty;
            for (auto it = table.begin(); it != table.end(); ++it) {
                const ObjectOverrides& record = *it->get_value();
                if (record.m_stack.is_empty() && record.m_attribute_overrides.is_empty()) empty.add(it->get_key());
            }
            // True when all entries are empty and also for a table that had none (0 == 0). The
            // whole table then goes, which shifts the later ones.
            if (empty.get_count() == table.get_count()) {
                tables.remove(i);
                // Has to follow each deletion at once: index i is only right for the list as it
                // stands now, and a second deletion is counted from the shortened list. The
                // reference to the table is no longer valid at this point.
                renumber_groups_after(*overrides->m_override_tree, *overrides, i);
                continue;
            }
            for (const CoreString& key : empty) table.remove(key);
            ++i;
        }
    }
}

// Ends a removal: emptied records leave the tree first, then the marks come off the live
// attributes and objects. Each set is emptied after use, so a second call would do nothing.
void RemoveOverridesProcess::run(OfOverrides& overrides)
{
    if (!m_keys_to_detach.is_empty()) {
        // The keys are copied and the set is cleared before the call, so nothing that happens
        // during detaching can touch the list being walked.
        CoreVector<CoreString> keys(m_keys_to_detach.get_items());
        m_keys_to_detach.remove_all();
        overrides._detach_overrides(keys);
    }
    for (OfAttr* attr : m_attrs_to_clear) OfOverrides::set_overriden_flag(attr, false, false);
    m_attrs_to_clear.remove_all();
    for (OfObject* object : m_objects_to_clear) OfOverrides::set_overriden_flag(object, false);
    m_objects_to_clear.remove_all();
}

// ---- Reverting -------------------------------------------------------------------------------------------

bool OfOverrides::revert_object_record(ObjectOverrides& overrides, const uint32_t& kinds, const bool& include_groups,
                                       const CoreBasicArray<CoreString>* names)
{
    // Works on the top-level runs only, so records from nested contexts stay and take effect
    // again. Unlike a removal, it queues nothing for detaching, so a record that ends up empty is
    // still in the tree when this returns.
    bool reverted = false;
    // A list of names means only attributes are wanted, so the object stack is left out.
    // revert_run() comes last because it changes the stack.
    if (!names && (kinds & KIND_OBJECT) && overrides.is_partially_applied() &&
        revert_run(overrides.m_stack, include_groups)) {
        overrides.set_dirty();
        reverted = true;
    }
    for (const std::unique_ptr<AttributeOverrides>& attr : overrides.m_attribute_overrides) {
        // Stored overrides are not reverted, as they have changed no live attribute. Here the
        // kinds mask always counts.
        if (!attr->is_partially_applied() || !(attr->m_override_kind & kinds) || !contains_name(names, attr->m_name))
            continue;
        if (revert_run(attr->m_stack, include_groups)) {
            attr->set_dirty();
            reverted = true;
        }
    }
    return reverted;
}

// Closes every revert that reached a live object. The content update comes first, with the records
// already out, so that it works from what is left; the engine is cleaned after it.
void OfOverrides::finish_revert()
{
    engine_update_content(m_engine, OfSerialOptions::get_default());
    clean_engine_suspended(m_engine, false);
}

// Reverting takes out top-level records, and the code below uses this store's own context as the
// top one. Both hold only for the store of the top override engine, so the public revert methods
// do nothing elsewhere.
bool OfOverrides::is_top_store() const { return get_top_override_engine() == &m_engine; }

void OfOverrides::revert_overrides(const uint32_t& kinds, const bool& include_groups)
{
    if (!is_top_store()) return;
    const OfContext& top = get_context();
    // Set once an object is found, not once a record is dropped, so the update also runs when the
    // runs turn out to be empty.
    bool resolved = false;
    // Holds the tree for the length of the walk; the stacks inside the records change, but no key
    // is added or removed.
    CoreSharedPointer<OverrideGroupInfos> tree = m_override_tree;
    for (auto it = tree->begin(); it != tree->end(); ++it) {
        OfObject* object = nullptr;
        // A record whose object does not exist has nothing live to bring back and keeps its stack.
        if (!get_overridden_object(top, it->get_key(), object)) continue;
        resolved = true;
        revert_object_record(*it->get_value(), kinds, include_groups, nullptr);
    }
    if (resolved) finish_revert();
}

void OfOverrides::revert_overrides(const CoreBasicArray<CoreString>& paths, const uint32_t& kinds,
                                   const bool& include_groups, const bool& exclude)
{
    // As with removal, an empty list selects nothing rather than everything.
    if (!is_top_store() || paths.is_empty()) return;
    const OfContext& top = get_context();
    CoreVector<CoreString> keys;
    const bool all = _from_path_to_keys(top, paths, keys);
    bool resolved = false;
    CoreSharedPointer<OverrideGroupInfos> tree = m_override_tree;
    for (auto it = tree->begin(); it != tree->end(); ++it) {
        // The exclude flag is passed on with the keys and plays no part when the paths select the
        // whole context.
        if (!all && !_is_override_to_consider(it->get_key(), keys, exclude)) continue;
        OfObject* object = nullptr;
        if (!get_overridden_object(top, it->get_key(), object)) continue;
        resolved = true;
        revert_object_record(*it->get_value(), kinds, include_groups, nullptr);
    }
    if (resolved) finish_revert();
}

void OfOverrides::revert_attributes_overrides(const CoreBasicArray<CoreString>& attr_paths, const uint32_t& kinds,
                                              const bool& include_groups)
{
    if (!is_top_store()) return;
    const OfContext& top = get_context();
    // Paths are matched as text. With a top context named "top", the path "top/obj/b.size" has its
    // prefix end at 4 and its dot at 9, which gives the key "obj/b" and the name "size".
    const CoreString prefix = top.get_full_name() + "/";
    CoreVector<CoreString> keys;
    CoreHashTable<CoreString, CoreVector<CoreString>> names_by_key;
    for (const CoreString& path : attr_paths) {
        // A bare attribute name fails this test and is ignored, unlike in
        // remove_attribute_overrides(), where it applies to every object.
        if (!path.begins_with(prefix)) continue;
        const unsigned int dot = path.rev_find('.');
        // The second test turns down a dot that belongs to the context's own name and a path with
        // no object before the dot: in "top/.size" the dot is at 4, the prefix length.
        if (dot == CoreString::npos || dot <= prefix.get_length()) continue;
        CoreString key = path.sub_string(prefix.get_length(), dot - prefix.get_length());
        // A context's setting may be named after the context: its record is
        // kept under the options object.
        if (!m_override_tree->find(key)) {
            const CoreString options_key = key + "/" + OfContext::get_options_object_name();
            // The key as written wins if it has a record. If neither form has one, the key stays
            // as it is and is dropped in the loop below.
            if (m_override_tree->find(options_key)) key = options_key;
        }
        // Tested before the table entry is created, so that each key is listed once.
        if (!names_by_key.contains(key)) keys.add(key);
        names_by_key[key].add_unique(path.sub_string(dot + 1));
    }
    bool resolved = false;
    for (const CoreString& key : keys) {
        CoreSharedPointer<ObjectOverrides>* found = m_override_tree->find(key);
        OfObject* object = nullptr;
        if (!found || !get_overridden_object(top, key, object)) continue;
        resolved = true;
        CoreSharedPointer<ObjectOverrides> overrides = *found;
        // The names are never null here, so the object's own stack is left alone.
        revert_object_record(*overrides, kinds, include_groups, names_by_key.find(key));
    }
    // One update serves all the objects, after the last record is out.
    if (resolved) finish_revert();
}

// ---- Creation records ----------------------------------------------------------------------------------

void OfOverrides::_revert_attribute_creation_overrides(const CoreString& key, const CoreString& name,
                                                       const bool& include_groups)
{
    // Works on an exact key and takes this store's context as the top one without checking it; the
    // public method does that check first.
    CoreSharedPointer<ObjectOverrides>* found = m_override_tree->find(key);
    OfObject* object = nullptr;
    if (!found || !get_overridden_object(get_context(), key, object)) return;
    CoreSharedPointer<ObjectOverrides> overrides = *found;
    drop_creation_records(*overrides, name, include_groups, false);
    // Runs for any live object with a record, even if no creation record had the name.
    finish_revert();
}

void OfOverrides::_revert_cam_creation_overrides(const CoreString& key, const CoreString& name,
                                                 const bool& include_groups)
{
    // Same steps as for custom attributes; only the flag passed to drop_creation_records() differs
    // and selects the CAM list.
    CoreSharedPointer<ObjectOverrides>* found = m_override_tree->find(key);
    OfObject* object = nullptr;
    if (!found || !get_overridden_object(get_context(), key, object)) return;
    CoreSharedPointer<ObjectOverrides> overrides = *found;
    drop_creation_records(*overrides, name, include_groups, true);
    finish_revert();
}

void OfOverrides::_remove_attribute_creation_overrides(const CoreString& key, const CoreString& name,
                                                       const bool& include_groups)
{
    // For custom attributes, removing is the same as reverting, content update included.
    _revert_attribute_creation_overrides(key, name, include_groups);
}

void OfOverrides::_remove_cam_creation_overrides(const CoreString& key, const CoreString& name,
                                                 const bool& include_groups)
{
    CoreSharedPointer<ObjectOverrides>* found = m_override_tree->find(key);
    OfObject* object = nullptr;
    if (!found || !get_overridden_object(get_context(), key, object)) return;
    CoreSharedPointer<ObjectOverrides> overrides = *found;
    // The records go, but no finish_revert() follows, so this call itself starts no content
    // update.
    drop_creation_records(*overrides, name, include_groups, true);
}

void OfOverrides::revert_attribute_creation_overrides(const CoreString& object_path, const CoreString& name,
                                                      const bool& include_groups)
{
    if (!is_top_store()) return;
    CoreString key;
    // Creation records belong to one object, so a path that selects the whole context or gives no
    // key is turned down.
    if (_from_path_to_key(get_context(), object_path, key) || key.is_empty()) return;
    _revert_attribute_creation_overrides(key, name, include_groups);
}

void OfOverrides::revert_cam_creation_overrides(const CoreString& object_path, const CoreString& name,
                                                const bool& include_groups)
{
    // Checked here because _revert_cam_creation_overrides() relies on it.
    if (!is_top_store()) return;
    CoreString key;
    if (_from_path_to_key(get_context(), object_path, key) || key.is_empty()) return;
    _revert_cam_creation_overrides(key, name, include_groups);
}
