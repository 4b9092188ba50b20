#pragma once
// What a value owns beside its two pages: the animation curve that drives it,
// the expression bound on it and, for a curve value, the curve of each page.

#include <memory>

#include "qd_anim_curves/f_curve.h"
#include "qd_animation/anim_f_curve.h"
#include "qd_of/of_expression.h"
#include "qd_of/private/of_attr_storage.h"

struct OfAttrValueExtra {
    std::unique_ptr<AnimFCurve> anim;
    std::unique_ptr<OfExpression::Expression> expression;
    std::unique_ptr<FCurve> curves[2];
};

namespace of_attr_anim {
inline OfAttrValueExtra* extra_of(const OfAttrValueEntry& entry) { return entry.extra.get(); }
OfAttrValueExtra& make_extra(OfAttrValueEntry& entry);
// A new curve value: keys (0, 0) and, unless a gradient, (1, 1).
void init_curve_value(OfAttrValueEntry& entry, const OfAttr* attr);
// The curves of a curve value, copied page by page.
void copy_curves(const OfAttrValueEntry& from, OfAttrValueEntry& to);
inline AnimFCurve* anim_of(const OfAttrValueEntry& entry) { return entry.extra ? entry.extra->anim.get() : nullptr; }
inline OfExpression::Expression* expression_of(const OfAttrValueEntry& entry)
{
    return entry.extra ? entry.extra->expression.get() : nullptr;
}
inline FCurve* curve_of(const OfAttrValueEntry& entry, const int& page)
{
    return entry.extra ? entry.extra->curves[page > 0 ? 1 : 0].get() : nullptr;
}
// Resets and deletes an expression (the bindings forget it first).
void drop_expression(OfAttrValueEntry& entry);
} // namespace of_attr_anim
