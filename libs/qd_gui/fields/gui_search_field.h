#pragma once
// The search box above views and browsers: at rest a magnifier and a grey
// message; a click opens a text field in which the user types a filter.
// The owner filters on "EVT_ID_SEARCH_FIELD_KEY_PRESSED", runs the search
// on "EVT_ID_SEARCH_FIELD_SELECT" and answers with set_result_count, shown
// at the field's right end; "EVT_ID_SEARCH_FIELD_ENTER" and
// "EVT_ID_SEARCH_FIELD_LEAVE" tell that the search was opened and ended.
// A cross at the left end ends the search; a refresh picture at the right
// end, shown while the result is outdated, runs it again.
//
// GUI thread only.

#include "qd_base/core_string.h"
#include "qd_gui/fields/gui_line_edit.h"

// The search field's text field: a line edit with a result counter.
class GuiLineEditSearch : public GuiLineEdit {
public:
    using GuiLineEdit::GuiLineEdit;
    CORE_DECLARE_CLASS(GuiLineEditSearch, GuiLineEdit)

    void draw(GuiDc& dc) override;
    // Keeps the right icon square free while outdated.
    void resize(const int& x, const int& y, const int& w, const int& h) override;

    void set_outdated(const bool& outdated) { m_outdated = outdated; }
    const bool& is_outdated() const { return m_outdated; }
    const CoreString& get_result_text() const { return m_result_text; }
    const bool& is_show_result_count() const { return m_show_result_count; }
    // Shown and clear of the query's text.
    bool is_result_count_drawn() const;
    // What the count shows beside the query: the whole text where it fits,
    // else the number alone, else nothing; its width.
    CoreString get_drawn_result_text(int& width) const;

protected:
    ~GuiLineEditSearch() override;

private:
    friend class GuiSearchField;
    bool m_show_result_count = false;
    int m_result_text_width = 0;
    bool m_outdated = false;
    CoreString m_result_text;
};

class GuiSearchField : public GuiWidget {
public:
    static constexpr const char* s_event_enter = "EVT_ID_SEARCH_FIELD_ENTER";
    static constexpr const char* s_event_key_pressed = "EVT_ID_SEARCH_FIELD_KEY_PRESSED";
    static constexpr const char* s_event_select = "EVT_ID_SEARCH_FIELD_SELECT";
    static constexpr const char* s_event_leave = "EVT_ID_SEARCH_FIELD_LEAVE";

    // 18 pixels high.
    GuiSearchField(GuiWidget& parent, const int& x, const int& y, const int& w);
    GuiSearchField(const GuiSearchField&) = delete;
    GuiSearchField& operator=(const GuiSearchField&) = delete;
    CORE_DECLARE_CLASS(GuiSearchField, GuiWidget)

    virtual void clear(const bool& notify);

    void show() override;
    void set_focus() override;
    void redraw() override;
    // Over the edit only.
    void set_tooltip(const CoreString& tooltip) override;
    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;
    void set_parent(GuiWidget* parent) override { GuiWidget::set_parent(parent); }
    void enable() override { GuiWidget::enable(); }
    void disable() override { GuiWidget::disable(); }

    const CoreString& get_selection() const { return m_selection; }
    void set_selection(const CoreString& selection);
    void set_message(const CoreString& message) { m_message = message; }
    const CoreString& get_message() const { return m_message; }
    void set_result_count(const int& count);
    void set_show_result_count(const bool& show) { m_edit->m_show_result_count = show; }
    void set_outdated(bool outdated);
    bool is_outdated() const { return m_edit->is_outdated(); }
    void enable_highlighted_frame(const bool& enable) { m_highlighted_frame = enable; }
    GuiLineEditSearch& get_edit() const { return *m_edit; }

protected:
    ~GuiSearchField() override;

private:
    void validate(GuiLineEditSearch& edit, const CoreString& event, void* data);
    void on_keypressed(GuiLineEditSearch& edit, const CoreString& event, void* data);
    void on_edit_focus_out(GuiLineEditSearch& edit, const CoreString& event, void* data);
    void on_escape_pressed(GuiLineEditSearch& edit, const CoreString& event, void* data);
    void measure_result_text();
    bool is_result_shown() const { return !m_selection.is_empty() && m_edit->m_show_result_count; }
    void open_edit();

    GuiLineEditSearch* m_edit = nullptr;  // a child: destroyed with the field
    CoreString m_selection;
    CoreString m_message;
    bool m_hovering_clear = false;
    bool m_hovering_refresh = false;
    bool m_mouse_inside = false;
    bool m_highlighted_frame = true;
    bool m_ending = false;  // on_edit_focus_out is clearing
};
