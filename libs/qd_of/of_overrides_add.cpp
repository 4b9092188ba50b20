// Adding overrides: finding or creating the object and attribute records,
// placing a record in its stack (merging it into one of the same source),
// the marks left on live items and the links of reference attributes.
#include <utility>

#include "qd_of/of_attr.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_object.h"
#include "qd_of/of_overrides.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/private/of_overrides_tools.h"
#include "qd_text_parser/parser_entry.h"

using namespace of_overrides;

namespace {

// Where an incoming record goes in a stack: the index of the record of the
// same source it merges into (matched), or the index to insert it at.
template <class Stack>
uint32_t find_place(const Stack& stack, const OverrideSource& source, bool& matched)
{
    // The loop assumes that the stack is already sorted by source path, with the records of one
    // path side by side. first and last close in on that run, and the scan stops at the first path
    // that sorts after the incoming one.
    matched = false;
    const CoreString& path = source.m_context_path;
    const uint32_t group = source.m_group_index;
    uint32_t first = 0, last = 0;
    bool found = false;
    for (uint32_t i = 0; i < stack.get_count(); ++i) {
        const int order = compare_source_paths(stack[i].m_source.m_context_path, path);
        if (order == 0) {
            if (!found) first = i;
            found = true;
            last = i;
        } else if (order > 0) {
            break;
        }
    }
    if (found) {
        // Within one path the record without a group stands ahead of the grouped ones. An incoming
        // record without a group therefore either merges into the one at first or is inserted
        // there, which pushes the grouped records up by one.
        if (group == OverrideSource::NO_GROUP) {
            matched = stack[first].m_source.m_group_index == OverrideSource::NO_GROUP;
            return first;
        }
        // Grouped records of one path run from the highest group index to the lowest. With groups
        // none, 5, 2 at indices 0 to 2, an incoming group 3 passes none and 5, stops at 2 and
        // returns index 2, giving none, 5, 3, 2. An incoming group 5 would match at index 1
        // instead.
        for (uint32_t i = first; i <= last; ++i) {
            const uint32_t other = stack[i].m_source.m_group_index;
            if (other == group) {
                matched = true;
                return i;
            }
            if (other != OverrideSource::NO_GROUP && other < group) return i;
        }
        // Reached when each grouped record of this path has a higher index than the incoming one,
        // or when the path has only a record without a group. The new record closes the run.
        return last + 1;
    }
    // No record has this path, so the new one goes before the first path that sorts after it, or
    // at the end. An empty stack gives 0.
    for (uint32_t i = 0; i < stack.get_count(); ++i)
        if (compare_source_paths(stack[i].m_source.m_context_path, path) >= 0) return i;
    return stack.get_count();
}

template <class Record>
Record& insert_record(CoreVector<Record>& stack, Record&& record, const uint32_t& index)
{
    stack.add(std::move(record));
    // The appended record is swapped down one step at a time, which keeps the others in their
    // order. With three records and index 1, it starts at 3 and swaps with 2, then with 1. An
    // index equal to the old count needs no swap.
    for (uint32_t i = stack.get_count() - 1; i > index; --i) std::swap(stack[i], stack[i - 1]);
    return stack[index];
}

template <class Owner, class Record>
Record& place_record(Owner& owner, Record& incoming)
{
    bool matched = false;
    const uint32_t index = find_place(owner.m_stack, incoming.m_source, matched);
    // The owner is marked dirty for a merge as well as for an insertion, since both change the
    // stack.
    owner.set_dirty();
    if (matched) {
        owner.m_stack[index].merge(incoming);
        return owner.m_stack[index];
    }
    // On this path incoming is moved from, so callers must read what they need from it beforehand.
    // The returned reference points into the stack and should not be kept across a later
    // insertion, which can move the elements.
    return insert_record(owner.m_stack, std::move(incoming), index);
}

bool is_revert_event(const OfAttrEvent& event)
{
    if (OfAttr::is_revert_event_info(event)) return true;
    // An overridden event with a count of zero is also taken as a revert.
    return event.m_type == OfAttrEvent::TYPE_OVERRIDEN && event.m_count == 0;
}

} // namespace

// ---- Records -----------------------------------------------------------------------------------

CoreSharedPointer<ObjectOverrides> OfOverrides::_create_object_overrides(CoreString key, uint32_t group_index)
{
    // One record exists per key: a known key gives back the shared record, and a new key gets an
    // empty one that is stored in the tree at once.
    CoreSharedPointer<ObjectOverrides>* found = m_override_tree->find(key);
    CoreSharedPointer<ObjectOverrides> result;
    if (found) {
        result = *found;
    } else {
        result.reset(new ObjectOverrides());
        m_override_tree->set(key, result);
    }
    // The group table shares the same record as the tree, not a copy. An index beyond the group
    // list is ignored, and an entry the table already holds for the key is left in place.
    if (group_index != OverrideSource::NO_GROUP && group_index < m_override_groups.get_count()) {
        OverrideGroupInfos& table = *m_override_groups[group_index];
        if (!table.contains(key)) table.set(key, result);
    }
    return result;
}

