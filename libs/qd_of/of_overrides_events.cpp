// Overrides are recorded by listening: the events of edits on referenced
// items become top-level override records, or take records out again when
// an edit undoes what a record says. The other handlers keep the stored
// values of overridden reference attributes in step with the paths of the
// objects they point to.

#include "qd_of/of_attr.h"
#include "qd_of/of_cid.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_overrides.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/private/of_overrides_tools.h"
#include "qd_text_parser/parser_entry.h"

namespace {
// Each value is the position of the event's name in the table of object_event_number, so both
// lists must keep the same order. The case for added and removed attributes also compares with a
// literal 1, which is EVENT_ATTR_REMOVED.
enum ObjectEvent : int {
    EVENT_ATTR_ADDED = 0, EVENT_ATTR_REMOVED = 1, EVENT_ATTR_CHANGE = 2, EVENT_LOCK = 3, EVENT_COMMENT_PRE_CHANGE = 4,
    EVENT_COMMENT_CHANGE = 5, EVENT_COLORTAG_PRE_CHANGE = 6, EVENT_COLORTAG_CHANGED = 7, EVENT_FLAGS = 8,
    EVENT_CAM_TARGETED = 9, EVENT_CAM_REMOVED = 10
};

// Turns an event name into its ObjectEvent number, or -1 for a name that is not in the table,
// which on_object_event takes as a reason to leave. The table is built on the first call and kept
// for later ones.
int object_event_number(const CoreString& name)
{
    static const CoreHashTable<CoreString, int> table = [] {
        static const char* const names[] = {
            "EVT_ID_OF_OBJECT_ATTR_ADDED",      "EVT_ID_OF_OBJECT_ATTR_REMOVED",     "EVT_ID_OF_OBJECT_ATTR_CHANGE",
            "EVT_ID_OF_ITEM_LOCK",              "EVT_ID_OF_ITEM_COMMENT_PRE_CHANGE", "EVT_ID_OF_ITEM_COMMENT_CHANGE",
            "EVT_ID_OF_ITEM_COLORTAG_PRE_CHANGE", "EVT_ID_OF_ITEM_COLORTAG_CHANGED", "EVT_ID_OF_ITEM_FLAGS",
            "EVT_ID_OF_CAM_TARGETED",           "EVT_ID_OF_CAM_REMOVED"};
        CoreHashTable<CoreString, int> numbers;
        // The loop index becomes the stored number: "EVT_ID_OF_ITEM_LOCK" stands at index 3 and so
        // maps to EVENT_LOCK.
        for (int i = 0; i < static_cast<int>(sizeof(names) / sizeof(names[0])); ++i) numbers.set(names[i], i);
        return numbers;
    }();
    const int* number = table.find(name);
    return number ? *number : -1;
}

// The class-definition entry of an attribute as an override keeps it.
std::unique_ptr<ParserEntry> definition_of(const OfAttr& attr)
{
    // The defaults are copied first, so the mode and flag changes below apply to this call alone.
    OfSerialOptions options(OfSerialOptions::get_default());
    options.m_mode |= OfSerialOptions::MODE_COPY;
    options.m_excluded_flags = OfAttr::FLAG_SAVEABLE;
    return std::unique_ptr<ParserEntry>(OfCid::serialize_attr(attr, options));
}

// A removal record carries the full definition too, so the attribute must still be readable when
// its removal is handled.
ObjectOverrideInfos::CustomAttrInfos custom_record(const OfAttr& attr, const bool& removed)
{
    ObjectOverrideInfos::CustomAttrInfos record;
    record.m_name = attr.get_name();
    record.m_group = attr.get_group_name();
    record.m_entry = definition_of(attr);
    record.m_removed = removed;
    return record;
}

// The rule texts are parameters because the callers have different sources for them: a changed CAM
// is asked from the context by index, while a targeted or removed one comes with the event data.
ObjectOverrideInfos::CamAttrInfos cam_record(const OfAttr& attr, const bool& removed, const CoreString& rule,
                                             const CoreString& exclusion, const bool& disabled, const bool& builtin)
{
    ObjectOverrideInfos::CamAttrInfos record;
    record.m_name = attr.get_name();
    record.m_group = attr.get_group_name();
    record.m_entry = definition_of(attr);
    record.m_removed = removed;
    record.m_rule = rule;
    record.m_exclusion_rule = exclusion;
    record.m_disabled = disabled;
    record.m_builtin = builtin;
    return record;
}

// The rule parts of a CAM as one text: the non-empty parts joined by ";",
// the last part always written.
CoreString join_rule(const CoreVector<CoreString>& parts)
{
    // The parts "a", "", "b" give "a;b", and "a", "" give "a;" because the last part is written
    // even when empty. No parts at all give an empty text.
    CoreString text;
    const unsigned int count = parts.get_count();
    // The count is unsigned, so the test adds to i; subtracting 1 from a count of zero would wrap
    // around.
    for (unsigned int i = 0; i + 1 < count; ++i)
        if (!parts[i].is_empty()) text += parts[i] + ";";
    if (count > 0) text += parts[count - 1];
    return text;
}

// The top-level records of an object record: the range of the empty source path.
bool top_level_range(const ObjectOverrides* record, uint32_t& first, uint32_t& last)
{
    // A null record gives false, which lets callers pass the result of a failed lookup. Both
    // bounds are inclusive and are to be read only after true.
    return record && record->find_stack_range(CoreString(), OfOverrides::SEARCH_EQUAL, first, last);
}

// A top-level record (made directly unless any_group) holds a custom attribute
// record (a CAM record when cams) of that name with that removal mark.
bool has_creation_record(const ObjectOverrides* record, const CoreString& name, const bool& removed,
                         const bool& cams, const bool& any_group)
{
    uint32_t first = 0;
    uint32_t last = 0;
    if (!top_level_range(record, first, last)) return false;
    for (uint32_t i = first; i <= last; ++i) {
        const ObjectOverrideInfos& info = record->m_stack[i];
        // Undo and removal look only at records made directly, since those are what they take
        // back. The change handlers pass any_group, so an attribute created by an override group
        // counts as created as well.
        if (!any_group && info.is_from_override_group()) continue;
        // CAMs and custom attributes live in separate lists, so a name found in one says nothing
        // about the other.
        if (cams) {
            for (const ObjectOverrideInfos::CamAttrInfos& cam : info.m_cams)
                if (cam.m_name == name && cam.m_removed == removed) return true;
        } else {
            for (const ObjectOverrideInfos::CustomAttrInfos& custom : info.m_custom_attributes)
                if (custom.m_name == name && custom.m_removed == removed) return true;
        }
    }
    return false;
}
} // namespace

