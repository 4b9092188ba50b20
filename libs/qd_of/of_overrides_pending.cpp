// Override store members still to be written.
#include "qd_base/core_log.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_overrides.h"
#include "qd_of/of_serial_options.h"
#include "qd_text_parser/parser_entry.h"

namespace {
// Members that call this write one debug line and then return a neutral result. Other members of
// this file return theirs without a line, so a quiet log does not show that no such member was
// reached.
void not_built(const char* what) { CORE_LOG_DEBUG(what << ": not built yet.\n"); }
} // namespace

// ---- Serial form ----
ParserEntry* OfOverrides::serialize(const OfSerialOptions&) const { not_built("OfOverrides.serialize"); return nullptr; }
ParserEntry* OfOverrides::serialize(const OfSerialOptions&, const CoreBasicArray<CoreString>&, const bool&) const
{
    not_built("OfOverrides.serialize");
    return nullptr;
}
ParserEntry* OfOverrides::get_settings(OfContext*) const { not_built("OfOverrides.get_settings"); return nullptr; }
void OfOverrides::deserialize(const ParserEntry&, const OfSerialOptions&) { not_built("OfOverrides.deserialize"); }
void OfOverrides::_serialize_override(const ObjectOverrides&, const CoreString&, ParserGroup*,
                                      const OfSerialOptions&) const
{
    not_built("OfOverrides._serialize_override");
}
// This helper and the four after it return null and write nothing to the log, so a caller has to
// test for null before adding the result to a group.
ParserEntry* OfOverrides::_serialize_attribute(const OfAttr*, const unsigned&, const OfSerialOptions&) { return nullptr; }
ParserEntry* OfOverrides::_serialize_lock_override(const bool&) { return nullptr; }
ParserEntry* OfOverrides::_serialize_disable_override(const bool&) { return nullptr; }
ParserEntry* OfOverrides::_serialize_comment_override(const CoreString&) { return nullptr; }
ParserEntry* OfOverrides::_serialize_colortag_override(const CoreString&) { return nullptr; }
ParserEntry* OfOverrides::_make_cam_entry(ParserEntry* attribute, const CoreString&, const CoreString&, const bool&,
                                          const bool&)
{
    // The function takes ownership of the entry it is given: it is deleted when the function
    // returns, so the caller must neither use nor delete it afterwards. A null pointer is fine, as
    // unique_ptr then deletes nothing.
    std::unique_ptr<ParserEntry> owned(attribute);
    return nullptr;
}
void OfOverrides::_deserialize(const unsigned&, const ParserEntry&, const OfSerialOptions&)
{
    not_built("OfOverrides._deserialize");
}
void OfOverrides::_deserialize_attribute(OfAttr*, ParserEntry*, const unsigned&, OfSerialOptions&) const {}

