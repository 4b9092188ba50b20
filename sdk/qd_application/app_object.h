#pragma once
// The host's application object: the OfApp that the GUI application derives
// from. It owns the object factory and the selection, answers the
// framework's hooks (item rules are AppItemRules' globs; scripts are
// recorded, none runs), records item pastes, and runs timers on FLTK's
// timeouts.
//
// Timers. The thread that builds the object is the GUI thread: it takes
// FLTK's lock (held outside Fl::wait, as FLTK's threading asks) until the
// object is destroyed, and every callback runs on it, from Fl::wait.
// - At most one timer is pending per (callback, data): adding a pending
//   pair again re-arms it with the new delay.
// - remove_timer cancels the pending timer of the pair; with none pending
//   it does nothing. Inside the callback it cancels a repeat asked there.
// - repeat_timer inside the pair's own callback re-arms it from the time
//   it was due (FLTK's repeat); anywhere else it is an add.
// - 0 ms runs once the current event is handled.
// - The flag of add_timer has no effect.
// - Any thread may add, repeat or remove: other threads queue the request
//   under a lock and wake the loop (Fl::awake); the GUI thread applies the
//   queued requests in order before its own.
// - Destroying the object cancels its pending timers.
//
// Run loop: run() calls on_start, then on_wait in slices until the stopping
// flag is set (quit sets it; a timer may), then on_quit. The host's on_wait
// is one FLTK wait of up to the slice; the GUI application overrides the
// three hooks. check_for_events is one FLTK check. The two quick-check
// flags are the host's to set; the GUI reads them.
//
// It also holds the preferences, the unit settings, the undoable item
// commands, the frame range (changes raise
// "EVT_ID_APPLICATION_FRAME_RANGE_CHANGED") and the number of selection
// history entries wanted; resource unloads are recorded; a scripting engine
// object is made on first request.
//
// Evaluation: the current time, the minimum time an evaluation runs before
// its image is shown (500 ms until set) and the flag asking evaluations to
// stop, read by render threads; raising the flag raises
// "EVT_ID_APPLICATION_EVALUATION_INTERRUPTED" on the setting thread.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_config.h"
#include "qd_application/app_copy_buffer.h"
#include "qd_application/app_log_history.h"
#include "qd_application/app_main_menu.h"
#include "qd_application/app_preferences.h"
#include "qd_application/app_selection.h"
#include "qd_application/app_shelf.h"
#include "qd_application/app_units.h"
#include "qd_of/of_app.h"

class GuiWidget;
class OfObjectFactory;
class ResourceManager;
class SysStatistic;

class AppObject : public OfApp {
public:
    // An item paste asked of the application.
    struct PasteCall {
        bool local;
        CoreString context_path;
        CoreString slot;
        GuiWidget* widget;
    };

    explicit AppObject(const CoreVector<CoreString>& library_paths = CoreVector<CoreString>());
    ~AppObject() override;
    CORE_DECLARE_CLASS(AppObject, OfApp)

    OfObjectFactory& get_factory() override { return *m_factory; }
    const OfObjectFactory& get_factory() const override { return *m_factory; }

