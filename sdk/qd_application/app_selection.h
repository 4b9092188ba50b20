#pragma once
// The application's selection: item lists kept by slot and, inside a slot,
// by group. The global slot always exists; other slots come into being when
// first written. The local slot is a name only: each viewport keeps its own
// local selection, so the application holds nothing under it (reads give an
// empty list, writes are ignored). Each slot also keeps a working context;
// changing it raises "EVT_ID_WORKING_CONTEXT_CHANGED" on the application
// (data: the slot's name, a CoreString*). set_selection and
// set_all_slots_selection raise "EVT_ID_SELECTION_CHANGED" on the
// application for each slot they write, after recording the group and slot
// of that change (get_last_changed_group, get_last_changed_slot);
// set_selection_stealth writes without it. reset() empties everything and
// raises "EVT_ID_SELECTION_RESET" on the selection.
//
// Items destroyed in the scene leave every list: an object as it is
// destroyed, a context once its removal is known not to be a move (at the
// next call here); a slot whose working context goes is left without one,
// with the event above. Only pointers are compared, so a gone item is never
// read. Used on the application thread.

#include <map>
#include <set>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_events/event_object.h"

class OfContext;
class OfItem;
class OfObject;
class OfObjectFactory;
template <class T> class CoreBasicArray;

class AppSelection : public EventObject {
public:
    static const char* const s_event_reset;                    // "EVT_ID_SELECTION_RESET"
    static const char* const s_event_working_context_changed;  // "EVT_ID_WORKING_CONTEXT_CHANGED" (on the application)
    static const char* const s_event_changed;                  // "EVT_ID_SELECTION_CHANGED" (on the application)

    // The application raises the working-context events; the factory's
    // removals are followed.
    AppSelection(EventObject& application, OfObjectFactory& factory);
    ~AppSelection() override;
    CORE_DECLARE_CLASS(AppSelection, EventObject)

    static const CoreString& get_global_group_label();  // "global"
    static const CoreString& get_global_slot_label();   // "global"
    static const CoreString& get_local_slot_label();    // "local"

    // The slots the application holds (the global one first, then by name);
    // never the local slot.
    void list_slots(CoreVector<CoreString>& out) const;
    const CoreVector<OfItem*>& get_items(const CoreString& group, const CoreString& slot) const;
    // The group's items in the global slot.
    const CoreVector<OfItem*>& get_items(const CoreString& group) const;
    void set_selection(const CoreString& group, const CoreString& slot, const CoreVector<OfItem*>& items);
    void set_selection_stealth(const CoreString& group, const CoreString& slot, const CoreVector<OfItem*>& items);
    // The group's list in every slot the application holds.
    void set_all_slots_selection(const CoreString& group, const CoreVector<OfItem*>& items);
    // True when no group of the slot holds an item (also for a slot not held).
    bool get_is_slot_selection_empty(const CoreString& slot) const;
    const CoreString& get_last_changed_group() const { return m_last_group; }
    const CoreString& get_last_changed_slot() const { return m_last_slot; }
    // Null when the slot has none.
    const OfContext* get_slot_working_context(const CoreString& slot) const;
    void set_slot_working_context(const CoreString& slot, const OfContext* context);
    void reset();
    // Drops the items that the framework is about to remove.
    void remove_items(const CoreBasicArray<OfContext*>& contexts, const CoreBasicArray<OfObject*>& objects);

private:
    struct Slot {
        const OfContext* working_context = nullptr;
        std::map<CoreString, CoreVector<OfItem*>> groups;
    };
    Slot* find_slot(const CoreString& slot, bool create);
    void changed(const CoreString& group, const CoreString& slot);
    // Drops every entry equal to one of the pointers.
    void forget(const std::set<const OfItem*>& gone) const;
    // Forgets the contexts whose removal was not a move.
    void settle() const;
    static void on_object_destroyed(EventObject& sender, const EventObject::EventInfo& info, void* data);
    static void on_context_removed(EventObject& sender, const EventObject::EventInfo& info, void* data);
    static void on_context_added(EventObject& sender, const EventObject::EventInfo& info, void* data);
    const OfItem* get_event_item() const;

    EventObject& m_application;
    OfObjectFactory& m_factory;
    mutable std::map<CoreString, Slot> m_slots;
    mutable std::set<const OfItem*> m_leaving;
    CoreString m_last_group;
    CoreString m_last_slot;
};
