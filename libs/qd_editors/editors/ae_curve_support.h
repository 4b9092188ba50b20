#pragma once
// What the curve and gradient editors share: the key prefix of their view
// state in an attribute's UI data (the class name of the panel holding the
// editor), defensive reading of the stored words, nested command data, and
// the curves saved at the start of a drag.

#include <vector>

#include "qd_anim_curves/f_curve.h"
#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"

class AEAttrField;
class GuiWidget;
class OfAttr;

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

// The targets' curves before a drag's first live write, put back at its end
// so that the one command records (and undoes) the whole drag.
class DragSnapshot {
public:
    // Once per drag: later calls keep the first state until restore.
    void save(const CoreVector<OfAttr*>& attrs);
    // Puts the saved curves back on the attributes still holding those
    // values, as changes issued by the row, and forgets them.
    void restore(const CoreVector<OfAttr*>& attrs, AEAttrField& row);

private:
    bool m_saved = false;
    // Per attribute, per value (an empty curve and has_curve false for a value without one).
    std::vector<std::vector<FCurve>> m_curves;
    std::vector<std::vector<bool>> m_has_curve;
};

}  // namespace ae_curve_support
