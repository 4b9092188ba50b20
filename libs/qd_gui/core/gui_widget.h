#pragma once
// The base of every widget: a node of the widget tree inside a window,
// paired with an FLTK router (which turns FLTK's events into named events
// and FLTK's draw into draw) and an FLTK group (holding the router and the
// children's groups, so FLTK's hierarchy mirrors the tree).
//
// Positions and sizes are in the coordinates of the window that holds the
// widget. A child follows its parent's resizes through four edge
// constraints; FLTK's own resizing stays off. A widget never redraws or
// updates at once: redraw and set_is_dirty queue it in the application,
// whose 16 ms tick calls widget_update, then widget_redraw. destroy()
// detaches the widget and queues it for deletion by the application's idle
// timer.
//
// Everything runs on the GUI thread except redraw, set_is_dirty and
// get_is_dirty, which any thread may call.

#include <atomic>
#include <memory>
#include <vector>

#include "qd_base/core_set.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_events/event_object.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_math/ruzuz_vec.h"

class CtxDraw;
class CoreBaseObject;
class Fl_Gl_Window;
class Fl_Group;
class Fl_Widget;
class GuiAction;
class GuiApp;
class GuiDc;
class GuiFont;
class GuiImage;
class GuiRouter;
class GuiWindow;
class OfClass;
class OfContext;
class OfItem;
class ParserGroup;
template <class T>
class CoreArray;

// A reference to a widget that reads null once the widget is destroyed or
// deleted: for work that runs later (timers) and must not touch a widget
// that went away meanwhile. GUI thread only.
class GuiWidgetHandle {
public:
    GuiWidgetHandle() = default;
    explicit GuiWidgetHandle(GuiWidget& widget);
    GuiWidget* get() const { return m_link ? *m_link : nullptr; }

private:
    std::shared_ptr<GuiWidget*> m_link;
};

class GuiWidget : public EventObject {
public:
    enum Constraint : int { CONSTRAINT_LEFT = 0, CONSTRAINT_RIGHT = 1, CONSTRAINT_TOP = 2, CONSTRAINT_BOTTOM = 3 };
    enum Justify : int { JUSTIFY_LEFT = 0, JUSTIFY_RIGHT = 1, JUSTIFY_CENTER = 2 };
    enum IconPosition : int { ICON_POSITION_LEFT = 0, ICON_POSITION_RIGHT = 1 };
    enum Roundness : int {
        ROUNDNESS_NONE = 0, ROUNDNESS_TOP_LEFT = 1, ROUNDNESS_TOP_RIGHT = 2, ROUNDNESS_TOP = 3,
        ROUNDNESS_BOTTOM_LEFT = 4, ROUNDNESS_LEFT = 5, ROUNDNESS_BOTTOM_RIGHT = 8, ROUNDNESS_RIGHT = 10,
        ROUNDNESS_BOTTOM = 12, ROUNDNESS_ALL = 15
    };
    static const char* get_constraint_name(const Constraint& value);
    static const char* get_justify_name(const Justify& value);
    static const char* get_icon_position_name(const IconPosition& value);
    static const char* get_roundness_name(const Roundness& value);

    // A child of parent with an ordinary router.
    GuiWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    // A widget without parent, shown on a top-level window of its own.
    GuiWidget(GuiApp& app, const int& x, const int& y, const int& w, const int& h);
    // Widgets are never copied: a copy would share children and actions.
    GuiWidget(const GuiWidget&) = delete;
    GuiWidget& operator=(const GuiWidget&) = delete;

    CORE_DECLARE_CLASS(GuiWidget, EventObject)

