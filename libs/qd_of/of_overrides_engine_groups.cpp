// The override context engine's operations on its overrides as a whole:
// the override group view, clearing and cleaning up with their undo records,
// the group creation, the text form and the queries.

#include "qd_of/of_context_engine.h"

#include "qd_base/core_log.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_overrides.h"
#include "qd_of/of_serial_options.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {
// Lets the single-path overloads reuse the array versions. The vector is returned by value and, as
// a temporary in the call, lives until that call has finished.
CoreVector<CoreString> one_path(const CoreString& path)
{
    CoreVector<CoreString> paths;
    paths.add(path);
    return paths;
}
} // namespace

// ---- The override group view --------------------------------------------------------------------

ParserEntry* OfReferenceOverrideGroup::serialize() const { return m_overrides->serialize(OfSerialOptions::get_default()); }

// Replaces rather than merges: the current overrides are cleared before the entry is applied.
// undo_clear_overrides goes through deserialize on the override set instead.
void OfReferenceOverrideGroup::deserialize(ParserEntry& entry)
{
    m_overrides->clear_and_apply(&entry, OfSerialOptions::get_default());
}

// Sums two separate counts, both limited to the applied state, so 2 overridden objects and 5
// overridden attributes give 7. The engine's get_overridden_object_count counts objects in all
// states, so the two can differ for the same context.
unsigned int OfReferenceOverrideGroup::get_overrides_count() const
{
    return m_overrides->get_overriden_object_count("", 1, OfOverrides::OVERRIDE_STATE_APPLIED) +
           m_overrides->get_overriden_attribute_count("", 1, OfOverrides::OVERRIDE_STATE_APPLIED);
}

unsigned int OfReferenceOverrideGroup::get_overridden_attribute_count() const
{
    return m_overrides->get_overriden_attribute_count("", 1, OfOverrides::OVERRIDE_STATE_APPLIED);
}

void OfReferenceOverrideGroup::get_overridden_attributes(CoreVector<OfAttr*>& out) const
{
    m_overrides->get_overriden_attributes(out, "", 1);
}

void OfReferenceOverrideGroup::get_overridden_attributes(CoreVector<OfAttr*>& out, OfObject& object) const
{
    m_overrides->get_overriden_attributes(&object, out, "", 1);
}

bool OfReferenceOverrideGroup::is_attribute_overridden(OfAttr& attr) const
{
    return m_overrides->is_overridden_attribute(&attr, "", 1);
}

// Removes overrides in the stored state and leaves those in the applied state alone, whereas
// clear_overrides goes through revert_overrides. The engine's own cleanup_overrides passes the
// same arguments; keep both in step so that the view and the engine do the same thing.
void OfReferenceOverrideGroup::cleanup_overrides()
{
    m_overrides->remove_overrides(3, "", 1, OfOverrides::OVERRIDE_STATE_STORED);
}

void OfReferenceOverrideGroup::cleanup_overrides(const CoreBasicArray<CoreString>& paths)
{
    m_overrides->remove_attribute_overrides(3, paths, "", 1, OfOverrides::OVERRIDE_STATE_STORED);
}

void OfReferenceOverrideGroup::cleanup_overrides(const CoreString& path) { cleanup_overrides(one_path(path)); }

void OfReferenceOverrideGroup::clear_overrides() { m_overrides->revert_overrides(3, false); }

void OfReferenceOverrideGroup::clear_overrides(const CoreBasicArray<CoreString>& paths)
{
    m_overrides->revert_attributes_overrides(paths, 3, false);
}

void OfReferenceOverrideGroup::clear_overrides(const CoreString& path) { clear_overrides(one_path(path)); }

// ---- Groups -----------------------------------------------------------------------------------

OfReferenceOverrideGroup* OfOverridesContextEngine::get_override_group(const unsigned int& index)
{
    // The index is unsigned and one set exists, so 0 is the one accepted value; anything else logs
    // a warning and returns null, which callers passing a variable index must check.
    if (index != 0) {
        CORE_LOG_WARNING("OfOverridesContextEngine.get_override_group: Context '"
                         << get_context().get_full_name() << "' has only 1 override set, index (" << index
                         << ") is out of range.\n");
        return nullptr;
    }
    // Created on first request and then reused, so repeated calls return the same pointer. The
    // engine keeps ownership: callers must not delete it. The view works directly on m_overrides,
    // so changes made through it are changes to this engine's overrides.
    if (!m_reference_override_group)
        m_reference_override_group.reset(new OfReferenceOverrideGroup(*m_overrides));
    return m_reference_override_group.get();
}

