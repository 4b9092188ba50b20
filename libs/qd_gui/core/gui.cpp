#include "qd_gui/core/gui.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include "qd_gui/core/gui_widget.h"
#include "qd_gui/core/gui_window.h"

const CoreClassInfo& Gui::class_info()
{
    static const CoreClassInfo* s_info =
        CoreClassInfo::new_class("Gui", &Gui::___class_destructor__, &CoreBaseType::class_info(), nullptr);
    return *s_info;
}

void Gui::___class_destructor__(void* object, const bool& is_array)
{
    if (is_array) delete[] static_cast<Gui*>(object);
    else delete static_cast<Gui*>(object);
}

namespace {
const bool s_classes_made = (Gui::class_info(), true);
}

void Gui::get_mouse_screen_position(int& x, int& y) { Fl::get_mouse(x, y); }

bool Gui::is_mouse_over_widget(const GuiWidget* widget)
{
    if (!widget) return false;
    int px, py;
    get_mouse_screen_position(px, py);
    int x = widget->get_x(), y = widget->get_y();
    const GuiWindow* window = widget->get_window();
    if (window && window != widget) x += window->get_x(), y += window->get_y();
    return x <= px && px <= x + widget->get_width() && y <= py && py <= y + widget->get_height();
}

int Gui::get_last_key_pressed() { return Fl::event_key(); }

bool Gui::is_modifier_pressed(const ModifierKeyId& modifier) { return (Fl::event_state() & modifier) != 0; }