    // ---- Run loop ---------------------------------------------------------------------
    void run(const unsigned int& slice_milliseconds = 100);
    virtual void on_start() {}
    // Waits for FLTK events up to the time (no limit for 4294967295, which
    // returns at once while FLTK has no window).
    virtual void on_wait(unsigned int milliseconds);
    virtual void on_quit() {}
    void check_for_events() override;
    bool is_stopping() const { return m_stopping; }
    void set_stopping(const bool& stopping) { m_stopping = stopping; }
    bool is_quick_check() const { return m_quick_check; }
    void set_quick_check(const bool& quick) { m_quick_check = quick; }
    bool is_quick_check_forced() const { return m_quick_check_forced; }
    void set_quick_check_forced(const bool& quick) { m_quick_check_forced = quick; }
    // An empty scene (OfObjectFactory::reset: the default context, the
    // variables' holders with the built-in variables and the preferences
    // stay; the custom variables go), the undo history and the selection
    // are emptied.
    virtual void new_project();
    // Applies the preferences to the application; nothing to apply here.
    virtual void set_preferences() {}
    // The scene's figures and the application's memory.
    virtual void get_statistics(SysStatistic& statistic) const;
    AppConfig& get_config() { return *m_app_config; }
    const AppConfig& get_config() const { return *m_app_config; }
    // Writes the configuration texts and the shelf to the configuration
    // file (AppConfig::get_config_file_path) through a temporary file in
    // its folder renamed over it, so a failed save leaves the previous
    // file; false with a message on failure. The folder is made when
    // missing; a target that is not a regular file is refused. What
    // load_config could not read back (a text past s_max_config_size) is
    // not written, and neither is a file that load_config found and could
    // not read: the user's file stays until a load of it succeeds.
    void save_config() override { write_config(); }
    bool write_config();
    // Reads that file back: false (nothing changed) when it is missing,
    // not a regular file, too large or malformed.
    bool load_config();
    // The same from a text (the configuration file's reader), and the text
    // a save writes.
    bool load_config_text(const char* text, const unsigned int& length);
    CoreString get_config_text() const;
    AppShelf& get_shelf() { return *m_shelf; }
    const AppShelf& get_shelf() const { return *m_shelf; }

    // The messages logged while the object lived (AppLogHistory's bound).
    std::vector<AppLogMessage> get_log_history() const { return m_log_history->get_messages(); }
    AppLogHistory& get_log_history_logger() { return *m_log_history; }
    // The resource manager of the factory's objects: the factory's when it
    // has one, else one of the application's own, made on first request
    // and given to the factory.
    ResourceManager& get_resources();

    // A named report of the application's figures, called by log_statistics.
    typedef CoreString (*StatisticLogger)(const AppObject&, void*);
    // A logger of the same name is replaced.
    void add_statistic_logger(const CoreString& name, StatisticLogger logger, void* data);
    bool remove_statistic_logger(const CoreString& name);
    // Each logger's report, in the order they were added, as (name, report).
    std::vector<std::pair<CoreString, CoreString>> log_statistics() const;

    // ---- Timers ---------------------------------------------------------------------
    void add_timer(const unsigned int& milliseconds, void (*callback)(void*), void* data, const bool& flag) override;
    void repeat_timer(const unsigned int& milliseconds, void (*callback)(void*), void* data) override;
    void remove_timer(void (*callback)(void*), void* data) override;
    // Test hooks (GUI thread): the timers pending now, and running each of
    // them once at once, as if due, in (callback, data) order; a timer armed
    // meanwhile waits for the next call. Returns how many ran.
    unsigned int get_pending_timer_count() const;
    bool is_timer_pending(void (*callback)(void*), void* data) const;
    unsigned int fire_pending_timers();

    // ---- Items ----------------------------------------------------------------------
    // Pastes the clipboard's items into the context (full name); recorded.
    virtual void paste(const bool& local, const CoreString& context_path, const CoreString& slot, GuiWidget* widget);
    std::vector<PasteCall> get_paste_calls() const;
    AppSelection& get_selection() { return *m_selection; }
    const AppSelection& get_selection() const { return *m_selection; }
    AppBuiltinCommands& get_builtin_commands() { return *m_builtin_commands; }
    // The attribute copy buffer of the attribute editor's copy and paste.
    AppCopyBuffer& get_copy_buffer() { return *m_copy_buffer; }
    AppPreferences& get_preferences() { return *m_preferences; }
    const AppPreferences& get_preferences() const { return *m_preferences; }
    AppMainMenu& get_main_menu() { return *m_main_menu; }
    AppUnits& get_units() { return *m_units; }
    const AppUnits& get_units() const { return *m_units; }
    // The group whose lights light the preview; kept by full name, so a
    // group removed meanwhile reads as none.
    void set_previz_light_group(OfObject* group);
    OfObject* get_previz_light_group() const;
    // Selection-history entries wanted; 10 until set.
    const unsigned int& get_selection_history_size() const { return m_selection_history_size; }
    void set_selection_history_size(const unsigned int& size) { m_selection_history_size = size; }
    // Recorded: the full names of the items of each call.
    void unload_resources(const CoreVector<OfItem*>& items);
    std::vector<std::vector<CoreString>> get_unloaded_resources() const;
    // The application's engine object of a scripting class (a kind of
    // "Scripting"): the first object of exactly that class in the scene,
    // else a private one made in the root under the class's name in lower
    // case. Null for another class.
    OfObject* get_scripting_engine_object(const CoreString& class_name);
    // The largest configuration file read.
    static constexpr unsigned long long s_max_config_size = 64ull << 20;

