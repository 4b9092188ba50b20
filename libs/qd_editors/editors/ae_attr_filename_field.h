#pragma once
// The editor of one file-name value: a path field with a browse button tied
// to its row, showing the stored text (with its variables) or the resolved
// one by the panel's display mode. An accepted name goes to the row's
// modifiable attributes whose stored text differs (by "[i]"), and to the
// file-name attribute of a file-reference context through that context's
// reference command, which re-targets it. "Replace" (Ctrl+R) searches and
// replaces in the values of every edited item at once.

#include "qd_editors/editors/ae_attr_edit.h"
#include "qd_gui/fields/gui_filename_field.h"

class AEAttrField;
class GuiAction;
class OfAttr;
class OfContext;

class AEAttrFilenameField : public GuiFilenameField, public AEAttrEdit {
public:
    AEAttrFilenameField(GuiWidget& parent, const int& x, const int& y, AEAttrField& row, const int& value_index);
    CORE_DECLARE_CLASS(AEAttrFilenameField, GuiFilenameField)

    void resize(const int& x, const int& y, const int& w, const int& h) override;
    void on_value_changed() override;
    void on_value_validate(const GuiLineEdit::Validation& validation) override;

    void synchronize_from_attrs() override;
    using AEAttrEdit::set_read_only;
    using GuiFilenameField::set_read_only;
    void set_read_only(const bool& read_only) override;

    // The "Replace" action (data: the editor).
    static void on_replace(GuiWidget& widget, const GuiAction& action, void* data);
    // The file-name attribute of a file-reference context's options object.
    static bool is_filename_reference_attr(const OfContext* context, const OfAttr* attr);
    // The context of the attribute's parent object when the attribute is its
    // file name, else null.
    static OfContext* get_reference_context(const OfAttr& attr);

protected:
    ~AEAttrFilenameField() override = default;
    void on_menu_show(GuiFilenameField& field, const EventObject::EventInfo& info, void* data);
    void on_menu_item_selected(GuiFilenameField& field, const EventObject::EventInfo& info, void* data);

private:
    void synchronize_to_attrs(const bool& commit);
};