// The do_ and undo_ methods call this before they read or change overrides, so that evaluation is
// told to stop before protected objects can be affected. With a count of 0 it does nothing.
void OfOverridesContextEngine::stop_evaluation_if_protected() const
{
    if (get_context().get_protected_object_count() > 0) get_context().get_application().stop_evaluation(true);
}

ParserEntry* OfOverridesContextEngine::serialize_all_overrides() const
{
    return m_overrides->serialize(OfSerialOptions::get_default());
}

// Adds the group object to the parent context, next to this one, and extracts the overrides into
// it. Returns null if the context has no parent or the object could not be added; in both cases
// the overrides are not extracted.
OfObject* OfOverridesContextEngine::create_override_group()
{
    stop_evaluation_if_protected();
    OfContext& context = get_context();
    OfContext* parent = context.get_parent();
    if (!parent) return nullptr;
    // Set after the parent check, so the early return cannot leave it on. It covers the adding,
    // the extraction and the linking, and is removed whether or not a group was made; any new
    // return in between has to remove it too.
    add_private_flag(PRIVATE_FLAG_CREATING_OVERRIDE_GROUP);
    OfObject* group = parent->add_object("override_group", "OverrideGroup", 0, 0);
    if (group) {
        m_overrides->extract_set(*group);
        // The link is optional: a context without an "override_groups" attribute still gets its
        // group, and the method still returns it.
        if (OfAttr* groups = context.attribute_exists("override_groups")) groups->add_object(group);
    }
    remove_private_flag(PRIVATE_FLAG_CREATING_OVERRIDE_GROUP);
    return group;
}

OfOverridesContextEngine::ClearOverridesUndoData*
OfOverridesContextEngine::do_create_override_group(ClearOverridesUndoData* undo, CoreString& full_name)
{
    // The record has to be taken before create_override_group, since extract_set works on the
    // overrides being recorded. A record passed in by the caller is reused as it is. A null serial
    // does not stop the creation here, unlike in do_clear_overrides; undo_clear_overrides accepts
    // such a record and restores nothing.
    if (!undo) undo = new ClearOverridesUndoData(serialize_all_overrides());
    // full_name is written only on success, so the caller's string keeps its previous value when
    // no group was created.
    if (OfObject* group = create_override_group()) full_name = group->get_full_name();
    return undo;
}

// ---- Clearing and cleaning up ----------------------------------------------------------------------

void OfOverridesContextEngine::clear_overrides() { m_overrides->revert_overrides(3, false); }

void OfOverridesContextEngine::clear_attributes_overrides(const CoreBasicArray<CoreString>& paths)
{
    m_overrides->revert_attributes_overrides(paths, 3, false);
}

void OfOverridesContextEngine::clear_items_overrides(const CoreBasicArray<CoreString>& paths)
{
    m_overrides->revert_overrides(paths, 3, false, false);
}

// Differs from clear_items_overrides in the last flag alone. The do_ variants pass the same flag
// to serialize, so the record and the clearing cover the same scope; change them together.
void OfOverridesContextEngine::clear_sub_items_overrides(const CoreBasicArray<CoreString>& paths)
{
    m_overrides->revert_overrides(paths, 3, false, true);
}

void OfOverridesContextEngine::cleanup_overrides()
{
    m_overrides->remove_overrides(3, "", 1, OfOverrides::OVERRIDE_STATE_STORED);
}

void OfOverridesContextEngine::cleanup_overrides(const CoreBasicArray<CoreString>& paths)
{
    m_overrides->remove_attribute_overrides(3, paths, "", 1, OfOverrides::OVERRIDE_STATE_STORED);
}

void OfOverridesContextEngine::cleanup_overrides(const CoreString& path) { cleanup_overrides(one_path(path)); }

// Pass null the first time to have a record made, and pass the earlier record to clear again
// without serializing anew. A null result means that there was nothing to serialize and that
// nothing was cleared.
OfOverridesContextEngine::ClearOverridesUndoData* OfOverridesContextEngine::do_clear_overrides(
    ClearOverridesUndoData* undo)
{
    stop_evaluation_if_protected();
    if (!undo) {
        ParserEntry* serial = serialize_all_overrides();
        if (!serial) return nullptr;
        undo = new ClearOverridesUndoData(serial);
    }
    clear_overrides();
    return undo;
}

