#pragma once
// A script of several lines shown in one line: a label left of the field,
// a small button at its left edge ("..." or a custom icon) and a line edit.
// By default the line previews the first four lines and cannot be typed
// into; a derived field opens its editor from pressed_button(). Made
// editable, the script is shown and edited as a one-liner whose line
// breaks ("\n" or "\r\n") are ";".
//
// Events raised on the field: "EVT_ID_SCRIPT_FIELD_SCRIPT_VALIDATE" on
// every change or validation of an editable field, and the edit's menu
// events as "EVT_ID_SCRIPT_FIELD_SCRIPT_MENU_SHOW" and
// "EVT_ID_SCRIPT_FIELD_SCRIPT_MENU_ITEM_SELECTED" with its data.
// GUI thread only.

#include "qd_base/core_string.h"
#include "qd_events/event_object.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_gui/fields/gui_labelled_edit.h"

class GuiImage;
class GuiLabel;
class GuiLineEdit;

class GuiScriptField : public GuiLabelledEdit {
public:
    static constexpr const char* s_event_script_validate = "EVT_ID_SCRIPT_FIELD_SCRIPT_VALIDATE";
    static constexpr const char* s_event_script_menu_show = "EVT_ID_SCRIPT_FIELD_SCRIPT_MENU_SHOW";
    static constexpr const char* s_event_script_menu_item_selected = "EVT_ID_SCRIPT_FIELD_SCRIPT_MENU_ITEM_SELECTED";

    GuiScriptField(GuiWidget& parent, const int& x, const int& y, const int& w, const CoreString& label);
    CORE_DECLARE_CLASS(GuiScriptField, GuiWidget)

    void set_tooltip(const CoreString& tooltip) override;
    void enable() override;
    void draw(GuiDc& dc) override;

    // ---- Operations added, in slot order ------------------------------------------------
    // The second argument is not used.
    virtual void set_read_only(const bool& read_only, const bool& second);
    virtual void set_field_editable(const bool& editable);
    virtual bool is_field_editable() const { return m_field_editable; }
    virtual void deselect_text();
    virtual void on_field_changed(GuiLineEdit& edit, CoreString& event, void* data);
    virtual void on_field_validate(GuiLineEdit& edit, CoreString& event, void* data);
    virtual void on_value_changed();
    // The button was clicked; nothing here.
    virtual void pressed_button() {}

    void set_script(const CoreString& script);
    CoreString get_script() const;
    void set_custom_icon(const GuiImage* icon) { m_custom_icon = icon; }
    const GuiImage* get_custom_icon() const { return m_custom_icon; }
    GuiLineEdit& get_line_edit() const { return *m_edit; }

protected:
    ~GuiScriptField() override = default;
    // Takes the edit's text as the script of an editable field.
    void update_script_from_line_edit();
    bool is_button_pressed() const { return m_pressed; }
    bool is_button_hovered() const { return m_hovered; }

private:
    bool is_button_active() const override;
    void press_button() override { pressed_button(); }
    void on_edit_changed(GuiLineEdit& edit, const CoreString& event, void* data);
    void on_edit_validate(GuiLineEdit& edit, const CoreString& event, void* data);

    const GuiImage* m_custom_icon = nullptr;
    bool m_read_only = false;
    bool m_field_editable = false;
    CoreString m_script;
};
