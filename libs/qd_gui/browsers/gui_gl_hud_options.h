#pragma once
// The "Overlay Options" window of a GL view: a "Show HUD" switch for the
// overlay and one checkbox per heads-up-display item. Edits apply to the
// widget at once (live preview); Cancel puts back what was there when the
// window opened, Ok keeps the edits and writes preference-backed items to
// the application's preferences.

#include "qd_base/core_array.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_window.h"

class GuiCheckButton;
class GuiCheckbox;
class GuiGlWidget;
class GuiPushButton;

class GuiGlHudOptions : public GuiWindow {
public:
    GuiGlHudOptions(GuiWindow& parent, GuiGlWidget& widget);
    CORE_DECLARE_CLASS(GuiGlHudOptions, GuiWindow)

    // Reads the widget's values afresh, then shows modally.
    void show_modal() override;
    // Another control that mirrors the overlay flag (not owned).
    void set_buddy(GuiCheckButton* buddy) { m_buddy = buddy; }

    GuiCheckbox* get_show_hud_checkbox() const { return m_show_hud; }
    const CoreArray<GuiCheckbox*>& get_item_checkboxes() const { return m_items; }
    GuiPushButton* get_ok_button() const { return m_ok; }
    GuiPushButton* get_cancel_button() const { return m_cancel; }

protected:
    ~GuiGlHudOptions() override = default;

private:
    void on_check(GuiCheckbox& checkbox, const CoreString& event, void* data);
    void on_show_hud(GuiCheckbox& checkbox, const CoreString& event, void* data);
    void on_ok(GuiPushButton& button, const CoreString& event, void* data);
    void on_cancel(GuiPushButton& button, const CoreString& event, void* data);

    GuiGlWidget& m_widget;
    CoreVector<bool> m_values;
    CoreVector<bool> m_saved_values;
    bool m_saved_overlay = false;
    CoreArray<GuiCheckbox*> m_items;
    GuiCheckbox* m_show_hud = nullptr;
    GuiCheckButton* m_buddy = nullptr;
    GuiPushButton* m_ok = nullptr;
    GuiPushButton* m_cancel = nullptr;
    unsigned m_count = 0;
};
