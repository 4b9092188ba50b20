/*
 * Tracks progress as one global fraction and maps nested tasks onto slices of it. m_root stands
 * for the whole bar; begin_task() moves m_current to a child slice and end_task() moves it back,
 * while the value and step calls scale by the current task's range. The value and the abort state
 * are atomic, but the task chain is plain data, so tasks must not be begun or ended from several
 * threads at once. Each change may report to the application, on its own thread only. destroy()
 * comes last and leaves the bar to AppBase::flush_progress_bars().
 */
#include "qd_appcore/app_progress_bar.h"

#include <atomic>
#include <bit>

#include "qd_appcore/app_base.h"
#include "qd_system/sys_thread.h"

const CoreClassInfo& AppProgressBar::class_info()
{
    static const CoreClassInfo* s_info =
        CoreClassInfo::new_class("AppProgressBar", &AppProgressBar::___class_destructor__, &CoreBaseType::class_info());
    return *s_info;
}

CORE_IMPLEMENT_CLASS_DESTRUCTOR(AppProgressBar)

AppProgressBar::AppProgressBar(AppBase& app, const CoreString& text, const bool& keep_in_history,
                               const bool& abortable)
    : m_application(&app), m_creating_thread(sys_get_current_thread_id()),
      m_abort_state(abortable ? ABORT_STATE_ENABLED : ABORT_STATE_DISABLED), m_destroyed(false),
      m_keep_in_history(keep_in_history), m_duration(0), m_value(0), m_current(&m_root)
{
    // Only a bar created on the application's thread reports to it; tasks inherit this flag from
    // their parent.
    m_root.m_reports_to_app_thread = sys_thread_equal(m_creating_thread, app.get_thread_id());
    m_root.m_name = text;
    m_root.m_start_time.reset();
    m_root.m_timed = true;
    store_value(0.0f);
}

AppProgressBar::~AppProgressBar()
{
    // Ended tasks stay in the chain for reuse, so they are freed here. The walk starts after
    // m_root, which is a member and not allocated.
    ProgressTask* task = m_root.m_next;
    while (task != nullptr) {
        ProgressTask* next = task->m_next;
        delete task;
        task = next;
    }
}

float AppProgressBar::load_value() const
{
    return std::bit_cast<float>(m_value.load(std::memory_order_relaxed));
}

void AppProgressBar::store_value(const float& value)
{
    uint32_t expected = m_value.load(std::memory_order_relaxed);
    const uint32_t desired = std::bit_cast<uint32_t>(value);
    while (!m_value.compare_exchange_weak(expected, desired, std::memory_order_relaxed)) {
    }
}

// Adds without losing another thread's addition: when the exchange fails, expected receives the
// current bits and the sum is computed again from them.
void AppProgressBar::add_value(const float& amount)
{
    uint32_t expected = m_value.load(std::memory_order_relaxed);
    while (!m_value.compare_exchange_weak(expected, std::bit_cast<uint32_t>(std::bit_cast<float>(expected) + amount),
                                          std::memory_order_relaxed)) {
    }
}

bool AppProgressBar::reports_here() const
{
    return m_current->m_reports_to_app_thread && m_application->is_app_thread();
}

void AppProgressBar::check_context()
{
    if (reports_here()) m_application->progress_update();
}

void AppProgressBar::start()
{
    m_root.m_start_time.reset();
    m_root.m_timed = true;
    m_duration = 0;
    // Cleared so that the next finish() records a new duration; an abort already requested is left
    // standing.
    m_finished = false;
    store_value(0.0f);
}

void AppProgressBar::begin_task(const CoreString& name, const float& fraction, const bool& record_time)
{
    ProgressTask* parent = m_current;
    // Each depth allocates its node once and reuses it for later tasks, so every field a previous
    // task may have changed is set again below.
    if (parent->m_next == nullptr) {
        parent->m_next = new ProgressTask();
        parent->m_next->m_parent = parent;
    }
    ProgressTask* task = parent->m_next;
    m_current = task;
    task->m_start = load_value();
    // Ranges multiply down the chain: a fraction of 0.2 inside a task with range 0.5 covers 0.1 of
    // the whole bar.
    task->m_range = parent->m_range * fraction;
    task->m_inverse_range = 1.0f / task->m_range;
    task->m_increment = 0.0f;
    task->m_step_period = 1;
    task->m_reports_to_app_thread = parent->m_reports_to_app_thread;
    task->m_name = name;
    task->m_timed = record_time;
    if (record_time) task->m_start_time.reset();
    check_context();
}

void AppProgressBar::begin_task(const CoreString& name, const bool& record_time)
{
    // Takes whatever the current task has left. With start 0.2, range 0.4 and value 0.3, a quarter
    // is done and 0.75 remains; the new range is 0.3 and ends at 0.6, where the parent ends.
    const float left = 1.0f - (load_value() - m_current->m_start) * m_current->m_inverse_range;
    begin_task(name, left, record_time);
}

void AppProgressBar::begin_task(const float& fraction, const bool& record_time)
{
    begin_task(CoreString(), fraction, record_time);
}

