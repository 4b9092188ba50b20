#include "qd_gui/browsers/gui_input_dialog.h"

#include "qd_gui/application/gui_app.h"

#include <string>

CORE_IMPLEMENT_CLASS(GuiInputDialog, GuiWindow)

namespace {

// The index of the current choice (the last element) among the choices
// before it; 0 when it is none of them.
CoreString current_choice(const CoreString& value)
{
    const CoreVector<CoreString> parts = value.split(";", false);
    for (unsigned int i = 0; i + 1 < parts.get_count(); ++i)
        if (parts[i] == parts.get_last()) return CoreString(std::to_string(i).c_str());
    return CoreString("0");
}

}  // namespace

GuiInputDialog::GuiInputDialog(GuiApp& app, const int& x, const int& y, const CoreString& title,
                               const CoreString& prompt, const CoreString& value, GuiInputDialog::ValueType type)
    : GuiWindow(app, x, y, 300, 90, title), m_prompt(prompt), m_initial(value), m_type(type)
{
    m_value = type == VALUE_TYPE_CHOICE ? current_choice(value) : value;
}

void GuiInputDialog::show_modal()
{
    m_accepted = false;
    m_result = -1;
    GuiWindow::show_modal();
    modal_blocking_loop();
}

void GuiInputDialog::hide()
{
    if (m_result == -1) m_result = 0;
    GuiWindow::hide();
}

bool GuiInputDialog::get_value(CoreString& value) const
{
    value = m_value;
    return m_accepted;
}

void GuiInputDialog::accept(const CoreString& value)
{
    m_value = value;
    m_accepted = true;
    m_result = 1;
    hide();
}

void GuiInputDialog::cancel()
{
    m_accepted = false;
    m_result = 0;
    hide();
}
