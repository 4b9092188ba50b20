#pragma once
// Progress of a long operation: one overall value between 0 and 1 and a
// stack of nested tasks, each covering a fraction of its parent's range.
//
// Threads: the owner thread creates the bar and opens and closes tasks; any
// thread may advance the value (set_value, increment, step, finish) at the
// same time, since every change of it is an atomic compare-and-swap. Bars
// made on the application thread report there: they call the application's
// progress_update and check_for_events hooks, but only when the caller runs
// on the application thread, so a worker never pumps the event loop.
//
// Durations are measured on a monotonic clock.

#include <atomic>
#include <cstdint>

#include "qd_base/core_base_object.h"
#include "qd_base/core_string.h"
#include "qd_system/sys_timer.h"

class AppBase;
class SysThreadId;

// One level of nesting, owned by its bar and reused at its depth.
class ProgressTask {
public:
    float m_start = 0.0f;          // the bar's value when the task began
    float m_range = 1.0f;          // share of the whole bar
    float m_inverse_range = 1.0f;  // 1 / range
    float m_increment = 0.0f;      // what increment() and step() add, as a share of the bar
    uint32_t m_step_period = 1;    // step(i) advances only when i is a multiple of it
    SysTimer m_start_time;         // when the task began, if m_timed
    bool m_timed = false;
    bool m_reports_to_app_thread = false;
    CoreString m_name;
    ProgressTask* m_parent = nullptr;
    ProgressTask* m_next = nullptr;  // the record of the next deeper level
};

class AppProgressBar : public CoreBaseType {
public:
    enum AbortState : uint32_t { ABORT_STATE_DISABLED = 0, ABORT_STATE_ENABLED = 1, ABORT_STATE_REQUESTED = 2 };

    AppProgressBar(const AppProgressBar&) = delete;
    AppProgressBar& operator=(const AppProgressBar&) = delete;
    virtual ~AppProgressBar();

    static const CoreClassInfo& class_info();
    const CoreClassInfo& get_class_info() const { return class_info(); }
    static void ___class_destructor__(void* object, const bool& is_array);

    // Restarts the timing and the value of a reused bar.
    void start();

    // Opens a task covering fraction of the current task's range.
    void begin_task(const CoreString& name, const float& fraction, const bool& record_time);
    // ... covering what is left of the current task.
    void begin_task(const CoreString& name, const bool& record_time);
    void begin_task(const float& fraction, const bool& record_time);
    void begin_task(const bool& record_time);
    // Completes the current task; returns its milliseconds (0 when not timed).
    uint32_t end_task();

    // Progress within the current task.
    void set_value(const float& value);
    float get_value() const;
    float get_global_value() const;
    void increment();
    void increment(const float& amount);
    void set_increment(const float& amount);
    // At most about one visible advance per percent of the whole bar.
    void set_step_count(const unsigned int& count);
    void step(const unsigned int& index);

    void finish();
    // Finishes and releases the bar; a later flush retires it. Never delete a bar.
    void destroy();

    bool abort();
    bool is_abortable() const;
    bool must_abort() const;

    // The current task and those begun under it stop reporting to the application thread.
    void detach_from_main_thread();
    bool is_valid_context() const;

    const CoreString& get_text() const { return m_root.m_name; }
    const CoreString& get_task_name() const { return m_current->m_name; }
    const uint32_t& get_duration() const { return m_duration; }
    const bool& is_destroyed() const { return m_destroyed; }
    const bool& keep_in_history() const { return m_keep_in_history; }
    AppBase& get_application() const { return *m_application; }

private:
    friend class AppBase;

    AppProgressBar(AppBase& app, const CoreString& text, const bool& keep_in_history, const bool& abortable);

    void check_context();
    bool reports_here() const;
    void store_value(const float& value);
    void add_value(const float& amount);
    float load_value() const;

    AppBase* m_application;
    SysThreadId* m_creating_thread;
    std::atomic<uint32_t> m_abort_state;
    bool m_destroyed;
    bool m_keep_in_history;
    uint32_t m_duration;
    bool m_finished = false;  // a duration of 0 ms is a duration too
    std::atomic<uint32_t> m_value;  // the bits of a float
    ProgressTask m_root;
    ProgressTask* m_current;
};
