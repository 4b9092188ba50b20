#include "builtin_panels/layout_toolbar_widget.h"

CORE_IMPLEMENT_CLASS(LayoutToolbarWidget, GuiListPanel)

LayoutToolbarWidget::LayoutToolbarWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
    : GuiListPanel(parent, x, y, w, h)
{}

LayoutToolbarWidget::~LayoutToolbarWidget() = default;

void LayoutToolbarWidget::update_selection(const CoreString&, const CoreVector<OfItem*>&) {}

void LayoutToolbarWidget::load_settings(const ParserGroup&) {}

void LayoutToolbarWidget::save_settings(ParserGroup&) {}
