#include "qd_gui/browsers/gui_input_dialog.h"

#include <algorithm>
#include <string>

#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/fields/gui_label.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/fields/gui_number_edit.h"
#include "qd_gui/item_views/gui_list_view.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_gui/text_editor/gui_text_edit.h"

CORE_IMPLEMENT_CLASS(GuiInputDialog, GuiWindow)

namespace {

constexpr int s_key_return = 65293;
constexpr int s_key_escape = 65307;

CoreString index_text(const int& index) { return CoreString(std::to_string(index).c_str()); }

// Rows of a list view for n parts: every part but the last is an item.
int list_height(const unsigned& parts) { return std::max(0, 20 * (int(parts) - 1)); }

}  // namespace

GuiInputDialog::GuiInputDialog(GuiApp& app, int x, int y, const CoreString& title, const CoreString& label,
                               const CoreString& value, GuiInputDialog::ValueType type)
    : GuiWindow(app, x, y, 400, type == VALUE_TYPE_TEXT ? 400 : 72, title), m_type(type), m_prompt(label),
      m_initial(value)
{
    set_resizable(type == VALUE_TYPE_TEXT);
    m_background = add_default_background();
    int label_w = 0, label_h = 0;
    get_text_size(label, label_w, label_h);
    GuiLabel* text = new GuiLabel(*m_background, 8, 12, label_w, 16, label);
    text->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_LEFT, CONSTRAINT_TOP);
    if (type == VALUE_TYPE_LIST) {
        const unsigned parts = value.split(";", false).get_count();
        set_size(get_x(), get_y(), get_width(), 20 * int(parts) + 32);
        m_background->set_size(0, 0, get_width(), get_height());
    }
    GuiWidget* control = add_control(type, value, label_w, 10, true);
    m_labels.add(text);
    m_controls.add(control);
    const int by = get_height() - 32;
    GuiPushButton* cancel = new GuiPushButton(*m_background, 294, by, 96, 22, "Cancel");
    GuiPushButton* ok = new GuiPushButton(*m_background, 294 - 101, by, 96, 22, "Ok");
    for (GuiPushButton* button : {cancel, ok}) {
        button->set_style(GuiPushButton::STYLE_ROUND);
        button->set_constraints(CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    }
    connect(*cancel, GuiEvents::s_push_button_click, &GuiInputDialog::on_cancel, nullptr);
    connect(*ok, GuiEvents::s_push_button_click, &GuiInputDialog::on_ok, nullptr);
}

GuiInputDialog::~GuiInputDialog() = default;

