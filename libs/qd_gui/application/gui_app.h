#pragma once
// The GUI application object: the host's application object turned into a
// GUI. This much is its runtime core, which every widget relies on:
// - two sets of widgets waiting for an update and a redraw, under one lock
//   so that any thread may queue; a redraw tick every 16 ms takes both sets
//   at once, then calls widget_update on the first and widget_redraw on the
//   second, and raises "EVT_ID_APPLICATION_IDLE";
// - deferred deletion: destroyed widgets are queued and deleted by an idle
//   pass every 150 ms (never inside the event that destroyed them), and the
//   FLTK windows of deleted windows a pass later still;
// - the process-wide draw lock, the list of top windows, the mouse
//   listeners (queued requests, applied at the next pass) and the modal
//   event check;
// - the deferred pastes of the routers: text dropped from outside reaches
//   the widget 1 ms later through the host's timer, and only while the
//   widget lives.
// Around it: the interface's enabled state and the progress updates of
// long work, the colour scheme, colour tags, the default view transform
// with the converter that shows linear colours on screen, the recent
// script files, placeholder icons, and the shared windows it makes on
// first request (and destroys with itself).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "qd_application/app_object.h"
#include "qd_base/core_array.h"
#include "qd_base/core_most_recent_sorted_set.h"
#include "qd_base/core_set.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_app_services.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_system/sys_lock.h"
#include "qd_system/sys_timer.h"

class AssociationsData;
class ColorIOConverter;
class Fl_Window;
class GuiFloatingWindow;
class GuiIcon;
class GuiImageHistory;
class GuiViewport;
class GuiBrowserPicker;
class GuiColorDialog;
class GuiColorScheme;
class GuiFileBrowser;
class GuiWidget;
class GuiWindow;
class OfAction;
class OfItem;
class OfObject;

class GuiApp : public AppObject, public GuiAppServices {
public:
    typedef void (*MouseListener)(GuiWidget&, const CoreString&, void*);

    // The arguments are passed on unread.
    GuiApp(const int& argc, char** argv, const CoreVector<CoreString>& library_paths = CoreVector<CoreString>());
    GuiApp();
    ~GuiApp() override;
    CORE_DECLARE_CLASS(GuiApp, AppObject)
    AppObject& get_app_object() override { return *this; }
    const AppObject& get_app_object() const override { return *this; }

    // ---- Loop hooks -------------------------------------------------------------------
    // Unlocks deferred deletion and installs the hand-over to the host's
    // event check, run once each time FLTK's loop is about to wait.
    void on_start() override;
    // Waits for FLTK events (4294967295: without limit); quits when no window is left.
    void on_wait(unsigned int milliseconds) override;
    // Locks deferred deletion again.
    void on_quit() override;
    void quit() override;
    void new_project() override;
    // Processes GUI events from inside a modal loop, redrawing meanwhile:
    // slices for at least 16 ms, or one short wait and one redraw pass while
    // a quick-check flag of the host is set (then lock says whether deferred
    // deletions stay locked meanwhile).
    void check_for_events() override { check_for_events(true); }
    void check_for_events(const bool& lock) override;
    void enable() override;
    void disable() override;
    bool is_enabled() const override { return m_enabled; }
    bool is_progress_update() const { return m_progress_update.load(std::memory_order_relaxed); }
    unsigned long long get_memory_size() const override;
    void get_statistics(SysStatistic& statistic) const override;
    // The application's image history; lives as long as the application.
    GuiImageHistory* get_image_history() const { return m_image_history.get(); }
    virtual unsigned long long get_widgets_memory_size() const;

    // ---- Pending updates and redraws (any thread) ----------------------------------------
    void add_pending_redraw(GuiWidget* widget) override;
    void remove_pending_redraw(GuiWidget* widget);
    void add_pending_update(GuiWidget* widget) override;
    void remove_pending_update(GuiWidget* widget) override;
    bool is_pending_update(GuiWidget* widget) override;

