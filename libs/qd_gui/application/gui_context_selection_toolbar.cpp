/*
 * Keeps a history of selections and lets the user step back and forth in it, while a context field
 * shows the working context of the active slot. A new selection arrives through
 * selection_changed() and becomes the newest entry; a step back or forward runs the other way,
 * through set_selection_index() and build_new_selection(), with recording switched off meanwhile.
 * Items deleted elsewhere are queued, possibly from other threads, and taken out of the history by
 * drain_removals() before entries are read. The current index, or the gap left where an entry went
 * away, decides which buttons are enabled.
 */
#include "qd_gui/application/gui_context_selection_toolbar.h"

#include <memory>
#include <unordered_set>

#include "qd_application/app_selection.h"
#include "qd_base/core_log.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/fields/gui_context_field.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(GuiContextSelectionToolbar, GuiToolbar)

const char* const GuiContextSelectionToolbar::s_event_context_changed = "EVT_ID_TOOLBAR_CONTEXT_CHANGED";
const char* const GuiContextSelectionToolbar::s_event_slot_changed = "EVT_ID_SELECTION_SLOT_CHANGED";
// Asks listeners to copy the global selection; the toolbar raises it and does no copying of its
// own.
const char* const GuiContextSelectionToolbar::s_event_sync_with_global = "EVT_ID_SYNC_WITH_GLOBAL_SELECTION";

// A drop waiting for its timer. The timer's callback owns the record and the toolbar only lists
// it, so that its destructor can clear the pointer back to it.
struct GuiContextSelectionToolbar::DropRecord {
    GuiContextSelectionToolbar* toolbar = nullptr;  // null once the toolbar is gone
    CoreVector<CoreBaseObject*> items;
};

namespace {
// The comma expression calls class_info() while static objects are initialised, for its effect;
// the flag's value carries nothing.
const bool s_classes_made = (GuiContextSelectionToolbar::class_info(), true);

// The navigation and sync buttons draw no picture of their own yet.
const GuiIcon& builtin_icon(int which)
{
    static const unsigned char* s_blocks[6] = {};
    static GuiIcon s_icons[6] = {GuiIcon(s_blocks), GuiIcon(s_blocks), GuiIcon(s_blocks),
                                 GuiIcon(s_blocks), GuiIcon(s_blocks), GuiIcon(s_blocks)};
    // The pictures are indexed without a check, so which must lie between 0 and 5.
    return s_icons[which];
}

// Finds the nearest widget of class T, starting with the given widget itself and climbing through
// its parents; null when there is none.
template <class T>
T* enclosing(GuiWidget* widget)
{
    for (GuiWidget* w = widget; w; w = w->get_parent())
        if (w->get_class_info().is_kindof(T::class_info())) return static_cast<T*>(w);
    return nullptr;
}
GuiViewportWidget* enclosing_viewport(GuiWidget* widget) { return enclosing<GuiViewportWidget>(widget); }

// Tells whether setting the selection would change nothing. Two empty lists count as different, so
// clearing a selection is always passed on. With equal counts, looking up one side is enough as
// long as neither list repeats an item.
bool same_items_any_order(const CoreVector<OfItem*>& held, const CoreVector<OfItem*>& items)
{
    if (held.get_count() == 0 || held.get_count() != items.get_count()) return false;
    // Looked up in a set: a selection of thousands compared pair by pair took seconds.
    const std::unordered_set<const OfItem*> given(items.begin(), items.end());
    for (OfItem* item : held)
        if (!given.count(item)) return false;
    return true;
}
}  // namespace

