/*
 * Ties a window of the widget tree to the FLTK window, here called the router, that shows it on
 * the screen. Both constructors end in init, which makes the router with a hidden focus box inside
 * and links the window to its parent. Showing goes through show or show_modal into show_router;
 * hide takes the same state back and returns the focus a modal window took. Geometry is read back
 * from the router, since the window manager can change it too. The destructor hides the window,
 * cuts its links to parent, children and subwindows, and leaves the router to be deleted later.
 */
#include "qd_gui/core/gui_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include <memory>
#include <unordered_map>

#include "qd_base/core_log.h"
#include "qd_gui/core/gui_app_services.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_pen_tablet.h"
#include "qd_gui/core/gui_popup.h"
#include "qd_gui/core/gui_widget_tree.h"
#include "qd_gui/core/gui_window_router.h"

CORE_IMPLEMENT_CLASS(GuiWindow, GuiWidget)

const unsigned char GuiWindow::s_none_cursor_png_data[4] = {0, 0, 0, 1};
// Null until _set_mouse_cursor is first asked for no cursor; from then on it points at an image
// owned by a static in that method.
Fl_RGB_Image* GuiWindow::s_none_cursor = nullptr;

// Holds the keyboard focus while no widget of the window does; key presses
// that reach it go to the window's shortcut dispatch and actions.
class GuiHiddenFocusWidget : public Fl_Box {
public:
    // The box has no size, so it takes no clicks and no room; it exists only to be FLTK's focus
    // target.
    explicit GuiHiddenFocusWidget(GuiWindowRouter& router) : Fl_Box(0, 0, 0, 0), m_router(&router) {}
    int handle(int event) override
    {
        switch (event) {
        case FL_FOCUS:
        case FL_UNFOCUS:
            // Fl_Box answers 0 to these events, which FLTK reads as refusing the focus.
            return 1;
        case FL_SHORTCUT:
            // Swallowed only in the window holding the focus: a parent
            // window asked along a shortcut dispatch must not claim it.
            if (Fl::focus()) return Fl::focus()->window() == m_router ? 1 : 0;
            // With no focus anywhere, a shortcut is handled like a plain key press.
            [[fallthrough]];
        case FL_KEYDOWN:
            // The window's actions run only if the shortcut dispatch answered 0; the key counts as
            // used in both cases.
            if (m_router->dispatch_shortcut() == 0) m_router->process_window_actions();
            return 1;
        case FL_PASTE:
            // FLTK delivers dropped text as a paste as well, so a paste during a drag between
            // widgets is not taken as one from the clipboard.
            if (GuiWidget::get_dnd_widget()) break;
            // Through a handle: the window may go before the paste runs.
            m_router->defer_window_paste(CoreString(Fl::event_text() ? Fl::event_text() : ""));
            return 1;
        default:
            break;
        }
        return Fl_Box::handle(event);
    }

private:
    // Not owned: the box is a child of this router, which deletes it along with its other
    // children.
    GuiWindowRouter* m_router;
};

