#include "qd_of/private/of_read_scope.h"

#include "qd_appcore/app_base.h"

namespace of_read_scope {

constinit thread_local const AppBase* t_clear_app = nullptr;

Scope::Scope(const AppBase& app) : m_previous(t_clear_app)
{
    t_clear_app = app.is_app_thread() && !app.is_evaluating() ? &app : nullptr;
}

} // namespace of_read_scope