// Builds the buttons, menus and context field and connects them. The slot list and the two sync
// buttons exist only with with_slots, so other methods test those pointers for null.
GuiContextSelectionToolbar::GuiContextSelectionToolbar(GuiWidget& parent, CoreString slot, int x, int y, int w,
                                                       int h, bool with_slots)
    : GuiToolbar(parent, x, y, w, "Selection History"), m_slot(slot)
{
    // A zero or negative height becomes 0 before the conversion to unsigned, where -1 would turn
    // into a huge number.
    set_toolbar_height(h > 0 ? unsigned(h) : 0u);
    m_previous_button = create_button(GuiResource::left_navigator_arrow_iconrc(), "Previous Selection", ANCHOR_LEFT);
    m_next_button = create_button(GuiResource::right_navigator_arrow_iconrc(), "Next Selection", ANCHOR_LEFT);
    add_separator(ANCHOR_LEFT);
    m_history_button = create_button(GuiResource::small_down_triangle_iconrc(), "Selection History", ANCHOR_LEFT);
    add_separator(ANCHOR_LEFT);
    m_inputs_button = create_button(builtin_icon(0), "Input Objects", ANCHOR_LEFT);
    m_outputs_button = create_button(builtin_icon(1), "Output Objects", ANCHOR_LEFT);
    add_separator(ANCHOR_LEFT);
    m_sources_button = create_button(builtin_icon(2), "Source Objects", ANCHOR_LEFT);
    m_instances_button = create_button(builtin_icon(3), "Instance Objects", ANCHOR_LEFT);
    add_separator(ANCHOR_LEFT);

    m_history_menu = new GuiMenu(this);
    m_instances_menu = new GuiMenu(this);
    m_sources_menu = new GuiMenu(this);
    m_inputs_menu = new GuiMenu(this);
    m_outputs_menu = new GuiMenu(this);
    connect(*m_history_menu, "EVT_ID_MENU_CLICK", &GuiContextSelectionToolbar::on_selection_history_menu_click,
            nullptr);
    for (GuiMenu* menu : {m_inputs_menu, m_outputs_menu, m_sources_menu, m_instances_menu})
        connect(*menu, "EVT_ID_MENU_CLICK", &GuiContextSelectionToolbar::on_selection_menu_click, nullptr);

    if (with_slots) {
        m_slot_list = new GuiListButton(*this, x, y, 80, h);
        // Filled before the connection is made, so that the first fill cannot reach
        // on_select_slot().
        refresh_slots();
        connect(*m_slot_list, "EVT_ID_LIST_BUTTON_SELECT", &GuiContextSelectionToolbar::on_select_slot, nullptr);
        add_widget(*m_slot_list, ANCHOR_LEFT, false, 32);
    }
    connect(*m_previous_button, "EVT_ID_PUSH_BUTTON_CLICK", &GuiContextSelectionToolbar::on_previous_selection_button,
            nullptr);
    connect(*m_next_button, "EVT_ID_PUSH_BUTTON_CLICK", &GuiContextSelectionToolbar::on_next_selection_button,
            nullptr);
    connect(*m_history_button, "EVT_ID_PUSH_BUTTON_CLICK", &GuiContextSelectionToolbar::on_selection_history_button,
            nullptr);
    connect(*m_inputs_button, "EVT_ID_PUSH_BUTTON_CLICK", &GuiContextSelectionToolbar::on_selection_inputs_button,
            nullptr);
    connect(*m_outputs_button, "EVT_ID_PUSH_BUTTON_CLICK", &GuiContextSelectionToolbar::on_selection_outputs_button,
            nullptr);
    connect(*m_sources_button, "EVT_ID_PUSH_BUTTON_CLICK", &GuiContextSelectionToolbar::on_selection_sources_button,
            nullptr);
    connect(*m_instances_button, "EVT_ID_PUSH_BUTTON_CLICK",
            &GuiContextSelectionToolbar::on_selection_instances_button, nullptr);

    GuiApp& app = get_application();
    OfObjectFactory& factory = app.get_factory();
    // Both removal events share one handler, which tells them apart by name.
    connect(factory, "EVT_ID_OF_REMOVE_OBJECT", &GuiContextSelectionToolbar::on_remove_item, nullptr);
    connect(factory, "EVT_ID_OF_REMOVE_CONTEXT", &GuiContextSelectionToolbar::on_remove_item, nullptr);
    connect(app.get_selection(), AppSelection::s_event_reset, &GuiContextSelectionToolbar::on_selection_reset,
            nullptr);
    connect(app, AppSelection::s_event_working_context_changed,
            &GuiContextSelectionToolbar::on_slot_working_context_changed, nullptr);

    get_font().set_size(parent.get_font().get_size());
    m_context_field = new GuiContextField(*this, x, y, 300, h);
    m_context_field->update_working_context();
    m_context_field->enable();
    add_widget(*m_context_field, ANCHOR_LEFT, true, 32);

    if (with_slots) {
        m_sync_to_global_button = create_button(builtin_icon(4), "Sync to Global Selection", ANCHOR_LEFT);
        m_sync_from_global_button = create_button(builtin_icon(5), "Sync From Global Selection", ANCHOR_LEFT);
        connect(*m_sync_to_global_button, "EVT_ID_PUSH_BUTTON_CLICK",
                &GuiContextSelectionToolbar::on_sync_to_global_button, nullptr);
        connect(*m_sync_from_global_button, "EVT_ID_PUSH_BUTTON_CLICK",
                &GuiContextSelectionToolbar::on_sync_with_global_button, nullptr);
    }
    connect(factory, "EVT_ID_OF_REMOVE_ALL_OBJECTS", &GuiContextSelectionToolbar::on_remove_all, nullptr);
    // Comes last because it touches all the buttons made above and reads the history.
    update_menu_buttons_status();
}