namespace {

// The bool only carries the call: class_info() runs while the globals of this file are initialised
// instead of at some later first use.
const bool s_classes_made = (GuiWindow::class_info(), true);

// A scheme colour as FLTK's packed RGB value; fl_rgb_color gives pure black
// as FLTK's black (index 56), since the packed 0 would read as index 0.
Fl_Color gui_fl_color(const RUzuzVec3<unsigned char>& c) { return fl_rgb_color(c.x, c.y, c.z); }

// The group of a window's widgets: plain FLTK behaviour.
class GuiWindowGroup : public Fl_Group {
public:
    GuiWindowGroup(int w, int h) : Fl_Group(0, 0, w, h) { end(); }
};

// Fills its rectangle with the background and draws a light top-left and a
// dark bottom-right edge.
class GuiWindowDefaultBackground : public GuiWidget {
public:
    GuiWindowDefaultBackground(GuiWidget& parent, const int& w, const int& h) : GuiWidget(parent, 0, 0, w, h) {}
    void draw(GuiDc& dc) override
    {
        GuiWidget::draw(dc);
        const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
        const GuiColorScheme::Group g = GuiColorScheme::GROUP_NORMAL;
        const RUzuzVec3<unsigned char>& back = get_color(g, GuiColorScheme::ROLE_BACKGROUND);
        const RUzuzVec3<unsigned char>& light = get_color(g, GuiColorScheme::ROLE_LIGHT);
        const RUzuzVec3<unsigned char>& border = get_color(g, GuiColorScheme::ROLE_BORDER);
        dc.draw_rectf(x, y, w, h, back.x, back.y, back.z);
        // One-pixel edges: light top and left, then the border bottom and right.
        dc.draw_rectf(x, y, w, 1, light.x, light.y, light.z);
        dc.draw_rectf(x, y, 1, h, light.x, light.y, light.z);
        // Drawn after the light edges, so the two corners they share, top right and bottom left,
        // end in the border colour. With a height of 50 the bottom row is y + 49, the last one
        // inside.
        dc.draw_rectf(x, y + h - 1, w, 1, border.x, border.y, border.z);
        dc.draw_rectf(x + w - 1, y, 1, h, border.x, border.y, border.z);
    }
};

void log_warning(const char* text)
{
    // The level is tested first, so no message is built when warnings are off. The text must bring
    // its own line end.
    if (CoreLogHandler::s_main_log_handler.get_level() >= 2)
        CoreLogHandler::s_main_log_handler.log(2, CoreLogStream() << text);
}

// The window manager's maximised state, read or requested through the
// _NET_WM_STATE hints.
Atom net_atom(const char* name) { return XInternAtom(fl_display, name, False); }

} // namespace

GuiWindow::GuiWindow(GuiWindow& parent_window, const int& x, const int& y, const int& w, const int& h,
                     const CoreString& title)
    : GuiWidget(&GuiWindow::create_router, parent_window.get_application(), x, y, w, h), m_title(title)
{
    init(&parent_window);
}

GuiWindow::GuiWindow(GuiApp& app, const int& x, const int& y, const int& w, const int& h, const CoreString& title)
    : GuiWidget(&GuiWindow::create_router, app, x, y, w, h), m_title(title)
{
    init(nullptr);
    // Only windows without a parent are listed here; the others are reached through their parent's
    // m_subwindows.
    gui_app_services(app).add_top_window(this);
}

void GuiWindow::init(GuiWindow* parent_window)
{
    m_parent_window = parent_window;
    // The parent was set directly and not through set_parent, so the change has to be counted
    // here, or a colour scheme found earlier could be taken as still valid.
    gui_widget_tree_changed();
    create_router(this);
    if (parent_window) parent_window->m_subwindows.add(this);
}

// Takes a void pointer so that it can also be handed to the GuiWidget constructor as a plain
// function.
void GuiWindow::create_router(void* p)
{
    GuiWindow& window = *static_cast<GuiWindow*>(p);
    Fl_Group* saved = Fl_Group::current();
    // FLTK adds each new widget to the current group. Without clearing it, a window made while
    // some group is being filled would become a child of that group; the old group is put back
    // below.
    Fl_Group::current(nullptr);
    window.m_router = new GuiWindowRouter(window, window.get_x(), window.get_y(), window.get_width(),
                                          window.get_height());
    window.m_router->copy_label(window.m_title.get_data());
    window.m_hidden_focus_widget = new GuiHiddenFocusWidget(*window.m_router);
    window.m_router->add(window.m_hidden_focus_widget);
    window.m_router->end();
    // A null resizable tells FLTK that neither the user nor a layout may stretch the window.
    window.m_router->resizable(window.m_resizable ? window.m_router : nullptr);
    Fl_Group::current(saved);
    window.set_router_widget(window.m_router);
    window.set_own_top_window(nullptr);
}

