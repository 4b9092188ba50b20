#pragma once
// The dockable area of a window: a leaf (TYPE_SINGLE) shows widget objects
// in tabs under its toolbar, the current tab's host in the cell below it
// (or the empty host when there is none); a split viewport holds two
// (TYPE_HORIZONTAL: top and bottom; TYPE_VERTICAL: left and right) or four
// (TYPE_QUAD: top-left, bottom-left, top-right, bottom-right) child
// viewports in its grid. A leaf closes itself and its parent collapses:
// a pair becomes its survivor, a quad a vertical pair whose column of the
// closed cell is the remaining child and whose other column is a new
// horizontal pair.
//
// Each tab is a record the viewport owns: the widget object (in the root
// context, removed with the record), its host and the module's flags.
// Records travel between viewports without being rebuilt. A tab moved from
// another viewport waits for a 0 ms timer; the target owns the pending move,
// and destroying either viewport cancels it.

#include <memory>
#include <vector>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/core/gui_widget.h"

class AppBase;
class GuiGrid;
class GuiTabWidget;
class GuiViewportTabWidget;
class GuiViewportToolbar;
class OfClass;
class OfObject;
class ParserEntry;
class ParserGroup;

// One tab of a viewport.
class GuiViewportData : public EventObject {
public:
    // Sets m_object and follows the object's destruction, by whoever it is
    // removed (a script, a cleared project): m_object reads null after it.
    void watch_object(OfObject* object);

    GuiWidget* m_content_widget = nullptr;
    GuiBasicViewportWidget* m_host_widget = nullptr;
    bool m_uses_selection_slots = false;
    bool m_selection_locked = false;
    bool m_auto_evaluation = false;
    bool m_sticky_selection = false;
    bool m_evaluation_paused = false;
    CoreString m_label;
    OfObject* m_object = nullptr;
    // The viewport the tab was last undocked from (null once it is gone).
    GuiWidgetHandle m_undocked_from;

private:
    void on_object_destroyed(OfObject& object, const CoreString& event, void* data);
};

// The host shown by a leaf without a tab to show.
class GuiEmptyViewportWidget : public GuiBasicViewportWidget {
public:
    GuiEmptyViewportWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
        : GuiBasicViewportWidget(parent, x, y, w, h)
    {
    }

protected:
    ~GuiEmptyViewportWidget() override = default;
};

class GuiViewport : public GuiWidget {
public:
    enum Type : int32_t { TYPE_SINGLE = 0, TYPE_HORIZONTAL = 1, TYPE_VERTICAL = 2, TYPE_QUAD = 3 };

