#pragma once
// The drop-down list of an attribute's presets (enumerations, and any other
// attribute that declares presets). A preset whose value is "separator" is
// a separator line; with an enumeration's separator character a label
// "group<sep>name" lists "name" in the sub-menu "group". Each item carries
// its preset's index, so the value written is the chosen preset's whatever
// separators come before it. The list follows the enumeration's changes.
//
// What is shown is read from value 0 of the row's attribute, whatever the
// editor's value index (preset attributes hold one value); the commit
// addresses the editor's value index.

#include "qd_editors/editors/ae_attr_edit.h"
#include "qd_gui/menu/gui_list_button.h"

class AEAttrField;
class OfEnum;
class OfObjectFactory;

class AEAttrPresetButton : public GuiListButton, public AEAttrEdit {
public:
    AEAttrPresetButton(GuiWidget& parent, const int& x, const int& y, AEAttrField& row, const int& value_index);
    // No descriptor of its own: it answers the list button's.
    const CoreClassInfo& get_class_info() const override { return GuiListButton::class_info(); }

    void resize(const int& x, const int& y, const int& w, const int& h) override;
    void on_select_item() override;
    void on_select_item_unchanged() override;

    void synchronize_from_attrs() override;
    const OfEnum* get_enum() const { return m_enum; }

protected:
    ~AEAttrPresetButton() override = default;

private:
    void synchronize_to_attrs();
    void synchronize_from_enum(OfObjectFactory& factory, const CoreString& event, void* data);

    OfEnum* m_enum = nullptr;
};