GuiContextSelectionToolbar::~GuiContextSelectionToolbar()
{
    // Removals may be raised on other threads: once disconnected (which
    // waits for calls in progress) none queues itself for an update or
    // reaches the removal list freed below.
    disconnect_all(get_application().get_factory());
    // A pending drop's timer still runs; it only frees its record then.
    for (DropRecord* record : m_pending_drops) record->toolbar = nullptr;
    for (GuiMenu* menu : {m_history_menu, m_instances_menu, m_sources_menu, m_inputs_menu, m_outputs_menu})
        if (menu) menu->destroy();
    // The removals left over are freed without being applied, as the history goes away as well.
    Removal* node = m_pending_removals.exchange(nullptr, std::memory_order_acquire);
    while (node) {
        // Owns the node until the end of this pass, so its next pointer can still be read on the
        // following line.
        std::unique_ptr<Removal> owned(node);
        node = node->next;
    }
}

// Does nothing while the toolbar is switched off, so a general show() call cannot bring it back;
// only set_is_shown(true) can.
void GuiContextSelectionToolbar::show()
{
    if (m_is_shown) GuiToolbar::show();
}

void GuiContextSelectionToolbar::set_is_shown(bool shown)
{
    // Set before show(), which refuses as long as the flag is false.
    m_is_shown = shown;
    if (shown)
        show();
    else
        hide();
}

// Ignores the height it is given: the toolbar keeps the one set in the constructor, whatever the
// layout asks for.
void GuiContextSelectionToolbar::resize(const int& x, const int& y, const int& w, const int&)
{
    GuiToolbar::resize(x, y, w, int(get_toolbar_height()));
}

// The regular place where queued removals reach the history; on_remove_item() marks the widget
// dirty to get here.
void GuiContextSelectionToolbar::widget_update() { drain_removals(); }

int GuiContextSelectionToolbar::process_event(const CoreString& name)
{
    if (name == "EVT_ID_DND_ENTER") return on_dnd_enter();
    // A drag that goes on is accepted without a new check, since the data was examined when it
    // entered.
    if (name == "EVT_ID_DND_DRAG") return 1;
    if (name == "EVT_ID_DND_RELEASE") return on_dnd_release();
    return GuiToolbar::process_event(name);
}

// ---- History ----------------------------------------------------------------------------

const CoreVector<OfItem*>& GuiContextSelectionToolbar::get_current_selection() const
{
    static const CoreVector<OfItem*> s_empty;
    // Covers -1, the state with no current entry. The result refers into the history, or to a
    // shared empty list, so it must not be kept across a change of the history.
    if (m_current_index < 0 || m_current_index >= int(m_history.size())) return s_empty;
    return m_history[size_t(m_current_index)].items;
}

CoreString GuiContextSelectionToolbar::get_current_selection_label() const
{
    const CoreVector<OfItem*>& items = get_current_selection();
    // The last item stands for the whole selection, here as in the history menu and in the choice
    // of the working context.
    if (items.get_count() == 0 || !items[items.get_count() - 1]) return CoreString();
    return items[items.get_count() - 1]->get_full_name();
}

void GuiContextSelectionToolbar::notify_context_changed()
{
    // While the context is locked the field stays as it is. Otherwise the event is raised only
    // when the field reports a real change.
    if (m_context_is_locked || !m_context_field) return;
    if (m_context_field->update_working_context()) raise_event(s_event_context_changed);
}

// Moves the marker and refreshes the buttons and the context, but does not apply the entry's
// items; set_selection_index() does that.
void GuiContextSelectionToolbar::set_current_selection_index(int index)
{
    m_current_index = index;
    update_menu_buttons_status();
    notify_context_changed();
}

void GuiContextSelectionToolbar::remove_history_index(int index)
{
    if (index < 0 || index >= int(m_history.size())) return;
    m_history.erase(m_history.begin() + index);
    // Keeps the index on the same entry. With entry 3 current, removing entry 1 makes it 2;
    // removing entry 3 itself leaves no current entry.
    if (index == m_current_index)
        set_current_selection_index(-1);
    else if (index < m_current_index)
        --m_current_index;
}

void GuiContextSelectionToolbar::selection_changed(const CoreVector<OfItem*>& items)
{
    // Applying an old entry reports a changed selection as well. Recording it would cut off the
    // entries after it, and there would be nothing left to step forward to.
    if (m_navigating) return;
    add_current_selection(items);
    update_selection_history_size();
    if (!m_context_is_locked) m_context_field->update_working_context();
    m_context_field->build_layout();
}

