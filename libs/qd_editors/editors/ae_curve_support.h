#pragma once
// What the curve and gradient editors share: the key prefix of their view
// state in an attribute's UI data (the class name of the panel holding the
// editor), defensive reading of the stored words, and nested command data.

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"

class GuiWidget;

namespace ae_curve_support {

// The class name of the object whose module the first viewport ancestor of
// the widget shows; empty without one (then no view state is kept).
CoreString get_panel_class_name(const GuiWidget& widget);
// A finite number written as one word ("nan", "inf" and other text are not).
bool read_number(const CoreString& word, double& out);
// Decimal digits only.
bool read_uint(const CoreString& word, unsigned int& out);
CoreString key(const CoreString& panel, const char* suffix);

// Nested command data from lists filled one entry at a time.
template <class T>
CoreArray<CoreArray<T>> nested(const CoreArray<CoreVector<T>>& lists)
{
    CoreArray<CoreArray<T>> out(lists.get_count());
    for (unsigned int i = 0; i < lists.get_count(); ++i) out[i] = CoreArray<T>(lists[i]);
    return out;
}

}  // namespace ae_curve_support