    // ---- Windows and deletion --------------------------------------------------------------
    // While held (calls nest), the idle pass deletes nothing: a menu popup
    // holds deletions while its loop runs, so that what an action destroys
    // stays valid until the popup has returned.
    void hold_deletions() override { ++m_deletion_holds; }
    void release_deletions() override
    {
        if (m_deletion_holds > 0) --m_deletion_holds;
    }
    // Queues the widget for deletion; a window also leaves the top windows.
    void destroy(GuiWidget* widget) override;
    const CoreVector<GuiWindow*>& get_top_windows() const override { return m_windows; }
    // The window of FLTK's front window, or null.
    GuiWindow* get_top_window() const override;
    void lock_draw();
    void unlock_draw();
    // Draws every damaged FLTK window now, holding the pending lock.
    void force_redraw();
    GuiWindow* create_window(const int& x, const int& y, const int& w, const int& h, const CoreString& title);
    // The window above the widget of the last event, or null.
    virtual GuiWindow* get_event_window();

    // ---- Mouse listeners (any thread; applied at the next pass) -------------------------------
    void add_mouse_listener(MouseListener listener, void* data);
    void remove_mouse_listener(MouseListener listener, void* data);

    // ---- Colours ----------------------------------------------------------------------------
    // The application's scheme, the last resort of every widget's scheme.
    GuiColorScheme& get_color_scheme() override;
    void set_color_scheme(const GuiColorScheme& scheme);
    void update_color_scheme(const GuiColorScheme& scheme) override;
    GuiColorDialog& get_color_dialog();
    // Converts a linear colour for display; false, the colour unchanged,
    // before on_start has made the converter.
    bool convert_linear_to_default(RUzuzVec4<float>& color);
    const ColorIOConverter* get_linear_to_default_converter() const { return m_linear_to_default_converter.get(); }
    // A name the configuration lacks is migrated from a legacy name or
    // replaced by the default view, with a warning.
    void set_default_view_transform(CoreBasicString name) override;
    const CoreString& get_default_view_transform() const override { return m_default_view_transform; }
    // An empty name and "0" change nothing.
    void set_color_picker_color_space(const CoreString& name) override;
    const CoreString& get_color_picker_color_space_name(bool raw) const override;
    const RUzuzVec3<double>& get_foreground_color() const { return m_foreground_color; }
    const RUzuzVec3<double>& get_background_color() const { return m_background_color; }
    // The image view's display preferences; each setter raises its event,
    // also for the value already held.
    const bool& get_image_view_bilinear_filtering() const { return m_image_view_bilinear_filtering; }
    void set_image_view_bilinear_filtering(const bool& enabled)
    {
        m_image_view_bilinear_filtering = enabled;
        raise_event("EVT_ID_APPLICATION_BILINEAR_FILTERING_CHANGED");
    }
    const float& get_image_view_overscan_opacity() const { return m_image_view_overscan_opacity; }
    void set_image_view_overscan_opacity(const float& opacity)
    {
        m_image_view_overscan_opacity = opacity;
        raise_event("EVT_ID_APPLICATION_OVERSCAN_OPACITY_CHANGED");
    }

    // ---- Preferences and display settings --------------------------------------------------
    // Declares the GUI's categories and items on top of the host's; false,
    // declaring nothing, when the host's declaration fails.
    bool populate_prefs() override;
    // The host's, then the colour tags of "color_tags_file".
    void set_preferences() override;
    // Each setter stores and raises its event; the two colours only when they change.
    void set_always_compute_full_quality(const bool& value);
    const bool& get_always_compute_full_quality() const { return m_always_compute_full_quality; }
    void set_background_color(const RUzuzVec3<double>& color);
    void set_foreground_color(const RUzuzVec3<double>& color);
    void set_max_log_widget_lines_number(const unsigned& value);
    const unsigned& get_max_log_widget_lines_number() const { return m_max_log_widget_lines_number; }
    // The validator of "color_picker_color_space": "Use ROLE_COLOR_PICKING"
    // and "Use color_picking" become the default colour-picking name.
    static bool color_picking_value_validator(AppItemPreferences& item, CoreString& value, void* data);
    // Raises one of the four auto-evaluation events.
    void set_auto_eval_changed(bool auto_eval, bool second);
    // Forwarded to the image history.
    void set_image_history_autosave(const bool& value);
    void set_image_history_cache_max_count(const unsigned& count);
    void set_image_history_cache_max_size(const unsigned& size);
    void set_image_history_cache_path(const CoreString& path);
    void set_image_history_size(const unsigned& size);
    void set_snapshot_mode(const unsigned& mode);
    void set_clear_history_on_new_project(const bool& value);
    void set_clear_history_cache_on_new_project(const bool& value);
    void set_clear_history_cache_on_exit(const bool& value);
    bool is_image_history_autosave() const;
    unsigned get_image_history_cache_max_count() const;
    unsigned get_image_history_cache_max_size() const;
    const CoreString& get_image_history_cache_path() const;
    unsigned get_image_history_size() const;
    bool get_clear_history_on_new_project() const;
    bool get_clear_history_cache_on_new_project() const;
    bool get_clear_history_cache_on_exit() const;

