#pragma once
// The editor of one script or multi-line text value: a one-line view of the
// text with a button that opens the text in an edit window (one per set of
// attributes, found again when it is open). The stored text is shown with
// its variables. Items dragged from a viewport are dropped as their paths,
// one per line, on an editable field or on the window's editor; a changed
// text goes to the row's modifiable attributes whose stored text differs.

#include "qd_base/core_string.h"
#include "qd_editors/editors/ae_attr_edit.h"
#include "qd_gui/fields/gui_script_field.h"

class AEAttrField;
class OfAttr;

class AEAttrScriptField : public GuiScriptField, public AEAttrEdit {
public:
    AEAttrScriptField(GuiWidget& parent, const int& x, const int& y, AEAttrField& row, const int& value_index);
    CORE_DECLARE_CLASS(AEAttrScriptField, GuiScriptField)

    int process_event(const CoreString& event) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;
    void on_value_changed() override;
    void pressed_button() override;
    virtual void synchronize_to_attrs(const bool& commit);

    void synchronize_from_attrs() override;
    using AEAttrEdit::set_read_only;
    using GuiScriptField::set_read_only;
    void set_read_only(const bool& read_only) override;

    int on_dnd_enter();
    int on_dnd_release();
    // A drag from a viewport's widget; hierarchy tells the hierarchy view.
    static bool is_dnd_from_viewport(GuiWidget& widget, bool& hierarchy);
    // The dragged items' names, one per line or space-separated.
    static CoreString get_drop_text(GuiWidget& widget, bool newline);
    // The text the field holds, with its line breaks.
    CoreString get_text_value() const;

protected:
    ~AEAttrScriptField() override = default;
    void on_menu_show(GuiScriptField& field, const EventObject::EventInfo& info, void* data);
    void on_menu_item_selected(GuiScriptField& field, const EventObject::EventInfo& info, void* data);

private:
    CoreString m_scripting_filter;
    OfAttr* m_attr = nullptr;  // the row's displayed attribute at construction
};
