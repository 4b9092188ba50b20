/*
 * Starts an evaluator idle, at zero priority and quality, tied to its application.
 */
#include "qd_appcore/app_evaluator.h"

CORE_IMPLEMENT_CLASS(AppEvaluator, CoreBaseObject)

AppEvaluator::AppEvaluator(const AppBase& app)
    : m_priority(0.0), m_quality(0.0), m_loop_data(0), m_application(&app), m_running(false)
{
}