    // ---- Resources --------------------------------------------------------------------------
    // Most recent first, each path once.
    void add_recent_script_file(const CoreString& path) { m_recent_script_files.add(path); }
    CoreArray<CoreString> get_recent_script_files() const;
    void clear_recent_script_files() { m_recent_script_files.remove_all(); }
    // The shared placeholder icon; each label is reported once per run.
    const GuiIcon& get_placeholder_icon(const CoreString& label);
    static CoreSet<CoreString>& get_placeholder_labels();
    const CoreString& get_clipboard() const { return m_clipboard; }
    virtual void set_clipboard(const CoreString& text) { _set_clipboard(text); }
    const float& get_font_size_factor() const { return m_font_size_factor; }
    void set_font_size_factor(const float& factor) { m_font_size_factor = factor; }
    CoreString get_associations_file_path() const { return m_associations_file_path; }

    // ---- Services ----------------------------------------------------------------------------
    // A modal message box on the application thread. Any thread may ask:
    // another thread blocks until the application thread has the answer,
    // and gets the default answer when the loop stops first. Never ask from
    // a thread the application thread is waiting for (it would wait for
    // ever). With a geometry (x, y, w, h) of non-zero size the box goes
    // exactly there, else it keeps its size centred on the top window; the
    // array then holds where it was.
    AppDialog message_box(const CoreString& message, const CoreString& title, const AppDialog& default_answer,
                          const int& style, int* geometry = nullptr,
                          const CoreVector<CoreString>& list = CoreVector<CoreString>()) const override;
    // Forgets the shared colour dialog (it is not destroyed).
    void reset_color_dialog() { m_color_dialog = GuiWidgetHandle(); }
    GuiFileBrowser& get_file_browser();
    // In object mode whatever the last pick was.
    GuiBrowserPicker& get_browser_picker();
    // One context (or object, of the class when the factory knows it) picked
    // under the root context (the factory's root when it names none); false,
    // the result unchanged, for no pick, several items or another kind.
    bool retrieve_context(const CoreString& root, CoreString& result, const CoreString& title) override;
    bool retrieve_object(const CoreString& root, const CoreString& class_name, CoreString& result,
                         const CoreString& title) override;
    Gui::DeviceId get_input_device_type();
    // A text for the application's status bar; nothing here, for the
    // embedding application.
    virtual void set_status_bar_message(const CoreString& message);
    // A request the GUI refused, or changed before it was carried out (a
    // number clamped to its range), told to the user: the embedding
    // application's status line shows the last one. Counted, so that the
    // same words told again read as news. Nothing is logged here.
    void tell_refusal(const CoreString& message);
    const CoreString& get_last_refusal() const { return m_last_refusal; }
    unsigned int get_refusal_count() const { return m_refusal_count; }
    // Views and floating windows of the embedding application; nothing here.
    virtual void maximize_view(GuiViewport* viewport);
    virtual void restore_view();
    virtual GuiFloatingWindow* open_new_floating_widget_window(GuiWindow& parent, CoreString widget_class,
                                                               CoreString title, const int& x, const int& y,
                                                               const int& w, const int& h, const bool& modal,
                                                               void* data);
    virtual void add_widget_in_floating_window_list(GuiWindow* window);
    virtual void remove_widget_in_floating_window_list(GuiWindow* window);

