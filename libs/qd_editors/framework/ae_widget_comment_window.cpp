/*
 * Edits one item's comment in a window that stays registered under the item's address for as long
 * as it is bound to it. The constructor binds item, factory and button events; the handlers then
 * refresh the title, follow the comment or close the window. Closing runs through hide(), which
 * cuts the binding before it destroys the window, unless m_destroy_on_hide has been cleared for a
 * plain hide. A null m_item marks an unbound window, and the item handlers return early on it.
 */
#include "qd_editors/framework/ae_widget_comment_window.h"

#include <unordered_map>

#include "qd_appcore/app_dialog.h"
#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_selection.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/text_editor/gui_text_edit.h"
#include "qd_gui/toolbars/gui_panel.h"
#include "qd_of/of_context.h"
#include "qd_of/of_item.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(AEWidgetCommentWindow, GuiWindow)

namespace {

// One open window per item in the process.
std::unordered_map<const OfItem*, AEWidgetCommentWindow*>& registry()
{
    // The keys are bare addresses and own nothing, so an entry has to go before its item or its
    // window does; unregister() sees to that.
    static std::unordered_map<const OfItem*, AEWidgetCommentWindow*> s_windows;
    return s_windows;
}

// The left and right edges are tied to the same side, so the button keeps its width and moves with
// that side when the frame is resized.
GuiPushButton* make_button(GuiWidget& frame, const char* text, const int& x, const int& y, const bool& right)
{
    GuiPushButton* button = new GuiPushButton(frame, x, y, 96, 22, text);
    const GuiWidget::Constraint side = right ? GuiWidget::CONSTRAINT_RIGHT : GuiWidget::CONSTRAINT_LEFT;
    button->set_constraints(side, GuiWidget::CONSTRAINT_BOTTOM, side, GuiWidget::CONSTRAINT_BOTTOM);
    button->set_style(GuiPushButton::STYLE_ROUND);
    button->set_focus_receiver(true);
    return button;
}

}  // namespace

AEWidgetCommentWindow* AEWidgetCommentWindow::get_window(const OfItem& item)
{
    // A find rather than operator[], which would insert a null entry for each item asked about.
    const auto found = registry().find(&item);
    return found == registry().end() ? nullptr : found->second;
}

AEWidgetCommentWindow::AEWidgetCommentWindow(GuiWindow& parent, OfItem* item, int x, int y, int w, int h,
                                             const CoreString& title)
    : GuiWindow(parent, x, y, w, h, title), m_item(item)
{
    OfObjectFactory& factory = get_application().get_factory();
    for (const char* event : {"EVT_ID_OF_OBJECT_ATTR_REMOVED", "EVT_ID_OF_OBJECT_ATTR_CHANGE",
                              "EVT_ID_OF_OBJECT_RENAME", "EVT_ID_OF_OBJECT_DESTROY"})
        connect(factory, event, &AEWidgetCommentWindow::on_object_events, nullptr);
    connect(factory, "EVT_ID_OF_RENAME_CONTEXT", &AEWidgetCommentWindow::on_context_events, nullptr);
    connect(factory, "EVT_ID_OF_REMOVE_CONTEXT", &AEWidgetCommentWindow::on_context_events, nullptr);

    m_frame = new GuiFrame(*this, 0, 0, w, h, "");
    m_frame->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    // Margins are 10 and the gap between the two right-hand buttons is 5: with w = 400, Cancel
    // spans 294 to 390 and OK 193 to 289.
    m_cancel_button = make_button(*m_frame, "Cancel", w - 106, h - 32, true);
    m_ok_button = make_button(*m_frame, "OK", w - 207, h - 32, true);
    m_select_button = make_button(*m_frame, "Select Item", 10, h - 32, false);
    for (GuiPushButton* button : {m_cancel_button, m_ok_button, m_select_button})
        connect(*button, GuiEvents::s_push_button_click, &AEWidgetCommentWindow::on_click, nullptr);

    m_text_edit = new GuiTextEdit(*this, 10, 10, w - 20, h - 53);
    m_text_edit->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    if (m_item) {
        m_base_comment = m_item->get_comment();
        m_text_edit->set_text(m_base_comment);
        // A second window for the same item would take over this entry, so callers ask
        // get_window() first.
        registry()[m_item] = this;
        connect(*m_item, "EVT_ID_OF_ITEM_COMMENT_CHANGE", &AEWidgetCommentWindow::on_comment_change, nullptr);
    }
    refresh_title();
    GuiWindow::show();
    m_text_edit->set_focus();
    m_text_edit->redraw();
}

AEWidgetCommentWindow::~AEWidgetCommentWindow()
{
    unregister();
}

