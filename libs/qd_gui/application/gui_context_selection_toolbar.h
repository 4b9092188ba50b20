#pragma once
// The toolbar above a viewport's view: a bounded history of the selections
// made in its slot with previous, next and a history menu, the working
// context in a context field, the choice of selection slot and the copy to
// and from the global selection, and objects dropped onto it.
//
// Removals of scene items may be raised on any thread; they wait in a
// queue that only the GUI thread drains, before any entry is applied.

#include <atomic>
#include <cstdint>
#include <vector>

#include "qd_base/core_set.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/toolbars/gui_toolbar.h"

class GuiApp;
class GuiContextField;
class GuiListButton;
class GuiMenu;
class GuiMenuItem;
class GuiPushButton;
class OfClass;
class OfContext;
class OfItem;
class OfObjectFactory;

class GuiContextSelectionToolbar : public GuiToolbar {
public:
    static const char* const s_event_context_changed;      // "EVT_ID_TOOLBAR_CONTEXT_CHANGED"
    static const char* const s_event_slot_changed;         // "EVT_ID_SELECTION_SLOT_CHANGED"
    static const char* const s_event_sync_with_global;     // "EVT_ID_SYNC_WITH_GLOBAL_SELECTION"

    GuiContextSelectionToolbar(GuiWidget& parent, CoreString slot, int x, int y, int w, int h, bool with_slots);
    CORE_DECLARE_CLASS(GuiContextSelectionToolbar, GuiToolbar)

    void show() override;
    void widget_update() override;
    int process_event(const CoreString& name) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;

    // Records a selection made in the toolbar's slot (ignored while an
    // entry of the history is being applied).
    void selection_changed(const CoreVector<OfItem*>& items);
    void build_new_selection(const CoreVector<OfItem*>& items, CoreString group, bool update_context);
    void build_new_selection(const CoreSet<OfItem*>& items, CoreString group, bool update_context);
    void set_next_selection();
    void set_previous_selection();

    const CoreVector<OfItem*>& get_current_selection() const;
    CoreString get_current_selection_label() const;
    const int& get_current_selection_index() const { return m_current_index; }

    const CoreString& get_active_selection_slot() const;
    const CoreString& get_current_selection_slot() const { return m_slot; }
    void set_current_selection_slot(CoreString name);
    void set_use_global(bool use_global);
    bool get_use_global() const { return m_use_global; }

    void change_working_context(const OfContext& context);
    void update_working_context(const CoreVector<OfItem*>& items);
    void notify_context_changed();
    void on_slot_working_context_changed(GuiApp& app, const CoreString& name, void* data);

    // Select the inputs, outputs, sources or instances of the current
    // selection (the whole chain when recursive); nothing when none.
    void select_next_inputs(bool recursive);
    void select_next_outputs(bool recursive);
    void select_next_sources(bool recursive);
    void select_next_instances(bool recursive);
    void select_all_dependencies();
    // One entry per item, named by its path from the working context.
    static void populate_selection_item(GuiMenu& menu, const CoreVector<OfItem*>& items);
    static GuiMenuItem* add_item_to_menu(GuiMenu& menu, const OfItem& item, void* data);
    static const CoreString& get_select_all_label();
    static const CoreString& get_select_all_recursively_label();

    GuiContextField* get_context_field() const { return m_context_field; }
    bool get_context_is_locked() const { return m_context_is_locked; }
    void set_context_is_locked(bool locked) { m_context_is_locked = locked; }
    void set_is_shown(bool shown);

protected:
    ~GuiContextSelectionToolbar() override;

private:
    friend class GuiContextSelectionToolbarTestAccess;
    friend class GuiViewportWidget;
    // Purges queued removals before it reads the current entry's items.
    friend class GuiContextField;

    // The items of one selection in selection order; the stamp is the
    // removal clock when it was recorded, so that a removal raised before
    // cannot purge a new item made later at a freed item's address.
    struct Entry {
        CoreVector<OfItem*> items;
        uint64_t stamp = 0;
    };
    struct Removal {
        OfItem* item = nullptr;
        uint64_t stamp = 0;
        Removal* next = nullptr;
    };
    struct DropRecord;
    enum Relation : int { RELATION_INPUTS, RELATION_OUTPUTS, RELATION_SOURCES, RELATION_INSTANCES };