// ---- Adding ----
void OfOverrides::add_attribute_override(const CoreString&, const CoreString&, AttributeOverrideInfos&, OfAttr*)
{
    not_built("OfOverrides.add_attribute_override");
}
// A thin layer over _create_attribute_override_infos for callers that want the stored record but
// not the AttributeOverrides that holds it. The record passed in is moved from, so go on with the
// returned reference.
AttributeOverrideInfos& OfOverrides::_add_attribute_override(CoreSharedPointer<ObjectOverrides>& object_overrides,
                                                             const CoreString& key, const CoreString& attr_name,
                                                             AttributeOverrideInfos& record, OfAttr* attr)
{
    AttributeOverrides* attribute_overrides = nullptr;
    return _create_attribute_override_infos(object_overrides, key, attr_name, record, attribute_overrides, attr);
}
// object_overrides is both input and output. A null pointer is filled with the shared record for
// the key, and the caller can pass it again for the next record. If it is already set, the key is
// not looked at, so it must belong to that key.
ObjectOverrideInfos& OfOverrides::_add_object_override(CoreSharedPointer<ObjectOverrides>& object_overrides,
                                                       const CoreString& key, ObjectOverrideInfos& record, OfObject*)
{
    // The group index is read here, before the next call moves the record into the stack.
    if (!object_overrides) object_overrides = _create_object_overrides(key, record.m_source.m_group_index);
    return _create_object_override_infos(*object_overrides, record);
}
// Finds or creates the record for a key. An existing one is returned with its stacks intact, so
// repeated calls for one key all work on the same ObjectOverrides, shared between the tree and the
// callers.
CoreSharedPointer<ObjectOverrides> OfOverrides::_create_object_overrides(CoreString key, uint32_t)
{
    // slot is a reference into the tree, so the reset below fills the tree's own entry. With a
    // copy here, the new object would reach the caller but not the tree.
    CoreSharedPointer<ObjectOverrides>& slot = (*m_override_tree)[key];
    if (!slot) slot.reset(new ObjectOverrides());
    return slot;
}
// The record goes to the end of the stack, so the newest is last. The returned reference is to the
// stored element, while incoming is left moved from.
ObjectOverrideInfos& OfOverrides::_create_object_override_infos(ObjectOverrides& object_overrides,
                                                                ObjectOverrideInfos& incoming)
{
    object_overrides.m_stack.add(std::move(incoming));
    // The element is fetched again by position because it exists in the stack only after the add.
    // Do not keep the reference across a later add to the same stack, which may move the elements.
    return object_overrides.m_stack[object_overrides.m_stack.get_count() - 1];
}
// Finds or creates on two levels, first the object by key and then the attribute by name, and then
// stacks the record. Two records for "color" and one for "size" on a new key give one
// ObjectOverrides with two attribute entries, whose stacks hold 2 and 1 records.
AttributeOverrideInfos& OfOverrides::_create_attribute_override_infos(
    CoreSharedPointer<ObjectOverrides>& object_overrides, const CoreString& key, CoreString attr_name,
    AttributeOverrideInfos& incoming, AttributeOverrides*& attribute_overrides, OfAttr*)
{
    // The key and the group index are used only when no object record was passed in. The index has
    // to be read before incoming is moved at the end.
    if (!object_overrides) object_overrides = _create_object_overrides(key, incoming.m_source.m_group_index);
    // The output pointer also serves as the search result: null means that this attribute has no
    // entry yet, and the block below replaces it, so the caller does not receive null.
    attribute_overrides = object_overrides->find_attribute_overrides(attr_name);
    if (!attribute_overrides) {
        object_overrides->m_attribute_overrides.add(std::make_unique<AttributeOverrides>());
        // The vector keeps ownership through its unique_ptr, and the raw pointer is only borrowed.
        // It stays valid when the vector grows, since growth moves the unique_ptr and not the
        // object it points to.
        attribute_overrides = object_overrides->m_attribute_overrides[object_overrides->m_attribute_overrides.get_count() - 1].get();
        // The name ties the entry to its attribute. It is set before the record is added, so that
        // a later search by name meets this entry and adds to the same stack.
        attribute_overrides->m_name = attr_name;
    }
    attribute_overrides->m_stack.add(std::move(incoming));
    // Refers to the record just added, which is the last one. It follows the same rule as the
    // object stack: use it before anything else is added.
    return attribute_overrides->m_stack[attribute_overrides->m_stack.get_count() - 1];
}
void OfOverrides::_listen_attribute(OfAttr*, const CoreString&, OfContext*, OfObject&)
{
    not_built("OfOverrides._listen_attribute");
}
void OfOverrides::connect_attribute_override_to_all_referenced_object(OfAttr*, AttributeOverrides*) {}
// The answer is false for any key and any list of paths.
bool OfOverrides::_is_override_to_consider(const CoreString&, const CoreBasicArray<CoreString>&, const bool&)
{
    return false;
}