    // ---- Virtual operations, in slot order ---------------------------------------------
    unsigned long long get_memory_size() const override;
    virtual void load_settings(const ParserGroup&) {}
    virtual void save_settings(ParserGroup&) {}
    virtual bool is_shown() const { return m_shown.load(std::memory_order_relaxed); }
    virtual void show();
    virtual void hide();
    virtual GuiWidget* get_parent() const { return m_parent; }
    virtual void set_parent(GuiWidget* parent);
    virtual const RUzuzVec2<int>& get_size() const { return m_size; }
    virtual const RUzuzVec2<int>& get_position() const { return m_position; }
    virtual void set_tooltip(const CoreString& tooltip);
    virtual bool is_enabled() const;
    virtual void enable();
    virtual void disable();
    virtual GuiColorScheme& get_color_scheme() const;
    virtual void set_focus();
    virtual void redraw();
    virtual void draw(GuiDc& dc);
    virtual CtxDraw* get_draw_ctx() const { return nullptr; }
    virtual void widget_update() {}
    virtual int process_event(const CoreString& event);
    // Whether a Tab pressed with the pointer over the widget is its own (the
    // node graph opens its creation window there) rather than a move of the
    // focus that another widget holds.
    virtual bool takes_tab_under_pointer() const { return false; }
    virtual void set_constraints(const Constraint& left, const Constraint& top, const Constraint& right,
                                 const Constraint& bottom);
    virtual const bool& is_active_constraints() const { return m_active_constraints; }
    virtual const bool& is_recursive_constraints() const { return m_recursive_constraints; }
    virtual void resize(const int& x, const int& y, const int& w, const int& h);
    virtual void set_clip_region(const int& x, const int& y, const int& w, const int& h);
    virtual bool is_visible() const;
    virtual void update_color_scheme(const GuiColorScheme& scheme);
    virtual void paste(const CoreString& text);
    virtual GuiWidget* get_next_focus_widget() const;
    virtual GuiWidget* get_previous_focus_widget() const;

    // ---- Tree ---------------------------------------------------------------------------
    const CoreVector<GuiWidget*>& get_children() const { return m_children; }
    void bring_to_front();
    GuiWindow* get_window() const;
    const GuiWindow* get_root_window() const;
    GuiApp& get_application() const { return *m_application; }
    void compute_children_bbox(RUzuzVec2<int>& min, RUzuzVec2<int>& max) const;
    const int& get_index_in_parent() const { return m_index_in_parent; }

    // ---- Geometry and layout --------------------------------------------------------------
    const int& get_x() const { return get_position().x; }
    const int& get_y() const { return get_position().y; }
    const int& get_width() const { return get_size().x; }
    const int& get_height() const { return get_size().y; }
    void set_size(int x, int y, int w, int h);
    void set_width(int w);
    void set_height(int h);
    void set_position(const int& x, const int& y, bool top_left);
    const Constraint& get_left_constraint() const { return m_left_constraint; }
    const Constraint& get_top_constraint() const { return m_top_constraint; }
    const Constraint& get_right_constraint() const { return m_right_constraint; }
    const Constraint& get_bottom_constraint() const { return m_bottom_constraint; }
    const int& get_left_offset() const { return m_left_offset; }
    const int& get_top_offset() const { return m_top_offset; }
    const int& get_right_offset() const { return m_right_offset; }
    const int& get_bottom_offset() const { return m_bottom_offset; }
    void set_active_constraints(const bool& active) { m_active_constraints = active; }
    void set_recursive_constraints(const bool& recursive) { m_recursive_constraints = recursive; }

    // ---- Clipping -------------------------------------------------------------------------
    void get_clip_region(int& x, int& y, int& w, int& h) const;
    void get_parent_effective_clip_region(int& x, int& y, int& w, int& h) const;
    void enable_clipping();
    void disable_clipping();
    const bool& is_clipping_enabled() const { return m_clipping_enabled; }
    // The part of box b inside box a; may have zero size.
    static void intersect_box(const int& ax, const int& ay, const int& aw, const int& ah, const int& bx, const int& by,
                              const int& bw, const int& bh, int& ox, int& oy, int& ow, int& oh);
    // The same; true when both sides of the result exceed 1 pixel.
    static bool intersect_box(const int& ax, const int& ay, const int& aw, const int& ah, const int& bx,
                              const int& by, const int& bw, const int& bh, int& ox, int& oy, int& ow, int& oh,
                              const bool& test);
    // Runs the clip passes a DeferredClipping held back. Events, draws, the
    // redraw pass and get_clip_region run it first.
    static void apply_deferred_clipping();

    // ---- Visibility and state -----------------------------------------------------------------
    bool is_hidden() const { return !is_shown(); }
    const bool& is_widget_visible(GuiWidget& widget) const { return widget.m_wants_visible; }
    void set_show_children(const bool& show) { m_show_children = show; }
    const bool& is_show_children() const { return m_show_children; }
    void set_enable(const bool& enabled);
    bool is_entered() const { return m_entered; }
    void set_entered(const bool& entered) { m_entered = entered; }
    const bool& is_destroyed() const { return m_destroyed_flag; }
    bool is_recursive_destroyed() const;