// Filters out events that must not be recorded, finds the object's current record by its path,
// then either adds a record through the top store or takes out the one that the edit undoes. Each
// case returns right after its change, so the borrowed pointer to the existing record is not read
// once the tree may have changed.
void OfOverrides::on_object_event(const EventObject::EventInfo& event, const OfObject& edited)
{
    OfObject& object = const_cast<OfObject&>(edited);
    if (object.get_state() == 2) return;
    OfContext* context = object.get_context();
    const bool is_options = context && context->is_options(object);
    // Static objects are skipped, with one exception: the options object of a remote context. A
    // null context leaves is_options false, so the context is not dereferenced here.
    if (object.is_static() && !(is_options && context->is_remote())) return;
    OfOverrides& top = get_top_overrides();
    // The handlers switch this flag off on the top store around their own reverts and removals;
    // events raised by those changes end here instead of becoming new records.
    if (!top.m_listening_events) return;
    const int number = object_event_number(event.get_name());
    if (number < 0) return;
    // Content updates asked for while an edit is recorded are refused.
    of_overrides::ScopedUpdateContentOff no_update(top);
    OfContext* top_context = get_top_override_context();
    if (!top_context) return;
    const CoreString key = top_context->get_item_path(object);
    // The lookup uses this store's tree pointer while changes go through the top store. That works
    // because nested stores are handed the same shared tree.
    const CoreSharedPointer<ObjectOverrides>* found = m_override_tree ? m_override_tree->find(key) : nullptr;
    const ObjectOverrides* existing = found ? found->get() : nullptr;

    // An event override: a top-level record made directly.
    auto record = [&](const uint32_t& reasons, auto&& fill) {
        ObjectOverrideInfos info(OverrideSource(), reasons);
        fill(info);
        CoreSharedPointer<ObjectOverrides> none;
        top._add_object_override(none, key, info, &object);
    };
    // Lock and enable changes are told by the reason alone, so their records need no further
    // content.
    auto nothing = [](ObjectOverrideInfos&) {};

    switch (number) {
    case EVENT_ATTR_ADDED:
    case EVENT_ATTR_REMOVED: {
        // Options objects get no custom attribute records here; CAMs have their own two events
        // further down.
        if (is_options) return;
        OfAttr* attr = object.get_changing_attr();
        if (!attr) return;
        const CoreString name = attr->get_name();
        // An undone removal arrives as an addition. If a direct removal record exists, dropping it
        // is enough, because the attribute is already back. Without one, the addition is recorded
        // like any other.
        if (number == EVENT_ATTR_ADDED && object.is_in_undo_process()) {
            // The undo of a removal: the removal record goes.
            if (has_creation_record(existing, name, true, false, false)) {
                top._remove_attribute_creation_overrides(key, name, false);
                return;
            }
        } else if (number == EVENT_ATTR_REMOVED && has_creation_record(existing, name, false, false, false)) {
            // Removing what an override created drops the creation.
            of_overrides::ScopedListeningOff quiet(top);
            of_overrides::ScopedUpdateContentOff frozen(top);
            top._revert_attribute_creation_overrides(key, name, false);
            return;
        }
        record(0, [&](ObjectOverrideInfos& info) { info.m_custom_attributes.add(custom_record(*attr, number == 1)); });
        return;
    }
    case EVENT_ATTR_CHANGE: {
        OfAttr* attr = object.get_changing_attr();
        if (!attr) return;
        if (is_options) {
            // An index at or beyond the CAM count means that the attribute is no CAM of this
            // context.
            const unsigned int index = context->find_cam(*attr);
            // Only a CAM that an override created has its whole definition and rules recorded
            // again. Another changed CAM, or a plain options attribute, goes to _listen_attribute
            // as a value change.
            if (index < context->get_cam_count() && has_creation_record(existing, attr->get_name(), false, true, true)) {
                record(0, [&](ObjectOverrideInfos& info) {
                    info.m_cams.add(cam_record(*attr, false, context->get_cam_rule(index),
                                               context->get_cam_exclusion_rule(index), context->is_cam_disabled(index),
                                               context->is_cam_builtin(index)));
                });
                return;
            }
            _listen_attribute(attr, key, top_context, object);
            return;
        }
        // Value changes made by an undo leave no record on ordinary objects. The options branch
        // has returned by now, so this test does not apply to it.
        if (object.is_in_undo_process()) return;
        if (has_creation_record(existing, attr->get_name(), false, false, true)) {
            // The definition of a created attribute follows its edits.
            record(0, [&](ObjectOverrideInfos& info) { info.m_custom_attributes.add(custom_record(*attr, false)); });
            return;
        }
        // The creation test comes first, so an attribute created by an override is followed even
        // when it is not saveable; for others, unsaveable ones are left out.
        if (attr->is_saveable()) _listen_attribute(attr, key, top_context, object);
        return;
    }
    case EVENT_LOCK:
        // The object is read for its present lock state, which picks the reason.
        record(object.is_user_locked() ? ObjectOverrideInfos::REASON_LOCKED : ObjectOverrideInfos::REASON_UNLOCKED,
               nothing);
        return;
    case EVENT_COMMENT_PRE_CHANGE:
    case EVENT_COLORTAG_PRE_CHANGE: {
        const bool comment = number == EVENT_COMMENT_PRE_CHANGE;
        // The pre-change event stores the old value and the change event the new one. When a
        // comment goes from "a" to "b" to "c", the first pre-change keeps "a"; once the record
        // carries the changed reason, the second one returns early, so "b" does not replace "a".
        const uint32_t changed =
            comment ? ObjectOverrideInfos::REASON_COMMENT_CHANGED : ObjectOverrideInfos::REASON_COLORTAG_CHANGED;
        uint32_t index = 0;
        // Only the value before the first local change is kept.
        if (existing && existing->find_stack_index(CoreString(), SEARCH_EQUAL, index) &&
            (existing->m_stack[index].m_reasons & changed))
            return;
        if (comment)
            record(ObjectOverrideInfos::REASON_COMMENT_PRECHANGED, [&](ObjectOverrideInfos& info) {
                info.m_previous_comment_entry.reset(_serialize_comment_override(object.get_comment()));
            });
        else
            record(ObjectOverrideInfos::REASON_COLORTAG_PRECHANGED, [&](ObjectOverrideInfos& info) {
                info.m_previous_colortag_entry.reset(_serialize_colortag_override(object.get_colortag()));
            });
        return;
    }
    case EVENT_COMMENT_CHANGE:
        record(ObjectOverrideInfos::REASON_COMMENT_CHANGED, [&](ObjectOverrideInfos& info) {
            info.m_comment_entry.reset(_serialize_comment_override(object.get_comment()));
        });
        return;
    case EVENT_COLORTAG_CHANGED:
        record(ObjectOverrideInfos::REASON_COLORTAG_CHANGED, [&](ObjectOverrideInfos& info) {
            info.m_colortag_entry.reset(_serialize_colortag_override(object.get_colortag()));
        });
        return;
    case EVENT_FLAGS: {
        // The event data points to the flags as they were before the change; without it there is
        // nothing to compare, and the event is dropped.
        const int* data = static_cast<const int*>(event.get_data());
        if (!data) return;
        const int previous = *data;
        const int flags = object.get_flags();
        // The exclusive or leaves the disabled bit set only when it differs between old and new
        // flags. If the overridden mark is cleared in the same event, this branch still wins and
        // the top-level records stay.
        if ((previous ^ flags) & OfItem::FLAG_DISABLED) {
            record(object.is_disabled() ? ObjectOverrideInfos::REASON_DISABLED : ObjectOverrideInfos::REASON_ENABLED,
                   nothing);
        } else if ((previous & OfItem::FLAG_OVERRIDEN) && !(flags & OfItem::FLAG_OVERRIDEN)) {
            // The overridden mark cleared from outside: the object's applied
            // top-level records go.
            of_overrides::ScopedListeningOff quiet(top);
            CoreVector<CoreString> keys;
            keys.add(key);
            top._remove_overrides(top_context, 3, keys, false, CoreString(), SEARCH_EQUAL, OVERRIDE_STATE_APPLIED,
                                  false);
        }
        return;
    }
    case EVENT_CAM_TARGETED:
    case EVENT_CAM_REMOVED: {
        // The CAM comes from the event data, not from the object's changing attribute, and may
        // lack an attribute; then there is no name to record.
        const OfContext::Cam* cam = static_cast<const OfContext::Cam*>(event.get_data());
        if (!cam || !cam->attribute) return;
        const OfAttr& attr = *cam->attribute;
        const CoreString name = attr.get_name();
        // The undo state is asked of the context here, whereas the attribute case asks the object.
        if (number == EVENT_CAM_TARGETED && context && context->is_in_undo_process()) {
            if (has_creation_record(existing, name, true, true, false)) {
                top._remove_cam_creation_overrides(key, name, false);
                return;
            }
        } else if (number == EVENT_CAM_REMOVED && has_creation_record(existing, name, false, true, false)) {
            // As with custom attributes, the revert runs with listening off, so its own edits do
            // not come back as removal records.
            of_overrides::ScopedListeningOff quiet(top);
            of_overrides::ScopedUpdateContentOff frozen(top);
            top._revert_cam_creation_overrides(key, name, false);
            return;
        }
        record(0, [&](ObjectOverrideInfos& info) {
            info.m_cams.add(cam_record(attr, number == EVENT_CAM_REMOVED, join_rule(cam->rule),
                                       join_rule(cam->exclusion), cam->disabled, cam->builtin));
        });
        return;
    }
    default:
        return;
    }
}

