#include "qd_application/app_selection.h"

#include "qd_of/of_context.h"
#include "qd_of/of_item.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(AppSelection, EventObject)

const char* const AppSelection::s_event_reset = "EVT_ID_SELECTION_RESET";
const char* const AppSelection::s_event_working_context_changed = "EVT_ID_WORKING_CONTEXT_CHANGED";

namespace {

const CoreVector<OfItem*>& empty_items()
{
    static const CoreVector<OfItem*> s_empty;
    return s_empty;
}

// True when the item is the context or lies below it.
bool is_within(const OfItem& item, const OfContext& context)
{
    for (const OfItem* at = &item; at; at = at->get_parent_item())
        if (at == &context) return true;
    return false;
}

}  // namespace

AppSelection::AppSelection(EventObject& application, OfObjectFactory& factory)
    : m_application(application), m_factory(factory)
{
    m_slots[get_global_slot_label()];
    EventObject::connect(m_factory, "EVT_ID_OF_REMOVE_OBJECT", &AppSelection::on_item_removed, this);
    EventObject::connect(m_factory, "EVT_ID_OF_REMOVE_CONTEXT", &AppSelection::on_item_removed, this);
}

AppSelection::~AppSelection()
{
    EventObject::disconnect(m_factory, "EVT_ID_OF_REMOVE_OBJECT", &AppSelection::on_item_removed, this);
    EventObject::disconnect(m_factory, "EVT_ID_OF_REMOVE_CONTEXT", &AppSelection::on_item_removed, this);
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
    if (slot == get_local_slot_label()) return nullptr;
    auto it = m_slots.find(slot);
    if (it != m_slots.end()) return &it->second;
    return create ? &m_slots[slot] : nullptr;
}

void AppSelection::list_slots(CoreVector<CoreString>& out) const
{
    out.clear();
    out.add(get_global_slot_label());
    for (const auto& [name, slot] : m_slots)
        if (name != get_global_slot_label()) out.add(name);
}

const CoreVector<OfItem*>& AppSelection::get_items(const CoreString& group, const CoreString& slot) const
{
    auto it = m_slots.find(slot);
    if (it == m_slots.end()) return empty_items();
    auto found = it->second.groups.find(group);
    return found == it->second.groups.end() ? empty_items() : found->second;
}

void AppSelection::set_selection(const CoreString& group, const CoreString& slot, const CoreVector<OfItem*>& items)
{
    if (Slot* target = find_slot(slot, true)) target->groups[group] = items;
}

void AppSelection::set_all_slots_selection(const CoreString& group, const CoreVector<OfItem*>& items)
{
    for (auto& [name, slot] : m_slots) slot.groups[group] = items;
}

const OfContext* AppSelection::get_slot_working_context(const CoreString& slot) const
{
    auto it = m_slots.find(slot);
    return it == m_slots.end() ? nullptr : it->second.working_context;
}

void AppSelection::set_slot_working_context(const CoreString& slot, const OfContext* context)
{
    Slot* target = find_slot(slot, true);
    if (!target || target->working_context == context) return;
    target->working_context = context;
    CoreString name = slot;
    m_application.raise_event(EventObject::EventInfo(s_event_working_context_changed, &name));
}

void AppSelection::reset()
{
    m_slots.clear();
    m_slots[get_global_slot_label()];
    raise_event(s_event_reset);
}

void AppSelection::forget(const OfItem* removed)
{
    const OfContext* context = removed->to_context();
    CoreVector<CoreString> cleared;
    for (auto& [name, slot] : m_slots) {
        for (auto& [group, items] : slot.groups) {
            CoreVector<OfItem*> kept;
            bool changed = false;
            for (OfItem* item : items) {
                const bool gone = item == removed || (context && is_within(*item, *context));
                if (gone) changed = true;
                else kept.add(item);
            }
            if (changed) items = kept;
        }
        if (slot.working_context && (slot.working_context == removed || (context && is_within(*slot.working_context, *context))))
        {
            slot.working_context = nullptr;
            cleared.add(name);
        }
    }
    for (CoreString& name : cleared)
        m_application.raise_event(EventObject::EventInfo(s_event_working_context_changed, &name));
}

void AppSelection::on_item_removed(EventObject&, const EventObject::EventInfo&, void* data)
{
    AppSelection& self = *static_cast<AppSelection*>(data);
    OfContext* context = self.m_factory.get_last_event_context();
    if (!context) return;
    if (const OfItem* item = context->get_last_event_item()) self.forget(item);
}