GuiWidget* GuiInputDialog::add_control(const ValueType& type, const CoreString& value, const int& label_w,
                                       const int& y, const bool& first)
{
    // Later rows below a text edit follow the bottom edge, so the edit keeps the room above them.
    const Constraint vertical = !first && m_text_edit ? CONSTRAINT_BOTTOM : CONSTRAINT_TOP;
    switch (type) {
    case VALUE_TYPE_NUMBER: {
        auto* edit = new GuiNumberEdit(*m_background, label_w + 10, y, 382 - label_w, 20, "");
        edit->set_format(GuiNumberEdit::FORMAT_INTEGER);
        const CoreVector<CoreString> parts = value.split(";", false);
        if (parts.get_count() == 3) {
            edit->set_value(parts[0].to_double(), true);
            edit->set_range(parts[1].to_double(), parts[2].to_double());
            edit->enable_range(true);
        } else if (first) {
            edit->set_value(parts.get_count() == 1 ? parts[0].to_double() : 0.0, true);
        } else {
            edit->set_value(parts.get_count() > 0 ? parts[0].to_double() : 0.0, true);
        }
        edit->set_constraints(CONSTRAINT_LEFT, vertical, CONSTRAINT_RIGHT, vertical);
        m_number_edit = edit;
        return edit;
    }
    case VALUE_TYPE_TEXT: {
        auto* edit = new GuiTextEdit(*m_background, label_w + 8, y, 384 - label_w, first ? 352 : -8);
        edit->set_show_line_number_column(true);
        edit->set_text(value);
        edit->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
        m_text_edit = edit;
        return edit;
    }
    case VALUE_TYPE_CHOICE: {
        auto* button = new GuiListButton(*m_background, label_w + 8, y, 382 - label_w, 20);
        const CoreVector<CoreString> parts = value.split(";", false);
        int selected = -1;
        for (unsigned i = 0; i + 1 < parts.get_count(); ++i) {
            button->add_item(parts[i], false);
            if (parts[i] == parts.get_last()) selected = int(i);
        }
        if (selected >= 0) button->set_selected_item_by_index(selected);
        button->set_constraints(CONSTRAINT_LEFT, vertical, CONSTRAINT_RIGHT, vertical);
        m_list_button = button;
        return button;
    }
    case VALUE_TYPE_LIST: {
        const CoreVector<CoreString> parts = value.split(";", false);
        auto* list = new GuiListView(*m_background, label_w + 8, y, 382 - label_w, list_height(parts.get_count()));
        int selected = -1;
        for (unsigned i = 0; i + 1 < parts.get_count(); ++i) {
            list->add_item(parts[i], static_cast<const GuiImage*>(nullptr), true, nullptr);
            if (parts[i] == parts.get_last()) selected = int(i);
        }
        if (selected >= 0) list->set_selected_index(selected);
        list->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_TOP);
        connect(*list, GuiEvents::s_list_view_validate, &GuiInputDialog::on_list_validate, nullptr);
        m_list_view = list;
        return list;
    }
    case VALUE_TYPE_STRING:
    default: {
        auto* edit = new GuiLineEdit(*m_background, label_w + 10, y, 382 - label_w, 20, "");
        edit->set_text(value, false);
        edit->set_constraints(CONSTRAINT_LEFT, vertical, CONSTRAINT_RIGHT, vertical);
        // Return on an unedited text validates rather than changes: both accept.
        connect(*edit, GuiEvents::s_line_edit_changed, &GuiInputDialog::on_line_edit, nullptr);
        connect(*edit, GuiEvents::s_line_edit_validate, &GuiInputDialog::on_line_edit, nullptr);
        m_line_edit = edit;
        return edit;
    }
    }
}

void GuiInputDialog::add_widget(const CoreString& label, const CoreString& value, GuiInputDialog::ValueType type)
{
    int y = m_background->get_height() - 32;
    if (m_text_edit) {
        // Make room above the new row by taking it from the text edit.
        const int top = m_text_edit->get_y();
        m_text_edit->set_size(m_text_edit->get_x(), top, m_text_edit->get_width(), m_text_edit->get_height() - 30);
        for (unsigned i = 0; i < m_labels.get_count(); ++i) {
            for (GuiWidget* w : {static_cast<GuiWidget*>(m_labels[i]), m_controls[i]})
                if (w->get_y() > top) w->set_size(w->get_x(), w->get_y() - 30, w->get_width(), w->get_height());
        }
        y -= 30;
    }
    int label_w = 0, label_h = 0;
    get_text_size(label, label_w, label_h);
    const Constraint vertical = m_text_edit ? CONSTRAINT_BOTTOM : CONSTRAINT_TOP;
    GuiLabel* text = new GuiLabel(*m_background, 8, y + 2, label_w, 16, label);
    text->set_constraints(CONSTRAINT_LEFT, vertical, CONSTRAINT_LEFT, vertical);
    GuiWidget* control = add_control(type, value, label_w, y, false);
    m_labels.add(text);
    m_controls.add(control);
    align_labels();
    int grow = 30;
    if (type == VALUE_TYPE_TEXT) grow = 362;
    else if (type == VALUE_TYPE_LIST) grow = 10 + list_height(value.split(";", false).get_count());
    set_size(get_x(), get_y(), get_width(), get_height() + grow);
}

void GuiInputDialog::align_labels()
{
    int widest = 0;
    for (GuiLabel* label : m_labels) {
        int w = 0, h = 0;
        get_text_size(label->get_label(), w, h);
        widest = std::max(widest, w);
    }
    for (unsigned i = 0; i < m_labels.get_count(); ++i) {
        GuiLabel& label = *m_labels[i];
        label.set_size(8, label.get_y(), widest, label.get_height());
        GuiWidget& control = *m_controls[i];
        control.set_size(widest + 10, control.get_y(), 384 - widest, control.get_height());
    }
}

