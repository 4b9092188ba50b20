/*
 * Keeps the application's selected items in a table of slots, each holding lists by group and a
 * working context. Writers update the table first and then raise events on the application, while
 * three handlers connected to the factory strip out items that leave the scene. A destroyed object
 * is dropped at once, but a removed context waits in m_leaving until settle() runs, because an
 * addition may still show that it only moved. The public reads and writes of slots therefore begin
 * with settle(), and const reads can alter the tables, which are mutable for this reason.
 */
#include "qd_application/app_selection.h"

#include "qd_of/of_context.h"
#include "qd_of/of_item.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(AppSelection, EventObject)

const char* const AppSelection::s_event_reset = "EVT_ID_SELECTION_RESET";
const char* const AppSelection::s_event_working_context_changed = "EVT_ID_WORKING_CONTEXT_CHANGED";
const char* const AppSelection::s_event_changed = "EVT_ID_SELECTION_CHANGED";

namespace {

// Lookups that miss return this shared list, so get_items can hand out a reference without adding
// a slot or group to the table.
const CoreVector<OfItem*>& empty_items()
{
    static const CoreVector<OfItem*> s_empty;
    return s_empty;
}

const char* const s_object_destroy = "EVT_ID_OF_OBJECT_DESTROY";
const char* const s_remove_context = "EVT_ID_OF_REMOVE_CONTEXT";
const char* const s_add_context = "EVT_ID_OF_ADD_CONTEXT";

}  // namespace

AppSelection::AppSelection(EventObject& application, OfObjectFactory& factory)
    : m_application(application), m_factory(factory)
{
    // Indexing the map is what creates the global slot; list_slots and set_all_slots_selection
    // rely on it being there.
    m_slots[get_global_slot_label()];
    EventObject::connect(m_factory, s_object_destroy, &AppSelection::on_object_destroyed, this);
    EventObject::connect(m_factory, s_remove_context, &AppSelection::on_context_removed, this);
    EventObject::connect(m_factory, s_add_context, &AppSelection::on_context_added, this);
}

// Each disconnect repeats the arguments of its connect. The factory is used here, so it must
// outlive the selection.
AppSelection::~AppSelection()
{
    EventObject::disconnect(m_factory, s_object_destroy, &AppSelection::on_object_destroyed, this);
    EventObject::disconnect(m_factory, s_remove_context, &AppSelection::on_context_removed, this);
    EventObject::disconnect(m_factory, s_add_context, &AppSelection::on_context_added, this);
}

const CoreString& AppSelection::get_global_group_label()
{
    static const CoreString s_label("global");
    return s_label;
}

const CoreString& AppSelection::get_global_slot_label()
{
    static const CoreString s_label("global");
    return s_label;
}

const CoreString& AppSelection::get_local_slot_label()
{
    static const CoreString s_label("local");
    return s_label;
}

AppSelection::Slot* AppSelection::find_slot(const CoreString& slot, bool create)
{
    // With create set, this is the one case that gives null, and the writers take it as the sign
    // to ignore the call.
    if (slot == get_local_slot_label()) return nullptr;
    auto it = m_slots.find(slot);
    if (it != m_slots.end()) return &it->second;
    return create ? &m_slots[slot] : nullptr;
}

void AppSelection::list_slots(CoreVector<CoreString>& out) const
{
    settle();
    out.clear();
    out.add(get_global_slot_label());
    // The map runs in name order, so slots "a", "global" and "z" are listed as "global", "a", "z".
    for (const auto& [name, slot] : m_slots)
        if (name != get_global_slot_label()) out.add(name);
}

// The reference points into the table: a later call here, even a const one that settles a removal,
// may change or drop the list behind it.
const CoreVector<OfItem*>& AppSelection::get_items(const CoreString& group, const CoreString& slot) const
{
    settle();
    auto it = m_slots.find(slot);
    if (it == m_slots.end()) return empty_items();
    auto found = it->second.groups.find(group);
    return found == it->second.groups.end() ? empty_items() : found->second;
}

const CoreVector<OfItem*>& AppSelection::get_items(const CoreString& group) const
{
    return get_items(group, get_global_slot_label());
}

// The group and slot are recorded before the event, which carries no data, so that a handler can
// ask which list changed.
void AppSelection::changed(const CoreString& group, const CoreString& slot)
{
    m_last_group = group;
    m_last_slot = slot;
    m_application.raise_event(s_event_changed);
}

void AppSelection::set_selection(const CoreString& group, const CoreString& slot, const CoreVector<OfItem*>& items)
{
    // Pending removals are settled before the write, so they strike the old lists and not the one
    // about to be stored.
    settle();
    Slot* target = find_slot(slot, true);
    if (!target) return;
    target->groups[group] = items;
    changed(group, slot);
}