// ---- Applying ----
void OfOverrides::_apply_overrides(const OfSerialOptions&, const uint32_t&) { not_built("OfOverrides._apply_overrides"); }
// out becomes a full copy of in, so its earlier content is lost while in stays as it was. The
// three helpers after this one leave the options they receive unchanged, so calling them after the
// copy adds nothing to it.
void OfOverrides::_prepare_options(const OfSerialOptions& in, OfSerialOptions& out) const { out = in; }
void OfOverrides::_prepare_options_per_context(const OfContext&, OfSerialOptions&) const {}
void OfOverrides::_prepare_options_for_attributes(const OfContext&, OfSerialOptions&) const {}
void OfOverrides::_prepare_options_for_object(OfSerialOptions&) const {}
void OfOverrides::_apply_project_overrides(OfSerialOptions&) {}
void OfOverrides::_apply_object_overrides(OfSerialOptions&) {}
bool OfOverrides::_apply_overrides_on_object(OfObject*, const bool&, ObjectOverrides&, OfSerialOptions&) { return false; }
bool OfOverrides::_apply_overrides_on_attributes(OfObject*, ObjectOverrides&, const CoreString&, const uint32_t&,
                                                 const OverrideSource&, const uint32_t&, OfSerialOptions&, const bool&)
{
    return false;
}
void OfOverrides::set_overriden_flag(const CoreBasicArray<OfAttr*>&, const bool&, const bool&) {}
void OfOverrides::set_overriden_flag(const CoreBasicArray<OfObject*>&, const bool&) {}
void OfOverrides::set_overriden_flag(OfAttr*, const bool&, const bool&) {}
void OfOverrides::set_overriden_flag(OfObject*, const bool&) {}
// This query and the three after it answer false for any arguments, so callers take their branch
// for no creation override.
bool OfOverrides::has_attr_creation_override(const CoreString&, const CoreString&, const CoreString&, const uint32_t&,
                                             const uint32_t&, const bool&) const
{
    return false;
}
bool OfOverrides::has_cam_creation_override(const CoreString&, const CoreString&, const CoreString&, const uint32_t&,
                                            const uint32_t&, const bool&) const
{
    return false;
}
bool OfOverrides::_has_attr_creation_override(const OfContext*, const CoreString&, const CoreString&,
                                              const CoreString&, const uint32_t&, const uint32_t&, const bool&) const
{
    return false;
}
bool OfOverrides::_has_cam_creation_override(const OfContext*, const CoreString&, const CoreString&,
                                             const CoreString&, const uint32_t&, const uint32_t&, const bool&) const
{
    return false;
}
void OfOverrides::clear() { not_built("OfOverrides.clear"); }
void OfOverrides::clear_and_apply(const ParserEntry*, const OfSerialOptions&) { not_built("OfOverrides.clear_and_apply"); }
void RemoveOverridesProcess::run(OfOverrides&) {}

// ---- Groups ----
void OfOverrides::set_override_groups(const CoreBasicArray<CoreString>&) { not_built("OfOverrides.set_override_groups"); }
void OfOverrides::_add_override_group(const CoreString&) {}
void OfOverrides::extract_set(OfObject&) { not_built("OfOverrides.extract_set"); }
void OfOverrides::store_overrides() { not_built("OfOverrides.store_overrides"); }
void OfOverrides::_recurse_set_override_tree() {}
void OfOverrides::clear_top_context_cache() {}

