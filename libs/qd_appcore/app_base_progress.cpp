// The application's list of live progress bars and the history of the last
// finished ones. The flush and the clear raise their event under the lock;
// their listeners may read the bars through the indexed getters.

#include "qd_appcore/app_base.h"
#include "qd_appcore/private/app_base_private.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_system/sys_lock.h"
#include "qd_system/sys_thread.h"

#include <atomic>
#include <memory>

// The guards below release the lock also when a listener throws (a
// dead-lock report).
void AppBasePrivate::ProgressLock::lock(const SysThreadLockBase::Duration& duration)
{
    // The holder is written only once the lock is owned; written earlier, it could overwrite the
    // id of the thread still inside.
    m_lock.lock(duration);
    m_holder.store(sys_get_current_thread_id(), std::memory_order_relaxed);
}

void AppBasePrivate::ProgressLock::unlock()
{
    // The holder is cleared while the lock is still owned. After the unlock another thread may
    // already have stored its id, and clearing then would wipe it out.
    m_holder.store(nullptr, std::memory_order_relaxed);
    m_lock.unlock();
}

bool AppBasePrivate::ProgressLock::is_held_by_caller() const
{
    // Only the holder stores its own id, so this answer is exact for the caller.
    return sys_thread_equal(m_holder.load(std::memory_order_relaxed), sys_get_current_thread_id());
}

// The list takes over the new bar, and the caller gets a pointer it must not delete: after
// destroy() a flush deletes the bar or moves it to the history.
AppProgressBar* AppBase::create_progress_bar(const CoreString& text, const bool& keep_in_history, const bool& abortable)
{
    // Until the list holds the bar, the unique_ptr frees it if adding throws.
    std::unique_ptr<AppProgressBar> bar(new AppProgressBar(*this, text, keep_in_history, abortable));
    {
        SysThreadLockGuard lock(m_private->get_progress_lock());
        m_private->m_progress_bars.add(bar.get());
    }
    AppProgressBar* made = bar.release();
    // Called after the guard's block, so the notification does not run under the progress lock.
    progress_bar_created(*made);
    return made;
}

// Moves destroyed bars out of the live list, then refreshes the value snapshot that the getters
// read. The event is raised only if a bar left, the number of bars changed or a value moved.
void AppBase::flush_progress_bars()
{
    AppBasePrivate& p = *m_private;
    SysThreadLockGuard lock(p.get_progress_lock());
    bool changed = false;

    unsigned int kept = 0;
    for (unsigned int i = 0; i < p.m_progress_bars.get_count(); ++i) {
        AppProgressBar* bar = p.m_progress_bars[i];
        // The acquire load pairs with the release store in AppProgressBar::destroy(), so what
        // finish() wrote is visible before the bar is deleted or kept as history.
        if (!std::atomic_ref<bool>(bar->m_destroyed).load(std::memory_order_acquire)) {
            // Live bars slide down over the gaps in their old order: with bars A, B, C and B
            // destroyed, C moves to index 1 and the list is cut to 2.
            p.m_progress_bars[kept++] = bar;
            continue;
        }
        changed = true;
        if (!bar->m_keep_in_history) {
            delete bar;
        } else if (p.m_history.get_count() < AppBasePrivate::s_history_size) {
            p.m_history.add(bar);
        } else {
            // The full history is a ring whose position marks the oldest bar. With three entries
            // and position 2, entry 2 is deleted and replaced, and the position wraps to 0.
            delete p.m_history[p.m_history_position];
            p.m_history[p.m_history_position] = bar;
            p.m_history_position = (p.m_history_position + 1) % p.m_history.get_count();
        }
    }
    p.m_progress_bars.set_count(kept);

    const unsigned int count = p.m_progress_bars.get_count();
    float sum = 0.0f;
    if (p.m_progress_values.get_count() != count) {
        p.m_progress_values.set_count(count);
        for (unsigned int i = 0; i < count; ++i) {
            p.m_progress_values[i] = p.m_progress_bars[i]->get_global_value();
            sum += p.m_progress_values[i];
        }
        changed = true;
    } else {
        for (unsigned int i = 0; i < count; ++i) {
            const float value = p.m_progress_bars[i]->get_global_value();
            sum += value;
            if (value != p.m_progress_values[i]) {
                p.m_progress_values[i] = value;
                changed = true;
            }
        }
    }
    // No bars count as complete, which also avoids dividing by zero. Values 0.5 and 1.0 average
    // 0.75.
    p.m_progress_average = count != 0 ? sum / static_cast<float>(count) : 1.0f;

    if (changed) raise(AppBase::s_event_progress_bars_changed);
}

void AppBase::clear_progress_bars_history()
{
    AppBasePrivate& p = *m_private;
    SysThreadLockGuard lock(p.get_progress_lock());
    for (AppProgressBar* bar : p.m_history) delete bar;
    p.m_history.remove_all();
    // The position must return to 0 with the emptied list, because the history fills by appending
    // and the getters take the position as the oldest entry.
    p.m_history_position = 0;
    raise(AppBase::s_event_progress_bars_changed);
}

// Counts the snapshot of the last flush, not the live list, so a bar created since then is not
// included yet. Bars are added at the end and removed only by a flush, so an index below this
// count stays valid until the next one.
const unsigned int& AppBase::get_progress_bars_count() const
{
    return m_private->m_progress_values.get_count();
}

const float& AppBase::get_progress_bar_value(const unsigned int& index) const
{
    return m_private->m_progress_values[index];
}

const float& AppBase::get_progress_bars_average() const
{
    return m_private->m_progress_average;
}

AppProgressBar* AppBasePrivate::get_live_bar(const unsigned int& index) const
{
    // Another thread may be adding a bar and growing the list.
    if (m_progress_lock.is_held_by_caller()) return m_progress_bars[index];
    SysThreadLockGuard guard(m_progress_lock);
    return m_progress_bars[index];
}

const CoreString& AppBase::get_progress_bar_text(const unsigned int& index) const
{
    return m_private->get_live_bar(index)->get_text();
}

bool AppBase::is_progress_bar_abortable(const unsigned int& index) const
{
    return m_private->get_live_bar(index)->is_abortable();
}

bool AppBase::is_progress_bar_aborted(const unsigned int& index) const
{
    return m_private->get_live_bar(index)->must_abort();
}

bool AppBase::abort_progress_bar(const unsigned int& index)
{
    return m_private->get_live_bar(index)->abort();
}

const unsigned int& AppBase::get_old_progress_bars_count() const
{
    return m_private->m_history.get_count();
}

// Index 0 is the oldest bar: with three entries and position 1, indexes 0, 1, 2 read entries 1, 2,
// 0. The index must be below the count, and an empty history must not be asked, since the modulo
// would divide by zero.
const CoreString& AppBase::get_old_progress_bar_text(const unsigned int& index) const
{
    const AppBasePrivate& p = *m_private;
    return p.m_history[(p.m_history_position + index) % p.m_history.get_count()]->get_text();
}

const uint32_t& AppBase::get_old_progress_bar_duration(const unsigned int& index) const
{
    const AppBasePrivate& p = *m_private;
    return p.m_history[(p.m_history_position + index) % p.m_history.get_count()]->get_duration();
}
