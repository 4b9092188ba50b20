/*
 * Remembers one thread as the GUI thread and lets callers test against it, keeping a list of
 * refused calls. All state sits in one function-local static behind one mutex.
 */
#include "qd_application/app_gui_thread.h"

#include <mutex>
#include <thread>

#include "qd_base/core_log.h"

namespace {

struct GuiThreadState {
    std::mutex lock;
    // Kept apart from the id, since a default id equals no running thread and would refuse
    // everyone.
    bool named = false;
    std::thread::id gui;
    std::vector<std::string> violations;
};

GuiThreadState& state()
{
    static GuiThreadState s_state;
    return s_state;
}

} // namespace

void AppGuiThread::set_current()
{
    GuiThreadState& s = state();
    const std::lock_guard<std::mutex> guard(s.lock);
    s.named = true;
    s.gui = std::this_thread::get_id();
}

bool AppGuiThread::is_current()
{
    GuiThreadState& s = state();
    const std::lock_guard<std::mutex> guard(s.lock);
    return !s.named || s.gui == std::this_thread::get_id();
}

bool AppGuiThread::check(const char* call)
{
    // Must run before the lock below is taken: is_current locks the same non-recursive mutex. The
    // inner block then frees it before logging.
    if (is_current()) return true;
    const std::string name = call ? call : "";
    {
        GuiThreadState& s = state();
        const std::lock_guard<std::mutex> guard(s.lock);
        s.violations.push_back(name);
    }
    CORE_LOG_ERROR(name.c_str() << ": not on the GUI thread, ignored.\n");
    return false;
}

std::vector<std::string> AppGuiThread::get_violations()
{
    GuiThreadState& s = state();
    const std::lock_guard<std::mutex> guard(s.lock);
    return s.violations;
}

void AppGuiThread::clear_violations()
{
    GuiThreadState& s = state();
    const std::lock_guard<std::mutex> guard(s.lock);
    s.violations.clear();
}