    // ---- Evaluation ---------------------------------------------------------------------
    static const char* const s_event_evaluation_interrupted;  // "EVT_ID_APPLICATION_EVALUATION_INTERRUPTED"
    // Milliseconds.
    unsigned int get_minimum_eval_time() const { return m_minimum_eval_time; }
    void set_minimum_eval_time(const unsigned int& milliseconds) { m_minimum_eval_time = milliseconds; }
    // 0 until set.
    double get_current_time() const { return m_current_time; }
    void set_current_time(const double& time) { m_current_time = time; }
    bool must_stop_evaluation() const override { return m_must_stop_evaluation; }
    // Raises the event when the flag goes from off to on.
    void set_must_stop_evaluation(const bool& stop);
    // Whether an evaluation runs: false until set (the host's renders set it).
    bool is_evaluating() const override { return m_evaluating; }
    void set_evaluating(const bool& evaluating) { m_evaluating = evaluating; }
    // Asks the running evaluation to stop (the stop flag); counted.
    void stop_evaluation(const bool& wait) override;
    unsigned int get_stop_evaluation_count() const { return m_stop_requests; }

    // ---- Frame range --------------------------------------------------------------------
    static const char* const s_event_frame_range_changed;  // "EVT_ID_APPLICATION_FRAME_RANGE_CHANGED"
    // 0 to 100 until set.
    const double& get_first_frame() const { return m_first_frame; }
    const double& get_last_frame() const { return m_last_frame; }
    // A changed range raises the event.
    void set_frame_range(const double& first, const double& last);
    // The global slot's working context; the root when it has none.
    OfContext& get_working_context();
    void remove_items_from_selection(const CoreBasicArray<OfContext*>& contexts,
                                     const CoreBasicArray<OfObject*>& objects) override;

    // ---- Hooks of the framework -------------------------------------------------------
    double get_evaluation_frame() const override { return 0.0; }
    double get_evaluation_time() const override { return 0.0; }
    double get_evaluation_quality() const override { return 1.0; }
    // A sub-folder (one plain name) of the application's private temporary
    // folder: a folder of a random name made under the temporary folder
    // (TMPDIR or /tmp) on first request, readable by the user alone (0700);
    // it goes, all in it, with the application object or the process. The
    // sub-folder is 0700 too and
    // made when missing; folder gets it with a trailing "/". An empty name,
    // one holding "/" or naming "." or "..", or a failure: false.
    bool request_temp_sub_folder(const CoreString& name, CoreString& folder) override;
    const CoreVector<CoreString>& get_lookup_paths() const override { return m_lookup_paths; }
    void set_lookup_paths(const CoreVector<CoreString>& paths) override { m_lookup_paths = paths; }
    bool get_use_in_place_parenting() const override { return m_in_place_parenting; }
    void set_use_in_place_parenting(const bool& value) override { m_in_place_parenting = value; }
    void execute_directives() override {}
    // Recorded; none runs (false).
    bool run_single_script(const SysFile& file) override;
    bool run_single_script(const SysFile& file, CoreString& output) override;
    bool run_single_script(const CoreString& script) override;
    bool run_single_script(const CoreString& script, CoreString& output) override;
    std::vector<CoreString> get_scripts_run() const;
    OfClass* get_language_from_extension(const CoreString&) override { return nullptr; }
    OfClass* get_scripting_engine_from_extension(const CoreString&) override { return nullptr; }
    // Sets the stopping flag.
    void quit() override { m_stopping = true; }
    void clear_context_overrides(OfContext&) override {}
    void cleanup_context_overrides(OfContext&) override {}
    void create_override_group(OfContext&) override {}
    double get_current_project_version() const override { return 4.0; }
    double get_current_object_framework_version() const override;
    bool check_filter_matches(const OfContext& context, const CoreString& name, const CoreString& rule) const override;
    bool check_filter_matches(const OfContext& context, const OfObject& object, const CoreString& rule) const override;
    bool check_filter_matches(const CoreString& base, const CoreString& name, const CoreString& rule) const override;
    void get_matching_objects(CoreVector<OfObject*>& out, const CoreString& rule, const CoreString& class_name,
                              const CoreBitFieldHelper& filter, bool flag) const override;
    void get_matching_objects(CoreVector<OfObject*>& out, const CoreString& rule, const OfContext& context,
                              const CoreString& class_name, const CoreBitFieldHelper& filter, bool flag) const override;
    void get_matching_objects(CoreVector<OfObject*>& out, const CoreString& rule, const OfContext& context,
                              const CoreBasicArray<CoreString>& class_names, const CoreBitFieldHelper& filter,
                              bool flag) const override;
    bool get_matching_contexts(CoreSet<OfContext*>& out, const CoreString& rule, const OfContext& context) const override;

private:
    typedef void (*TimerCallback)(void*);
    struct Timer;
    struct TimerRequest {
        enum Kind { ADD, REPEAT, REMOVE } kind;
        unsigned int milliseconds;
        TimerCallback callback;
        void* data;
    };
    typedef std::pair<TimerCallback, void*> TimerKey;
    struct TimerKeyLess {
        bool operator()(const TimerKey& a, const TimerKey& b) const;
    };

