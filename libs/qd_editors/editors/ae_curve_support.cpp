#include "qd_editors/editors/ae_curve_support.h"

#include <cmath>

#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_modules/module_widget.h"
#include "qd_of/of_class.h"
#include "qd_of/of_object.h"

namespace ae_curve_support {

CoreString get_panel_class_name(const GuiWidget& widget)
{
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
    out = word.to_double();
    return std::isfinite(out);
}

bool read_uint(const CoreString& word, unsigned int& out)
{
    if (word.is_empty()) return false;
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

}  // namespace ae_curve_support
