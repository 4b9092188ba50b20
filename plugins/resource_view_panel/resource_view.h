#pragma once
// The resource view: the application's loaded resources.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_widget.h"

class OfItem;
class ParserGroup;

class ResourceView : public GuiWidget {
public:
    ResourceView(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    ~ResourceView() override;
    CORE_DECLARE_CLASS(ResourceView, GuiWidget)

    // The items of a selection group of the panel (nothing is shown for
    // them yet).
    void update_selection(const CoreString& group, const CoreVector<OfItem*>& items);
};