GuiWindow::~GuiWindow()
{
    // A chain of popups opened from this window goes with it.
    GuiPopup* root = GuiWindowRouter::s_root_popup;
    GuiPopup* current = GuiWindowRouter::s_current_popup;
    // Both ends of the chain are tested, since this window may be a popup itself or own just one
    // of them.
    if ((root && (root == this || root->is_owned_by(this))) ||
        (current && (current == this || current->is_owned_by(this))))
        GuiWindowRouter::close_all_popups();
    if (m_router) {
        // Must come before the router is detached: hide works through m_router and also returns
        // the focus.
        hide();
        // The FLTK objects are not deleted with the widget part.
        set_router_widget(nullptr);
        // Takes this window out of its parent's m_subwindows, which would otherwise keep a pointer
        // to a deleted window.
        set_parent(nullptr);
        // A copy, since unparenting a child may change the list being walked.
        const CoreVector<GuiWidget*> children = get_children();
        for (GuiWidget* child : children) {
            child->set_parent(nullptr);
            // A child already marked destroyed must not be destroyed a second time.
            if (!child->is_destroyed()) child->destroy();
        }
        // A copy, because set_parent(nullptr) calls remove_subwindow on this very list. Walking
        // [A, B, C] directly, removing A would leave [C, B], the next index would give B, and C
        // would be missed.
        const CoreVector<GuiWindow*> subwindows = m_subwindows;
        for (GuiWindow* sub : subwindows) {
            sub->set_parent(nullptr);
            sub->destroy();
        }
        gui_app_services(get_application()).forget_window(this);
        // The router outlives this object for a while, so it first loses its link back to the
        // window. Its deletion waits because this destructor may run inside one of the router's
        // own event handlers.
        m_router->detach_window();
        gui_app_services(get_application()).delete_fltk_window_later(m_router);
        m_router = nullptr;
    }
}

unsigned long long GuiWindow::get_memory_size() const
{
    // The base size already includes sizeof(GuiWidget), so only the difference is added, plus the
    // subwindow pointers and the title's characters.
    return GuiWidget::get_memory_size() + sizeof(GuiWindow) - sizeof(GuiWidget) +
           m_subwindows.get_count() * sizeof(GuiWindow*) + m_title.get_length();
}

Fl_Widget* GuiWindow::get_widget() const { return m_router; }

Fl_Group* GuiWindow::get_group() const { return m_router; }

Fl_Window* GuiWindow::get_pointer() const { return m_router; }

// A minimised window still has its native window and so still counts as shown; show() relies on
// that to restore it.
bool GuiWindow::is_shown() const { return m_router && m_router->shown() && GuiWidget::is_shown(); }

// ---- Parent window --------------------------------------------------------------------------------------------

void GuiWindow::remove_subwindow(GuiWindow* window)
{
    const unsigned int index = m_subwindows.find(window);
    // A window that is not in the list is ignored.
    if (index == CoreVector<GuiWindow*>::npos) return;
    // The last subwindow takes the place.
    const unsigned int last = m_subwindows.get_count() - 1;
    if (index != last) m_subwindows[index] = m_subwindows[last];
    m_subwindows.remove(last);
}

void GuiWindow::set_parent(GuiWidget* parent)
{
    // Also ends the destructor's call for a window that has no parent.
    if (parent == m_parent_window) return;
    if (parent && !parent->is_kindof(GuiWindow::class_info())) {
        if (CoreLogHandler::s_main_log_handler.get_level() >= 2)
            CoreLogHandler::s_main_log_handler.log(
                2, CoreLogStream() << "GuiWindow.set_parent: trying to parent a " << "GuiWindow" << " to a "
                                   << parent->get_class_info().get_name() << ": which is impossible and skipped.\n");
        return;
    }
    GuiWindow* window = static_cast<GuiWindow*>(parent);
    // The window itself or one of its own subwindows as parent would make
    // every walk up the parents endless.
    for (const GuiWindow* above = window; above; above = above->m_parent_window)
        if (above == this) return;
    if (window) {
        if (m_parent_window) m_parent_window->remove_subwindow(this);
        window->m_subwindows.add(this);
        // When FLTK creates a non-modal window it makes it transient for the next one in its
        // window list, so the new parent is moved to the front.
        if (window->m_router) Fl::first_window(window->m_router);
        if (m_router && m_transient) m_router->set_non_modal();
        // Set before the window is shown again, since show() reads the parent to decide whether to
        // open as modal.
        m_parent_window = window;
        if (is_shown()) {
            // The transient link is made only when the native window is created, so a visible
            // window has to be closed and opened again.
            hide();
            show();
        }
    } else {
        if (m_parent_window) m_parent_window->remove_subwindow(this);
        m_parent_window = nullptr;
        if (m_router) {
            // The window no longer belongs to another one, so both FLTK flags that would tie it to
            // one are cleared.
            m_router->clear_flag(m_router->m_non_modal_mask | m_router->m_modal_mask);
            if (m_router->shown()) {
                // Calls FLTK's own methods directly: the native window is made anew without the
                // old link, while the toolkit's shown state and the children stay as they are.
                m_router->Fl_Double_Window::hide();
                m_router->Fl_Double_Window::show();
            }
        }
    }
    m_parent_window = window;
    gui_widget_tree_changed();
    apply_clipping();
}

