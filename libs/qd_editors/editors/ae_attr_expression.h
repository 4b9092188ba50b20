#pragma once
// The expression of one value (or one colour channel) of an attribute row:
// a line edit with the expression text and a "..." button opening the
// expression window on the same value of every attribute of the row. An
// edited line sets the row's expression; a window already open on those
// values is brought forward instead of opening a second one, and what it
// applies is shown in the line without being written again.

#include "qd_editors/editors/ae_attr_edit.h"
#include "qd_gui/core/gui_widget.h"

class AEAttrField;
class GuiLineEdit;
class GuiPushButton;
class GuiVariableEditWindow;

class AEAttrExpression : public GuiWidget, public AEAttrEdit {
public:
    AEAttrExpression(GuiWidget& parent, int x, int y, AEAttrField& row, unsigned value_index);
    CORE_DECLARE_CLASS(AEAttrExpression, GuiWidget)

    int process_event(const CoreString& event) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;

    void synchronize_from_attrs() override;
    using AEAttrEdit::set_read_only;
    void set_read_only(const bool& read_only) override;

    GuiLineEdit* get_line_edit() const { return m_line_edit; }
    GuiPushButton* get_button() const { return m_button; }

protected:
    ~AEAttrExpression() override = default;

private:
    void on_button_pushed(GuiPushButton& button, const CoreString& event, void* data);
    void on_editor_value_changed(GuiVariableEditWindow& window, const CoreString& event, void* data);
    void on_expression_changed(GuiLineEdit& line, const CoreString& event, void* data);
    void on_focus_edit_line(GuiLineEdit& line, const CoreString& event, void* data);
    CoreString get_expression() const;

    // Children, freed by the widget tree.
    GuiLineEdit* m_line_edit = nullptr;
    GuiPushButton* m_button = nullptr;
};
