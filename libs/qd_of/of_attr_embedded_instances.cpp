// Embedded objects of instances: an instance's object-valued attribute owns
// embedded objects of its own, each an instance of the source's object at the
// same place. They follow the source's additions, removals and reorders, are
// made the instance's own when the attribute is localized, and are kept or
// dropped when the attribute is bound to a source again.
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_of/private/of_attr_def.h"
#include "qd_of/private/of_attr_storage.h"

using of_attr_storage::entry;
using of_attr_storage::new_value;
using of_attr_storage::release_value;

namespace {

OfObject* held(const OfAttrShared& share, const unsigned int& index)
{
    return index < share.get_count() ? entry(share.values[index]).pages[0].object : nullptr;
}

void hold(OfAttrShared& share, const unsigned int& index, OfObject* object)
{
    OfAttrValueEntry& e = entry(share.values[index]);
    e.pages[0].object = e.pages[1].object = object;
}

// Whether each object already made sits where the source's object it follows sits.
bool aligned(const OfAttrShared& mine, const OfAttrShared& theirs)
{
    for (unsigned int i = 0; i < mine.get_count(); ++i) {
        const OfObject* object = held(mine, i);
        const OfObject* model = held(theirs, i);
        if (object && model && object->get_source() != model) return false;
    }
    return true;
}

} // namespace

// A follower can hear one change twice (from the reaction after a read and
// again from the wake that ends it): each case brings the values in line with
// the source's current ones, so that a second hearing changes nothing.
void OfAttr::synchronize_instance2(const OfAttrEvent& event, const int&, const int&)
{
    const OfAttr* source = m_source == OfAttrPtr::s_null ? nullptr : static_cast<OfAttr*>(OfAttrPtr(m_source));
    if (!source || source == this || !m_shared || !source->m_shared || is_local()) return;
    const OfAttrShared& theirs = *source->m_shared;
    OfAttrShared& mine = *m_shared;
    switch (event.m_type) {
    case OfAttrEvent::TYPE_SET_VALUE: {
        if (event.m_flags & OfAttrEvent::EVENT_FLAG_DISABLE) {
            if (theirs.disabled) mine.disabled = std::make_unique<CoreVector<uint32_t>>(*theirs.disabled);
            else mine.disabled.reset();
            mine.reset_visible();
            return;
        }
        // The slots are read again from the source; objects of a name the
        // source still holds stay embedded and are taken back by name.
        CoreVector<CoreString> names;
        for (unsigned int i = 0; i < theirs.get_count(); ++i)
            if (const OfObject* object = held(theirs, i)) names.add(object->get_name());
        CoreVector<OfObject*> dropped;
        for (unsigned int i = 0; i < mine.get_count(); ++i) {
            OfObject* object = held(mine, i);
            hold(mine, i, nullptr);
            if (object && !names.exists(object->get_name())) dropped.add(object);
        }
        if (mine.get_count() != theirs.get_count()) {
            CoreVector<OfObject*> beyond;
            _do_set_value_count_embedded(theirs.get_count(), beyond, false, nullptr);
        }
        cleanup_embedded_object(CoreBasicArray<OfObject*>(dropped.get_data(), dropped.get_count()));
        return;
    }
    case OfAttrEvent::TYPE_ADD_VALUE: {
        const unsigned int first = mine.get_count();
        if (theirs.get_count() <= first) return;
        _do_set_value_count_embedded(theirs.get_count(), false, nullptr);
        // Made now, after the source's objects at the same places.
        for (unsigned int i = first; i < m_shared->get_count(); ++i) _get_object(m_shared, i, VALUE_PAGE_LIVE);
        return;
    }
    case OfAttrEvent::TYPE_REMOVE_VALUE: {
        if (mine.get_count() > theirs.get_count()) {
            _do_remove_embedded(event.m_indices, true, false, nullptr);
            return;
        }
        // Cleared in place: only the objects whose source's object went.
        CoreVector<unsigned int> gone;
        for (const unsigned int index : event.m_indices) {
            const OfObject* object = held(mine, index);
            if (object && object->get_source() != held(theirs, index)) gone.add(index);
        }
        if (!gone.is_empty()) _do_remove_embedded(gone, false, false, nullptr);
        return;
    }
    case OfAttrEvent::TYPE_MOVE_VALUE: {
        if (event.m_indices.get_count() < 2 || aligned(mine, theirs)) return;
        const unsigned int from = event.m_indices[0], to = event.m_indices[1];
        const unsigned int count = mine.get_count();
        if (from >= count || to >= count || from == to) return;
        CoreVector<uint32_t> values = mine.values;
        const uint32_t moved = values[from];
        values.remove(from);
        values.insert(moved, to);
        mine.values = values;
        if (mine.disabled)
            for (uint32_t& index : *mine.disabled) {
                if (index == from) index = to;
                else if (from < to && index > from && index <= to) --index;
                else if (to < from && index >= to && index < from) ++index;
            }
        mine.reset_visible();
        renumber_object_values();
        return;
    }
    case OfAttrEvent::TYPE_PERMUTE_VALUE: {
        const CoreVector<unsigned int>& order = event.m_indices;
        const unsigned int count = mine.get_count();
        if (order.get_count() != count || aligned(mine, theirs)) return;
        for (const unsigned int index : order)
            if (index >= count) return;
        CoreVector<uint32_t> values;
        for (const unsigned int index : order) values.add(mine.values[index]);
        mine.values = values;
        if (mine.disabled) {
            CoreVector<uint32_t> moved;
            for (unsigned int i = 0; i < order.get_count(); ++i)
                if (mine.disabled->exists(order[i])) moved.add(i);
            *mine.disabled = moved;
        }
        mine.reset_visible();
        renumber_object_values();
        return;
    }
    case OfAttrEvent::TYPE_REMOVE_ALL:
        if (theirs.get_count() == 0 && mine.get_count() > 0) _do_set_value_count_embedded(0, false, nullptr);
        return;
    case OfAttrEvent::TYPE_SET_COUNT:
        // The source's count now, not the one the change recorded: a later
        // change of the same batch may have moved it again.
        if (mine.get_count() != theirs.get_count()) _do_set_value_count_embedded(theirs.get_count(), false, nullptr);
        return;
    default: return;
    }
}