// A selection made after stepping back replaces what came after: with five entries and index 2
// current, entries 4 and 3 are dropped and the new one becomes entry 3. An empty selection is not
// stored, so entries hold at least one item.
void GuiContextSelectionToolbar::add_current_selection(const CoreVector<OfItem*>& items)
{
    if (items.get_count() != 0) {
        if (m_current_index != -1)
            while (int(m_history.size()) > m_current_index + 1) remove_history_index(int(m_history.size()) - 1);
        Entry entry;
        entry.items = items;
        // Ties the entry to the removals so far. With the clock at 5 the entry gets 5; a removal
        // queued earlier has at most 4 and must not touch it, while the next one takes 5 and may.
        entry.stamp = m_removal_clock.load(std::memory_order_acquire);
        m_history.push_back(std::move(entry));
        m_current_index = int(m_history.size()) - 1;
    } else {
        // Marks the gap behind the entry just left. From entry 2 the gap is 3, so Previous goes
        // back to 2 and Next goes to 3 if there is one.
        if (m_current_index >= 0) m_deleted_index = m_current_index + 1;
        m_current_index = -1;
    }
    update_menu_buttons_status();
    notify_context_changed();
}

// Drops the oldest entries beyond the application's limit plus one, so a limit of 10 keeps 11. The
// index moves along: with 12 entries and index 11 current, one goes and the index becomes 10.
void GuiContextSelectionToolbar::update_selection_history_size()
{
    const size_t limit = size_t(get_application().get_selection_history_size()) + 1;
    while (m_history.size() > limit) {
        m_history.erase(m_history.begin());
        if (m_current_index == 0)
            set_current_selection_index(-1);
        else if (m_current_index > 0)
            --m_current_index;
    }
    // A shifted index changes what previous and next can reach.
    update_menu_buttons_status();
}

// Steps to the entry before the current one, or to the one before the gap when there is no current
// entry.
void GuiContextSelectionToolbar::set_previous_selection()
{
    if (m_history.size() < 2) return;
    if (m_current_index > 0)
        set_selection_index(m_current_index - 1);
    else if (m_current_index == -1 && m_deleted_index > 0)
        set_selection_index(m_deleted_index - 1);
}

void GuiContextSelectionToolbar::set_next_selection()
{
    const int count = int(m_history.size());
    if (count < 2) return;
    if (m_current_index == -1) {
        if (m_deleted_index < 0) return;
        // The entry at the gap's index is the one that followed the lost place; if the gap lies at
        // or past the end, the last entry is taken.
        set_selection_index(m_deleted_index >= count - 1 ? count - 1 : m_deleted_index);
        return;
    }
    if (m_current_index >= count - 1) return;
    set_selection_index(m_current_index + 1);
}

// Makes an entry current and applies its items to the selection. The index is checked only after
// the removals are taken in, because these can shorten the history.
void GuiContextSelectionToolbar::set_selection_index(int index)
{
    // An entry may still hold an item removed since the last update.
    drain_removals();
    if (index < 0 || index >= int(m_history.size())) {
        CoreLogHandler::s_main_log_handler.log(CoreLogHandler::LEVEL_INFO, "Invalid history selection index.\n");
        return;
    }
    // Holds until the selection has been applied, so that selection_changed() ignores the echo of
    // this very change.
    m_navigating = true;
    set_current_selection_index(index);
    // A copy: applying the selection may change the history.
    const CoreVector<OfItem*> items = m_history[size_t(index)].items;
    build_new_selection(items, AppSelection::get_global_group_label(), true);
    m_navigating = false;
}

// Keeps the newest entry and makes it the current one, so the history is not empty afterwards
// unless it was before.
void GuiContextSelectionToolbar::clear_selection_history()
{
    drain_removals();
    if (m_history.empty()) return;
    while (m_history.size() > 1) {
        m_history.erase(m_history.begin());
        if (m_current_index == 0)
            set_current_selection_index(-1);
        else if (m_current_index > 0)
            --m_current_index;
    }
    m_deleted_index = -1;
    set_current_selection_index(0);
}

// Sets the six buttons from the index, the gap and the related items. Draining may call this
// method again from its end; that inner call finds the queue empty, unless more has just arrived,
// so the nesting ends.
void GuiContextSelectionToolbar::update_menu_buttons_status()
{
    // The states read the current entry's items: none may be freed yet
    // still waiting in the queue.
    if (m_draining) return;
    drain_removals();
    const int count = int(m_history.size());
    auto set = [](GuiPushButton* button, bool enabled) {
        if (!button) return;
        if (enabled)
            button->enable();
        else
            button->disable();
    };
    set(m_previous_button, m_current_index > 0 || m_deleted_index > 0);
    set(m_next_button, (m_current_index != -1 && m_current_index < count - 1) ||
                           (m_current_index == -1 && m_deleted_index >= 0 && m_deleted_index <= count - 2));
    // Without a current entry the four navigation buttons go off, and navigation_enabled() is not
    // even asked.
    const bool current = m_current_index >= 0;
    set(m_inputs_button, current && navigation_enabled(RELATION_INPUTS));
    set(m_outputs_button, current && navigation_enabled(RELATION_OUTPUTS));
    set(m_sources_button, current && navigation_enabled(RELATION_SOURCES));
    set(m_instances_button, current && navigation_enabled(RELATION_INSTANCES));
}

