/*
 * Shows and edits the expression of one value through a line edit and a button that opens a larger
 * expression window. The text shown is read from the row's main attribute, while an edit goes to
 * the row through set_expression. The window works on the attributes directly and reports back by
 * an event, upon which the line reads the attribute again.
 */
#include "qd_editors/editors/ae_attr_expression.h"

#include "qd_base/core_vector.h"
#include "qd_editors/framework/ae_attr_field.h"
#include "qd_gui/browsers/gui_variable_edit_window.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_of/of_attr.h"

CORE_IMPLEMENT_CLASS(AEAttrExpression, GuiWidget)

namespace {
// The scripting language of attribute expressions in the expression window.
const char* const k_expression_language = "SeExpr";
}  // namespace

AEAttrExpression::AEAttrExpression(GuiWidget& parent, int x, int y, AEAttrField& row, unsigned value_index)
    : GuiWidget(parent, x, y, 100, 18), AEAttrEdit(row, int(value_index))
{
    // These sizes are provisional; resize sets the real layout of both children.
    m_line_edit = new GuiLineEdit(*this, x, y, 18, 18, "");
    m_button = new GuiPushButton(*this, x, y, 18, 18, "...");
    set_focus_receiver(true);
    m_line_edit->set_style(GuiLineEdit::STYLE_FLAT);
    m_line_edit->set_is_align_text_on_the_right(false);
    m_button->set_style(GuiPushButton::Style(1));
    connect(*m_button, GuiEvents::s_push_button_click, &AEAttrExpression::on_button_pushed, nullptr);
    connect(*m_line_edit, GuiEvents::s_line_edit_changed, &AEAttrExpression::on_expression_changed, nullptr);
    connect(*m_line_edit, GuiEvents::s_widget_focus_in, &AEAttrExpression::on_focus_edit_line, nullptr);
    if (row.get_attr()) m_line_edit->set_text(get_expression(), false);
}

CoreString AEAttrExpression::get_expression() const
{
    const OfAttr* attr = m_attr_field->get_attr();
    return attr ? attr->get_expression(unsigned(m_value_index)) : CoreString();
}

void AEAttrExpression::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiWidget::resize(x, y, w, h);
    // With x 0 and w 100 the line is 83 wide and ends at pixel 82, where the 18 wide button starts
    // and runs to pixel 99.
    m_line_edit->resize(x, y, w - 17, h);
    const GuiFont& font = m_line_edit->get_text_font();
    // Centres the text vertically: a height of 18 with a descent of 3 and a font height of 11
    // gives an offset of 2. A cell too low for the font gives a negative number, which must become
    // 0 before the cast to unsigned would turn it into a huge one.
    const int offset = (h - font.get_descent() - font.get_height()) / 2;
    m_line_edit->set_offset_position_text(0, unsigned(offset > 0 ? offset : 0));
    // It covers the line's last pixel.
    m_button->resize(x + w - 18, y, 18, h);
}

void AEAttrExpression::synchronize_from_attrs()
{
    if (m_attr_field->get_attr()) m_line_edit->set_text(get_expression(), false);
}

void AEAttrExpression::on_expression_changed(GuiLineEdit&, const CoreString&, void*)
{
    m_attr_field->set_expression(m_line_edit->get_text(), unsigned(m_value_index));
}

void AEAttrExpression::on_focus_edit_line(GuiLineEdit&, const CoreString&, void*)
{
    // A colour editor hears it and ends its own text edition.
    raise_event(GuiEvents::s_widget_focus_in);
}

int AEAttrExpression::process_event(const CoreString& event)
{
    // Focus is passed to the line and the event ends here, whereas the enabled and disabled events
    // are copied to the children and still reach the base class.
    if (event == GuiEvents::s_widget_focus_in) {
        m_line_edit->set_focus();
        return 1;
    }
    if (event == GuiEvents::s_widget_disabled) {
        m_button->disable();
        m_line_edit->disable();
    } else if (event == GuiEvents::s_widget_enabled) {
        m_button->enable();
        m_line_edit->enable();
    }
    return GuiWidget::process_event(event);
}

void AEAttrExpression::set_read_only(const bool& read_only)
{
    if (read_only) {
        m_button->disable();
        m_line_edit->disable();
    } else {
        m_button->enable();
        m_line_edit->enable();
    }
}

void AEAttrExpression::on_button_pushed(GuiPushButton&, const CoreString&, void*)
{
    const CoreVector<OfAttr*> attrs = m_attr_field->get_attrs();
    CoreVector<unsigned int> indices;
    // The window pairs attributes and indices by position, so three attributes and value 2 need
    // the indices 2, 2, 2.
    for (unsigned int i = 0; i < attrs.get_count(); ++i) indices.add(unsigned(m_value_index));
    const CoreVector<GuiVariableEditWindow*> open = GuiVariableEditWindow::find_windows(attrs, indices);
    if (!open.is_empty()) {
        for (GuiVariableEditWindow* window : open) window->set_script_editor_focus();
        return;
    }
    // The window is placed relative to this parent. Being 600 wide and shifted left by 300, it is
    // centred on the editor's left edge: a parent at 500 and an editor at 400 put its left side at
    // 600.
    GuiWindow* parent = get_window();
    if (attrs.is_empty() || !parent) return;
    // Owned by the application's windows: it destroys itself when closed.
    auto* window = new GuiVariableEditWindow(*parent, attrs, indices, get_x() + parent->get_x() - 300,
                                             parent->get_y() + get_y() + 50, 600, 500, "");
    window->set_script(get_expression());
    window->set_module_scripting_name(k_expression_language);
    // Connected after the script and the language are set, so filling the window does not call
    // back into on_editor_value_changed.
    connect(*window, GuiEvents::s_variable_edit_window_value_changed, &AEAttrExpression::on_editor_value_changed,
            nullptr);
    window->show();
}

void AEAttrExpression::on_editor_value_changed(GuiVariableEditWindow&, const CoreString&, void*)
{
    m_line_edit->set_text(get_expression(), false);
}
