#pragma once
// While objects are read on the application thread outside evaluation, an
// attribute change there can never be deferred: the scope asks the
// application once instead of at every sleep, value set and send.

class AppBase;

namespace of_read_scope {

// The application this thread reads for with the question settled, or null.
extern constinit thread_local const AppBase* t_clear_app;

inline bool is_clear(const AppBase& app) { return t_clear_app == &app; }

class Scope {
public:
    // Settled only when the thread is the application's and no evaluation runs.
    explicit Scope(const AppBase& app);
    ~Scope() { t_clear_app = m_previous; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    const AppBase* m_previous;
};

} // namespace of_read_scope
