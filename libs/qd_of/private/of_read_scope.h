#pragma once
// A reader on the application thread says so once for the objects it reads,
// instead of the thread being asked at every sleep, value set and send.

class AppBase;

namespace of_read_scope {

// The application whose thread this is while a scope says so, or null.
// Initial-exec: the library is loaded with the program, and this is read at
// every sleep, set and send of a read.
extern constinit thread_local const AppBase* t_app_thread_of __attribute__((tls_model("initial-exec")));

inline bool is_app_thread(const AppBase& app) { return t_app_thread_of == &app; }

class Scope {
public:
    // Says so only when the thread is the application's.
    explicit Scope(const AppBase& app);
    ~Scope() { t_app_thread_of = m_previous; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    const AppBase* m_previous;
};

} // namespace of_read_scope
