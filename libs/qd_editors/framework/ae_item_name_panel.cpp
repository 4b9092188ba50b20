#include "qd_editors/framework/ae_item_name_panel.h"

#include "qd_of/of_item.h"

CORE_IMPLEMENT_CLASS(AEItemNamePanel, GuiWidget)

AEItemNamePanel::AEItemNamePanel(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
    : GuiWidget(parent, x, y, w, h)
{
}

void AEItemNamePanel::set_items(const CoreSet<OfItem*>& items)
{
    m_items.remove_all();
    for (uint32_t i = 0; i < items.get_count(); ++i) m_items.add(items[i]);
    refresh_items();
}

void AEItemNamePanel::refresh_items()
{
    m_names.remove_all();
    for (unsigned int i = 0; i < m_items.get_count(); ++i) m_names.add(m_items[i]->get_full_name());
    redraw();
}
