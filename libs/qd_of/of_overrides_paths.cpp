// Override paths and keys: nested override contexts, object keys, relative
// paths for saving, the reason, counting and listing queries and the
// rewriting of stored paths for a new root.
#include <vector>

#include "qd_of/of_attr.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_overrides.h"
#include "qd_of/private/of_overrides_tools.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

using namespace of_overrides;

namespace {
// A key that ends in this name stands for the options object of a context, not for an ordinary
// object. names_options tests for the suffix and get_overridden_object cuts it off by length, so
// both have to read the same name.
const CoreString& options_name() { return OfContext::get_options_object_name(); }

bool names_options(const CoreString& key)
{
    return key.ends_with(options_name());
}

// Breadth first below a context; override contexts are listed and, unless
// every level is wanted, not looked into.
void walk_sub_override_contexts(const OfContext& context, CoreVector<OfContext*>& out, const bool& all_levels)
{
    // The start context itself does not go into the queue, only what get_contexts gives for it, so
    // the walk does not list the context it was called on.
    CoreVector<OfContext*> queue;
    context.get_contexts(queue, OfItem::empty_flags_mask);
    // The queue grows inside the loop, so the count is read again on each pass. An index stays
    // valid while elements are added, where an iterator or a reference into the queue might not.
    for (unsigned int i = 0; i < queue.get_count(); ++i) {
        OfContext* current = queue[i];
        const bool is_override = OfOverrides::is_override_context(*current);
        if (is_override) out.add(current);
        // Plain contexts are looked into in both modes, since an override context may sit below
        // them. With override context A holding override context B, the result is A alone when
        // all_levels is false, and A then B when it is true.
        if (!is_override || all_levels) {
            CoreVector<OfContext*> children;
            current->get_contexts(children, OfItem::empty_flags_mask);
            queue.add_array(children);
        }
    }
}

// A yes-or-no form of find_stack_index for the counting and listing queries, which need to know
// that a matching record exists but not where it is in the stack.
bool stack_search_finds(const AttributeOverrides& attr, const CoreString& source_path, const uint32_t& mode)
{
    uint32_t index = 0;
    return attr.find_stack_index(source_path, mode, index);
}

// The same test on the object's own stack, which is kept apart from the stacks of its attributes.
// A caller that wants to know about both has to ask both.
bool object_search_finds(const ObjectOverrides& overrides, const CoreString& source_path, const uint32_t& mode)
{
    uint32_t index = 0;
    return overrides.find_stack_index(source_path, mode, index);
}

// Rewrites one string that begins with the old root (by whole components).
void rewrite_root(ParserEntry& entry, const unsigned int& index, const CoreString& old_root, const CoreString& root)
{
    // An index past the end or a value that is not a string leaves the entry as it is, so callers
    // can run through the values of an entry without testing them first.
    if (index >= entry.get_value_count() || !entry.is_value_string(index)) return;
    const CoreString value = entry.get_string(index);
    if (!OfContext::is_path_under(value, old_root)) return;
    CoreString rest = value.sub_string(old_root.get_length());
    // An old root that ends in "/" takes the separator away with it. With old root "old/", new
    // root "new" and value "old/x", the rest is "x"; the slash put back here gives "new/x" where
    // plain joining would give "newx".
    if (old_root.ends_with("/") && !root.ends_with("/")) rest = CoreString("/") + rest;
    entry.set_string(root + rest, index);
}
} // namespace

// ---- Nested override contexts ----------------------------------------------------------------------

OfContext* OfOverrides::get_top_override_context() const { return get_top_override_context(get_context()); }
OfOverridesContextEngine* OfOverrides::get_top_override_engine() const
{
    return get_top_override_engine(get_context());
}
OfContext* OfOverrides::get_parent_override_context() const { return get_parent_override_context(get_context()); }
OfOverridesContextEngine* OfOverrides::get_parent_override_engine() const
{
    return get_parent_override_engine(get_context());
}

bool OfOverrides::is_override_context(const OfContext& context) { return context.get_engine().is_override_engine(); }

