#pragma once
// The layout toolbar: the active tool, the transform spaces and the selected item's transform.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/item_views/gui_list_panel.h"

class OfItem;
class ParserGroup;

class LayoutToolbarWidget : public GuiListPanel {
public:
    LayoutToolbarWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    ~LayoutToolbarWidget() override;
    CORE_DECLARE_CLASS(LayoutToolbarWidget, GuiListPanel)

    // The items of a selection group of the panel (nothing is shown for
    // them yet).
    void update_selection(const CoreString& group, const CoreVector<OfItem*>& items);
    // Nothing is stored.
    void load_settings(const ParserGroup& group) override;
    void save_settings(ParserGroup& group) override;
};