ObjectOverrideInfos& OfOverrides::_create_object_override_infos(ObjectOverrides& object_overrides,
                                                                ObjectOverrideInfos& incoming)
{
    return place_record(object_overrides, incoming);
}

AttributeOverrideInfos& OfOverrides::_create_attribute_override_infos(
    CoreSharedPointer<ObjectOverrides>& object_overrides, const CoreString& key, CoreString attr_name,
    AttributeOverrideInfos& incoming, AttributeOverrides*& attribute_overrides, OfAttr* attr)
{
    // The caller's pointer is filled in here, so further attributes of the same object can be
    // added without another lookup. The group index is read while incoming is still intact.
    if (!object_overrides) object_overrides = _create_object_overrides(key, incoming.m_source.m_group_index);
    attribute_overrides = object_overrides->find_attribute_overrides(attr_name);
    if (attribute_overrides) return place_record(*attribute_overrides, incoming);

    auto created = std::make_unique<AttributeOverrides>();
    // The reference stays valid after the unique pointer is moved into the list, because the
    // record itself stays where it is on the heap.
    AttributeOverrides& record = *created;
    record.set_attr(attr);
    object_overrides->m_attribute_overrides.add(std::move(created));
    // The stack is still empty at this point, so links made here carry REASON_VALUE_CHANGED.
    // _add_attribute_override connects again once the record is stored, and that call replaces the
    // reasons with the real ones.
    connect_attribute_override_to_all_referenced_object(attr, &record);
    record.m_name = attr_name;
    record.m_stack.add(std::move(incoming));
    record.set_dirty();
    attribute_overrides = &record;
    return record.m_stack[0];
}

// ---- Adding ----------------------------------------------------------------------------------------

void OfOverrides::add_attribute_override(const CoreString& key, const CoreString& attr_name,
                                         AttributeOverrideInfos& record, OfAttr* attr)
{
    CoreSharedPointer<ObjectOverrides> object_overrides;
    _add_attribute_override(object_overrides, key, attr_name, record, attr);
}

AttributeOverrideInfos& OfOverrides::_add_attribute_override(CoreSharedPointer<ObjectOverrides>& object_overrides,
                                                             const CoreString& key, const CoreString& attr_name,
                                                             AttributeOverrideInfos& record, OfAttr* attr)
{
    AttributeOverrides* attribute_overrides = nullptr;
    AttributeOverrideInfos& stored =
        _create_attribute_override_infos(object_overrides, key, attr_name, record, attribute_overrides, attr);
    // Without a live attribute the override is only stored; there is nothing to serialize, back up
    // or mark.
    if (!attr) return stored;
    // A record that already has an entry keeps it. Only a record without one takes its entry from
    // the attribute's current state.
    if (!stored.m_entry)
        stored.m_entry.reset(_serialize_attribute(attr, stored.m_reasons, OfSerialOptions::get_default()));
    // The initial state is taken once, for the first override on the attribute, and before the
    // attribute is marked below. Later overrides must not replace it with an already overridden
    // state.
    if (!attribute_overrides->initial_state_exists()) attribute_overrides->backup_initial_state(attr);
    OfObject* object = attr->get_parent_object();
    attribute_overrides->set_partially_applied(object ? override_kind(*object, attr_name) : 0);
    // A record that is not the top-level override leaves the overridden mark alone and only has
    // the revert state released and flagged dirty.
    if (!stored.is_top_level_override()) {
        attr->release_revert();
        attr->dirty_revert(true);
    } else {
        {
            // Listening is off while the mark is set, since an overridden event reaching
            // _listen_attribute would be recorded as a further edit. The inner block ends that
            // before the revert state is handled.
            ScopedListeningOff listening(*this);
            set_overriden_flag(attr, true, true);
        }
        if (stored.is_from_override_group()) {
            attr->release_revert();
            attr->dirty_revert(true);
        } else {
            // The revert state holds the value under the override.
            attr->dirty_revert(false);
        }
    }
    connect_attribute_override_to_all_referenced_object(attr, attribute_overrides);
    return stored;
}