// Follows the same record protocol as do_clear_overrides. The record holds all overrides, not just
// the stored ones that the cleanup removes.
OfOverridesContextEngine::ClearOverridesUndoData* OfOverridesContextEngine::do_cleanup_overrides(
    ClearOverridesUndoData* undo)
{
    stop_evaluation_if_protected();
    if (!undo) {
        ParserEntry* serial = serialize_all_overrides();
        if (!serial) return nullptr;
        undo = new ClearOverridesUndoData(serial);
    }
    cleanup_overrides();
    return undo;
}

namespace {

// The undo record of a clearing: the overrides as they were, taken before
// `clear` runs; nothing is cleared when there is nothing to record.
template <class Clear>
OfOverridesContextEngine::ClearOverridesUndoData* undo_record_then(ParserEntry* serial, const Clear& clear)
{
    // The serial is an argument, so it is already built when this function is entered, ahead of
    // the clearing. The callable runs before the return, which is why the callers' lambdas may
    // capture paths by reference.
    if (!serial) return nullptr;
    auto* undo = new OfOverridesContextEngine::ClearOverridesUndoData(serial);
    clear();
    return undo;
}

}  // namespace

OfOverridesContextEngine::ClearOverridesUndoData* OfOverridesContextEngine::do_clear_attribute_overrides(
    const CoreBasicArray<CoreString>& paths)
{
    stop_evaluation_if_protected();
    // Records the whole override set although just the given attributes are cleared, while the two
    // item variants below record the given paths alone.
    return undo_record_then(serialize_all_overrides(), [&] { clear_attributes_overrides(paths); });
}

OfOverridesContextEngine::ClearOverridesUndoData* OfOverridesContextEngine::do_clear_items_overrides(
    const CoreBasicArray<CoreString>& paths)
{
    stop_evaluation_if_protected();
    return undo_record_then(m_overrides->serialize(OfSerialOptions::get_default(), paths, false), [&] { clear_items_overrides(paths); });
}

OfOverridesContextEngine::ClearOverridesUndoData* OfOverridesContextEngine::do_clear_sub_items_overrides(
    const CoreBasicArray<CoreString>& paths)
{
    stop_evaluation_if_protected();
    return undo_record_then(m_overrides->serialize(OfSerialOptions::get_default(), paths, true), [&] { clear_sub_items_overrides(paths); });
}

// Expects the record returned by one of the do_ methods and leaves it unchanged, so the same
// record can be used again. A record without a serial counts as success, with no content update.
bool OfOverridesContextEngine::undo_clear_overrides(const ClearOverridesUndoData& undo)
{
    stop_evaluation_if_protected();
    if (!undo.serial) return true;
    // The order matters: the overrides are read back first, so that update_content works with the
    // restored set, and the suspended objects are cleaned last.
    m_overrides->deserialize(*undo.serial, OfSerialOptions::get_default());
    update_content(OfSerialOptions::get_default());
    clean_all_suspended_objects(false);
    return true;
}

// ---- Text form -----------------------------------------------------------------------------------

CoreString OfOverridesContextEngine::get_overrides_as_text()
{
    CoreString text;
    // Index 0 always yields a group, so no null check is needed on it. The serialized entry
    // belongs to the caller and is freed here; when there is none, the returned text is empty.
    std::unique_ptr<ParserEntry> entry(get_override_group(0)->serialize());
    if (entry) entry->get_text(text, true, 1);
    return text;
}

void OfOverridesContextEngine::set_overrides_from_text(const CoreString& text)
{
    ParserGroup group(CoreString("group"));
    // The text is parsed into a temporary group first, so text that fails to parse, or holds no
    // entry, logs the error and leaves the current overrides untouched. Entries after the first
    // are ignored.
    if (group.set_text(text, default_parser_serial_version, nullptr) && group.get_entry_count() > 0) {
        get_override_group(0)->deserialize(*group.get_entry(0));
        return;
    }
    CORE_LOG_ERROR("OfOverridesContextEngine.set_overrides_from_text: Failed to deserialize the specified text.\n");
}

// ---- Queries ------------------------------------------------------------------------------------

void OfOverridesContextEngine::get_overridden_attributes(const OfObject* object, CoreVector<OfAttr*>& out) const
{
    // A null object is accepted and leaves out as it was.
    if (object) m_overrides->get_overriden_attributes(object, out, "", 1);
}

int OfOverridesContextEngine::get_overridden_object_count() const
{
    return static_cast<int>(m_overrides->get_overriden_object_count("", 1, OfOverrides::OVERRIDE_STATE_ALL));
}

void OfOverridesContextEngine::get_overridden_objects(CoreVector<OfObject*>& out) const
{
    m_overrides->get_overriden_objects(out, "", 1);
}