// The search starts at the parent, so the context's own engine is not looked at. With no override
// context above it, the context is its own top, which means the result is never null but can be a
// context that does not override.
OfContext* OfOverrides::get_top_override_context(const OfContext& context)
{
    // The parents keep their outermost override context as they move.
    const OfContext* parent = context.get_parent();
    OfContext* top = parent ? parent->get_outer_override_context() : nullptr;
    return top ? top : const_cast<OfContext*>(&context);
}

OfOverridesContextEngine* OfOverrides::get_top_override_engine(const OfContext& context)
{
    OfContextEngine& engine = get_top_override_context(context)->get_engine();
    // The top context may be a plain one, so its engine is tested before the static cast; a plain
    // engine gives null.
    return engine.is_override_engine() ? static_cast<OfOverridesContextEngine*>(&engine) : nullptr;
}

// Gives the nearest override context above. The context itself is not tested, so an override
// context does not get itself back, and null means there is none further up.
OfContext* OfOverrides::get_parent_override_context(const OfContext& context)
{
    for (OfContext* parent = context.get_parent(); parent; parent = parent->get_parent())
        if (is_override_context(*parent)) return parent;
    return nullptr;
}

OfOverridesContextEngine* OfOverrides::get_parent_override_engine(const OfContext& context)
{
    OfContext* parent = get_parent_override_context(context);
    // No engine test is needed before the cast, because get_parent_override_context returns only
    // contexts that passed is_override_context.
    return parent ? static_cast<OfOverridesContextEngine*>(&parent->get_engine()) : nullptr;
}

// Lists the first override context met on each branch and does not look below it, so nested ones
// stay out of the result. Results are added to out, which is not cleared.
void OfOverrides::get_sub_override_contexts(const OfContext& context, CoreVector<OfContext*>& out)
{
    walk_sub_override_contexts(context, out, false);
}

void OfOverrides::get_all_sub_override_contexts(const OfContext& context, CoreVector<OfContext*>& out)
{
    walk_sub_override_contexts(context, out, true);
}

// ---- Keys and paths ---------------------------------------------------------------------------------

void OfOverrides::get_context_path(const OfContext& top_context, const OfContext& context, CoreString& path)
{
    path.clear();
    // A context has an empty path relative to itself.
    if (&top_context == &context) return;
    // Made of the names between the two, so that the full names of deep
    // contexts (each as long as its depth) are neither built nor kept for it.
    std::vector<const OfContext*> below;
    const OfContext* at = &context;
    for (; at && at != &top_context; at = at->get_parent()) below.push_back(at);
    // The walk went past the root without meeting top_context, so the context is not below it. The
    // path stays empty, which a caller cannot tell apart from the case of two equal contexts.
    if (!at) return;
    // Below a root named with a closing "/", the path keeps the "/" the full names put after it.
    if (!top_context.get_parent() && top_context.get_name().ends_with("/")) path += '/';
    // The names were gathered from the inside out and are read from the back. For b inside a
    // inside the top context, below holds b, a and the path becomes "a/b". The test compares i
    // before lowering it, so index 0 is still handled and the unsigned counter is not used after
    // it wraps.
    for (size_t i = below.size(); i-- > 0;) {
        path += below[i]->get_name();
        if (i) path += '/';
    }
}

// True means that the path covers the whole top context, so there is no single key for it. False
// has two cases: the key was written, or the path lies elsewhere and the key was left untouched.
// Callers that start with an empty key can therefore test it for emptiness to tell the two apart.
bool OfOverrides::_from_path_to_key(const OfContext& top_context, const CoreString& path, CoreString& key)
{
    const CoreString& top = top_context.get_full_name();
    // With top "project:/a", the path "project:/a/b" gives the key "b", while "project:/ab/c"
    // fails because the character after the prefix is "b" and not a slash. The length test comes
    // first: it keeps the index in range and refuses a path that ends right after the slash, so a
    // written key is never empty.
    if (path.get_length() > top.get_length() + 1 && path.begins_with(top) && path[top.get_length()] == '/') {
        key = path.sub_string(top.get_length() + 1);
        return false;
    }
    // The path names the top context itself or one of its ancestors.
    return OfContext::is_path_under(top, path);
}