// Localizing: every value is made now from the source, so that the objects
// the attribute reads become the instance's own; the first one takes local
// values of its own and the others keep following the source's objects.
void OfAttr::localize_embedded()
{
    for (unsigned int i = 0; i < m_shared->get_count(); ++i) _get_object(m_shared, i, VALUE_PAGE_LIVE);
    if (const OfAttr* owner = OfAttrPtr(m_share_owner))
        if (owner != this) m_shared->filters = owner->m_shared->filters;
    const uint32_t old_owner = m_share_owner;
    m_share_owner = m_handle;
    m_source = OfAttrPtr::s_null;
    change_local_count(1);
    if (!is_array() && m_shared->get_count() > 0) {
        unsigned int first = 0;
        while (first < m_shared->get_count() && m_shared->disabled && m_shared->disabled->exists(first)) ++first;
        OfObject* object = held(*m_shared, first);
        if (object && !object->is_disabled_in_any_way()) object->make_local();
    }
    if (m_object->is_instance())
        for (OfObject* object : m_object->get_embedded_objects())
            if (object->get_parent_attribute() == this) object->set_cap_rename(true);
    refresh_instancing(old_owner);
}

// Binding to a source again: the objects that already follow the source's at
// the same place stay, the others are destroyed; missing ones are made on read.
void OfAttr::relink_embedded(OfAttr& source)
{
    CoreVector<OfObject*> kept, dropped;
    for (unsigned int i = 0; i < m_shared->get_count(); ++i) {
        OfObject* object = held(*m_shared, i);
        hold(*m_shared, i, nullptr);
        if (!object) continue;
        const OfObject* model = held(*source.m_shared, i);
        if (model && object->get_source() == model) {
            while (kept.get_count() < i) kept.add(nullptr);
            kept.add(object);
        } else {
            dropped.add(object);
        }
    }
    release_share();
    m_def = of_attr_def::unshared(source.m_def, &source);
    m_source = source.m_handle;
    m_share_owner = source.m_share_owner;
    const OfAttr* owner = OfAttrPtr(m_share_owner);
    construct_share(owner ? owner->m_shared : source.m_shared);
    while (m_shared->get_count() < source.m_shared->get_count()) m_shared->values.add(new_value(TYPE_OBJECT));
    for (unsigned int i = 0; i < kept.get_count(); ++i) {
        if (!kept[i]) continue;
        if (i < m_shared->get_count()) {
            hold(*m_shared, i, kept[i]);
            adopt_embedded(*kept[i], i);
        } else {
            dropped.add(kept[i]);
        }
    }
    m_object->m_referenced_objects_dirty = true;
    cleanup_embedded_object(CoreBasicArray<OfObject*>(dropped.get_data(), dropped.get_count()));
    // Instances that follow this attribute follow its new objects.
    for (OfObject* instance : m_object->get_instances())
        if (OfAttr* mirror = get_same_attr(instance))
            if (mirror != this && mirror->get_type() == TYPE_OBJECT && !mirror->is_local()) mirror->relink_embedded(*this);
}

// The source goes: the objects made so far stay, as this attribute's own.
void OfAttr::keep_embedded(const uint32_t& old_owner)
{
    m_share_owner = m_handle;
    m_source = OfAttrPtr::s_null;
    change_local_count(1);
    refresh_instancing(old_owner);
}

// Values read through the source (its own, or a source's further up) are
// copied; the class's defaults are read on from the prototype, which the
// object follows next.
void OfAttr::keep_source_values()
{
    if (m_share_owner == m_handle) return;
    const OfAttr* owner = OfAttrPtr(m_share_owner);
    if (owner && owner->m_object->is_proto() && get_type() != TYPE_OBJECT) {
        m_source = m_share_owner;
        return;
    }
    const uint32_t old_owner = m_share_owner;
    if (get_type() == TYPE_OBJECT) keep_embedded(old_owner);
    else adopt_copy(old_owner);
}
