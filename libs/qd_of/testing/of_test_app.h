#pragma once
// Test support: an application object for the tests of the object framework
// and of the libraries above it. It owns an object factory, answers every
// pure hook (item rules are globs where "./" starts a rule relative to the
// context), answers message boxes from a script, lets a test switch the
// evaluation state and raises the application events that the host raises.
// Its run loop is the test's: timers wait until run_timers(), and the loop
// hooks (disable, enable, check_for_events) and the progress bars made are
// counted.
//
//     OfTestApp app;                       // a factory without module folders
//     app.get_factory().get_classes().add_from_cid("class \"A\"");
//     app.raise_evaluation_ended();

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "qd_of/of_app.h"
#include "qd_of/of_object_factory.h"

class OfTestApp : public OfApp {
public:
    struct MessageBoxCall {
        CoreString message;
        CoreString title;
        int style;
    };
    static const char* const s_test_key;

    explicit OfTestApp(const CoreVector<CoreString>& library_paths = CoreVector<CoreString>());
    ~OfTestApp() override;

    OfObjectFactory& get_factory() override { return *m_factory; }
    const OfObjectFactory& get_factory() const override { return *m_factory; }

    // ---- Evaluation ------------------------------------------------------------
    void set_evaluating(const bool& evaluating) { m_evaluating.store(evaluating); }
    bool is_evaluating() const override { return m_evaluating.load(); }
    void stop_evaluation(const bool& wait) override;
    unsigned int get_stop_evaluation_count() const { return m_stop_count.load(); }
    void clear_evaluation() override { m_clear_count.fetch_add(1); }
    unsigned int get_clear_evaluation_count() const { return m_clear_count.load(); }
    double get_evaluation_frame() const override { return 0.0; }
    // 0 until set.
    double get_evaluation_time() const override { return m_evaluation_time.load(); }
    void set_evaluation_time(const double& time) { m_evaluation_time.store(time); }
    double get_evaluation_quality() const override { return 1.0; }

    // The application events that the host's application object raises.
    void raise_evaluation_interrupted() { raise_event("EVT_ID_APPLICATION_EVALUATION_INTERRUPTED"); }
    void raise_evaluation_ended() { raise_event("EVT_ID_APPLICATION_EVALUATION_ENDED"); }
    void raise_project_load_start() { raise_event("EVT_ID_APPLICATION_PROJECT_LOAD_START"); }
    // The expression bindings' handlers on the factory's events, as the host connects them.
    void connect_expression_bindings();

    // ---- Folders, directives, parenting -------------------------------------------
    bool request_temp_sub_folder(const CoreString& name, CoreString& folder) override;
    const CoreVector<CoreString>& get_lookup_paths() const override { return m_lookup_paths; }
    void set_lookup_paths(const CoreVector<CoreString>& paths) override { m_lookup_paths = paths; }
    bool get_use_in_place_parenting() const override { return m_in_place_parenting; }
    void set_use_in_place_parenting(const bool& value) override { m_in_place_parenting = value; }
    void execute_directives() override { ++m_executed_directives; }
    unsigned int get_execute_directives_count() const { return m_executed_directives; }

    // ---- Scripts, quitting, overrides, versions ----------------------------------------
    bool run_single_script(const SysFile& file) override;
    bool run_single_script(const SysFile& file, CoreString& output) override;
    bool run_single_script(const CoreString& script) override;
    bool run_single_script(const CoreString& script, CoreString& output) override;
    const std::vector<CoreString>& get_scripts_run() const { return m_scripts; }
    OfClass* get_language_from_extension(const CoreString&) override { return nullptr; }
    OfClass* get_scripting_engine_from_extension(const CoreString&) override { return nullptr; }
    void quit() override { ++m_quit_count; }
    unsigned int get_quit_count() const { return m_quit_count; }
    void clear_context_overrides(OfContext&) override { ++m_override_hook_count; }
    void cleanup_context_overrides(OfContext&) override { ++m_override_hook_count; }
    void create_override_group(OfContext&) override { ++m_override_hook_count; }
    unsigned int get_override_hook_count() const { return m_override_hook_count; }
    double get_current_project_version() const override { return 4.0; }
    double get_current_object_framework_version() const override { return 0.94; }