    // The menu's items found (without repeats); one means select at once.
    unsigned fill_navigation_menu(Relation relation, GuiMenu& menu);
    void show_navigation_menu(Relation relation, GuiMenu& menu, GuiPushButton& button);
    void related_items(Relation relation, OfItem& item, CoreVector<OfItem*>& out) const;
    void select_related(Relation relation, bool recursive);
    GuiMenuItem* add_menu_item(GuiMenu& menu, OfItem& item, const CoreVector<OfItem*>& related, CoreString extra);
    void select_menu_items(GuiMenu& menu);
    bool navigation_enabled(Relation relation) const;
    void on_selection_inputs_button(GuiPushButton& button, const CoreString& name, void* data);
    void on_selection_outputs_button(GuiPushButton& button, const CoreString& name, void* data);
    void on_selection_sources_button(GuiPushButton& button, const CoreString& name, void* data);
    void on_selection_instances_button(GuiPushButton& button, const CoreString& name, void* data);
    void on_selection_menu_click(GuiMenu& menu, const CoreString& name, void* data);

    void add_current_selection(const CoreVector<OfItem*>& items);
    void add_selection_menu_item(int index, GuiMenu& menu);
    void clear();
    void clear_selection_history();
    // Any thread; the flag-free push never blocks the draining GUI thread.
    void queue_removal(OfItem* item);
    void drain_removals();
    void remove_from_history(const OfItem* item, uint64_t stamp);
    void remove_history_index(int index);
    void set_current_selection_index(int index);
    void set_selection_index(int index);
    void update_menu_buttons_status();
    void update_selection_history_size();
    void refresh_slots();
    int drop_items(const CoreVector<CoreBaseObject*>& items);
    static void delayed_drop_items(void* record);
    bool is_valid_selection(const CoreVector<CoreBaseObject*>& items) const;
    bool is_valid_dnd_data() const;
    int on_dnd_enter();
    int on_dnd_release();
    const CoreVector<OfClass*>& get_filter_classes() const;
    void set_filter_classes(const CoreVector<CoreString>& names);
    int get_deleted_selection_index() const { return m_deleted_index; }
    void set_deleted_selection_index(int index) { m_deleted_index = index; }
    int get_menu_selection_history_index(const GuiMenu& menu) const;

    void on_previous_selection_button(GuiPushButton& button, const CoreString& name, void* data);
    void on_next_selection_button(GuiPushButton& button, const CoreString& name, void* data);
    void on_selection_history_button(GuiPushButton& button, const CoreString& name, void* data);
    void on_selection_history_menu_click(GuiMenu& menu, const CoreString& name, void* data);
    void on_select_slot(GuiListButton& list, const CoreString& name, void* data);
    void on_sync_to_global_button(GuiPushButton& button, const CoreString& name, void* data);
    void on_sync_with_global_button(GuiPushButton& button, const CoreString& name, void* data);
    void on_remove_item(OfObjectFactory& factory, const CoreString& name, void* data);
    void on_remove_all(OfObjectFactory& factory, const CoreString& name, void* data);
    void on_selection_reset(EventObject& selection, const CoreString& name, void* data);

    bool m_navigating = false;
    bool m_draining = false;
    GuiListButton* m_slot_list = nullptr;
    CoreString m_slot;
    GuiPushButton* m_next_button = nullptr;
    GuiPushButton* m_previous_button = nullptr;
    GuiPushButton* m_history_button = nullptr;
    GuiPushButton* m_instances_button = nullptr;
    GuiPushButton* m_sources_button = nullptr;
    GuiPushButton* m_inputs_button = nullptr;
    GuiPushButton* m_outputs_button = nullptr;
    GuiPushButton* m_sync_from_global_button = nullptr;
    GuiPushButton* m_sync_to_global_button = nullptr;
    GuiMenu* m_history_menu = nullptr;
    GuiMenu* m_instances_menu = nullptr;
    GuiMenu* m_sources_menu = nullptr;
    GuiMenu* m_inputs_menu = nullptr;
    GuiMenu* m_outputs_menu = nullptr;
    std::vector<Entry> m_history;  // oldest first
    GuiContextField* m_context_field = nullptr;
    int m_current_index = -1;
    int m_deleted_index = -1;
    bool m_use_global = false;
    bool m_is_shown = true;
    bool m_context_is_locked = false;
    // Newest first; pushed from any thread, taken whole by the GUI thread.
    std::atomic<Removal*> m_pending_removals{nullptr};
    std::atomic<uint64_t> m_removal_clock{1};
    // Drops scheduled and not yet run; destruction cancels them.
    std::vector<DropRecord*> m_pending_drops;
};