void GuiInputDialog::show_modal()
{
    GuiWindow::show_modal();
    GuiWidgetHandle handle(*this);
    if (!m_controls.is_empty()) {
        GuiWidget* first = m_controls[0];
        first->set_focus();
        if (m_type == VALUE_TYPE_STRING || m_type == VALUE_TYPE_NUMBER) static_cast<GuiLineEdit*>(first)->select_all();
    }
    if (handle.get()) modal_blocking_loop();
}

int GuiInputDialog::process_event(const CoreString& event)
{
    // Only a key event: the last key stays Escape long after it was pressed.
    if ((event == GuiEvents::s_key_down || event == GuiEvents::s_key_up) &&
        Gui::get_last_key_pressed() == s_key_escape && is_shown())
        close(false);
    return GuiWidget::process_event(event);
}

CoreString GuiInputDialog::value_text(const ValueType& type, GuiWidget* control) const
{
    if (!control) return CoreString();
    switch (type) {
    case VALUE_TYPE_STRING:
    case VALUE_TYPE_NUMBER: return static_cast<GuiLineEdit*>(control)->get_text();
    case VALUE_TYPE_TEXT: return static_cast<GuiTextEdit*>(control)->get_text();
    case VALUE_TYPE_CHOICE: return index_text(static_cast<GuiListButton*>(control)->get_selected_item_index());
    case VALUE_TYPE_LIST: return index_text(static_cast<GuiListView*>(control)->get_selected_index());
    }
    return CoreString();
}

CoreString GuiInputDialog::get_value() const
{
    return value_text(m_type, m_controls.is_empty() ? nullptr : m_controls[0]);
}

bool GuiInputDialog::get_value(CoreString& value) const
{
    value = CoreString();
    if (!m_accepted) return false;
    value += get_value();
    return true;
}

CoreString GuiInputDialog::get_value(GuiInputDialog::ValueType type) const
{
    if (!m_accepted) return CoreString();
    switch (type) {
    case VALUE_TYPE_STRING: return value_text(type, m_line_edit);
    case VALUE_TYPE_NUMBER: return value_text(type, m_number_edit);
    case VALUE_TYPE_TEXT: return value_text(type, m_text_edit);
    case VALUE_TYPE_CHOICE: return value_text(type, m_list_button);
    case VALUE_TYPE_LIST: return value_text(type, m_list_view);
    }
    return CoreString();
}

void GuiInputDialog::close(const bool& accepted)
{
    m_accepted = accepted;
    hide();
    destroy();
}

void GuiInputDialog::accept(const CoreString& value)
{
    GuiWidget* first = m_controls.is_empty() ? nullptr : m_controls[0];
    if (first) {
        switch (m_type) {
        case VALUE_TYPE_STRING: static_cast<GuiLineEdit*>(first)->set_text(value, false); break;
        case VALUE_TYPE_NUMBER: static_cast<GuiNumberEdit*>(first)->set_value(value.to_double(), true); break;
        case VALUE_TYPE_TEXT: static_cast<GuiTextEdit*>(first)->set_text(value); break;
        case VALUE_TYPE_CHOICE:
            static_cast<GuiListButton*>(first)->set_selected_item_by_index(int(value.to_double()));
            break;
        case VALUE_TYPE_LIST: static_cast<GuiListView*>(first)->set_selected_index(int(value.to_double())); break;
        }
    }
    close(true);
}

void GuiInputDialog::cancel() { close(false); }

void GuiInputDialog::on_ok(GuiPushButton&, const CoreString&, void*) { close(true); }

void GuiInputDialog::on_cancel(GuiPushButton&, const CoreString&, void*) { close(false); }

void GuiInputDialog::on_line_edit(GuiLineEdit&, const CoreString&, void*)
{
    if (Gui::is_key_pressed(s_key_return)) close(true);
}

void GuiInputDialog::on_list_validate(GuiListView&, const CoreString&, void*) { close(true); }
