#pragma once
// The window that adds or edits one favourite folder of the file browser:
// a label and a path, each with a preview of its framework variables
// expanded (hidden when the expansion changes nothing). "Ok" stays disabled
// while the expanded path is empty; it stores "path" or "path|label"
// through the application object's favourites and rebuilds the browser's
// places. The window destroys itself when hidden. GUI thread only.

#include "qd_base/core_string.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/fields/gui_line_edit.h"

class GuiFileBrowserWidget;
class GuiPushButton;

// A line edit that shows a hint text while it is empty.
class GuiAliasEdit : public GuiLineEdit {
public:
    using GuiLineEdit::GuiLineEdit;
    void draw(GuiDc& dc) override;
    void set_alias(const CoreString& alias) { m_alias = alias; }
    const CoreString& get_alias() const { return m_alias; }

private:
    CoreString m_alias;
};

class GuiFavoriteWindow : public GuiWindow {
public:
    // An index with its top bit set (such as -1 as unsigned) adds a
    // favourite; any other edits favourite number index.
    GuiFavoriteWindow(GuiWindow& parent, GuiFileBrowserWidget& widget, const int& x, const int& y,
                      const CoreString& path, const CoreString& label, const unsigned& index);

    // Escape closes the window.
    int process_event(const CoreString& event) override;
    // Hides, then destroys the window.
    void hide() override;
    void show_modal() override;

    const bool& is_adding() const { return m_adding; }
    const unsigned& get_favorite_index() const { return m_index; }
    GuiAliasEdit& get_label_field() const { return *m_label_field; }
    GuiLineEdit& get_path_field() const { return *m_path_field; }
    GuiLineEdit& get_label_preview() const { return *m_label_preview; }
    GuiLineEdit& get_path_preview() const { return *m_path_preview; }
    GuiPushButton& get_ok_button() const { return *m_ok_button; }
    GuiPushButton& get_cancel_button() const { return *m_cancel_button; }

    void update_previews();
    // Stores the favourite, closes the window and rebuilds the places.
    void apply();

private:
    void on_field_key(GuiLineEdit&, const CoreString&, void*);
    void on_ok(GuiPushButton&, const CoreString&, void*);
    void on_cancel(GuiPushButton&, const CoreString&, void*);

    GuiFileBrowserWidget* m_widget;
    CoreString m_old_path;
    CoreString m_old_label;
    GuiPushButton* m_ok_button = nullptr;
    GuiPushButton* m_cancel_button = nullptr;
    GuiAliasEdit* m_label_field = nullptr;
    GuiLineEdit* m_path_field = nullptr;
    GuiLineEdit* m_label_preview = nullptr;
    GuiLineEdit* m_path_preview = nullptr;
    bool m_adding = false;
    unsigned m_index = 0;
};