void GuiContextSelectionToolbar::on_previous_selection_button(GuiPushButton&, const CoreString&, void*)
{
    // The limit is read from the application on each call, so a lowered one takes effect before
    // the step.
    update_selection_history_size();
    set_previous_selection();
}

void GuiContextSelectionToolbar::on_next_selection_button(GuiPushButton&, const CoreString&, void*)
{
    update_selection_history_size();
    set_next_selection();
}

// Lists one entry by the full name of its last item, with a submenu naming all of them when there
// are several. The index must be valid.
void GuiContextSelectionToolbar::add_selection_menu_item(int index, GuiMenu& menu)
{
    const CoreVector<OfItem*>& items = m_history[size_t(index)].items;
    if (items.get_count() == 0) return;
    OfItem* last = items[items.get_count() - 1];
    GuiMenuItem* entry = nullptr;
    if (items.get_count() == 1) {
        entry = menu.add_item(last ? last->get_full_name() : CoreString());
    } else {
        GuiMenu* sub = menu.add_sub_menu(last ? last->get_full_name() : CoreString(), nullptr);
        for (OfItem* item : items) sub->add_item(item ? item->get_full_name() : CoreString());
        const CoreVector<GuiMenuItem*>& entries = menu.get_items();
        entry = entries.get_count() ? entries[entries.get_count() - 1] : nullptr;
    }
    if (!entry) return;
    // The data is the history index itself, cast to a pointer, not an address. The click handler
    // casts it back, and -1 stands for clearing the history.
    entry->set_data(reinterpret_cast<void*>(intptr_t(index)));
    entry->set_radio_group(menu.create_radio_group());
    const bool current = index == m_current_index;
    entry->check(current);
    entry->set_bold(current);
}

void GuiContextSelectionToolbar::on_selection_history_button(GuiPushButton&, const CoreString&, void*)
{
    // Entries must not show items removed since the last update.
    drain_removals();
    m_history_menu->remove_all_items();
    // Emptying a menu drops its connections.
    connect(*m_history_menu, "EVT_ID_MENU_CLICK", &GuiContextSelectionToolbar::on_selection_history_menu_click,
            nullptr);
    // Trimmed before the entries are made, because their data holds positions in the history as it
    // stands now.
    update_selection_history_size();
    for (int i = 0; i < int(m_history.size()); ++i) add_selection_menu_item(i, *m_history_menu);
    m_history_menu->add_separator(CoreString());
    m_history_menu->add_item("Clear selection history")->set_data(reinterpret_cast<void*>(intptr_t(-1)));
    int x = m_history_button->get_x(), y = m_history_button->get_y();
    if (GuiWindow* window = get_window()) {
        x += window->get_x();
        y += window->get_y();
    }
    m_history_menu->popup(x, y);
}

void GuiContextSelectionToolbar::on_selection_history_menu_click(GuiMenu& menu, const CoreString&, void*)
{
    GuiMenuItem* item = menu.get_last_selected_item();
    if (!item) return;
    const int index = int(reinterpret_cast<intptr_t>(item->get_data()));
    if (index == -1)
        clear_selection_history();
    else
        set_selection_index(index);
}

// Finds which entry of the history menu opens the given submenu. As stored entries are not empty,
// none is skipped in the menu and the position equals the history index; -1 means the submenu
// belongs elsewhere.
int GuiContextSelectionToolbar::get_menu_selection_history_index(const GuiMenu& menu) const
{
    GuiMenuItem* parent = menu.get_parent_item();
    if (!parent) return -1;
    const CoreVector<GuiMenuItem*>& entries = m_history_menu->get_items();
    for (unsigned i = 0; i < entries.get_count(); ++i)
        if (entries[i] == parent) return int(i);
    return -1;
}

// ---- Removals ---------------------------------------------------------------------------

