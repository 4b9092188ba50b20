/*
 * Copies keys and binding from curve to curve and forwards key changes to the callback, binding
 * first so the call uses it.
 */
#include "qd_animation/anim_f_curve.h"

CORE_IMPLEMENT_CLASS(AnimFCurve, FCurve)

AnimFCurve& AnimFCurve::operator=(const AnimFCurve& other)
{
    if (this == &other) return *this;
    const bool changed = assign_keys(other);
    m_attr = other.m_attr;
    m_callback = other.m_callback;
    if (changed) on_curve_modified();
    return *this;
}

void AnimFCurve::on_curve_modified()
{
    if (m_attr != nullptr && m_callback != nullptr) m_callback(*m_attr, *this);
}
