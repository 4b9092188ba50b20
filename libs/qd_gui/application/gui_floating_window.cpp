/*
 * Runs a top-level window that shows either a viewport with tabs or the widget of one module. The
 * constructor decides the form: m_viewport is set only in the viewport forms, so most methods
 * branch on it. Closing goes through a timer: a closed last tab, or a user close that sends the
 * tabs back, queues close_window_by_timer, which hides the window once the viewport is empty.
 * Maximising makes a sub-viewport a child of this window and records its parent and grid cell,
 * which restore_view needs to put it back. The handles kept beside the raw pointers tell whether
 * those widgets still live, so they are read before the pointers are followed.
 */
#include "qd_gui/application/gui_floating_window.h"

#include <cstdio>
#include <vector>

#include <FL/Fl_Widget.H>

#include "qd_application/app_selection.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_context_selection_toolbar.h"
#include "qd_gui/application/gui_viewport.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/layout/gui_grid.h"
#include "qd_gui/layout/gui_tab_widget.h"
#include "qd_modules/module_widget.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(GuiFloatingWindow, GuiWindow)

const CoreString GuiFloatingWindow::s_has_custom_data("has_custom_data");
const char GuiFloatingWindow::s_do_not_allow_disable = 0;
const char GuiFloatingWindow::s_do_not_save_in_layout = 0;

namespace {
// The comma operator discards what class_info() returns. The call itself matters, and initialising
// a namespace constant makes it run without a caller.
const bool s_classes_made = (GuiFloatingWindow::class_info(), true);

// A module with no selection groups gives false.
bool has_global_group(const ModuleWidget& module)
{
    for (const CoreString& group : module.get_selection_groups())
        if (group == AppSelection::get_global_group_label()) return true;
    return false;
}
}  // namespace

// The address passed in picks the key, not the value behind it: both char statics hold 0. An
// address that matches neither of them, null included, gives the has_custom_data key. The three
// keys are looked up at the first call and kept.
CoreCustomData::Key GuiFloatingWindow::get_key(const void* which)
{
    static const Key s_user_data = get_custom_data_key("has_custom_data");
    static const Key s_no_disable = get_custom_data_key("do_not_allow_disable");
    static const Key s_no_save = get_custom_data_key("do_not_save_in_layout");
    if (which == &s_do_not_allow_disable) return s_no_disable;
    if (which == &s_do_not_save_in_layout) return s_no_save;
    return s_user_data;
}

// ---- Construction -------------------------------------------------------------------------------

GuiFloatingWindow::GuiFloatingWindow(GuiWindow& parent, int x, int y, int w, int h, CoreString title,
                                     CoreString class_name, bool notify, void* user_data)
    : GuiWindow(parent, x, y, w, h, title)
{
    // The viewport has to exist first, since the tab is created in it; only then does index 0 name
    // a viewport widget that can carry the user data.
    make_viewport(w, h);
    m_viewport->create_and_add_widget(class_name, true, notify);
    m_viewport_widget = m_viewport->get_viewport_widget(0);
    store_user_data(m_viewport_widget, user_data);
}

GuiFloatingWindow::GuiFloatingWindow(GuiWindow& parent, int x, int y, int w, int h, CoreString title,
                                     void* user_data)
    : GuiWindow(parent, x, y, w, h, title)
{
    make_viewport(w, h);
    // No tab is added here, so index 0 may name nothing; store_user_data accepts null and then
    // stores nothing.
    m_viewport_widget = m_viewport->get_viewport_widget(0);
    store_user_data(m_viewport_widget, user_data);
    // Its tabs were undocked from the window it floats over: closing it
    // would otherwise hide them where nothing shows them again.
    m_docks_back_on_close = true;
    // A panel's window of its own: as a transient of the main window the
    // window manager took it for a dialog and offered neither maximise nor
    // close.
    set_transient_for_parent(false);
    // FLTK runs this callback when the window manager asks to close the window. The one-argument
    // form leaves the widget's user data as it is, and on_close_request relies on that to find the
    // window.
    get_widget()->callback(&GuiFloatingWindow::on_close_request);
}

