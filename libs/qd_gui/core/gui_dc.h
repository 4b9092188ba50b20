#pragma once
// The drawing context every widget draws through. GuiWidgetDc draws with
// FLTK into the widget's window. The drawing operations come with the
// drawing work; here the contexts exist so that widgets own one and routers
// pass it to draw.

#include "qd_base/core_base_object.h"

class GuiWidget;

class GuiDc : public CoreBaseObject {
public:
    GuiDc() = default;
    ~GuiDc() override = default;
    CORE_DECLARE_CLASS(GuiDc, CoreBaseObject)
};

class GuiWidgetDc : public GuiDc {
public:
    explicit GuiWidgetDc(GuiWidget& widget) : m_widget(&widget) {}
    CORE_DECLARE_CLASS(GuiWidgetDc, GuiDc)
    GuiWidget& get_widget() const { return *m_widget; }

private:
    GuiWidget* m_widget;
};