// ---- Reference attributes ------------------------------------------------------------------------

namespace {
// Whether the attribute still points to the object. Only the object's edges
// are read: an attribute that is gone left none.
bool still_points_to(const OfObject& object, const OfAttr* attr)
{
    // The attribute is compared by address and never read, so the pointer may belong to one that
    // no longer exists.
    for (void* handle = object.get_first_dependency(); handle; handle = object.get_next_dependency(handle))
        if (object.get_dependency_attr(handle) == attr) return true;
    return false;
}

// The overridden reference attributes that point to an object store that
// object's current path again; a record whose attribute went keeps its entry.
void refresh_reference_records(const OfObject& object, const CoreVector<AttributeOverrides*>& records,
                               ParserEntry* (*serialize)(const OfAttr*, const unsigned&, const OfSerialOptions&))
{
    for (AttributeOverrides* record : records) {
        if (!record || record->m_stack.is_empty() || record->m_reference_links.is_empty()) continue;
        const ReferenceLink& link = record->m_reference_links[0];
        // This test must come before serializing, which is handed the attribute itself. A failed
        // test leaves the old entry as the last known value.
        if (!still_points_to(object, link.m_attr)) continue;
        record->m_stack[0].m_entry.reset(serialize(link.m_attr, link.m_reasons, OfSerialOptions::get_default()));
    }
}
} // namespace

