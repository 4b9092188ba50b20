#include "qd_gui/core/gui_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>
#include <FL/fl_draw.H>

#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_popup.h"
#include "qd_gui/core/gui_window_router.h"

CORE_IMPLEMENT_CLASS(GuiWindow, GuiWidget)
CORE_IMPLEMENT_CLASS(GuiPopup, GuiWindow)

namespace {

const bool s_classes_made = (GuiWindow::class_info(), GuiPopup::class_info(), true);

// Holds the keyboard focus while no widget of the window does.
class GuiHiddenFocusWidget : public Fl_Box {
public:
    GuiHiddenFocusWidget() : Fl_Box(0, 0, 0, 0) {}
    int handle(int event) override
    {
        if (event == FL_FOCUS || event == FL_UNFOCUS) return 1;
        return Fl_Box::handle(event);
    }
};

// The group of a window's widgets: plain FLTK behaviour.
class GuiWindowGroup : public Fl_Group {
public:
    GuiWindowGroup(int w, int h) : Fl_Group(0, 0, w, h) { end(); }
};

} // namespace

GuiWindow::GuiWindow(GuiApp& app, const int& x, const int& y, const int& w, const int& h, const CoreString& title)
    : GuiWidget(&GuiWindow::create_router, app, x, y, w, h), m_title(title)
{
    create_router(this);
    app.add_top_window(this);
}

void GuiWindow::create_router(void* p)
{
    GuiWindow& window = *static_cast<GuiWindow*>(p);
    Fl_Group* saved = Fl_Group::current();
    Fl_Group::current(nullptr);
    window.m_router = new GuiWindowRouter(window, window.get_x(), window.get_y(), window.get_width(),
                                          window.get_height());
    window.m_router->copy_label(window.m_title.get_data());
    window.m_hidden_focus_widget = new GuiHiddenFocusWidget;
    window.m_router->add(window.m_hidden_focus_widget);
    window.m_router->end();
    window.m_router->resizable(window.m_resizable ? window.m_router : nullptr);
    Fl_Group::current(saved);
    window.set_router_widget(window.m_router);
    window.set_own_top_window(nullptr);
}

GuiWindow::~GuiWindow()
{
    if (m_router) {
        hide();
        // The FLTK objects are not deleted with the widget part.
        set_router_widget(nullptr);
        set_parent(nullptr);
        const CoreVector<GuiWidget*> children = get_children();
        for (GuiWidget* child : children) {
            child->set_parent(nullptr);
            if (!child->is_destroyed()) child->destroy();
        }
        get_application().forget_window(this);
        get_application().delete_fltk_window_later(m_router);
        m_router = nullptr;
    }
}

Fl_Widget* GuiWindow::get_widget() const { return m_router; }

Fl_Group* GuiWindow::get_group() const { return m_router; }

bool GuiWindow::is_shown() const { return m_router && m_router->shown() && GuiWidget::is_shown(); }

void GuiWindow::set_parent(GuiWidget* parent)
{
    // Windows have no widget parent; a parent window comes with subwindows.
    if (!parent) m_parent_window = nullptr;
}

void GuiWindow::show()
{
    m_never_shown = false;
    if (!is_shown()) {
        Fl::focus(m_hidden_focus_widget);
        m_router->set_shown_by_toolkit(true);
        m_router->Fl_Double_Window::show();
        set_shown(true);
        for (GuiWidget* child : get_children()) {
            if (child->m_wants_visible) child->show();
        }
        apply_children_constraints(0, 0, get_width(), get_height());
        apply_clipping();
        m_modal = false;
    }
    GuiWidget::show();
}

void GuiWindow::hide()
{
    if (!is_shown()) return;
    m_router->Fl_Double_Window::hide();
    m_router->set_shown_by_toolkit(false);
    GuiWidget::hide();
    set_shown(false);
}

void GuiWindow::resize(const int& x, const int& y, const int& w, const int& h)
{
    if (x == get_x() && y == get_y() && w == get_width() && h == get_height()) return;
    GuiWidget::resize(x, y, w, h);
    if (m_router) m_router->Fl_Double_Window::resize(x, y, w, h);
    if (is_recursive_constraints()) apply_children_constraints(0, 0, w, h);
    apply_clipping();
}

void GuiWindow::apply_constraints(const int&, const int&, const int&, const int&) {}

void GuiWindow::apply_clipping()
{
    if (!is_shown()) return;
    // The window's widgets are in its own coordinates.
    int* e = m_effective_clip_region;
    e[0] = 0, e[1] = 0, e[2] = get_width(), e[3] = get_height();
    for (GuiWidget* child : get_children()) child->apply_clipping();
}

void GuiWindow::widget_redraw()
{
    if (is_shown()) m_router->redraw();
}

void GuiWindow::widget_focus_changed()
{
    if (m_parent_window) m_parent_window->widget_focus_changed();
}

void GuiWindow::_lose_focus()
{
    if (is_kindof(GuiPopup::class_info())) {
        Fl_Window* grab = Fl::grab();
        Fl::grab(nullptr);
        Fl::focus(nullptr);
        Fl::focus(m_hidden_focus_widget);
        Fl::grab(grab);
    } else {
        Fl::focus(m_hidden_focus_widget);
    }
    m_children_focus.remove_all();
    raise_event(GuiEvents::s_widget_focus_loose);
}

// ---- The window router -------------------------------------------------------------------------------

GuiWindowRouter::GuiWindowRouter(GuiWindow& window, const int& x, const int& y, const int& w, const int& h)
    : Fl_Double_Window(x, y, w, h), GuiRouter(window), m_application(&window.get_application())
{
    user_data(static_cast<GuiWidget*>(&window));
}

GuiWindow& GuiWindowRouter::get_window() const { return static_cast<GuiWindow&>(*m_widget); }

void GuiWindowRouter::show()
{
    if (!m_shown_by_toolkit || !shown()) Fl_Double_Window::show();
}

void GuiWindowRouter::hide()
{
    if (m_shown_by_toolkit) get_window().hide();
}

void GuiWindowRouter::draw()
{
    if (!m_widget->is_visible()) return;
    gui_draw_lock();
    const bool clip = m_widget->is_clipping_enabled();
    if (clip) push_widget_clip();
    draw_widget();
    if (clip) pop_widget_clip();
    gui_draw_unlock();
}

int GuiWindowRouter::handle_base(const CoreString& event) { return Fl_Double_Window::handle(to_fltk_event(event)); }

int GuiWindowRouter::handle(int event)
{
    if (GuiWidget::is_focus_changing() && event == FL_UNFOCUS) return Fl_Double_Window::handle(event);
    if (m_in_handle) return Fl_Double_Window::handle(event);
    m_in_handle = true;
    GuiWidgetHandle handle(*m_widget);
    const CoreString& name = to_event_string(event);
    notify_application(name);
    int result = 0;
    if (!(name == GuiEvents::s_unknown)) {
        result = m_widget->process_event(name);
        if (GuiWidget* still = handle.get()) still->raise_event(name);
    }
    m_in_handle = false;
    return result;
}
