/*
 * Runs a modal dialog that replaces one text by another in a list of strings and shows originals
 * and results side by side. A change reported by either input field, or a press of the preview
 * button, recomputes the results from the untouched originals and refills the result tree. The
 * caller's lists are written on apply or Enter, while cancelling or Escape writes nothing. Showing
 * the dialog blocks until it is closed, so the caller must keep its lists alive until then and can
 * read them afterwards.
 */
#include "qd_gui/text_editor/gui_text_replace_box.h"

#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/fields/gui_label.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/item_views/gui_tree.h"
#include "qd_gui/item_views/gui_tree_item_basic.h"
#include "qd_gui/layout/gui_grid.h"
#include "qd_gui/toolbars/gui_panel.h"
#include "qd_math/ruzuz_vec.h"

CORE_IMPLEMENT_CLASS(GuiTextReplaceBox, GuiWindow)

namespace {
// Initialised for its side effect: class_info() is called during static initialisation, and the
// comma operator then yields true.
const bool s_classes_made = (GuiTextReplaceBox::class_info(), true);
}

// The originals and the caller's present results are taken into members, while pointers to the
// caller's lists are kept for writing back. The flags passed in are not read here, so they do not
// affect the shades of the first fill.
GuiTextReplaceBox::GuiTextReplaceBox(GuiApp& app, const int& x, const int& y, const CoreVector<CoreString>& texts,
                                     CoreVector<CoreString>& results, CoreVector<bool>& flags)
    : GuiWindow(app, x, y, 400, 300, "Replace text"),
      m_incoming_texts(texts),
      m_resulting_texts(results),
      m_caller_results(&results),
      m_caller_flags(&flags)
{
    // The test against this keeps the window from becoming its own parent if it is already the top
    // window.
    if (GuiWindow* top = app.get_top_window(); top && top != this) set_parent(top);
    m_frame = new GuiFrame(*this, 0, 0, get_width(), get_height(), "");  // owned by the tree
    m_frame->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);

    m_grid = new GuiGrid(*m_frame, 0, 80, 400, 180, 2, 2);
    m_grid->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    m_grid->set_row_height(0, 20);
    // Row 0 holds the labels and row 1 the trees. Row 1 is made taller than the grid itself, which
    // starts at a height of 180.
    m_grid->set_row_height(1, 500);
    m_grid->set_row_sizable(0, false);
    m_grid->set_row_sizable(1, false);
    m_grid->set_style(GuiGrid::STYLE_BORDER);

    m_search_field = new GuiLineEdit(*m_frame, 100, 20, 200, 20, "Search text");
    m_replace_field = new GuiLineEdit(*m_frame, 100, 45, 200, 20, "Replace with");
    for (GuiLineEdit* field : {m_search_field, m_replace_field}) {
        // The left and right edges are tied to different sides, so a field widens with the window;
        // top and bottom are both tied to the top, so its height stays.
        field->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_TOP);
        connect(*field, GuiEvents::s_line_edit_changed, &GuiTextReplaceBox::on_line_edit_change, nullptr);
    }
    m_preview = new GuiPushButton(*m_frame, 310, 20, 70, 20, "Preview");
    m_clear = new GuiPushButton(*m_frame, 310, 45, 70, 20, "Clear");
    for (GuiPushButton* button : {m_preview, m_clear}) {
        button->set_constraints(CONSTRAINT_RIGHT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_TOP);
        button->set_style(GuiPushButton::STYLE_ROUND);
    }

    m_incoming_label = new GuiLabel(*m_grid, 0, 0, 175, 20, "Original strings");
    m_incoming_tree = new GuiTree(*m_grid, 0, 0, 175, 200);
    m_result_label = new GuiLabel(*m_grid, 0, 0, 175, 20, "Resulting strings");
    m_result_tree = new GuiTree(*m_grid, 0, 0, 175, 200);
    // The arguments are column, then row: originals on the left, results on the right.
    m_grid->set_widget(*m_incoming_label, 0, 0);
    m_grid->set_widget(*m_incoming_tree, 0, 1);
    m_grid->set_widget(*m_result_label, 1, 0);
    m_grid->set_widget(*m_result_tree, 1, 1);
    for (GuiTree* tree : {m_incoming_tree, m_result_tree}) {
        tree->enable_item_delete(false);
        tree->enable_multi_selection(true);
        tree->set_shaded_entries(true);
    }

    m_apply = new GuiPushButton(*m_frame, 235, 270, 70, 20, "Apply");
    m_cancel = new GuiPushButton(*m_frame, 310, 270, 70, 20, "Cancel");
    for (GuiPushButton* button : {m_apply, m_cancel}) {
        button->set_constraints(CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
        button->set_style(GuiPushButton::STYLE_ROUND);
        button->set_focus_receiver(true);
    }
    for (GuiPushButton* button : {m_preview, m_clear, m_apply, m_cancel})
        connect(*button, GuiEvents::s_push_button_click, &GuiTextReplaceBox::on_button, nullptr);
    // The fills need both trees, so they come after all widgets are created.
    fill_incoming_text();
    fill_resulting_text();
}

// The destructor body runs before that of GuiWindow, so the tree items are removed ahead of the
// base class teardown.
GuiTextReplaceBox::~GuiTextReplaceBox() { clear(); }

// ---- Replacing --------------------------------------------------------------------------------------------------