    // ---- Focus and keyboard ----------------------------------------------------------------
    void lose_focus();
    bool has_focus() const;
    static GuiWidget* get_focused_widget();
    static GuiWidget* get_last_focused_widget() { return m_last_focused_widget; }
    static GuiWidget* get_last_event_widget() { return m_last_event_widget; }
    bool children_has_focus(GuiWidget* widget) const;
    void set_focus_receiver(const bool& receiver);
    bool is_focus_receiver() const;
    void set_key_receiver(const bool& receiver) { m_key_receiver = receiver; }
    bool is_key_receiver() const { return m_key_receiver; }
    void enable_tab_navigation(const bool& enabled) { m_tab_navigation = enabled; }
    const bool& is_tab_navigation_enabled() const { return m_tab_navigation; }
    void give_focus_to_next_widget();
    void give_focus_to_previous_widget();
    // Set while set_focus runs (the window router reads it).
    static bool is_focus_changing() { return s_focus_changing; }

    // ---- Appearance ------------------------------------------------------------------------
    const RUzuzVec3<unsigned char>& get_color(const GuiColorScheme::Group& group, const GuiColorScheme::Role& role) const;
    void get_color(const GuiColorScheme::Group& group, const GuiColorScheme::Role& role, unsigned char& r,
                   unsigned char& g, unsigned char& b) const;
    void set_color(const GuiColorScheme::Group& group, const GuiColorScheme::Role& role, const unsigned char& r,
                   const unsigned char& g, const unsigned char& b);
    void set_color(const GuiColorScheme::Group& group, const GuiColorScheme::Role& role,
                   const RUzuzVec3<unsigned char>& color);
    GuiFont& get_font() const;
    void set_font(const GuiFont& font);
    const CoreString& get_tooltip() const { return m_tooltip; }
    void force_tooltip();
    void set_mouse_cursor(const Gui::MouseCursorId& cursor);
    const Gui::MouseCursorId& get_mouse_cursor() const { return m_mouse_cursor; }

    // ---- Drawing and updates -----------------------------------------------------------------
    void set_is_dirty(const bool& dirty);
    bool get_is_dirty();

    // ---- Actions ------------------------------------------------------------------------------
    GuiAction* register_action(const CoreString& name, void (*callback)(GuiWidget&, const GuiAction&, void*),
                               const CoreString& shortcut, const CoreString& tooltip, void* data,
                               const GuiImage* icon);
    // Deletes the action when destroy is true, also when it was not listed.
    void remove_action(GuiAction* action, bool destroy);
    void remove_all_actions();
    // The last registered action of that name, or null.
    GuiAction* get_action(const CoreString& name) const;
    const CoreVector<GuiAction*>& get_actions() const { return m_actions; }

    // ---- Life -----------------------------------------------------------------------------------
    // Detaches the widget and queues it for deletion; once only. Its
    // descendants go with it and meanwhile are neither updated, drawn nor
    // connected.
    void destroy();

    // ---- Process-wide state of routing -------------------------------------------------------------
    // Drag-and-drop: the widget that accepted the current one, the source
    // of a drag started here, and whether such a drag runs.
    static GuiWidget* get_dnd_accepting_widget() { return s_dnd_accepting_widget; }
    static void set_dnd_accepting_widget(GuiWidget* widget) { s_dnd_accepting_widget = widget; }
    static GuiWidget* get_dnd_widget() { return s_dnd_widget; }
    static void set_dnd_widget(GuiWidget* widget) { s_dnd_widget = widget; }
    static bool is_dnd_running() { return s_dnd_running; }
    static void set_dnd_running(const bool& running) { s_dnd_running = running; }
    // Starts a drag of the non-null objects from this widget and runs FLTK's
    // drag loop; true when they were dropped on a widget that accepted them.
    // False at once while a drag started here runs. Items the object factory
    // removes and widgets destroyed during the drag leave the payload before
    // any widget reads it.
    bool initiate_dnd_event(const CoreVector<CoreBaseObject*>& objects);
    bool initiate_dnd_event(CoreBaseObject* object);
    // The objects of the drag started here (empty outside one).
    static const CoreVector<CoreBaseObject*>& get_dnd_event_data();
    // Keeps the application's redraws and timers going during the drag loop.
    static void on_dnd_timeout(void* widget);