// Keys and paths match by index. The first path that covers the top context ends the loop with
// true, and the later slots are then not filled, so the keys are to be used only after false. A
// path from elsewhere leaves its slot unwritten.
bool OfOverrides::_from_path_to_keys(const OfContext& top_context, const CoreBasicArray<CoreString>& paths,
                                     CoreVector<CoreString>& keys)
{
    keys.set_count(paths.get_count());
    for (unsigned int i = 0; i < paths.get_count(); ++i)
        if (_from_path_to_key(top_context, paths[i], keys[i])) return true;
    return false;
}

CoreString OfOverrides::make_relative_path(const CoreString& path, const OfContext& context)
{
    // Names with neither prefix are returned unchanged.
    if (!path.begins_with("project:/") && !path.begins_with("ext:/")) return path;
    const CoreString& full = context.get_full_name();
    const unsigned int slash = path.rev_find('/');
    const CoreString folder = slash == CoreString::npos ? path : path.sub_string(0, slash);
    if (OfContext::is_path_under(folder, full)) return CoreString("project://") + path.sub_string(full.get_length() + 1);
    const unsigned int separator = path.find("//");
    if (separator != CoreString::npos) return CoreString("ext://") + path.sub_string(separator + 2);
    return CoreString("ext://") + CoreString::after_first(path, '/');
}

void OfOverrides::sort_paths(const CoreBasicArray<CoreString>& paths, CoreVector<uint32_t>& order)
{
    // The result holds positions in paths, not strings, and paths itself is not reordered. An
    // empty list gives an empty order, and a single path needs no sort.
    order.remove_all();
    const unsigned int count = paths.get_count();
    if (count == 0) return;
    if (count == 1) {
        order.add(0);
        return;
    }
    CoreVector<const CoreString*> pointers;
    for (unsigned int i = 0; i < count; ++i) pointers.add(&paths[i]);
    CoreString::alpha_sort(pointers, true);
    // The sort moved pointers only, and they still point into the array of paths, so the distance
    // from its start is the original position: a pointer to the third path gives 2. This holds as
    // long as paths is not changed in between.
    for (const CoreString* path : pointers) order.add(static_cast<uint32_t>(path - paths.get_data()));
}

// Resolves a key below context to a live object. The three outputs are reset first, so none keeps
// a value from an earlier call. is_options reports the kind of key, so it is true even when the
// context or its options object is not found.
bool OfOverrides::get_overridden_object(const OfContext& context, const CoreString& key, OfContext*& out_context,
                                        OfObject*& object, bool& is_options)
{
    out_context = nullptr;
    object = nullptr;
    is_options = false;
    if (names_options(key)) {
        // What stands before the suffix is the path of the owning context. If the options name had
        // 7 characters, a key of 12 would pass its first 5 to context_exists.
        out_context = context.context_exists(key.sub_string(0, key.get_length() - options_name().get_length()));
        object = out_context ? out_context->get_options() : nullptr;
        is_options = true;
    } else if (!key.is_empty()) {
        // An empty key is not looked up and ends in false with a null object.
        object = context.object_exists(key);
    }
    return object != nullptr;
}

// For callers that need only the object; the owning context and the options flag are dropped.
bool OfOverrides::get_overridden_object(const OfContext& context, const CoreString& key, OfObject*& object)
{
    OfContext* out_context = nullptr;
    bool is_options = false;
    return get_overridden_object(context, key, out_context, object, is_options);
}

// ---- Reasons ----------------------------------------------------------------------------------------

uint32_t OfOverrides::_extract_attribute_override_reason(const ParserEntry* entry) const
{
    // Marks can only sit in a group held as the first value. A null entry, an entry without values
    // or one with a plain first value carries none and counts as localized.
    if (!entry || entry->get_value_count() == 0 || !entry->is_value_group(0))
        return AttributeOverrideInfos::REASON_LOCALIZED;
    const ParserGroup* group = entry->get_value(0)->get_group();
    // This mark is tested first, so it wins when a group holds both keywords; one reason is
    // returned, not a combination.
    if (group && group->get_keyword("#unlocalized")) return AttributeOverrideInfos::REASON_UNLOCALIZED;
    if (group && group->get_keyword("#value_unchanged")) return AttributeOverrideInfos::REASON_VALUE_UNCHANGED;
    return AttributeOverrideInfos::REASON_LOCALIZED;
}

