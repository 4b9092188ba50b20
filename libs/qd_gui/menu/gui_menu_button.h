#pragma once
// A check button that opens a menu when it is released and looks pressed
// while the menu is up; a middle-button release repeats the menu's last
// chosen action instead, when there is one. Buttons made through a
// GuiMenuButtonGroup form a menu bar: while one of their menus is open,
// moving the pointer onto another button of the bar closes that menu and
// opens the other button's. GUI thread only.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/menu/gui_menu.h"

class GuiMenuButtonGroup;

class GuiMenuButton : public GuiCheckButton {
public:
    // In the group's parent widget at (0, 0), 1 by 1 (its owner lays it out).
    GuiMenuButton(GuiMenuButtonGroup& group, const CoreString& label);
    // A lone button.
    GuiMenuButton(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h, const CoreString& label);
    CORE_DECLARE_CLASS(GuiMenuButton, GuiCheckButton)

    int process_event(const CoreString& event) override;

    // The attached menu, else the own one, made on first use (owned by the
    // group's parent widget, or the button's parent for a lone button).
    GuiMenu* get_menu();
    // A menu made elsewhere, used instead of the own one; not owned.
    void set_menu(GuiMenu* menu);
    // Forgets the attached menu and destroys the own one.
    void release_menu();
    void set_menu_anchor(const GuiMenu::Anchor& anchor) { m_anchor = anchor; }
    const GuiMenu::Anchor& get_menu_anchor() const { return m_anchor; }
    GuiMenuButtonGroup* get_button_group() const { return m_group; }
    // As if the button had been released (the last event's mouse button decides).
    void push();
    // Unchecks the button.
    void on_menu_hide(EventObject& sender, const CoreString& name, void* data);

protected:
    ~GuiMenuButton() override;

private:
    friend class GuiMenuButtonGroup;
    GuiMenuButtonGroup* m_group = nullptr;
    // Read null once the menu went (destroyed elsewhere, or with its owner).
    GuiWidgetHandle m_own_menu;
    GuiWidgetHandle m_attached_menu;
    GuiMenu::Anchor m_anchor = GuiMenu::MENU_ANCHOR_BOTTOM;
};

class GuiMenuButtonGroup {
public:
    explicit GuiMenuButtonGroup(GuiWidget& parent);
    GuiMenuButtonGroup(const GuiMenuButtonGroup&) = delete;
    GuiMenuButtonGroup& operator=(const GuiMenuButtonGroup&) = delete;
    // Each button lets its menus go, then is destroyed.
    ~GuiMenuButtonGroup();

    // A button that takes no focus, appended.
    GuiMenuButton* add_button(const CoreString& label);
    // The first button of that label, or null.
    GuiMenuButton* get_button(const CoreString& label) const;
    const CoreVector<GuiMenuButton*>& get_buttons() const { return m_buttons; }
    GuiWidget& get_parent() const { return *m_parent; }

private:
    friend class GuiMenuButton;
    void forget(GuiMenuButton* button);

    CoreVector<GuiMenuButton*> m_buttons;
    GuiWidget* m_parent;
};
