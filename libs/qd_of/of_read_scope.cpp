/*
 * Notes, per thread, the app whose app thread it is; on other threads the mark stays unchanged.
 */
#include "qd_of/private/of_read_scope.h"

#include "qd_appcore/app_base.h"

namespace of_read_scope {

constinit thread_local const AppBase* t_app_thread_of __attribute__((tls_model("initial-exec"))) = nullptr;

Scope::Scope(const AppBase& app) : m_previous(t_app_thread_of)
{
    if (app.is_app_thread()) t_app_thread_of = &app;
}

} // namespace of_read_scope