void GuiContextSelectionToolbar::on_remove_item(OfObjectFactory& factory, const CoreString& name, void*)
{
    // May run on another thread, so it only asks for an update and queues the item; the history is
    // left to drain_removals().
    set_is_dirty(true);
    OfItem* item = nullptr;
    if (name == "EVT_ID_OF_REMOVE_OBJECT") {
        item = factory.get_last_event_object();
    } else if (name == "EVT_ID_OF_REMOVE_CONTEXT") {
        // For a context the factory names the parent, and the parent names the child that goes.
        if (OfContext* parent = factory.get_last_event_context()) item = parent->get_last_event_context();
    }
    if (item) queue_removal(item);
}

// Pushes a removal onto the front of a lock-free list, so that several threads can report at once.
// The item's address is later compared but not followed, as the item may be gone by then.
void GuiContextSelectionToolbar::queue_removal(OfItem* item)
{
    auto node = std::make_unique<Removal>();
    node->item = item;
    // Entries recorded from now on may hold a new item at this address.
    node->stamp = m_removal_clock.fetch_add(1, std::memory_order_acq_rel);
    // When another thread gets in first, the failed exchange loads the new head and next is set
    // again. The release order makes the finished node visible to the acquiring exchange that
    // takes the list.
    Removal* head = m_pending_removals.load(std::memory_order_relaxed);
    do node->next = head;
    while (!m_pending_removals.compare_exchange_weak(head, node.get(), std::memory_order_release,
                                                     std::memory_order_relaxed));
    // Reached only after the exchange succeeded; from here the list owns the node.
    node.release();
}

// Takes the whole queue in one exchange and applies it to the history. The flag stops the nested
// calls that come back through the button update while entries are being changed.
void GuiContextSelectionToolbar::drain_removals()
{
    if (m_draining) return;
    Removal* node = m_pending_removals.exchange(nullptr, std::memory_order_acquire);
    if (!node) return;
    std::vector<std::unique_ptr<Removal>> taken;  // newest first
    while (node) {
        taken.emplace_back(node);
        node = node->next;
    }
    // Every removal first: the button states read items a later one frees.
    m_draining = true;
    // Walks the list backwards, since nodes were pushed to the front, and so applies the oldest
    // removal first.
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) remove_from_history((*it)->item, (*it)->stamp);
    m_draining = false;
    update_menu_buttons_status();
}

void GuiContextSelectionToolbar::remove_from_history(const OfItem* item, uint64_t stamp)
{
    for (size_t i = 0; i < m_history.size();) {
        Entry& entry = m_history[i];
        // Entries stamped later than the removal may hold a new item at the same address and are
        // left alone. The inner loop runs backwards, so taking out an item does not shift the ones
        // still to be looked at.
        if (entry.stamp <= stamp)
            for (unsigned k = entry.items.get_count(); k-- > 0;)
                if (entry.items[k] == item) entry.items.remove(k);
        if (entry.items.get_count() != 0) {
            // Advances only past an entry that stays; after an erase the next entry has moved into
            // position i.
            ++i;
            continue;
        }
        const int index = int(i);
        m_history.erase(m_history.begin() + long(i));
        if (index == m_current_index) {
            set_current_selection_index(-1);
            // The erased place becomes the gap: Previous leads to the entry before it, and Next to
            // the one that slid into it.
            m_deleted_index = index;
        } else if (index < m_current_index) {
            --m_current_index;
        }
    }
    update_menu_buttons_status();
}

// Forgets everything, including queued removals, which have no entry left to apply to.
void GuiContextSelectionToolbar::clear()
{
    Removal* node = m_pending_removals.exchange(nullptr, std::memory_order_acquire);
    while (node) {
        std::unique_ptr<Removal> owned(node);
        node = node->next;
    }
    m_history.clear();
    m_current_index = -1;
    m_deleted_index = -1;
    if (m_context_field) m_context_field->clear();
}

void GuiContextSelectionToolbar::on_remove_all(OfObjectFactory&, const CoreString&, void*) { clear(); }
void GuiContextSelectionToolbar::on_selection_reset(EventObject&, const CoreString&, void*) { clear(); }

// ---- Applying selections and the working context ----------------------------------------

void GuiContextSelectionToolbar::build_new_selection(const CoreSet<OfItem*>& items, CoreString group,
                                                     bool update_context)
{
    build_new_selection(items.get_items(), group, update_context);
}

// Sends items one of three ways: the group "tools" goes to all slots, the local slot goes to the
// enclosing viewport, and another slot goes to the application's selection. Only the last way
// looks at update_context.
void GuiContextSelectionToolbar::build_new_selection(const CoreVector<OfItem*>& items, CoreString group,
                                                     bool update_context)
{
    AppSelection& selection = get_application().get_selection();
    if (group == "tools") {
        selection.set_all_slots_selection(group, items);
        return;
    }
    if (get_active_selection_slot() == AppSelection::get_local_slot_label()) {
        if (GuiViewportWidget* viewport = enclosing_viewport(this)) viewport->select_items(items, group, true);
        return;
    }
    // Comes before the comparison, so the working context follows the items even when they are
    // already selected.
    if (update_context) update_working_context(items);
    if (same_items_any_order(selection.get_items(group, get_active_selection_slot()), items)) return;
    selection.set_selection(group, get_active_selection_slot(), items);
}

