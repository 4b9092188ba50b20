#include "resource_view_panel/resource_view.h"

CORE_IMPLEMENT_CLASS(ResourceView, GuiWidget)

ResourceView::ResourceView(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
    : GuiWidget(parent, x, y, w, h)
{}

ResourceView::~ResourceView() = default;

void ResourceView::update_selection(const CoreString&, const CoreVector<OfItem*>&) {}