// Zero means that the key, the attribute or a matching record in its stack was not found.
// Otherwise the result is the whole reason mask of the record that the search picked.
uint32_t OfOverrides::get_attribute_override_reason_from_key(const CoreString& key, const CoreString& attr_name,
                                                             const CoreString& source_path,
                                                             const uint32_t& search_mode) const
{
    const CoreSharedPointer<ObjectOverrides>* overrides = m_override_tree->find(key);
    if (!overrides) return 0;
    const AttributeOverrides* attr = (*overrides)->find_attribute_overrides(attr_name);
    uint32_t index = 0;
    // The order of the tests matters: attr is used only once it is known not to be null, and index
    // is read below only after the search succeeded.
    if (!attr || !attr->find_stack_index(source_path, search_mode, index)) return 0;
    return attr->m_stack[index].m_reasons;
}

uint32_t OfOverrides::get_attribute_override_reason(const CoreString& object_path, const CoreString& attr_name,
                                                    const CoreString& source_path,
                                                    const uint32_t& search_mode) const
{
    CoreString key;
    // Keys are relative to the top override context, not to this store's own context, so the path
    // is cut at the top before the lookup.
    _from_path_to_key(*get_top_override_context(), object_path, key);
    return get_attribute_override_reason_from_key(key, attr_name, source_path, search_mode);
}

// Reads the object's own stack only. An object with nothing but attribute records gives 0 here.
uint32_t OfOverrides::get_object_override_reason_from_key(const CoreString& key, const CoreString& source_path,
                                                          const uint32_t& search_mode) const
{
    const CoreSharedPointer<ObjectOverrides>* overrides = m_override_tree->find(key);
    uint32_t index = 0;
    if (!overrides || !(*overrides)->find_stack_index(source_path, search_mode, index)) return 0;
    return (*overrides)->m_stack[index].m_reasons;
}

uint32_t OfOverrides::get_object_override_reason(const CoreString& object_path, const CoreString& source_path,
                                                 const uint32_t& search_mode) const
{
    CoreString key;
    _from_path_to_key(*get_top_override_context(), object_path, key);
    return get_object_override_reason_from_key(key, source_path, search_mode);
}

bool OfOverrides::is_attribute_override_reason(const uint32_t& reasons, const CoreString& object_path,
                                               const CoreString& attr_name, const CoreString& source_path,
                                               const uint32_t& search_mode) const
{
    // One shared bit is enough: a query for 3 matches a stored 2. The 0 given for a missing record
    // matches no mask.
    return (get_attribute_override_reason(object_path, attr_name, source_path, search_mode) & reasons) != 0;
}

bool OfOverrides::is_attribute_override_reason_from_key(const uint32_t& reasons, const CoreString& key,
                                                        const CoreString& attr_name, const CoreString& source_path,
                                                        const uint32_t& search_mode) const
{
    return (get_attribute_override_reason_from_key(key, attr_name, source_path, search_mode) & reasons) != 0;
}

bool OfOverrides::is_object_override_reason(const uint32_t& reasons, const CoreString& object_path,
                                            const CoreString& source_path, const uint32_t& search_mode) const
{
    return (get_object_override_reason(object_path, source_path, search_mode) & reasons) != 0;
}

bool OfOverrides::is_object_override_reason_from_key(const uint32_t& reasons, const CoreString& key,
                                                     const CoreString& source_path, const uint32_t& search_mode) const
{
    return (get_object_override_reason_from_key(key, source_path, search_mode) & reasons) != 0;
}

// ---- Counting and listing ---------------------------------------------------------------------------