// ---- Showing and hiding ---------------------------------------------------------------------------------------

namespace {

// What had the keyboard focus when a modal window showed: given back when it
// hides (after a file browser closed, no panel took the keys until a click).
struct FocusBefore {
    // May point to a deleted widget by the time it is needed, so it is used only after owner has
    // proved to be alive.
    Fl_Widget* focus = nullptr;
    GuiWidgetHandle owner;  // the widget or the window that focus belongs to
};

// Keyed by the modal window's address; an entry lasts until that window hides or finds no owner
// when it is shown again.
std::unordered_map<const GuiWindow*, FocusBefore>& focus_before_modal()
{
    static std::unordered_map<const GuiWindow*, FocusBefore> held;
    return held;
}

void remember_focus(const GuiWindow& modal, const GuiAppServices& app)
{
    FocusBefore before;
    before.focus = Fl::focus();
    if (GuiWidget* widget = GuiWidget::get_focused_widget()) {
        before.owner = GuiWidgetHandle(*widget);
    } else {
        // No toolkit widget has the focus, so it may lie on the hidden box of a top window; then
        // that window is the owner.
        for (GuiWindow* window : app.get_top_windows())
            if (window != &modal && before.focus && window->get_hidden_focus_widget() == before.focus)
                before.owner = GuiWidgetHandle(*window);
    }
    // Without a known owner an older entry is dropped too, so that a stale focus is not restored
    // later.
    if (before.owner.get()) focus_before_modal()[&modal] = before;
    else focus_before_modal().erase(&modal);
}

void give_focus_back(const GuiWindow& modal, const Fl_Window* router)
{
    auto found = focus_before_modal().find(&modal);
    if (found == focus_before_modal().end()) return;
    // Copied and erased before any focus moves, since the handlers that run then may show a modal
    // window and change the map.
    const FocusBefore before = found->second;
    focus_before_modal().erase(found);
    // Only when nothing else took it meanwhile; the owner's handle keeps the
    // FLTK widget's pointer safe to use.
    if (Fl::focus() && Fl::focus()->window() != router) return;
    GuiWidget* owner = before.owner.get();
    if (!owner || owner->is_destroyed()) return;
    GuiWindow* window = owner->is_kindof(GuiWindow::class_info()) ? static_cast<GuiWindow*>(owner) : owner->get_window();
    // Focus given to something hidden would swallow the keys, so both the window and the widget
    // must be on screen.
    if (!window || !window->is_shown() || (owner != window && !owner->is_shown())) return;
    // A widget that takes the focus hears it come back.
    if (owner != window && owner->is_focus_receiver()) owner->set_focus();
    else Fl::focus(before.focus);
}

}  // namespace

void GuiWindow::show_router(const bool& modal)
{
    // Has to run before the hidden box takes the focus below, or the box itself would be
    // remembered.
    if (modal) remember_focus(*this, gui_app_services(get_application()));
    // Before the focus: it makes the window, and FLTK takes a window as the
    // modal one only if it is marked so when made (else every other window
    // still took clicks and keys under it).
    if (modal) m_router->set_modal();
    Fl::focus(m_hidden_focus_widget);
    m_router->set_shown_by_toolkit(true);
    m_router->Fl_Double_Window::show();
    set_shown(true);
    for (GuiWidget* child : get_children()) {
        // Children hidden on purpose stay hidden; only those that asked to be visible come up with
        // the window.
        if (child->m_wants_visible) child->show();
    }
    apply_children_constraints(0, 0, get_width(), get_height());
    apply_clipping();
}

