/*
 * Shows a row's tag values as a two-column list and turns gestures on it into host commands. The
 * constructor registers the actions with this widget as their data, and the static handlers get
 * the sheet back from that pointer. Delete and Clear go through the owning editor, while an
 * in-place edit or a toggled eye arrives as a cell update and is sent straight to the built-in
 * commands. Values are matched by text in each modifiable attribute, since the same text can sit
 * at another index there.
 */
#include "qd_editors/editors/ae_attr_tag_list_spreadsheet.h"

#include "qd_application/app_builtin_commands.h"
#include "qd_editors/editors/ae_attr_tag_list_field.h"
#include "qd_editors/framework/ae_attr_field.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/browsers/gui_input_dialog.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/item_views/gui_spreadsheet_cell_image.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_of/of_attr.h"

CORE_IMPLEMENT_CLASS(TagListFieldSpreadsheet, GuiSpreadsheet)

namespace {

void no_action(GuiWidget&, const GuiAction&, void*) {}

// The data has to be the sheet that was given to register_action; the cast is unchecked.
TagListFieldSpreadsheet& sheet_of(void* data) { return *static_cast<TagListFieldSpreadsheet*>(data); }

}  // namespace

// The owner is null when the parent is no tag list editor, so the handlers that reach the row test
// it first.
TagListFieldSpreadsheet::TagListFieldSpreadsheet(GuiWidget& parent, const int& x, const int& y, const int& w,
                                                 const int& h)
    : GuiSpreadsheet(parent, x, y, w, h, nullptr, nullptr), m_owner(dynamic_cast<AEAttrTagListField*>(&parent))
{
    set_show_header_column(false);
    set_show_header_row(false);
    set_show_line_edit(false);
    set_full_row_select(true);
    set_show_cursor(false);
    enable_preselection(true);
    set_column_index_of_full_row_edition(1);
    // Column 0 holds the eye and column 1 the text; the handlers below rely on these two indices.
    add_column("", 26, true, true);
    add_column("Values", true);
    m_delete_action = register_action("Delete", &TagListFieldSpreadsheet::on_delete_values, "del", "", this, nullptr);
    m_rename_action = register_action("Rename", &TagListFieldSpreadsheet::on_rename, "F2", "", this, nullptr);
    m_clear_action = register_action("Clear", &TagListFieldSpreadsheet::on_clear, "", "", this, nullptr);
    m_make_preset_action =
        register_action("Make Preset...", &TagListFieldSpreadsheet::on_make_preset, "", "", this, nullptr);
    m_edit_preset_action = register_action("Edit Preset...", &no_action, "", "", this, nullptr);
    connect(*this, GuiEvents::s_spreadsheet_cell_updated, &TagListFieldSpreadsheet::on_cell_updated, this);
}

TagListFieldSpreadsheet::~TagListFieldSpreadsheet() = default;

AEAttrField& TagListFieldSpreadsheet::get_attr_field() const { return m_owner->get_attr_field(); }

int TagListFieldSpreadsheet::process_event(const CoreString& event)
{
    // A right click that ends a press here, not a drag.
    if (m_owner && event == GuiEvents::s_mouse_up && Gui::get_event_mouse_button() == Gui::MOUSE_BUTTON_ID_RIGHT &&
        is_pressed_inside() && !is_drag_started()) {
        // The press is cleared before the menu opens, because the base class handles this same
        // event after the menu has closed and would otherwise still find a press.
        set_pressed_inside(false);
        // A widget of the spreadsheet's tree, destroyed once it closed.
        GuiMenu* menu = new GuiMenu(this);
        menu->add_item(*m_rename_action, "Edit");
        menu->add_item(*m_delete_action, "Delete");
        menu->add_item(*m_clear_action, "Clear");
        int mx = 0, my = 0;
        Gui::get_mouse_screen_position(mx, my);
        menu->popup(mx, my);
        menu->destroy();
    }
    return GuiSpreadsheet::process_event(event);
}

// Opens the text cell of the clicked row and leaves that row as the only selected one. The new
// text comes back through on_cell_updated.
void TagListFieldSpreadsheet::on_rename(GuiWidget&, const GuiAction&, void* data)
{
    TagListFieldSpreadsheet& self = sheet_of(data);
    int column = -1, row = -1;
    self.get_clicked_cell_position(column, row);
    // The row starts at -1 and stays out of range when no cell was clicked; nothing is selected or
    // edited then.
    if (row < 0 || unsigned(row) >= self.get_row_count()) return;
    self.unselect_all(true);
    self.set_selection_row(row, true);
    // F2 comes without a pressed row: the edit opens on the cursor's.
    self.set_cursor_position(1, row);
    self.start_edit_cell_content();
}

