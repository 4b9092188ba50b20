#pragma once
// The quick view: the default view of the last selected item.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_widget.h"

class OfItem;
class ParserGroup;

class QuickViewWidget : public GuiWidget {
public:
    QuickViewWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    ~QuickViewWidget() override;

    // The items of a selection group of the panel (nothing is shown for
    // them yet).
    void update_selection(const CoreString& group, const CoreVector<OfItem*>& items);
    // Nothing is stored.
    void load_settings(const ParserGroup& group) override;
    void save_settings(ParserGroup& group) override;
};
