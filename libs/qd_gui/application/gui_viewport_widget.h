#pragma once
// The hosts of widget objects.
//
// GuiBasicViewportWidget holds a module widget (not owned) and lays the
// module's widget (or any main widget given to it) out in its client
// rectangle; it lets go of the module when the module's scene object is
// destroyed.
//
// GuiViewportWidget adds a context selection toolbar along its top edge and
// the selection of the hosted widget: it follows the application's global
// slot, or works on its own slot (a named slot of the application, or the
// local slot, whose item lists per group the widget keeps itself). Items
// removed from the scene leave the local lists; removals may be reported on
// any thread into a queue that widget_update drains on the GUI thread.
// The edit actions (paste, copy, cut, instantiate, undo, redo) are
// registered on it, and its slot settings go into the layout's text.

#include "qd_base/core_array.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_queue.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_math/ruzuz_vec.h"

class AppBase;
class CoreBaseObject;
class GuiAction;
class GuiContextSelectionToolbar;
class ModuleWidget;
class OfClass;
class OfContext;
class OfItem;
class OfObject;
class OfObjectFactory;
class ParserGroup;

class GuiBasicViewportWidget : public GuiWidget {
public:
    GuiBasicViewportWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    CORE_DECLARE_CLASS(GuiBasicViewportWidget, GuiWidget)

    void draw(GuiDc& dc) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;
    // (x, y, width, height) given to the main widget.
    virtual RUzuzVec4<int> get_client_rect() const;
    virtual void set_module(ModuleWidget* module, const bool& refresh);
    virtual void refresh_selection() {}

    ModuleWidget* get_module() const { return m_module; }
    GuiWidget* get_main_widget() const { return m_main_widget; }
    void set_main_widget(GuiWidget* widget);
    void resize_widget();

protected:
    ~GuiBasicViewportWidget() override = default;
    void on_object_destroyed(OfObject& object, const CoreString& event, void* data);

private:
    ModuleWidget* m_module = nullptr;
    GuiWidget* m_main_widget = nullptr;
    // The scene object connected for its destruction.
    OfObject* m_watched_object = nullptr;
};

class GuiViewportWidget : public GuiBasicViewportWidget {
public:
    GuiViewportWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h,
                      const CoreString& slot, const bool& with_slots);
    // On the local slot with the slot list, following the global slot.
    GuiViewportWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    CORE_DECLARE_CLASS(GuiViewportWidget, GuiBasicViewportWidget)

    void load_settings(const ParserGroup& parent) override;
    void save_settings(ParserGroup& parent) override;
    // Adds the "viewport_widget" group with the slot entries and returns it.
    virtual ParserGroup* save_slot_settings(ParserGroup& parent);
    void widget_update() override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;
    RUzuzVec4<int> get_client_rect() const override;
    void set_module(ModuleWidget* module, const bool& refresh) override;
    void refresh_selection() override;

    GuiContextSelectionToolbar& get_context_selection_toolbar() const { return *m_toolbar; }
    const CoreString& get_active_selection_slot() const;
    // The global group's selection in the active slot (the local list for
    // the local slot); valid until the next change.
    const CoreVector<OfItem*>& get_active_selection() const;
    const CoreVector<OfItem*>& get_active_selection(const CoreString& group) const;
    // Null when there is none.
    const OfContext* get_working_context() const;
    void change_working_context(const OfContext& context);
    void set_filter_classes(const CoreVector<CoreString>& class_names);

    void select_item(OfItem* item, const CoreString& group, const bool& update_context);
    void select_item(OfItem& item, const CoreString& group, const bool& update_context);
    void select_items(const CoreVector<OfItem*>& items, const CoreString& group, const bool& update_context);
    void select_items(const CoreArray<OfItem*>& items, const CoreString& group, const bool& update_context);
    // Writes the application's slot without its change event; nothing in
    // the local slot.
    void select_item_stealth(OfItem* item, const CoreString& group);
    // Switches to the local slot and selects there (items dropped on the widget).
    void select_items_locally(const CoreVector<OfItem*>& items, const CoreString& group);
    // Shown: works on its own slot; hidden: follows the global slot.
    void show_toolbar(const bool& show, bool sync);
    int drop_items(const CoreVector<CoreBaseObject*>& items);
    bool is_valid_selection(const CoreVector<CoreBaseObject*>& items);

    OfItem* get_highlighted_item() const { return m_highlighted_item; }
    void set_highlighted_item(OfItem* item);
    // Forgets the history, the queued removals and the local lists, silently.
    void clear();
    void set_selection_slot(const CoreString&) {}

    // The active slot becomes this one: the global slot follows it, any
    // other is the toolbar's own slot.
    void set_active_selection_slot(const CoreString& slot);
    // The local list of the global group.
    void set_local_selection(const CoreVector<OfItem*>& items);

    static const char* const s_event_selection_changed;  // "EVT_ID_TOOLBAR_SELECTION_CHANGED"
    static const char* const s_event_context_changed;    // "EVT_ID_TOOLBAR_CONTEXT_CHANGED"
    static const char* const s_event_highlight_changed;  // "EVT_ID_TOOLBAR_HIGHLIGHT_CHANGED"