// Deletes the selection if the pressed row belongs to it or no row is pressed, else the pressed
// row alone. With rows 1 and 3 selected, a press on 3 deletes both, and a press on 5 deletes only
// 5.
void TagListFieldSpreadsheet::on_delete_values(GuiWidget&, const GuiAction&, void* data)
{
    TagListFieldSpreadsheet& self = sheet_of(data);
    if (!self.m_owner) return;
    AEAttrField& row = self.get_attr_field();
    CoreVector<unsigned int> targets;
    const int pressed = self.get_preselection_row();
    if (pressed == -1 || self.is_row_selected(pressed)) self.get_selected_rows(targets);
    else targets.add(unsigned(pressed));
    // The owner removes values by text, not by row, so the texts are gathered before the first
    // change.
    CoreVector<CoreString> texts;
    for (unsigned int i = 0; i < targets.get_count(); ++i)
        if (GuiSpreadsheetCell* cell = self.get_cell(1, int(targets[i]))) texts.add(cell->get_text());
    if (texts.is_empty()) return;
    // The flag stays up over the command and the refresh of the row; a return added in between
    // would leave it raised.
    row.set_is_change_issuer(true);
    self.m_owner->remove_value(texts);
    row.update_is_value_mixed();
    row.update_label();
    row.set_is_change_issuer(false);
}

void TagListFieldSpreadsheet::on_clear(GuiWidget&, const GuiAction&, void* data)
{
    TagListFieldSpreadsheet& self = sheet_of(data);
    if (!self.m_owner) return;
    AEAttrField& row = self.get_attr_field();
    row.set_is_change_issuer(true);
    self.m_owner->remove_all_values();
    row.update_is_value_mixed();
    row.update_label();
    row.set_is_change_issuer(false);
}

void TagListFieldSpreadsheet::on_make_preset(GuiWidget&, const GuiAction&, void* data)
{
    TagListFieldSpreadsheet& self = sheet_of(data);
    // Destroyed once closed; the answer is not kept.
    GuiInputDialog* dialog = new GuiInputDialog(self.get_application(), 0, 0, "Make Preset", "Name", "",
                                                GuiInputDialog::VALUE_TYPE_STRING);
    if (const GuiWindow* window = self.get_window())
        dialog->set_position(window->get_x() + window->get_width() / 2, window->get_y() + window->get_height() / 2,
                             false);
    dialog->show_modal();
    dialog->destroy();
}

// Sends an edited text or a toggled eye to all modifiable attributes that hold the value.
void TagListFieldSpreadsheet::on_cell_updated(GuiSpreadsheet&, const CoreString&, void*)
{
    if (!m_owner) return;
    AEAttrField& field = get_attr_field();
    field.set_is_change_issuer(true);
    int column = -1, row = -1;
    get_clicked_cell_position(column, row);
    const OfAttr* reference = field.get_attr();
    // A row that no longer names a value of the reference attribute sends nothing.
    GuiSpreadsheetCell* text_cell = reference && row >= 0 ? get_cell(1, row) : nullptr;
    // The row is checked against the attribute too, not just the sheet: with 3 values left, row 3
    // sends nothing.
    if (text_cell && unsigned(row) < reference->get_value_count(false)) {
        const CoreVector<OfAttr*>& attrs = field.get_modifiable_attrs();
        AppBuiltinCommands& commands = get_application().get_builtin_commands();
        if (column == 1) {
            CoreVector<CoreString> old_text;
            // The cell already shows the new text, so the old one, needed to find the value
            // elsewhere, is read from the attribute before the command changes it.
            old_text.add(reference->get_raw_string(unsigned(row), OfAttr::VALUE_PAGE_LIVE, true));
            CoreVector<CoreString> paths;
            for (unsigned int a = 0; a < attrs.get_count(); ++a) {
                // An attribute without the old text is left out. Otherwise its first match is
                // addressed by index: a match at 2 gives the full name followed by [2].
                const CoreArray<unsigned int> own = AEAttrTagListField::matching_indices(*attrs[a], old_text);
                if (own.get_count() == 0) continue;
                CoreString path = attrs[a]->get_full_name();
                path += '[';
                path += own[0];
                path += ']';
                paths.add(path);
            }
            if (!paths.is_empty()) commands.set_value(paths, text_cell->get_text(), &field);
        } else if (column == 0) {
            const auto* eye = dynamic_cast<const GuiSpreadsheetCellCheckbox*>(get_cell(0, row));
            if (eye) {
                CoreVector<CoreString> text;
                // A toggle leaves the text alone, so the cell's own text finds the value.
                text.add(text_cell->get_text());
                CoreVector<CoreString> paths;
                CoreVector<unsigned int> indices;
                for (unsigned int a = 0; a < attrs.get_count(); ++a) {
                    const CoreArray<unsigned int> own = AEAttrTagListField::matching_indices(*attrs[a], text);
                    // All matches are switched here. Paths and indices run in parallel: matches at
                    // 0 and 2 add the attribute's name twice, with 0 and 2.
                    for (unsigned int k = 0; k < own.get_count(); ++k) {
                        paths.add(attrs[a]->get_full_name());
                        indices.add(own[k]);
                    }
                }
                // A checked eye means an enabled value, hence the negation.
                if (!paths.is_empty()) commands.set_value_disabled(paths, indices, !eye->is_checked(), &field);
            }
        }
        field.update_is_value_mixed();
        field.update_label();
    }
    field.set_is_change_issuer(false);
}
