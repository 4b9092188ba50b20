/*
 * Stands in for a host application in tests, recording requests and returning scripted or fixed
 * answers instead of acting on them. Evaluation is a flag and scripts are noted without being run,
 * while item rules go on to AppItemRules, with the factory's root as the context when none is
 * given. Timers move from a pending list to a running batch when the test calls run_timers(). One
 * mutex guards the timers and progress bar records, another the message box script, so both can be
 * used from several threads.
 */
#include "qd_of/testing/of_test_app.h"

#include "qd_application/app_item_rules.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_of/of_class.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_system/sys_file.h"
#include "qd_system/sys_filesystem.h"
#include "qd_system/sys_thread_task.h"

const char* const OfTestApp::s_test_key = "qd-of-test-key";

// The factory receives this application while it is still being constructed, so the key is set
// first; get_factory() has nothing to return until make_unique is done.
OfTestApp::OfTestApp(const CoreVector<CoreString>& library_paths)
{
    set_class_definition_key(s_test_key);
    m_factory = std::make_unique<OfObjectFactory>(*this, library_paths);
}

// Tasks may still use the factory's objects, so they finish first. The factory is then destroyed
// by hand: as the first member declared it would otherwise go last, after the mutexes and timer
// lists that a call back into this application needs.
OfTestApp::~OfTestApp()
{
    if (SysThreadTaskManager* tasks = get_task_manager()) tasks->wait_until_completed();
    m_factory.reset();
}

// Counts the request even when nothing is evaluating. There is no evaluation to wait for, so the
// argument is ignored.
void OfTestApp::stop_evaluation(const bool&)
{
    m_stop_count.fetch_add(1);
    m_evaluating.store(false);
}

bool OfTestApp::request_temp_sub_folder(const CoreString& name, CoreString& folder)
{
    CoreString root = get_temp_folder();
    if (root.is_empty() || name.is_empty()) return false;
    // "/tmp" and "/tmp/" both give "/tmp/a/" for the name "a"; the check above keeps this index
    // valid.
    if (root[root.get_length() - 1] != '/') root += '/';
    folder = root + name + "/";
    return SysFilesystem::folder_exists(folder) || SysFilesystem::create_folder(folder, true);
}

bool OfTestApp::run_single_script(const SysFile& file)
{
    CoreString output;
    return run_single_script(file, output);
}
bool OfTestApp::run_single_script(const SysFile& file, CoreString& output)
{
    // File names and script texts share one list, in call order. The result is false because
    // nothing ran.
    m_scripts.push_back(file.get_filename());
    output.clear();
    return false;
}
bool OfTestApp::run_single_script(const CoreString& script)
{
    CoreString output;
    return run_single_script(script, output);
}
bool OfTestApp::run_single_script(const CoreString& script, CoreString& output)
{
    m_scripts.push_back(script);
    output.clear();
    return false;
}

// ---- Item rules ------------------------------------------------------------------------

bool OfTestApp::glob_matches(const CoreString& pattern, const CoreString& text)
{
    return AppItemRules::glob_matches(pattern, text);
}

bool OfTestApp::check_filter_matches(const CoreString& base, const CoreString& name, const CoreString& rule) const
{
    return AppItemRules::matches(base, name, rule);
}

bool OfTestApp::check_filter_matches(const OfContext& context, const CoreString& name, const CoreString& rule) const
{
    // With the context "a/b", the rule "./c" is matched as "a/b/c".
    return check_filter_matches(context.get_full_name(), name, rule);
}

bool OfTestApp::check_filter_matches(const OfContext& context, const OfObject& object, const CoreString& rule) const
{
    return check_filter_matches(context.get_full_name(), object.get_full_name(), rule);
}

void OfTestApp::get_matching_objects(CoreVector<OfObject*>& out, const CoreString& rule, const CoreString& class_name,
                                     const CoreBitFieldHelper& filter, bool flag) const
{
    get_matching_objects(out, rule, m_factory->get_root(), class_name, filter, flag);
}

void OfTestApp::get_matching_objects(CoreVector<OfObject*>& out, const CoreString& rule, const OfContext& context,
                                     const CoreString& class_name, const CoreBitFieldHelper& filter, bool) const
{
    AppItemRules::get_matching_objects(out, rule, context, class_name, filter);
}

void OfTestApp::get_matching_objects(CoreVector<OfObject*>& out, const CoreString& rule, const OfContext& context,
                                     const CoreBasicArray<CoreString>& class_names, const CoreBitFieldHelper& filter,
                                     bool flag) const
{
    // Results of all classes gather in the same list; no class names leave it as it was.
    for (const CoreString& class_name : class_names) get_matching_objects(out, rule, context, class_name, filter, flag);
}

