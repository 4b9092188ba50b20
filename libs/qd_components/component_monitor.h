#pragma once
// Monitors hear when an implementation's data has become dirty.
//
// A ComponentMonitor record is alive while both its owner data and its
// callback are set; its owner clears one of them to retire it. The registry
// keeps record pointers (one per implementation list the record was added
// to). A record is shared by its owner and by every list holding it and is
// freed when the last of them lets it go, so a record listed for several
// implementations, or retired by an owner that has gone, is freed exactly
// once.

class ComponentMonitor {
public:
    typedef void (*Callback)(void* owner_data, ComponentMonitor* record);

    ComponentMonitor(void* owner_data, Callback callback) : m_owner_data(owner_data), m_callback(callback) {}
    ComponentMonitor(const ComponentMonitor&) = delete;
    ComponentMonitor& operator=(const ComponentMonitor&) = delete;

    void* m_owner_data;
    Callback m_callback;

    bool is_alive() const { return m_owner_data != nullptr && m_callback != nullptr; }
    void retire() { m_callback = nullptr; }

    // Shared ownership of the record; the record deletes itself at 0.
    void acquire() { ++m_users; }
    void release()
    {
        if (--m_users == 0) delete this;
    }

private:
    ~ComponentMonitor() = default;
    unsigned int m_users = 1;
};

// The monitoring object's side: the record pointer is its first member.
// It retires its record when it is destroyed.
class Monitorable {
public:
    Monitorable(void* owner_data, ComponentMonitor::Callback callback)
        : m_monitor(new ComponentMonitor(owner_data, callback))
    {
    }
    Monitorable(const Monitorable&) = delete;
    Monitorable& operator=(const Monitorable&) = delete;
    ~Monitorable()
    {
        m_monitor->retire();
        m_monitor->release();
    }

    ComponentMonitor* get_monitor() const { return m_monitor; }
    // No further calls; the registry drops the record at its next notification.
    void retire() { m_monitor->retire(); }

private:
    ComponentMonitor* m_monitor;
};
