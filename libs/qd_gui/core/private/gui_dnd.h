#pragma once
// The process-wide drag-and-drop state behind GuiWidget's drag services, and
// the seam in front of FLTK's system drag loop: the tests put a loop of
// their own that feeds FL_DND_* events to routers and answers as Fl::dnd
// does (1 when dropped on an accepting target).

#include <functional>

class CoreBaseObject;
class CoreString;
class GuiWidget;

void gui_dnd_set_loop(std::function<int()> loop);  // empty: Fl::dnd
// Drops the object from the payload of a running drag.
void gui_dnd_forget_object(const CoreBaseObject* object);

// Routes one FL_DND_ENTER/DRAG/LEAVE/RELEASE event (named `name`) that FLTK
// sent to the widget's router: tracks the accepting widget and tells the one
// left behind. The answer goes back to FLTK.
int gui_route_dnd_event(GuiWidget& widget, int event, const CoreString& name);
