#include "qd_gui/application/gui_viewport_widget.h"

#include "qd_application/app_selection.h"
#include "qd_gui/application/gui_app.h"

CORE_IMPLEMENT_CLASS(GuiViewportWidget, GuiWidget)
CORE_IMPLEMENT_CLASS(GuiViewport, GuiViewportWidget)

namespace {
const bool s_classes_made = (GuiViewportWidget::class_info(), GuiViewport::class_info(), true);
}

GuiViewportWidget::GuiViewportWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
    : GuiWidget(parent, x, y, w, h), m_active_selection_slot(AppSelection::get_global_slot_label())
{
}

const CoreVector<OfItem*>& GuiViewportWidget::get_active_selection() const
{
    if (m_active_selection_slot == AppSelection::get_local_slot_label()) return m_local_selection;
    return get_application().get_selection().get_items(AppSelection::get_global_group_label(),
                                                        m_active_selection_slot);
}

void GuiViewportWidget::select_items(const CoreVector<OfItem*>& items, const CoreString& group, const bool&)
{
    if (m_active_selection_slot == AppSelection::get_local_slot_label()) {
        m_local_selection = items;
        return;
    }
    get_application().get_selection().set_selection(group, m_active_selection_slot, items);
}
