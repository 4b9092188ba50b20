/*
 * Opens a menu from a check button on mouse release and keeps the button checked until the menu
 * closes. The release handler gets its menu from get_menu(), which makes one when none is live,
 * and blocks in popup() meanwhile. Menus are held through widget handles, since an action run from
 * the menu may destroy the menu or the button. A group and its buttons point at each other, so
 * whichever goes first clears the other's link.
 */
#include "qd_gui/menu/gui_menu_button.h"

#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_events.h"

CORE_IMPLEMENT_CLASS(GuiMenuButton, GuiCheckButton)

namespace {
const bool s_classes_made = (GuiMenuButton::class_info(), true);
}

GuiMenuButton::GuiMenuButton(GuiMenuButtonGroup& group, const CoreString& label)
    : GuiCheckButton(group.get_parent(), 0, 0, 1, 1, label), m_group(&group)
{}

GuiMenuButton::GuiMenuButton(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h,
                             const CoreString& label)
    : GuiCheckButton(parent, x, y, w, h, label)
{}

GuiMenuButton::~GuiMenuButton()
{
    release_menu();
    if (m_group) m_group->forget(this);
}

GuiMenu* GuiMenuButton::get_menu()
{
    // An attached menu wins over the own one; a handle whose menu was destroyed reads null, so the
    // lookup falls through to the next choice.
    if (GuiWidget* attached = m_attached_menu.get()) return static_cast<GuiMenu*>(attached);
    if (GuiWidget* own = m_own_menu.get()) return static_cast<GuiMenu*>(own);
    GuiWidget* owner = m_group ? &m_group->get_parent() : get_parent();
    if (!owner) owner = this;
    GuiMenu* menu = new GuiMenu(owner);  // a widget of the owner's tree
    connect(*menu, GuiMenuEvents::s_menu_hide, &GuiMenuButton::on_menu_hide, nullptr);
    m_own_menu = GuiWidgetHandle(*menu);
    return menu;
}

void GuiMenuButton::set_menu(GuiMenu* menu)
{
    // The own menu is kept, so passing null brings it back in get_menu().
    m_attached_menu = menu ? GuiWidgetHandle(*menu) : GuiWidgetHandle();
    if (menu) connect(*menu, GuiMenuEvents::s_menu_hide, &GuiMenuButton::on_menu_hide, nullptr);
}

void GuiMenuButton::release_menu()
{
    m_attached_menu = GuiWidgetHandle();
    if (GuiWidget* own = m_own_menu.get()) own->destroy();
    m_own_menu = GuiWidgetHandle();
}

void GuiMenuButton::push()
{
    static const CoreString mouse_up(GuiEvents::s_mouse_up);
    process_event(mouse_up);
}

void GuiMenuButton::on_menu_hide(EventObject&, const CoreString&, void*) { set_value(false); }

int GuiMenuButton::process_event(const CoreString& event)
{
    if (!(event == GuiEvents::s_mouse_up)) return GuiCheckButton::process_event(event);
    GuiMenu* menu = get_menu();
    if (Gui::get_event_mouse_button() == Gui::MOUSE_BUTTON_ID_MIDDLE && menu->get_last_triggered_action()) {
        // The action may destroy this button, so the handle is taken before the call and checked
        // before touching the button again.
        GuiWidgetHandle self(*this);
        menu->repeat_last_action();
        if (self.get()) set_value(false);
        return 1;
    }
    set_value(true);
    if (m_group) menu->set_menu_bar_buttons(m_group->get_buttons());
    // popup() returns only after the menu closed, by which time either widget may be gone.
    GuiWidgetHandle self(*this), menu_handle(*menu);
    menu->popup(*this, m_anchor, 0, 0);
    // The bar's buttons are only read while the menu is up.
    if (menu_handle.get()) menu->set_menu_bar_buttons(CoreVector<GuiMenuButton*>());
    // Also when a refill of the menu dropped the hide connection.
    if (self.get()) set_value(false);
    return 1;
}

// ---- Menu bars -------------------------------------------------------------------------------

GuiMenuButtonGroup::GuiMenuButtonGroup(GuiWidget& parent) : m_parent(&parent) {}

GuiMenuButtonGroup::~GuiMenuButtonGroup()
{
    // Loops over a copy with m_buttons already empty. Clearing m_group first keeps a button's
    // destructor, which may run later, from calling forget() on a group that no longer exists.
    const CoreVector<GuiMenuButton*> buttons = m_buttons;
    m_buttons.remove_all();
    for (GuiMenuButton* button : buttons) {
        button->m_group = nullptr;
        button->release_menu();
        button->destroy();
    }
}

GuiMenuButton* GuiMenuButtonGroup::add_button(const CoreString& label)
{
    GuiMenuButton* button = new GuiMenuButton(*this, label);  // a widget of the parent's tree
    button->set_focus_receiver(false);
    m_buttons.add(button);
    return button;
}

GuiMenuButton* GuiMenuButtonGroup::get_button(const CoreString& label) const
{
    for (GuiMenuButton* button : m_buttons) {
        if (button->get_label() == label) return button;
    }
    return nullptr;
}

void GuiMenuButtonGroup::forget(GuiMenuButton* button) { m_buttons.remove_item(button); }
