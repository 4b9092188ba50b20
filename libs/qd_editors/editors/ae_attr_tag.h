#pragma once
// The editors of one tag of a text attribute, chosen among the attribute's
// tag candidates (those of the last modifiable attribute): AEAttrTagField,
// free text with a drop-down of the candidates, refreshed at every key, at
// the candidate popup and at the selector; and AEAttrTagMenu, a drop-down
// list only, rebuilt every time it opens and when the application's tag
// definitions of its attribute change. Both commit as the string editor
// does: only to the items whose stored text differs, by "[i]".

#include "qd_base/core_string.h"
#include "qd_editors/editors/ae_attr_edit.h"
#include "qd_gui/fields/gui_tag_field.h"
#include "qd_gui/menu/gui_list_button.h"

class AEAttrField;
class GuiApp;

class AEAttrTagField : public GuiTagField, public AEAttrEdit {
public:
    AEAttrTagField(GuiWidget& parent, const int& x, const int& y, AEAttrField& row, const int& value_index);
    CORE_DECLARE_CLASS(AEAttrTagField, GuiTagField)

    void resize(const int& x, const int& y, const int& w, const int& h) override;
    void on_value_changed() override;
    void on_value_validate(const GuiLineEdit::Validation& validation) override;
    void on_selector_pressed() override;
    void on_keypressed(GuiLineEdit& edit, const CoreString& event, void* data) override;
    void on_canditates_popup_opening(GuiLineEdit& edit, const CoreString& event, void* data) override;

    void synchronize_from_attrs() override;
    using AEAttrEdit::set_read_only;
    using GuiTagField::set_read_only;
    void set_read_only(const bool& read_only) override;

    // The candidates of the last modifiable attribute become the values.
    void fill_values();

protected:
    ~AEAttrTagField() override = default;

private:
    void synchronize_to_attrs(const bool& commit);
    void on_menu_show(GuiTagField& field, const EventObject::EventInfo& info, void* data);
    void on_menu_item_selected(GuiTagField& field, const EventObject::EventInfo& info, void* data);
};

class AEAttrTagMenu : public GuiListButton, public AEAttrEdit {
public:
    AEAttrTagMenu(GuiWidget& parent, const int& x, const int& y, AEAttrField& row, const int& value_index);
    CORE_DECLARE_CLASS(AEAttrTagMenu, GuiListButton)

    void resize(const int& x, const int& y, const int& w, const int& h) override;
    void on_select_item() override;
    void on_menu_pre_show() override;

    void synchronize_from_attrs() override;
    const CoreString& get_tag() const { return m_tag; }
    // The candidates as items, the held tag selected (or the undefined label).
    void fill_values();

protected:
    ~AEAttrTagMenu() override = default;

private:
    void synchronize_to_attrs(const bool& commit);
    void on_attr_tag_definition_change(GuiApp& app, const EventObject::EventInfo& info, void* data);

    CoreString m_tag;
};
