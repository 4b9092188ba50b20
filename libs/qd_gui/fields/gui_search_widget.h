#pragma once
// The find, replace and rename bar: the search text, the replacement text,
// "Case Sensitive" and the buttons "Find" or "Apply", "Replace",
// "Replace All" and "Highlight" on a filled background. It searches
// nothing: its owner answers the events it raises ("EVT_ID_SEARCH_...") by
// reading the texts and the case flag. The mode picks the layout: search
// only, rename (the texts applied at once with "Apply"), search and
// replace. The edits stretch with the bar and the buttons keep their
// distance to its right edge. GUI thread only.

#include "qd_gui/core/gui_widget.h"

class GuiCheckButton;
class GuiLabel;
class GuiLineEdit;
class GuiPushButton;

// A panel filled with the window colour, the parent of the bar's controls.
class GuiRenameBackground : public GuiWidget {
public:
    GuiRenameBackground(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
        : GuiWidget(parent, x, y, w, h)
    {
    }
    void draw(GuiDc& dc) override;

protected:
    ~GuiRenameBackground() override = default;
};

class GuiSearchWidget : public GuiWidget {
public:
    enum Mode : int { MODE_SEARCH = 0, MODE_RENAME = 1, MODE_SEARCH_REPLACE = 2 };

    GuiSearchWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h, const int& top);

    // Another value changes nothing but the stored mode.
    void set_mode(const Mode& mode);
    const Mode& get_mode() const { return m_mode; }
    void set_show_highlight_button(const bool& show);
    const bool& get_show_highlight_button() const { return m_show_highlight; }

    // No edit event comes out of these.
    void set_source_text(const CoreString& text);
    void set_replace_text(const CoreString& text);
    const CoreString& get_source_text() const;
    const CoreString& get_replace_text() const;
    void set_is_case_sensitive(const bool& value);
    bool get_is_case_sensitive() const;
    void reset();
    void set_focus_on_search_field();

protected:
    ~GuiSearchWidget() override;

private:
    friend class GuiSearchWidgetTestAccess;

    void refresh_layout();
    static void set_text_quietly(GuiLineEdit& edit, const CoreString& text);

    void on_search_source_line_edit(GuiLineEdit& edit, const CoreString& event, void* data);
    void on_search_source_line_validate(GuiLineEdit& edit, const CoreString& event, void* data);
    void on_search_replace_line_edit(GuiLineEdit& edit, const CoreString& event, void* data);
    void on_case_sensitive_button(GuiCheckButton& button, const CoreString& event, void* data);
    void on_apply_rename_button(GuiPushButton& button, const CoreString& event, void* data);
    void on_highlight_word_button(GuiPushButton& button, const CoreString& event, void* data);
    void on_replace_button(GuiPushButton& button, const CoreString& event, void* data);
    void on_replace_all_button(GuiPushButton& button, const CoreString& event, void* data);

    // Children of the widget tree, which owns and deletes them.
    GuiRenameBackground* m_background = nullptr;
    GuiLineEdit* m_source_edit = nullptr;
    GuiLabel* m_source_label = nullptr;
    GuiLineEdit* m_replace_edit = nullptr;
    GuiLabel* m_replace_label = nullptr;
    GuiCheckButton* m_case_button = nullptr;
    GuiPushButton* m_main_button = nullptr;
    GuiPushButton* m_replace_button = nullptr;
    GuiPushButton* m_replace_all_button = nullptr;
    bool m_show_highlight = false;
    GuiPushButton* m_highlight_button = nullptr;
    Mode m_mode = MODE_RENAME;
};
