#pragma once
// A popup window: the borderless window that carries a popped-up widget
// next to the pointer. Popups opened from a popup form a chain; hiding one
// hides every popup opened from it, detaches its content (deleting it when
// asked) and destroys the popup. A hidden popup is never shown again.

#include "qd_gui/core/gui_window.h"

class GuiPopup : public GuiWindow {
public:
    GuiPopup(GuiWindow& owner, GuiWidget& content, const bool& delete_content);
    CORE_DECLARE_CLASS(GuiPopup, GuiWindow)

    void hide() override;
    // Hides every child popup and empties the list.
    void hide_children();
    // The window the popup was opened from, null once it went away.
    GuiWindow* get_owner() const;
    // Opened from this window (also while the window is being deleted).
    bool is_owned_by(const GuiWindow* window) const { return m_owner == window; }
    GuiWidget* get_content() const { return m_content_handle.get(); }
    const CoreVector<GuiWindow*>& get_child_popups() const { return m_child_popups; }
    void set_result(const int& result) { m_result = result; }

    // The popup's position for a size, next to the pointer (mx, my) inside
    // the work area (ax, ay, aw, ah).
    static void place(const int& mx, const int& my, const int& w, const int& h, const int& ax, const int& ay,
                      const int& aw, const int& ah, int& x, int& y);

protected:
    ~GuiPopup() override;
    int on_modal_loop() override { return m_result; }

private:
    friend class GuiWindow;
    // Sizes the popup to its content, places it at the pointer and shows it.
    void show_at_mouse();

    int m_result = -1;
    bool m_delete_content;
    GuiWidget* m_content;
    GuiWindow* m_owner;
    CoreVector<GuiWindow*> m_child_popups;
    GuiWidgetHandle m_content_handle;
    GuiWidgetHandle m_owner_handle;
};