void GuiWindow::show()
{
    // Under a modal window a window is modal too.
    if (m_parent_window && m_parent_window->m_modal) {
        // show_modal sets m_never_shown itself, so returning early here skips nothing.
        show_modal();
        return;
    }
    if (m_parent_window) {
        GuiWindow* top = gui_app_services(get_application()).get_top_window();
        if (top && top != this && top->m_modal) {
            show_modal();
            return;
        }
    }
    m_never_shown = false;
    if (!is_shown()) {
        if (m_parent_window) {
            if (m_parent_window->m_router) Fl::first_window(m_parent_window->m_router);
            if (m_transient) m_router->set_non_modal();
        }
        show_router(false);
        // hide() leaves m_modal as it was, so a window that was modal last time is reset here.
        m_modal = false;
        GuiWidget::show();
    } else if (!m_router->visible()) {
        m_router->Fl_Double_Window::show();  // restores a minimised window
    }
}

void GuiWindow::show_modal()
{
    m_never_shown = false;
    // A window that is already open is not turned into a modal one.
    if (is_shown()) return;
    show_router(true);
    m_modal = true;
    GuiWidget::show();
}

// Runs events until on_modal_loop gives an answer or the window is hidden or gone. -1 means no
// answer yet: replies of -1, -1, 3 make the third round return 3, while a window hidden before any
// answer returns -1. The loop does not show the window first, so one that is not shown returns -1
// at once.
int GuiWindow::modal_blocking_loop()
{
    GuiWidgetHandle handle(*this);
    m_modal = true;
    ++m_loop_depth;
    int result = -1;
    // The window's deletion waits for the loop (is_in_modal_loop), so this
    // stays valid even when a handler destroys it.
    while (handle.get() && is_shown()) {
        gui_app_services(get_application()).check_for_events(true);
        // The event handlers may have taken the window away, and on_modal_loop is virtual, so it
        // must not be called then.
        if (!handle.get()) break;
        const int answer = on_modal_loop();
        if (answer != -1) {
            result = answer;
            break;
        }
    }
    --m_loop_depth;
    m_modal = false;
    return result;
}

void GuiWindow::hide()
{
    if (!is_shown()) return;
    // A copy, since handlers run by hiding a subwindow may change the list.
    const CoreVector<GuiWindow*> subwindows = m_subwindows;
    for (GuiWindow* sub : subwindows) sub->hide();
    // Read before hiding: FLTK destroys the native window there, and its id could not be asked for
    // afterwards.
    void* native = m_router->shown() ? reinterpret_cast<void*>(fl_xid(m_router)) : nullptr;
    m_router->Fl_Double_Window::hide();
    GuiPenTablet::window_hidden(native);
    m_router->set_shown_by_toolkit(false);
    GuiWidget::hide();
    set_shown(false);
    if (m_parent_window && m_parent_window->m_router && m_parent_window->m_router->shown())
        m_parent_window->m_router->Fl_Double_Window::show();
    // Last, when this window is already hidden, so that the focus goes to a window that can keep
    // it. Without a remembered focus, as for a non-modal window, this does nothing.
    give_focus_back(*this, m_router);
}

// ---- Geometry -------------------------------------------------------------------------------------------------

void GuiWindow::resize(const int& x, const int& y, const int& w, const int& h)
{
    // Without a router the values are only stored; get_position and get_size then return them.
    if (!m_router) {
        m_position = RUzuzVec2<int>(x, y);
        m_size = RUzuzVec2<int>(w, h);
        return;
    }
    // Smallest and largest size are both set to the new one, so the user can't change it. It comes
    // before the resize, as the old limits would rule out the new size.
    if (!m_resizable) m_router->size_range(w, h, w, h, 0, 0, 0);
    m_router->resize(x, y, w, h);
}

const RUzuzVec2<int>& GuiWindow::get_size() const
{
    // The user or window manager may have resized the window, so the stored size is refreshed on
    // each read. The returned reference is to that member and changes with later calls.
    if (m_router) const_cast<GuiWindow*>(this)->m_size = RUzuzVec2<int>(m_router->w(), m_router->h());
    return m_size;
}

const RUzuzVec2<int>& GuiWindow::get_position() const
{
    if (m_router) const_cast<GuiWindow*>(this)->m_position = RUzuzVec2<int>(m_router->x(), m_router->y());
    return m_position;
}

