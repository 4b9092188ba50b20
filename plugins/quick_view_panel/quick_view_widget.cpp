#include "quick_view_panel/quick_view_widget.h"

QuickViewWidget::QuickViewWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
    : GuiWidget(parent, x, y, w, h)
{}

QuickViewWidget::~QuickViewWidget() = default;

void QuickViewWidget::update_selection(const CoreString&, const CoreVector<OfItem*>&) {}

void QuickViewWidget::load_settings(const ParserGroup&) {}

void QuickViewWidget::save_settings(ParserGroup&) {}
