// Drag-and-drop of objects between widgets of this process.
//
// The payload holds plain pointers through FLTK's system drag loop, during
// which the application's event checks run (every 0.05 s) and may remove
// scene items or destroy widgets. So while a drag runs, the object factory's
// removals and widget destruction take their objects out of the payload, and
// the application deletes nothing until the drag is over (the source widget
// must outlive the loop it called).

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <utility>

#include "qd_application/app_object.h"
#include "qd_gui/core/gui_app_services.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_gl_widget.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/core/private/gui_dnd.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object_factory.h"

namespace {

CoreVector<CoreBaseObject*>& payload()
{
    static CoreVector<CoreBaseObject*> objects;
    return objects;
}

std::function<int()>& loop_seam()
{
    static std::function<int()> loop;
    return loop;
}

// Nesting of initiate_dnd_event's loop: a source destroyed mid-drag clears
// the public running flag, yet its loop still runs.
int s_loop_depth = 0;
bool s_in_timeout_check = false;

void forget(const CoreBaseObject* object)
{
    CoreVector<CoreBaseObject*>& objects = payload();
    for (unsigned int i = objects.get_count(); i-- > 0;)
        if (objects[i] == object) objects.remove(i);
}

// The factory announces a removal on the context that held the item, whose
// last event item is the item going away (still alive here).
void on_factory_removal(OfObjectFactory& factory, const EventObject::EventInfo&, void*)
{
    OfContext* context = factory.get_last_event_context();
    OfItem* item = context ? context->get_last_event_item() : nullptr;
    if (item) forget(item);
}

} // namespace

void gui_dnd_set_loop(std::function<int()> loop) { loop_seam() = std::move(loop); }

void gui_dnd_forget_object(const CoreBaseObject* object)
{
    if (s_loop_depth > 0 && object) forget(object);
}

const CoreVector<CoreBaseObject*>& GuiWidget::get_dnd_event_data() { return payload(); }

bool GuiWidget::initiate_dnd_event(CoreBaseObject* object)
{
    CoreVector<CoreBaseObject*> objects;
    objects.add(object);
    return initiate_dnd_event(objects);
}

bool GuiWidget::initiate_dnd_event(const CoreVector<CoreBaseObject*>& objects)
{
    if (s_dnd_running || s_loop_depth > 0) return false;
    GuiAppServices& app = gui_app_services(get_application());
    OfObjectFactory& factory = app.get_app_object().get_factory();
    s_dnd_running = true;
    ++s_loop_depth;
    app.hold_deletions();
    EventObject::connect(factory, "EVT_ID_OF_REMOVE_OBJECT", &on_factory_removal, nullptr);
    EventObject::connect(factory, "EVT_ID_OF_REMOVE_CONTEXT", &on_factory_removal, nullptr);
    Fl::add_timeout(0.05, &GuiWidget::on_dnd_timeout, this);

    CoreVector<CoreBaseObject*>& carried = payload();
    carried.remove_all();
    for (CoreBaseObject* object : objects)
        if (object) carried.add(object);
    bool result = false;
    if (!carried.is_empty()) {
        s_dnd_widget = this;
        // FLTK's loop sends FL_DND_ENTER only to a widget that is not below
        // the mouse yet, and the drag starts over its source: the source got
        // drags alone, which the acceptance answers only after an enter, so
        // nothing dropped in the widget it came from ever landed. Forgotten
        // without the leave that the setter would send.
        if (!loop_seam()) Fl::belowmouse_ = nullptr;
        const int r = loop_seam() ? loop_seam()() : Fl::dnd();
        GuiWidget* accepting = s_dnd_accepting_widget;
        if (r == 1 && accepting && accepting->is_kindof(GuiGlWidget::class_info()) && Gui::get_below_mouse_widget()) {
            // The drop reaches a GL widget with coordinates relative to it.
            int px = 0, py = 0;
            Gui::get_mouse_screen_position(px, py);
            const GuiWindow* window = accepting->get_window();
            const Fl_Window* fl_window = window ? window->get_pointer() : nullptr;
            if (fl_window) px -= fl_window->x_root(), py -= fl_window->y_root();
            Fl::e_x = px - accepting->get_x();
            Fl::e_y = py - accepting->get_y();
            accepting->process_event(GuiEvents::s_dnd_release);
        }
        carried.remove_all();
        s_dnd_widget = nullptr;
        s_dnd_accepting_widget = nullptr;
        result = r == 1;
    }

    Fl::remove_timeout(&GuiWidget::on_dnd_timeout, this);
    EventObject::disconnect(factory, "EVT_ID_OF_REMOVE_OBJECT", &on_factory_removal, nullptr);
    EventObject::disconnect(factory, "EVT_ID_OF_REMOVE_CONTEXT", &on_factory_removal, nullptr);
    s_dnd_running = false;
    --s_loop_depth;
    // Read before the deletions come back: this widget may have been
    // destroyed during the drag, and is deleted only after this call.
    if (!is_destroyed()) redraw();
    app.check_for_events(true);
    Fl::wait(0.01);
    app.release_deletions();
    return result;
}

int gui_route_dnd_event(GuiWidget& widget, int event, const CoreString& name)
{
    GuiWidget* accepting = GuiWidget::get_dnd_accepting_widget();
    switch (event) {
    case FL_DND_ENTER: {
        if (accepting && accepting != &widget) {
            // Cleared first: the leaving widget may go away in its handler.
            GuiWidget::set_dnd_accepting_widget(nullptr);
            GuiWidgetHandle handle(*accepting);
            accepting->process_event(GuiEvents::s_dnd_leave);
            if (GuiWidget* still = handle.get()) still->raise_event(GuiEvents::s_dnd_leave);
        }
        const int r = widget.process_event(name);
        if (r == 1) {
            GuiWidget::set_dnd_accepting_widget(&widget);
            widget.raise_event(name);
        }
        return r;
    }
    case FL_DND_DRAG:
        return accepting == &widget ? widget.process_event(name) : 0;
    case FL_DND_RELEASE:
        if (accepting == &widget) widget.process_event(name);
        return 1;
    default:  // FL_DND_LEAVE
        if (accepting == &widget) {
            widget.process_event(name);
            widget.raise_event(name);
            if (GuiWidget::get_dnd_accepting_widget() == &widget) GuiWidget::set_dnd_accepting_widget(nullptr);
        }
        return 1;
    }
}

void GuiWidget::on_dnd_timeout(void* widget)
{
    GuiWidget* source = static_cast<GuiWidget*>(widget);
    if (!s_in_timeout_check) {
        s_in_timeout_check = true;
        gui_app_services(source->get_application()).check_for_events(true);
        s_in_timeout_check = false;
    }
    Fl::repeat_timeout(0.05, &GuiWidget::on_dnd_timeout, widget);
}