ObjectOverrideInfos& OfOverrides::_add_object_override(CoreSharedPointer<ObjectOverrides>& object_overrides,
                                                       const CoreString& key, ObjectOverrideInfos& record,
                                                       OfObject* object)
{
    if (!object_overrides) object_overrides = _create_object_overrides(key, record.m_source.m_group_index);
    // The reasons are copied first because storing the record may move its contents away, and the
    // backup below still needs them.
    const uint32_t reasons = record.m_reasons;
    ObjectOverrideInfos& stored = _create_object_override_infos(*object_overrides, record);
    if (!object) return stored;
    // Only the first override on a live object takes the backup; later ones find the initial state
    // present and skip both calls.
    if (!object_overrides->initial_state_exists()) {
        object_overrides->backup_initial_state(object, reasons);
        object_overrides->set_partially_applied();
    }
    if (!stored.is_top_level_override()) return stored;

    CoreVector<OfAttr*> marked;
    // Removed attributes are not marked, yet they still go to update_initial_state, as do those
    // that the object does not have. The cameras below are treated in the same way.
    for (ObjectOverrideInfos::CustomAttrInfos& custom : stored.m_custom_attributes) {
        if (!custom.m_removed)
            if (OfAttr* attr = object->attribute_exists(custom.m_name)) marked.add(attr);
        object_overrides->update_initial_state(custom);
    }
    for (ObjectOverrideInfos::CamAttrInfos& cam : stored.m_cams) {
        if (!cam.m_removed)
            if (OfAttr* attr = object->attribute_exists(cam.m_name)) marked.add(attr);
        object_overrides->update_cam_initial_state(cam);
    }
    ScopedListeningOff listening(*this);
    // The last argument is false so that the parent is not marked once per attribute; the next
    // line marks the object a single time, even when no attribute was collected.
    set_overriden_flag(marked, true, false);
    set_overriden_flag(object, true);
    return stored;
}

// ---- Live edits --------------------------------------------------------------------------------------

void OfOverrides::_listen_attribute(OfAttr* attr, const CoreString& key, OfContext* context, OfObject& object)
{
    if (!attr || attr->is_private() || object.find_attribute_index(*attr) == CoreBasicArray<OfAttr*>::npos) return;
    const OfAttrEvent& event = attr->get_event_info();
    if (event.m_flags & (OfAttrEvent::EVENT_FLAG_INDIRECT | OfAttrEvent::EVENT_FLAG_FROM_SOURCE)) return;
    if (!attr->is_editable(17)) return;
    // Edits go to this instance unless the attribute's context is an override context whose engine
    // has its own overrides; those then receive the edit.
    OfOverrides* target = this;
    if (context && is_override_context(*context))
        if (OfOverrides* own = engine_overrides(static_cast<OfOverridesContextEngine&>(context->get_engine())))
            target = own;

    // A revert takes the attribute's override away instead of adding one. Listening on the target
    // stays off until the removal pass has run, so changes made by the pass are not recorded as
    // new edits.
    if (is_revert_event(event)) {
        ScopedListeningOff listening(*target);
        OfContext* top = target->get_top_override_context();
        RemoveOverridesProcess pass(&top->get_factory(), top);
        CoreVector<CoreString> names;
        names.add(attr->get_name());
        if (CoreSharedPointer<ObjectOverrides>* found = target->m_override_tree->find(key)) {
            OfObject* live = nullptr;
            get_overridden_object(*top, key, live);
            // This copy of the shared pointer keeps the record alive during the removal, even if
            // its entry in the tree goes away meanwhile.
            CoreSharedPointer<ObjectOverrides> overrides = *found;
            target->remove_from_object_record(pass, *overrides, key, live, KIND_PROJECT | KIND_OBJECT, CoreString(),
                                              SEARCH_EQUAL, OVERRIDE_STATE_APPLIED, &names, false);
        }
        pass.run(*target);
        return;
    }
    // The event list may hold a revert besides the current event. One such entry is enough to
    // record nothing, otherwise the revert would leave a new override behind.
    for (const OfAttrEvent& other : attr->get_event_infos())
        if (is_revert_event(other)) return;

    // The event type decides the reasons. A lock keeps the value and so gives
    // REASON_VALUE_UNCHANGED, as does a set-value event with the disable flag, while a plain
    // set-value event counts as localized.
    uint32_t reasons = 0;
    const int32_t type = event.m_type;
    if (type == OfAttrEvent::TYPE_LOCALIZE) {
        reasons = attr->is_local() ? AttributeOverrideInfos::REASON_LOCALIZED : AttributeOverrideInfos::REASON_UNLOCALIZED;
    } else if (type == OfAttrEvent::TYPE_LOCK) {
        reasons = AttributeOverrideInfos::REASON_VALUE_UNCHANGED;
    } else if (type == OfAttrEvent::TYPE_SET_VALUE) {
        reasons = (event.m_flags & OfAttrEvent::EVENT_FLAG_DISABLE) ? AttributeOverrideInfos::REASON_VALUE_UNCHANGED
                                                                     : AttributeOverrideInfos::REASON_LOCALIZED;
    } else if (type >= 1 && type <= OfAttrEvent::TYPE_OVERRIDEN) {
        reasons = AttributeOverrideInfos::REASON_LOCALIZED;
    } else {
        return;
    }
    AttributeOverrideInfos record(OverrideSource(), reasons);
    CoreSharedPointer<ObjectOverrides> object_overrides;
    // The pointer passed in is null, so the object record is looked up by key or created. The
    // local record has no entry of its own; if the stored one has none either, it is serialized
    // from the live attribute.
    target->_add_attribute_override(object_overrides, key, attr->get_name(), record, attr);
}