    static GuiViewport* create_viewport(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    CORE_DECLARE_CLASS(GuiViewport, GuiWidget)

    unsigned long long get_memory_size() const override;
    void show() override;
    int process_event(const CoreString& event) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;

    // ---- Tabs ---------------------------------------------------------------------------
    void create_and_add_widget(CoreString class_name, bool select_last, bool notify);
    void select(int index);
    // The caller removes the tab from the tab bar.
    void remove(int index);
    void clear();
    // Forgets the records without destroying them.
    void clean_pointer_items();
    // Takes every tab of other, which is left without any.
    void fill_vewport_from(GuiViewport& other);
    // Moves tab index of source here, at tab position, after the current event.
    void move_viewport_widget_from(GuiViewport& source, unsigned index, unsigned position);
    // Moves the tab into a new floating window of the event's window, a
    // window of its own titled after the tab.
    void undock_tab(unsigned index);
    // In a floating window: the viewport of the window it floats over that
    // takes the tab back: the one it was undocked from while that is a leaf
    // of that window, else a leaf the user sees (the first without a tab,
    // else the widest); null elsewhere. Without an index, the current tab's.
    GuiViewport* get_dock_target() const;
    GuiViewport* get_dock_target(unsigned index) const;
    // Moves the tab there, after its tabs, as its current tab; nothing
    // without a target.
    void dock_tab(unsigned index);

    GuiViewportTabWidget* get_tabs() const;
    GuiViewportToolbar* get_toolbar() const { return m_toolbar; }
    GuiGrid* get_grid() const { return m_grid; }
    unsigned get_widget_count() const;
    GuiBasicViewportWidget* get_viewport_widget(unsigned index) const;
    GuiBasicViewportWidget* get_current_viewport_widget() const;
    const Type& get_type() const { return m_type; }
    static const char* get_type_name(const Type& type);
    const CoreVector<GuiViewport*>& get_sub_viewports() const { return m_sub_viewports; }
    const int& get_current_index() const { return m_current_index; }
    GuiEmptyViewportWidget* get_empty_host() const;

    // ---- Geometry and state ---------------------------------------------------------------
    bool is_maximize() const { return m_maximized; }
    bool is_resizable() const;
    void set_resizable(bool resizable);
    void set_maximize(bool value, bool notify);
    void reset_controls();
    // Only a leaf closes: it raises "EVT_ID_VIEWPORT_CLOSE" and destroys itself.
    void close();
    void split_h();
    void split_v();
    void split_q();

    // ---- Layout ----------------------------------------------------------------------------------
    // Adds the viewport's layout entry to the group ("split_h", "split_v",
    // "split_q", or "views" and, with settings, "view" for a leaf).
    void get_layout(ParserGroup& group, bool include_settings) const;
    // Rebuilds the viewport from one entry; nesting deeper than
    // s_max_layout_depth is refused with a warning, keeping what was read.
    void set_layout(ParserEntry& entry);
    static constexpr int s_max_layout_depth = 64;

    // ---- Selection lock and sync -----------------------------------------------------------
    // Presses the lock button (locking the current tab's selection).
    void lock_selection_button();
    bool get_selection_is_locked() const;
    void refresh_lock_selection(GuiViewportData* record);
    void refresh_sync_global_selection_from_sticky_button(GuiViewportData* record);

    // ---- Evaluation ---------------------------------------------------------------------------
    // As the pause and enable buttons do: a widget pauses itself.
    void set_current_viewport_widget_auto_evaluation_pause_enabled(bool paused);
    void refresh_evaluation_button(GuiViewportData* record);

    static const char* const s_event_close;  // "EVT_ID_VIEWPORT_CLOSE"

protected:
    GuiViewport(GuiWidget& parent, int x, int y, int w, int h);
    ~GuiViewport() override;
    GuiViewportData* get_current_viewport_data() const;

private:
    friend class GuiFloatingWindow;
    friend class GuiViewportToolbar;
    friend class GuiViewportTabWidget;
    friend class GuiViewportTestAccess;
    struct PendingMove;

    GuiViewportData* select_class(CoreString class_name, bool notify);
    std::unique_ptr<GuiViewportData> get_new_viewport_widget(CoreString class_name, CoreString object_name,
                                                             bool notify);
    GuiViewportData* get_viewport_data(int index) const;
    void move_viewport_data(unsigned from, unsigned to);
    void destroy_all_viewport_data();
    void destroy_record(std::unique_ptr<GuiViewportData> record);
    // Puts the current host back in its cell after it was brought to the front.
    void replace_host(GuiBasicViewportWidget& host);
    void ensure_empty_host();
    void make_empty_host();
    void build_grid_and_toolbar();
    void set_type(const Type& type) { m_type = type; }
    bool has_visible_window() const;
    GuiViewport* make_child();
    // Clears a single viewport's cell for a split; false when it is split already.
    bool begin_split();
    void disconnect_content(GuiViewportData& record);
    void disable_lock_and_sync();
    void do_move_viewport_widget_from(GuiViewport& source, unsigned index, unsigned position);
    static void timed_move_viewport_widget_from(void* data);
    void cancel_moves();
    void on_select(const OfClass* cls);
    // Layout reading: one entry of a split group, a leaf's groups, a tab's settings.
    void read_split(const ParserGroup& group, const Type& type, int depth);
    void read_views(const ParserGroup& group);
    void read_view(const ParserGroup& group);
    void read_entry(const ParserEntry& entry, int depth);
    void write_tab_settings(ParserGroup& parent, const GuiViewportData& record, bool include_settings,
                            bool always_full) const;
    void apply_settings(GuiViewportData& record, const ParserGroup& settings);

    void on_subview_close(GuiViewport& child, const CoreString& event, void* data);
    void on_widget_closed_tab(GuiViewportToolbar& toolbar, const CoreString& event, void* data);
    void on_split_h(GuiWidget& button, const CoreString& event, void* data);
    void on_split_v(GuiWidget& button, const CoreString& event, void* data);
    void on_split_q(GuiWidget& button, const CoreString& event, void* data);
    void on_maximize(GuiWidget& toolbar, const CoreString& event, void* data);
    void on_maximize_and_restore_button(GuiWidget& button, const CoreString& event, void* data);
    void on_close(GuiWidget& button, const CoreString& event, void* data);
    void on_lock_selection(GuiWidget& button, const CoreString& event, void* data);
    void on_resyn_global_selection_from_sticky(GuiWidget& button, const CoreString& event, void* data);
    void on_evaluation_mode(GuiWidget& button, const CoreString& event, void* data);
    void on_evaluation_play(GuiWidget& button, const CoreString& event, void* data);
    void on_evaluation_refresh(GuiWidget& button, const CoreString& event, void* data);
    void on_auto_eval_changed(AppBase& app, const CoreString& event, void* data);

    Type m_type = TYPE_SINGLE;
    GuiGrid* m_grid = nullptr;
    GuiViewportToolbar* m_toolbar = nullptr;
    CoreVector<GuiViewport*> m_sub_viewports;
    int m_current_index = 0;
    std::vector<std::unique_ptr<GuiViewportData>> m_tabs;
    // Reads null once the host goes (with the grid it lives in, say).
    GuiWidgetHandle m_empty_host;
    bool m_loading = false;
    bool m_maximized = false;
    bool m_pending_show = false;
    // The floating window this viewport is maximised in, if any.
    GuiWidgetHandle m_maximized_window;
    // Moves into this viewport waiting for their timer, and those out of it.
    std::vector<std::unique_ptr<PendingMove>> m_pending_moves;
    std::vector<PendingMove*> m_moves_out;
};