// A new or renamed context changes the paths of the objects inside it, so each referenced object
// below it has its records written again.
void OfOverrides::on_provider_path_change(OfObjectFactory& factory, const EventObject::EventInfo& event, void*)
{
    OfContext* context = nullptr;
    if (event.get_name() == "EVT_ID_OF_ADD_CONTEXT") {
        // For an added context the factory names the parent, and the parent names the new child.
        // For a rename the factory names the context itself.
        OfContext* parent = factory.get_last_event_context();
        if (!parent) return;
        context = parent->get_last_event_context();
    } else if (event.get_name() == "EVT_ID_OF_RENAME_CONTEXT") {
        context = factory.get_last_event_context();
    } else {
        return;
    }
    if (!context || context->is_empty()) return;
    CoreArray<OfContext*> children;
    context->get_contexts(children, OfItem::enabled_flags_mask);
    CoreSet<OfContext*> contexts;
    for (OfContext* child : children) contexts.add(child);
    // The context joins its children in the set, so objects directly inside it are matched too,
    // and one is_child_of call per object tests them all.
    contexts.add(context);
    // Refreshing rewrites entries only; the table is not changed on the way.
    for (auto it = m_referenced_objects.begin(); it != m_referenced_objects.end(); ++it) {
        OfObject* object = it.get_key();
        if (object && object->get_state() != 2 && object->is_child_of(contexts))
            refresh_reference_records(*object, it.get_value(), &OfOverrides::_serialize_attribute);
    }
}

