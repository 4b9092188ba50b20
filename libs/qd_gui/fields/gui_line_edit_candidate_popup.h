#pragma once

// The window below a line edit that offers its candidate values in a list.
// While open it captures the events and runs its own modal loop; moving
// the mouse over the list leaves the field's text alone, a selection made
// in the list sets it, an enter key or the list's validation commits it.
// It closes on a click outside, an enter key, escape, the list's
// validation and its own focus-in (but for the one it gets when a selection
// takes the focus from the field). Created by the field on first use and
// destroyed with it. GUI thread only.

#include <climits>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_window.h"

class GuiLineEdit;
class GuiListView;

class GuiLineEditCandidatePopup : public GuiWindow {
public:
    explicit GuiLineEditCandidatePopup(GuiApp& app);
    CORE_DECLARE_CLASS(GuiLineEditCandidatePopup, GuiWindow)

    void hide() override;
    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;

    GuiListView& get_list() const { return *m_list; }
    GuiLineEdit* get_owner() const { return m_owner; }
    unsigned get_candidate_count() const { return m_values.get_count(); }

private:
    friend class GuiLineEdit;
    ~GuiLineEditCandidatePopup() override;
    void clear_candidates();
    void add_candidate(const CoreString& value, void* data);
    // Fills the list and puts the popup below the field.
    void refill_and_place();
    // Connects the list, captures the events and runs the modal loop.
    void open(GuiLineEdit& owner);
    void on_list_select(GuiWidget& sender, const CoreString& event, void* data);
    void on_list_validate(GuiWidget& sender, const CoreString& event, void* data);
    void close_for_field();
    void take_focus_from(GuiLineEdit& field);

    GuiLineEdit* m_owner = nullptr;
    CoreVector<CoreString> m_values;
    CoreVector<void*> m_data;
    GuiListView* m_list = nullptr;  // a child
    bool m_closing = false;
    bool m_hovering = false;
    bool m_moving_focus = false;
    int m_mouse_x = INT_MIN, m_mouse_y = INT_MIN;  // where the last move was taken  // the field's focus goes: the focus this popup gets then is no close
};