// The last item decides: an object leads to its own context and a context to its parent, so that
// the item shows up inside the working context.
void GuiContextSelectionToolbar::update_working_context(const CoreVector<OfItem*>& items)
{
    if (items.get_count() == 0) return;
    const OfItem* last = items[items.get_count() - 1];
    const OfContext* target = nullptr;
    if (last && last->is_object()) {
        target = last->to_object()->get_context();
    } else if (last && last->is_context()) {
        const OfContext* context = last->to_context();
        // The root is kept as its own target instead of being asked for a parent.
        target = context == &get_application().get_factory().get_root() ? context : context->get_parent();
    }
    if (target && target != m_context_field->get_working_context()) change_working_context(*target);
}

// For the local slot the field is changed directly. For other slots the change goes to the
// application's selection, and the field follows through on_slot_working_context_changed().
void GuiContextSelectionToolbar::change_working_context(const OfContext& context)
{
    const OfContext* before = m_context_field->get_working_context();
    if (get_active_selection_slot() != AppSelection::get_local_slot_label()) {
        get_application().get_selection().set_slot_working_context(get_active_selection_slot(), &context);
    } else {
        m_context_field->change_working_context(context);
        m_context_field->build_layout();
    }
    // Compared with the context from before, so a request that leaves the field where it was
    // raises no event.
    if (m_context_field->get_working_context() != before) raise_event(s_event_context_changed);
}

void GuiContextSelectionToolbar::on_slot_working_context_changed(GuiApp& app, const CoreString&, void*)
{
    const CoreString& slot = get_active_selection_slot();
    if (slot == AppSelection::get_local_slot_label()) return;
    // The field is rebuilt only when it differs from the slot, as the event may concern another
    // slot.
    if (app.get_selection().get_slot_working_context(slot) != m_context_field->get_working_context()) {
        m_context_field->update_working_context();
        m_context_field->build_layout();
    }
}

// ---- Slots ------------------------------------------------------------------------------

const CoreString& GuiContextSelectionToolbar::get_active_selection_slot() const
{
    // The global switch covers up the toolbar's own slot without overwriting it, so switching it
    // off returns to the slot chosen before.
    return m_use_global ? AppSelection::get_global_slot_label() : m_slot;
}

void GuiContextSelectionToolbar::set_use_global(bool use_global)
{
    m_use_global = use_global;
    m_context_field->update_working_context();
}

// Refills the list with the local slot first and the application's slots after it, then selects
// the current one again, since emptying the list lost that choice.
void GuiContextSelectionToolbar::refresh_slots()
{
    if (!m_slot_list) return;
    m_slot_list->remove_all();
    m_slot_list->add_item(AppSelection::get_local_slot_label());
    CoreVector<CoreString> slots;
    get_application().get_selection().list_slots(slots);
    for (const CoreString& name : slots) m_slot_list->add_item(name);
    if (!m_slot.is_empty()) m_slot_list->set_selected_item_by_name(m_slot);
}

void GuiContextSelectionToolbar::on_select_slot(GuiListButton& list, const CoreString&, void*)
{
    set_current_selection_slot(list.get_selected_item_name());
}

void GuiContextSelectionToolbar::set_current_selection_slot(CoreString name)
{
    if (name != m_slot) {
        // Stored before the list is updated: should the list report this choice back through
        // on_select_slot(), the names match and the event is not raised twice.
        m_slot = name;
        if (m_slot_list) m_slot_list->set_selected_item_by_name(m_slot);
        m_context_field->update_working_context();
        raise_event(s_event_slot_changed);
    }
    // Syncing has no purpose when the slot is the global one. This runs even for an unchanged
    // name, so the buttons can be set right by choosing the same slot again.
    const bool enabled = m_slot != AppSelection::get_global_slot_label();
    for (GuiPushButton* button : {m_sync_to_global_button, m_sync_from_global_button}) {
        if (!button) continue;
        if (enabled)
            button->enable();
        else
            button->disable();
    }
}

