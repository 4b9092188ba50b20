#pragma once
// The editor of one value of an integer or double attribute: a number field
// (typed arithmetic, drags, units) tied to its row. While dragged it writes
// live; Enter, the end of a drag or a typed operator commits through the
// host's value command. A middle drag (or Ctrl with the left button) moves
// every value field of the row by the same delta; a linked commit with some
// read-only field sends only the writable values, each by "[i]", inside one
// "SetValueWithCare" batch. An animated value is keyed at the current time
// instead (its curve gives its values); with values that are set beside it,
// both go in that batch.

#include <vector>

#include "qd_editors/editors/ae_attr_edit.h"
#include "qd_gui/fields/gui_number_field.h"

class AEAttrField;

class AEAttrNumberField : public GuiNumberField, public AEAttrEdit {
public:
    AEAttrNumberField(GuiWidget& parent, const int& x, const int& y, AEAttrField& row, const int& value_index);
    CORE_DECLARE_CLASS(AEAttrNumberField, GuiNumberField)

    void resize(const int& x, const int& y, const int& w, const int& h) override;
    GuiWidget* get_next_focus_widget() const override;
    GuiWidget* get_previous_focus_widget() const override;
    void on_value_changing() override;
    void on_value_changed() override;
    void on_value_unchanged() override;
    void on_value_validate(GuiLineEdit::Validation validation) override;

    void synchronize_from_attrs() override;
    using AEAttrEdit::set_read_only;
    using GuiNumberField::set_read_only;
    void set_read_only(const bool& read_only) override;

    bool is_linked_drag() const { return m_linked_drag; }

    // The text sent for operand applied to current by the typed operator
    // ('*', '+', '-', '/'; anything else keeps current): the current value
    // when the result is not finite or the divisor is below 1e-8; an integer
    // result clamped to 32 bits and rounded.
    static CoreString get_operator_text(const int& op, const double& current, const double& operand,
                                        const bool& integer);

protected:
    ~AEAttrNumberField() override = default;

private:
    // Value index of the row's modifiable attribute attr takes text.
    struct Entry {
        unsigned int attr;
        unsigned int index;
        CoreString text;
    };
    void synchronize_to_attrs(const bool& commit);
    void commit_keys(const std::vector<Entry>& entries, const CoreVector<OfAttr*>& attrs);
    void on_menu_show(GuiNumberField& field, const EventObject::EventInfo& info, void* data);
    void on_menu_item_selected(GuiNumberField& field, const EventObject::EventInfo& info, void* data);
    GuiWidget* get_focus_sibling(const bool& backwards) const;

    bool m_linked_drag = false;
    bool m_operand_refused = false;
};
