/*
 * Builds a small dialog with a line field and Ok and Cancel buttons, for an editor it only points
 * to. Ok, or Enter in the field, runs go_to_line(), which moves the editor and then calls close();
 * Cancel and Escape call close() directly. Both functions test m_closed, so once closing has begun
 * a later event neither moves the editor nor destroys the window again.
 */
#include "qd_gui/text_editor/gui_text_edit_goto_line_window.h"

#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/text_editor/gui_text_edit.h"

CORE_IMPLEMENT_CLASS(GuiTextEditGotoLineWindow, GuiWindow)

namespace {
const bool s_classes_made = (GuiTextEditGotoLineWindow::class_info(), true);
}

GuiTextEditGotoLineWindow::GuiTextEditGotoLineWindow(GuiApp& app, GuiTextEdit& editor, const int& x, const int& y)
    : GuiWindow(app, x, y, 400, 72, ""), m_editor(&editor)
{
    GuiWidget* background = add_default_background();
    set_title("Goto Line");
    CoreString label = "Line (1 - ";
    label += editor.get_lines_count();
    label += ")";
    int tw = 0, th = 0;
    get_text_size(label, tw, th);
    // With tw as the label's width, the field ends at tw + 10 + 382 - tw = 392 for any label, 8
    // short of the window's width.
    m_line_field = new GuiLineEdit(*background, tw + 10, 8, 382 - tw, 20, label);  // owned by the tree
    m_line_field->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_TOP);
    connect(*m_line_field, GuiEvents::s_line_edit_changed, &GuiTextEditGotoLineWindow::on_line_edit, nullptr);
    m_cancel = new GuiPushButton(*background, 294, 40, 96, 22, "Cancel");
    // 294 - 101 = 193, so Ok ends at 289 and leaves a gap of 5 before Cancel.
    m_ok = new GuiPushButton(*background, m_cancel->get_x() - 101, 40, 96, 22, "Ok");
    for (GuiPushButton* button : {m_ok, m_cancel}) {
        button->set_constraints(CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
        button->set_style(GuiPushButton::STYLE_ROUND);
    }
    m_line_field->set_focus();
    set_resizable(false);
    connect(*m_ok, GuiEvents::s_push_button_click, &GuiTextEditGotoLineWindow::on_ok, nullptr);
    connect(*m_cancel, GuiEvents::s_push_button_click, &GuiTextEditGotoLineWindow::on_cancel, nullptr);
}

void GuiTextEditGotoLineWindow::show_modal()
{
    GuiWindow::show_modal();
    m_line_field->set_focus();
    m_line_field->select_all();
}

void GuiTextEditGotoLineWindow::close()
{
    if (m_closed) return;
    // Set before the calls below, so an event raised by them cannot run this a second time.
    m_closed = true;
    hide();
    m_editor->set_focus();
    destroy();
}

void GuiTextEditGotoLineWindow::go_to_line()
{
    if (m_closed) return;
    // The label counts from 1 and the editor from 0: an entered 12 is passed on as 11.
    m_editor->goto_line(m_line_field->get_text().to_int() - 1);
    close();
}

void GuiTextEditGotoLineWindow::on_ok(GuiWidget&, const CoreString&, void*) { go_to_line(); }

void GuiTextEditGotoLineWindow::on_cancel(GuiWidget&, const CoreString&, void*) { close(); }

void GuiTextEditGotoLineWindow::on_line_edit(GuiWidget&, const CoreString&, void*)
{
    if (Gui::is_key_pressed(Gui::KEY_ID_ENTER)) go_to_line();
}

int GuiTextEditGotoLineWindow::process_event(const CoreString& event)
{
    if (Gui::get_last_key_pressed() == Gui::KEY_ID_ESCAPE && !m_closed) close();
    return GuiWindow::process_event(event);
}
