#include "qd_application/app_associations.h"
#include "qd_gui/application/gui_app.h"

AssociationsData& GuiApp::get_associations()
{
    if (!m_associations) m_associations = std::make_unique<AppOpenWithAssociations>(*this);
    return *m_associations;
}

void GuiApp::open_items_in_widget(const CoreString& class_name, CoreVector<OfItem*> items, bool alt, bool flag,
                                  void* data)
{
    m_open_items_calls.push_back({class_name, items, alt, flag, data});
}

GuiFloatingWindow* GuiApp::open_default_widget(OfItem* item, bool alt, bool flag, void* data)
{
    CoreVector<OfItem*> items;
    if (item) items.add(item);
    m_open_items_calls.push_back({CoreString(""), items, alt, flag, data});
    return nullptr;
}
