#pragma once
// The small modal window that renames one scene item: a name field holding
// the item's name and "Ok" and "Cancel". The rename is the application's
// built-in rename command (undoable). Enter in the field renames and
// destroys the window; "Ok" renames and hides it; "Cancel" and Escape hide
// it. A window whose item leaves the scene closes itself. GUI thread only.

#include "qd_gui/core/gui_window.h"

class EventObject;
class GuiLineEdit;
class GuiPushButton;
class OfItem;

class GuiItemRenameWindow : public GuiWindow {
public:
    GuiItemRenameWindow(GuiApp& app, const int& x, const int& y, OfItem& item);
    CORE_DECLARE_CLASS(GuiItemRenameWindow, GuiWindow)

    // Shows modally (returning at once), the whole name selected.
    void show_modal() override;
    GuiLineEdit& get_name_edit() const { return *m_name_edit; }
    GuiPushButton& get_ok_button() const { return *m_ok_button; }
    GuiPushButton& get_cancel_button() const { return *m_cancel_button; }

protected:
    ~GuiItemRenameWindow() override = default;

private:
    void on_rename(GuiLineEdit& edit, const CoreString& event, void* data);
    void on_ok(GuiPushButton& button, const CoreString& event, void* data);
    void on_cancel(GuiPushButton& button, const CoreString& event, void* data);
    void on_keypressed(GuiWindow& window, const CoreString& event, void* data);
    // The command when the text is another name.
    void rename_if_changed();
    // The item goes (alone, with a context holding it, or with everything).
    void on_item_removed(EventObject& factory, const CoreString& event, void* data);

    OfItem* m_item;  // not owned; null once it left the scene
    GuiPushButton* m_ok_button = nullptr;  // children
    GuiPushButton* m_cancel_button = nullptr;
    GuiLineEdit* m_name_edit = nullptr;
};