void GuiWindow::set_resizable(const bool& resizable)
{
    // m_never_shown turns false at the first show, modal show or popup and is not set back here,
    // so the flag must be chosen before that.
    if (!m_never_shown) {
        log_warning("GuiWindow.set_resizable: can't set the flag after the window has been shown\n");
        return;
    }
    m_resizable = resizable;
    m_router->resizable(resizable ? m_router : nullptr);
}

bool GuiWindow::is_resizable() const { return m_router && m_router->resizable() != nullptr; }

void GuiWindow::set_border_drawn(const bool& drawn)
{
    if (is_shown() && drawn != is_border_drawn()) {
        // The native window is opened anew with the other decoration; asking for the state it
        // already has skips this.
        hide();
        m_router->border(drawn ? 1 : 0);
        show();
        return;
    }
    m_router->border(drawn ? 1 : 0);
}

bool GuiWindow::is_border_drawn() const { return m_router && m_router->border() != 0; }

void GuiWindow::maximize()
{
    // The message names the native window, which exists only while FLTK has the window shown.
    if (!m_router || !m_router->shown() || !fl_display) return;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = fl_xid(m_router);
    e.xclient.message_type = net_atom("_NET_WM_STATE");
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;  // add
    e.xclient.data.l[1] = static_cast<long>(net_atom("_NET_WM_STATE_MAXIMIZED_VERT"));
    e.xclient.data.l[2] = static_cast<long>(net_atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
    // Tells the window manager that the request comes from a normal application.
    e.xclient.data.l[3] = 1;
    // Sent to the root window, where the window manager listens. It acts in its own time, so
    // is_maximized may still return false right after this.
    XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(fl_display);
}

bool GuiWindow::is_maximized() const
{
    if (!m_router || !m_router->shown() || !fl_display) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads at most 64 items of 32 bits, which is 64 state atoms.
    if (XGetWindowProperty(fl_display, fl_xid(m_router), net_atom("_NET_WM_STATE"), 0, 64, False, XA_ATOM, &type,
                           &format, &count, &after, &data) != Success || !data)
        return false;
    const Atom vert = net_atom("_NET_WM_STATE_MAXIMIZED_VERT"), horz = net_atom("_NET_WM_STATE_MAXIMIZED_HORZ");
    bool v = false, h = false;
    if (type == XA_ATOM && format == 32) {
        // Xlib returns items of format 32 as an array of longs, the same width as Atom, so the
        // cast also holds where a long has 64 bits.
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) v |= atoms[i] == vert, h |= atoms[i] == horz;
    }
    XFree(data);
    // A window stretched in one direction only does not count as maximised.
    return v && h;
}

void GuiWindow::minimize()
{
    if (m_router && m_router->shown()) m_router->iconize();
}

// While iconised a window keeps its native window but is not visible, which sets it apart from a
// hidden one.
bool GuiWindow::is_minimized() const { return m_router && m_router->shown() && !m_router->visible(); }

void GuiWindow::set_title(const CoreString& title)
{
    m_title = title;
    // FLTK keeps its own copy of the text, so a later change of m_title can't leave it with a dead
    // pointer.
    if (m_router) m_router->copy_label(m_title.get_data());
}

// The area passed in is ignored: a window lays out its children from its own origin and its
// router's current size.
void GuiWindow::apply_constraints(const int&, const int&, const int&, const int&)
{
    if (!m_router) return;
    GuiWidget::apply_constraints(0, 0, m_router->w(), m_router->h());
}

void GuiWindow::apply_clipping()
{
    // Nothing is lost by skipping a hidden window, since show_router calls this again once the
    // window is marked as shown.
    if (!is_shown()) return;
    // The window's widgets are in its own coordinates.
    int* e = m_effective_clip_region;
    e[0] = 0, e[1] = 0, e[2] = get_width(), e[3] = get_height();
    for (GuiWidget* child : get_children()) child->apply_clipping();
}

// ---- State and looks --------------------------------------------------------------------------------------------

bool GuiWindow::is_enabled() const
{
    // A modal window has to stay usable while the rest of the application is disabled.
    if (m_modal) return true;
    return gui_app_services(get_application()).is_enabled() && GuiWidget::is_enabled();
}