// Runs from hide() and again from the destructor; the second call finds m_item null and returns.
// The factory connections stay, and their handlers do nothing once m_item is null.
void AEWidgetCommentWindow::unregister()
{
    if (!m_item) return;
    const auto found = registry().find(m_item);
    // The entry may belong to a later window of the same item, which must stay findable.
    if (found != registry().end() && found->second == this) registry().erase(found);
    disconnect_all(*m_item);
    // A new item at the same address must never reach this window.
    m_item = nullptr;
}

void AEWidgetCommentWindow::show()
{
    GuiWindow::show();
    m_text_edit->set_focus();
    m_text_edit->redraw();
}

void AEWidgetCommentWindow::hide()
{
    if (m_destroy_on_hide) {
        // Done before destroy(), so that get_window() no longer returns a window on its way out.
        unregister();
        destroy();
    } else {
        GuiWindow::hide();
    }
}

void AEWidgetCommentWindow::raise_window()
{
    // With the flag cleared, hide() takes its plain branch and the window survives the hide and
    // show that bring it forward.
    m_destroy_on_hide = false;
    hide();
    show();
    m_destroy_on_hide = true;
}

void AEWidgetCommentWindow::close()
{
    m_destroy_on_hide = true;
    hide();
}

void AEWidgetCommentWindow::refresh_title()
{
    set_title(m_item ? CoreString("Comment of ") + m_item->get_full_name() : CoreString("No Selection"));
}

int AEWidgetCommentWindow::process_event(const CoreString& event)
{
    // A key press counts only while the window is shown; a release counts in either state.
    const bool key = (event == GuiEvents::s_key_down && is_shown()) || event == GuiEvents::s_key_up;
    if (key && Gui::get_last_key_pressed() == Gui::KEY_ID_ESCAPE) close();
    return GuiWidget::process_event(event);
}

void AEWidgetCommentWindow::on_comment_change(OfItem& item, const CoreString&, void*)
{
    // An unedited text follows the comment; an edited one is the user's.
    if (&item != m_item) return;
    // With base "a" and text "a", a change to "b" moves both to "b". With text "ax" the base stays
    // "a", which is how OK later notices the outside change.
    if (m_text_edit->get_text() != m_base_comment) return;
    m_base_comment = item.get_comment();
    m_text_edit->set_text(m_base_comment);
}

void AEWidgetCommentWindow::on_click(GuiPushButton& button, const CoreString&, void*)
{
    if (!m_item) return;
    GuiApp& app = get_application();
    if (&button == m_ok_button) {
        const CoreString text = m_text_edit->get_text();
        // With base "a" and the item now at "b", a text "c" asks first, while a text "b" does not,
        // as nothing would be lost. Any answer but yes leaves the window open with its text.
        if (m_item->get_comment() != m_base_comment && text != m_item->get_comment()) {
            // Changed here and elsewhere since the window took the text.
            const AppDialog answer = app.message_box(
                "The comment of " + m_item->get_full_name() +
                    " was changed meanwhile. Replace it with the text of this window?",
                "Comment changed", AppDialog(AppDialog::VALUE_NO), AppDialog::STYLE_YES_NO);
            if (answer.get_value() != AppDialog::VALUE_YES) return;
        }
        app.get_builtin_commands().comment_item(*m_item, text, nullptr);
        close();
    } else if (&button == m_cancel_button) {
        close();
    } else if (&button == m_select_button) {
        AppSelection& selection = app.get_selection();
        CoreVector<OfItem*> items;
        // With Ctrl held the item joins the current selection; otherwise the list starts empty and
        // the item replaces it. The window stays open.
        if (Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_CTRL))
            items = selection.get_items(AppSelection::get_global_group_label());
        items.add(m_item);
        selection.set_selection(AppSelection::get_global_group_label(), AppSelection::get_global_slot_label(), items);
    }
}

void AEWidgetCommentWindow::on_object_events(OfObjectFactory& factory, const CoreString& event, void*)
{
    // The factory reports events of other objects too, so those not about this item are dropped
    // here.
    if (!m_item || factory.get_last_event_object() != m_item) return;
    // A removed attribute leaves the item and the user's text alone.
    if (event == "EVT_ID_OF_OBJECT_ATTR_CHANGE" || event == "EVT_ID_OF_OBJECT_RENAME") refresh_title();
    else if (event == "EVT_ID_OF_OBJECT_DESTROY") close();
}

void AEWidgetCommentWindow::on_context_events(OfObjectFactory& factory, const CoreString& event, void*)
{
    // The factory names the parent context, and the parent in turn names the child that was
    // renamed or removed. Either may be null.
    OfContext* parent = factory.get_last_event_context();
    const OfContext* context = parent ? parent->get_last_event_context() : nullptr;
    if (!m_item || !context || context != m_item) return;
    if (event == "EVT_ID_OF_RENAME_CONTEXT") refresh_title();
    else if (event == "EVT_ID_OF_REMOVE_CONTEXT") close();
}