void AppProgressBar::begin_task(const bool& record_time)
{
    begin_task(CoreString(), record_time);
}

uint32_t AppProgressBar::end_task()
{
    ProgressTask* task = m_current;
    const uint32_t elapsed = task->m_timed ? static_cast<uint32_t>(task->m_start_time.get_elapsed_time()) : 0;
    // A task that ends is complete, whatever its steps reached.
    store_value(task->m_start + task->m_range);
    // Reported before m_current moves up, so the ending task's own flag decides.
    check_context();
    // The root has no parent, so ending it leaves m_current in place.
    if (task->m_parent != nullptr) m_current = task->m_parent;
    return elapsed;
}

// The value is local to the current task: 0.5 with start 0.2 and range 0.4 stores 0.4. get_value()
// does the reverse.
void AppProgressBar::set_value(const float& value)
{
    store_value(m_current->m_start + m_current->m_range * value);
    check_context();
}

float AppProgressBar::get_value() const
{
    return (load_value() - m_current->m_start) * m_current->m_inverse_range;
}

float AppProgressBar::get_global_value() const
{
    return load_value();
}

void AppProgressBar::increment()
{
    add_value(m_current->m_increment);
    check_context();
}

void AppProgressBar::increment(const float& amount)
{
    add_value(m_current->m_range * amount);
    check_context();
}

void AppProgressBar::set_increment(const float& amount)
{
    // Scaled to the whole bar once, so increment() only has to add. It belongs to the current
    // task, and begin_task() starts a child at zero.
    m_current->m_increment = m_current->m_range * amount;
}

// Thins out the updates that step() makes. With range 0.5 and 1000 steps, 50 advances are visible,
// the period is 20 and each adds 20 * 0.5 / 1000 = 0.01.
void AppProgressBar::set_step_count(const unsigned int& count)
{
    ProgressTask* task = m_current;
    if (count == 0) {
        // Nothing to step through: advance nothing.
        task->m_step_period = 1;
        task->m_increment = 0.0f;
        return;
    }
    // One visible advance per percent of the whole bar, none for an empty or
    // negative range; capped at the count, which keeps the conversion defined.
    const double percent = task->m_range * 100.0;
    const unsigned int visible = percent >= static_cast<double>(count) ? count
                                 : percent >= 1.0                       ? static_cast<unsigned int>(percent)
                                                                        : 0u;
    // The period is never 0, which step() needs for its modulo. A range under one percent gives no
    // visible advance, so the period is the count and index 0 alone adds the whole range.
    if (count <= visible) task->m_step_period = 1;
    else task->m_step_period = visible != 0 ? count / visible : count;
    task->m_increment = static_cast<float>(task->m_step_period) * task->m_range / static_cast<float>(count);
}

// Expects indexes counted from 0 up to the count given to set_step_count(); those between two
// periods return without touching the value.
void AppProgressBar::step(const unsigned int& index)
{
    if (index % m_current->m_step_period != 0) return;
    add_value(m_current->m_increment);
    check_context();
}

void AppProgressBar::finish()
{
    store_value(1.0f);
    // Several threads may finish at once: the first duration stands.
    if (std::atomic_ref<bool>(m_finished).exchange(true, std::memory_order_acq_rel)) return;
    const uint32_t elapsed = static_cast<uint32_t>(m_root.m_start_time.get_elapsed_time());
    std::atomic_ref<uint32_t>(m_duration).store(elapsed, std::memory_order_relaxed);
}

void AppProgressBar::destroy()
{
    // Finishing comes first so that the duration is written before the release store publishes the
    // bar as destroyed. From then on a flush may delete it, so the caller must not use it again.
    finish();
    std::atomic_ref<bool>(m_destroyed).store(true, std::memory_order_release);
}

// Succeeds only once, from the enabled state: a bar that cannot be aborted, or already has a
// request, returns false.
bool AppProgressBar::abort()
{
    uint32_t enabled = ABORT_STATE_ENABLED;
    return m_abort_state.compare_exchange_strong(enabled, ABORT_STATE_REQUESTED);
}

// Turns false once an abort has been requested, not only for bars created without the option.
bool AppProgressBar::is_abortable() const
{
    return m_abort_state.load() == ABORT_STATE_ENABLED;
}

bool AppProgressBar::must_abort() const
{
    // Let a pending abort click be handled first, where the event loop may run.
    if (m_abort_state.load() == ABORT_STATE_ENABLED && reports_here()) m_application->check_for_events();
    // Read again because handling events may have called abort(). The comparison relies on the
    // order of the states: requested must rank above enabled, and disabled must not.
    return m_abort_state.load() > ABORT_STATE_ENABLED;
}

// Affects the current task and the tasks begun under it, which copy the flag; after end_task() the
// parent's own flag applies again.
void AppProgressBar::detach_from_main_thread()
{
    m_current->m_reports_to_app_thread = false;
}

// A task that reports to the application must run on the thread that created the bar; a detached
// one may run anywhere.
bool AppProgressBar::is_valid_context() const
{
    return !m_current->m_reports_to_app_thread || sys_thread_equal(sys_get_current_thread_id(), m_creating_thread);
}
