#pragma once
// The window in which the comment of one item is edited; at most one per
// item in the process (get_window). OK commits the text through the host's
// comment command; while the text is unedited the window follows changes of
// the comment made elsewhere, and when both changed OK asks before it
// overwrites. Destroying or removing the item closes the window.

#include "qd_base/core_string.h"
#include "qd_gui/core/gui_window.h"

class GuiFrame;
class GuiPushButton;
class GuiTextEdit;
class OfItem;
class OfObjectFactory;

class AEWidgetCommentWindow : public GuiWindow {
public:
    AEWidgetCommentWindow(GuiWindow& parent, OfItem* item, int x, int y, int w, int h, const CoreString& title);
    CORE_DECLARE_CLASS(AEWidgetCommentWindow, GuiWindow)

    void show() override;
    void hide() override;
    int process_event(const CoreString& event) override;

    // The open window of the item, or null.
    static AEWidgetCommentWindow* get_window(const OfItem& item);
    // Brings the window to the front, text as it is.
    void raise_window();

    OfItem* get_item() const { return m_item; }
    GuiTextEdit& get_text_edit() const { return *m_text_edit; }
    GuiPushButton& get_ok_button() const { return *m_ok_button; }
    GuiPushButton& get_cancel_button() const { return *m_cancel_button; }
    GuiPushButton& get_select_button() const { return *m_select_button; }

protected:
    ~AEWidgetCommentWindow() override;

private:
    void refresh_title();
    void close();
    void unregister();
    void on_click(GuiPushButton& button, const CoreString& event, void* data);
    void on_object_events(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_context_events(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_comment_change(OfItem& item, const CoreString& event, void* data);

    GuiFrame* m_frame = nullptr;
    GuiPushButton* m_select_button = nullptr;
    GuiPushButton* m_cancel_button = nullptr;
    GuiPushButton* m_ok_button = nullptr;
    GuiTextEdit* m_text_edit = nullptr;
    OfItem* m_item = nullptr;
    bool m_destroy_on_hide = true;
    // The comment the text was last taken from, to tell the user's edits
    // from changes made elsewhere.
    CoreString m_base_comment;
};
