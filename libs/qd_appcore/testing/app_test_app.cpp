/*
 * Hooks of an application object that tests drive. Message boxes are answered from a queue, and
 * event calls are counted in atomics because worker threads may make them too. Directives and the
 * folder root have no lock, so one thread at a time may use them.
 */
#include "qd_appcore/testing/app_test_app.h"

#include "qd_system/sys_filesystem.h"
#include "qd_system/sys_thread_task.h"

AppTestApp::AppTestApp(const Type& type)
{
    set_type(type);
}

// The wait belongs here: once the base destructor runs, the members these hooks use are already
// gone.
AppTestApp::~AppTestApp()
{
    // Tasks still queued may call the hooks above: let them finish first.
    if (SysThreadTaskManager* tasks = get_task_manager()) tasks->wait_until_completed();
}

void AppTestApp::stop_evaluation(const bool&)
{
    m_stop_count.fetch_add(1);
    // Set before m_evaluating drops, so a thread that sees the evaluation ended by this call also
    // finds the stop request.
    m_stop_requested.store(true);
    m_evaluating.store(false);
}

bool AppTestApp::request_temp_sub_folder(const CoreString& name, CoreString& folder)
{
    CoreString root = m_temp_root.is_empty() ? get_temp_folder() : m_temp_root;
    if (root.is_empty() || name.is_empty()) return false;
    // The empty root was turned away above, so the last index exists. "/tmp" and "a" give
    // "/tmp/a/"; folder is filled in even when creating it fails.
    if (root[root.get_length() - 1] != '/') root += '/';
    folder = root + name + "/";
    return SysFilesystem::folder_exists(folder) || SysFilesystem::create_folder(folder, true);
}

void AppTestApp::add_directive(ParserEntry* entry, OfItem* item)
{
    m_pending_directives.emplace_back(entry, item);
}

void AppTestApp::execute_directives()
{
    m_executed_directives += static_cast<unsigned int>(m_pending_directives.size());
    m_pending_directives.clear();
}

void AppTestApp::push_message_box_answer(const AppDialog& answer)
{
    const std::lock_guard<std::mutex> guard(m_script_mutex);
    m_answers.push_back(answer);
}

AppDialog AppTestApp::message_box(const CoreString& message, const CoreString& title, const AppDialog& default_answer,
                                  const int& style, int* geometry, const CoreVector<CoreString>& list) const
{
    {
        // Held only for the script: the console fallback below may block on input and must not
        // keep other askers waiting.
        const std::lock_guard<std::mutex> guard(m_script_mutex);
        m_calls.push_back(MessageBoxCall{message, title, default_answer, style});
        if (!m_answers.empty()) {
            const AppDialog answer = m_answers.front();
            m_answers.pop_front();
            return answer;
        }
    }
    if (m_fallback == FALLBACK_CONSOLE) return AppBase::message_box(message, title, default_answer, style, geometry, list);
    return default_answer;
}

void AppTestApp::check_for_events()
{
    m_check_count.fetch_add(1);
    if (!is_app_thread()) m_off_thread_count.fetch_add(1);
    if (m_check_action) m_check_action(*this, m_check_data);
}

void AppTestApp::progress_update()
{
    m_update_count.fetch_add(1);
    if (!is_app_thread()) m_off_thread_count.fetch_add(1);
}