// ---- Removing and reverting ----
void OfOverrides::remove_overrides(const uint32_t&, const CoreString&, const uint32_t&, const OverrideState&)
{
    not_built("OfOverrides.remove_overrides");
}
void OfOverrides::remove_overrides(const uint32_t&, const CoreBasicArray<CoreString>&, const CoreString&,
                                   const uint32_t&, const OverrideState&, const bool&)
{
    not_built("OfOverrides.remove_overrides");
}
void OfOverrides::remove_overrides(const uint32_t&, const CoreString&, const CoreString&, const uint32_t&,
                                   const OverrideState&, const bool&)
{
    not_built("OfOverrides.remove_overrides");
}
void OfOverrides::remove_attribute_overrides(const uint32_t&, const CoreBasicArray<CoreString>&, const CoreString&,
                                             const uint32_t&, const OverrideState&)
{
    not_built("OfOverrides.remove_attribute_overrides");
}
void OfOverrides::remove_attribute_overrides(const uint32_t&, const CoreString&, const CoreBasicArray<CoreString>&,
                                             const CoreString&, const uint32_t&, const OverrideState&)
{
    not_built("OfOverrides.remove_attribute_overrides");
}
void OfOverrides::remove_attribute_overrides(const uint32_t&, const CoreString&, const CoreString&, const CoreString&,
                                             const uint32_t&, const OverrideState&)
{
    not_built("OfOverrides.remove_attribute_overrides");
}
void OfOverrides::_remove_overrides(OfContext*, const uint32_t&, const CoreBasicArray<CoreString>&, const bool&,
                                    const CoreString&, const uint32_t&, const OverrideState&, const bool&)
{
}
void OfOverrides::_remove_attribute_overrides(OfContext*, const uint32_t&, const CoreString&,
                                              const CoreBasicArray<CoreString>&, const CoreString&, const uint32_t&,
                                              const OverrideState&)
{
}
void OfOverrides::_detach_overrides(const CoreBasicArray<CoreString>&) {}
void OfOverrides::revert_overrides(const uint32_t&, const bool&) { not_built("OfOverrides.revert_overrides"); }
void OfOverrides::revert_overrides(const CoreBasicArray<CoreString>&, const uint32_t&, const bool&, const bool&)
{
    not_built("OfOverrides.revert_overrides");
}
void OfOverrides::revert_attributes_overrides(const CoreBasicArray<CoreString>&, const uint32_t&, const bool&)
{
    not_built("OfOverrides.revert_attributes_overrides");
}
void OfOverrides::revert_attribute_creation_overrides(const CoreString&, const CoreString&, const bool&) {}
void OfOverrides::revert_cam_creation_overrides(const CoreString&, const CoreString&, const bool&) {}
void OfOverrides::_revert_attribute_creation_overrides(const CoreString&, const CoreString&, const bool&) {}
void OfOverrides::_revert_cam_creation_overrides(const CoreString&, const CoreString&, const bool&) {}
void OfOverrides::_remove_attribute_creation_overrides(const CoreString&, const CoreString&, const bool&) {}
void OfOverrides::_remove_cam_creation_overrides(const CoreString&, const CoreString&, const bool&) {}

// ---- Paths, keys and queries ----
uint32_t OfOverrides::get_attribute_override_reason(const CoreString&, const CoreString&, const CoreString&,
                                                    const uint32_t&) const
{
    // Zero has no bit set, so a mask test on it fails for any mask. That agrees with the false
    // given by the is_..._reason functions further down.
    return 0;
}
uint32_t OfOverrides::get_attribute_override_reason_from_key(const CoreString&, const CoreString&, const CoreString&,
                                                             const uint32_t&) const
{
    return 0;
}
uint32_t OfOverrides::get_object_override_reason(const CoreString&, const CoreString&, const uint32_t&) const
{
    return 0;
}
uint32_t OfOverrides::get_object_override_reason_from_key(const CoreString&, const CoreString&, const uint32_t&) const
{
    return 0;
}
bool OfOverrides::is_attribute_override_reason(const uint32_t&, const CoreString&, const CoreString&,
                                               const CoreString&, const uint32_t&) const
{
    return false;
}
bool OfOverrides::is_attribute_override_reason_from_key(const uint32_t&, const CoreString&, const CoreString&,
                                                        const CoreString&, const uint32_t&) const
{
    return false;
}
bool OfOverrides::is_object_override_reason(const uint32_t&, const CoreString&, const CoreString&,
                                            const uint32_t&) const
{
    return false;
}
bool OfOverrides::is_object_override_reason_from_key(const uint32_t&, const CoreString&, const CoreString&,
                                                     const uint32_t&) const
{
    return false;
}
uint32_t OfOverrides::get_overriden_attribute_count(const CoreString&, const uint32_t&, const OverrideState&) const
{
    return 0;
}
uint32_t OfOverrides::get_overriden_object_count(const CoreString&, const uint32_t&, const OverrideState&) const
{
    return 0;
}
// The list queries here leave out as it was passed in and do not clear it, so a list used before
// keeps its earlier elements.
void OfOverrides::get_overriden_attributes(CoreVector<OfAttr*>&, const CoreString&, const uint32_t&) {}
void OfOverrides::get_overriden_attributes(const OfObject*, CoreVector<OfAttr*>&, const CoreString&, const uint32_t&) {}
void OfOverrides::get_overriden_objects(CoreVector<OfObject*>&, const CoreString&, const uint32_t&) {}
bool OfOverrides::is_overridden_attribute(const OfAttr*, const CoreString&, const uint32_t&) { return false; }
bool OfOverrides::is_overridden_object(const OfObject*, const CoreString&, const uint32_t&) { return false; }
void OfOverrides::change_override_root_path(CoreString, const OfContext&) {}