uint32_t OfOverrides::get_overriden_attribute_count(const CoreString& source_path, const uint32_t& search_mode,
                                                    const OverrideState& state) const
{
    const OfContext& top = *get_top_override_context();
    uint32_t count = 0;
    for (auto it = m_override_tree->begin(); it != m_override_tree->end(); ++it) {
        OfObject* object = nullptr;
        if (state != OVERRIDE_STATE_ALL) {
            get_overridden_object(top, it->get_key(), object);
            // Applied keeps the keys whose object exists, and the other filter keeps those whose
            // object does not. With one live and one missing object, each filter keeps one key.
            // When all are wanted, nothing is looked up and object stays null.
            if ((state == OVERRIDE_STATE_APPLIED) != (object != nullptr)) continue;
        }
        for (const std::unique_ptr<AttributeOverrides>& attr : it->get_value()->m_attribute_overrides) {
            if (!stack_search_finds(*attr, source_path, search_mode)) continue;
            // The object is used only in the applied state, where the test above has already
            // dropped null. Moving or loosening that test would let a null object reach this line.
            if (state == OVERRIDE_STATE_APPLIED && !object->attribute_exists(attr->m_name)) continue;
            ++count;
            break;
        }
    }
    return count;
}

// An object counts once, through its own stack or through a matching attribute, however many
// records it has.
uint32_t OfOverrides::get_overriden_object_count(const CoreString& source_path, const uint32_t& search_mode,
                                                 const OverrideState& state) const
{
    const OfContext& top = *get_top_override_context();
    uint32_t count = 0;
    for (auto it = m_override_tree->begin(); it != m_override_tree->end(); ++it) {
        OfObject* object = nullptr;
        if (state != OVERRIDE_STATE_ALL) {
            get_overridden_object(top, it->get_key(), object);
            if ((state == OVERRIDE_STATE_APPLIED) != (object != nullptr)) continue;
        }
        const ObjectOverrides& overrides = *it->get_value();
        bool counted = object_search_finds(overrides, source_path, search_mode);
        // The attributes are searched only if the object's own stack had no match, and the loop
        // ends at the first hit.
        for (unsigned int i = 0; !counted && i < overrides.m_attribute_overrides.get_count(); ++i) {
            const AttributeOverrides& attr = *overrides.m_attribute_overrides[i];
            counted = stack_search_finds(attr, source_path, search_mode) &&
                      (state != OVERRIDE_STATE_APPLIED || object->attribute_exists(attr.m_name));
        }
        if (counted) ++count;
    }
    return count;
}

// Objects are added to out, which is not cleared. Keys that resolve to no live object are passed
// over.
void OfOverrides::get_overriden_objects(CoreVector<OfObject*>& out, const CoreString& source_path,
                                        const uint32_t& search_mode)
{
    const OfContext& top = *get_top_override_context();
    for (auto it = m_override_tree->begin(); it != m_override_tree->end(); ++it) {
        OfObject* object = nullptr;
        if (!get_overridden_object(top, it->get_key(), object)) continue;
        if (is_overridden_object(object, it->get_value(), source_path, search_mode)) out.add(object);
    }
}

void OfOverrides::get_overriden_attributes(CoreVector<OfAttr*>& out, const CoreString& source_path,
                                           const uint32_t& search_mode)
{
    const OfContext& top = *get_top_override_context();
    for (auto it = m_override_tree->begin(); it != m_override_tree->end(); ++it) {
        OfObject* object = nullptr;
        // Only a live object can supply live attributes, so keys without one are skipped before
        // their records are searched.
        if (!get_overridden_object(top, it->get_key(), object)) continue;
        for (const std::unique_ptr<AttributeOverrides>& attr : it->get_value()->m_attribute_overrides) {
            if (!stack_search_finds(*attr, source_path, search_mode)) continue;
            if (OfAttr* live = object->attribute_exists(attr->m_name)) {
                out.add(live);
                break;
            }
        }
    }
}

// Adds the live attributes of one object that have a matching record. Records for attributes the
// object lacks are left out.
void OfOverrides::get_overriden_attributes(const OfObject* object, CoreVector<OfAttr*>& out,
                                           const CoreString& source_path, const uint32_t& search_mode)
{
    if (!object) return;
    CoreString key;
    _from_path_to_key(*get_top_override_context(), object->get_full_name(), key);
    const CoreSharedPointer<ObjectOverrides>* overrides = m_override_tree->find(key);
    // The key is still empty when the object is not below the top override context, so such an
    // object gives no results whatever the lookup found.
    if (key.is_empty() || !overrides) return;
    for (const std::unique_ptr<AttributeOverrides>& attr : (*overrides)->m_attribute_overrides) {
        if (!stack_search_finds(*attr, source_path, search_mode)) continue;
        if (OfAttr* live = const_cast<OfObject*>(object)->attribute_exists(attr->m_name)) out.add(live);
    }
}

