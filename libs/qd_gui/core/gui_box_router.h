#pragma once
// The router of ordinary widgets: an FLTK box that turns FLTK's events into
// the widget's named events and FLTK's draw into the widget's draw.

#include <FL/Fl_Box.H>

#include "qd_gui/core/gui_router.h"

class GuiBoxRouter : public Fl_Box, public GuiRouter {
public:
    // At the widget's position and size, hidden, without label.
    explicit GuiBoxRouter(GuiWidget& widget);

    void draw() override;
    int handle(int event) override;
    void hide() override;

    void draw_base() override { Fl_Box::draw(); }
    int handle_base(const CoreString& event) override;
    int handle_base(const int& event) override { return Fl_Box::handle(event); }
};