GuiFloatingWindow::GuiFloatingWindow(GuiWindow& parent, int x, int y, int w, int h, CoreString title,
                                     ModuleWidget& module_widget, bool notify, void* user_data)
    : GuiWindow(parent, x, y, w, h, title)
{
    // No viewport is made in this form. get_module_widget and get_viewport_widget then ignore
    // their index and return what is stored here.
    m_module_widget = &module_widget;
    // One selection group is enough to give the module a viewport widget as host, with its toolbar
    // and working context. A module with none is placed straight in the window.
    m_uses_selection_slots = module_widget.get_selection_groups().get_count() != 0;
    const bool global = has_global_group(module_widget);
    if (m_uses_selection_slots) {
        GuiViewportWidget* host =
            new GuiViewportWidget(*this, 0, 0, w, h, AppSelection::get_global_slot_label(), true);
        host->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
        m_viewport_widget = host;
        if (GuiWidget* content = module_widget.create_widget(*host))
            content->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
        host->set_module(&module_widget, notify);
        store_user_data(host, user_data);
        host->show_toolbar(true, true);
        // The selection toolbar appears only for a module in the global group; one with other
        // groups alone gets the host's toolbar without it.
        host->get_context_selection_toolbar().set_is_shown(global);
        connect(host->get_context_selection_toolbar(), GuiViewportWidget::s_event_context_changed,
                &GuiFloatingWindow::on_context_changed, nullptr);
    } else {
        m_content_widget = module_widget.create_widget(*this);
        if (m_content_widget)
            m_content_widget->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    }
}

GuiFloatingWindow::~GuiFloatingWindow()
{
    // The hiding timer carries this window.
    get_application().remove_timer(&GuiFloatingWindow::close_window_by_timer, this);
}

// Pinning all four sides makes the viewport follow the window's size. The connection is how
// on_widget_closed_tab learns that a tab has gone.
void GuiFloatingWindow::make_viewport(int w, int h)
{
    m_viewport = GuiViewport::create_viewport(*this, 0, 0, w, h);
    m_viewport->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    connect(*m_viewport, GuiTabEvents::s_close_tab, &GuiFloatingWindow::on_widget_closed_tab, nullptr);
}

// The pointer is kept as text, so it says nothing about whether the object still lives. A 64-bit
// address needs 19 bytes at most, 0x with 16 digits and the terminator, so 32 are enough.
void GuiFloatingWindow::store_user_data(GuiWidget* widget, void* user_data)
{
    if (!widget) return;
    char text[32];
    std::snprintf(text, sizeof(text), "%p", user_data);
    widget->set_custom_data(get_key(&s_has_custom_data), text);
}

// ---- Queries ---------------------------------------------------------------------------------------

bool GuiFloatingWindow::is_enabled() const
{
    // A non-empty do_not_allow_disable entry makes the window report itself enabled whatever the
    // base class says. An absent or empty one leaves the answer to GuiWindow.
    CoreString value;
    if (get_custom_data(get_key(&s_do_not_allow_disable), value) && !value.is_empty()) return true;
    return GuiWindow::is_enabled();
}

unsigned GuiFloatingWindow::get_widget_count() const
{
    if (m_viewport) return m_viewport->get_widget_count();
    return m_content_widget ? 1u : 0u;
}

// Without a viewport the index is ignored, and the result is null unless the module was given a
// host.
GuiBasicViewportWidget* GuiFloatingWindow::get_viewport_widget(unsigned index) const
{
    if (m_viewport) return m_viewport->get_viewport_widget(index);
    return m_viewport_widget;
}

ModuleWidget* GuiFloatingWindow::get_module_widget(unsigned index) const
{
    if (!m_viewport) return m_module_widget;
    GuiBasicViewportWidget* host = m_viewport->get_viewport_widget(index);
    return host ? host->get_module() : nullptr;
}

GuiWidget* GuiFloatingWindow::get_content_widget(unsigned index) const
{
    if (!m_viewport) return m_content_widget;
    GuiBasicViewportWidget* host = m_viewport->get_viewport_widget(index);
    return host ? host->get_main_widget() : nullptr;
}

// The raw pointer is handed out only while its handle still resolves, so a destroyed viewport
// reads as none maximised.
GuiViewport* GuiFloatingWindow::get_maximized_viewport() const
{
    return m_maximized_handle.get() ? m_maximized_viewport : nullptr;
}

// ---- Layout -------------------------------------------------------------------------------------------

void GuiFloatingWindow::get_layout(ParserGroup& group, bool include_settings) const
{
    if (m_viewport) m_viewport->get_layout(group, include_settings);
}

void GuiFloatingWindow::set_layout(ParserEntry& entry)
{
    if (m_viewport) m_viewport->set_layout(entry);
}

// ---- Closing by itself -------------------------------------------------------------------------------

void GuiFloatingWindow::on_widget_closed_tab(GuiViewport&, const CoreString&, void*)
{
    // The hiding is put off to a timer because the viewport is still raising its tab event here.
    if (m_viewport && m_viewport->get_widget_count() == 0)
        get_application().add_timer(0, &GuiFloatingWindow::close_window_by_timer, this, true);
}

