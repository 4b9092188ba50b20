#pragma once
// Test support: an application object for the tests of the libraries above
// qd_appcore. It implements the pure hooks, answers message boxes from a
// script, lets a test switch the evaluation state and counts the calls of
// the GUI hooks (and those made off the application thread).
//
//     AppTestApp app;                          // TYPE_INTERACTIVE
//     app.push_message_box_answer(AppDialog::no());
//     app.set_evaluating(true);

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "qd_appcore/app_base.h"

class AppTestApp : public AppBase {
public:
    struct MessageBoxCall {
        CoreString message;
        CoreString title;
        AppDialog default_answer;
        int style;
    };
    // What an unscripted message box does.
    enum Fallback { FALLBACK_DEFAULT_ANSWER, FALLBACK_CONSOLE };

    explicit AppTestApp(const Type& type = TYPE_INTERACTIVE);
    ~AppTestApp() override;

    using AppBase::get_directive_callback;
    using AppBase::message_box;
    using AppBase::set_type;

    // ---- Evaluation ------------------------------------------------------
    void set_evaluating(const bool& evaluating) { m_evaluating.store(evaluating); }
    bool is_evaluating() const override { return m_evaluating.load(); }
    // Set by stop_evaluation, cleared by set_evaluating(true) or clear_stop_request().
    bool must_stop_evaluation() const override { return m_stop_requested.load(); }
    bool is_evaluation_interrupted() const override { return m_stop_requested.load(); }
    void stop_evaluation(const bool& wait) override;
    void clear_stop_request() { m_stop_requested.store(false); }
    unsigned int get_stop_evaluation_count() const { return m_stop_count.load(); }
    void clear_evaluation() override { m_clear_evaluation_count.fetch_add(1); }
    unsigned int get_clear_evaluation_count() const { return m_clear_evaluation_count.load(); }

    double get_evaluation_frame() const override { return m_frame; }
    double get_evaluation_time() const override { return m_time; }
    double get_evaluation_quality() const override { return m_quality; }
    void set_evaluation_frame(const double& frame) { m_frame = frame; }
    void set_evaluation_time(const double& time) { m_time = time; }
    void set_evaluation_quality(const double& quality) { m_quality = quality; }

    // ---- Folders ---------------------------------------------------------
    // The folder for temporary sub folders (the system's temporary folder
    // unless set); request_temp_sub_folder creates root + name + "/".
    void set_temp_root(const CoreString& folder) { m_temp_root = folder; }
    bool request_temp_sub_folder(const CoreString& name, CoreString& folder) override;
    const CoreVector<CoreString>& get_lookup_paths() const override { return m_lookup_paths; }
    void set_lookup_paths(const CoreVector<CoreString>& paths) override { m_lookup_paths = paths; }

    bool get_use_in_place_parenting() const override { return m_in_place_parenting; }
    void set_use_in_place_parenting(const bool& value) override { m_in_place_parenting = value; }

    // ---- Directives ----------------------------------------------------
    void add_directive(ParserEntry* entry, OfItem* item) override;
    // Counts the pending directives as executed and forgets them.
    void execute_directives() override;
    size_t get_pending_directive_count() const { return m_pending_directives.size(); }
    unsigned int get_executed_directive_count() const { return m_executed_directives; }

    // ---- Message box -----------------------------------------------------
    // The script may be asked from any thread; read the calls once the
    // askers are done.
    void push_message_box_answer(const AppDialog& answer);
    void set_message_box_fallback(const Fallback& fallback) { m_fallback = fallback; }
    AppDialog message_box(const CoreString& message, const CoreString& title, const AppDialog& default_answer,
                          const int& style, int* geometry = nullptr,
                          const CoreVector<CoreString>& list = CoreVector<CoreString>()) const override;
    const std::vector<MessageBoxCall>& get_message_box_calls() const { return m_calls; }

    // ---- GUI hooks -------------------------------------------------------
    void check_for_events() override;
    unsigned int get_check_for_events_count() const { return m_check_count.load(); }
    unsigned int get_progress_update_count() const { return m_update_count.load(); }
    // Hook calls made on another thread than the application's.
    unsigned int get_off_thread_hook_count() const { return m_off_thread_count.load(); }
    // Runs once per check_for_events (for example to abort a bar).
    void set_check_for_events_action(void (*action)(AppTestApp&, void*), void* data)
    {
        m_check_action = action;
        m_check_data = data;
    }

protected:
    void progress_update() override;

private:
    std::atomic<bool> m_evaluating{false};
    std::atomic<bool> m_stop_requested{false};
    std::atomic<unsigned int> m_stop_count{0};
    std::atomic<unsigned int> m_clear_evaluation_count{0};
    double m_frame = 0.0;
    double m_time = 0.0;
    double m_quality = 1.0;
    CoreString m_temp_root;
    CoreVector<CoreString> m_lookup_paths;
    bool m_in_place_parenting = false;
    std::vector<std::pair<ParserEntry*, OfItem*>> m_pending_directives;
    unsigned int m_executed_directives = 0;
    mutable std::mutex m_script_mutex;
    mutable std::deque<AppDialog> m_answers;
    mutable std::vector<MessageBoxCall> m_calls;
    Fallback m_fallback = FALLBACK_DEFAULT_ANSWER;
    std::atomic<unsigned int> m_check_count{0};
    std::atomic<unsigned int> m_update_count{0};
    std::atomic<unsigned int> m_off_thread_count{0};
    void (*m_check_action)(AppTestApp&, void*) = nullptr;
    void* m_check_data = nullptr;
};
