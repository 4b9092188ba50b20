#pragma once
// The private part of the application base: identity, clocks, thread and
// task managers, progress bars, directives and the launching directory.

#include <atomic>
#include <cstdint>

#include "qd_appcore/app_base.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_system/sys_lock.h"

class SysTimer;

class AppBasePrivate {
public:
    static constexpr unsigned int s_history_size = 100;

    explicit AppBasePrivate(AppBase& owner);
    AppBasePrivate(const AppBasePrivate&) = delete;
    AppBasePrivate& operator=(const AppBasePrivate&) = delete;
    ~AppBasePrivate();

    static AppBasePrivate& get_impl(AppBase& app) { return *app.m_private; }
    static const AppBasePrivate& get_impl(const AppBase& app) { return *app.m_private; }

    void set_name(const CoreString& name) { m_name = name; }
    void set_version(const CoreString& version) { m_version = version; }
    const CoreString& get_version() const { return m_version; }

    static bool is_script_running(const AppBase& app) { return get_impl(app).m_script_running; }
    static void set_is_script_running(AppBase& app, const bool& running) { get_impl(app).m_script_running = running; }

    // Live bar index, read under the progress-bar lock (or directly by the
    // thread that holds it, such as a listener of the flush's event).
    AppProgressBar* get_live_bar(const unsigned int& index) const;

    // The progress-bar lock, remembering its holder so that a listener
    // called under it may read the bars. Taken through SysThreadLockGuard.
    class ProgressLock {
    public:
        void lock(const SysThreadLockBase::Duration& duration);
        void unlock();
        bool is_held_by_caller() const;

    private:
        SysThreadLock m_lock;
        std::atomic<const SysThreadId*> m_holder{nullptr};
    };
    ProgressLock& get_progress_lock() const { return m_progress_lock; }

private:
    friend class AppBase;

    // Drains the task manager, then stops the workers.
    void stop_threads();
    // Frees every live and kept bar.
    void free_progress_bars();

    AppBase* m_owner;
    CoreString m_version;
    CoreString m_name;
    AppBase::Type m_type;
    SysTimer* m_runtime_clock;
    SysThreadId* m_app_thread;
    SysThreadManager* m_thread_manager;
    SysThreadTaskManager* m_task_manager;
    CoreVector<AppProgressBar*> m_progress_bars;
    CoreVector<AppProgressBar*> m_history;
    unsigned int m_history_position;
    CoreVector<float> m_progress_values;
    float m_progress_average;
    mutable ProgressLock m_progress_lock;
    bool m_script_running;
    CoreString m_launching_directory;
    CoreHashTable<CoreString, AppDirectiveCallback> m_directives;
    unsigned long long m_memory_at_start;
};