void GuiFloatingWindow::on_close_request(Fl_Widget* router, void*)
{
    // The router's own data names the window while it lives.
    auto* widget = static_cast<GuiWidget*>(router->user_data());
    // If the router names no widget, one being destroyed or one of another class, the FLTK window
    // is hidden directly.
    auto* window = widget && !widget->is_destroyed() ? dynamic_cast<GuiFloatingWindow*>(widget) : nullptr;
    if (window) window->close_by_user();
    else router->hide();
}

namespace {
// Goes depth first and keeps the viewports that have no sub-viewports. One split in two with one
// half split again gives three leaves; an unsplit one gives itself.
void collect_leaves(GuiViewport& viewport, std::vector<GuiViewport*>& out)
{
    const CoreVector<GuiViewport*>& subs = viewport.get_sub_viewports();
    if (subs.is_empty()) out.push_back(&viewport);
    for (GuiViewport* sub : subs)
        if (sub) collect_leaves(*sub, out);
}
}  // namespace

void GuiFloatingWindow::close_by_user()
{
    // Only the window made without a tab sends its tabs back, and only while its viewport has
    // somewhere to dock. Otherwise the window hides with its tabs in place.
    if (m_docks_back_on_close && m_viewport && m_viewport->get_dock_target()) {
        // A maximised viewport has to return to the tree first, or collect_leaves would not reach
        // it and its tabs.
        restore_view();
        std::vector<GuiViewport*> leaves;
        collect_leaves(*m_viewport, leaves);
        // The moves run at the next timer pass, each taking the first tab
        // left: the k-th of them is the tab at k now, and goes where it docks.
        for (GuiViewport* leaf : leaves)
            for (unsigned k = 0; k < leaf->get_widget_count(); ++k)
                if (GuiViewport* target = leaf->get_dock_target(k))
                    target->move_viewport_widget_from(*leaf, 0, unsigned(-1));
        // Hides once they have gone (after the moves, registered before it).
        get_application().add_timer(0, &GuiFloatingWindow::close_window_by_timer, this, true);
        // Not hidden yet: the tabs are still here until their moves have run.
        return;
    }
    hide();
}

void GuiFloatingWindow::close_window_by_timer(void* data)
{
    // Live: the window removes this timer when it is destroyed.
    GuiFloatingWindow& window = *static_cast<GuiFloatingWindow*>(data);
    if (window.is_destroyed()) return;
    // Counted again, because a tab may have come in since the timer was set; the window then stays
    // open.
    if (window.m_viewport && window.m_viewport->get_widget_count() == 0) window.hide();
}

// ---- Maximising -----------------------------------------------------------------------------------------

void GuiFloatingWindow::maximize_view(GuiViewport* viewport)
{
    if (!viewport || !m_viewport) return;
    // One viewport is maximised at a time, so another one goes back to its place before this one
    // is taken.
    if (m_maximized_viewport && m_maximized_viewport != viewport) restore_view();
    // The handle is tested as well as the pointer: a new viewport may have the address of a
    // destroyed one and must still count as new.
    if (!m_maximized_handle.get() || m_maximized_viewport != viewport) {
        // Its parent is known only the first time: again, it is this window.
        m_maximized_parent = viewport->get_parent();
        m_maximized_parent_handle = m_maximized_parent ? GuiWidgetHandle(*m_maximized_parent) : GuiWidgetHandle();
        m_maximized_had_cell = false;
        // The cell must be found before set_parent takes the viewport out of the grid. Both loops
        // test m_maximized_had_cell, so the search ends at the first match.
        if (auto* grid = dynamic_cast<GuiGrid*>(m_maximized_parent))
            for (unsigned int c = 0; c < grid->get_column_count() && !m_maximized_had_cell; ++c)
                for (unsigned int r = 0; r < grid->get_row_count() && !m_maximized_had_cell; ++r)
                    if (grid->get_widget(c, r) == viewport) {
                        m_maximized_column = c;
                        m_maximized_row = r;
                        m_maximized_had_cell = true;
                    }
    }
    // The window's own viewport stops following the window while it is covered, and keeps the
    // geometry that the maximised one takes over below.
    m_viewport->hide();
    m_viewport->set_active_constraints(false);
    m_maximized_viewport = viewport;
    m_maximized_handle = GuiWidgetHandle(*viewport);
    // The viewport names this window for as long as it is maximised; restore_view and
    // forget_maximized_viewport clear the handle.
    viewport->m_maximized_window = GuiWidgetHandle(*this);
    viewport->set_parent(this);
    viewport->resize(m_viewport->get_x(), m_viewport->get_y(), m_viewport->get_width(), m_viewport->get_height());
    viewport->set_active_constraints(true);
    viewport->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    viewport->set_maximize(true, false);
    viewport->show();
    viewport->redraw();
}

