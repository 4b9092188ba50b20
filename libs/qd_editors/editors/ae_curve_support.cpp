/*
 * Helpers for the view state and the drags of the curve editors. The readers report by their
 * result whether a stored word can be used, and DragSnapshot pairs one save with one restore,
 * matching attributes and values by position.
 */
#include "qd_editors/editors/ae_curve_support.h"

#include <cmath>

#include "qd_editors/framework/ae_attr_field.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_modules/module_widget.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_object.h"

namespace ae_curve_support {

CoreString get_panel_class_name(const GuiWidget& widget)
{
    // The search ends at the first viewport: if that one has no module or object the name is
    // empty, even if another viewport lies further out.
    for (const GuiWidget* w = widget.get_parent(); w; w = w->get_parent()) {
        if (!w->is_kindof(GuiViewportWidget::class_info())) continue;
        const ModuleWidget* module = static_cast<const GuiBasicViewportWidget*>(w)->get_module();
        const OfObject* object = module ? module->get_object() : nullptr;
        return object ? object->get_class().get_name() : CoreString();
    }
    return CoreString();
}

bool read_number(const CoreString& word, double& out)
{
    if (!word.is_number()) return false;
    // Written before the finite test, so the caller may use it only when the result is true.
    out = word.to_double();
    return std::isfinite(out);
}

bool read_uint(const CoreString& word, unsigned int& out)
{
    if (word.is_empty()) return false;
    // A sign, a point or a blank refuses the word: "12" passes, "-1" and "1.5" do not.
    for (unsigned int i = 0; i < word.get_length(); ++i)
        if (word[i] < '0' || word[i] > '9') return false;
    out = word.to_uint();
    return true;
}

CoreString key(const CoreString& panel, const char* suffix)
{
    CoreString k(panel);
    k += suffix;
    return k;
}

void DragSnapshot::save(const CoreVector<OfAttr*>& attrs)
{
    if (m_saved) return;
    m_saved = true;
    m_curves.assign(attrs.get_count(), {});
    m_has_curve.assign(attrs.get_count(), {});
    for (unsigned int a = 0; a < attrs.get_count(); ++a) {
        const unsigned int n = attrs[a]->get_value_count(false);
        for (unsigned int v = 0; v < n; ++v) {
            const FCurve* curve = attrs[a]->get_curve(v, OfAttr::VALUE_PAGE_LIVE);
            m_curves[a].push_back(curve ? *curve : FCurve());
            m_has_curve[a].push_back(curve != nullptr);
        }
    }
}

void DragSnapshot::restore(const CoreVector<OfAttr*>& attrs, AEAttrField& row)
{
    if (!m_saved) return;
    m_saved = false;
    // The list must have the order it had at save. Values added since then are left alone, and so
    // are values that had no curve.
    for (unsigned int a = 0; a < attrs.get_count() && a < m_curves.size(); ++a)
        for (unsigned int v = 0; v < m_curves[a].size() && v < attrs[a]->get_value_count(false); ++v)
            if (m_has_curve[a][v]) attrs[a]->change_curve(m_curves[a][v], v, &row);
    m_curves.clear();
    m_has_curve.clear();
}

}  // namespace ae_curve_support