// The nearest scheme wins: the window's own, then the one its parent finds in the same way, then
// the application's.
GuiColorScheme& GuiWindow::get_color_scheme() const
{
    if (GuiColorScheme* own = get_own_color_scheme()) return *own;
    if (m_parent_window) return m_parent_window->get_color_scheme();
    return gui_app_services(get_application()).get_color_scheme();
}

void GuiWindow::update_color_scheme(const GuiColorScheme& scheme)
{
    const GuiColorScheme* passed = &scheme;
    if (GuiColorScheme* own = get_own_color_scheme()) {
        own->update(scheme);
        // From here down the window's own scheme, just updated, is passed on in place of the
        // caller's.
        passed = own;
    }
    redraw();
    for (GuiWindow* sub : m_subwindows) sub->update_color_scheme(*passed);
    for (GuiWidget* child : get_children()) {
        if (!child->is_destroyed()) child->update_color_scheme(*passed);
    }
}

void GuiWindow::draw(GuiDc& dc)
{
    const GuiColorScheme::Group group = is_enabled() ? GuiColorScheme::GROUP_NORMAL : GuiColorScheme::GROUP_DISABLED;
    if (m_router) m_router->color(gui_fl_color(get_color(group, GuiColorScheme::ROLE_WINDOW)));
    GuiWidget::draw(dc);
}

void GuiWindow::widget_redraw()
{
    if (is_shown()) m_router->redraw();
}

bool GuiWindow::process_actions()
{
    // While another window is modal, the actions of a shown window are held back.
    if (is_shown() && Fl::modal() && Fl::modal() != m_router) return false;
    return GuiWidget::process_actions();
}

GuiWidget* GuiWindow::add_default_background()
{
    GuiWidget* background = new GuiWindowDefaultBackground(*this, get_width(), get_height());
    // Bound to all four sides, so the background follows the window when its size changes.
    background->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    return background;
}

// ---- Focus and cursor -------------------------------------------------------------------------------------------

void GuiWindow::widget_focus_changed()
{
    // Handed up from parent to parent; a window without a parent ends the chain and does nothing.
    if (m_parent_window) m_parent_window->widget_focus_changed();
}

void GuiWindow::_lose_focus()
{
    if (is_kindof(GuiPopup::class_info())) {
        // FLTK ignores focus changes while a grab is active, and an open popup may hold one. The
        // grab is lifted for the change and then put back.
        Fl_Window* grab = Fl::grab();
        Fl::grab(nullptr);
        Fl::focus(nullptr);
        Fl::focus(m_hidden_focus_widget);
        Fl::grab(grab);
    } else {
        Fl::focus(m_hidden_focus_widget);
    }
    // The remembered focus of the children is dropped before the event goes out, so handlers
    // already see a window without a focused widget.
    m_children_focus.remove_all();
    raise_event(GuiEvents::s_widget_focus_loose);
}

void GuiWindow::_set_mouse_cursor(const Gui::MouseCursorId& cursor)
{
    if (!m_router) return;
    if (cursor == Gui::MOUSE_CURSOR_NONE) {
        // A single transparent pixel, made once for the process.
        static const std::unique_ptr<Fl_RGB_Image> none = std::make_unique<Fl_RGB_Image>(s_none_cursor_png_data, 1, 1, 4);
        s_none_cursor = none.get();
        m_router->cursor(s_none_cursor, 0, 0);
        return;
    }
    // Every other id is passed on by its number, so those values must match FLTK's Fl_Cursor.
    m_router->cursor(static_cast<Fl_Cursor>(cursor));
}

// ---- Popups -----------------------------------------------------------------------------------------------------

void GuiWindow::popup(GuiWidget& content, const bool& delete_content)
{
    m_never_shown = false;
    GuiPopup* popup = new GuiPopup(*this, content, delete_content);
    popup->show_at_mouse();
    // The root stays the first popup of a chain while the current one moves on: with A open and B
    // opened from it, the root is A and the current popup is B.
    if (!GuiWindowRouter::s_root_popup) GuiWindowRouter::s_root_popup = popup;
    GuiWindowRouter::s_current_popup = popup;
}
