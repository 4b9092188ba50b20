#pragma once
// The header of the attribute editor that names the edited items. This is
// its core: it holds the items and the full names it shows, read again on
// refresh_items.

#include "qd_base/core_set.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_widget.h"

class OfItem;

class AEItemNamePanel : public GuiWidget {
public:
    AEItemNamePanel(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    CORE_DECLARE_CLASS(AEItemNamePanel, GuiWidget)

    void set_items(const CoreSet<OfItem*>& items);
    void refresh_items();
    const CoreVector<CoreString>& get_names() const { return m_names; }

private:
    CoreVector<OfItem*> m_items;
    CoreVector<CoreString> m_names;
};