bool GuiTextReplaceBox::compute_text_replacement(const CoreString& text, CoreString& result, const CoreString& search,
                                                 const CoreString& replace)
{
    // An empty replacement would delete the search text: nothing changes.
    if (text.is_empty() || search.is_empty() || replace.is_empty()) {
        result = text;
        return false;
    }
    // Empty pieces kept: occurrences at the start, the end and side by side.
    CoreVector<CoreString> pieces;
    // The text is cut at each occurrence and joined again with the replacement. Replacing - by +
    // in "a-b-" gives the pieces a, b and an empty one, hence "a+b+". The return value is true
    // from two pieces on, that is from one occurrence, even if the replacement equals the search
    // text.
    text.split_word(search, pieces, true);
    if (pieces.is_empty()) {
        result = text;
        return false;
    }
    result = pieces[0];
    for (unsigned i = 1; i < pieces.get_count(); ++i) {
        result += replace;
        result += pieces[i];
    }
    return pieces.get_count() >= 2;
}

void GuiTextReplaceBox::compute_text_replacement(const CoreVector<CoreString>& texts, CoreVector<CoreString>& results,
                                                 CoreVector<bool>& flags, const CoreString& search,
                                                 const CoreString& replace)
{
    // Both outputs are rebuilt with one entry per text, so index i means the same string in all
    // three lists. They are emptied before texts is read, so results must not be the same list as
    // texts.
    results.remove_all();
    flags.remove_all();
    for (const CoreString& text : texts) {
        CoreString result;
        flags.add(compute_text_replacement(text, result, search, replace));
        results.add(result);
    }
}

void GuiTextReplaceBox::process_text_replacement()
{
    // Each run starts from the originals, so repeated previews do not pile up on earlier results.
    // If either field is empty, the results equal the originals and the flags are all false.
    compute_text_replacement(m_incoming_texts, m_resulting_texts, m_replaced_flags, m_search_field->get_text(),
                             m_replace_field->get_text());
    fill_resulting_text();
    redraw();
}

void GuiTextReplaceBox::validate_replacement()
{
    if (m_caller_results) *m_caller_results = m_resulting_texts;
    if (m_caller_flags) *m_caller_flags = m_replaced_flags;
}

// ---- Trees --------------------------------------------------------------------------------------------------------

void GuiTextReplaceBox::fill_incoming_text()
{
    GuiTreeItem& root = *m_incoming_tree->get_root();
    root.remove_children(true);
    for (const CoreString& text : m_incoming_texts) new GuiTreeItemBasic(root, text, nullptr);  // owned by the tree
}

void GuiTextReplaceBox::fill_resulting_text()
{
    GuiTreeItem& root = *m_result_tree->get_root();
    root.remove_children(true);
    for (unsigned i = 0; i < m_resulting_texts.get_count(); ++i) {
        auto* item = new GuiTreeItemBasic(root, m_resulting_texts[i], nullptr);  // owned by the tree
        // A result without a flag of its own (a caller's list longer than its flags) reads as unchanged.
        const bool replaced = i < m_replaced_flags.get_count() && m_replaced_flags[i];
        // Replaced entries get the lighter grey (200, 200, 200), the others the darker (50, 50,
        // 50).
        const unsigned char shade = replaced ? 200 : 50;
        item->set_text_color(RUzuzVec3<unsigned char>(shade, shade, shade));
    }
    m_result_tree->refresh();
}

// Lets go of the caller's lists without emptying them: once the pointers are null,
// validate_replacement writes nothing.
void GuiTextReplaceBox::clear()
{
    m_incoming_texts.remove_all();
    m_resulting_texts.remove_all();
    m_replaced_flags.remove_all();
    if (m_incoming_tree) m_incoming_tree->get_root()->remove_children(true);
    if (m_result_tree) m_result_tree->get_root()->remove_children(true);
    m_caller_results = nullptr;
    m_caller_flags = nullptr;
}

// ---- Events ---------------------------------------------------------------------------------------------------------

void GuiTextReplaceBox::on_line_edit_change(GuiWidget& sender, const CoreString&, void*)
{
    if (&sender == m_search_field || &sender == m_replace_field) process_text_replacement();
}

void GuiTextReplaceBox::on_button(GuiWidget& sender, const CoreString& event, void*)
{
    if (event != GuiEvents::s_push_button_click) return;
    if (&sender == m_apply) {
        // The results are handed over before hiding, because hiding ends the modal state and lets
        // show return to the caller.
        validate_replacement();
        hide();
    } else if (&sender == m_cancel) {
        hide();
    } else if (&sender == m_preview) {
        process_text_replacement();
    } else if (&sender == m_clear) {
        m_search_field->set_text(CoreString(), false);
        m_replace_field->set_text(CoreString(), false);
    }
}

int GuiTextReplaceBox::process_event(const CoreString& event)
{
    // Key presses end here, handled or not, and do not reach GuiWindow. Escape closes without
    // writing back; Enter writes back and leaves the dialog open.
    if (event == GuiEvents::s_key_down) {
        const int key = Gui::get_last_key_pressed();
        if (key == Gui::KEY_ID_ESCAPE) {
            m_modal_state = 1;
            hide();
        } else if (key == Gui::KEY_ID_ENTER || key == Gui::KEY_ID_KEYPAD_ENTER) {
            validate_replacement();
        }
        return 1;
    }
    return GuiWindow::process_event(event);
}

void GuiTextReplaceBox::hide()
{
    // Apply, Cancel and Escape all close through here, so the modal state is marked as ended on
    // each of these ways out.
    m_modal_state = 1;
    GuiWindow::hide();
}

void GuiTextReplaceBox::show()
{
    // A call made while the dialog is already running just shows the window; without this check it
    // would start a second blocking loop inside the first. The flag is set before show_modal, so a
    // call from within that is covered too.
    if (m_showing) {
        GuiWindow::show();
        return;
    }
    m_showing = true;
    m_modal_state = -1;  // shown again after closing, it runs again
    show_modal();
    m_apply->set_focus();
    // A window destroyed meanwhile is deleted only once the loop returned.
    modal_blocking_loop();
    m_showing = false;
}