    // Test seam of the modal event check: its stopwatch (milliseconds) and
    // its FLTK wait; null functions restore the real ones.
    typedef uint64_t (*EventCheckClock)(void* data);
    typedef void (*EventCheckWait)(const double& seconds, void* data);
    void set_event_check_seam(EventCheckClock clock, EventCheckWait wait, void* data);

    static const CoreString s_has_custom_data_in_associate_window;  // "custom_data_in_associate_window"

    // ---- Items in widgets ------------------------------------------------------------------------
    // One opening asked of open_items_in_widget.
    struct OpenItemsCall {
        CoreString class_name;
        CoreVector<OfItem*> items;
        bool alt;
        bool flag;
        void* data;
    };
    // The application's open-with associations, made on first request.
    AssociationsData& get_associations();
    // Shows the items in a widget of the class: in the nearest floating
    // window of an object of the class that follows the global selection
    // (unless new_window), else in a new 500 x 500 window 20 pixels right
    // of the mouse. Null for an empty class name, a class that is no
    // widget class, or no window to open it from. flag and data go to the
    // window unchanged. Every call is recorded (get_open_items_calls).
    virtual GuiFloatingWindow* open_items_in_widget(const CoreString& widget_class, CoreVector<OfItem*> items,
                                                    bool new_window, bool flag, void* data);
    const std::vector<OpenItemsCall>& get_open_items_calls() const { return m_open_items_calls; }
    // Opens the items in the item's default widget class among the widget
    // classes (open-with associations); null without an item.
    virtual GuiFloatingWindow* open_default_widget(OfItem* item, bool new_window, bool flag, void* data);
    GuiFloatingWindow* open_default_widget(OfItem* item, CoreVector<OfItem*> items, bool new_window, bool flag,
                                           void* data);

protected:
    // Applies a change of one of the GUI's preference items; numbers outside
    // an item's range (a script, a hand-edited file) are clamped first.
    virtual bool on_gui_app_prefs_attribute_change(AppPreferences& preferences, CoreString category, CoreString item);
    // Text pasted into a widget; nothing here, for the embedding application.
    void on_paste(GuiWidget& widget, const CoreString& text) override;
    // Long work on any thread reports here; only the application thread
    // draws and greys the interface out.
    void progress_update() override;
    void _set_clipboard(const CoreString& text) { m_clipboard = text; }
    // Replaces every colour tag by the file's; false (with a warning) for an
    // unreadable file (tags kept) or one without "color_tags" (tags cleared).
    bool load_colortag_config_file(const CoreString& path);
    static CoreString get_default_colortag_config_file_path();
    static CoreString get_default_brush_preset_file_path();

private:
    friend class GuiRouter;
    friend class GuiWidget;
    friend class GuiWindow;
    struct PasteJob;
    struct MessageBoxRequest;
    // An old preview light set waiting for its removal, named by full name
    // so that one freed meanwhile is simply not found.
    struct LightSetRemoval {
        GuiApp* app;
        CoreString full_name;
    };
    struct MouseRequest {
        bool add;
        MouseListener listener;
        void* data;
    };
    struct MouseListenerEntry {
        MouseListener listener;
        void* data;
    };

    static void on_idle(void* app);
    static void launch_pending_redraws(void* app);
    static void check_events(void* app);
    static void run_paste_job(void* job);
    // Shows a worker's box on the application thread and hands the answer over.
    static void serve_message_box(void* request);
    // The loop stops: every worker still waiting gets its default answer.
    void answer_waiting_message_boxes();
    static bool gui_app_prefs_attribute_change(AppObject& app, AppPreferences& preferences, CoreString category,
                                               CoreString item);
    static int pick_previz_light_set_callback(const OfAction& action, OfObject& preferences, void* data);
    static void remove_old_light_set_callback(void* removal);
    void install_previz_light_set(AppCategoryPreferences& category, const int32_t& value);
    void remove_light_set_removals();
    // Steps of the redraw pass after the busy check.
    void redraw_pass_body(const bool& rearm);
    void apply_mouse_requests();
    void event_check_wait(const double& seconds);
    // From the default colour space to the default view transform.
    void configure_linear_to_default_converter();
    uint64_t event_check_clock() const;
    void dispatch_mouse_event(GuiWidget& widget, const CoreString& event) override;
    // Schedules the paste of text into the widget, 1 ms later.
    void defer_paste(GuiWidget& widget, const CoreString& text) override;
    // Called by the window's constructor and destructor.
    void add_top_window(GuiWindow* window) override;
    void delete_fltk_window_later(Fl_Window* window) override;
    void forget_window(GuiWindow* window) override;
    // A destroyed or deleted widget leaves both sets and the pass under way.
    void forget_widget(GuiWidget* widget, const bool& mark_destroyed, const bool& mark_dying = false) override;

