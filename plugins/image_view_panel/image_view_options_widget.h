#pragma once
// The floating "Image View Options" window: an attribute editor of the
// image view's object. It is built hidden; the first show centres it on
// the root window, and every show points the editor at the object of the
// viewport widget that hosts the owner. GUI thread only.

#include "qd_gui/core/gui_window.h"

class AEWidget;

class ImageViewOptionsWidget : public GuiWindow {
public:
    ImageViewOptionsWidget(GuiWindow& parent, const int& x, const int& y, const int& width, const int& height,
                           GuiWidget* owner);
    ~ImageViewOptionsWidget() override;
    CORE_DECLARE_CLASS(ImageViewOptionsWidget, GuiWindow)

    void show() override;

    AEWidget& get_editor() const { return *m_editor; }
    // The owner goes first: nothing is told any more.
    void forget_owner() { m_owner = nullptr; }

private:
    GuiWidget* m_owner;
    bool m_first_show = true;
    AEWidget* m_editor = nullptr;
};