    // ---- File dialogs and the item picker (native chooser or the toolkit's
    // browser, as the application's file-browser mode says) -------------------------------------
    static CoreString open_file(GuiApp& app, const CoreString& start_path, const CoreString& title,
                                const CoreString& filters);
    static CoreArray<CoreString> open_files(GuiApp& app, const CoreString& start_path, const CoreString& title,
                                            const CoreString& filters);
    static CoreString open_folder(GuiApp& app, const CoreString& start_path, const CoreString& title);
    // filter_index, when given, selects the filter shown first (-1: none)
    // and receives the one chosen.
    static CoreString save_file(GuiApp& app, const CoreString& start_path, const CoreString& title,
                                const CoreString& filters, int* filter_index);
    static CoreVector<OfItem*> pick_objects(GuiApp& app, const CoreVector<OfItem*>& items,
                                            const CoreVector<OfClass*>& classes, OfContext* context,
                                            const CoreVector<OfItem*>& more_items, const bool& flag);
    static CoreVector<OfItem*> pick_objects(GuiApp& app, const CoreVector<OfClass*>& classes, OfContext* context,
                                            const bool& flag);

    // The drag watch of the drag rule and the widget it times.
    static GuiWidget* get_drag_widget() { return s_drag_widget; }
    static void start_drag_timer(GuiWidget* widget);
    static void stop_drag_timer();
    static void reset_drag_timer();
    static unsigned int get_drag_elapsed_time();

protected:
    // For subclasses that bring their own router kind: no router is made
    // here; the subclass makes it once it is constructed.
    GuiWidget(void (*router_factory)(void*), GuiWidget& parent, const int& x, const int& y, const int& w,
              const int& h);
    GuiWidget(void (*router_factory)(void*), GuiApp& app, const int& x, const int& y, const int& w, const int& h);
    // Widgets are deleted by their parent or by the application.
    ~GuiWidget() override;

    virtual GuiDc& get_dc();
    virtual void widget_redraw();
    virtual Fl_Widget* get_widget() const { return m_router_widget; }
    virtual Fl_Group* get_group() const;
    virtual void push_clip(const int& x, const int& y, const int& w, const int& h);
    virtual void pop_clip();
    virtual void on_add_child(GuiWidget*) {}
    virtual void on_remove_child(GuiWidget*) {}
    virtual void apply_constraints(const int& px, const int& py, const int& pw, const int& ph);
    virtual void apply_clipping();
    virtual bool process_actions();

    void apply_constraints(GuiWidget& widget, const int& px, const int& py, const int& pw, const int& ph) const;
    void apply_children_constraints(const int& px, const int& py, const int& pw, const int& ph) const;
    void apply_children_clipping();
    void recompute_constraints();
    void clear_all_children();
    void create_delayed_parenting(Fl_Group* group) const;
    void capture_events(const bool& capture);
    void get_text_size(const CoreString& text, int& w, int& h) const;
    void get_text_size(const char* text, int& w, int& h) const;
    void damage(const unsigned char& bits);
    bool is_damaged(const unsigned char& bits) const;
    unsigned char get_damage() const;
    // For subclass routers: the router widget and the own top window.
    void set_router_widget(Fl_Widget* widget);
    void set_own_top_window(Fl_Gl_Window* window) { m_own_top_window = window; }
    Fl_Gl_Window* get_own_top_window() const { return m_own_top_window; }
    void set_shown(const bool& shown) { m_shown.store(shown, std::memory_order_relaxed); }
    void set_wants_visible(const bool& wants) { m_wants_visible = wants; }
    const bool& get_wants_visible() const { return m_wants_visible; }
    GuiColorScheme* get_own_color_scheme() const { return m_color_scheme.get(); }
    // For an apply_clipping of a widget that draws outside its rectangle
    // (a field's label left of it): the clip rectangle it computed.
    void set_effective_clip_region(const int& x, const int& y, const int& w, const int& h)
    {
        m_effective_clip_region[0] = x, m_effective_clip_region[1] = y;
        m_effective_clip_region[2] = w, m_effective_clip_region[3] = h;
    }
    // While one lives, a resize or a new clip region stores the geometry and
    // leaves the widget's clip pass (clip regions, FLTK's rectangles) to
    // apply_deferred_clipping: a scroll moves many children per step and is
    // clipped once, when something reads the result.
    class DeferredClipping {
    public:
        DeferredClipping();
        ~DeferredClipping();
        DeferredClipping(const DeferredClipping&) = delete;
        DeferredClipping& operator=(const DeferredClipping&) = delete;
    };

private:
    friend class GuiApp;
    friend class GuiRouter;
    friend class GuiWidgetHandle;
    friend class GuiImage;
    friend class GuiWindow;
    friend class GuiPopup;
    friend class GuiWindowRouter;