bool OfOverrides::is_overridden_attribute(const OfAttr* attr, const CoreString& source_path,
                                          const uint32_t& search_mode)
{
    if (!attr || !attr->get_parent_object()) return false;
    CoreString key;
    _from_path_to_key(*get_top_override_context(), attr->get_parent_object()->get_full_name(), key);
    const CoreSharedPointer<ObjectOverrides>* overrides = m_override_tree->find(key);
    if (key.is_empty() || !overrides) return false;
    // The attribute passed in is itself the live one, so a matching record under its name is
    // enough and its existence is not tested again.
    const AttributeOverrides* record = (*overrides)->find_attribute_overrides(attr->get_name());
    return record && stack_search_finds(*record, source_path, search_mode);
}

bool OfOverrides::is_overridden_object(const OfObject* object, const CoreString& source_path,
                                       const uint32_t& search_mode)
{
    if (!object) return false;
    CoreString key;
    _from_path_to_key(*get_top_override_context(), object->get_full_name(), key);
    const CoreSharedPointer<ObjectOverrides>* overrides = m_override_tree->find(key);
    if (key.is_empty() || !overrides) return false;
    return is_overridden_object(object, *overrides, source_path, search_mode);
}

// Expects a non-null object and a filled overrides pointer; both callers here make sure of that. A
// record on the object itself is enough, while a record on an attribute counts only if the object
// has that attribute.
bool OfOverrides::is_overridden_object(const OfObject* object, const CoreSharedPointer<ObjectOverrides>& overrides,
                                       const CoreString& source_path, const uint32_t& search_mode) const
{
    if (object_search_finds(*overrides, source_path, search_mode)) return true;
    for (const std::unique_ptr<AttributeOverrides>& attr : overrides->m_attribute_overrides)
        if (stack_search_finds(*attr, source_path, search_mode) && object->attribute_exists(attr->m_name))
            return true;
    return false;
}

// ---- A new root ---------------------------------------------------------------------------------------

void OfOverrides::change_override_root_path(CoreString old_root_path, const OfContext& new_root)
{
    // An empty old root names no prefix that could be replaced.
    if (!m_override_tree || old_root_path.is_empty()) return;
    const CoreString& root = new_root.get_full_name();
    for (auto it = m_override_tree->begin(); it != m_override_tree->end(); ++it) {
        for (const std::unique_ptr<AttributeOverrides>& attr : it->get_value()->m_attribute_overrides) {
            OfAttr* live = attr->get_attr();
            for (AttributeOverrideInfos& record : attr->m_stack) {
                // Records marked as top level keep their text, and a record without an entry has
                // no text to rewrite.
                if (record.is_top_level_override() || !record.m_entry) continue;
                ParserEntry& entry = *record.m_entry;
                if (!live) {
                    if (entry.get_value_count() > 0 && entry.is_value_string(0)) continue;
                    for (unsigned int i = 0; i < entry.get_value_count(); ++i)
                        rewrite_root(entry, i, old_root_path, root);
                } else if (live->get_type() == OfAttr::TYPE_REFERENCE) {
                    for (unsigned int i = 0; i < entry.get_value_count(); ++i) {
                        // The stored entry can have more values than the live attribute, so the
                        // index is checked first. A value is rewritten only if its live target
                        // lies within the new root, so references to objects elsewhere keep their
                        // path. The live references must therefore already resolve under new_root
                        // when this runs.
                        OfObject* target = i < live->get_value_count() ? live->get_object(i) : nullptr;
                        if (target && target->is_within(new_root, true)) rewrite_root(entry, i, old_root_path, root);
                    }
                } else if (live->is_texturable()) {
                    // The path of a texture sits one level down, in the "texture" entry of the
                    // group that forms the first value. An entry under another name, or without
                    // such a group, is left alone.
                    if (entry.get_name() != live->get_name() || entry.get_value_count() == 0 ||
                        !entry.is_value_group(0))
                        continue;
                    ParserEntry* texture = entry.get_group(0)->get_entry("texture");
                    if (texture) rewrite_root(*texture, 0, old_root_path, root);
                }
            }
        }
    }
}
