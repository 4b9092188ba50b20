/*
 * Runs a popup window from opening to destruction. Showing parents the content to the popup, sizes
 * the window from it, places it near the pointer and, if the owner is itself a popup, adds this
 * one to the owner's children. Hiding takes down the children first and ends in destroy(). The
 * destructor repeats the detaching for a popup that was never hidden and updates the router's
 * popup pointers.
 */
#include "qd_gui/core/gui_popup.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include "qd_gui/core/gui_window_router.h"

CORE_IMPLEMENT_CLASS(GuiPopup, GuiWindow)

namespace {
const bool s_classes_made = (GuiPopup::class_info(), true);
}

GuiPopup::GuiPopup(GuiWindow& owner, GuiWidget& content, const bool& delete_content)
    : GuiWindow(owner.get_application(), 1, 1, 1, 1, CoreString()), m_delete_content(delete_content),
      m_content(&content), m_owner(&owner), m_content_handle(content), m_owner_handle(owner)
{
}

GuiPopup::~GuiPopup()
{
    // Children first; then the chain and the owner forget this popup.
    hide_children();
    // Losing the root clears both pointers. Losing only the current popup makes its owner popup
    // current, or the root when the owner is gone or is a plain window.
    if (GuiWindowRouter::s_root_popup == this) {
        GuiWindowRouter::s_root_popup = nullptr;
        GuiWindowRouter::s_current_popup = nullptr;
    } else if (GuiWindowRouter::s_current_popup == this) {
        GuiPopup* owner = static_cast<GuiPopup*>(get_owner());
        GuiWindowRouter::s_current_popup = owner && owner->is_kindof(GuiPopup::class_info()) ? owner
                                                                                              : GuiWindowRouter::s_root_popup;
    }
    if (GuiWindow* owner = get_owner(); owner && owner->is_kindof(GuiPopup::class_info())) {
        CoreVector<GuiWindow*>& siblings = static_cast<GuiPopup*>(owner)->m_child_popups;
        const unsigned int index = siblings.find(this);
        if (index != CoreVector<GuiWindow*>::npos) siblings.remove(index);
    }
    // Content still held (the popup went without hiding) is let go.
    if (GuiWidget* content = m_content_handle.get(); content && content->get_parent() == this) {
        content->set_parent(nullptr);
        if (m_delete_content) content->destroy();
    }
}

// The handle only tells whether the owner still exists; the raw pointer supplies the GuiWindow
// type.
GuiWindow* GuiPopup::get_owner() const { return m_owner_handle.get() ? m_owner : nullptr; }

void GuiPopup::place(const int& mx, const int& my, const int& w, const int& h, const int& ax, const int& ay,
                     const int& aw, const int& ah, int& x, int& y)
{
    // With mx 1900, w 200 and a work area from 0 to 1920, x starts at 1904, would end at 2104 and
    // is pulled back to 1720.
    x = mx + 4;
    if (x < ax) x = ax;
    else if (x + w > ax + aw) x = ax + aw - w;
    y = my + 4;
    if (y < ay) y = ay;
    else if (y + h > ay + ah) y = ay + ah - h;
}

void GuiPopup::show_at_mouse()
{
    GuiWidget& content = *m_content;
    content.set_parent(this);
    const int w = content.get_x() + content.get_width();
    const int h = content.get_y() + content.get_height();
    int mx, my;
    Gui::get_mouse_screen_position(mx, my);
    int ax, ay, aw, ah;
    Fl::screen_work_area(ax, ay, aw, ah, mx, my);
    int x, y;
    place(mx, my, w, h, ax, ay, aw, ah, x, y);
    resize(x, y, w, h);

    GuiWindow* owner = get_owner();
    if (GuiPopup* parent = owner && owner->is_kindof(GuiPopup::class_info()) ? static_cast<GuiPopup*>(owner) : nullptr)
        parent->m_child_popups.add(this);

    m_never_shown = false;
    // FLTK keeps a non-modal window above the one that is first in its list when it is shown, so
    // the owner is moved there beforehand.
    if (owner && owner->get_pointer() && owner->get_pointer()->shown()) Fl::first_window(owner->get_pointer());
    Fl_Window* fl = get_pointer();
    fl->border(0);
    fl->set_non_modal();
    m_router->set_shown_by_toolkit(true);
    fl->Fl_Window::show();
    set_shown(true);
    Fl_Window* grab = Fl::grab();
    Fl::grab(fl);
    Fl::grab(grab);
    for (GuiWidget* child : get_children()) {
        if (child->m_wants_visible) child->show();
    }
    apply_children_constraints(0, 0, w, h);
    apply_clipping();
}

void GuiPopup::hide_children()
{
    // A destroyed child looks itself up in this list to leave it, so the loop runs over a copy.
    const CoreVector<GuiWindow*> children = m_child_popups;
    m_child_popups.remove_all();
    for (GuiWindow* child : children) child->hide();
}

void GuiPopup::hide()
{
    if (!is_shown()) return;
    hide_children();
    if (GuiWidget* content = m_content_handle.get()) {
        // Detaching makes the destructor's parent check fail, so the content is not destroyed
        // twice.
        content->set_parent(nullptr);
        content->hide();
        if (m_delete_content) content->destroy();
    }
    GuiWindow::hide();
    destroy();
}