    void apply(const TimerRequest& request);
    void post(const TimerRequest& request);
    void apply_posted();
    static void on_timeout(void* timer);
    static void run(Timer& timer);
    static void on_awake(void*);

    std::unique_ptr<OfObjectFactory> m_factory;
    std::unique_ptr<AppSelection> m_selection;
    std::unique_ptr<AppBuiltinCommands> m_builtin_commands;
    std::unique_ptr<AppCopyBuffer> m_copy_buffer;
    std::unique_ptr<AppPreferences> m_preferences;
    std::unique_ptr<AppUnits> m_units;
    std::unique_ptr<AppMainMenu> m_main_menu;
    unsigned int m_selection_history_size = 10;
    CoreString m_previz_light_group;
    double m_first_frame = 0.0;
    double m_last_frame = 100.0;
    std::vector<std::vector<CoreString>> m_unloads;
    // GUI thread only.
    std::map<TimerKey, std::unique_ptr<Timer>, TimerKeyLess> m_timers;
    // Requests of other threads, waiting for the GUI thread.
    std::mutex m_posted_lock;
    std::vector<TimerRequest> m_posted;
    bool m_awake_sent = false;
    // Set while fire_pending_timers runs a callback: a repeat asked there is
    // an add (FLTK's repeat is only meant inside its own timeout).
    bool m_firing = false;
    mutable std::mutex m_record_lock;
    std::vector<PasteCall> m_pastes;
    std::vector<CoreString> m_scripts;
    CoreVector<CoreString> m_lookup_paths;
    bool m_in_place_parenting = false;
    std::unique_ptr<AppConfig> m_app_config;
    std::unique_ptr<AppShelf> m_shelf;
    // The configuration file load_config found and could not read; a save
    // does not replace it.
    CoreString m_unreadable_config;
    std::unique_ptr<AppLogHistory> m_log_history;
    std::unique_ptr<ResourceManager> m_resources;
    std::vector<std::pair<CoreString, std::pair<StatisticLogger, void*>>> m_statistic_loggers;
    std::mutex m_temp_lock;
    CoreString m_private_temp_folder;
    std::atomic<bool> m_evaluating{false};
    std::atomic<unsigned int> m_stop_requests{0};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_quick_check{false};
    std::atomic<bool> m_quick_check_forced{false};
    std::atomic<unsigned int> m_minimum_eval_time{500};
    std::atomic<double> m_current_time{0.0};
    std::atomic<bool> m_must_stop_evaluation{false};
};
