#pragma once
// A labelled one-line text field with a selector at its left end: the user
// types a value (with the edit's completion) or presses the selector for a
// menu of the field's values, grouped by separators, and the chosen value
// becomes the text. A value starting with "separator" is an untitled
// separator, one of two characters or more within braces a separator titled
// with what the braces hold; neither is offered for completion by
// add_value. The menu's list button numbers selectable items only, so the
// value matching the text is preselected by its item number.
//
// Events raised on the field: "EVT_ID_TAG_FIELD_VALUE_EDITED",
// "EVT_ID_TAG_FIELD_VALUE_CHANGED", "EVT_ID_TAG_FIELD_VALUE_VALIDATE",
// "EVT_ID_TAG_FIELD_SELECTOR_PRESSED" (also on every key in the edit),
// "EVT_ID_TAG_FIELD_CANDIDATES_POPUP_OPENING", "EVT_ID_TAG_FIELD_MENU_SHOW"
// and "EVT_ID_TAG_FIELD_MENU_ITEM_SELECTED" (with the edit's data), and
// the edit's focus events. GUI thread only.

#include "qd_base/core_basic_array.h"
#include "qd_base/core_vector.h"
#include "qd_gui/fields/gui_labelled_edit.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/menu/gui_list_button.h"

class GuiImage;
class GuiLabel;

class GuiTagField : public GuiLabelledEdit {
public:
    GuiTagField(GuiWidget& parent, const int& x, const int& y, const int& w, const CoreString& label);
    GuiTagField(const GuiTagField& other);

    CORE_DECLARE_CLASS(GuiTagField, GuiWidget)

    void set_tooltip(const CoreString& tooltip) override;
    void draw(GuiDc& dc) override;

    // ---- Operations added, in slot order ------------------------------------------------
    virtual void set_read_only(const bool& read_only, const bool& greyed);
    virtual void set_values(const CoreBasicArray<CoreString>& values, const CoreBasicArray<bool>& hints,
                            const CoreBasicArray<void*>& data);
    virtual void set_values(const CoreBasicArray<CoreString>& values, const CoreBasicArray<bool>& hints);
    virtual void set_values(const CoreBasicArray<CoreString>& values);
    virtual void add_value(const CoreString& value, const bool& hint, void* data);
    virtual void remove_all_values();
    virtual void on_value_edited();
    virtual void on_value_changed();
    virtual void on_value_validate(const GuiLineEdit::Validation& validation);
    virtual void on_selector_pressed();
    virtual void on_keypressed(GuiLineEdit& edit, const CoreString& event, void* data);
    virtual void on_canditates_popup_opening(GuiLineEdit& edit, const CoreString& event, void* data);

    const CoreVector<CoreString>& get_values() const { return m_values; }
    const CoreString& get_text() const { return m_edit->get_text(); }
    void set_text(const CoreString& text) { m_edit->set_text(text, false); }
    // The data of the candidate chosen last (in the completion popup or the
    // selector's menu); it stays until a choice or set_item_data replaces it.
    void* get_item_data() const { return m_edit->get_item_data(); }
    void set_item_data(void* data) { m_edit->set_item_data(data); }
    void select_text() { m_edit->select_all(); }
    void deselect_text() { m_edit->deselect_all(); }
    void set_custom_icon(const GuiImage* icon) { m_custom_icon = icon; }
    const GuiImage* get_custom_icon() const { return m_custom_icon; }
    void set_item_menu_style(const GuiListButton::ItemStyle& style) { m_item_menu_style = style; }

protected:
    ~GuiTagField() override = default;

private:
    friend class GuiTagFieldTestAccess;

    void build();
    static bool is_value_separator(const CoreString& value);
    // The selector takes the pointer up to, not on, its right and bottom edges.
    bool over_button() const override;
    void press_button() override { on_selector_pressed(); }
    void validate(GuiLineEdit& edit, const CoreString& event, void* data);
    void forward_value_edited(GuiLineEdit& edit, const CoreString& event, void* data);
    void forward_keypressed(GuiLineEdit& edit, const CoreString& event, void* data);
    void forward_popup_opening(GuiLineEdit& edit, const CoreString& event, void* data);

    // Lives only while a selector press is handled; the widget tree owns it.
    GuiListButton* m_popup_list = nullptr;
    const GuiImage* m_custom_icon = nullptr;
    CoreVector<CoreString> m_values;
    CoreVector<bool> m_hints;
    CoreVector<void*> m_item_data;
    GuiListButton::ItemStyle m_item_menu_style = GuiListButton::ITEM_STYLE_RADIO;
};