// Copies the viewport's active selection into the global slot. The global working context is set
// first, from the last item, and stays as it is when nothing is selected.
void GuiContextSelectionToolbar::on_sync_to_global_button(GuiPushButton&, const CoreString&, void*)
{
    const CoreString& global = AppSelection::get_global_slot_label();
    if (get_active_selection_slot() == global) return;
    GuiViewportWidget* viewport = enclosing_viewport(this);
    if (!viewport) return;
    const CoreVector<OfItem*> items = viewport->get_active_selection();
    AppSelection& selection = get_application().get_selection();
    if (items.get_count() != 0 && items[items.get_count() - 1])
        selection.set_slot_working_context(global, &items[items.get_count() - 1]->get_context());
    selection.set_selection(AppSelection::get_global_group_label(), global, items);
}

void GuiContextSelectionToolbar::on_sync_with_global_button(GuiPushButton&, const CoreString&, void*)
{
    if (get_active_selection_slot() != AppSelection::get_global_slot_label()) raise_event(s_event_sync_with_global);
}

// ---- Drops ------------------------------------------------------------------------------

const CoreVector<OfClass*>& GuiContextSelectionToolbar::get_filter_classes() const
{
    return m_context_field->get_filter_classes();
}

void GuiContextSelectionToolbar::set_filter_classes(const CoreVector<CoreString>& names)
{
    m_context_field->set_filter_classes(names);
}

// True only when all elements are objects and each is of at least one filter class. An empty drop
// is refused, and so is any drop while the filter list is empty.
bool GuiContextSelectionToolbar::is_valid_selection(const CoreVector<CoreBaseObject*>& items) const
{
    if (items.get_count() == 0) return false;
    const CoreVector<OfClass*>& classes = get_filter_classes();
    for (CoreBaseObject* element : items) {
        if (!element || !element->is_kindof(OfObject::class_info())) return false;
        const OfObject* object = static_cast<const OfObject*>(element);
        bool matched = false;
        for (OfClass* cls : classes) matched = matched || (cls && object->is_kindof(*cls));
        if (!matched) return false;
    }
    return true;
}

bool GuiContextSelectionToolbar::is_valid_dnd_data() const { return is_valid_selection(get_dnd_event_data()); }

// Accepts a drag only over the stretch between the left edges of the slot list and of the sync
// button, both excluded: with these at 200 and 600, the mouse must be from 201 to 599. Without
// slots or a viewport nothing is accepted.
int GuiContextSelectionToolbar::on_dnd_enter()
{
    if (!enclosing_viewport(this) || !m_slot_list || !m_sync_from_global_button) return 0;
    const int x = Gui::get_absolute_mouse_x(this);
    if (x <= m_slot_list->get_x() || x >= m_sync_from_global_button->get_x()) return 0;
    return is_valid_dnd_data() ? 1 : 0;
}

int GuiContextSelectionToolbar::on_dnd_release()
{
    set_focus();
    drop_items(get_dnd_event_data());
    return 1;
}

// Puts the drop off to a timer, so the selection changes after the drop event has been handled.
// The items are copied into the record.
int GuiContextSelectionToolbar::drop_items(const CoreVector<CoreBaseObject*>& items)
{
    auto record = std::make_unique<DropRecord>();
    record->toolbar = this;
    record->items = items;
    // Listed so that the destructor can reach the record should the toolbar go before the timer
    // runs.
    m_pending_drops.push_back(record.get());
    // The timer's callback owns the record from here on.
    get_application().add_timer(0, &GuiContextSelectionToolbar::delayed_drop_items, record.release(), true);
    return 1;
}

void GuiContextSelectionToolbar::delayed_drop_items(void* data)
{
    if (!data) return;
    std::unique_ptr<DropRecord> record(static_cast<DropRecord*>(data));
    GuiContextSelectionToolbar* toolbar = record->toolbar;
    // The toolbar went away in the meantime; the record is freed on return and nothing else
    // happens.
    if (!toolbar) return;
    std::vector<DropRecord*>& pending = toolbar->m_pending_drops;
    // The record is freed at the end of this call, so it must leave the list, or the destructor
    // would later write to freed memory.
    for (size_t i = 0; i < pending.size(); ++i)
        if (pending[i] == record.get()) {
            pending.erase(pending.begin() + long(i));
            break;
        }
    // Elements that are null or no objects are left out here, as drop_items() takes its list
    // unchecked.
    CoreVector<OfItem*> objects;
    for (CoreBaseObject* element : record->items)
        if (element && element->is_kindof(OfObject::class_info())) objects.add(static_cast<OfObject*>(element));
    GuiViewportWidget* viewport = enclosing_viewport(toolbar);
    if (!viewport) return;
    viewport->select_items(objects, AppSelection::get_global_group_label(), true);
    // The lock comes after the selection, so what gets locked is the dropped items; a view that is
    // already locked is left alone.
    if (GuiViewport* view = enclosing<GuiViewport>(toolbar))
        if (!view->get_selection_is_locked()) view->lock_selection_button();
}