// The members without a parameter start from this store's own context and leave the search to the
// static forms below.
OfContext* OfOverrides::get_top_override_context() const { return get_top_override_context(get_context()); }
OfOverridesContextEngine* OfOverrides::get_top_override_engine() const { return get_top_override_engine(get_context()); }
OfContext* OfOverrides::get_parent_override_context() const { return get_parent_override_context(get_context()); }
OfOverridesContextEngine* OfOverrides::get_parent_override_engine() const
{
    return get_parent_override_engine(get_context());
}
bool OfOverrides::is_override_context(const OfContext& context) { return context.get_engine().is_override_engine(); }
// Starts with the context itself as the answer and replaces it with each override context met on
// the way up. The result is never null, and with no override context above it is the context
// passed in, whether that one overrides or not.
OfContext* OfOverrides::get_top_override_context(const OfContext& context)
{
    const OfContext* top = &context;
    // The loop goes on to the root because the last match is the outermost. For D inside override
    // context C inside override context A, top is D, then C, then A; stopping at the first match
    // would give C.
    for (const OfContext* parent = context.get_parent(); parent; parent = parent->get_parent())
        if (is_override_context(*parent)) top = parent;
    return const_cast<OfContext*>(top);
}
OfOverridesContextEngine* OfOverrides::get_top_override_engine(const OfContext& context)
{
    OfContextEngine& engine = get_top_override_context(context)->get_engine();
    // The fallback above can hand over a context with a plain engine, so the cast depends on this
    // test. Callers have to expect null.
    return engine.is_override_engine() ? static_cast<OfOverridesContextEngine*>(&engine) : nullptr;
}
// Stops at the first match, unlike the search for the top. For D inside override context C inside
// override context A, D gives C, C gives A and A gives null.
OfContext* OfOverrides::get_parent_override_context(const OfContext& context)
{
    for (OfContext* parent = context.get_parent(); parent; parent = parent->get_parent())
        if (is_override_context(*parent)) return parent;
    return nullptr;
}
OfOverridesContextEngine* OfOverrides::get_parent_override_engine(const OfContext& context)
{
    OfContext* parent = get_parent_override_context(context);
    // A context found here has already passed is_override_context, so a null test is all the cast
    // needs.
    return parent ? static_cast<OfOverridesContextEngine*>(&parent->get_engine()) : nullptr;
}
void OfOverrides::get_sub_override_contexts(const OfContext&, CoreVector<OfContext*>&) {}
void OfOverrides::get_all_sub_override_contexts(const OfContext&, CoreVector<OfContext*>&) {}
// The path is emptied, so no text from an earlier call stays in the caller's string.
void OfOverrides::get_context_path(const OfContext&, const OfContext&, CoreString& path) { path.clear(); }
CoreString OfOverrides::make_relative_path(const CoreString& path, const OfContext&) { return path; }
// order is emptied, so a caller that loops over it visits no path.
void OfOverrides::sort_paths(const CoreBasicArray<CoreString>&, CoreVector<uint32_t>& order) { order.remove_all(); }
// The key is not written, so a caller that passed an empty string still finds it empty and can
// take that as no key.
bool OfOverrides::_from_path_to_key(const OfContext&, const CoreString&, CoreString&) { return false; }
bool OfOverrides::_from_path_to_keys(const OfContext&, const CoreBasicArray<CoreString>&, CoreVector<CoreString>&)
{
    return false;
}
bool OfOverrides::get_overridden_object(const OfContext&, const CoreString&, OfContext*& out_context,
                                        OfObject*& object, bool& is_options)
{
    // The outputs are set before the return, so a caller that ignores the result reads null
    // pointers and not uninitialised ones.
    out_context = nullptr;
    object = nullptr;
    is_options = false;
    return false;
}
bool OfOverrides::get_overridden_object(const OfContext&, const CoreString&, OfObject*& object)
{
    // The object is set to null to match the false result, so testing either one gives the same
    // answer.
    object = nullptr;
    return false;
}
uint32_t OfOverrides::_extract_attribute_override_reason(const ParserEntry*) const { return 0; }