// ---- Reference links -----------------------------------------------------------------------------------

void OfOverrides::connect_attribute_override_to_all_referenced_object(OfAttr* attr,
                                                                     AttributeOverrides* attribute_overrides)
{
    if (!attr || !attribute_overrides) return;
    // A serialized texture takes precedence: when there is one, only the texture is linked and the
    // attribute's values are not read. Other attributes must be of reference or object type to go
    // on.
    OfObject* texture = attr->get_serialized_texture();
    const OfAttr::Type type = attr->get_type();
    if (type != OfAttr::TYPE_REFERENCE && type != OfAttr::TYPE_OBJECT && !texture) return;
    CoreVector<OfObject*> referred;
    if (texture) {
        referred.add(texture);
    } else {
        // Null values are skipped, so an attribute that refers to nothing adds no links.
        for (unsigned int i = 0; i < attr->get_serialized_value_count(); ++i)
            if (OfObject* object = attr->get_serialized_object(i, OfAttr::VALUE_PAGE_LIVE)) referred.add(object);
    }
    // The reasons come from the last record of the stack, which need not be the one just added.
    const uint32_t reasons = attribute_overrides->m_stack.is_empty()
                                 ? uint32_t(AttributeOverrideInfos::REASON_VALUE_CHANGED)
                                 : attribute_overrides->m_stack.get_last().m_reasons;
    for (OfObject* object : referred) {
        // The test has to come before the registration below, so that an object already known does
        // not get a second rename connection.
        if (!m_referenced_objects.contains(object))
            connect(*object, "EVT_ID_OF_OBJECT_RENAME", &OfOverrides::on_reference_attribute_event, nullptr);
        register_referenced_object(object, attribute_overrides);
        // One link per referred object and attribute, with the latest reasons.
        bool linked = false;
        // An object that appears twice among the values finds the link made on its first turn, so
        // it still ends up with one link.
        for (ReferenceLink& link : attribute_overrides->m_reference_links)
            if (link.m_object == object && link.m_attr.get() == attr) {
                link.m_reasons = reasons;
                linked = true;
            }
        if (linked) continue;
        ReferenceLink link;
        link.m_object = object;
        link.m_attr = attr;
        link.m_reasons = reasons;
        attribute_overrides->m_reference_links.add(link);
    }
}

bool OfOverrides::_is_override_to_consider(const CoreString& key, const CoreBasicArray<CoreString>& paths,
                                           const bool& exclude)
{
    for (const CoreString& path : paths) {
        if (!is_key_under(key, path)) continue;
        // With exclude set, a path does not count for itself or for its options object, only for
        // other keys under it. The loop goes on after a skip, so another path in the list can
        // still accept the key. An empty list gives false.
        if (exclude && (key == path || key == path + "/" + OfContext::get_options_object_name())) continue;
        return true;
    }
    return false;
}

// ---- Overridden marks -------------------------------------------------------------------------------------

void OfOverrides::set_overriden_flag(OfObject* object, const bool& value)
{
    if (!object) return;
    OfContext* context = object->get_context();
    // The options object stands for its context, so the mark is put on the context instead. An
    // object without a context is marked directly.
    if (context && context->is_options(*object)) context->set_overriden(value);
    else object->set_overriden(value);
}

void OfOverrides::set_overriden_flag(const CoreBasicArray<OfObject*>& objects, const bool& value)
{
    for (OfObject* object : objects) set_overriden_flag(object, value);
}

void OfOverrides::set_overriden_flag(OfAttr* attr, const bool& value, const bool& object)
{
    if (!attr) return;
    attr->set_overriden(value);
    // The parent receives the same value, so clearing an attribute with object set clears the
    // parent's mark too. Pass false when the object's mark is handled separately, as
    // _add_object_override does.
    if (object) set_overriden_flag(attr->get_parent_object(), value);
}

void OfOverrides::set_overriden_flag(const CoreBasicArray<OfAttr*>& attrs, const bool& value, const bool& objects)
{
    for (OfAttr* attr : attrs) set_overriden_flag(attr, value, objects);
}