    static void create_router(void* widget);
    // Widgets own one another through the tree: a parent deletes its
    // children, the application the widgets it was handed.
    static void delete_widget(GuiWidget* widget);
    GuiRouter* get_router() const;
    void init_fields(GuiApp* app, GuiWidget* parent, const int& x, const int& y, const int& w, const int& h);
    void attach_to_parent();
    void clear_static_pointers();
    void silence_descendants();
    // The parent is a window that itself has a parent window.
    bool is_parent_owned_subwindow() const;
    // apply_clipping, or its record for apply_deferred_clipping.
    void clip_now_or_later();

    Fl_Widget* m_router_widget = nullptr;
    GuiRouter* m_router = nullptr;  // the router widget seen as a router
    Fl_Gl_Window* m_own_top_window = nullptr;
    mutable Fl_Group* m_group = nullptr;
    GuiApp* m_application = nullptr;
    int m_index_in_parent = -1;
    Constraint m_top_constraint = CONSTRAINT_TOP;
    Constraint m_bottom_constraint = CONSTRAINT_TOP;
    Constraint m_left_constraint = CONSTRAINT_LEFT;
    Constraint m_right_constraint = CONSTRAINT_LEFT;
    int m_top_offset = 0, m_bottom_offset = 0, m_left_offset = 0, m_right_offset = 0;
    int m_clip_region[4] = {0, 0, 0, 0};
    int m_effective_clip_region[4] = {0, 0, 0, 0};
    RUzuzVec2<int> m_size;
    RUzuzVec2<int> m_position;
    std::unique_ptr<GuiColorScheme> m_color_scheme;
    std::unique_ptr<GuiDc> m_dc;
    GuiWidget* m_parent = nullptr;
    CoreString m_tooltip;
    CoreVector<GuiWidget*> m_children;
    CoreVector<GuiAction*> m_actions;
    std::vector<std::unique_ptr<GuiAction>> m_action_storage;  // owns m_actions' entries
    bool m_offsets_pending = true;
    RUzuzVec2<int> m_parent_size_at_construction;
    RUzuzVec2<int> m_parent_position_at_construction;
    bool m_show_children = true;
    // Read by other threads (redraw).
    std::atomic<bool> m_shown{false};
    bool m_wants_visible = true;
    bool m_entered = false;
    // Written under the application's pending lock, so that a queue request
    // of another thread never re-queues a destroyed widget.
    bool m_destroyed_flag = false;
    // Below a destroyed widget: queued for nothing until it goes with it.
    bool m_dying = false;
    bool m_recursive_constraints = true;
    bool m_active_constraints = true;
    bool m_clipping_enabled = false;
    bool m_key_receiver = false;
    bool m_capturing = false;
    bool m_tab_navigation = true;
    // Listed for apply_deferred_clipping.
    bool m_clip_pending = false;
    Gui::MouseCursorId m_mouse_cursor = Gui::MOUSE_CURSOR_DEFAULT;
    mutable std::unique_ptr<GuiFont> m_font;
    // Read by handles; cleared when the widget is destroyed or deleted.
    std::shared_ptr<GuiWidget*> m_link;

    static GuiWidget* m_last_focused_widget;
    static GuiWidget* m_last_event_widget;
    static CoreSet<void*> m_children_focus;
    static bool s_focus_changing;
    static GuiWidget* s_dnd_accepting_widget;
    static GuiWidget* s_dnd_widget;
    static bool s_dnd_running;
    static GuiWidget* s_drag_widget;
};

// A widget with one operation of its own for its owner to call.
class GuiCustomUIWidget : public GuiWidget {
public:
    GuiCustomUIWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
        : GuiWidget(parent, x, y, w, h)
    {
    }
    CORE_DECLARE_CLASS(GuiCustomUIWidget, GuiWidget)
    // Called when the owner clears its data.
    virtual void clear_custom_data() = 0;
};