bool OfTestApp::get_matching_contexts(CoreSet<OfContext*>& out, const CoreString& rule, const OfContext& context) const
{
    return AppItemRules::get_matching_contexts(out, rule, context);
}

// ---- Message box --------------------------------------------------------------------------

void OfTestApp::push_message_box_answer(const AppDialog& answer)
{
    const std::lock_guard<std::mutex> guard(m_script_mutex);
    m_answers.push_back(answer);
}

AppDialog OfTestApp::message_box(const CoreString& message, const CoreString& title, const AppDialog& default_answer,
                                 const int& style, int*, const CoreVector<CoreString>&) const
{
    const std::lock_guard<std::mutex> guard(m_script_mutex);
    m_calls.push_back(MessageBoxCall{message, title, style});
    // The call is recorded even without a scripted answer. With one answer pushed, a first call
    // takes it and a second gets its own default.
    if (m_answers.empty()) return default_answer;
    const AppDialog answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

std::vector<OfTestApp::MessageBoxCall> OfTestApp::get_message_box_calls() const
{
    const std::lock_guard<std::mutex> guard(m_script_mutex);
    return m_calls;
}

void OfTestApp::add_timer(const unsigned int& milliseconds, void (*callback)(void*), void* data, const bool& flag)
{
    std::lock_guard<std::mutex> lock(m_loop_mutex);
    // Counted before the search, so arming the same pair twice counts 2 but leaves one timer
    // pending.
    ++m_armed_timers;
    for (Timer& timer : m_timers) {
        if (timer.callback == callback && timer.data == data) {
            timer.milliseconds = milliseconds;
            timer.flag = flag;
            return;
        }
    }
    m_timers.push_back(Timer{callback, data, milliseconds, flag});
}

void OfTestApp::repeat_timer(const unsigned int& milliseconds, void (*callback)(void*), void* data)
{
    add_timer(milliseconds, callback, data, false);
}

void OfTestApp::remove_timer(void (*callback)(void*), void* data)
{
    std::lock_guard<std::mutex> lock(m_loop_mutex);
    for (size_t i = 0; i < m_timers.size(); ++i) {
        if (m_timers[i].callback == callback && m_timers[i].data == data) {
            m_timers.erase(m_timers.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    // Entries of the running batch are blanked, not erased: run_timers() walks it by index, and
    // erasing entry 0 during its own callback would move entry 1 to 0 and skip it.
    for (Timer& timer : m_running) {
        if (timer.callback == callback && timer.data == data) timer.callback = nullptr;
    }
}

unsigned int OfTestApp::run_timers()
{
    {
        std::lock_guard<std::mutex> lock(m_loop_mutex);
        // The batch stays non-empty until the last callback has returned, which is how a nested
        // call is recognised.
        if (!m_running.empty()) return 0;  // called from a timer: the outer run goes on
        m_running.swap(m_timers);
    }
    unsigned int ran = 0;
    for (size_t i = 0;; ++i) {
        Timer timer;
        {
            // The lock covers just the copy. Callbacks run without it, since they may call
            // add_timer() or remove_timer(), which take the same non-recursive mutex.
            std::lock_guard<std::mutex> lock(m_loop_mutex);
            if (i >= m_running.size()) {
                m_running.clear();
                break;
            }
            timer = m_running[i];
        }
        if (!timer.callback) continue;
        timer.callback(timer.data);
        ++ran;
    }
    return ran;
}

std::vector<OfTestApp::Timer> OfTestApp::get_pending_timers() const
{
    std::lock_guard<std::mutex> lock(m_loop_mutex);
    return m_timers;
}

unsigned int OfTestApp::get_armed_timer_count() const
{
    std::lock_guard<std::mutex> lock(m_loop_mutex);
    return m_armed_timers;
}

void OfTestApp::progress_bar_created(AppProgressBar& bar)
{
    std::lock_guard<std::mutex> lock(m_loop_mutex);
    // Copies the values, so the record stays valid after the bar is gone.
    m_progress_bars.push_back(ProgressBarRecord{bar.get_text(), bar.keep_in_history(), bar.is_abortable()});
}

std::vector<OfTestApp::ProgressBarRecord> OfTestApp::get_created_progress_bars() const
{
    std::lock_guard<std::mutex> lock(m_loop_mutex);
    return m_progress_bars;
}