    // ---- Item rules ------------------------------------------------------------------
    // A glob ("*" any run, "?" one character); a rule that begins with "./"
    // is read below the base ("base/" + the rest).
    static bool glob_matches(const CoreString& pattern, const CoreString& text);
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

    // ---- Run loop ------------------------------------------------------------------------
    // A timer waits, whatever its delay, until run_timers(); at most one is
    // pending per (callback, data): arming it again keeps its place and
    // takes the new delay and flag. Any thread may arm or remove.
    struct Timer {
        void (*callback)(void*);
        void* data;
        unsigned int milliseconds;
        bool flag;
    };
    void add_timer(const unsigned int& milliseconds, void (*callback)(void*), void* data, const bool& flag) override;
    void repeat_timer(const unsigned int& milliseconds, void (*callback)(void*), void* data) override;
    void remove_timer(void (*callback)(void*), void* data) override;
    // Runs the timers pending when called, in the order armed, and returns
    // how many ran. A timer armed while they run waits for the next call; one
    // of them removed meanwhile does not run.
    unsigned int run_timers();
    std::vector<Timer> get_pending_timers() const;
    // Every add_timer and repeat_timer call so far.
    unsigned int get_armed_timer_count() const;
    void disable() override { m_disable_count.fetch_add(1); }
    void enable() override { m_enable_count.fetch_add(1); }
    void check_for_events() override { m_check_for_events_count.fetch_add(1); }
    unsigned int get_disable_count() const { return m_disable_count.load(); }
    unsigned int get_enable_count() const { return m_enable_count.load(); }
    unsigned int get_check_for_events_count() const { return m_check_for_events_count.load(); }

    // ---- Progress bars ------------------------------------------------------------------
    struct ProgressBarRecord {
        CoreString text;
        bool keep_in_history;
        bool abortable;
    };
    // Every bar made through create_progress_bar, in order.
    std::vector<ProgressBarRecord> get_created_progress_bars() const;

    // ---- Message box -------------------------------------------------------------------
    void push_message_box_answer(const AppDialog& answer);
    AppDialog message_box(const CoreString& message, const CoreString& title, const AppDialog& default_answer,
                          const int& style, int* geometry = nullptr,
                          const CoreVector<CoreString>& list = CoreVector<CoreString>()) const override;
    std::vector<MessageBoxCall> get_message_box_calls() const;

protected:
    void progress_bar_created(AppProgressBar& bar) override;

private:
    std::unique_ptr<OfObjectFactory> m_factory;
    std::atomic<double> m_evaluation_time{0.0};
    mutable std::mutex m_loop_mutex;
    std::vector<Timer> m_timers;   // pending
    std::vector<Timer> m_running;  // the batch run_timers is running; removed entries lose their callback
    unsigned int m_armed_timers = 0;
    std::vector<ProgressBarRecord> m_progress_bars;
    std::atomic<unsigned int> m_disable_count{0};
    std::atomic<unsigned int> m_enable_count{0};
    std::atomic<unsigned int> m_check_for_events_count{0};
    std::atomic<bool> m_evaluating{false};
    std::atomic<unsigned int> m_stop_count{0};
    std::atomic<unsigned int> m_clear_count{0};
    CoreVector<CoreString> m_lookup_paths;
    bool m_in_place_parenting = false;
    unsigned int m_executed_directives = 0;
    std::vector<CoreString> m_scripts;
    unsigned int m_quit_count = 0;
    unsigned int m_override_hook_count = 0;
    mutable std::mutex m_script_mutex;
    mutable std::deque<AppDialog> m_answers;
    mutable std::vector<MessageBoxCall> m_calls;
};