protected:
    ~GuiViewportWidget() override;
    // Same count and every item of a found in b (order and repeats ignored).
    static bool compare_selections(const CoreVector<OfItem*>& a, const CoreVector<OfItem*>& b);
    // The global group of that slot against the active slot's.
    bool compare_slot_selections(const CoreString& slot) const;

private:
    friend class GuiViewportWidgetTestAccess;
    typedef CoreHashTable<CoreString, CoreVector<OfItem*>> LocalSelections;

    const CoreVector<OfItem*>& get_selection(const CoreString& group, const CoreString& slot) const;
    const CoreVector<OfItem*>& get_local_selection(const CoreString& group) const;
    void set_local_selection(const CoreString& group, const CoreVector<OfItem*>& items);
    void clear_local_selection();
    void remove_item_from_local_selection(OfItem& item);
    const CoreVector<OfClass*>& get_filter_classes() const;
    static void apply_selection_filters(const CoreVector<OfItem*>& items, const CoreVector<CoreString>& class_names,
                                        CoreVector<OfItem*>& out);
    void sync_slot_with_global_selection(const CoreString& slot);
    void selection_changed();
    void selection_changed(const CoreString& group);
    bool is_module_group(const CoreString& group) const;
    void register_edit_actions();
    void disconnect_scene();

    void on_toolbar_size(GuiContextSelectionToolbar& toolbar, const CoreString& event, void* data);
    void on_selection_slot_changed(GuiContextSelectionToolbar& toolbar, const CoreString& event, void* data);
    void on_sync_with_global_selection(GuiContextSelectionToolbar& toolbar, const CoreString& event, void* data);
    void on_context_changed(GuiContextSelectionToolbar& toolbar, const CoreString& event, void* data);
    void on_selection_reset(EventObject& selection, const CoreString& event, void* data);
    void on_selection_changed(EventObject& app, const CoreString& event, void* data);
    void on_remove_item(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_remove_all(OfObjectFactory& factory, const CoreString& event, void* data);
    static void on_paste(GuiWidget& widget, const GuiAction& action, void* data);
    static void on_copy(GuiWidget& widget, const GuiAction& action, void* data);
    static void on_copy_with_dependencies(GuiWidget& widget, const GuiAction& action, void* data);
    static void on_cut(GuiWidget& widget, const GuiAction& action, void* data);
    static void on_instantiate(GuiWidget& widget, const GuiAction& action, void* data);
    static void on_undo(GuiWidget& widget, const GuiAction& action, void* data);
    static void on_redo(GuiWidget& widget, const GuiAction& action, void* data);

    GuiContextSelectionToolbar* m_toolbar = nullptr;
    // Read as an empty list of a group not held yet, which then stays.
    mutable LocalSelections m_local_selections;
    bool m_selecting_locally = false;
    CoreQueue<OfItem*> m_removed_items;
    OfItem* m_highlighted_item = nullptr;
    OfObjectFactory* m_factory = nullptr;
};

// The widget itself when it is a GuiViewportWidget, else its nearest such
// ancestor; null for none (and for null).
GuiViewportWidget* get_parent_viewport_widget(GuiWidget* widget);

