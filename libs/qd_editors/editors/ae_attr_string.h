#pragma once
// The editor of one value of a text attribute: a line edit tied to its row.
// In expression display mode it shows the stored text with its variables
// unresolved, otherwise the resolved text. An accepted edit commits to the
// row's modifiable attributes whose stored text differs (always by "[i]");
// items dragged from a viewport are pasted as their paths, joined by one
// space (kinematic paths from the hierarchy view).

#include "qd_editors/editors/ae_attr_edit.h"
#include "qd_gui/fields/gui_line_edit.h"

class AEAttrField;

class AEAttrString : public GuiLineEdit, public AEAttrEdit {
public:
    AEAttrString(GuiWidget& parent, const int& x, const int& y, AEAttrField& row, const int& value_index);
    CORE_DECLARE_CLASS(AEAttrString, GuiLineEdit)

    int process_event(const CoreString& event) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;

    void synchronize_from_attrs() override;
    using AEAttrEdit::set_read_only;
    using GuiLineEdit::set_read_only;
    void set_read_only(const bool& read_only) override;

    // The panel shows stored texts with their variables (the expression
    // mode button pushed, or a panel without options).
    static bool is_expression_display(const GuiWidget& editor);

protected:
    ~AEAttrString() override = default;
    void on_changed() override;
    void on_validate(const Validation& validation) override;

private:
    void synchronize_to_attrs(const bool& commit);
    bool is_valid_dnd_data() const;
    int on_dnd_release();
    void on_menu_show(GuiLineEdit& field, const EventObject::EventInfo& info, void* data);
    void on_menu_item_selected(GuiLineEdit& field, const EventObject::EventInfo& info, void* data);
};
