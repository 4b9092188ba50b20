#pragma once
// The FLTK side of a menu: the menu window (GuiMenuRouter, modal, without
// box, RGB 60, 60, 60) that turns FLTK's events into the menu's named
// events and FLTK's draw into the menu's draw, and the FLTK group of the
// menu's widget tree inside it (GuiMenuGroup).

#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Window.H>

#include "qd_gui/core/gui_router.h"

class GuiMenu;

class GuiMenuRouter : public Fl_Menu_Window, public GuiRouter {
public:
    // At the menu's position and size, without label.
    explicit GuiMenuRouter(GuiMenu& menu);

    void draw() override;
    // Every event is named, handed to the menu's process_event and raised on
    // the menu whatever the answer, which is returned.
    int handle(int event) override;

    void draw_base() override { Fl_Menu_Window::draw(); }
    int handle_base(const CoreString& event) override { return Fl_Menu_Window::handle(to_fltk_event(event)); }
    int handle_base(const int& event) override { return Fl_Menu_Window::handle(event); }
};

class GuiMenuGroup : public Fl_Group {
public:
    GuiMenuGroup(int x, int y, int w, int h) : Fl_Group(x, y, w, h) { end(); }
    ~GuiMenuGroup() override = default;
};
