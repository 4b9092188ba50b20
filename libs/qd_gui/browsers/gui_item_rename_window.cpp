/*
 * Builds a fixed-size window with a name field and two buttons, and turns an accepted edit into
 * the built-in rename command. Enter and Ok both reach that command through rename_if_changed,
 * which skips unchanged text. The item is not owned, so the constructor also listens to the
 * factory's removal events; on_item_removed clears the pointer before closing, and the renaming
 * code tests it first.
 */
#include "qd_gui/browsers/gui_item_rename_window.h"

#include "qd_application/app_builtin_commands.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_of/of_context.h"
#include "qd_of/of_item.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(GuiItemRenameWindow, GuiWindow)

GuiItemRenameWindow::GuiItemRenameWindow(GuiApp& app, const int& x, const int& y, OfItem& item)
    : GuiWindow(app, x, y, 400, 72, ""), m_item(&item)
{
    GuiWidget* background = add_default_background();
    set_title(CoreString("Rename Object: ") + item.get_full_name());
    m_name_edit = new GuiLineEdit(*background, 40, 8, 352, 20, "Name");
    m_name_edit->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_TOP);
    m_name_edit->set_text(item.get_name(), false);
    m_cancel_button = new GuiPushButton(*background, 294, 40, 96, 22, "Cancel");
    // The offset 101 is the 96 pixel button width plus a gap of 5: Ok covers 193 to 289 and Cancel
    // starts at 294.
    m_ok_button = new GuiPushButton(*background, 294 - 101, 40, 96, 22, "Ok");
    for (GuiPushButton* button : {m_cancel_button, m_ok_button}) {
        button->set_constraints(CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
        button->set_roundness(ROUNDNESS_BOTTOM_LEFT);
    }
    m_name_edit->set_focus();
    set_resizable(false);
    // The event reports a change in the field, not acceptance, so on_rename itself checks for
    // Enter.
    connect(*m_name_edit, GuiEvents::s_line_edit_changed, &GuiItemRenameWindow::on_rename, nullptr);
    connect(*m_ok_button, GuiEvents::s_push_button_click, &GuiItemRenameWindow::on_ok, nullptr);
    connect(*m_cancel_button, GuiEvents::s_push_button_click, &GuiItemRenameWindow::on_cancel, nullptr);
    connect(*this, GuiEvents::s_key_down, &GuiItemRenameWindow::on_keypressed, nullptr);
    OfObjectFactory& factory = app.get_factory();
    for (const char* event : {"EVT_ID_OF_REMOVE_OBJECT", "EVT_ID_OF_REMOVE_CONTEXT", "EVT_ID_OF_REMOVE_ALL_OBJECTS",
                              "EVT_ID_OF_REMOVE_ALL_CONTEXTS"})
        connect(factory, event, &GuiItemRenameWindow::on_item_removed, nullptr);
}

void GuiItemRenameWindow::on_item_removed(EventObject&, const CoreString& event, void*)
{
    if (!m_item) return;
    OfObjectFactory& factory = get_application().get_factory();
    bool gone = event == "EVT_ID_OF_REMOVE_ALL_OBJECTS" || event == "EVT_ID_OF_REMOVE_ALL_CONTEXTS";
    if (event == "EVT_ID_OF_REMOVE_OBJECT") gone = factory.get_last_event_object() == m_item;
    if (event == "EVT_ID_OF_REMOVE_CONTEXT") {
        // The item is the context or lies inside it (still alive while its removal is told).
        const OfContext* removed = factory.get_last_event_context();
        const OfContext* c = m_item->is_object() ? m_item->to_object()->get_context() : m_item->to_context();
        // Climbs from the item's own context towards the root and stops at the first match.
        // Removing a context "a" therefore also closes the window of an object in "a/b": the walk
        // visits b, then a.
        for (; c && removed && !gone; c = c->get_parent()) gone = c == removed;
    }
    if (!gone) return;
    // A rename typed meanwhile would name an item that is no more.
    m_item = nullptr;
    hide();
    destroy();
}

void GuiItemRenameWindow::show_modal()
{
    GuiWindow::show_modal();
    m_name_edit->set_focus();
    m_name_edit->select_all();
}

void GuiItemRenameWindow::rename_if_changed()
{
    // The command gets the item's full name rather than the pointer, so the name must be read
    // while the item is still in the scene.
    if (!m_item || m_name_edit->get_text() == m_item->get_name()) return;
    get_application().get_builtin_commands().rename_item(m_item->get_full_name(), m_name_edit->get_text(), nullptr);
}

void GuiItemRenameWindow::on_rename(GuiLineEdit&, const CoreString&, void*)
{
    if (!m_item || !Gui::is_key_pressed(Gui::KEY_ID_ENTER)) return;
    // Enter on an unchanged name returns here and leaves the window open, while Ok hides it in
    // that case too.
    if (m_name_edit->get_text() == m_item->get_name()) return;
    rename_if_changed();
    hide();
    destroy();
}

void GuiItemRenameWindow::on_ok(GuiPushButton&, const CoreString&, void*)
{
    rename_if_changed();
    hide();
}

void GuiItemRenameWindow::on_cancel(GuiPushButton&, const CoreString&, void*) { hide(); }

void GuiItemRenameWindow::on_keypressed(GuiWindow&, const CoreString&, void*)
{
    if (Gui::get_last_key_pressed() == Gui::KEY_ID_ESCAPE) hide();
}