void GuiFloatingWindow::restore_view()
{
    if (!m_maximized_viewport || !m_viewport) return;
    GuiViewport* viewport = m_maximized_handle.get() ? m_maximized_viewport : nullptr;
    GuiWidget* parent = m_maximized_parent_handle.get() ? m_maximized_parent : nullptr;
    // Either widget may have been destroyed since maximising. There is then no way back, and only
    // the state is cleared up.
    if (!viewport || !parent) {
        forget_maximized_viewport(viewport);
        return;
    }
    // Read before the viewport moves: the window may have been resized meanwhile, and its own
    // viewport takes over this size at the end.
    const int x = viewport->get_x(), y = viewport->get_y(), w = viewport->get_width(), h = viewport->get_height();
    viewport->set_parent(parent);
    // Back into its cell: without it the grid laid the others out over it.
    if (auto* grid = dynamic_cast<GuiGrid*>(parent); grid && m_maximized_had_cell)
        grid->set_widget(*viewport, m_maximized_column, m_maximized_row);
    viewport->m_maximized_window = GuiWidgetHandle();
    viewport->set_maximize(false, false);
    viewport->set_active_constraints(true);
    viewport->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    viewport->show();
    // Cleared before the window's own viewport lays out, so get_maximized_viewport already answers
    // null by then.
    m_maximized_viewport = nullptr;
    m_maximized_parent = nullptr;
    m_maximized_handle = GuiWidgetHandle();
    m_maximized_parent_handle = GuiWidgetHandle();
    show_own_viewport(x, y, w, h);
}

// With a null viewport only the state is reset. A living one also loses its link to this window,
// and is destroyed if its former parent no longer exists.
void GuiFloatingWindow::forget_maximized_viewport(GuiViewport* viewport)
{
    if (viewport && viewport == m_maximized_viewport) {
        viewport->m_maximized_window = GuiWidgetHandle();
        // Its tree is gone: it has nowhere to return to.
        if (!m_maximized_parent_handle.get()) viewport->destroy();
    }
    m_maximized_viewport = nullptr;
    m_maximized_parent = nullptr;
    m_maximized_handle = GuiWidgetHandle();
    m_maximized_parent_handle = GuiWidgetHandle();
    // The size comes from the window, since its own viewport did not follow it while its
    // constraints were off.
    if (m_viewport) show_own_viewport(m_viewport->get_x(), m_viewport->get_y(), get_width(), get_height());
}

void GuiFloatingWindow::show_own_viewport(const int& x, const int& y, const int& w, const int& h)
{
    m_viewport->set_active_constraints(true);
    m_viewport->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    // The narrower size first makes the grid lay out again.
    m_viewport->resize(x, y, w - 5, h);
    // With w at 800 the first call sets 795 and this one 800, so the size changes even if the
    // viewport was 800 wide already.
    m_viewport->resize(x, y, w, h);
    m_viewport->show();
    m_viewport->redraw();
}

// ---- Context and focus --------------------------------------------------------------------------------

void GuiFloatingWindow::on_context_changed(GuiWidget&, const CoreString&, void*)
{
    GuiViewportWidget* host = get_parent_viewport_widget(m_viewport_widget);
    if (!host || !host->get_module()) return;
    // The host gives a const context, while the module's method takes a mutable one, so it is
    // fetched again from the factory by its full name. Without a working context the module is
    // told null.
    const OfContext* working = host->get_working_context();
    OfContext* context = working ? get_application().get_factory().get_context(working->get_full_name()) : nullptr;
    host->get_module()->on_application_context_change(context);
}

// When focus comes to this window, it is passed on to the widget that had it last. The walk goes
// up from that widget to its nearest window; only if that is this one does the widget get focus
// and the event count as handled. If it lies in another window, nested ones included, the base
// handler takes the event.
int GuiFloatingWindow::process_event(const CoreString& event)
{
    if (event == "EVT_ID_WIDGET_FOCUS_IN") {
        GuiWidget* last = GuiWidget::get_last_focused_widget();
        if (last && last != this) {
            const GuiWidget* w = last;
            while (w && !w->get_class_info().is_kindof(GuiWindow::class_info())) w = w->get_parent();
            if (w == this) {
                last->set_focus();
                return 1;
            }
        }
    }
    return GuiWidget::process_event(event);
}