// Moves everything known about a placeholder to the object that replaces it: first the links
// inside the records, then the table entry, then the rename event.
void OfOverrides::on_pending_promoted(OfObjectFactory& factory, const EventObject::EventInfo& event, void*)
{
    OfObject* pending = factory.get_last_event_object();
    OfObject* promoted = static_cast<OfObject*>(event.get_data());
    const CoreVector<AttributeOverrides*>* found = pending ? m_referenced_objects.find(pending) : nullptr;
    if (!found) return;
    if (!promoted) {
        // The placeholder dies with this event: the table keeps no pointer to it.
        m_referenced_objects.remove(pending);
        return;
    }
    // The list is copied because registering the promoted object changes the table that the found
    // pointer leads into.
    const CoreVector<AttributeOverrides*> records = *found;
    for (AttributeOverrides* record : records)
        for (ReferenceLink& link : record->m_reference_links)
            if (link.m_object == pending) link.m_object = promoted;
    for (AttributeOverrides* record : records) register_referenced_object(promoted, record);
    m_referenced_objects.remove(pending);
    // From here on, a rename of the promoted object refreshes the stored paths through
    // on_reference_attribute_event.
    connect(*promoted, "EVT_ID_OF_OBJECT_RENAME", &OfOverrides::on_reference_attribute_event, nullptr);
}

void OfOverrides::on_reference_attribute_event(OfObject& object, const EventObject::EventInfo&, void*)
{
    if (const CoreVector<AttributeOverrides*>* records = m_referenced_objects.find(&object))
        refresh_reference_records(object, *records, &OfOverrides::_serialize_attribute);
}

// Drops the links to a dying object and its table entry. The records and their stored values
// remain.
void OfOverrides::on_referenced_object_delete(OfObject& object, const EventObject::EventInfo&, void*)
{
    const CoreVector<AttributeOverrides*>* found = m_referenced_objects.find(&object);
    if (!found) return;
    for (AttributeOverrides* record : *found) {
        CoreVector<ReferenceLink>& links = record->m_reference_links;
        // Walking from the back keeps the remaining indices valid after a removal. With three
        // links of which the last two match, indices 2 and 1 are removed and 0 is still checked.
        // Counting i down to 1 also keeps the unsigned value from wrapping.
        for (unsigned int i = links.get_count(); i > 0; --i)
            if (links[i - 1].m_object == &object) links.remove(i - 1);
    }
    // This comes last because the loop above reads the list that is stored in this entry.
    m_referenced_objects.remove(&object);
}
