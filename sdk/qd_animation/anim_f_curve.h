#pragma once
// AnimFCurve: a function curve that animates an attribute. A bound curve
// calls its callback with the attribute and itself once after each edit
// that changes its real keys (set, move, retype, revalue, remove, assign,
// read from an entry); virtual keys and values written in place through
// get_first_key call nothing. An unbound curve (the default-made scratch
// curve that reads an entry) never calls anything.

#include "qd_anim_curves/f_curve.h"

class OfAttr;

class AnimFCurve : public FCurve {
public:
    CORE_DECLARE_CLASS(AnimFCurve, FCurve)
    using UpdateCallback = void (*)(OfAttr&, AnimFCurve&);

    AnimFCurve() = default;
    AnimFCurve(OfAttr& attr, UpdateCallback callback) : m_attr(&attr), m_callback(callback) {}
    // other's keys, bound to attr.
    AnimFCurve(const AnimFCurve& other, OfAttr& attr, UpdateCallback callback)
        : FCurve(other), m_attr(&attr), m_callback(callback)
    {
    }
    // A copy always names its attribute: use the form above.
    AnimFCurve(const AnimFCurve&) = delete;
    // Takes other's keys, attribute and callback; the callback runs once,
    // with the new binding, when the keys changed.
    AnimFCurve& operator=(const AnimFCurve& other);

    OfAttr* get_attr() const { return m_attr; }
    UpdateCallback get_callback() const { return m_callback; }

protected:
    void on_curve_modified() override;

private:
    OfAttr* m_attr = nullptr;
    UpdateCallback m_callback = nullptr;
};