// Leaves the last changed group and slot as they were, since changed() is not called.
void AppSelection::set_selection_stealth(const CoreString& group, const CoreString& slot,
                                         const CoreVector<OfItem*>& items)
{
    settle();
    if (Slot* target = find_slot(slot, true)) target->groups[group] = items;
}

void AppSelection::set_all_slots_selection(const CoreString& group, const CoreVector<OfItem*>& items)
{
    settle();
    CoreVector<CoreString> names;
    // All slots are written before the first event goes out, so a handler does not meet a mix of
    // old and new lists.
    for (auto& [name, slot] : m_slots) {
        slot.groups[group] = items;
        names.add(name);
    }
    // A handler may change the selection: the slots written are told by name.
    for (const CoreString& name : names) changed(group, name);
}

bool AppSelection::get_is_slot_selection_empty(const CoreString& slot) const
{
    settle();
    const auto it = m_slots.find(slot);
    if (it == m_slots.end()) return true;
    // A group stays in the map after its list is emptied, so the lists themselves must be looked
    // at.
    for (const auto& [group, items] : it->second.groups)
        if (!items.is_empty()) return false;
    return true;
}

const OfContext* AppSelection::get_slot_working_context(const CoreString& slot) const
{
    settle();
    auto it = m_slots.find(slot);
    return it == m_slots.end() ? nullptr : it->second.working_context;
}

void AppSelection::set_slot_working_context(const CoreString& slot, const OfContext* context)
{
    settle();
    Slot* target = find_slot(slot, true);
    if (!target || target->working_context == context) return;
    target->working_context = context;
    // The event's data is the address of this local copy, so a handler that needs the name later
    // must copy it.
    CoreString name = slot;
    m_application.raise_event(EventObject::EventInfo(s_event_working_context_changed, &name));
}

// Pending removals can be dropped unsettled because no list is left to hold them. Working contexts
// go without their own event.
void AppSelection::reset()
{
    m_leaving.clear();
    m_last_group.clear();
    m_last_slot.clear();
    m_slots.clear();
    m_slots[get_global_slot_label()];
    raise_event(s_event_reset);
}

void AppSelection::remove_items(const CoreBasicArray<OfContext*>& contexts, const CoreBasicArray<OfObject*>& objects)
{
    std::set<const OfItem*> gone;
    for (OfContext* context : contexts) gone.insert(context);
    for (OfObject* object : objects) gone.insert(object);
    forget(gone);
}

// Raises no selection-changed event for the lists it shortens. Working-context events wait until
// the walk over the slots is over, since a handler may write to the selection and so alter the
// map.
void AppSelection::forget(const std::set<const OfItem*>& gone) const
{
    if (gone.empty()) return;
    CoreVector<CoreString> cleared;
    for (auto& [name, slot] : m_slots) {
        for (auto& [group, items] : slot.groups) {
            CoreVector<OfItem*> kept;
            for (OfItem* item : items)
                if (!gone.count(item)) kept.add(item);
            // The list is replaced only when something went: A, B, C without B keeps two of three
            // and is rewritten.
            if (kept.get_count() != items.get_count()) items = kept;
        }
        if (slot.working_context && gone.count(slot.working_context)) {
            slot.working_context = nullptr;
            cleared.add(name);
        }
    }
    for (CoreString& name : cleared)
        m_application.raise_event(EventObject::EventInfo(s_event_working_context_changed, &name));
}

void AppSelection::settle() const
{
    if (m_leaving.empty()) return;
    std::set<const OfItem*> gone;
    // The set is emptied before forget() raises events, so a handler that calls back into the
    // selection finds nothing pending and does not settle the same contexts twice.
    gone.swap(m_leaving);
    forget(gone);
}

// The item is not taken from the event's data but found through the factory's last event context,
// so this is meant to be called from within a handler.
const OfItem* AppSelection::get_event_item() const
{
    OfContext* context = m_factory.get_last_event_context();
    return context ? context->get_last_event_item() : nullptr;
}

void AppSelection::on_object_destroyed(EventObject&, const EventObject::EventInfo&, void* data)
{
    const AppSelection& self = *static_cast<AppSelection*>(data);
    if (const OfItem* item = self.get_event_item()) self.forget({item});
}

// A move sends the removal and then the addition of the same context; a
// removed context is only forgotten when no addition followed.
void AppSelection::on_context_removed(EventObject&, const EventObject::EventInfo&, void* data)
{
    const AppSelection& self = *static_cast<AppSelection*>(data);
    if (const OfItem* item = self.get_event_item()) self.m_leaving.insert(item);
}

// Cancels the pending removal of a context that was moved, provided no call has settled it in
// between.
void AppSelection::on_context_added(EventObject&, const EventObject::EventInfo&, void* data)
{
    const AppSelection& self = *static_cast<AppSelection*>(data);
    if (const OfItem* item = self.get_event_item()) self.m_leaving.erase(item);
}