    CoreVector<GuiWindow*> m_windows;
    bool m_deletion_locked = true;
    int m_deletion_holds = 0;
    bool m_busy = false;
    std::atomic<bool> m_progress_update{false};
    bool m_reenable_after_redraw = false;
    bool m_enabled = true;
    bool m_host_check_suspended = false;
    bool m_started = false;
    // In the order queued; the set's index keeps queuing constant-time.
    CoreSet<GuiWidget*> m_deferred_widgets;
    std::vector<Fl_Window*> m_deferred_fltk_windows;
    // Guards the two sets (and the flags of destroyed widgets).
    SysThreadLock m_pending_lock;
    CoreSet<GuiWidget*> m_pending_redraws;
    CoreSet<GuiWidget*> m_pending_updates;
    // The widgets of the pass under way; entries of widgets that go away
    // meanwhile are cleared.
    std::vector<GuiWidget*> m_pass_updates;
    std::vector<GuiWidget*> m_pass_redraws;
    // Those a progress update on the application thread draws.
    std::vector<GuiWidget*> m_progress_redraws;
    SysThreadLock m_mouse_lock;
    std::vector<MouseRequest> m_mouse_requests;
    std::vector<MouseListenerEntry> m_mouse_listeners;
    std::atomic<bool> m_has_mouse_listeners{false};
    std::vector<std::unique_ptr<PasteJob>> m_paste_jobs;
    std::unique_ptr<GuiColorScheme> m_color_scheme;
    // Reset by every redraw pass; progress updates read it.
    SysTimer m_redraw_timer;
    SysTimer m_progress_timer;
    CoreMostRecentSortedSet<CoreString> m_recent_script_files;
    CoreString m_clipboard;
    RUzuzVec3<double> m_foreground_color{0.0, 0.0, 0.0};
    RUzuzVec3<double> m_background_color{1.0, 1.0, 1.0};
    bool m_always_compute_full_quality = false;
    unsigned m_max_log_widget_lines_number = 200;
    // Old preview light sets waiting for their removal timer, by full name.
    std::vector<std::unique_ptr<LightSetRemoval>> m_light_set_removals;
    float m_font_size_factor = 1.0f;
    bool m_image_view_bilinear_filtering = true;
    float m_image_view_overscan_opacity = 0.5f;
    CoreString m_default_view_transform;
    CoreString m_color_picker_color_space;
    std::unique_ptr<ColorIOConverter> m_linear_to_default_converter;
    CoreString m_associations_file_path;
    EventCheckClock m_check_clock = nullptr;
    EventCheckWait m_check_wait = nullptr;
    void* m_check_seam_data = nullptr;
    // Made on first request; the windows belong to the top windows.
    GuiWidgetHandle m_file_browser;
    GuiWidgetHandle m_browser_picker;
    GuiWidgetHandle m_color_dialog;
    CoreString m_last_refusal;
    unsigned int m_refusal_count = 0;
    std::unique_ptr<AssociationsData> m_associations;
    std::unique_ptr<GuiImageHistory> m_image_history;
    std::vector<OpenItemsCall> m_open_items_calls;
    // Workers' boxes not answered yet, and whether the loop has stopped;
    // answers are handed over under the lock.
    mutable std::mutex m_box_lock;
    mutable std::condition_variable m_box_answered;
    mutable std::vector<MessageBoxRequest*> m_box_requests;
    mutable bool m_boxes_closed = false;
};
